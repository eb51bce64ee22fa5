// The mission that a screen request starts next: its scene, its template with the spawn records as
// the module gave them, and its entry; and the next map of a multiplayer session.
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Shell_services.h"

namespace {

void set_next_scene(Opcode_call& call) { // 1910
    const int scene = call.int_value(0);
    if (check_scene_id(scene) && current_game) current_game->screen_scene = scene;
}

// A template outside the table is never started: the request keeps the one it had.
void set_next_template(Opcode_call& call) { // 1911
    const std::int64_t id = call.value[0];
    if (id < 0 || id >= mission_template_count || !current_game) return;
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

// The session announces the map once its set-up words hold it.
void set_up_next_multiplayer_mission(Opcode_call& call) { // 470
    const int mission_template = call.int_value(0);
    const int scene = call.int_value(1);
    if (!check_scene_id(scene) || !check_mission_template_id(mission_template)) return;
    if (network_service.set_next_mission)
        network_service.set_next_mission(mission_template, scene, call.int_value(2));
}

} // namespace

void register_mission_setup_opcodes() {
    constexpr const char* family = "mission set-up";
    register_opcode_body(op_set_next_mission_scene, set_next_scene, family);
    register_opcode_body(op_set_next_mission_template, set_next_template, family);
    register_opcode_body(op_set_next_mission_entry, set_next_entry, family);
    register_opcode_body(op_set_up_next_multiplayer_mission, set_up_next_multiplayer_mission, family);
}
