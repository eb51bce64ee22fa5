// A new campaign from the freshly loaded module data, and the battle set-up record.
#pragma once

#include <cstdint>
#include <string>

class Game;
struct Party;

// Services of other subsystems; an unset hook does nothing (the subsystem is not there).
struct Campaign_hooks {
    // Window manager: clears the tutorial mark of every game window.
    void (*clear_tutorial_marks)() = nullptr;
    void (*reset_windows)() = nullptr;
    // Network layer: recomputes the id bit widths from the table sizes.
    void (*update_id_bit_widths)() = nullptr;
    // Campaign map: loads the map file.
    void (*load_map_file)() = nullptr;
    // Campaign map: puts every live party and map event on the map and marks the map set up. False,
    // with the placement text in error, when a party stands on no map face.
    bool (*set_up_map)(Game& game, std::string& error) = nullptr;
    // Campaign map: takes a removed party's entity out of the map scene.
    void (*release_party_entity)(Party& party) = nullptr;
    // Skins: face code a becomes a random face between a and b (Face_params::randomize_between_codes).
    void (*randomize_face)(int troop, std::uint64_t (&a)[4], const std::uint64_t (&b)[4]) = nullptr;
    // The system's millisecond time that seeds the stack random table; unset: the monotonic clock.
    std::uint32_t (*milliseconds)() = nullptr;
};
extern Campaign_hooks campaign_hooks;

// The encounter a battle is set up from.
struct Meta_mission {
    std::int32_t party_references[7]; // parties and ids of the encounter, -1 for none
    std::uint8_t inventory_flag;      // opcodes 1019 and 1020
    std::int32_t jump_menu;           // opcode 1304
    std::uint8_t menu_flag;           // cleared by opcode 1305
    std::uint32_t flags;              // bit 0x1: opcode 1307
    std::int32_t casualty_step;       // opcode 1303
    std::int32_t spawn_balance;       // opcodes 1690 and 1691
    std::uint8_t side_flag;           // opcodes 2383 and 2384
    std::int32_t counters[6];
    // What starting a mission reads: the requested mission type, the battle advantage, the parties of
    // side 0 and 1 (-1 none), the attacker side and the player's side code; the template, site and
    // entry start_mission_with_template was given; the counter that numbers missions.
    std::int32_t mission_type;
    std::int32_t battle_advantage;
    std::int32_t side_parties[2];
    std::int32_t attacker_side;
    std::int32_t player_side_code;
    std::int32_t mission_template;
    std::int32_t mission_site;
    std::int32_t mission_entry;
    std::int32_t mission_counter;
    // The game screens' side: one bit per pending game action, served lowest first; the encounter's
    // two parties (-1 none) with the index of the encountered one; whom to talk to; the menu the
    // encounter chose.
    std::uint32_t pending_actions;
    std::int32_t encounter_parties[2];
    std::int32_t encounter_side;
    std::int32_t talk_party;
    std::int32_t talk_troop;
    std::int32_t encounter_menu;

    Meta_mission() { init(); }
    // Every reference -1, every counter and flag 0.
    void init();
};
extern Meta_mission meta_mission;
