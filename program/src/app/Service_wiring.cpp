#include "program/src/app/Service_wiring.h"

#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Agent_steps.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/campaign/Campaign_steps.h"
#include "program/src/combat/Ai_steps.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Combat_hooks.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Map_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/script/Screen_opcodes.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Shell_services.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorBody.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>

// Each service must be all function pointers and listed whole: a new entry changes its size and stops
// the build here until it is added below.
static_assert(sizeof(App_globals_hooks) == 5 * sizeof(void*),
              "an entry of App_globals_hooks is missing below");
static_assert(sizeof(Render_hooks) == 6 * sizeof(void*), "an entry of Render_hooks is missing below");
static_assert(sizeof(Message_log_service) == 1 * sizeof(void*),
              "an entry of Message_log_service is missing below");
static_assert(sizeof(Body_part_io) == 4 * sizeof(void*), "an entry of Body_part_io is missing below");
static_assert(sizeof(Physics_bridge_service) == 3 * sizeof(void*),
              "an entry of Physics_bridge_service is missing below");
static_assert(sizeof(Sound_hooks) == 3 * sizeof(void*), "an entry of Sound_hooks is missing below");
static_assert(sizeof(Ui_service) == 12 * sizeof(void*), "an entry of Ui_service is missing below");
static_assert(sizeof(Module_service) == 5 * sizeof(void*), "an entry of Module_service is missing below");
static_assert(sizeof(Language_service) == 4 * sizeof(void*), "an entry of Language_service is missing below");
static_assert(sizeof(Campaign_service) == 15 * sizeof(void*),
              "an entry of Campaign_service is missing below");
static_assert(sizeof(Network_service) == 33 * sizeof(void*), "an entry of Network_service is missing below");
static_assert(sizeof(Input_service) == 5 * sizeof(void*), "an entry of Input_service is missing below");
static_assert(sizeof(Sound_service) == 3 * sizeof(void*), "an entry of Sound_service is missing below");
static_assert(sizeof(Mission_service) == 27 * sizeof(void*), "an entry of Mission_service is missing below");
static_assert(sizeof(Graphics_service) == 12 * sizeof(void*),
              "an entry of Graphics_service is missing below");
static_assert(sizeof(Resource_service) == 10 * sizeof(void*),
              "an entry of Resource_service is missing below");
static_assert(sizeof(Achievement_service) == 4 * sizeof(void*),
              "an entry of Achievement_service is missing below");
static_assert(sizeof(Edit_mode_service) == 4 * sizeof(void*),
              "an entry of Edit_mode_service is missing below");
static_assert(sizeof(Dialog_service) == 2 * sizeof(void*), "an entry of Dialog_service is missing below");
static_assert(sizeof(Physics_service) == 2 * sizeof(void*), "an entry of Physics_service is missing below");
static_assert(sizeof(System_service) == 4 * sizeof(void*), "an entry of System_service is missing below");
static_assert(sizeof(Module_switch_hooks) == 19 * sizeof(void*),
              "an entry of Module_switch_hooks is missing below");
static_assert(sizeof(Tableau_scene_hooks) == 7 * sizeof(void*),
              "an entry of Tableau_scene_hooks is missing below");
static_assert(sizeof(Launcher_services) == 7 * sizeof(void*),
              "an entry of Launcher_services is missing below");

static_assert(sizeof(Agent_steps) == 35 * sizeof(void*), "an entry of Agent_steps is missing below");
static_assert(sizeof(Mission_hooks) == 25 * sizeof(void*), "an entry of Mission_hooks is missing below");
static_assert(sizeof(Battle_services) == 12 * sizeof(void*), "an entry of Battle_services is missing below");
static_assert(sizeof(Agent_network) == 32 * sizeof(void*), "an entry of Agent_network is missing below");
static_assert(sizeof(Blow_hooks) == 1 * sizeof(void*), "an entry of Blow_hooks is missing below");
static_assert(sizeof(Movement_hooks) == 19 * sizeof(void*), "an entry of Movement_hooks is missing below");
static_assert(sizeof(Combat_hooks) == 10 * sizeof(void*), "an entry of Combat_hooks is missing below");
static_assert(sizeof(Command_services) == 4 * sizeof(void*), "an entry of Command_services is missing below");
static_assert(sizeof(Animation_hooks) == 5 * sizeof(void*), "an entry of Animation_hooks is missing below");
static_assert(sizeof(Gait_hooks) == 1 * sizeof(void*), "an entry of Gait_hooks is missing below");
static_assert(sizeof(Riding_hooks) == 3 * sizeof(void*), "an entry of Riding_hooks is missing below");
static_assert(sizeof(Skin_hooks) == 2 * sizeof(void*), "an entry of Skin_hooks is missing below");
static_assert(sizeof(Ai_steps) == 3 * sizeof(void*), "an entry of Ai_steps is missing below");
static_assert(sizeof(Ai_target_hooks) == 3 * sizeof(void*), "an entry of Ai_target_hooks is missing below");
static_assert(sizeof(Scene_setup_steps) == 5 * sizeof(void*),
              "an entry of Scene_setup_steps is missing below");
