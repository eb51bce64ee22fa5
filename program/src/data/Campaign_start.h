// A new campaign from the freshly loaded module data, and the battle set-up record.
#pragma once

#include <cstdint>
#include <string>

class Game;
struct Party;

// The encounter a battle is set up from.
struct Meta_mission {
    std::int32_t party_references[7]; // parties and ids of the encounter, -1 for none
    std::uint8_t inventory_flag;      // opcodes 1019 and 1020
    std::int32_t jump_menu;           // opcode 1304
    std::uint8_t menu_flag;           // cleared by opcode 1305
    std::uint32_t flags;              // bit 0x1: opcode 1307; the battle's results go back to the parties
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
    // The game screens' side: one bit per pending game action, served lowest first; whom to talk
    // to; the menu the encounter chose; the game's current menu when a window or a script's menu
    // jump last handed over to the dispatcher (an encounter talk that chose none ends the encounter).
    std::uint32_t pending_actions;
    std::int32_t talk_party;
    std::int32_t talk_troop;
    std::int32_t encounter_menu;
    std::int32_t menu_at_return;
    // The player's encounter. side_parties are its two side parties and player_side_code the index
    // of the enemy among them (the player's party joins the other side); battle_advantage is shown
    // capped at 6.
    std::int32_t map_event;        // the battle map event, -1 none
    std::uint32_t encounter_flags; // encounter_* bits below
    std::int32_t encounter_type;   // 3 the player's own battle, 4 one the player joins
    std::int32_t player_side;      // 0 or 1; 2 in a joined battle before a side is taken
    std::int32_t side_chosen;      // 1 once the player's side is decided
    std::int32_t size_class;       // 0..3 by the enemy's members
    std::int32_t advantage_change; // the advantage after the last flag word minus before it
    std::int32_t result_word;      // 1 when the encounter resolved by itself
    std::uint32_t state_word;      // bit 0: concluding finishes the battle event
    std::int32_t upgradeable_at_start;
    std::uint8_t ended;
    std::uint8_t end_reported;   // the end went to the dispatcher as action 0x200
    std::uint8_t battle_pending; // concluding runs once
    std::uint8_t ally_present;

    Meta_mission() { init(); }
    // Every reference -1, every counter and flag 0.
    void init();

    // ---- The encounter (the campaign library)
    // The record for the battle map event the main party is in.
    void setup_battle_event(int event);
    // Completes the record after the encounter script (menu: the menu it chose, -1 none).
    void begin_encounter(int menu);
    // One flag word the module reported during the encounter.
    void apply_encounter_flags(std::uint32_t flags);
    void rate_encounter();
    void choose_side(int side);
    void prepare_encounter();
    // After the encounter or its battle; once per encounter.
    void conclude_battle();
    // Every hero stack of the party (members and prisoners) gets count 1 and no wounded.
    static void normalise_hero_stacks(int party);

    // ---- The end of a mission (the missions library)
    // The mission's outcome written back into the parties and troops.
    void end_mission();
    void apply_mission_results();
    static void clear_negative_hero_health(int party);
};

// Bits of Meta_mission::encounter_flags.
constexpr std::uint32_t encounter_half_transparent = 0x2; // the main party has party flag 0x1000000
constexpr std::uint32_t encounter_player_defends = 0x4;
constexpr std::uint32_t encounter_player_attacks = 0x8;
constexpr std::uint32_t encounter_side_open = 0x10;
constexpr std::uint32_t encounter_ally_joined = 0xA0;
extern Meta_mission& meta_mission; // a part of the program context; every game start inits it
