// A multiplayer player's agent: the scripts choose the player's team, troop and entry and ask for a
// spawn; once a frame the server's mission places every agent asked for
// (Mission::spawn_requested_player_agents).
#pragma once

class Mission;
class Multiplayer_player;

// The spawn equipment a player keeps for the next spawn, from the player's agent in the mission:
// equipment slots 0-7 holding unmarked items the troop can use that are no ammunition, and a living
// mount the troop can ride that no other rider owns. Cleared first; nothing without a living agent.
void record_player_equipment(const Mission& mission, Multiplayer_player& player);
// The price of the marked items in the agent's slots 0-7 that the troop does not carry by default,
// and of a living mount; 0 without a living agent.
int player_equipment_cost(const Mission& mission, const Multiplayer_player& player);

// The script operations that set a player's team and troop and ask for the player's agent; the
// program registers them at start-up.
void register_player_spawn_opcodes();
