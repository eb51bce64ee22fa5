#include "program/src/app/Window_options.h"

#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Headless_battle.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Edit_mode_option.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/driver/Frame_step.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* bundled_battle_scene = "scn_marsh_field";
constexpr const char* bundled_battle_template = "marsh_battle";
constexpr const char* bundled_battle_enemy = "p_marsh_raiders";
constexpr float headless_battle_seconds = 600.0f;

enum class Request { none, window, menu, presentation, battle };

struct Requested {
    Request kind = Request::none;
    int window = -1;
    std::string id; // the menu's, the presentation's or the battle's scene
    bool failed = false;
    bool headless = false; // the battle is fought without its screen
};

Requested& requested() {
    static Requested r;
    return r;
}

// The windows that have an option of their own.
struct Own_option {
    int window;
    const char* option;
} constexpr own_options[] = {{window_map, "--campaign"},
                             {window_tactical, "--battle"},
                             {window_menu, "--menu"},
                             {window_presentation, "--presentation"}};

void fail(const char* what, const std::string& id) {
    std::fprintf(stderr, "sorvantel: the module has no %s '%s'\n", what, id.c_str());
    requested().failed = true;
    game_quit_requested = true;
}

int find_menu(const std::string& id) {
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == id.c_str()) return i;
    return -1;
}

int find_mission_template(const char* id) {
    for (int i = 0; i < mission_template_count; ++i)
        if (mission_templates[i].id == id) return i;
    return -1;
}

int find_party(Game& game, const char* string_id) {
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id))
        if (game.parties.get(id).string_id == string_id) return id;
    return -1;
}

// The bundled battle: the marsh raiders met on the scene, fought by the marsh battle's template and
// started as a script's mission request starts one.
void start_bundled_battle(Game& game, const std::string& scene_id) {
    const int scene = game.find_scene_id(scene_id.c_str());
    if (scene < 0) return fail("scene", scene_id);
    const int battle = find_mission_template(bundled_battle_template);
    if (battle < 0) return fail("mission template", bundled_battle_template);
    const int raiders = find_party(game, bundled_battle_enemy);
    if (raiders < 0) return fail("party", bundled_battle_enemy);
    meta_mission.init();
    meta_mission.side_parties[1] = raiders;
    meta_mission.player_side_code = 1; // the raiders are side 1; the main party joins side 0
    game.screen_template = battle;
    game.screen_scene = scene;
    meta_mission.pending_actions |= action_mission_with_template;
    run_pending_game_action();
}

int find_presentation(const std::string& id) {
    for (int i = 0; i < presentation_table.count; ++i)
        if (presentation_table.presentations[i].id == id.c_str()) return i;
    return -1;
}

} // namespace

bool request_window(const std::string& id, std::string& error) {
    char* end = nullptr;
    const long n = std::strtol(id.c_str(), &end, 10);
    const bool number = !id.empty() && *end == '\0';
    for (const Own_option& own : own_options)
        if (number && n == own.window) {
            error = "window " + id + " opens with " + own.option;
            return false;
        }
    std::string present;
    bool found = false;
    for (int w : window_table_ids()) {
        present += (present.empty() ? "" : ", ") + std::to_string(w);
        found = found || (number && n == w);
    }
    if (!found) {
        error = "--window needs the id of a window in the table (" + present + "), not '" + id + "'";
        return false;
    }
    requested() = Requested{Request::window, static_cast<int>(n), {}, false};
    return true;
}

void request_menu(const std::string& menu_id) {
    requested() = Requested{Request::menu, -1, menu_id, false};
}

void request_battle(const std::string& scene_id, bool headless) {
    requested() =
        Requested{Request::battle, -1, scene_id.empty() ? bundled_battle_scene : scene_id, false, headless};
}

void request_presentation(const std::string& presentation_id) {
    requested() = Requested{Request::presentation, -1, presentation_id, false};
}

bool menu_requested() {
    return requested().kind == Request::menu;
}

bool window_request_failed() {
    return requested().failed;
}

void clear_window_request() {
    requested() = Requested{};
}

void open_requested_window() {
    Requested& r = requested();
    switch (r.kind) {
    case Request::none:
        return;
    case Request::window:
        if (r.window == window_group && current_game) {
            // The group box opens as the party screen opens it: over that screen, for a troop.
            if (Game_window* party = window_manager.window(window_party))
                party->return_window = NO_RETURN_WINDOW;
            window_manager.switch_to_window(window_party);
            open_group_window(current_game->player_troop);
            return;
        }
        if (Game_window* w = window_manager.window(r.window)) {
            w->return_window = NO_RETURN_WINDOW;
            // The face generator shapes the new game's player.
            if (r.window == window_face_gen && current_game) w->subject_troop = current_game->player_troop;
        }
        window_manager.switch_to_window(r.window);
        return;
    case Request::menu: {
        if (campaign_start_requested()) return; // opened over the new campaign once its game stands
        const int menu = find_menu(r.id);
        if (menu < 0 || !current_game) return fail("game menu", r.id);
        current_game->current_menu = menu;
        if (Game_window* w = window_manager.window(window_menu)) w->return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_menu);
        return;
    }
    case Request::battle:
        if (!current_game) return fail("scene", r.id);
        // --edit: the editor is allowed for this run before the scene is set up, so that the set-up
        // gives entry points and passages their markers.
        if (edit_mode_entry_pending()) enable_edit_mode_for_this_run(config);
        // The battle is fought by the module's own game, which is no campaign: as after a custom
        // battle, nothing is saved and leaving goes back to the main menu.
        current_game->special_start = 1;
        start_bundled_battle(*current_game, r.id);
        if (r.headless && !r.failed && has_current_mission()) {
            report_battle_tally(fight_headless_battle(current_mission(), headless_battle_seconds));
            game_quit_requested = true;
        }
        return;
    case Request::presentation: {
        const int presentation = find_presentation(r.id);
        if (presentation < 0 || !current_game) return fail("presentation", r.id);
        if (Game_window* w = window_manager.window(window_presentation)) w->open_mode = presentation;
        meta_mission.pending_actions |= action_presentation;
        run_pending_game_action();
        return;
    }
    }
}
