// The opcodes through which module scripts ask the game screens for something: message and question
// boxes, a game menu option's tooltip, the menu's picture, and the pending screen actions the windows
// serve.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"

namespace {

// Ids in the game string table, passed to optional_text as the fallback when a script gives no
// usable title or button text.
constexpr int default_title_string = 1;
constexpr int default_yes_string = 2;
constexpr int default_no_string = 3;

// The operand's string expanded; false (with the validator's error) for a bad id.
bool operand_text(const Opcode_call& call, int i, qorString& out) {
    // The check comes before the lookup, so a bad id leaves out as it was. Callers test this
    // first, so the error is raised even when the request would then be dropped for another
    // reason.
    if (!check_string_id(call.int_value(i), call.tag[i])) return false;
    app_globals.expand_template(out, string_tables.get_text(call.value[i], call.tag[i]).c_str());
    return true;
}

// Without the validator's error: a bad id of an optional operand stands for its default.
bool string_operand_valid(std::int64_t id, int tag) {
    // An unknown tag counts as an empty table, so no id passes and the caller falls back. The id
    // is compared as 64 bits, so a large one cannot wrap into range.
    const std::int64_t count = tag == tag_game_string    ? string_tables.game_string_count
                               : tag == tag_quick_string ? string_tables.quick_string_count
                               : tag == tag_literal      ? register_count
                                                         : 0;
    return id >= 0 && id < count;
}

// An optional string operand: 0 or an id outside the table gives the game string.
qorString optional_text(const Opcode_call& call, int i, int fallback) {
    qorString out;
    // Zero is tested before the table, so string 0 cannot be chosen here: quick string id 0 gives
    // the fallback, while id 3 gives quick string 3 if the table holds more than three.
    if (call.value[i] != 0 && string_operand_valid(call.value[i], call.tag[i]))
        app_globals.expand_template(out, string_tables.get_text(call.value[i], call.tag[i]).c_str());
    else
        app_globals.expand_template(out, string_tables.get_text(fallback, tag_game_string).c_str());
    return out;
}

// A box requested while a question is on top is dropped, not queued: message boxes and questions
// are set up in the same window, so a second would replace the first before it was answered.
bool question_on_top() {
    return program_context().game_windows().question_window_on_top();
}

void show_message_box(Opcode_call& call) { // 1120
    qorString text;
    if (!operand_text(call, 0, text) || question_on_top()) return;
    program_context().game_windows().show_message_box(text, optional_text(call, 1, default_title_string));
}

void ask_question(Opcode_call& call) { // 1121
    qorString text;
    // The window gets the address of the game's answer field, and this opcode returns no result of
    // its own. Without a game there is nowhere to write the answer, so nothing is asked.
    if (!operand_text(call, 0, text) || question_on_top() || !current_game) return;
    program_context().game_windows().ask_question(text, optional_text(call, 1, default_yes_string),
                                                  optional_text(call, 2, default_no_string),
                                                  &current_game->question_answer);
}

void set_menu_option_tooltip(Opcode_call& call) { // 1130
    qorString text;
    if (!operand_text(call, 0, text) || !current_game) return;
    current_game->menu_item_tooltip = text;
}

void set_menu_mesh(Opcode_call& call) { // 2031
    const int mesh = call.int_value(0);
    // The picture belongs to the current menu, so that id must be valid as well as the mesh. The
    // mesh check also guards the table index below.
    if (!check_mesh_id(mesh) || !current_game || !check_menu_id(current_game->current_menu)) return;
    current_game->menu_background_mesh = module_mesh_table.meshes[mesh].resource_name;
}

// One body serves both opcodes: the distance from the first picks the slot, so 2020 writes value 0
// and 2021 writes value 1. The two opcode numbers must stay adjacent.
void set_conversation_value(Opcode_call& call) { // 2020, 2021
    if (current_game)
        current_game->conversation_values[call.op.opcode() - op_set_conversation_value_a] = call.int_value(0);
}

void set_conversation_text(Opcode_call& call) { // 2022
    qorString text;
    if (!operand_text(call, 1, text) || !current_game) return;
    // Operand 0 is the slot, operand 1 the text. A slot outside 0..conversation_text_count - 1 is
    // ignored without an error, and the used flag keeps its value.
    const std::int64_t index = call.value[0];
    if (index < 0 || index >= conversation_text_count) return;
    current_game->conversation_texts[index] = text;
    current_game->conversation_text_used = 1;
}

void set_menu_tableau(Opcode_call& call) { // 2032
    const int tableau = call.int_value(0);
    const int reg = call.int_value(2);
    // Everything is checked before the first write, so a refused call leaves the previous tableau
    // whole. The register check must also come before the register is indexed.
    if (!check_tableau_id(tableau) || !current_game || !check_menu_id(current_game->current_menu) ||
        !check_register_id(reg))
        return;
    Game& game = *current_game;
    // One position register carries three numbers: x and y give the place and z the scale, so
    // (0.2, 0.3, 1.5) stores the place 0.2, 0.3 and the scale 1.5.
    const qorVector& at = position_registers()[reg].o;
    game.menu_tableau = tableau;
    game.menu_tableau_value = call.value[1];
    game.menu_tableau_x = at.x;
    game.menu_tableau_y = at.y;
    game.menu_tableau_scale = at.z;
}

// Just the code is queued, with -1 where a presentation request carries its presentation. The
// troop, party, menu or notes subject meant by a code travels in separate fields, which the
// calling body has to fill in.
void push(int code) {
    if (current_game) current_game->push_pending_action(code, -1);
}

void push_for_troop(Opcode_call& call, int code) {
    const int troop = call.int_value(0);
    if (!check_troop_id(troop) || !current_game) return;
    // This field is shared by the requests that concern a troop and holds just the latest one:
    // loot for troop 5 followed by trade for troop 9 leaves 9 in it.
    current_game->screen_troop = troop;
    push(code);
}

// The player's main party, or the party named when its id is above 0.
bool set_screen_party(Opcode_call& call, int operand) {
    // Zero and negative ids both select the main party, so only a positive id needs the check. The
    // field is written last: when this returns false, it still holds the former party.
    const int party = call.int_value(operand);
    if (!current_game) return false;
    if (party > 0 && !check_party_id(party)) return false;
    current_game->screen_party = party > 0 ? party : current_game->main_party_id;
    return true;
}

void leave_menu(Opcode_call&) { // 2040
    push(1);
}
void change_screen_loot(Opcode_call& call) { // 2041
    push_for_troop(call, 2);
}
void change_screen_trade(Opcode_call& call) { // 2042
    push_for_troop(call, 4);
}
void change_screen_exchange_members(Opcode_call& call) { // 2043
    // The party is operand 1 here; operand 0 picks the code, 6 when non-zero and 5 when zero. A
    // refused party queues nothing.
    if (set_screen_party(call, 1)) push(call.value[0] != 0 ? 6 : 5);
}
void change_screen_return(Opcode_call&) { // 2044
    push(9);
}
void change_screen_return_to_map(Opcode_call&) { // 2045
    push(10);
}
void change_screen_view_character(Opcode_call& call) { // 2046
    if (!current_game) return;
    current_game->screen_troop = call.int_value(0);
    push(11);
}
void change_screen_character(Opcode_call&) { // 2047
    push(12);
}
void change_screen_mission(Opcode_call&) { // 2048
    push(13);
}
void change_screen_mission_conversation(Opcode_call& call) { // 2049
    push_for_troop(call, 14);
}
void change_screen_party(Opcode_call& call) { // 2050
    const int party = call.int_value(0);
    // Unlike in set_screen_party, an id of zero or less does not turn into the main party: the id
    // is used as given and must pass the check.
    if (!check_party_id(party) || !current_game) return;
    current_game->screen_party = party;
    push(8);
}
void change_screen_equip(Opcode_call& call) { // 2051
    push_for_troop(call, 3);
}
void change_screen_map(Opcode_call&) { // 2052
    push(17);
}
void change_screen_notes(Opcode_call& call) { // 2053
    const int kind = call.int_value(0);
    const int id = call.int_value(1);
    bool valid = false;
    // The kind decides which table the id is checked against, so 7 may pass as a troop (kind 1)
    // and be refused as a quest (kind 4). A kind outside 1..5 returns without an error.
    switch (kind) {
    case 1:
        valid = check_troop_id(id);
        break;
    case 2:
        valid = check_faction_id(id);
        break;
    case 3:
        valid = check_party_id(id);
        break;
    case 4:
        valid = check_quest_id(id);
        break;
    case 5:
        valid = check_info_page_id(id);
        break;
    default:
        return;
    }
    if (!valid || !current_game) return;
    push(16);
    current_game->notes_subject_kind = kind;
    current_game->notes_subject_id = id;
}
// The trigger list that ran the script and the window that fired it still walk the Game after the
// run returns: it goes out of reach here and is freed with its session by the program at its next frame.
void leave_game(Opcode_call&) { // 2055
    if (!current_game) return;
    game_session().leave_game();
    // run_debugged tests this flag right after the statement and returns at once, so no later
    // statement or trace of that run works on the game being left.
    vm_game_left = true;
    game_leave_requested = true;
}
void change_screen_give_members(Opcode_call& call) { // 2056
    if (set_screen_party(call, 0)) push(7);
}
void change_screen_controls(Opcode_call&) { // 2057
    push(19);
}
void change_screen_options(Opcode_call&) { // 2058
    push(20);
}
void open_group_window(Opcode_call& call) { // 2059
    const int troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    // This goes straight to the windows and not through a pending action, so it needs no current
    // game.
    program_context().game_windows().open_group_window(troop);
}
void jump_to_menu(Opcode_call& call) { // 2060
    const int menu = call.int_value(0);
    if (!check_menu_id(menu) || !current_game) return;
    // The new menu is recorded in the game and in meta_mission before the request is queued, so
    // both agree on it by the time the code is served.
    current_game->current_menu = menu;
    meta_mission.encounter_menu = menu;
    // An encounter talk that jumps to a menu goes on there instead of ending the encounter.
    meta_mission.menu_at_return = menu;
    push(18);
}
// The flag the menu window reads after each option's condition and clears before the next: the
// option's button is disabled.
void disable_menu_option(Opcode_call&) { // 2061
    if (current_game) current_game->menu_item_disabled = 1;
}

} // namespace

