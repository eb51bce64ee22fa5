// What the battle screen's frame decides on its own: the frame time's scale, the use progress, the
// leave-area answer and the screen colour; and the edit mode's overlays.
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/agents/Mission_object_record.h"
#include "qor/render/qorCamera.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorEntity.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace spawn_test;

void advance(int clock, float seconds) {
    Clocks[clock] += static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(ticks_per_unit)));
}

class Battle_screen_test : public Spawn_fixture {
  protected:
    Battle_screen_globals globals_before = battle_screen_globals();
    void TearDown() override {
        battle_screen_globals() = globals_before;
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        Spawn_fixture::TearDown();
    }
    int make(int troop, int team, float x) {
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = troop;
        spawn.from.team = spawn.from.team_record = team;
        const int id = mission->spawn_agent_with_horse(spawn);
        Agent& agent = *mission->agents.record_at(id);
        agent.position = {x, 0.0f, 0.0f, 1.0f};
        return id;
    }
};

TEST_F(Battle_screen_test, ScalesTheFrameTimeByPauseSlowMotionAndTheTimeSpeedTransition) {
    Battle_screen_globals& g = battle_screen_globals();
    EXPECT_FLOAT_EQ(scale_battle_frame_time(*mission, 0.1f), 0.1f);
    g.slow_motion = 1;
    EXPECT_FLOAT_EQ(scale_battle_frame_time(*mission, 0.1f), 0.02f);
    g.paused = 1;
    EXPECT_EQ(scale_battle_frame_time(*mission, 0.1f), 0.0f);
    g.paused = g.slow_motion = 0;

    // From 1.0 to 0.5 over 2 s: 0.75 half way; the target once the time has run, and the transition over.
    mission->time_speed = 1.0f;
    mission->time_speed_target = 0.5f;
    mission->time_speed_duration = 2.0f;
    mission->time_speed_timer.restart();
    advance(application_clock, 1.0f);
    EXPECT_FLOAT_EQ(scale_battle_frame_time(*mission, 1.0f), 0.75f);
    advance(application_clock, 1.5f);
    EXPECT_FLOAT_EQ(scale_battle_frame_time(*mission, 1.0f), 0.5f);
    EXPECT_EQ(mission->time_speed_duration, 0.0f);
    EXPECT_EQ(mission->time_speed, 0.5f);

    // In multiplayer the pause follows the pending scene change and the time speed does not apply.
    mission->is_multiplayer = 1;
    g.scene_change_pending = 1;
    EXPECT_EQ(scale_battle_frame_time(*mission, 0.1f), 0.0f);
    EXPECT_EQ(g.paused, 1);
    g.scene_change_pending = 0;
    EXPECT_FLOAT_EQ(scale_battle_frame_time(*mission, 0.1f), 0.1f);
    EXPECT_EQ(g.paused, 0);
}

// The screen colour is the one scripts set: the mission colour, blended on the mission clock.
TEST_F(Battle_screen_test, BlendsTheScreenColourChannelByChannel) {
    EXPECT_EQ(mission->get_screen_color(), 0u) << "a new battle has no tint";
    mission->mission_colour = 0xFF000000;
    mission->mission_colour_target = 0x00FF8040;
    mission->mission_colour_duration = 4.0f;
    mission->mission_colour_timer.restart();
    advance(mission_clock, 1.0f);
    EXPECT_EQ(mission->get_screen_color(), 0xBF3F2010u);
    advance(mission_clock, 3.0f);
    EXPECT_EQ(mission->get_screen_color(), 0x00FF8040u);
    EXPECT_EQ(mission->mission_colour_duration, 0.0f);
}

TEST_F(Battle_screen_test, LeavingTheAreaIsRefusedWithAnEnemyWithinEightMetres) {
    use_template({{0, 0x1}}, 0x2); // a battle
    mission->player_agent = make(player, 0, 0.0f);
    const int enemy = make(footman, 1, 8.0f);
    Agent& foe = *mission->agents.record_at(enemy);
    foe.life_state = life_alive;
    mission->agents.record_at(mission->player_agent)->life_state = life_alive;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::refuse);
    foe.position.x = 8.01f;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::ask);
    foe.position.x = 3.0f;
    foe.life_state = life_killed;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::ask);
    foe.life_state = life_alive;
    // A won battle, a mission flagged 0x1 or a template that is no battle lets the player go at once.
    mission->result = 1;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::leave);
    mission->result = 0;
    mission->mission_flags |= 0x1;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::leave);
    mission->mission_flags &= ~0x1;
    mission_templates[0].flags = 0;
    EXPECT_EQ(decide_leave_area(*mission), Leave_area::leave);
}

