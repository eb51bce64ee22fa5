#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Window_options.h"

#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_setup.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/services/Program_context.h"
#include "program/src/screens/Game_window.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_windows.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorManifold.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

struct Campaign_start_state {
    bool requested = false;
    std::unique_ptr<Savegame_loader> loader;
};

Campaign_start_state& campaign_start() {
    static Campaign_start_state state;
    return state;
}

// Whether the map scene of an earlier game stood when the game being loaded was put on the map: its
// terrain cells are kept when the view is filled.
bool map_cells_kept = false;

} // namespace

void load_campaign_map_file(const Game& game) {
    load_map_mesh(game);
    build_map_scene();
}

bool set_up_campaign_map(Game& game, std::string& error) {
    map_cells_kept = map_loaded;
    return set_up_map(game, error);
}

// What the module's scripts tell the player (gold, quests) goes to the message log and, for a headless
// look, to the log as "message log: " lines.
void prepare_campaign_map_view(Game& game) {
    const std::size_t before = UI_manager.history.size();
    setup_map_view(game, map_cells_kept);
    UI_manager.flush_queued_messages();
    for (std::size_t i = std::min(before, UI_manager.history.size()); i < UI_manager.history.size(); ++i) {
        qorString line("message log: ");
        line.append(UI_manager.history[i]).append_c_string("\n");
        Engine_log.write_c_string(line.c_str());
    }
}

namespace {

// The program's campaign map: the current game's map, its parties' entities and the ground they stand on.
class Program_campaign_service : public Campaign_service {
  public:
    void load_map_file(const Game& game) override { load_campaign_map_file(game); }
    bool set_up_map(Game& game, std::string& error) override { return set_up_campaign_map(game, error); }
    void prepare_map_view(Game& game) override { prepare_campaign_map_view(game); }
    void release_party_entity(Party& party) override { ::release_party_entity(party); }
    qorScene* map_scene() override { return ::map_scene.get(); }
    void compute_terrain_weights(int party, float (&weights)[16]) override {
        const Party& record = current_game->parties.get(party);
        ::compute_terrain_weights(::map_scene ? &map_mesh.faces : nullptr, record.position[0],
                                  record.position[1], weights);
    }
    void release_map() override { ::release_map(); }
};

// Lives as long as the process: the context may reach it until its end.
Program_campaign_service campaign_provider;

} // namespace

void install_campaign_hooks() {
    program_context().set_campaign(campaign_provider);
    register_campaign_opcodes();
}

void request_campaign_start() {
    campaign_start().requested = true;
}

bool campaign_start_requested() {
    return campaign_start().requested;
}

void run_campaign_start() {
    Campaign_start_state& state = campaign_start();
    // The module's own game must be there to start from; the loader's new session has none until done.
    if (!state.requested || (!state.loader && !current_game)) return;
    if (!state.loader) {
        state.loader = std::make_unique<Savegame_loader>();
        state.loader->mode = 0;
    }
    const Savegame_load_result result = state.loader->load_savegame_step();
    if (result == Savegame_load_result::running) return;
    state.requested = false;
    if (result == Savegame_load_result::done) {
        Game* const game = current_game;
        // The shortcut skips the sheet where the player types a name: the troop's own text stands in.
        if (game->player_troop >= 0 && game->player_troop < game->troop_count) {
            Troop& player = game->troops[game->player_troop];
            if (player.name.is_empty()) player.name = player.plural_name;
        }
        char line[160];
        format_text(line, sizeof line, "campaign map: %d vertices, %d faces, %d regions\n",
                    map_mesh.manifold ? static_cast<int>(map_mesh.manifold->vertices.size()) : 0,
                    map_mesh.face_count(), map_region_count());
        Engine_log.write_c_string(line);
        // --menu with --campaign: the new campaign's menu in place of the map.
        if (menu_requested())
            open_requested_window();
        else
            window_manager.switch_to_window(window_map);
    }
    state.loader.reset();
}