// Ties the opcodes of this family to their bodies. The two conversation value opcodes must both be
// given set_conversation_value, which tells them apart by opcode number.
void register_screen_opcodes() {
    constexpr const char* family = "screen";
    register_opcode_body(op_show_message_box, show_message_box, family);
    register_opcode_body(op_ask_question, ask_question, family);
    register_opcode_body(op_set_menu_option_tooltip, set_menu_option_tooltip, family);
    register_opcode_body(op_set_conversation_value_a, set_conversation_value, family);
    register_opcode_body(op_set_conversation_value_b, set_conversation_value, family);
    register_opcode_body(op_set_conversation_text, set_conversation_text, family);
    register_opcode_body(op_set_menu_mesh, set_menu_mesh, family);
    register_opcode_body(op_set_menu_tableau, set_menu_tableau, family);
    register_opcode_body(op_leave_menu, leave_menu, family);
    register_opcode_body(op_change_screen_loot, change_screen_loot, family);
    register_opcode_body(op_change_screen_trade, change_screen_trade, family);
    register_opcode_body(op_change_screen_exchange_members, change_screen_exchange_members, family);
    register_opcode_body(op_change_screen_return, change_screen_return, family);
    register_opcode_body(op_change_screen_return_to_map, change_screen_return_to_map, family);
    register_opcode_body(op_change_screen_view_character, change_screen_view_character, family);
    register_opcode_body(op_change_screen_character, change_screen_character, family);
    register_opcode_body(op_change_screen_mission, change_screen_mission, family);
    register_opcode_body(op_change_screen_mission_conversation, change_screen_mission_conversation, family);
    register_opcode_body(op_change_screen_party, change_screen_party, family);
    register_opcode_body(op_change_screen_equip, change_screen_equip, family);
    register_opcode_body(op_change_screen_map, change_screen_map, family);
    register_opcode_body(op_change_screen_notes, change_screen_notes, family);
    register_opcode_body(op_leave_game, leave_game, family);
    register_opcode_body(op_change_screen_give_members, change_screen_give_members, family);
    register_opcode_body(op_change_screen_controls, change_screen_controls, family);
    register_opcode_body(op_change_screen_options, change_screen_options, family);
    register_opcode_body(op_jump_to_menu, jump_to_menu, family);
    register_opcode_body(op_disable_menu_option, disable_menu_option, family);
    register_opcode_body(op_open_group_window, open_group_window, family);
}
