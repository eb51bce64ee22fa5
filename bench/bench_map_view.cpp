// The map view on the 10,000-face benchmark map with 1,000 parties, on the null device:
// BM_map_view_frame is one frame of the view's own work (every party's presentation tail, the light,
// the water, the cursor picking among the parties' pick spheres and one party tooltip built anew);
// BM_build_map_terrain_meshes is the once-per-map build of the terrain cells and their trees.
#include "bench/bench_allocations.h"
#include "bench/bench_campaign_map.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Game.h"
#include "program/src/screens/Map_window.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <benchmark/benchmark.h>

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
        current_game = nullptr;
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
        update_map_water(0.1f);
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

} // namespace
