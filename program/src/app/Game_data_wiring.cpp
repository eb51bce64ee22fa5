#include "program/src/app/Game_data_wiring.h"

#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/app/Window_options.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/shell/Config.h"
#include "qor/core/Game_script_codes.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Translation_templates.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Shell_services.h"

namespace {

// The module's settings and Data/ tables are in: the scene and the terrain take their copies, then the
// window and the network session the command line asked for open over the new game.
void module_loaded() {
    apply_scene_options(config);
    apply_terrain_ground_specs();
    apply_terrain_flora_kinds();
    open_requested_window();
    open_requested_session();
}

// A game script that answers through the result register, preset with the engine's value.
bool run_answer_script(int code, int argument, std::int64_t& value) {
    script_result = value;
    if (!call_game_script_2(code, argument, 0)) return false;
    value = script_result;
    return true;
}

} // namespace

bool start_module_loaded() {
    const Starting_window* window = starting_window();
    return window && window->module_loaded();
}

void install_game_data_hooks() {
    campaign_service.party_companion_limit = [](int party, std::int64_t& value) {
        return run_answer_script(script_game_get_party_companion_limit, party, value);
    };
    campaign_service.party_prisoner_limit = [](int party, std::int64_t& value) {
        return run_answer_script(script_game_get_party_prisoner_limit, party, value);
    };
    campaign_service.upgrade_xp = [](int troop, std::int64_t& value) {
        return run_answer_script(script_game_get_upgrade_xp, troop, value);
    };
    campaign_service.add_troop_experience = [](int troop, int points) {
        if (current_game) add_troop_experience(*current_game, troop, points);
    };
    starting_window_hooks.module_loaded = module_loaded;
    screen_hooks.start_conversation_scene = start_conversation_scene;
    screen_hooks.start_mission_conversation = start_mission_conversation;
    starting_window_hooks.loaded_frame = run_campaign_start;
    campaign_service.delete_game = [] {
        if (Starting_window* window = starting_window()) window->delete_game();
    };
}
