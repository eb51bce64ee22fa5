/*
 * Passes session events to the module's scripts and the running mission's triggers, and gathers
 * the local player's join data. Scripts take and return values through shared global state: string
 * register 0, register 0, the script result and the trigger parameters. Each function therefore
 * sets what the script reads just before the call and fetches the answer right after it.
 */
#include "program/src/multiplayer/Session_scripts.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"

#include <algorithm>
#include <cstdio>

namespace {

// The running mission template's triggers of a player's event, with the player's slot as the first
// trigger parameter.
void check_template_triggers(int event, int slot) {
    // Set before the mission test, so the parameter changes even when no mission runs and no
    // trigger is checked.
    trigger_parameters()[0] = slot;
    if (!has_current_mission()) return;
    const int index = current_mission().template_index;
    if (index >= 0 && index < mission_template_count) mission_templates[index].triggers.check_all(event);
}

// A session the command line started tells the log of the module's script events, so that a look at
// a headless host and client shows what their scripts said to each other.
void log_script_event(const Network_context& net, int slot, std::int32_t event) {
    // Off unless the session asked for it, so ordinary games do not fill the log.
    if (!net.logs_script_events) return;
    char text[96];
    if (net.manager.is_server())
        std::snprintf(text, sizeof text, "Script event %d from player %d.\n", static_cast<int>(event), slot);
    else
        std::snprintf(text, sizeof text, "Script event %d from the server.\n", static_cast<int>(event));
    Engine_log.write_c_string(text);
}

} // namespace

void run_script_event(Network_context& net, int slot, std::int32_t event, const std::int32_t (&v)[4],
                      const char* text) {
    // Must precede the script call, which may read the register. A null text leaves the register's
    // earlier content in place.
    if (text) game_session().string_registers[0] = text;
    log_script_event(net, slot, event);
    call_game_script_6(script_game_receive_network_message, slot, event, v[0], v[1], v[2], v[3]);
}

std::string script_name(int script, int id) {
    // Cleared first, so a script that sets no name yields an empty string and not the text of an
    // earlier call.
    game_session().string_registers[0] = "";
    call_game_script_2(script, id, 0);
    return game_session().string_registers[0].c_str();
}

bool module_setting(int map_type, int index, std::int64_t& value) {
    // Zeroed first, so a script that returns nothing reads as the end of the list and not as the
    // previous script's result. value is written only on success.
    script_result() = 0;
    call_game_script_2(script_game_get_multiplayer_server_option_for_mission_template, map_type, index);
    if (script_result() == 0) return false;
    value = game_session().registers[0];
    return true;
}

void hosting_started(Network_context& net, int own_slot) {
    player_ready(net, own_slot);
}

void player_ready(Network_context& net, int slot) {
    // The host's own slot, which hosting_started passes in, is not logged but still runs the
    // triggers.
    if (slot != net.session.own_slot) {
        char text[128];
        std::snprintf(text, sizeof text, "Player %s is ready in slot %d.\n",
                      net.session.slot(slot).name.c_str(), slot);
        Engine_log.write_c_string(text);
    }
    check_template_triggers(-15, slot);
}

void player_removed(int slot) {
    check_template_triggers(-29, slot);
}

// Starts from defaults and overwrites them only when a profile is selected. Blood stains are
// clamped to 0 to 3, so a setting of 5 is sent as 3, and turning blood off sends 0 whatever the
// setting.
Player_join_data local_join_data(const Network_context& net) {
    Player_join_data join;
    join.name = "Player";
    const Multiplayer_session& session = net.session;
    const int current = session.current_profile;
    // The index may be negative or past the end of the list; then the name "Player" and the
    // default looks stay.
    if (current >= 0 && current < static_cast<int>(session.profiles.size())) {
        const Multiplayer_profile& profile = session.profiles[static_cast<std::size_t>(current)];
        join.name = profile.profile_name;
        join.gender = profile.gender;
        join.banner = profile.banner;
        for (int i = 0; i < 4; ++i)
            join.face_code[i] = static_cast<std::int64_t>(profile.face_code[i]);
    }
    // The host leaves out the blood and particles of a player who sees none.
    join.blood_stain_level = config.enable_blood ? std::clamp(config.blood_stains, 0, 3) : 0;
    join.particles = config.enable_particles ? 1 : 0;
    return join;
}
