// The game menu window on the bundled module's town menu: opening it (the switch, the build with the
// menu's scripts, the first draw) on GL at 1024 x 768, and its idle frame (the window's step, the UI's
// update and drawing walk into render contexts with no renderer attached), alone and with the
// question window over it.
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Question_windows.h"
#include "qor/core/qorClock.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_hooks.h"
#include "qor/ui/qorWidget_base.h"
#include "qor/ui/qorUI_manager.h"

#include "bench/bench_gl_view.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The bundled module's menus, strings and layout, the generated UI packs and font, and the windows.
struct Town {
    qorFont font;
    std::string previous_folder;
    int town = -1;

    Town() {
        char cwd[4096];
        previous_folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        if (chdir(SORV_GENERATED_DIR) != 0) return;
        for (const char* name :
             {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"})
            resource_manager.load_resource_file(name, false);
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        ui_font = &font;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        if (std::FILE* file = std::fopen(SORV_DATA_DIR "/Modules/Duzeza/game_variables.txt", "r")) {
            Game_variables.read_file(file, "game_variables.txt");
            std::fclose(file);
        }
        ui_hooks.game_variable = [](const char* key) -> const char* {
            const int at = Game_variables.find_key(key);
            return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
        };
        load_menus_file();
        load_strings_file();
        load_presentations_file();
        load_meshes_file();
        current_game = new Game;
        create_all_windows();
        for (int i = 0; i < game_menu_count; ++i)
            if (game_menus[i].id == "town") town = i;
        UI_manager.screen_width = 1024;
        UI_manager.screen_height = 768;
    }
    ~Town() {
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
        delete current_game;
        current_game = nullptr;
        ui_font = nullptr;
        resource_manager.clear();
        if (chdir(previous_folder.c_str()) != 0) std::perror("chdir");
    }
    void open() {
        current_game->current_menu = town;
        window_manager.window(window_menu)->return_window = 6;
        window_manager.switch_to_window(window_menu);
    }
    void ask() {
        static int answer = -1;
        auto& question = *static_cast<Yes_no_window*>(window_manager.window(window_question));
        question.ask(qorString("Buy a round for the fishermen?"), qorString("Yes"), qorString("No"), &answer);
        window_manager.push_window(window_question);
    }
    // One idle frame: the window, the UI, the drawing walk.
    static void frame() {
        Clocks[application_clock] += ticks_per_unit / 60;
        window_manager.update_current_window(1.0f / 60.0f);
        UI_manager.update_timers(1.0f / 60.0f);
        for (qorWidget_base* root : UI_manager.roots)
            root->update();
        UI_manager.render();
        graphics_frame.clear_render_contexts();
    }
};

void BM_town_open_first_draw_gl(benchmark::State& state) {
    bench_gl::Gl_view view(1024, 768);
    if (!view.error.empty()) {
        state.SkipWithError(view.error.c_str());
        return;
    }
    Town town;
    if (town.town < 0) {
        state.SkipWithError("the bundled module has no town menu");
        return;
    }
    resource_manager.load_textures(0, qorString(""), -1);
    for (auto _ : state) {
        town.open();
        UI_manager.render();
        benchmark::DoNotOptimize(view.draw_frame());
    }
}
BENCHMARK(BM_town_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_town_idle_frame(benchmark::State& state) {
    Town town;
    town.open();
    if (state.range(0)) town.ask();
    for (auto _ : state)
        Town::frame();
    state.counters["roots"] = static_cast<double>(UI_manager.roots.size());
}
BENCHMARK(BM_town_idle_frame)->Arg(0)->Arg(1)->ArgNames({"question"})->Unit(benchmark::kMicrosecond);

} // namespace
