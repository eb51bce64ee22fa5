// Items dropped by agents as dropped-item mission objects; see Item_drops.cpp.
#pragma once

class Agent;

// A dying (or removed) agent lets the items in its hands fall, a launcher with its first stack of
// ammunition; its four weapon slots are emptied and their meshes hidden.
void drop_wielded_items_on_death(Agent& agent);
