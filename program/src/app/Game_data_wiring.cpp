#include "program/src/app/Game_data_wiring.h"

#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/shell/Config.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/Engine_log.h"

#include <memory>

namespace {

// What the start window will own: the loader's state, then the game it made.
struct Start_window_state {
    std::unique_ptr<Module_loader> loader = std::make_unique<Module_loader>();
    std::unique_ptr<Game> game;
};

Start_window_state& start_window() {
    static Start_window_state state;
    return state;
}

void update_start_window(float) {
    Start_window_state& state = start_window();
    if (!state.loader) {
        run_campaign_start(state.game);
        return;
    }
    if (!state.loader->load_module_step()) return;
    state.game = state.loader->take_game();
    state.loader.reset();
    // The module's settings and Data/ tables are in: the scene and the terrain take their copies.
    apply_scene_options(config);
    apply_terrain_ground_specs();
    apply_terrain_flora_kinds();
    Engine_log.write_c_string("Finished All...\n");
}

void delete_game() {
    Start_window_state& state = start_window();
    if (current_game == state.game.get() || (state.loader && current_game == state.loader->game.get()))
        current_game = nullptr;
    state.loader.reset();
    state.game.reset();
}

// A game script that answers through the result register, preset with the engine's value.
bool run_answer_script(int code, int argument, std::int64_t& value) {
    script_result = value;
    if (!call_game_script_2(code, argument, 0)) return false;
    value = script_result;
    return true;
}

constexpr int code_party_companion_limit = 21;
constexpr int code_party_prisoner_limit = 22;
constexpr int code_upgrade_xp = 43;

} // namespace

const Module_loader* start_window_loader() {
    return start_window().loader.get();
}

bool start_module_loaded() {
    return start_window().game != nullptr;
}

void install_game_data_hooks() {
    campaign_service.party_companion_limit = [](int party, std::int64_t& value) {
        return run_answer_script(code_party_companion_limit, party, value);
    };
    campaign_service.party_prisoner_limit = [](int party, std::int64_t& value) {
        return run_answer_script(code_party_prisoner_limit, party, value);
    };
    campaign_service.upgrade_xp = [](int troop, std::int64_t& value) {
        return run_answer_script(code_upgrade_xp, troop, value);
    };
    campaign_service.add_troop_experience = [](int troop, int points) {
        if (current_game) add_troop_experience(*current_game, troop, points);
    };
    ui_service.update_current_window = update_start_window;
    campaign_service.delete_game = delete_game;
    module_service.free_module_tables = [] {
        free_module_text_tables();
        // The map belongs to the module: the next one reads its own.
        release_map();
    };
}
