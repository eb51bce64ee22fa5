// Id checks that opcode bodies call before they touch an object. Each takes the low 32 bits of a
// decoded operand, answers true when the id names an object that exists, and otherwise reports
// "SCRIPT ERROR ON OPCODE %d: ..." (or "SCRIPT WARNING ...") with vm_current_opcode and the id.
#pragma once

#include <cstdint>

bool check_script_parameter_id(int id, int parameter_count);
bool check_trigger_parameter_id(int id);
bool check_register_id(int id); // script registers and position registers
bool check_presentation_id(int id);
// By the operand's tag: game strings (3), quick strings (22), string registers (0); other tags pass.
bool check_string_id(int id, int tag);
bool check_overlay_id(int id);
bool check_mesh_id(int id);
bool check_menu_id(int id);
bool check_troop_id(int id);
bool check_quest_id(int id);
bool check_info_page_id(int id);
bool check_faction_id(int id);
bool check_item_kind_id(int id);
bool check_player_id(int id);
bool is_team_id(int id);
bool check_team_id(int id);
bool check_scene_id(int id);
bool check_mission_template_id(int id);
bool check_party_template_id(int id);
bool check_map_icon_id(int id);
bool check_particle_system_id(int id);
bool check_scene_prop_id(int id);
bool check_sound_id(int id); // silent while sound is disabled
bool check_postfx_param_id(int id);
bool check_tableau_id(int id);
bool check_animation_id(int id);
bool check_group_id(int id);
bool check_track_id(int id); // silent while music or sound is disabled
bool check_party_id(int id);
bool check_prop_instance_id(int id);
// The report of check_prop_instance_id, for a row that looked the id up its own way; false.
bool refuse_prop_instance_id(int id);
bool check_agent_id(int id);

// The tests of the object validators above without the report, for a caller that takes the
// reporting path when one fails.
bool is_troop_id(int id);
bool is_quest_id(int id);
bool is_faction_id(int id);
bool is_item_kind_id(int id);
bool is_player_id(int id);
bool is_scene_id(int id);
bool is_party_template_id(int id);
bool is_prop_instance_id(int id);
bool is_agent_id(int id);
bool is_group_id(int id);
// check_party_id's test is is_party_in_use (Script_tables.h).

// 0 single player, 1 client, 2 and 3 host.
int script_network_role();
