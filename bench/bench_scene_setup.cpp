// The scene set-up, headless (null device, no shadows' device work): the bundled marsh battle (its
// generated 168 x 128 m ground, 21 props, 4 entry points and about 60 agents) as
// finish_mission_start runs it; the same site without a template (no agents); its ground alone
// (generation and render data), so that the mission's own steps are the second less the third; and a
// flat 100 x 100 m site with 200 props and 128 entry points.
#include "program/src/app/Mission_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Party.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/render/Render_hooks.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/missions/Bundled_battle_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Loads the module's data once and keeps the ids that the benchmarks need. A missing file, scene,
// template or party aborts the program, since there would be nothing valid to measure.
struct Bundled_battle {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    int field = -1;
    int battle = -1;
    int raiders = -1;

    Bundled_battle() {
        effects_enabled = false;
        load_bundled_soldiers(*game, SORV_DATA_DIR);
        config.battle_size = 0.0f;
        install_prop_instance_hooks();
        install_mission_hooks(); // the side parties' trees
        load_data_tables();
        load_scene_props_file();
        load_mission_templates_file();
        load_scenes_file(*game);
        qorInput_text_file_stream parties;
        if (!parties.open(game->get_module_file_path("parties.txt").c_str())) std::abort();
        // The header has to be consumed before read_party_table goes on with the same stream.
        read_module_file_header(parties);
        std::string error;
        if (!game->read_party_table(parties, true, error)) std::abort();
        field = game->find_scene_id("scn_marsh_field");
        for (int i = 0; i < mission_template_count; ++i)
            if (mission_templates[i].id.equals_c_string("marsh_battle")) battle = i;
        // Walks the ids in use up to next_id, with next_valid_id moving id forward in place. There
        // is no early exit, so with several matches the last one would count.
        for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
             game->parties.next_valid_id(id))
            if (game->parties.get(id).string_id == "p_marsh_raiders") raiders = id;
        if (field < 0 || battle < 0 || raiders < 0) std::abort();
        // The path points at the generated module only while this scene's objects are read, and
        // goes back to the usual folder right after.
        current_module_path = SORV_GENERATED_DIR "/Modules/Duzeza/";
        if (load_scene_objects(game->scenes[field], game.get(), false) != Scene_file_status::loaded)
            std::abort();
        current_module_path = "Modules/Duzeza/";
        // Done here and not in a benchmark, so that repeated set-ups do not enlarge the main party
        // each time.
        game->add_troops_to_party(game->main_party_id, 1, 14, false);
        game->add_troops_to_party(game->main_party_id, 3, 8, false);
    }
};

// The first call does the loading. Each benchmark calls this before its loop, so the loading is
// never timed, and all of them work on the same game.
Bundled_battle& bundled() {
    static Bundled_battle battle;
    return battle;
}

void BM_BundledBattleSetUp(benchmark::State& state) {
    Bundled_battle& b = bundled();
    int agents = 0;
    for (auto _ : state) {
        // init comes first in each iteration, so the side party and the player's side are set
        // after it. The mission is then started from the template and finished, and all of these
        // steps are timed.
        meta_mission.init();
        meta_mission.side_parties[1] = b.raiders;
        meta_mission.player_side_code = 1;
        start_mission_with_template(meta_mission, b.battle, b.field, 0);
        finish_mission_start(meta_mission);
        // Counted afresh for each set-up, so the counter shows the agents of one battle and not a
        // sum over the iterations.
        agents = 0;
        const Mission& mission = current_mission();
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
            ++agents;
    }
    state.counters["agents"] = agents;
}
BENCHMARK(BM_BundledBattleSetUp)->Unit(benchmark::kMillisecond);

void BM_BundledSiteWithoutAgents(benchmark::State& state) {
    Bundled_battle& b = bundled();
    Mission& mission = current_mission();
    for (auto _ : state) {
        // A template index of -1 leaves the mission without a template, so only the site is set
        // up. Both fields are assigned before every setup_scene call.
        mission.template_index = -1;
        mission.site = b.field;
        mission.setup_scene();
    }
}
BENCHMARK(BM_BundledSiteWithoutAgents)->Unit(benchmark::kMillisecond);

