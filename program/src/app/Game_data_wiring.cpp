#include "program/src/app/Game_data_wiring.h"

#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/driver/Frame_options.h"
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

// The game scripts' answers for the game data.
class Program_game_script_service : public Game_script_service {
  public:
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
};

// The battle library's experience rule, on the current game's troops.
class Program_combat_rule_service : public Combat_rule_service {
  public:
    bool add_troop_experience(int troop, int points) override {
        if (current_game) ::add_troop_experience(*current_game, troop, points);
        return true;
    }
};

// The program's start-up around the start-up window: the command line's options once the module has
// loaded, then the campaign start on every later frame.
class Program_start_provider : public Program_start_service {
  public:
    void module_loaded() override { ::module_loaded(); }
    void loaded_frame() override { run_campaign_start(); }
};

// Live as long as the process: the context may reach them until its end.
Program_game_script_service game_script_provider;
Program_combat_rule_service combat_rule_provider;
Program_start_provider program_start_provider;

} // namespace

void install_game_data_hooks() {
    program_context().set_game_scripts(game_script_provider);
    program_context().set_combat_rules(combat_rule_provider);
    program_context().set_program_start(program_start_provider);
}
