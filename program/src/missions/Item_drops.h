// Items agents let fall and take from the ground, as dropped-item mission objects; see Item_drops.cpp.
#pragma once

class Agent;
class Mission;

// A dying (or removed) agent lets the items in its hands fall, a launcher with its first stack of
// ammunition; its four weapon slots are emptied and their meshes hidden.
void drop_wielded_items_on_death(Agent& agent);

// The slot's item goes to the ground under the agent (spread: a random offset of that length) as a
// dropped item without owner; the slot is emptied and the hands holding it let go. Answers the new
// object, -1 when the slot holds nothing or no mission runs.
int drop_slot_to_ground(Agent& agent, int slot, float spread);
// The drop the agent asks for: weapons, launchers and whole shields always go, other items only with
// something left; a launcher takes the ammunition no other launcher of its type shoots, unless it is
// of kept_launcher_type (-1 none).
void drop_item(Agent& agent, int slot, int kept_launcher_type);

// The player's or a host's request to take an item lying in the scene: a spawned item within 3.5 m
// of the agent's head, taken into its slots, then gone from the scene. Answers whether it was taken.
bool handle_pick_up_item(Mission& mission, int agent, int object);
// The drop key: the right-hand item, else the left-hand one; the model and hands follow.
void handle_drop_weapon(Mission& mission, int agent);