void BM_BundledGroundAlone(benchmark::State& state) {
    Bundled_battle& b = bundled();
    Site& site = b.game->scenes[b.field];
    // The mission left by an earlier benchmark is cleared before a new physics world is made for
    // the ground alone.
    current_mission().clear();
    // The world reaches 26 m past the 168 x 128 m ground on each side: 168 + 26 = 194 and 128 + 26
    // = 154. The scene below lies 23 m inside the ground's edges: 168 - 23 = 145 and 128 - 23 =
    // 105.
    physics_manager().create_world({-26, -26, -40, 0}, {194, 154, 200, 0});
    Terrain_layers layers;
    for (auto _ : state) {
        qorScene scene(23.0f, 23.0f, 145.0f, 105.0f, 6, 5, mission_clock);
        // The generator is shared, so each iteration resets it and parses the site's code before
        // generating. The render data is built from what generate leaves in it.
        terrain_generator.reset();
        terrain_generator.code.parse(site.terrain_code.c_str());
        terrain_generator.generate(&scene, &layers, true);
        benchmark::DoNotOptimize(terrain_generator.build_render_data(true, true, false));
    }
    // Each iteration's scene has already been destroyed here, so none of them outlives the physics
    // world.
    physics_manager().reset();
}
BENCHMARK(BM_BundledGroundAlone)->Unit(benchmark::kMillisecond);

// 100 x 100 m of flat ground, 200 huts on a grid and 128 entry points placed by the scene.
void BM_FlatSite200Props128Entries(benchmark::State& state) {
    Bundled_battle& b = bundled();
    Game& game = *b.game;
    Site& site = game.scenes[game.scene_count]; // the spare record
    // The library may call this function several times with growing iteration counts; without the
    // clear, each call would add another 200 props and 128 entry points to the record.
    site.clear();
    game.spare_scene_taken = 1;
    site.id = "scn_bench_flat";
    site.mesh_name = "none";
    site.body_name = "none";
    site.min_corner[0] = site.min_corner[1] = 0.0f;
    site.max_corner[0] = site.max_corner[1] = 100.0f;
    // Marks the objects as loaded, since they are filled in by hand below and there is no scene
    // file to read them from.
    site.objects_loaded = 1;
    for (int i = 0; i < 200; ++i) {
        Mission_object object;
        object.kind = 0;
        // Twenty columns 5 m apart and ten rows 10 m apart: prop 23 is in column 3 of row 1, at x
        // = 17.5, y = 15. The last prop stands at 97.5, 95, still on the ground.
        object.frame.o = {2.5f + 5.0f * static_cast<float>(i % 20), 5.0f + 10.0f * static_cast<float>(i / 20),
                          0.0f, 1.0f};
        site.objects.push_back(object);
    }
    // One entry point for each number a mission can hold, 13 to a row. Entry 127 falls in column
    // 10 of row 9, at x = 75, y = 92, inside the 100 m square.
    for (int e = 0; e < mission_entry_count; ++e) {
        Mission_object object;
        object.meta_type = meta_type_entry_point;
        object.kind = e;
        object.frame.o = {5.0f + 7.0f * static_cast<float>(e % 13), 2.0f + 10.0f * static_cast<float>(e / 13),
                          0.0f, 1.0f};
        site.objects.push_back(object);
    }
    Mission& mission = current_mission();
    for (auto _ : state) {
        mission.template_index = -1;
        // The index just past the counted scenes selects the spare record filled above, which is
        // marked as taken until the loop is done.
        mission.site = game.scene_count;
        mission.setup_scene();
    }
    game.spare_scene_taken = 0;
}
BENCHMARK(BM_FlatSite200Props128Entries)->Unit(benchmark::kMillisecond);

} // namespace
