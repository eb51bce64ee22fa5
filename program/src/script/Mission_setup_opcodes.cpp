// The mission that a screen request starts next: its scene, its template with the spawn records as
// the module gave them, and its entry; the spawn records' team and item overrides; the spawn frame
// and the colour of script lights; and the next map of a multiplayer session.
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"

namespace {

void set_next_scene(Opcode_call& call) { // 1910
    const int scene = call.int_value(0);
    if (check_scene_id(scene) && current_game) current_game->screen_scene = scene;
}

// A template outside the table is never started: the request keeps the one it had.
void set_next_template(Opcode_call& call) { // 1911
    const int id = call.int_value(0);
    if (!check_mission_template_id(id) || !current_game) return;
    Mission_template& chosen = mission_templates[id];
    current_game->screen_template = static_cast<std::int32_t>(id);
    for (int i = 0; i < chosen.group_count; ++i)
        chosen.groups[i].restore();
}

void set_next_entry(Opcode_call& call) { // 1912
    const std::int64_t entry = call.value[0];
    if (entry >= 0 && entry <= max_entry_point && current_game)
        current_game->screen_mission_value = static_cast<std::int32_t>(entry);
}

// Spawn record n of a template (operands 0 and 1); a number outside its records is silently nothing.
Mission_template_group* spawn_record(const Opcode_call& call) {
    const int id = call.int_value(0);
    if (!check_mission_template_id(id)) return nullptr;
    const Mission_template& chosen = mission_templates[id];
    const std::int64_t n = call.value[1];
    return n >= 0 && n < chosen.group_count ? &chosen.groups[n] : nullptr;
}

void set_spawn_record_team(Opcode_call& call) { // 1940
    if (Mission_template_group* record = spawn_record(call))
        record->current_flags_b = static_cast<std::uint32_t>(call.value[2]);
}

void clear_spawn_record_items(Opcode_call& call) { // 1941
    if (Mission_template_group* record = spawn_record(call)) record->current_override_count = 0;
}

void add_spawn_record_item(Opcode_call& call) { // 1942
    Mission_template_group* record = spawn_record(call);
    const int item = call.int_value(2);
    if (!record || !check_item_kind_id(item)) return;
    // The eleventh and later are ignored.
    if (record->current_override_count < 0 || record->current_override_count >= max_item_overrides) return;
    record->current_overrides[record->current_override_count++] = item;
}

void set_script_light_colour(Opcode_call& call) { // 1950
    if (!current_game) return;
    for (int k = 0; k < 3; ++k)
        current_game->script_light_colour[k] = static_cast<float>(call.value[k]) * 0.01f;
}

// Only the frame: the light colour and offset a prop's set-up gave stay.
void set_spawn_position(Opcode_call& call) { // 1970
    const int reg = call.int_value(0);
    if (check_register_id(reg) && current_game) current_game->spawn_frame = position_registers()[reg];
}

// The battle screen's action prompt: the enemy switch or the talk block, never both.
void prompt_enemies(Opcode_call&) { // 1935
    if (!current_game) return;
    current_game->enemy_prompt_switch = 1;
    current_game->talk_prompt_block = 0;
}

void block_talk_prompt(Opcode_call&) { // 1936
    if (!current_game) return;
    current_game->talk_prompt_block = 1;
    current_game->enemy_prompt_switch = 0;
}

// The session announces the map once its set-up words hold it.
void set_up_next_multiplayer_mission(Opcode_call& call) { // 470
    const int mission_template = call.int_value(0);
    const int scene = call.int_value(1);
    if (!check_scene_id(scene) || !check_mission_template_id(mission_template)) return;
    program_context().session_scripts().set_next_mission(mission_template, scene, call.int_value(2));
}

} // namespace

void register_mission_setup_opcodes() {
    constexpr const char* family = "mission set-up";
    register_opcode_body(op_set_next_mission_scene, set_next_scene, family);
    register_opcode_body(op_set_next_mission_template, set_next_template, family);
    register_opcode_body(op_set_next_mission_entry, set_next_entry, family);
    register_opcode_body(op_set_up_next_multiplayer_mission, set_up_next_multiplayer_mission, family);
    register_opcode_body(op_set_spawn_record_team, set_spawn_record_team, family);
    register_opcode_body(op_clear_spawn_record_items, clear_spawn_record_items, family);
    register_opcode_body(op_add_spawn_record_item, add_spawn_record_item, family);
    register_opcode_body(op_set_script_light_colour, set_script_light_colour, family);
    register_opcode_body(op_set_spawn_position, set_spawn_position, family);
    register_opcode_body(op_prompt_enemies, prompt_enemies, family);
    register_opcode_body(op_block_talk_prompt, block_talk_prompt, family);
}
