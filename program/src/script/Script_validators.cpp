/*
 * Decides whether an id taken from a script operand names something that exists. The check_
 * functions report a bad id through refuse, which prints vm_current_opcode, so that word must be
 * set before they run; the is_ functions answer quietly. Bounds come from three places: counts in
 * current_game for campaign tables, global counts for module tables, and the session and mission
 * providers of program_context for players, agents and prop instances. A failed check does not
 * stop the script, so the caller must act on the false result.
 */
#include "program/src/script/Script_validators.h"

#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Postfx_params_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_vm.h"
#include "program/src/data/Statement_block.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Music_track.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Presentation_runtime.h"
#include "program/src/services/Program_context.h"

namespace {

constexpr int multiplayer_player_count = 250;
constexpr int multiplayer_team_count = 2;
constexpr int single_player_group_count = 8;
// Ids 0 to 249 are the players' own groups, and 250 is the spare one.
constexpr int multiplayer_group_count = 251;
constexpr int multiplayer_spare_group = 250; // agents without a player: always there

// Returns false so that callers can write "test || refuse(...)": the report runs when the test
// fails, and the whole expression is then false. The format must take two ints, the opcode first
// and the id second. Reports worded as warnings raise vm_error_flag just as errors do.
bool refuse(const char* format, int id) {
    report_script_error_format(format, vm_current_opcode, id);
    return false;
}

// Accepts 0 to count - 1, so a count of 0 or less refuses every id.
bool check_index(int id, int count, const char* format) {
    return (id >= 0 && id < count) || refuse(format, id);
}

// A table of the campaign; without a game it is empty.
int game_count(std::int32_t Game::*count) {
    // The member pointer lets one null test serve all the campaign counts; the 0 makes every id
    // invalid while no game is loaded.
    return current_game ? current_game->*count : 0;
}

} // namespace

int script_network_role() {
    return program_context().session().network_role();
}

bool check_script_parameter_id(int id, int parameter_count) {
    return check_index(id, parameter_count, "SCRIPT ERROR ON OPCODE %d: Invalid Script Parameter ID: %d");
}

bool check_trigger_parameter_id(int id) {
    // Trigger parameters count from 1, so 0 is refused and trigger_parameter_count itself is
    // accepted, unlike in the tables that use check_index.
    return (id >= 1 && id <= trigger_parameter_count) ||
           refuse("SCRIPT ERROR ON OPCODE %d: Invalid Trigger Parameter ID: %d", id);
}

bool check_register_id(int id) {
    return check_index(id, register_count, "SCRIPT ERROR ON OPCODE %d: Invalid Register ID: %d");
}

bool check_presentation_id(int id) {
    return check_index(id, presentation_table.count,
                       "SCRIPT ERROR ON OPCODE %d: Invalid Presentation ID: %d");
}

bool check_string_id(int id, int tag) {
    // The tag selects the table that the id indexes, so the same number can be valid under one tag
    // and refused under another.
    switch (tag) {
    case tag_game_string:
        return check_index(id, string_tables.game_string_count,
                           "SCRIPT ERROR ON OPCODE %d: Invalid String ID: %d");
    case tag_quick_string:
        return check_index(id, string_tables.quick_string_count,
                           "SCRIPT ERROR ON OPCODE %d: Invalid Quick String ID: %d");
    case tag_literal:
        // Under this tag the id is a string register number, hence the same bound as
        // check_register_id.
        return check_index(id, register_count, "SCRIPT ERROR ON OPCODE %d: Invalid String Register ID: %d");
    default:
        // Other tags have no table to check against here, so a true result says nothing about the
        // id's range.
        return true;
    }
}

bool check_overlay_id(int id) {
    // While no presentation runs no overlay id is valid.
    const int overlays =
        current_presentation_runtime ? static_cast<int>(current_presentation_runtime->overlays.size()) : -1;
    // With three overlays, ids 0 to 2 pass.
    return check_index(id, overlays, "SCRIPT ERROR ON OPCODE %d: Invalid Overlay ID: %d");
}

bool check_mesh_id(int id) {
    return check_index(id, module_mesh_table.count, "SCRIPT ERROR ON OPCODE %d: Invalid Mesh ID: %d");
}

bool check_menu_id(int id) {
    return check_index(id, game_menu_count, "SCRIPT ERROR ON OPCODE %d: Invalid Menu ID: %d");
}

bool is_troop_id(int id) {
    // Compares with the count in the current game, so the answer can change when another game is
    // loaded.
    return id >= 0 && id < game_count(&Game::troop_count);
}

bool check_troop_id(int id) {
    return is_troop_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Troop ID: %d", id);
}

bool is_quest_id(int id) {
    return id >= 0 && id < game_count(&Game::quest_count);
}

bool check_quest_id(int id) {
    return is_quest_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Quest ID: %d", id);
}

bool check_info_page_id(int id) {
    return check_index(id, game_count(&Game::info_page_count),
                       "SCRIPT ERROR ON OPCODE %d: Invalid Info_page ID: %d");
}

bool is_faction_id(int id) {
    return id >= 0 && id < game_count(&Game::faction_count);
}

bool check_faction_id(int id) {
    return is_faction_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Faction ID: %d", id);
}