TEST_F(Battle_screen_test, UseProgressCountsWholeSecondsAndTheUseTimeBelowASecond) {
    use_template({{0, 0x1}});
    mission->player_agent = make(player, 0, 0.0f);
    Agent& agent = *mission->agents.record_at(mission->player_agent);
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(2);
    scene_prop_kind_count = 2;
    scene_prop_kinds[0].flags = std::uint64_t{5} << 28; // 5 s
    scene_prop_kinds[1].flags = std::uint64_t{0} << 28;
    qorFrame at;
    const int object = mission->add_mission_object(0, 0, 0, at, 0);
    agent.used_mission_object = object;
    agent.use_time_multiplier = 2.0f; // 2.5 s: counted as 2 whole seconds
    agent.use_timer.reset(-1.5f);
    update_use_progress(*mission);
    EXPECT_FLOAT_EQ(mission->use_progress, 0.25f);
    // Below a second of use time the use time itself divides (whole seconds would be 0).
    agent.use_time_multiplier = 10.0f; // 0.5 s
    agent.use_timer.reset(-0.25f);
    update_use_progress(*mission);
    EXPECT_FLOAT_EQ(mission->use_progress, 0.5f);
    // The timer passes 0 with the object still in use: the use is complete, the bar goes.
    agent.use_timer.reset(0.01f);
    update_use_progress(*mission);
    EXPECT_EQ(battle_screen_globals().object_used, object);
    EXPECT_EQ(mission->use_progress, -1.0f);
    EXPECT_NEAR(agent.use_timer.get_elapsed_time(), 0.0f, 1e-4f);
    // The target's health display goes once its timer has run.
    mission->prop_health_fraction = 0.4f;
    mission->prop_health_timer.reset(0.5f);
    update_use_progress(*mission);
    EXPECT_EQ(mission->prop_health_fraction, -1.0f);
}

TEST_F(Battle_screen_test, EditOverlaysAreMadeOnceWithThePlaneAtTheWaterLevel) {
    mission->scene = new qorScene(-50.0f, -50.0f, 50.0f, 50.0f, 2, 2, mission_clock);
    mission->water_level = -0.3f;
    mission->create_edit_overlays();
    qorEntity* ai = mission->ai_mesh_entity;
    qorEntity* water = mission->water_plane_entity;
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(ai->meshes.size(), 3u);
    EXPECT_EQ(ai->visible, 0);
    EXPECT_EQ(water->visible, 1);
    ASSERT_EQ(water->meshes.size(), 1u);
    const qorMesh& plane = *water->meshes[0];
    ASSERT_EQ(plane.vertices.size(), 4u);
    for (const auto& vertex : plane.vertices) {
        EXPECT_EQ(vertex.colour, 0x663333FFu);
        EXPECT_FLOAT_EQ(plane.positions[static_cast<std::size_t>(vertex.position)].base.z, -0.3f);
    }
    EXPECT_EQ(plane.faces.size(), 2u);
    mission->create_edit_overlays();
    EXPECT_EQ(mission->ai_mesh_entity, ai);
    EXPECT_EQ(mission->water_plane_entity, water);
    // No generated terrain: building the navigation mesh from the ground changes nothing.
    const int faces = mission->ai_mesh.faces.count;
    mission->create_ai_mesh();
    EXPECT_EQ(mission->ai_mesh.faces.count, faces);
    mission->clear();
    EXPECT_EQ(mission->ai_mesh_entity, nullptr);
    EXPECT_EQ(mission->water_plane_entity, nullptr);
}

// The scene culls an entity by its box. The navigation mesh's view entity is made with empty meshes and
// filled after, and its box stayed the point at the scene's origin where the empty meshes were: the
// mesh, 40 m away, was never drawn. Both overlays now pass the view test wherever the camera looks.
TEST_F(Battle_screen_test, TheEditOverlaysPassTheViewTestAwayFromTheSceneOrigin) {
    qorMaterial blend, font, add;
    blend.name = "vertex_color_blend_mat";
    font.name = "ui_font";
    add.name = "vertex_color_add_mat";
    auto& materials = resource_manager.materials;
    for (qorMaterial* m : {&blend, &font, &add})
        materials.push_back(m);
    mission->scene = new qorScene(-50.0f, -50.0f, 50.0f, 50.0f, 2, 2, mission_clock);
    mission->water_level = -0.3f;
    // A 6 m square about (40, 40).
    ai_mesh_create_new_face(mission->ai_mesh, {40.0f, 40.0f, 2.0f, 1.0f});
    mission->create_edit_overlays();
    const qorEntity* view = mission->ai_mesh_entity;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->meshes.size(), 3u);
    for (const qorMesh* mesh : view->meshes)
        EXPECT_FALSE(mesh->vertices.empty());
    EXPECT_EQ(view->meshes[2]->material, &font);
    EXPECT_FLOAT_EQ(view->bounds.radius, 100000.0f);

    // Looking straight down on the square from 20 m: the scene's origin is far outside the view.
    qorCamera camera;
    camera.frame.o = {40.0f, 40.0f, 22.0f, 1.0f};
    camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
    camera.update_frustum();
    auto passes = [&](const qorEntity& entity) {
        return clip_box_against_planes(camera.plane_count, camera.planes, entity.bounds, entity.frame,
                                       entity.scale) != 0;
    };
    Bounding_box origin;
    EXPECT_EQ(clip_box_against_planes(camera.plane_count, camera.planes, origin, qorFrame{},
                                      qorVector{1.0f, 1.0f, 1.0f, 0.0f}),
              0)
        << "the point at the origin is out of view";
    EXPECT_TRUE(passes(*view)) << "the navigation mesh";
    ASSERT_NE(mission->water_plane_entity, nullptr);
    EXPECT_TRUE(passes(*mission->water_plane_entity)) << "the water plane";
    // Its meshes keep their own boxes too, as the viewer's copies need.
    const Bounding_box& faces = view->meshes[2]->bounding_box;
    EXPECT_LE(faces.min.x, 37.2f);
    EXPECT_GE(faces.max.x, 42.8f);

    mission->clear();
    mission->ai_mesh.face_material = nullptr;
    for (qorMaterial* m : {&blend, &font, &add})
        materials.erase(std::remove(materials.begin(), materials.end(), m), materials.end());
}

} // namespace
