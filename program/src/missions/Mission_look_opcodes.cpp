// A battle's pace and look for its scripts: three stopwatches and the clock, the teams' strength
// against the battle's size, a price tooltip, the post effects and the river's mud, the sun and the
// ambient colours with a new shadow set-up, and direct values for the main effect's parameters.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>

namespace {

// Operands 2365-2377 name their stopwatch by the opcode's last digit.
qorTimer& stopwatch(Mission& m, int index) {
    return index == 0 ? m.mission_timer_a : index == 1 ? m.mission_timer_b : m.mission_timer_c;
}

// The highest team with agents; without a running mission the runner leaves the statement to the body,
// which stores nothing. The body's and the runner's read.
bool read_highest_team(std::int64_t, std::int64_t, std::int64_t& value) { // 2360
    Mission* m = running_mission();
    if (!m) return false;
    value = m->highest_team_with_agents();
    return true;
}

void store_highest_team(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_highest_team(0, 0, value)) call.store(value);
}

// The application clock in milliseconds, as it stands when the statement runs.
std::int64_t application_time() { // 2361
    const float seconds = static_cast<float>(Clocks[application_clock]) / static_cast<float>(ticks_per_unit);
    return truncate_to_int64(seconds * 1000.0f);
}

void store_timer_ms(Opcode_call& call) { // 2365-2367
    if (Mission* m = running_mission())
        call.store(round_to_int64(stopwatch(*m, call.op.opcode() - op_store_timer_a_ms).get_elapsed_time() *
                                  1000.0f));
}

void store_timer(Opcode_call& call) { // 2370-2372
    if (Mission* m = running_mission())
        call.store(round_to_int64(stopwatch(*m, call.op.opcode() - op_store_timer_a).get_elapsed_time()));
}

void restart_timer(Opcode_call& call) { // 2375-2377
    if (Mission* m = running_mission()) stopwatch(*m, call.op.opcode() - op_restart_timer_a).restart();
}

void set_auto_charge(Opcode_call& call) { // 2379
    if (Mission* m = running_mission()) m->auto_charge_switch = call.value[0] != 0;
}

// 2383 takes the player's side, 2384 the other one.
int side_team(const Mission& m, bool own) {
    int team = m.player_side_code == 1       ? 1
               : m.player_side_code == 0     ? 0
               : meta_mission.side_flag == 0 ? 1
                                             : 0;
    return own ? team : 1 - team;
}

void store_strength(Opcode_call& call) { // 2380-2385
    Mission* m = running_mission();
    if (!m) return;
    switch (call.op.opcode()) {
    case op_store_team_1_strength:
        call.store(m->get_team_strength(1));
        break;
    case op_store_team_0_strength:
        call.store(m->get_team_strength(0));
        break;
    case op_store_own_side_strength:
    case op_store_other_side_strength:
        call.store(m->get_team_strength(side_team(*m, call.op.opcode() == op_store_own_side_strength)));
        break;
    case op_store_team_strength: {
        const std::int64_t team = call.value[1];
        call.store(team >= 0 && team < mission_relation_team_count
                       ? m->get_team_strength(static_cast<int>(team))
                       : 0);
        break;
    }
    default:
        call.store(0);
    }
}

void set_postfx(Opcode_call& call) { // 2386
    const int id = call.int_value(0);
    if (!check_postfx_param_id(id) || static_cast<std::size_t>(id) >= postfx_params.size()) return;
    graphics_manager.set_postfx_params(graphics_postfx_params(postfx_params[static_cast<std::size_t>(id)]));
}

// Each skybox goes through the register check (its range is the skyboxes' too): a failed first one
// does not stop the second.
void set_skyboxes(Opcode_call& call) { // 2389
    const int plain = call.int_value(0);
    const int hdr = call.int_value(1);
    const bool plain_valid = check_register_id(plain);
    const bool hdr_valid = check_register_id(hdr);
    if (!current_game) return;
    Game::Environment_overrides& overrides = current_game->environment_overrides;
    if (plain_valid) overrides.skybox = plain;
    if (hdr_valid) overrides.hdr_skybox = hdr;
}

// The three fixed operands / multiplier into out; false when the multiplier cannot divide.
bool fixed_colour(const Opcode_call& call, float* out) {
    if (!multiplier_usable()) return false;
    for (int i = 0; i < 3; ++i)
        out[i] = fixed_to_float(call.value[i]);
    return true;
}

// The first light takes the colour only when it is the sun; without shader effects the colour is
// stored squared by the renderer, so the root goes in.
void set_scene_light_colour(Opcode_call& call) { // 2390
    Mission* m = running_mission();
    if (!m || !current_game) return;
    float* colour = current_game->scene_light_colour;
    if (!fixed_colour(call, colour)) return;
    if (!m->scene || m->scene->lights.empty() || m->scene->lights[0]->kind != scene_light_directional) return;
    Scene_light& light = *m->scene->lights[0];
    for (int i = 0; i < 3; ++i) {
        light.diffuse[i] = effects_enabled ? colour[i] : std::sqrt(colour[i]);
        light.specular[i] = light.diffuse[i];
    }
}

