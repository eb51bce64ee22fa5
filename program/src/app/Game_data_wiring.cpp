#include "program/src/app/Game_data_wiring.h"

#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/app/Ui_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Window_options.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/shell/Config.h"
#include "qor/core/Game_script_codes.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Translation_templates.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/services/Program_context.h"
#include "program/src/data/Ini_pair_table.h"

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
    script_result() = value;
    if (!call_game_script_2(code, argument, 0)) return false;
    value = script_result();
    return true;
}

// The program's campaign: the game scripts answer for the game, its map and parties are the current
// game's.
class Program_campaign_service : public Campaign_service {
  public:
    void delete_game() override { destroy_game(); }
    std::int64_t skill_modifier(int troop, int skill) override {
        script_result() = 0;
        return call_game_script_2(script_game_get_skill_modifier_for_troop, troop, skill) ? script_result()
                                                                                          : 0;
    }
    bool party_companion_limit(int party, std::int64_t& value) override {
        return run_answer_script(script_game_get_party_companion_limit, party, value);
    }
    bool party_prisoner_limit(int party, std::int64_t& value) override {
        return run_answer_script(script_game_get_party_prisoner_limit, party, value);
    }
    bool upgrade_xp(int troop, std::int64_t& value) override {
        return run_answer_script(script_game_get_upgrade_xp, troop, value);
    }
    bool add_troop_experience(int troop, int points) override {
        if (current_game) ::add_troop_experience(*current_game, troop, points);
        return true;
    }
    void load_map_file(const Game& game) override { load_campaign_map_file(game); }
    bool set_up_map(Game& game, std::string& error) override { return set_up_campaign_map(game, error); }
    void prepare_map_view(Game& game) override { prepare_campaign_map_view(game); }
    void release_party_entity(Party& party) override { ::release_party_entity(party); }
    void clear_tutorial_marks() override { ::clear_tutorial_marks(); }
    void reset_windows() override { reset_game_windows(); }
    void display_message(const char* text, std::uint32_t colour) override {
        display_game_message(text, colour);
    }
    qorScene* map_scene() override { return ::map_scene.get(); }
};

// Lives as long as the process: the context may reach it until its end.
Program_campaign_service campaign_provider;

} // namespace

void Program_ui_service::module_loaded() {
    ::module_loaded();
}

void Program_ui_service::loaded_frame() {
    run_campaign_start();
}

void install_game_data_hooks() {
    program_context().set_campaign(campaign_provider);
}
