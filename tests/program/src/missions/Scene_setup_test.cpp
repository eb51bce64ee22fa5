// The scene set-up on sites made in the test: the world and its ground, the walls, the interior
// mesh, entry points and spawn spots, and the order of the set-up's steps.
#include "../agents/Event_triggers.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/qorError.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/core/qorVector.h"
#include "tests/program/src/services/Test_network.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

qorVector at(float x, float y, float z = 0.0f) {
    return {x, y, z, 0.0f};
}

// The quads of the scene with exactly these flags.
std::vector<const qorQuad*> quads_with_flags(const qorScene& scene, std::uint32_t flags) {
    std::vector<const qorQuad*> out;
    for (const qorBody_part* part : scene.body_parts)
        if (part->get_type() == body_part_face && part->flags == flags)
            out.push_back(static_cast<const qorQuad*>(part));
    return out;
}

struct Scene_setup : ::testing::Test {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Mission> mission;
    bool effects_before = effects_enabled;
    int particles_before = config.enable_particles;

    void SetUp() override {
        effects_enabled = false;     // no shaders here: the shadows take the fall-back texture
        config.enable_particles = 0; // no rain or sun flare: their materials are not loaded here
        reset_clocks();
        reset_random_generators();
        game->scenes = std::make_unique<Site[]>(2);
        game->scene_count = 1;
        game->main_party_id = game->parties.allocate();
        lend_current_game(game.get());
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        Site& site = game->scenes[0];
        site.id = "scn_test";
        site.mesh_name = "none";
        site.body_name = "none";
        site.objects_loaded = 1;
        set_corners(0, 0, 100, 50);
        mission->template_index = -1;
        mission->site = 0;
    }
    void TearDown() override {
        test_network().role = nullptr;
        mission.reset();
        physics_manager().reset();
        clear_current_game();
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        effects_enabled = effects_before;
        config.enable_particles = particles_before;
    }
    Site& site() { return game->scenes[0]; }
    void set_corners(float x0, float y0, float x1, float y1) {
        site().min_corner[0] = x0;
        site().min_corner[1] = y0;
        site().max_corner[0] = x1;
        site().max_corner[1] = y1;
    }
    void set_playable(float x0, float y0, float x1, float y1) {
        mission->playable_min_x = x0;
        mission->playable_min_y = y0;
        mission->playable_max_x = x1;
        mission->playable_max_y = y1;
    }
    void add_object(std::uint32_t meta_type, int kind, float x, float y) {
        Mission_object object;
        object.meta_type = meta_type;
        object.kind = kind;
        object.frame.o = {x, y, 0.0f, 1.0f};
        site().objects.push_back(object);
    }
    // A scene over the box whose ground is one square at height z (none when half is 0).
    void make_scene(float half_world, float half_ground, float z = 0.0f) {
        mission->scene = new qorScene(-half_world, -half_world, half_world, half_world, 5, 5, mission_clock);
        if (half_ground <= 0.0f) return;
        auto* quad = new qorQuad(at(-half_ground, -half_ground, z), at(half_ground, -half_ground, z),
                                 at(half_ground, half_ground, z), at(-half_ground, half_ground, z));
        quad->transform(qorFrame{});
        mission->scene->register_body(quad, qorFrame{}, false);
    }
};

} // namespace

TEST_F(Scene_setup, FlatSiteGetsAWorldOneMetreWiderAndAGroundQuadAtZero) {
    set_playable(0, 0, 100, 50);
    mission->create_scene_world(0);
    const qorScene& scene = *mission->scene;
    EXPECT_FLOAT_EQ(scene.grid_min[0], -1.0f);
    EXPECT_FLOAT_EQ(scene.grid_min[1], -1.0f);
    EXPECT_FLOAT_EQ(scene.grid_max[0], 101.0f);
    EXPECT_FLOAT_EQ(scene.grid_max[1], 51.0f);
    EXPECT_EQ(scene.grid_exponent[0], 6); // 102 / 3 = 34 cells before rounding up
    EXPECT_EQ(scene.grid_exponent[1], 5); // 52 / 3 = 17.3
    const std::vector<const qorQuad*> ground = quads_with_flags(scene, 1);
    ASSERT_EQ(ground.size(), 1u);
    for (const qorVector& corner : ground[0]->corners) {
        EXPECT_FLOAT_EQ(corner.z, 0.0f);
        EXPECT_TRUE(corner.x == -1.0f || corner.x == 101.0f);
        EXPECT_TRUE(corner.y == -1.0f || corner.y == 51.0f);
    }
    ASSERT_NE(scene.collision_manifold, nullptr);
    EXPECT_EQ(scene.collision_manifold->faces.size(), 1u);
    float height = 1.0f;
    qorBody_part* face = nullptr;
    scene.get_ground_height(at(50, 25, 3), height, &face);
    EXPECT_EQ(face, ground[0]);
    EXPECT_FLOAT_EQ(height, 0.0f);
}

