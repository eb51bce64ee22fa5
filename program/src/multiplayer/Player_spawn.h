// A multiplayer player's agent: the scripts choose the player's team, troop and entry and ask for a
// spawn; once a frame the server's mission places every agent asked for
// (Mission::spawn_requested_player_agents).
#pragma once

// The script operations that set a player's team and troop and ask for the player's agent; the
// program registers them at start-up.
void register_player_spawn_opcodes();
