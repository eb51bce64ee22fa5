// The map view on the 10,000-face benchmark map with 1,000 parties, on the null device:
// BM_map_view_frame is one frame of the view's own work (every party's presentation tail, the light,
// the water, the cursor picking among the parties' pick spheres and one party tooltip built anew);
// BM_build_map_terrain_meshes is the once-per-map build of the terrain cells and their trees.
// BM_map_view_frame_gl draws the map window on GL at 1024x768 (Mesa's llvmpipe under Xvfb when there is
// no display): the bundled map.txt with the module's ten parties' worth of riders (map 0), and the
// 10,000-face map with 300 parties (map 1); ms a frame (wall and CPU) and the frame's draw calls.
#include "bench/bench_allocations.h"
#include "bench/bench_campaign_map.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/screens/Map_window.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include "bench/bench_gl_view.h"
#include "program/src/shell/Frame_state.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorShader.h"
#include "qor/scene/qorManifold.h"
#include "qor/ui/qorWidget_base.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The bundled map meshes and materials (icons, trees) when the build wrote them.
void load_bundled_packs() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
#ifdef SORV_GENERATED_DIR
    char cwd[4096];
    const std::string previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(SORV_GENERATED_DIR) != 0) return;
    install_body_part_io();
    for (const char* name : {"core_shaders", "core_textures", "core_materials", "duzeza_items_props"})
        resource_manager.load_resource_file(name, false);
    if (chdir(previous.c_str()) != 0) return;
#endif
}

struct Map_world {
    std::unique_ptr<Game> game;
    Map_window window;

    explicit Map_world(int parties) {
        load_bundled_packs();
        load_map();
        reset_map_view();
        game = make_bench_game();
        // A crowd around the map's middle, where the camera looks, and the rest spread out.
        for (int k = 0; k < parties; ++k) {
            const int id = game->create_party();
            Party& p = game->parties.get(id);
            const bool near = k % 4 == 0;
            p.position[0] = near ? static_cast<float>(k % 20) * 0.3f - 3.0f : map_x((k * 29 + 3) % side);
            p.position[1] = near ? static_cast<float>(k / 20 % 20) * 0.3f - 3.0f : map_x((k * 41 + 7) % side);
            p.place_on_map();
            p.add_troops(*game, 1, 5 + k % 20, 0, 0, true);
            p.faction = k % 2;
            p.visibility = 1.0f;
            p.detected = 1;
            create_party_entity(*game, id);
        }
        game->main_party_id = game->parties.first_valid_id();
        map_scene->update_entities(0.0f);
        UI_manager.screen_width = 1024;
        UI_manager.screen_height = 768;
        // The camera over a party of the crowd, the mouse on it.
        const Party& aimed = game->parties.get(game->parties.first_valid_id() + 8);
        game->camera_follows = 0;
        window.camera_target[0] = aimed.position[0];
        window.camera_target[1] = aimed.position[1];
        window.zoom = 12.0f;
        window.update_camera(0.0f);
        const qorVector_2d at = window.map_camera.world_to_screen(
            qorVector{aimed.position[0], aimed.position[1], aimed.position[2] + 0.3f, 1.0f});
        UI_manager.cursor_x = static_cast<int>(at.x);
        UI_manager.cursor_y = static_cast<int>(at.y);
        UI_manager.mouse_y = 0.4f;
    }
    ~Map_world() {
        UI_manager.clear_screen();
        clear_current_game();
        release_map();
    }
};

void BM_map_view_frame(benchmark::State& state) {
    Map_world world(static_cast<int>(state.range(0)));
    Game& game = *world.game;
    const int shown = game.parties.first_valid_id() + 4;
    int frame = 0;
    auto run_frame = [&] {
        for (int id = game.parties.first_valid_id(); id != game.parties.next_id;
             game.parties.next_valid_id(id))
            present_party(game, game.parties.get(id), ((id + frame) & 3) == 0);
        update_map_light(game, 0.1f);
        update_map_water(game, 0.1f);
        world.window.update_cursor();
        world.window.party_tooltip_time = 2.0f; // built anew every frame
        world.window.show_map_tooltip(1, shown);
        ++frame;
    };
    for (int i = 0; i < 30; ++i)
        run_frame();
    const long before = allocation_count();
    for (auto _ : state)
        run_frame();
    state.counters["hovered"] = static_cast<double>(world.window.hovered_id);
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_map_view_frame)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The benchmark map with its scattered plain faces (code 2) made forest (11), which grows trees.
void load_forest_map() {
    load_map();
    for (Map_face& face : map_mesh.faces)
        if (face.terrain == 2) face.terrain = 11;
}

void BM_build_map_terrain_meshes(benchmark::State& state) {
    load_bundled_packs();
    load_forest_map();
    module_settings.map_tree_types = 2;
    int trees = 0;
    for (auto _ : state) {
        reset_map_view();
        build_map_terrain_meshes();
        state.PauseTiming();
        trees = static_cast<int>(map_view.trees.size());
        // The cells leave the scene before the next build.
        release_map();
        load_forest_map();
        state.ResumeTiming();
    }
    state.counters["tree_cells"] = trees;
    release_map();
}
BENCHMARK(BM_build_map_terrain_meshes)->Unit(benchmark::kMillisecond);

#if defined(SORV_GENERATED_DIR) && defined(SORV_DATA_DIR)
// The map window as the program shows it: the scene widget over the terrain cells and the parties'
// icons and labels, the bar, its captions and the time labels; the campaign clock stands.
constexpr int map_gl_width = 1024, map_gl_height = 768;

