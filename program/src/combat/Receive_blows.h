// The victim's side of a blow: the kept blow taken in its next update (damage, messages, sounds,
// missiles, death, interruption, push) and the experience and proficiency it earns the attacker.
#pragma once

class Agent;
class Game;
struct Troop;
struct qorVector;

// Does nothing unless the agent is alive and keeps a blow.
void receive_blows(Agent& agent);
// Adds experience (0..29999 at once) and raises levels up to the last of the level table.
void add_troop_experience(Game& game, int troop, int points);
// Whole experience for defeating one agent of the troop: (level + 10)^2 x 0.1.
int xp_for_defeat(const Troop& troop);
// The localised name of proficiency 0-6 into the buffer; any other index leaves it untouched.
void get_weapon_proficiency_name(int index, char* buffer, int size);
float squared_distance(const qorVector& a, const qorVector& b);
