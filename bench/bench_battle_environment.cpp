// A battle's surroundings, headless: the terrain weights around the party over a 10,000-face map,
// the weather with 64 skyboxes scored and the lights, the battle terrain variation, the camera put
// into a scene of 1,000 agents and 48 x 48 flora cells, one flora cell of 2,000 tufts built, and 2,000
// props given their entities with rigid bodies.
#include "program/src/agents/Agent.h"
#include "program/src/data/Game.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Terrain_code.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The benchmark below fills a vector of these and hands over the address of the vector itself, not
// of its first element.
struct Map_face_record {
    float centre[3];
    int terrain;
};

void BM_terrain_weights_10000_faces(benchmark::State& state) {
    // A 100 x 100 grid of faces a map unit apart, the party in the middle.
    std::vector<Map_face_record> faces;
    // The terrain code steps by 7 along x and by 3 along y, modulo 16, so neighbouring faces
    // differ and each code stays a valid index into the 16 weights. The face at x = 5, y = 2 gets
    // (35 + 6) % 16 = 9.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            faces.push_back({{static_cast<float>(x), static_cast<float>(y), 0.0f}, (x * 7 + y * 3) % 16});
    float w[16];
    for (auto _ : state) {
        // The party stands off the grid points, so no face centre lies at distance zero; the
        // nearest, (50, 50), is about 0.42 away.
        compute_terrain_weights(&faces, 50.3f, 49.7f, w);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_terrain_weights_10000_faces);

void BM_battle_terrain_variation(benchmark::State& state) {
    // The code is parsed once and carried through all the passes, while the weights, the terrain
    // and the inputs are set afresh in each.
    Terrain_code code;
    code.parse("0x0000000000000000000200a800003c8f00004d2600002b1c");
    int variation = 0;
    for (auto _ : state) {
        float w[16] = {0.0f, 12.0f};
        int terrain = 4;
        Battle_terrain_inputs in;
        in.party_x = 33.0f;
        in.party_y = 44.0f;
        // Counts up by one a pass, starting from 0, so successive calls are not given identical
        // inputs.
        in.variation = variation++;
        vary_battle_terrain_code(code, w, terrain, in);
        benchmark::DoNotOptimize(code.words);
    }
}
BENCHMARK(BM_battle_terrain_variation);

// Lends a game, a mission and a skybox table to the program's globals for as long as it lives. The
// globals hold plain pointers to the first two, so two fixtures must not overlap.
struct Weather_fixture {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(0.0f, 0.0f, 100.0f, 100.0f, 4, 4, 0);

    Weather_fixture() {
        game->main_party_id = game->parties.allocate();
        lend_current_game(game.get());
        set_current_mission(mission.get());
        mission->scene = scene.get();
        skybox_table.count = 64;
        skybox_table.skyboxes = std::make_unique<Skybox[]>(64);
        for (int i = 0; i < 64; ++i) {
            Skybox& s = skybox_table.skyboxes[i];
            // The low bits cycle through 0 to 2 and the bits from 4 up through 0 to 4, so the
            // pairs repeat after 15 skyboxes. For i = 13 the flags are 1 | 3 << 4 = 0x31.
            s.flags = static_cast<std::uint32_t>(i % 3) | static_cast<std::uint32_t>(i % 5) << 4;
            // Runs from 30 to 69, then starts again at 30 from i = 40; the last skybox, i = 63,
            // gets 53.
            s.value = 30.0f + static_cast<float>(i % 40);
            s.color[0] = s.color[1] = s.color[2] = 0.8f;
            s.second_color[0] = s.second_color[1] = s.second_color[2] = 0.3f;
            s.last_word = static_cast<std::int32_t>(0xFF808890u);
        }
    }
    // The mission lets go of the scene and stops being current before it is destroyed, and the
    // game is still lent while that happens. The scene and the game themselves go afterwards, with
    // the members.
    ~Weather_fixture() {
        mission->scene = nullptr;
        set_current_mission(nullptr);
        mission.reset();
        clear_current_game();
        skybox_table = Skybox_table();
    }
};

void BM_weather_64_skyboxes_and_lights(benchmark::State& state) {
    Weather_fixture f;
    float w[16] = {1.0f, 3.0f, 0.0f, 2.0f};
    for (auto _ : state) {
        // Put back in each pass, so that whatever the previous call left in these two fields does
        // not feed the next one.
        f.mission->environment.time_of_day = -1.0f;
        f.mission->environment.rain_kind = -1;
        compute_battle_weather(*f.mission, f.game->main_party_id, w, 4);
        // The scene's list holds raw pointers, so the previous pass's lights are deleted here and
        // the list is then emptied. Without this the scene would gather more lights with each
        // pass. The clean-up is inside the timed part.
        for (Scene_light* light : f.scene->lights)
            delete light;
        f.scene->lights.clear();
        Scene_light* sun = nullptr;
        Scene_light* second = nullptr;
        // Takes the skybox and fog density from the mission's environment, so it has to follow the
        // weather call above.
        setup_scene_lights(*f.scene, sun, second, 0, f.mission->environment.skybox,
                           f.mission->environment.fog_density, *f.game);
        benchmark::DoNotOptimize(sun);
    }
}
BENCHMARK(BM_weather_64_skyboxes_and_lights);

// A tuft of four triangles.
struct Tuft {
    qorMesh mesh;
    qorMeta_mesh set;
    Tuft() {
        const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            // Takes the values 0, 0.5, 1 and 1.5, which skews each triangle a little more than the
            // last. All of them start at the origin; for i = 3 the other corners are (0.15, 0.1,
            // 0) and (0, 0.075, 0.5).
            const float a = 0.5f * static_cast<float>(i);
            const int p0 = mesh.add_position({0.0f, 0.0f, 0.0f, 1.0f});
            const int p1 = mesh.add_position({0.1f * a, 0.1f, 0.0f, 1.0f});
            const int p2 = mesh.add_position({0.0f, 0.05f * a, 0.5f, 1.0f});
            const int v0 = mesh.add_vertex(p0, 0, 1, 0xFFFFFFFFu, up);
            const int v1 = mesh.add_vertex(p1, 1, 1, 0xFFFFFFFFu, up);
            const int v2 = mesh.add_vertex(p2, 0, 0, 0xFFFFFFFFu, up);
            mesh.add_face(v0, v1, v2);
        }
        mesh.compute_bounding_box();
        // The set points at the mesh inside this same object, so a Tuft must stay where it was
        // built: a copy's set would still point at the first one's mesh.
        set.levels[0].push_back(&mesh);
        set.level_count = 1;
    }
    // The mesh is a member and not a heap object, so the set gives up its pointer before its own
    // destructor runs.
    ~Tuft() { set.levels[0].clear(); }
};

