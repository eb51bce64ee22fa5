// Conditions and values of the campaign, the conversation and the player that the first opcode
// family reads and sets: 36-62 and the weather values 90-93; and the value a game script answers the
// engine with (2075), beside its text (60).
#include "program/src/data/Game.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
#include "program/src/shell/Config.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int32_t behaviour_visiting = 4;

void main_party_at_target(Opcode_call& call) { // 36
    const Game* game = current_game;
    const std::int32_t target = call.int_value(0);
    bool holds = false;
    if (game && game->parties.find_slot(game->main_party_id) >= 0 && game->parties.find_slot(target) >= 0) {
        const Party& main = game->parties.get(game->main_party_id);
        const Party& other = game->parties.get(target);
        if (main.behaviour == behaviour_visiting && main.behaviour_target == target) {
            const float dx = main.position[0] - other.position[0];
            const float dy = main.position[1] - other.position[1];
            holds = std::sqrt(dx * dx + dy * dy) <= 2.3f * main.radius;
        }
    }
    if (!holds) call.result = false;
}

// The flags of the game and the program that the condition opcodes test; each the body's test and the
// runner's read.
bool encounter_flag_on() { // 39
    return current_game && current_game->encounter_flag;
}

bool conversation_window_on_top() { // 42
    return program_context().game_windows().current_window() == conversation_window;
}

bool process_flag_on() { // 44
    return script_process_flag != 0;
}

bool cheat_mode_on() { // 53
    return config.cheat_mode != 0;
}

bool script_flag_on() { // 61
    return current_game && current_game->script_flag_word != 0;
}

void set_player_troop(Opcode_call& call) { // 47
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    if (current_game) current_game->player_troop = troop;
}

// The repeat object (0 without a game); the body's and the runner's read.
std::int64_t repeat_object() {
    return current_game ? current_game->repeat_object : 0;
}

void store_repeat_object(Opcode_call& call) { // 50
    call.store(repeat_object());
}

bool read_repeat_object(std::int64_t, std::int64_t, std::int64_t& value) {
    value = repeat_object();
    return true;
}

void set_result_string(Opcode_call& call) { // 60
    if (!check_string_id(call.int_value(0), call.tag[0])) return;
    const qorString text = string_tables.get_text(call.value[0], call.tag[0]);
    app_globals.expand_template(script_result_string(), text.c_str());
}

void set_result(Opcode_call& call) { // 2075
    script_result() = call.value[0];
}

void set_script_flag(Opcode_call& call) { // 62
    if (current_game) current_game->script_flag_word = call.int_value(0);
}

// Hundredths in and out; 0.99 is the largest value kept. Hundredths are not exact in a float (0.53
// is kept as 0.52999997), so reading back truncates after a tolerance far below one hundredth:
// every value set comes back as it was set.
float* weather_value(int which) {
    if (!current_game) return nullptr;
    Campaign_values& values = current_game->campaign_values;
    return which == 0 ? &values.cloud_cover : &values.haze_density;
}

// The weather in hundredths (0 without a game); the body's and the runner's read.
template <int which> std::int64_t weather_hundredths() { // 90, 92
    const float* weather = weather_value(which);
    const float value = weather ? *weather : 0.0f;
    return static_cast<std::int64_t>(value * 100.0f + 0.001f);
}

void set_weather(Opcode_call& call, int which) {
    const std::int64_t value = std::clamp<std::int64_t>(call.value[0], 0, 99);
    if (float* weather = weather_value(which))
        *weather = static_cast<float>(static_cast<double>(value) * 0.01);
}

void set_game_switch(Opcode_call& call) { // 2500, 2501
    if (!current_game) return;
    std::uint8_t& flag =
        call.op.opcode() == op_set_game_switch_a ? current_game->game_switch_a : current_game->game_switch_b;
    flag = call.value[0] != 0;
}

// The skill's flag 0x10 where the whole id names a skill, the body's and the runner's test alike; any
// other id leaves the result, unreported (the runner leaves it to the body).
bool read_skill_flag(std::int64_t skill, std::int64_t, std::int64_t& value) {
    if (skill < 0 || skill >= skill_count) return false;
    value = (skills[skill].flags & 0x10) != 0;
    return true;
}

void skill_has_flag(Opcode_call& call) { // 2540
    std::int64_t value = 0;
    if (read_skill_flag(call.value[0], 0, value)) call.result = value != 0;
}

} // namespace

void register_game_flag_opcodes() {
    constexpr const char* family = "game flag";
    register_opcode_body(op_main_party_at_target, main_party_at_target, family);
    register_flag_test<encounter_flag_on>(op_encounter_flag_set, family);
    register_flag_test<conversation_window_on_top>(op_conversation_window_on_top, family);
    register_flag_test<process_flag_on>(op_process_flag_set, family);
    register_opcode_body(op_set_player_troop, set_player_troop, family);
    register_opcode_body(op_store_repeat_object, store_repeat_object, family, handler_read_object,
                         read_repeat_object);
    register_flag_test<cheat_mode_on>(op_cheat_mode_on, family);
    register_opcode_body(op_set_result_string, set_result_string, family);
    register_flag_test<script_flag_on>(op_script_flag_set, family);
    register_opcode_body(op_set_script_flag_word, set_script_flag, family);
    register_opcode_body(op_set_result, set_result, family);
    register_value_read<weather_hundredths<0>>(op_store_first_weather, family);
    register_opcode_body(
        op_set_first_weather, [](Opcode_call& call) { set_weather(call, 0); }, family);
    register_value_read<weather_hundredths<1>>(op_store_second_weather, family);
    register_opcode_body(
        op_set_second_weather, [](Opcode_call& call) { set_weather(call, 1); }, family);
    register_opcode_body(op_set_game_switch_a, set_game_switch, family);
    register_opcode_body(op_set_game_switch_b, set_game_switch, family);
    register_opcode_body(op_skill_has_flag, skill_has_flag, family, handler_test_object, read_skill_flag);
}