TEST_F(Scene_setup, MissingBodiesAndInteriorMeshesAreFatal) {
    set_playable(0, 0, 100, 50);
    site().body_name = "bo_cave";
    try {
        mission->create_scene_world(0);
        FAIL() << "no body at all must be fatal";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Unable to find body bo_cave");
    }

    // Only levels of detail of the hall: no interior mesh.
    site().body_name = "none";
    site().mesh_name = "hall_of_reeds";
    mission->create_scene_world(0);
    qorMesh* lod = resource_manager.allocate_block<qorMesh>(1);
    lod->name = "hall_of_reeds.lod1";
    lod->owned_by_pack = 1;
    resource_manager.register_resource(lod, "test_pack", 0);
    try {
        mission->create_interior_mesh(0);
        FAIL() << "an interior mesh under level-of-detail names only must be fatal";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Error unable to find interior mesh hall_of_reeds");
    }

    // With the mesh itself and a variant, both are copied into one entity.
    for (const char* name : {"hall_of_reeds", "hall_of_reeds.b"}) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        resource_manager.register_resource(mesh, "test_pack", 0);
    }
    mission->create_interior_mesh(0);
    ASSERT_NE(mission->interior_entity, nullptr);
    EXPECT_EQ(mission->interior_meshes.size(), 2u);
    EXPECT_EQ(mission->interior_entity->meshes.size(), 2u);
    EXPECT_FLOAT_EQ(mission->interior_entity->get_radius(), 100000.0f);
    resource_manager.clear();
}