// The terrain generator with a grass kind, a scene and n tufts per cell over cells x cells.
struct Grass_field {
    Tuft tuft;
    std::unique_ptr<qorScene> scene;
    // The generator is the program's single global one, and the constructor resets it, so only one
    // field can be in use at a time.
    Terrain_generator& g = terrain_generator;

    Grass_field(int cells, int per_cell) {
        effects_enabled = true; // the shaders shadow the grass: no per-tuft light pass
        // The batches' materials, registered once for every field.
        static const bool materials = [] {
            for (const char* name : {"grass", "grass_no_shadow"}) {
                qorMaterial* m = resource_manager.allocate_block<qorMaterial>(1);
                m->name = name;
                resource_manager.register_resource(m, "bench_battle_environment", 0);
            }
            return true;
        }();
        (void)materials;
        // The field is a square of whole grass blocks; the scene made from it reaches 10 units
        // further on every side.
        const float side = static_cast<float>(cells) * grass_block_side;
        scene = std::make_unique<qorScene>(-10.0f, -10.0f, side + 10.0f, side + 10.0f, 6, 6, 0);
        terrain_flora_kinds().clear();
        Terrain_flora_kind kind;
        // The upper 32 bits carry the number 1000 beside the flag. The ull suffix matters, since
        // shifting a 32-bit value by 32 is undefined.
        kind.flags = flora_grass | (1000ull << 32);
        kind.variant_count = 1;
        kind.variants.resize(1);
        // A raw pointer to this field's own tuft, which is why the destructor empties the global
        // kinds before the members go.
        kind.variants[0].meta_mesh = &tuft.set;
        terrain_flora_kinds().push_back(kind);
        g.reset();
        g.scene = scene.get();
        g.size_x = g.size_y = side;
        // Room for every tuft up front: 48 x 48 cells of 4 make 9,216, and one cell of 2,000 makes
        // 2,000.
        g.grass_list.instances.reserve(static_cast<std::size_t>(cells * cells * per_cell));
        for (int cx = 0; cx < cells; ++cx)
            for (int cy = 0; cy < cells; ++cy)
                for (int i = 0; i < per_cell; ++i) {
                    qorFrame frame;
                    // Scatters the tuft inside its own cell: in column 2 a draw of 0.25 puts x at
                    // 2.25 block sides.
                    frame.o = {grass_block_side * (static_cast<float>(cx) + random_float()),
                               grass_block_side * (static_cast<float>(cy) + random_float()), 0.0f, 1.0f};
                    g.add_flora_instance(0, frame, {1.0f, 1.0f, 1.0f, 0.0f}, 0, false);
                }
        // The blocks are built once all the instances are in.
        g.build_grass_blocks();
    }
    ~Grass_field() {
        // The generator is reset while its scene still exists, then loses its pointer, and only
        // then is the scene freed.
        g.reset();
        g.scene = nullptr;
        scene.reset();
        terrain_flora_kinds().clear();
    }
};

