// Keyboard, mouse and game-key tests of scripts (65-78) on the input manager's state of this frame and
// the previous one. Key codes are the input manager's 0-255; a game key is down when either of its
// two bound codes is.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

bool key_down(int key) {
    return input_manager.key_down(key);
}

// The previous frame's state is indexed directly, so a code outside the table has to be turned
// away here; it counts as up.
bool key_was_down(int key) {
    return key >= 0 && key < key_code_count && input_manager.previous_key_state[key] != 0;
}

// Holds when at least one of the codes bound to the game key passes the given state test. A
// binding outside the key range is passed over. The game key itself is not checked here, so
// callers must have bounded it first.
template <bool (*state)(int)> bool game_key_state(int game_key) {
    for (int code : key_bindings.codes[game_key])
        if (code >= 0 && code < key_code_count && state(code)) return true;
    return false;
}

bool key_input_locked() {
    return current_game && current_game->key_input_locked;
}

// A key outside its range skips the test and the statement keeps holding.
template <int limit, bool (*test)(int)> void key_test(Opcode_call& call) {
    // The whole 64-bit value is checked before it is narrowed, so an operand of 2^32 + 5 is not
    // mistaken for key 5.
    const std::int64_t key = call.value[0];
    if (key < 0 || key >= limit) return;
    // While key input is locked every test fails, the release tests included, so a key let go
    // during the lock is not seen as released.
    if (key_input_locked() || !test(static_cast<int>(key))) call.result = false;
}

bool released(int key) {
    return key_was_down(key) && !key_down(key);
}
bool pressed(int key) {
    return key_down(key) && !key_was_down(key);
}
// The bound codes count as one key: with two held, letting go of one is no release, because the
// other still reads as down.
bool game_key_released(int key) {
    return game_key_state<key_was_down>(key) && !game_key_state<key_down>(key);
}
bool game_key_down(int key) {
    return game_key_state<key_down>(key);
}
// Likewise, pressing the second bound code while the first stays held is not a new press.
bool game_key_pressed(int key) {
    return game_key_state<key_down>(key) && !game_key_state<key_was_down>(key);
}

// Only the first bound code gives the name, even when just the second is set. A game key out of
// range becomes code -1 and ends like an unbound one: the register gets the translated
// "ui_no_key_assigned" text, or that identifier itself when it has no translation.
void store_key_name(Opcode_call& call) { // 65
    const std::int32_t reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    const std::int64_t game_key = call.value[1];
    const int code = game_key >= 0 && game_key < game_key_count ? key_bindings.codes[game_key][0] : -1;
    const char* name = code >= 0 && code < key_code_count ? qorInput_manager::key_name(code) : nullptr;
    if (!name) {
        const char* unbound = find_translation("ui_no_key_assigned");
        name = unbound ? unbound : "ui_no_key_assigned";
    }
    game_session().string_registers[reg] = name;
}

void store_cursor_position(Opcode_call& call) { // 75
    const std::int32_t reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    position_registers()[reg].o.set(UI_manager.mouse_x, UI_manager.mouse_y, 0.0f);
}

// Each code once, so a script that names its key every frame keeps the list small.
void add_script_key(Opcode_call& call) { // 77
    const std::int64_t key = call.value[0];
    if (key < 0 || key >= key_code_count) return;
    std::vector<std::int32_t>& keys = input_manager.script_keys;
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(static_cast<std::int32_t>(key));
}

// Entries carry no owner, so this drops the keys added by every script, not just the caller's.
void clear_script_keys(Opcode_call&) { // 78
    input_manager.script_keys.clear();
}

} // namespace

// Each limit must match the table its test indexes: key_code_count for plain keys, game_key_count
// for game keys, since key_test makes the only range check before key_bindings is read.
void register_input_opcodes() {
    constexpr const char* family = "input";
    register_opcode_body(op_store_game_key_name, store_key_name, family);
    register_opcode_body(op_key_released, key_test<key_code_count, released>, family);
    register_opcode_body(op_game_key_released, key_test<game_key_count, game_key_released>, family);
    register_opcode_body(op_key_down, key_test<key_code_count, key_down>, family);
    register_opcode_body(op_key_pressed, key_test<key_code_count, pressed>, family);
    register_opcode_body(op_game_key_down, key_test<game_key_count, game_key_down>, family);
    register_opcode_body(op_game_key_pressed, key_test<game_key_count, game_key_pressed>, family);
    register_opcode_body(op_store_cursor_position, store_cursor_position, family);
    register_opcode_body(op_add_script_key, add_script_key, family);
    register_opcode_body(op_clear_script_keys, clear_script_keys, family);
}
