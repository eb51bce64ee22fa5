// What the mission's multiplayer opcodes reach of the network session's player slots; the program sets
// the hooks, unset ones do nothing (and a slot has no agent).
#pragma once

struct Player_slot_hooks {
    int (*agent)(int player) = nullptr;                 // the slot's agent, -1 none
    void (*release_agent)(int player) = nullptr;        // the slot has no agent any more
    void (*set_agent)(int player, int agent) = nullptr; // a server also tells every player
    void (*broadcast_clear_mission)() = nullptr;        // a server's clear-mission message to every player
};
extern Player_slot_hooks player_slot_hooks;

// Opcodes 406, 416, 420, 421 and 425-427.
void register_multiplayer_mission_opcodes();