void BM_flora_cell_of_2000_tufts(benchmark::State& state) {
    Grass_field field(1, 2000);
    for (auto _ : state) {
        state.PauseTiming();
        qorMesh& batch = *field.g.grass_blocks[0].entity->meshes.front();
        // The batch is emptied off the clock so that every pass builds the cell from nothing. At
        // 12 vertices a tuft, 2,000 tufts come to 24,000 vertices.
        batch.vertices.clear();
        batch.positions.clear();
        batch.faces.clear();
        state.ResumeTiming();
        field.g.build_flora_cell_batch(0, 0);
        benchmark::DoNotOptimize(batch.vertices.data());
    }
}
BENCHMARK(BM_flora_cell_of_2000_tufts)->Unit(benchmark::kMicrosecond);

void BM_camera_frame_1000_agents_48x48_cells(benchmark::State& state) {
    Grass_field field(48, 4);
    Mission mission;
    mission.scene = field.scene.get();
    mission.site_flags = 0x100; // generated ground: the cells follow the camera
    for (int i = 0; i < 1000; ++i) {
        const int id = mission.agents.allocate();
        Agent* agent = mission.agent_at(id);
        agent->body_entity = field.scene->create_entity(entity_type_strategic);
        qorFrame at;
        // Rows of 40 agents, 2 units apart, 25 rows deep: agent 85 stands at (410, 404). The
        // camera starts 20 units short of the first row.
        at.o = {static_cast<float>(i % 40) * 2.0f + 400.0f, static_cast<float>(i / 40) * 2.0f + 400.0f, 0.0f,
                1.0f};
        agent->body_entity->set_frame(at);
    }
    qorFrame camera;
    camera.o = {420.0f, 380.0f, 3.0f, 1.0f};
    mission.set_camera_frame(camera, 1.0f); // the near cells built once
    float step = 0.5f;
    for (auto _ : state) {
        camera.o.x += step;
        // Sweeps x between 400 and 440. Going up it reaches 440.5, turns, and is back at 440 on
        // the next pass, which is within the limits, so it does not flip again at once.
        if (camera.o.x > 440.0f || camera.o.x < 400.0f) step = -step;
        mission.set_camera_frame(camera, 1.0f);
    }
    // The entities were created by the field's scene. The agents and the mission drop their
    // pointers here, before the mission is destroyed ahead of the field.
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        mission.agents.record_at(id)->body_entity = nullptr;
    mission.scene = nullptr;
}
BENCHMARK(BM_camera_frame_1000_agents_48x48_cells)->Unit(benchmark::kMicrosecond);

// 2,000 props of a kind with a mesh and a box-like body, half of them rolling (Bullet rigid bodies) and
// half fixed by their kind's flag, in a physics world over the field.
void BM_create_2000_props(benchmark::State& state) {
    Tuft tuft;
    qorBody body;
    body.top_part = new qorCapsule(0.3f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    scene_prop_kind_count = 2;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(2);
    for (int k = 0; k < 2; ++k) {
        // Kind 1 is the barrel and kind 0 the post; the i % 2 used for the props below relies on
        // this order for both the index and the id.
        scene_prop_kinds[k].id = k ? "spr_barrel" : "spr_post";
        scene_prop_kinds[k].meta_mesh = &tuft.set;
        scene_prop_kinds[k].body = &body;
        scene_prop_kinds[k].flags = k ? 0x40000 : 0x2000000;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // World, scene and mission are made anew off the clock, so each pass creates its entities
        // in an empty world.
        physics_manager().reset();
        physics_manager().create_world({-10.0f, -10.0f, -40.0f, 0.0f}, {410.0f, 410.0f, 200.0f, 0.0f});
        auto scene = std::make_unique<qorScene>(-10.0f, -10.0f, 410.0f, 410.0f, 7, 7, 0);
        auto mission = std::make_unique<Mission>();
        mission->scene = scene.get();
        for (int i = 0; i < 2000; ++i) {
            const int id = mission->mission_objects.allocate();
            qorFrame at;
            // A grid of 45 props a row, 9 units apart: prop 100 stands at (90, 18). The largest
            // coordinate is 44 * 9 = 396, inside the 410 limit of scene and world.
            at.o = {static_cast<float>(i % 45) * 9.0f, static_cast<float>(i / 45) * 9.0f, 0.0f, 1.0f};
            mission->mission_objects.record_at(id)->fill(0, i % 2, 0, at, i % 2 ? "spr_barrel" : "spr_post");
        }
        state.ResumeTiming();
        // Counts on the new mission having handed out ids 0 to 1999 in order.
        for (int id = 0; id < 2000; ++id)
            mission->create_mission_object_entity(id, 0);
        state.PauseTiming();
        // Torn down from the user to the used: the mission, then the scene with its entities, then
        // the physics world. Timing resumes last because the next pass begins by pausing it.
        mission->scene = nullptr;
        mission.reset();
        scene.reset();
        physics_manager().reset();
        state.ResumeTiming();
    }
    // The kinds point at the local tuft and body, so they are cleared before the table is freed.
    // The capsule is deleted by hand after that.
    for (int k = 0; k < 2; ++k)
        scene_prop_kinds[k].meta_mesh = nullptr, scene_prop_kinds[k].body = nullptr;
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
    delete body.top_part;
    body.top_part = nullptr;
}
BENCHMARK(BM_create_2000_props)->Unit(benchmark::kMillisecond);

} // namespace
