/*
 * Drives agents across wavy ground, into a wall and towards each other, and judges the movement
 * code by where they end up. One height function feeds both the scene, which answers ground
 * queries, and the physics world, so the two agree. In a frame the agents take their control
 * update and move step, then physics steps and the mission clock advances. Positions and ground
 * faces are set by hand before the first frame.
 */
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_contacts.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/data/Item_kind.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/agents/Battle_fixture.h"
#include "tests/support/Ground_mesh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Heights stay within 1.2 m of zero and the slope along x is at most 1.2 * 0.09 = 0.108.
float ground_z(float x, float y) {
    return 1.2f * std::sin(x * 0.09f) * std::cos(y * 0.07f);
}

class Movement_world : public Battle_fixture {
  protected:
    // The uneven ground in 2 m squares: faces of the battle's scene and one body of the physics world.
    qorScene scene{-80.0f, -80.0f, 80.0f, 80.0f, 5, 5, mission_clock};
    // Sixty squares of 2 m reach from -60 to +60. The last row of walkers starts at y = 36 and
    // runs about 17 m, so it stays on the mesh.
    Ground_mesh ground{-60.0f, -60.0f, 60, 2.0f, ground_z};

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
        item_kinds = std::make_unique<Item_kind[]>(1);
        item_kind_count = 1;
        item_kinds[0].flags = 1; // horse
        item_kinds[0].speed_rating = 40;
        item_kinds[0].missile_speed = 40;
        ground.file_in(scene);
        battle.scene = &scene;
        physics_manager().reset();
        // The world has to exist before the ground body can be added to it.
        physics_manager().create_world({-80, -80, -50, 0}, {80, 80, 100, 0});
        ground.add_to_physics();
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->destroy(); // proxies before the world
        physics_manager().reset();
        item_kinds.reset();
        item_kind_count = 0;
        // The scene is a member of this derived fixture and dies before the base's members, so the
        // battle must let go of it here.
        battle.scene = nullptr;
        Battle_fixture::TearDown();
    }
    void wall(float x, float y, float height) {
        auto shape = std::unique_ptr<qorPhysics_shape>(new qorPhysics_shape);
        // The box takes half extents: the wall is 0.6 m thick along x and 6 m long along y.
        shape->root = shape->make<btBoxShape>(btVector3(0.3f, 3.0f, height * 0.5f));
        qorFrame at;
        // The foot is sunk 0.2 m into the ground. With height 1.4 the centre lies 0.5 m and the
        // top 1.2 m above the ground there.
        at.o = {x, y, ground_z(x, y) + height * 0.5f - 0.2f, 1};
        auto* body = new qorRigid_body(std::move(shape), Motion_type::fixed, 0.0f, to_transform(at));
        physics_manager().set_collision_filter_info(body, 4);
        physics_manager().add_rigid_body(body, nullptr);
    }
    qorBody_part* ground_face_under(const qorVector& point) const {
        float height = no_ground_height;
        qorBody_part* face = nullptr;
        scene.get_ground_height(point, height, &face);
        return face;
    }
    float ground_height_under(const qorVector& point) const {
        float height = no_ground_height;
        scene.get_ground_height(point, height, nullptr);
        return height;
    }
};