TEST_F(Scene_setup, WallsCloseTheSquareOverThePlayableRectangle) {
    struct Case {
        float x0, y0, x1, y1;
        float wall_x[2], wall_y[2]; // the walls' lines
    };
    // The second rectangle's minimum y lies below its minimum x: the square starts at (min x, min y),
    // so no wall cuts into it.
    const Case cases[] = {{24, 24, 176, 96, {24, 176}, {24, 176}}, {-40, -50, 40, 50, {-40, 60}, {-50, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        set_playable(c.x0, c.y0, c.x1, c.y1);
        delete mission->scene;
        mission->scene = new qorScene(-300, -300, 300, 300, 6, 6, mission_clock);
        mission->add_boundary_walls();
        const std::vector<const qorQuad*> walls = quads_with_flags(*mission->scene, 0x1000C);
        ASSERT_EQ(walls.size(), 4u);
        int along_x[2] = {}, along_y[2] = {};
        for (const qorQuad* wall : walls) {
            float low_z = 1e9f, high_z = -1e9f;
            for (const qorVector& corner : wall->corners) {
                low_z = std::min(low_z, corner.z);
                high_z = std::max(high_z, corner.z);
            }
            EXPECT_NEAR(low_z, -50.0f, 1e-3f);
            EXPECT_NEAR(high_z, 100.0f, 1e-3f);
            const bool constant_x = std::fabs(wall->corners[0].x - wall->corners[1].x) < 1e-3f;
            for (int k = 0; k < 2; ++k) {
                if (constant_x && std::fabs(wall->corners[0].x - c.wall_x[k]) < 1e-3f) ++along_x[k];
                if (!constant_x && std::fabs(wall->corners[0].y - c.wall_y[k]) < 1e-3f) ++along_y[k];
            }
        }
        EXPECT_EQ(along_x[0] + along_x[1] + along_y[0] + along_y[1], 4);
        EXPECT_TRUE(along_x[0] == 1 && along_x[1] == 1 && along_y[0] == 1 && along_y[1] == 1);
    }
}

TEST_F(Scene_setup, SpreadEntriesCrossTheFieldFacingEachOther) {
    set_playable(24, 24, 176, 96);
    mission->site_flags = site_flag_spread_entries;
    // A seed whose first draw is even spreads the entries along x.
    std::uint32_t seed = 1;
    for (;; ++seed) {
        Random_seed = seed;
        if ((random_draw() & 1) == 0) break;
    }
    Random_seed = seed;
    mission->lay_out_default_entry_points(100, 60);
    mission->place_default_entry_points();
    const qorFrame& entry3 = mission->entry_points[3].placed;
    EXPECT_NEAR((entry3.o.x - 24.0f) / 152.0f, 0.74f, 0.01f);
    EXPECT_GE(entry3.o.y, 24.0f + 0.3f * 72.0f);
    EXPECT_LE(entry3.o.y, 24.0f + 0.7f * 72.0f);
    EXPECT_NEAR(entry3.y_axis.x, -1.0f, 1e-6f);
    EXPECT_NEAR(mission->entry_points[0].placed.y_axis.x, 1.0f, 1e-6f);
    EXPECT_NEAR(entry3.z_axis.z, 1.0f, 1e-6f);
    const float f[5] = {0.15f, 0.26f, 0.5f, 0.74f, 0.85f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR((mission->entry_points[k].placed.o.x - 24.0f) / 152.0f, f[k], 0.012f) << k;
    // No ground under them: height 0; the current frame is the placed one.
    EXPECT_FLOAT_EQ(entry3.o.z, 0.0f);
    EXPECT_FLOAT_EQ(mission->entry_points[3].current.o.x, entry3.o.x);
    EXPECT_EQ(mission->entry_points[5].is_default, 1);
}

TEST_F(Scene_setup, MultiplayerEntriesAreScatteredThreeMetresApart) {
    test_network().role = [] { return 2; };
    set_playable(0, 0, 200, 200);
    mission->site_flags = site_flag_spread_entries;
    mission->lay_out_default_entry_points(100, 100);
    mission->place_default_entry_points();
    const Entry_record* e = mission->entry_points;
    EXPECT_NEAR(e[1].placed.o.x - e[0].placed.o.x, 10.0f * e[0].placed.y_axis.x, 1e-4f);
    EXPECT_NEAR(e[1].placed.o.y - e[0].placed.o.y, 10.0f * e[0].placed.y_axis.y, 1e-4f);
    // 32 took entry 4 before entry 4 was scattered; 33 stands 10 m in front of it.
    EXPECT_NEAR(e[33].placed.o.x - e[32].placed.o.x, 10.0f * e[32].placed.y_axis.x, 1e-4f);
    EXPECT_NEAR(e[33].placed.o.y - e[32].placed.o.y, 10.0f * e[32].placed.y_axis.y, 1e-4f);
    // The scattered ones face the middle of the field.
    const qorVector to_middle{100.0f - e[20].placed.o.x, 100.0f - e[20].placed.o.y, 0.0f, 0.0f};
    EXPECT_GT(e[20].placed.y_axis.x * to_middle.x + e[20].placed.y_axis.y * to_middle.y, 0.0f);
    for (int i = 0; i < 70; ++i)
        for (int j = 0; j < 64; ++j) {
            if (i == j || (i == 32 && j == 33) || (i == 33 && j == 32)) continue;
            const qorVector& a = e[i].placed.o;
            const qorVector& b = e[j].placed.o;
            EXPECT_TRUE(std::fabs(a.x - b.x) >= 3.0f || std::fabs(a.y - b.y) >= 3.0f) << i << " " << j;
        }
    for (int i = 70; i < 128; ++i)
        if (i != 32 && i != 33) {
            EXPECT_FLOAT_EQ(e[i].placed.o.x, 0.0f) << i;
        }
    // A field too small for them all: the draws end, every entry still inside it.
    set_playable(0, 0, 6, 6);
    mission->place_default_entry_points();
    for (int i = 2; i < 70; ++i)
        if (i != 32 && i != 33) {
            EXPECT_LE(e[i].placed.o.x, 6.0f) << i;
        }
    test_network().role = nullptr;
}

TEST_F(Scene_setup, SceneEntryPointsAreMadeUprightAndOthersIgnored) {
    add_object(meta_type_entry_point, 5, 10, 20);
    add_object(meta_type_entry_point, 200, 30, 40);
    // A tilted entry: its forward axis points up and along y.
    qorFrame& tilted = site().objects[0].frame;
    tilted.y_axis = {0.0f, 0.6f, 0.8f, 0.0f};
    tilted.z_axis = {0.0f, -0.8f, 0.6f, 0.0f};
    mission->lay_out_default_entry_points(0, 0);
    for (std::size_t i = 0; i < site().objects.size(); ++i) {
        Mission_object_record& object = *mission->mission_objects.claim(static_cast<int>(i));
        object.fill(1, site().objects[i].kind, 0, site().objects[i].frame, "");
        object.variation_id = site().objects[i].kind;
    }
    Entry_record before[mission_entry_count];
    for (int i = 0; i < mission_entry_count; ++i)
        before[i].placed = mission->entry_points[i].placed;
    mission->apply_scene_entry_points();
    const Entry_record& five = mission->entry_points[5];
    EXPECT_EQ(five.is_default, 0);
    EXPECT_FLOAT_EQ(five.placed.o.x, 10.0f);
    EXPECT_FLOAT_EQ(five.placed.y_axis.z, 0.8f); // the placed frame keeps the object's axes
    EXPECT_FLOAT_EQ(five.current.z_axis.z, 1.0f);
    EXPECT_FLOAT_EQ(five.current.y_axis.y, 1.0f);
    EXPECT_FLOAT_EQ(five.current.y_axis.z, 0.0f);
    EXPECT_FLOAT_EQ(five.current.x_axis.x, 1.0f);
    EXPECT_FLOAT_EQ(five.base.o.y, 20.0f);
    EXPECT_FLOAT_EQ(five.previous.o.y, 20.0f);
    // Entry 200 names none of the 128: nothing moved.
    for (int i = 0; i < mission_entry_count; ++i)
        if (i != 5) {
            EXPECT_FLOAT_EQ(mission->entry_points[i].placed.o.x, before[i].placed.o.x) << i;
        }
}

TEST_F(Scene_setup, SpawnSpotsFormRanksOfElevenThatAlternate) {
    make_scene(100, 80);
    Entry_record& entry = mission->entry_points[0];
    entry.base = qorFrame{};
    entry.base.o = {0.0f, 0.0f, 0.0f, 1.0f};
    mission->reset_entry_record(0);
    std::vector<qorVector> spots;
    for (int agent = 0; agent < 34; ++agent) {
        spots.push_back(entry.current.o);
        mission->advance_entry_spawn_position(0);
    }
    for (int rank = 0; rank < 3; ++rank) {
        // Rank starts: 0, then 1.8 back and 0.6 against the side axis, then 0.6 along it again.
        const float start_x = rank == 1 ? -0.6f : 0.0f;
        const float start_y = -1.8f * static_cast<float>(rank);
        for (int k = 0; k < 11; ++k) {
            const qorVector& spot = spots[static_cast<std::size_t>(rank * 11 + k)];
            EXPECT_NEAR(spot.x, start_x + 1.2f * static_cast<float>(k), 1e-4f) << rank << " " << k;
            EXPECT_NEAR(spot.y, start_y, 1e-4f) << rank << " " << k;
            EXPECT_NEAR(spot.z, 0.0f, 1e-4f);
        }
    }
    EXPECT_EQ(entry.rank_count, 3);
}

TEST_F(Scene_setup, SteepGroundSendsTheNextAgentBackToItsRankStart) {
    // A narrow ledge: the entry stands on it and every step sideways falls 3 m.
    make_scene(100, 0);
    auto* ledge = new qorQuad(at(-0.3f, -0.3f, 3), at(0.3f, -0.3f, 3), at(0.3f, 0.3f, 3), at(-0.3f, 0.3f, 3));
    ledge->transform(qorFrame{});
    mission->scene->register_body(ledge, qorFrame{}, false);
    auto* floor = new qorQuad(at(-50, -50, 0), at(50, -50, 0), at(50, 50, 0), at(-50, 50, 0));
    floor->transform(qorFrame{});
    mission->scene->register_body(floor, qorFrame{}, false);
    Entry_record& entry = mission->entry_points[0];
    entry.base = qorFrame{};
    entry.base.o = {0.0f, 0.0f, 3.0f, 1.0f};
    mission->reset_entry_record(0);
    mission->advance_entry_spawn_position(0);
    EXPECT_NEAR(entry.current.o.x, 0.0f, 0.31f);
    EXPECT_NEAR(entry.current.o.z, 3.0f, 1e-4f);
}

TEST_F(Scene_setup, TheGroundDropFindsGroundOrStaysAtZero) {
    // The ground lies near the world origin only: an entry far off lands within 50 m of it.
    make_scene(200, 30);
    Entry_record& far = mission->entry_points[7];
    far.current = qorFrame{};
    far.current.o = {150.0f, -150.0f, 20.0f, 1.0f};
    mission->drop_entry_points_to_ground();
    EXPECT_LE(std::fabs(far.current.o.x), 30.0f);
    EXPECT_LE(std::fabs(far.current.o.y), 30.0f);
    EXPECT_FLOAT_EQ(far.current.o.z, 0.0f);
    EXPECT_FLOAT_EQ(far.base.o.x, far.current.o.x);
    EXPECT_EQ(far.spawn_count, 0);

    // No collision face anywhere: every entry stays where it is at height 0.
    delete mission->scene;
    make_scene(200, 0);
    far.current.o = {150.0f, -150.0f, 20.0f, 1.0f};
    mission->drop_entry_points_to_ground();
    EXPECT_FLOAT_EQ(far.current.o.x, 150.0f);
    EXPECT_FLOAT_EQ(far.current.o.z, 0.0f);
    EXPECT_EQ(far.ground_face, nullptr);
}

namespace {

// What the steps of the set-up saw, in the order they ran.
struct Seen {
    std::vector<std::string> steps;
    float overrides_seen_by_triggers = 0.0f;
};
Seen* seen = nullptr;

} // namespace

TEST_F(Scene_setup, FlatSiteSetUpRunsItsStepsInOrder) {
    Seen record;
    seen = &record;
    set_corners(-40, -50, 40, 50);
    // A prop kind of radius 5 centred 1 m up: the prop at (60, 0) grows the scene bounds to x 65.
    scene_prop_kind_count = 1;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kinds[0].radius = 5.0f;
    scene_prop_kinds[0].center[2] = 1.0f;
    add_object(meta_type_scene_prop, 0, 60, 0);
    add_object(meta_type_entry_point, 0, 5, 6);
    game->environment_overrides.fog_distance = 77.0f; // left from an earlier battle
    // The template answers the scene's start (-19, where it overrides the fog), its timed checks and
    // the end of the set-up (-20).
    Event_triggers triggers(*mission, {-19, Event_triggers::every_check, -20});
    triggers.set_on_run([](const Event_triggers::Run& run) {
        seen->steps.push_back("triggers " + std::to_string(run.id));
        if (run.id != -19) return;
        seen->overrides_seen_by_triggers = current_game->environment_overrides.fog_distance;
        current_game->environment_overrides.fog_distance = 300.0f;
        current_game->environment_overrides.fog_colour = 0;
    });
    struct Recorded_weights : Null_campaign_service {
        void compute_terrain_weights(int, float (&)[16]) override { seen->steps.push_back("weights"); }
    } map;
    Campaign_service& campaign_before = program_context().campaign();
    program_context().set_campaign(map);
    mission->setup_scene();
    program_context().set_campaign(campaign_before); // the local goes with this test
    seen = nullptr;

    // The second settling frame checks the template's timed triggers (event 16).
    const std::vector<std::string> order = {"weights", "triggers -19", "triggers 16", "triggers -20"};
    EXPECT_EQ(record.steps, order);
    EXPECT_FLOAT_EQ(record.overrides_seen_by_triggers, -1.0f);
    // The fog is set up on the new scene after the weather, with the distance the start's triggers chose.
    EXPECT_FLOAT_EQ(mission->environment.fog_distance, 300.0f);
    EXPECT_EQ(mission->fog_distance_overridden, 1);
    EXPECT_EQ(mission->fog_colour_overridden, 0);
    // The prop grows the scene bounds only; the playable rectangle stays at the corners.
    EXPECT_FLOAT_EQ(mission->scene_max_x, 65.0f);
    EXPECT_FLOAT_EQ(mission->scene_min_x, -40.0f);
    EXPECT_FLOAT_EQ(mission->playable_max_x, 40.0f);
    EXPECT_FLOAT_EQ(mission->playable_min_y, -50.0f);
    qorVector low, high;
    ASSERT_TRUE(physics_manager().world_box(low, high));
    EXPECT_FLOAT_EQ(low.x, -90.0f);
    EXPECT_FLOAT_EQ(low.z, -40.0f);
    EXPECT_FLOAT_EQ(high.y, 100.0f);
    EXPECT_FLOAT_EQ(high.z, 200.0f);
    // Entry 0 from the scene on the flat ground; entry 1 a default one, dropped as well.
    EXPECT_FLOAT_EQ(mission->entry_points[0].current.o.x, 5.0f);
    EXPECT_FLOAT_EQ(mission->entry_points[0].current.o.z, 0.0f);
    EXPECT_EQ(mission->entry_points[0].is_default, 0);
    EXPECT_FLOAT_EQ(mission->entry_points[1].current.o.x, 2.0f);
    EXPECT_FLOAT_EQ(mission->entry_points[1].current.o.z, 0.0f);
    EXPECT_EQ(mission->frame_count, 2); // two settling frames in single player
    EXPECT_EQ(quads_with_flags(*mission->scene, 0x1000C).size(), 4u);
}

TEST_F(Scene_setup, AClientSetsUpOnlyWhatItShows) {
    test_network().role = [] { return role_client; };
    add_object(meta_type_entry_point, 0, 5, 6);
    site().ai_mesh_stream.write_uint(1); // a block that would not read
    mission->setup_scene();
    EXPECT_EQ(mission->ai_mesh.faces.count, 0);
    EXPECT_EQ(mission->frame_count, 0);
    EXPECT_EQ(mission->agents.count, 0);
    // No default layout: the entries the client did not get from the scene keep their old frames.
    EXPECT_EQ(mission->entry_points[1].is_default, 0);
    EXPECT_FLOAT_EQ(mission->entry_points[0].current.o.x, 5.0f);
}

TEST_F(Scene_setup, CornersThatMakeNoGridAreFatal) {
    const float bad[][4] = {{0, 0, 0, 50}, {10, 0, 0, 50}, {0, 0, NAN, 50}, {0, 0, 4000, 50}};
    for (const auto& c : bad) {
        set_corners(c[0], c[1], c[2], c[3]);
        try {
            mission->setup_scene();
            FAIL() << c[2];
        } catch (const Fatal_error_exception& e) {
            EXPECT_NE(std::string(e.what()).find("scenes.txt: scene scn_test has corners"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(mission->scene, nullptr);
    }
}

TEST_F(Scene_setup, StartAndFinishFromTheSetUpRecord) {
    mission_template_count = 2;
    mission_templates = std::make_unique<Mission_template[]>(2);
    mission_templates[1].type = 7;
    Meta_mission record;
    record.mission_type = 7;
    record.battle_advantage = 3;
    record.attacker_side = 1;
    record.mission_counter = 41;
    start_mission_by_type(record);
    EXPECT_EQ(mission->template_index, 1);
    EXPECT_EQ(mission->battle_advantage, 3);
    EXPECT_EQ(mission->attacker_side, 1);
    EXPECT_EQ(record.mission_template, -1); // by type stores nothing
    start_mission_with_template(record, 0, 0, 2);
    EXPECT_EQ(record.mission_template, 0);
    EXPECT_EQ(record.mission_entry, 2);
    EXPECT_EQ(mission->player_entry, 2);
    finish_mission_start(record);
    EXPECT_EQ(mission->mission_number, 41);
    EXPECT_EQ(record.mission_counter, 42);
    EXPECT_NE(mission->scene, nullptr);
    mission_templates.reset();
    mission_template_count = 0;
}

TEST_F(Scene_setup, TheSkyTurnsWithTheCampaignHour) {
    skybox_table.count = 1;
    skybox_table.skyboxes = std::make_unique<Skybox[]>(1);
    skybox_table.skyboxes[0].mesh_name = "sky_test";
    skybox_table.skyboxes[0].heading = 30.0f;
    qorMesh* dome = resource_manager.allocate_block<qorMesh>(1);
    dome->name = "sky_test";
    dome->owned_by_pack = 1;
    dome->flags = 0x10001;
    resource_manager.register_resource(dome, "test_pack", 0);
    // 15:40 on the campaign clock: the sky turns by its heading less 3 x 15 degrees.
    game->campaign_timer.start =
        Clocks[campaign_clock] - static_cast<std::int64_t>(15.0 * 100000 + 40.0 / 60.0 * 100000);
    // A prop kind that follows the player stays where it is without a player.
    scene_prop_kind_count = 1;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kinds[0].flags = 0x1000;
    add_object(meta_type_scene_prop, 0, 10, 12);
    mission->setup_scene();
    ASSERT_NE(mission->sky_entity, nullptr);
    const float turn = (30.0f - 45.0f) * 3.14159265f / 180.0f;
    EXPECT_NEAR(mission->sky_entity->frame.x_axis.x, std::cos(turn), 1e-5f);
    EXPECT_NEAR(mission->sky_entity->frame.x_axis.y, std::sin(turn), 1e-5f);
    ASSERT_EQ(mission->sky_entity->meshes.size(), 1u);
    EXPECT_EQ(mission->sky_entity->meshes[0]->flags, 1u);
    EXPECT_FLOAT_EQ(mission->sky_entity->get_radius(), 100000000.0f);
    EXPECT_FLOAT_EQ(mission->mission_objects.record_at(0)->frame.o.x, 10.0f);
    EXPECT_FLOAT_EQ(mission->mission_objects.record_at(0)->frame.o.y, 12.0f);
    mission->clear();
    skybox_table = Skybox_table();
    resource_manager.clear();
}

TEST_F(Scene_setup, TheSiteChoosesThePostEffectsOfItsInteriorOrItsSky) {
    // No effect loads here: the device work is only counted.
    struct Counting_host : Null_render_host {
        int device_work = 0;
        bool post_device_work(int, std::uintptr_t, int) override {
            ++device_work;
            return true;
        }
    } host;
    const Scoped_render_host scoped(host);
    const std::vector<Postfx_params> postfx_before = postfx_params;
    postfx_params.assign(3, Postfx_params());
    const char* names[] = {"pfx_default", "pfx_indoors", "pfx_dusk"};
    for (int i = 0; i < 3; ++i) {
        postfx_params[i].name = names[i];
        postfx_params[i].flags = 10 + i;
        postfx_params[i].tonemap_operator = static_cast<std::uint32_t>(i);
        postfx_params[i].params[1][2] = 2.0f + static_cast<float>(i);
        postfx_params[i].params[2][3] = 0.5f * static_cast<float>(i);
    }
    skybox_table.count = 1;
    skybox_table.skyboxes = std::make_unique<Skybox[]>(1);
    // With effects the set-up's last steps make the sun's shadow map, whose materials want their shaders.
    std::vector<std::unique_ptr<qorShader>> shadow_shaders;
    for (const char* name : {"shadow_shader", "def_shader"}) {
        shadow_shaders.push_back(std::make_unique<qorShader>());
        shadow_shaders.back()->name = name;
        resource_manager.shaders.push_back(shadow_shaders.back().get());
    }
    struct Case {
        const char* what;
        bool effects;
        std::uint32_t site_flags;
        const char* sky_postfx;
        const char* expected; // the active set afterwards; "pfx_before" when nothing was selected
    };
    const Case cases[] = {
        {"an interior takes its own set whatever the sky", true, site_flag_indoor, "pfx_dusk", "pfx_indoors"},
        {"outside the sky's set", true, 0, "pfx_dusk", "pfx_dusk"},
        {"a sky without post effects keeps the last set", true, 0, "none", "pfx_before"},
        {"a name the module lacks takes its first set", true, 0, "pfx_missing", "pfx_default"},
        {"without effects nothing is selected", false, site_flag_indoor, "pfx_dusk", "pfx_before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qorPostfx_params before;
        before.name = "pfx_before";
        graphics_manager.set_postfx_params(before);
        effects_enabled = c.effects;
        site().flags = c.site_flags;
        skybox_table.skyboxes[0].postfx_name = c.sky_postfx;
        mission->setup_scene();
        effects_enabled = false;
        const qorPostfx_params& active = graphics_manager.postfx.active;
        EXPECT_STREQ(active.name.c_str(), c.expected);
        for (const Postfx_params& p : postfx_params) {
            if (!(p.name == qorString(c.expected))) continue;
            EXPECT_EQ(active.flags, p.flags);
            EXPECT_EQ(active.tonemap_op, static_cast<std::int32_t>(p.tonemap_operator));
            EXPECT_FLOAT_EQ(active.params2[2], p.params[1][2]);
            EXPECT_FLOAT_EQ(active.params3[3], p.params[2][3]);
        }
        mission->clear();
    }
    EXPECT_GT(host.device_work, 0) << "a new set reloads the effects";
    skybox_table = Skybox_table();
    postfx_params = postfx_before;
    graphics_manager.postfx.given.reset();
    graphics_manager.postfx.active = qorPostfx_params();
    for (const auto& shader : shadow_shaders) // the locals go with this test
        std::erase(resource_manager.shaders, shader.get());
}
