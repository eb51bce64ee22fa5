// The pending-action dispatcher: whatever wants the game to go on with a battle, a conversation or a
// screen sets a bit of the encounter record's pending_actions word; every window left with return
// window 100 calls run_pending_game_action, which serves the lowest bit, one per call, and ends in a
// window switch.
#pragma once

#include <cstdint>

// Pending game actions (bits of Meta_mission::pending_actions).
constexpr std::uint32_t action_encounter_conversation = 0x1;
constexpr std::uint32_t action_talk_troop = 0x2;
constexpr std::uint32_t action_mission_by_type = 0x4;
constexpr std::uint32_t action_mission_with_template = 0x8;
constexpr std::uint32_t action_talk_party = 0x20;
constexpr std::uint32_t action_talk_own_side = 0x40;
constexpr std::uint32_t action_inventory = 0x80;
constexpr std::uint32_t action_party = 0x100;
constexpr std::uint32_t action_conclude_battle = 0x200;
constexpr std::uint32_t action_mission_conversation = 0x800;
constexpr std::uint32_t action_presentation = 0x1000;
constexpr std::uint32_t action_notes = 0x2000;
constexpr std::uint32_t action_map = 0x4000;

struct Pending_action_state {
    // The encounter conversation began; consumed by the next call. The menu it may have chosen is
    // Meta_mission::menu_at_return.
    std::uint8_t conversation_started = 0;
};
extern Pending_action_state& pending_action_state; // the windows' own: made and ended with them

void run_pending_game_action();
// Whether a call would do more than reopen the game menu: a bit, encounter flags, an ended encounter
// conversation, or the leave action on top of the game's stack.
bool pending_game_action_waiting();

// The game's stack of screen actions is emptied and the dispatcher serves the action (a battle or a
// conversation that the scripts prepared).
void start_prepared_action(std::uint32_t action);
// Action 18 of the stack: the stack is emptied and the game menu opens, through the dispatcher when the
// window was left with return window 100.
void jump_to_game_menu(int return_window);