static_assert(sizeof(Screen_hooks) == 5 * sizeof(void*), "an entry of Screen_hooks is missing below");
static_assert(sizeof(Campaign_steps) == 11 * sizeof(void*), "an entry of Campaign_steps is missing below");
static_assert(sizeof(Map_window_steps) == 6 * sizeof(void*), "an entry of Map_window_steps is missing below");
static_assert(sizeof(Starting_window_hooks) == 2 * sizeof(void*),
              "an entry of Starting_window_hooks is missing below");
static_assert(sizeof(Screen_opcode_hooks) == 5 * sizeof(void*),
              "an entry of Screen_opcode_hooks is missing below");

#define SORV_SERVICE_ENTRY(service, name)                                                                    \
    Service_entry {                                                                                          \
#service "." #name, service.name != nullptr                                                          \
    }

std::vector<Service_entry> service_entries() {
    return {
        SORV_SERVICE_ENTRY(app_globals.hooks, language_code),
        SORV_SERVICE_ENTRY(app_globals.hooks, player_troop),
        SORV_SERVICE_ENTRY(app_globals.hooks, find_translation),
        SORV_SERVICE_ENTRY(app_globals.hooks, cheat_mode),
        SORV_SERVICE_ENTRY(app_globals.hooks, call_game_script_2),
        SORV_SERVICE_ENTRY(render_hooks, post_device_work),
        SORV_SERVICE_ENTRY(render_hooks, lock),
        SORV_SERVICE_ENTRY(render_hooks, unlock),
        SORV_SERVICE_ENTRY(render_hooks, wait_for_render_frame),
        SORV_SERVICE_ENTRY(render_hooks, request_device_reset),
        SORV_SERVICE_ENTRY(render_hooks, main_effect),
        SORV_SERVICE_ENTRY(message_log, post_game_message),
        SORV_SERVICE_ENTRY(body_part_io, read),
        SORV_SERVICE_ENTRY(body_part_io, write),
        SORV_SERVICE_ENTRY(body_part_io, copy),
        SORV_SERVICE_ENTRY(body_part_io, destroy),
        SORV_SERVICE_ENTRY(physics_bridge, world_exists),
        SORV_SERVICE_ENTRY(physics_bridge, refresh_collision_layer),
        SORV_SERVICE_ENTRY(physics_bridge, remove_rigid_body),
        SORV_SERVICE_ENTRY(sound_manager.hooks, sleep_ms),
        SORV_SERVICE_ENTRY(sound_manager.hooks, focus_main_window),
        SORV_SERVICE_ENTRY(sound_manager.hooks, create_system),
        SORV_SERVICE_ENTRY(ui_service, show_cursor),
        SORV_SERVICE_ENTRY(ui_service, device_cursor_in_use),
        SORV_SERVICE_ENTRY(ui_service, window_cursor_wish),
        SORV_SERVICE_ENTRY(ui_service, ui_typed_character),
        SORV_SERVICE_ENTRY(ui_service, ui_update_input),
        SORV_SERVICE_ENTRY(ui_service, update_current_window),
        SORV_SERVICE_ENTRY(ui_service, render_ui),
        SORV_SERVICE_ENTRY(ui_service, delete_all_windows),
        SORV_SERVICE_ENTRY(ui_service, delete_font),
        SORV_SERVICE_ENTRY(ui_service, running_presentation_overlay_count),
        SORV_SERVICE_ENTRY(ui_service, show_item_information),
        SORV_SERVICE_ENTRY(ui_service, mission_presentation_shown),
        SORV_SERVICE_ENTRY(module_service, module_name),
        SORV_SERVICE_ENTRY(module_service, module_exists),
        SORV_SERVICE_ENTRY(module_service, set_current_module),
        SORV_SERVICE_ENTRY(module_service, free_module_tables),
        SORV_SERVICE_ENTRY(module_service, restore_module_data),
        SORV_SERVICE_ENTRY(language_service, set_language),
        SORV_SERVICE_ENTRY(language_service, load_language_files),
        SORV_SERVICE_ENTRY(language_service, reload_language_tables),
        SORV_SERVICE_ENTRY(language_service, export_language_templates),
        SORV_SERVICE_ENTRY(campaign_service, load_game_variables),
        SORV_SERVICE_ENTRY(campaign_service, delete_game),
        SORV_SERVICE_ENTRY(campaign_service, skill_modifier),
        SORV_SERVICE_ENTRY(campaign_service, party_companion_limit),
        SORV_SERVICE_ENTRY(campaign_service, party_prisoner_limit),
        SORV_SERVICE_ENTRY(campaign_service, upgrade_xp),
        SORV_SERVICE_ENTRY(campaign_service, add_troop_experience),
        SORV_SERVICE_ENTRY(campaign_service, find_map_face),
        SORV_SERVICE_ENTRY(campaign_service, map_face_terrain),
        SORV_SERVICE_ENTRY(campaign_service, map_manifold),
        SORV_SERVICE_ENTRY(campaign_service, random_point_in_region),
        SORV_SERVICE_ENTRY(campaign_service, random_point_on_terrain),
        SORV_SERVICE_ENTRY(campaign_service, spawn_party_near),
        SORV_SERVICE_ENTRY(campaign_service, spawn_troop_party),
        SORV_SERVICE_ENTRY(campaign_service, place_party_near),
        SORV_SERVICE_ENTRY(network_service, network_role),
        SORV_SERVICE_ENTRY(network_service, in_multiplayer),
        SORV_SERVICE_ENTRY(network_service, lock_network),
        SORV_SERVICE_ENTRY(network_service, unlock_network),
        SORV_SERVICE_ENTRY(network_service, client_receive_step),
        SORV_SERVICE_ENTRY(network_service, game_server_callbacks),
        SORV_SERVICE_ENTRY(network_service, client_callbacks_and_frame),
        SORV_SERVICE_ENTRY(network_service, host_receive_step),
        SORV_SERVICE_ENTRY(network_service, host_resend_step),
        SORV_SERVICE_ENTRY(network_service, process_server_list_replies),
        SORV_SERVICE_ENTRY(network_service, kick_queued_players),
        SORV_SERVICE_ENTRY(network_service, host_drop_queued_players),
        SORV_SERVICE_ENTRY(network_service, host_write_replication),
        SORV_SERVICE_ENTRY(network_service, host_send_packets),
        SORV_SERVICE_ENTRY(network_service, client_drop_queued_players),
        SORV_SERVICE_ENTRY(network_service, client_send_packets),
        SORV_SERVICE_ENTRY(network_service, network_per_second_tasks),
        SORV_SERVICE_ENTRY(network_service, adjust_ping_graph_scale),
        SORV_SERVICE_ENTRY(network_service, add_ping_sample),
        SORV_SERVICE_ENTRY(network_service, stop_network_thread),
        SORV_SERVICE_ENTRY(network_service, shutdown_sockets),
        SORV_SERVICE_ENTRY(network_service, is_player_active),
        SORV_SERVICE_ENTRY(network_service, is_team_record_active),
        SORV_SERVICE_ENTRY(network_service, local_player_face_keys),
        SORV_SERVICE_ENTRY(network_service, player_name),
        SORV_SERVICE_ENTRY(network_service, server_password),
        SORV_SERVICE_ENTRY(network_service, server_name),
        SORV_SERVICE_ENTRY(network_service, welcome_text),
        SORV_SERVICE_ENTRY(network_service, start_hosting),
        SORV_SERVICE_ENTRY(network_service, reset_master_state),
        SORV_SERVICE_ENTRY(network_service, map_change_pending),
        SORV_SERVICE_ENTRY(network_service, adopt_next_map),
        SORV_SERVICE_ENTRY(network_service, set_next_mission),
        SORV_SERVICE_ENTRY(input_service, input_update),
        SORV_SERVICE_ENTRY(input_service, key_down),
        SORV_SERVICE_ENTRY(input_service, key_pressed),
        SORV_SERVICE_ENTRY(input_service, gamepad_poll),
        SORV_SERVICE_ENTRY(input_service, gamepad_update_vibration),
        SORV_SERVICE_ENTRY(sound_service, sound_update),
        SORV_SERVICE_ENTRY(sound_service, close_sound),
        SORV_SERVICE_ENTRY(sound_service, init_sound),
        SORV_SERVICE_ENTRY(mission_service, set_progress_code),
        SORV_SERVICE_ENTRY(mission_service, clear_mission),
        SORV_SERVICE_ENTRY(mission_service, delete_mission),
        SORV_SERVICE_ENTRY(mission_service, agent_count),
        SORV_SERVICE_ENTRY(mission_service, is_agent_in_use),
        SORV_SERVICE_ENTRY(mission_service, agent_position),
        SORV_SERVICE_ENTRY(mission_service, mission_object_count),
        SORV_SERVICE_ENTRY(mission_service, is_mission_object_in_use),
        SORV_SERVICE_ENTRY(mission_service, mission_object_kind),
        SORV_SERVICE_ENTRY(mission_service, object_slots),
        SORV_SERVICE_ENTRY(mission_service, prop_instance_entity),
        SORV_SERVICE_ENTRY(mission_service, agent_body_entity),
        SORV_SERVICE_ENTRY(mission_service, missile_entity),
        SORV_SERVICE_ENTRY(mission_service, agent_item_wield_bone),
        SORV_SERVICE_ENTRY(mission_service, entity_first_meta_mesh),
        SORV_SERVICE_ENTRY(mission_service, entity_first_mesh),
        SORV_SERVICE_ENTRY(mission_service, player_agent),
        SORV_SERVICE_ENTRY(mission_service, agent_life_state),
        SORV_SERVICE_ENTRY(mission_service, teams_with_members),
        SORV_SERVICE_ENTRY(mission_service, player_enemies_remain),
        SORV_SERVICE_ENTRY(mission_service, seconds_since_counts_changed),
        SORV_SERVICE_ENTRY(mission_service, agent_troop),
        SORV_SERVICE_ENTRY(mission_service, agent_horse_item_kind),
        SORV_SERVICE_ENTRY(mission_service, agent_face),
        SORV_SERVICE_ENTRY(mission_service, last_agent_of_troop),
        SORV_SERVICE_ENTRY(mission_service, mission_scene),
        SORV_SERVICE_ENTRY(mission_service, mission_script_value),
        SORV_SERVICE_ENTRY(graphics_service, device_state_ready),
        SORV_SERVICE_ENTRY(graphics_service, clear_device_state),
        SORV_SERVICE_ENTRY(graphics_service, draw_frame),
        SORV_SERVICE_ENTRY(graphics_service, check_widescreen),
        SORV_SERVICE_ENTRY(graphics_service, renderer_uses_depth_or_hdr),
        SORV_SERVICE_ENTRY(graphics_service, effects_device_lost),
        SORV_SERVICE_ENTRY(graphics_service, effects_device_reset),
        SORV_SERVICE_ENTRY(graphics_service, init_main_effect),
        SORV_SERVICE_ENTRY(graphics_service, load_effects),
        SORV_SERVICE_ENTRY(graphics_service, clear_render_contexts),
        SORV_SERVICE_ENTRY(graphics_service, queue_load_effects),
        SORV_SERVICE_ENTRY(graphics_service, load_skyboxes),
        SORV_SERVICE_ENTRY(resource_service, destroy_unused_render_targets),
        SORV_SERVICE_ENTRY(resource_service, release_device_objects),
        SORV_SERVICE_ENTRY(resource_service, queue_rebind_techniques),
        SORV_SERVICE_ENTRY(resource_service, resource_usage),
        SORV_SERVICE_ENTRY(resource_service, start_texture_loader),
        SORV_SERVICE_ENTRY(resource_service, stop_texture_loader),
        SORV_SERVICE_ENTRY(resource_service, release_texture_loader_queues),
        SORV_SERVICE_ENTRY(resource_service, load_resource_file),
        SORV_SERVICE_ENTRY(resource_service, set_shader_flag),
        SORV_SERVICE_ENTRY(resource_service, finish_mesh_loading),
        SORV_SERVICE_ENTRY(achievement_service, start_achievements),
        SORV_SERVICE_ENTRY(achievement_service, run_achievement_callbacks),
        SORV_SERVICE_ENTRY(achievement_service, shutdown_achievements),
        SORV_SERVICE_ENTRY(achievement_service, unlock_achievement),
        SORV_SERVICE_ENTRY(edit_mode_service, update_edit_mode_dialogs),
        SORV_SERVICE_ENTRY(edit_mode_service, open_debug_window),
        SORV_SERVICE_ENTRY(edit_mode_service, choose_debug_folder),
        SORV_SERVICE_ENTRY(edit_mode_service, reload_animation_actions),
        SORV_SERVICE_ENTRY(dialog_service, language_question),
        SORV_SERVICE_ENTRY(dialog_service, device_settings_dialog),
        SORV_SERVICE_ENTRY(physics_service, init_physics),
        SORV_SERVICE_ENTRY(physics_service, shutdown_physics),
        SORV_SERVICE_ENTRY(system_service, process_affinity_mask),
        SORV_SERVICE_ENTRY(system_service, user_locale),
        SORV_SERVICE_ENTRY(system_service, build_system_report),
        SORV_SERVICE_ENTRY(system_service, apply_graphics_defaults),
        SORV_SERVICE_ENTRY(module_switch_hooks, reset_graphics_state),
        SORV_SERVICE_ENTRY(module_switch_hooks, load_core_packs),
        SORV_SERVICE_ENTRY(module_switch_hooks, load_language_files),
        SORV_SERVICE_ENTRY(module_switch_hooks, reload_language_tables),
        SORV_SERVICE_ENTRY(module_switch_hooks, start_ui),
        SORV_SERVICE_ENTRY(module_switch_hooks, create_windows),
        SORV_SERVICE_ENTRY(module_switch_hooks, network_thread_running),
        SORV_SERVICE_ENTRY(module_switch_hooks, request_network_stop),
        SORV_SERVICE_ENTRY(module_switch_hooks, wait_for_network_thread),
        SORV_SERVICE_ENTRY(module_switch_hooks, release_sounds),
        SORV_SERVICE_ENTRY(module_switch_hooks, set_current_module),
        SORV_SERVICE_ENTRY(module_switch_hooks, delete_game),
        SORV_SERVICE_ENTRY(module_switch_hooks, free_module_tables),
        SORV_SERVICE_ENTRY(module_switch_hooks, clear_tableau_materials),
        SORV_SERVICE_ENTRY(module_switch_hooks, release_device_targets),
        SORV_SERVICE_ENTRY(module_switch_hooks, clear_resources),
        SORV_SERVICE_ENTRY(module_switch_hooks, reset_sound_records),
        SORV_SERVICE_ENTRY(module_switch_hooks, load_module_textures),
        SORV_SERVICE_ENTRY(module_switch_hooks, drain_render_commands),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, create_scene),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, prepare_scene),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, run_script),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, fill_context),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, render_scene),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, delete_scene),
        SORV_SERVICE_ENTRY(tableau_scene_hooks, release_context),
        SORV_SERVICE_ENTRY(context_setup_hooks, shadow_map_sun_visibility),
        SORV_SERVICE_ENTRY(context_setup_hooks, is_line_clear),
        SORV_SERVICE_ENTRY(context_setup_hooks, scene_has_sun),
        SORV_SERVICE_ENTRY(context_setup_hooks, underwater_allowed),
        SORV_SERVICE_ENTRY(context_setup_hooks, outdoor_shadow_map_in_use),
        SORV_SERVICE_ENTRY(sun_shadow_device, render_context),
        SORV_SERVICE_ENTRY(sun_shadow_device, create_fallback_material),
        SORV_SERVICE_ENTRY(launcher_services, get_text),
        SORV_SERVICE_ENTRY(launcher_services, current_module_name),
        SORV_SERVICE_ENTRY(launcher_services, set_current_module),
        SORV_SERVICE_ENTRY(launcher_services, read_module_version_bounds),
        SORV_SERVICE_ENTRY(launcher_services, load_image),
        SORV_SERVICE_ENTRY(launcher_services, run_configuration_dialog),
        SORV_SERVICE_ENTRY(launcher_services, apply_graphics_defaults),
        SORV_SERVICE_ENTRY(agent_steps, reset_movement),
        SORV_SERVICE_ENTRY(agent_steps, predict_frame_time),
        SORV_SERVICE_ENTRY(agent_steps, can_use_mission_object),
        SORV_SERVICE_ENTRY(agent_steps, set_used_mission_object),
        SORV_SERVICE_ENTRY(agent_steps, complete_mission_object_use),
        SORV_SERVICE_ENTRY(agent_steps, update_label_visibility),
        SORV_SERVICE_ENTRY(agent_steps, update_action_sound_keys),
        SORV_SERVICE_ENTRY(agent_steps, update_ai),
        SORV_SERVICE_ENTRY(agent_steps, apply_ai_input),
        SORV_SERVICE_ENTRY(agent_steps, ranged_ready_interruption),
        SORV_SERVICE_ENTRY(agent_steps, receive_blows),
        SORV_SERVICE_ENTRY(agent_steps, update_couch_readiness),
        SORV_SERVICE_ENTRY(agent_steps, update_wielding),
        SORV_SERVICE_ENTRY(agent_steps, rebuild_model),
        SORV_SERVICE_ENTRY(agent_steps, refresh_wielded_items),
        SORV_SERVICE_ENTRY(agent_steps, refresh_player_agent_meshes),
        SORV_SERVICE_ENTRY(agent_steps, set_action),
        SORV_SERVICE_ENTRY(agent_steps, carried_at_position_10),
        SORV_SERVICE_ENTRY(agent_steps, update_movement_control),
        SORV_SERVICE_ENTRY(agent_steps, update_riding_posture),
        SORV_SERVICE_ENTRY(agent_steps, player_division_selection),
        SORV_SERVICE_ENTRY(agent_steps, kick_hit),
        SORV_SERVICE_ENTRY(agent_steps, update_facing),
        SORV_SERVICE_ENTRY(agent_steps, update_weapon_action),
        SORV_SERVICE_ENTRY(agent_steps, update_ranged_weapon),
        SORV_SERVICE_ENTRY(agent_steps, update_riding_actions),
        SORV_SERVICE_ENTRY(agent_steps, update_gait_action),
        SORV_SERVICE_ENTRY(agent_steps, update_gait),
        SORV_SERVICE_ENTRY(agent_steps, move_step),
        SORV_SERVICE_ENTRY(agent_steps, update_ranged_aim),
        SORV_SERVICE_ENTRY(agent_steps, replicate_float),
        SORV_SERVICE_ENTRY(agent_steps, update_animation),
        SORV_SERVICE_ENTRY(agent_steps, place_rider_on_horse),
        SORV_SERVICE_ENTRY(agent_steps, finish_dying),
        SORV_SERVICE_ENTRY(agent_steps, update_ragdoll),
        SORV_SERVICE_ENTRY(battle_services, remove_agent),
        SORV_SERVICE_ENTRY(battle_services, change_division_members),
        SORV_SERVICE_ENTRY(battle_services, send_action_delay),
        SORV_SERVICE_ENTRY(battle_services, play_skin_voice),
        SORV_SERVICE_ENTRY(battle_services, check_mission_triggers),
        SORV_SERVICE_ENTRY(battle_services, spawn_item_object),
        SORV_SERVICE_ENTRY(blow_hooks, apply_armour),
        SORV_SERVICE_ENTRY(movement_hooks, fire_trigger),
        SORV_SERVICE_ENTRY(movement_hooks, send_jump),
        SORV_SERVICE_ENTRY(movement_hooks, send_kick),
        SORV_SERVICE_ENTRY(movement_hooks, send_rider_link),
        SORV_SERVICE_ENTRY(movement_hooks, is_couching_lance),
        SORV_SERVICE_ENTRY(movement_hooks, may_kick),
        SORV_SERVICE_ENTRY(movement_hooks, start_kick),
        SORV_SERVICE_ENTRY(movement_hooks, division_stance),
        SORV_SERVICE_ENTRY(movement_hooks, refresh_labels),
        SORV_SERVICE_ENTRY(movement_hooks, stow_for_riding),
        SORV_SERVICE_ENTRY(movement_hooks, set_proxy_layer),
        SORV_SERVICE_ENTRY(movement_hooks, send_cell_step),
        SORV_SERVICE_ENTRY(movement_hooks, set_position_offset),
        SORV_SERVICE_ENTRY(movement_hooks, send_fall),
        SORV_SERVICE_ENTRY(movement_hooks, receive_fall_blow),
        SORV_SERVICE_ENTRY(movement_hooks, ground_height),
        SORV_SERVICE_ENTRY(movement_hooks, resolve_contacts),
        SORV_SERVICE_ENTRY(movement_hooks, display_message),
        SORV_SERVICE_ENTRY(movement_hooks, pose_from_ragdoll),
        SORV_SERVICE_ENTRY(combat_hooks, friendly_fire),
        SORV_SERVICE_ENTRY(combat_hooks, melee_friendly_fire),
        SORV_SERVICE_ENTRY(combat_hooks, ally_damage_percent),
        SORV_SERVICE_ENTRY(combat_hooks, attacker_damage_percent),
        SORV_SERVICE_ENTRY(combat_hooks, player_ping_seconds),
        SORV_SERVICE_ENTRY(combat_hooks, replace_player_item),
        SORV_SERVICE_ENTRY(combat_hooks, player_equipment_copy),
        SORV_SERVICE_ENTRY(combat_hooks, template_has_flag_2),
        SORV_SERVICE_ENTRY(combat_hooks, template_has_flag_1),
        SORV_SERVICE_ENTRY(combat_hooks, auto_charge_allowed),
        SORV_SERVICE_ENTRY(skin_hooks, build_generator_head),
        SORV_SERVICE_ENTRY(skin_hooks, release_heads),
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
        SORV_SERVICE_ENTRY(command_services, ai_mesh_face_at),
        SORV_SERVICE_ENTRY(ai_mesh_hooks, face_removed),
        SORV_SERVICE_ENTRY(command_services, snap_to_ground),
        SORV_SERVICE_ENTRY(command_services, update_formations),
        SORV_SERVICE_ENTRY(command_services, fire_mission_triggers),
        SORV_SERVICE_ENTRY(mission_hooks, collect_party_tree),
        SORV_SERVICE_ENTRY(mission_hooks, player_party),
        SORV_SERVICE_ENTRY(mission_hooks, player_inventory),
        SORV_SERVICE_ENTRY(mission_hooks, player_equipment),
        SORV_SERVICE_ENTRY(mission_hooks, send_remove_agent),
        SORV_SERVICE_ENTRY(mission_hooks, send_remove_mission_object),
        SORV_SERVICE_ENTRY(mission_hooks, reset_replicated_agent),
        SORV_SERVICE_ENTRY(mission_hooks, release_player_slot_agent),
        SORV_SERVICE_ENTRY(battle_services, add_corpse),
        SORV_SERVICE_ENTRY(battle_services, create_particle_emitter),
        SORV_SERVICE_ENTRY(battle_services, listener_position),
        SORV_SERVICE_ENTRY(battle_services, drop_wielded_items),
        SORV_SERVICE_ENTRY(battle_services, send_agent_factor),
        SORV_SERVICE_ENTRY(battle_services, spawn_stuck_missile_item),
        SORV_SERVICE_ENTRY(mission_hooks, refresh_terrain),
        SORV_SERVICE_ENTRY(mission_hooks, server_spawn_pass),
        SORV_SERVICE_ENTRY(mission_hooks, next_mission_pending),
        SORV_SERVICE_ENTRY(mission_hooks, update_direction_key),
        SORV_SERVICE_ENTRY(mission_hooks, client_prediction_step),
        SORV_SERVICE_ENTRY(mission_hooks, empty_prediction_rings),
        SORV_SERVICE_ENTRY(mission_hooks, edit_marker_visibility),
        SORV_SERVICE_ENTRY(mission_hooks, player_slot_team),
        SORV_SERVICE_ENTRY(mission_hooks, send_create_agent),
        SORV_SERVICE_ENTRY(mission_hooks, send_create_mission_object),
        SORV_SERVICE_ENTRY(mission_hooks, send_sound_at_position),
        SORV_SERVICE_ENTRY(mission_hooks, send_animate_mission_object),
        SORV_SERVICE_ENTRY(mission_hooks, send_stop_mission_object),
        SORV_SERVICE_ENTRY(mission_hooks, send_mission_object_frame),
        SORV_SERVICE_ENTRY(mission_hooks, send_particle_system),
        SORV_SERVICE_ENTRY(mission_hooks, create_mission_object_entity),
        SORV_SERVICE_ENTRY(mission_hooks, set_player_slot_agent),
        SORV_SERVICE_ENTRY(animation_hooks, action_changed),
        SORV_SERVICE_ENTRY(animation_hooks, right_hand_mesh),
        SORV_SERVICE_ENTRY(animation_hooks, right_hand_wield_bone),
        SORV_SERVICE_ENTRY(animation_hooks, right_hand_wield_frame),
        SORV_SERVICE_ENTRY(animation_hooks, left_hand_grip_offset),
        SORV_SERVICE_ENTRY(gait_hooks, template_has_flag_2),
        SORV_SERVICE_ENTRY(riding_hooks, fire_trigger),
        SORV_SERVICE_ENTRY(riding_hooks, clear_camera_smoothing),
        SORV_SERVICE_ENTRY(riding_hooks, local_player_slot),
        SORV_SERVICE_ENTRY(ai_steps, decide_ai_state),
        SORV_SERVICE_ENTRY(ai_steps, follow_orders),
        SORV_SERVICE_ENTRY(ai_steps, think),
        SORV_SERVICE_ENTRY(ai_target_hooks, missile_speed),
        SORV_SERVICE_ENTRY(ai_target_hooks, ammo_for_weapon),
        SORV_SERVICE_ENTRY(ai_target_hooks, formation_position),
        SORV_SERVICE_ENTRY(scene_setup_steps, compute_terrain_weights),
        SORV_SERVICE_ENTRY(scene_setup_steps, compute_battle_weather),
        SORV_SERVICE_ENTRY(scene_setup_steps, vary_terrain_code),
        SORV_SERVICE_ENTRY(scene_setup_steps, set_up_fog_and_lights),
        SORV_SERVICE_ENTRY(scene_setup_steps, create_auxiliary_entities),
        SORV_SERVICE_ENTRY(screen_hooks, apply_encounter_flags),
        SORV_SERVICE_ENTRY(screen_hooks, conclude_battle),
        SORV_SERVICE_ENTRY(screen_hooks, start_conversation_scene),
        SORV_SERVICE_ENTRY(screen_hooks, start_mission_conversation),
        SORV_SERVICE_ENTRY(screen_hooks, release_holding_party),
        SORV_SERVICE_ENTRY(campaign_steps, start_or_join_battle),
        SORV_SERVICE_ENTRY(campaign_steps, hourly_routine),
        SORV_SERVICE_ENTRY(campaign_steps, daily_training),
        SORV_SERVICE_ENTRY(campaign_steps, update_tracks),
        SORV_SERVICE_ENTRY(campaign_steps, rebuild_tracks_mesh),
        SORV_SERVICE_ENTRY(campaign_steps, update_party_visibility),
        SORV_SERVICE_ENTRY(campaign_steps, update_map_light),
        SORV_SERVICE_ENTRY(campaign_steps, update_map_water),
        SORV_SERVICE_ENTRY(campaign_steps, refresh_party_label),
        SORV_SERVICE_ENTRY(campaign_steps, present_party),
        SORV_SERVICE_ENTRY(campaign_steps, rebuild_party_icons),
        SORV_SERVICE_ENTRY(map_window_steps, handle_camera_keys),
        SORV_SERVICE_ENTRY(map_window_steps, update_camera),
        SORV_SERVICE_ENTRY(map_window_steps, update_cursor),
        SORV_SERVICE_ENTRY(map_window_steps, setup_encounter),
        SORV_SERVICE_ENTRY(map_window_steps, begin_encounter),
        SORV_SERVICE_ENTRY(map_window_steps, make_camp),
        SORV_SERVICE_ENTRY(starting_window_hooks, module_loaded),
        SORV_SERVICE_ENTRY(starting_window_hooks, loaded_frame),
        SORV_SERVICE_ENTRY(screen_opcode_hooks, question_window_on_top),
        SORV_SERVICE_ENTRY(screen_opcode_hooks, show_message_box),
        SORV_SERVICE_ENTRY(screen_opcode_hooks, ask_question),
        SORV_SERVICE_ENTRY(screen_opcode_hooks, leave_game),
        SORV_SERVICE_ENTRY(screen_opcode_hooks, open_group_window),
    };
}

#undef SORV_SERVICE_ENTRY

// What is not built yet provides these; each subsystem takes its entries off as it wires them.
const std::vector<std::string> not_built_yet = {
    "sound_manager.hooks.sleep_ms",      // a test seam: empty means the thread sleeps
    "sound_manager.hooks.create_system", // a test seam: empty means OpenAL on the machine's devices
    "module_service.restore_module_data",
    "resource_service.resource_usage",
    "edit_mode_service.reload_animation_actions",
    "dialog_service.device_settings_dialog",
    "system_service.process_affinity_mask", // a test seam: empty means the system's
    "system_service.user_locale",           // a test seam: empty means the system's
    "movement_hooks.ground_height",         // a test seam: empty means the scene's ground
    "module_switch_hooks.clear_tableau_materials",
};

std::vector<std::string> unwired_service_entries() {
    std::vector<std::string> unwired;
    for (const Service_entry& e : service_entries())
        if (!e.set && std::find(not_built_yet.begin(), not_built_yet.end(), e.name) == not_built_yet.end())
            unwired.push_back(e.name);
    return unwired;
}