void set_scene_colour(Opcode_call& call) { // 2391, 2392
    Mission* m = running_mission();
    if (!m || !current_game) return;
    const bool first = call.op.opcode() == op_set_scene_colour_a;
    float* colour = first ? current_game->scene_colour_a : current_game->scene_colour_b;
    if (!fixed_colour(call, colour) || !m->scene) return;
    (first ? m->scene->ambient_colour : m->scene->ground_ambient_colour) = {colour[0], colour[1], colour[2],
                                                                            1.0f};
}

// After a script changed the sun, the next mission frame sets the shadows up again.
void refresh_shadow_state(Opcode_call&) { // 2393
    invalidate_shadow_state();
}

void set_river_material(Opcode_call&) { // 2387
    Mission* m = running_mission();
    if (!m || !m->apply_river_mud())
        Engine_log.write_c_string("\nWarning: Could not change river material!\n");
}

void show_troop_price(Opcode_call& call) { // 2388
    const int troop = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_troop_id(troop) || !check_register_id(reg) || call.value[2] < 0) return;
    UI_manager.reset_tooltip(nullptr, true);
    const qorVector& at = position_registers()[reg].o;
    UI_manager.set_tooltip_position(at.x, at.y, 0);
    UI_manager.add_tooltip_line(troop_name(troop), 0.025f, 0xFFF0E0D0u, true);
    const qorString format = language_string_table.get_text("ui_buying_price");
    UI_manager.add_tooltip_line(safe_format(format.c_str(), {call.value[2]}), 0.021f, 0xFFC0B0E0u, true);
}

// The main effect's parameter named by the string operand (blanks as '_'); no_parameter with shader
// effects off, or when the effect has none of that name.
platform::Gfx_parameter shader_parameter(const Opcode_call& call) {
    if (!check_string_id(call.int_value(0), call.tag[0]) || !effects_enabled || !main_effect)
        return platform::no_parameter;
    qorString name = operand_text(call, 0);
    name.spaces_to_underscores();
    return main_effect->find_parameter(name.c_str());
}

float fixed_operand(const Opcode_call& call, int i) {
    return static_cast<float>(call.value[i]) / static_cast<float>(fixed_point_multiplier());
}

void set_shader_int(Opcode_call& call) { // 2400
    const platform::Gfx_parameter p = shader_parameter(call);
    if (p == platform::no_parameter) return;
    const int value = call.int_value(1);
    main_effect->set_ints(p, &value, 1);
}

void set_shader_floats(Opcode_call& call) { // 2401, 2402
    const platform::Gfx_parameter p = shader_parameter(call);
    if (p == platform::no_parameter || !multiplier_usable()) return;
    const int count = call.op.opcode() == op_set_shader_float ? 1 : 4;
    float values[4];
    for (int i = 0; i < count; ++i)
        values[i] = fixed_operand(call, i + 1);
    main_effect->set_floats(p, values, count);
}

void set_shader_matrix(Opcode_call& call) { // 2403
    const platform::Gfx_parameter p = shader_parameter(call);
    if (p == platform::no_parameter || !multiplier_usable()) return;
    const float s = 1.0f / static_cast<float>(fixed_point_multiplier());
    float m[16];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column)
            m[row * 4 + column] = static_cast<float>(call.value[1 + row * 3 + column]) * s;
        m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    main_effect->set_floats(p, m, 16);
}

} // namespace

void register_mission_look_opcodes() {
    constexpr const char* family = "mission look";
    register_opcode_body(op_store_highest_team_with_agents, store_highest_team, family, handler_read_object,
                         read_highest_team);
    register_value_read<application_time>(op_store_application_time, family);
    for (int op = op_store_timer_a_ms; op <= op_store_timer_c_ms; ++op)
        register_opcode_body(op, store_timer_ms, family);
    for (int op = op_store_timer_a; op <= op_store_timer_c; ++op)
        register_opcode_body(op, store_timer, family);
    for (int op = op_restart_timer_a; op <= op_restart_timer_c; ++op)
        register_opcode_body(op, restart_timer, family);
    register_opcode_body(op_set_auto_charge, set_auto_charge, family);
    for (int op = op_store_team_1_strength; op <= op_store_team_strength; ++op)
        register_opcode_body(op, store_strength, family);
    register_opcode_body(op_set_postfx_params, set_postfx, family);
    register_opcode_body(op_set_river_material, set_river_material, family);
    register_opcode_body(op_show_troop_price, show_troop_price, family);
    register_opcode_body(op_set_shader_int, set_shader_int, family);
    register_opcode_body(op_set_skyboxes, set_skyboxes, family);
    register_opcode_body(op_set_scene_light_colour, set_scene_light_colour, family);
    register_opcode_body(op_set_scene_colour_a, set_scene_colour, family);
    register_opcode_body(op_set_scene_colour_b, set_scene_colour, family);
    register_opcode_body(op_refresh_shadow_state, refresh_shadow_state, family);
    register_opcode_body(op_set_shader_float, set_shader_floats, family);
    register_opcode_body(op_set_shader_vector, set_shader_floats, family);
    register_opcode_body(op_set_shader_matrix, set_shader_matrix, family);
}