bool is_item_kind_id(int id) {
    return id >= 0 && id < item_kind_count;
}

bool check_item_kind_id(int id) {
    return is_item_kind_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Item Kind ID: %d", id);
}

bool is_player_id(int id) {
    // The order matters: single player has no player ids at all, and the session is asked about a
    // slot once the id is known to be in range.
    return script_network_role() != 0 && id >= 0 && id < multiplayer_player_count &&
           program_context().session().is_player_active(id);
}

bool check_player_id(int id) {
    return is_player_id(id) || refuse("SCRIPT WARNING ON OPCODE %d: Invalid Player ID: %d", id);
}

bool is_team_id(int id) {
    // Teams exist in multiplayer only, where the ids are 0 and 1; in single player both are
    // refused.
    return script_network_role() != 0 && id >= 0 && id < multiplayer_team_count;
}

bool check_team_id(int id) {
    return is_team_id(id) || refuse("SCRIPT WARNING ON OPCODE %d: Invalid Team ID: %d", id);
}

bool is_scene_id(int id) {
    return id >= 0 && id < game_count(&Game::scene_count);
}

bool check_scene_id(int id) {
    return is_scene_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Scene ID: %d", id);
}

bool check_mission_template_id(int id) {
    return check_index(id, mission_template_count,
                       "SCRIPT ERROR ON OPCODE %d: Invalid Mission Template ID: %d");
}

bool is_party_template_id(int id) {
    return id >= 0 && id < party_template_count;
}

bool check_party_template_id(int id) {
    return is_party_template_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Party Template ID: %d", id);
}

bool check_map_icon_id(int id) {
    return check_index(id, map_icon_count, "SCRIPT ERROR ON OPCODE %d: Invalid Map Icon ID: %d");
}

bool check_particle_system_id(int id) {
    return check_index(id, particle_system_table.count,
                       "SCRIPT WARNING ON OPCODE %d: Invalid particle_system ID: %d");
}

bool check_scene_prop_id(int id) {
    return check_index(id, scene_prop_kind_count, "SCRIPT WARNING ON OPCODE %d: Invalid Scene_prop ID: %d");
}

bool check_sound_id(int id) {
    // The range test comes first, so a good id passes even while sound is disabled.
    if (id >= 0 && id < sound_kind_table.count) return true;
    // Both outcomes are false; with sound disabled, refuse is skipped, so there is no message and
    // vm_error_flag stays as it was.
    return !config.disable_sound && refuse("SCRIPT WARNING ON OPCODE %d: Invalid Sound ID: %d", id);
}

bool check_postfx_param_id(int id) {
    return check_index(id, postfx_params_count, "SCRIPT WARNING ON OPCODE %d: Invalid Postfx_param ID: %d");
}

bool check_tableau_id(int id) {
    return check_index(id, tableau_material_table.count,
                       "SCRIPT WARNING ON OPCODE %d: Invalid Tableau ID: %d");
}

bool check_animation_id(int id) {
    return check_index(id, action_set.count, "SCRIPT ERROR ON OPCODE %d: Invalid Animation ID: %d");
}

bool is_group_id(int id) {
    // Single player has the fixed groups 0 to 7, which need no further test.
    if (script_network_role() == 0) return id >= 0 && id < single_player_group_count;
    // In multiplayer a group id is also a player id: group 7 is valid while player 7 is active.
    // Group 250 has no player behind it, so it is accepted before the session is asked.
    return id >= 0 && id < multiplayer_group_count &&
           (id == multiplayer_spare_group || program_context().session().is_player_active(id));
}

bool check_group_id(int id) {
    return is_group_id(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Group ID: %d", id);
}

bool check_track_id(int id) {
    if (id >= 0 && id < music_track_count) return true;
    // Disabling sound silences the report for music tracks too; the bad id is still refused.
    if (config.disable_music || config.disable_sound) return false;
    return refuse("SCRIPT WARNING ON OPCODE %d: Invalid Track ID: %d", id);
}

bool check_party_id(int id) {
    // Being below party_id_count is not enough: the id must belong to a party still in use.
    return is_party_in_use(id) || refuse("SCRIPT ERROR ON OPCODE %d: Invalid Party ID: %d", id);
}

bool is_prop_instance_id(int id) {
    const int count = program_context().mission().mission_object_count();
    // The count bounds the id before the mission is asked about that slot, and a slot within the
    // count may still be unused.
    return id >= 0 && id < count && program_context().mission().is_mission_object_in_use(id);
}

bool check_prop_instance_id(int id) {
    return is_prop_instance_id(id) || refuse_prop_instance_id(id);
}

bool refuse_prop_instance_id(int id) {
    // Shared with rows that do their own lookup, so both paths give the same message.
    return refuse("SCRIPT WARNING ON OPCODE %d: Invalid Scene_prop Instance ID: %d", id);
}

bool is_agent_id(int id) {
    const int count = program_context().mission().agent_count();
    // Same order as for prop instances: range first, then whether the slot holds an agent.
    return id >= 0 && id < count && program_context().mission().is_agent_in_use(id);
}

bool check_agent_id(int id) {
    return is_agent_id(id) || refuse("SCRIPT WARNING ON OPCODE %d: Invalid Agent ID: %d", id);
}