TEST_F(Movement_world, AgentsWalkOverUnevenGroundStayOnItAndWallsStopThem) {
    wall(40.0f, 0.0f, 1.4f);      // beside the walkers' columns
    battle.water_level = -100.0f; // dry: the valleys lie below 0
    std::vector<Agent*> walkers;
    // Twenty columns from x = -50 to 26 and ten rows from y = -45 to 36; the first row is the
    // horses.
    for (int i = 0; i < 200; ++i) {
        Agent& a = spawn(i < 20);
        a.controller = controller_ai;
        const float x = -50.0f + static_cast<float>(i % 20) * 4.0f,
                    y = -45.0f + static_cast<float>(i / 20) * 9.0f;
        a.position = {x, y, ground_z(x, y), 0};
        a.ground_face = ground_face_under(a.position);
        if (a.is_horse) a.horse_item.set_kind(0);
        a.set_yaw(0.0f); // towards +y
        a.control.look_dirf = 0.0f;
        a.control.movement_flags = a.is_horse ? 0x10 : move_forward;
        walkers.push_back(&a);
    }
    // One soldier walks at the wall.
    Agent& blocked = spawn();
    blocked.controller = controller_player;
    // Starts 1.7 m from the wall's near face, level with its middle.
    blocked.position = {38.0f, 0.0f, ground_z(38, 0), 0};
    blocked.ground_face = ground_face_under(blocked.position);
    blocked.set_yaw(-1.5707964f); // towards +x
    blocked.control.look_dirf = -1.5707964f;
    blocked.control.movement_flags = move_forward;
    walkers.push_back(&blocked);

    std::vector<qorVector> start;
    for (Agent* a : walkers)
        start.push_back(a->position);
    const float dt = 1.0f / 60.0f;
    // 360 frames are 6 s, or about 16.8 m at 2.8 m/s, which leaves slack over the 13 m asked of
    // soldiers.
    for (int frame = 0; frame < 360; ++frame) {
        for (Agent* a : walkers) {
            update_movement_control(*a, dt, false, 0);
            move_step(*a, dt, false);
        }
        physics_manager().step(dt, false);
        Clocks[mission_clock] += static_cast<std::int64_t>(dt * ticks_per_unit);
    }
    // Stops one short: the last entry is the soldier at the wall, who has his own bounds below.
    for (std::size_t i = 0; i + 1 < walkers.size(); ++i) {
        const Agent& a = *walkers[i];
        ASSERT_TRUE(std::isfinite(a.position.x) && std::isfinite(a.position.z)) << i;
        EXPECT_GE(a.position.z, ground_height_under(a.position) - 0.05f) << i;
        EXPECT_LT(std::fabs(a.position.x) + std::fabs(a.position.y), 200.0f) << i;
        // Soldiers run about 2.8 m/s (a 16 m free path); horses start slowly and speed up.
        EXPECT_GT(a.position.y - start[i].y, a.is_horse ? 5.0f : 13.0f)
            << i << (a.is_horse ? " horse" : " soldier");
    }
    // The near face is at 39.7 and he must halt 0.25 m before it, give or take 0.02, so below
    // 39.47. The lower bound proves he walked there from 38.
    EXPECT_LT(blocked.position.x, 40.0f - 0.3f - 0.25f + 0.02f);
    EXPECT_GT(blocked.position.x, 39.0f);
}

TEST_F(Movement_world, SoldiersMeetingHeadOnSlideAroundEachOtherWithoutOverlapping) {
    battle.water_level = -100.0f;
    Agent* pair[2];
    for (int i = 0; i < 2; ++i) {
        Agent& a = spawn(false, i);
        a.controller = controller_player;
        const float x = i == 0 ? 0.0f : 0.1f, y = i == 0 ? -3.0f : 3.0f; // nearly head on
        a.position = {x, y, ground_z(x, y), 0};
        a.ground_face = ground_face_under(a.position);
        a.set_yaw(i == 0 ? 0.0f : 3.14159265f); // towards each other
        a.control.look_dirf = a.movement_dirf;
        a.control.movement_flags = move_forward;
        create_agent_body_entity(a, scene, nullptr);
        update_ragdoll(a);
        pair[i] = &a;
    }
    const float dt = 1.0f / 60.0f;
    float closest = 1e9f;
    for (int frame = 0; frame < 300; ++frame) {
        scene.update_entities(dt);
        for (Agent* a : pair) {
            update_movement_control(*a, dt, false, 0);
            move_step(*a, dt, false);
        }
        // Ragdolls follow in a loop of their own, after both agents have moved.
        for (Agent* a : pair)
            update_ragdoll(*a);
        const float dx = pair[1]->position.x - pair[0]->position.x;
        const float dy = pair[1]->position.y - pair[0]->position.y;
        // Tracked every frame, since the end positions alone would not show an overlap on the way
        // past.
        closest = std::min(closest, std::sqrt(dx * dx + dy * dy));
        physics_manager().step(dt, false);
        Clocks[mission_clock] += static_cast<std::int64_t>(dt * ticks_per_unit);
    }
    // The contact takes only what runs into the other: they slide round each other, never through.
    EXPECT_GT(closest, 0.6f);
    EXPECT_GT(pair[0]->position.y, 2.0f);
    EXPECT_LT(pair[1]->position.y, -2.0f);
    // Must happen before TearDown, which destroys the agents.
    for (Agent* a : pair)
        a->body_entity = nullptr; // the scene's
}

} // namespace
