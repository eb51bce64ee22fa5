#include "program/src/app/Service_wiring.h"

#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/combat/Ai_steps.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorBody.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorBody_part.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/app/Scene_viewer.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Save_files.h"
#include "program/src/script/Script_input_hooks.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Configuration_dialog.h"
#include "program/src/shell/Language_question.h"
#include "qor/core/qorError.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorPool.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorInventory_widgets.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>

// Every struct of function pointers in program/, qor/ and platform/ is listed here, once (the build runs
// cmake/check_hook_tables.cmake over the headers and stops at one that is missing or whose count of entries
// changed). A table the program fills at start-up is all function pointers: its size is checked as well,
// and each of its entries is listed in service_entries below.
#define SORV_HOOK_TABLE(type, entries)                                                                       \
    static_assert(sizeof(type) == (entries) * sizeof(void*), "an entry of " #type " is missing below")
// A record of other data that also carries function pointers the program fills at start-up: its entries
// are listed in service_entries below.
#define SORV_HOOK_RECORD(type, entries) static_assert((entries) > 0 && sizeof(type) > 0, #type)
// Function pointers the start-up wiring does not fill: per object, per call or per view, with the reason.
#define SORV_NOT_A_HOOK_TABLE(type, why) static_assert(sizeof(type) > 0, why)

SORV_HOOK_TABLE(Body_part_io, 4);
SORV_HOOK_TABLE(Battle_services, 12);
SORV_HOOK_TABLE(Agent_network, 33);
SORV_HOOK_TABLE(Movement_hooks, 12);
SORV_HOOK_TABLE(Ai_steps, 3);
SORV_HOOK_TABLE(Ai_target_hooks, 3);
SORV_HOOK_TABLE(Agent_sound_output, 2);
SORV_HOOK_TABLE(Character_model_hooks, 4);
SORV_HOOK_TABLE(Script_input_hooks, 3);
SORV_HOOK_TABLE(Widescreen_source, 4);
SORV_HOOK_TABLE(Sun_shadow_device, 3);

SORV_HOOK_RECORD(Graphics_frame, 5);
SORV_HOOK_RECORD(qorGraphics_manager, 1);
SORV_HOOK_RECORD(Achievement_manager, 1);

SORV_NOT_A_HOOK_TABLE(Battle_context, "each battle sets its team relation rule when it starts");
SORV_NOT_A_HOOK_TABLE(Scene_viewer_hooks, "filled by the --scene and --widgets views only");
SORV_NOT_A_HOOK_TABLE(Configuration_services, "filled where the launcher's dialog is opened");
SORV_NOT_A_HOOK_TABLE(Launcher_services, "filled from the providers where the launcher is opened");
SORV_NOT_A_HOOK_TABLE(Language_question_services, "filled where the language question is asked");
SORV_NOT_A_HOOK_TABLE(Module_list_services, "filled where the module list is made");
SORV_NOT_A_HOOK_TABLE(Error_report_hooks, "handed whole to set_error_report_hooks at start-up");
SORV_NOT_A_HOOK_TABLE(Text_image_placer, "a caller's markup handling for one text");
SORV_NOT_A_HOOK_TABLE(qorPool, "a pool's per-item initialiser");
SORV_NOT_A_HOOK_TABLE(qorPool_list, "a pool list's per-item initialiser");
SORV_NOT_A_HOOK_TABLE(Inventory_screen, "set by the inventory window that builds the screen");
SORV_NOT_A_HOOK_TABLE(Mesh_scaling_member, "each widget kind's own rescaling steps");

#define SORV_SERVICE_ENTRY(service, name)                                                                    \
    Service_entry {                                                                                          \
#service "." #name, service.name != nullptr                                                          \
    }

std::vector<Service_entry> service_entries() {
    return {
        SORV_SERVICE_ENTRY(body_part_io, read),
        SORV_SERVICE_ENTRY(body_part_io, write),
        SORV_SERVICE_ENTRY(body_part_io, copy),
        SORV_SERVICE_ENTRY(body_part_io, destroy),
        SORV_SERVICE_ENTRY(battle_services, remove_agent),
        SORV_SERVICE_ENTRY(battle_services, change_division_members),
        SORV_SERVICE_ENTRY(battle_services, send_action_delay),
        SORV_SERVICE_ENTRY(battle_services, play_skin_voice),
        SORV_SERVICE_ENTRY(battle_services, check_mission_triggers),
        SORV_SERVICE_ENTRY(battle_services, spawn_item_object),
        SORV_SERVICE_ENTRY(movement_hooks, send_jump),
        SORV_SERVICE_ENTRY(movement_hooks, send_kick),
        SORV_SERVICE_ENTRY(movement_hooks, send_rider_link),
        SORV_SERVICE_ENTRY(movement_hooks, may_kick),
        SORV_SERVICE_ENTRY(movement_hooks, start_kick),
        SORV_SERVICE_ENTRY(movement_hooks, division_stance),
        SORV_SERVICE_ENTRY(movement_hooks, refresh_labels),
        SORV_SERVICE_ENTRY(movement_hooks, send_cell_step),
        SORV_SERVICE_ENTRY(movement_hooks, set_position_offset),
        SORV_SERVICE_ENTRY(movement_hooks, send_fall),
        SORV_SERVICE_ENTRY(movement_hooks, ground_height),
        SORV_SERVICE_ENTRY(movement_hooks, display_message),
        SORV_SERVICE_ENTRY(agent_network, set_replicated_int),
        SORV_SERVICE_ENTRY(agent_network, store_replicated_int),
        SORV_SERVICE_ENTRY(agent_network, find_player_by_agent),
        SORV_SERVICE_ENTRY(agent_network, is_player_ready),
        SORV_SERVICE_ENTRY(agent_network, player_agent),
        SORV_SERVICE_ENTRY(agent_network, player_camera_position),
        SORV_SERVICE_ENTRY(agent_network, player_rank),
        SORV_SERVICE_ENTRY(agent_network, player_name),
        SORV_SERVICE_ENTRY(agent_network, local_player_slot),
        SORV_SERVICE_ENTRY(agent_network, send_chat),
        SORV_SERVICE_ENTRY(agent_network, combat_speed_option),
        SORV_SERVICE_ENTRY(agent_network, record_prediction_event),
        SORV_SERVICE_ENTRY(agent_network, prediction_echoes_action),
        SORV_SERVICE_ENTRY(agent_network, send_random_index),
        SORV_SERVICE_ENTRY(agent_network, send_use_mission_object),
        SORV_SERVICE_ENTRY(agent_network, send_agent_sound),
        SORV_SERVICE_ENTRY(agent_network, send_sound_at_position),
        SORV_SERVICE_ENTRY(agent_network, send_division_leader),
        SORV_SERVICE_ENTRY(agent_network, send_order_announcement),
        SORV_SERVICE_ENTRY(agent_network, send_arrow_hit_sound),
        SORV_SERVICE_ENTRY(agent_network, send_knock_back),
        SORV_SERVICE_ENTRY(agent_network, send_agent_killed),
        SORV_SERVICE_ENTRY(agent_network, send_agent_faded),
        SORV_SERVICE_ENTRY(agent_network, send_rider_change),
        SORV_SERVICE_ENTRY(agent_network, send_hit_effect),
        SORV_SERVICE_ENTRY(agent_network, send_mission_object_hit),
        SORV_SERVICE_ENTRY(agent_network, send_create_missile),
        SORV_SERVICE_ENTRY(agent_network, send_missile_removed),
        SORV_SERVICE_ENTRY(agent_network, send_missile_stuck_in_ground),
        SORV_SERVICE_ENTRY(agent_network, send_missile_stuck_in_agent),
        SORV_SERVICE_ENTRY(agent_network, send_missile_stuck_in_object),
        SORV_SERVICE_ENTRY(agent_network, send_missile_stuck_in_shield),
        SORV_SERVICE_ENTRY(battle_services, add_corpse),
        SORV_SERVICE_ENTRY(battle_services, create_particle_emitter),
        SORV_SERVICE_ENTRY(battle_services, listener_position),
        SORV_SERVICE_ENTRY(battle_services, drop_wielded_items),
        SORV_SERVICE_ENTRY(battle_services, send_agent_factor),
        SORV_SERVICE_ENTRY(battle_services, spawn_stuck_missile_item),
        SORV_SERVICE_ENTRY(ai_steps, decide_ai_state),
        SORV_SERVICE_ENTRY(ai_steps, follow_orders),
        SORV_SERVICE_ENTRY(ai_steps, think),
        SORV_SERVICE_ENTRY(ai_target_hooks, missile_speed),
        SORV_SERVICE_ENTRY(ai_target_hooks, ammo_for_weapon),
        SORV_SERVICE_ENTRY(ai_target_hooks, formation_position),
        SORV_SERVICE_ENTRY(agent_sound_output, play_engine_sound),
        SORV_SERVICE_ENTRY(agent_sound_output, play_module_sound),
        SORV_SERVICE_ENTRY(character_model_hooks, build_head),
        SORV_SERVICE_ENTRY(character_model_hooks, fit_mesh_to_head),
        SORV_SERVICE_ENTRY(character_model_hooks, choose_equipment),
        SORV_SERVICE_ENTRY(character_model_hooks, player_face),
        SORV_SERVICE_ENTRY(script_input_hooks, map_scene),
        SORV_SERVICE_ENTRY(script_input_hooks, current_window),
        SORV_SERVICE_ENTRY(script_input_hooks, battle_camera),
        SORV_SERVICE_ENTRY(widescreen_source, option_on),
        SORV_SERVICE_ENTRY(widescreen_source, forced),
        SORV_SERVICE_ENTRY(widescreen_source, threshold),
        SORV_SERVICE_ENTRY(widescreen_source, localised_text),
        SORV_SERVICE_ENTRY(graphics_frame, prepare_geometry),
        SORV_SERVICE_ENTRY(graphics_frame, gather_instances),
        SORV_SERVICE_ENTRY(graphics_frame, draw_context),
        SORV_SERVICE_ENTRY(graphics_frame, bind_targets),
        SORV_SERVICE_ENTRY(graphics_frame, sleep_ms),
        SORV_SERVICE_ENTRY(graphics_manager, load_effects),
        SORV_SERVICE_ENTRY(sun_shadow_device, create_map_targets),
        SORV_SERVICE_ENTRY(sun_shadow_device, render_context),
        SORV_SERVICE_ENTRY(sun_shadow_device, create_fallback_material),
        SORV_SERVICE_ENTRY(achievement_manager, cheat_mode),
    };
}

#undef SORV_SERVICE_ENTRY

// Entries the program leaves empty on purpose: an empty one has a meaning of its own, and tests fill it
// to stand in for the system.
const std::vector<Test_seam> test_seams = {
    {"movement_hooks.ground_height", "empty: the scene's ground"},
    {"graphics_frame.sleep_ms", "empty: a thread waiting for a render target sleeps"},
    {"sun_shadow_device.create_map_targets", "empty: the device's own shadow-map targets"},
};

namespace {

bool is_test_seam(const char* name) {
    return std::any_of(test_seams.begin(), test_seams.end(),
                       [&](const Test_seam& seam) { return std::string(seam.name) == name; });
}

} // namespace

std::vector<std::string> unwired_service_entries() {
    std::vector<std::string> unwired;
    for (const Service_entry& e : service_entries())
        if (!e.set && !is_test_seam(e.name)) unwired.push_back(e.name);
    return unwired;
}

std::vector<std::string> filled_test_seams() {
    std::vector<std::string> filled;
    for (const Service_entry& e : service_entries())
        if (e.set && is_test_seam(e.name)) filled.push_back(e.name);
    return filled;
}