struct Gl_map {
    static qorFont& font() {
        static qorFont bundled;
        return bundled;
    }
    std::unique_ptr<Game> game;
    Map_window window;
    std::string error;
    std::string previous_folder;

    Gl_map(bench_gl::Gl_view& view, bool bundled, int parties) {
        // The packs stay loaded for the second map: the map's materials are looked up once a process.
        static bool loaded = false;
        char cwd[4096];
        previous_folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        // The run stays in the generated folder: the texture files load on demand while drawing.
        if (chdir(SORV_GENERATED_DIR) != 0) {
            error = "no generated content";
            return;
        }
        if (!loaded) {
            loaded = true;
            install_body_part_io();
            for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes",
                                     "core_pictures", "duzeza_items_props"})
                resource_manager.load_resource_file(name, false);
            load_font_data(font(), "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
            // The module's map icons: without them the parties show their labels and no icon.
            current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
            load_map_icons_file();
        }
        ui_font = &font();
        // The texture files onto this run's GL device (read from the generated folder); the techniques
        // are resolved against its main effect.
        texture_device = view.textures.get();
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.bind_shader_techniques();
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        release_map();
        if (bundled) {
            std::ifstream in(SORV_DATA_DIR "/Modules/Duzeza/map.txt");
            std::stringstream text;
            text << in.rdbuf();
            const std::string map = text.str();
            qorIO_text_stream stream;
            stream.buffer = map.c_str();
            read_map_mesh(stream, map_mesh);
            build_map_scene();
        } else {
            load_map();
        }
        reset_map_view();
        game = make_bench_game();
        game->campaign_dt = 0.0f;
        Clocks[campaign_clock] += 12 * ticks_per_unit; // noon
        // Parties on land (plains and steppe), spread over the map; the first is the player's.
        const float low = map_mesh.manifold->bounds_min.x + 2.0f,
                    high = map_mesh.manifold->bounds_max.x - 2.0f;
        for (int k = 0, tries = 0; k < parties && tries < 100000; ++tries) {
            const float x = low + (high - low) * static_cast<float>((tries * 7919) % 1000) / 1000.0f;
            const float y = low + (high - low) * static_cast<float>((tries * 104729) % 997) / 997.0f;
            const int face = find_map_face(x, y);
            if (face < 0) continue;
            const int code = map_mesh.faces[static_cast<std::size_t>(face)].terrain;
            if (code != 2 && code != 3 && code != 10) continue;
            const int id = game->create_party();
            Party& p = game->parties.get(id);
            p.position[0] = x;
            p.position[1] = y;
            p.place_on_map();
            p.add_troops(*game, 1, 5 + k % 40, 0, 0, true);
            p.faction = k % 2;
            p.visibility = 1.0f;
            p.detected = 1;
            ++k;
        }
        game->main_party_id = game->parties.first_valid_id();
        setup_map_view(*game, false);
        frame_time = 1.0f / 60.0f; // the light and the water follow it
        UI_manager.screen_width = map_gl_width;
        UI_manager.screen_height = map_gl_height;
        window.zoom = 12.0f;
        window.build();
        UI_manager.cursor_x = UI_manager.screen_width / 2;
        UI_manager.cursor_y = UI_manager.screen_height / 2;
    }
    // One frame: the window's step (camera, cursor, labels, the parties' presentation), the UI and
    // its drawing walk.
    void frame() {
        Clocks[application_clock] += ticks_per_unit / 60;
        window.update_camera(1.0f / 60.0f);
        window.update(1.0f / 60.0f);
        UI_manager.update_timers(1.0f / 60.0f);
        for (qorWidget_base* root : UI_manager.roots)
            root->update();
        UI_manager.render();
    }
    ~Gl_map() {
        UI_manager.clear_screen();
        clear_current_game();
        release_map();
        ui_font = nullptr;
        // The textures go with this run's device, the file textures too: kept, they would stay marked
        // loaded with the names of a context that is gone, and the next run's device would sample black.
        resource_manager.release_all_textures();
        resource_manager.release_device_textures();
        texture_device = nullptr;
        if (!previous_folder.empty() && chdir(previous_folder.c_str()) != 0) std::perror("chdir");
    }
};

void BM_map_view_frame_gl(benchmark::State& state) {
    bench_gl::Gl_view view(map_gl_width, map_gl_height);
    if (!view.error.empty()) {
        state.SkipWithError(view.error.c_str());
        return;
    }
    const bool bundled = state.range(0) == 0;
    Gl_map map(view, bundled, bundled ? 10 : 300);
    if (!map.error.empty()) {
        state.SkipWithError(map.error.c_str());
        return;
    }
    // The first frames compile the driver's shaders and fill its buffers.
    for (int i = 0; i < 10; ++i) {
        map.frame();
        view.draw_frame();
    }
    // SORV_BENCH_PICTURES=<folder> keeps a picture of each map's frame to look at.
    if (const char* folder = std::getenv("SORV_BENCH_PICTURES")) {
        map.frame();
        view.device->begin_scene();
        graphics_frame.render_frame();
        view.save_back_buffer(std::string(folder) + "/map_view_" + std::to_string(state.range(0)) + ".png");
        graphics_frame.clear_render_contexts();
        view.device->present();
    }
    int calls = 0;
    for (auto _ : state) {
        map.frame();
        calls = view.draw_frame();
    }
    state.counters["draw_calls"] = calls;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["faces"] = map_mesh.face_count();
    int parties = 0;
    for (int id = map.game->parties.first_valid_id(); id != map.game->parties.next_id;
         map.game->parties.next_valid_id(id))
        ++parties;
    state.counters["parties"] = parties;
}
BENCHMARK(BM_map_view_frame_gl)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"map"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
