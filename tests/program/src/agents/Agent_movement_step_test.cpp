/*
 * Runs the movement step of an agent over small, hand-laid ground and checks where the agent ends
 * up, how fast it goes and whether it still counts as supported. The fixture owns a battle scene
 * whose ground changes height at x = 1; a test lays the ground, places an agent just before that
 * edge or well away from it, runs move_step and reads the results from the agent. Laying ground
 * replaces the scene and its faces, so it has to come before the agent that is to stand on them.
 * Sending cell steps goes through a recording network. The contact filter is tested without a
 * scene, on contacts filled in by hand.
 */
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_proxy.h"
#include "qor/core/Engine_log.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/agents/Battle_fixture.h"
#include "tests/support/Ground_mesh.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// One recorded cell message: axis 0 is x and axis 1 is y, step is +1 or -1.
struct Cell_step {
    int agent, axis, step;
};

// A host's position replication as the movement step sends it.
class Replication_network : public Recording_network {
  public:
    std::vector<Cell_step> cell_steps;
    int offsets_sent = 0;
    void send_cell_step(Agent& agent, int axis, int step) override {
        cell_steps.push_back({agent.id, axis, step});
    }
    // Only counted, because the tests ask whether an offset goes out and not what it holds.
    void set_position_offset(Agent&, const qorVector&) override { ++offsets_sent; }
};

class Movement_step : public Battle_fixture {
  protected:
    // Owned here, while the battle holds a plain pointer to it, so that pointer has to be cleared
    // before the scene is destroyed.
    std::unique_ptr<qorScene> scene;
    qorQuad* upper = nullptr; // z = 0 up to x = 1
    qorQuad* lower = nullptr; // from x = 1 on
    Replication_network replication;

    void SetUp() override {
        Battle_fixture::SetUp();
        install_network(replication);
        // The table has to exist before any step runs; the root motion test fills in its entry
        // 300.
        make_actions(600);
        lay_ground();
    }
    void TearDown() override {
        // The order matters: first the battle lets go of the scene, then the scene is destroyed,
        // then the base fixture tears down the battle.
        battle.scene = nullptr;
        scene.reset();
        Battle_fixture::TearDown();
    }
    // A new battle scene without ground.
    qorScene& lay_scene() {
        // Cleared first, because the assignment below destroys the old scene.
        battle.scene = nullptr;
        scene = std::make_unique<qorScene>(-100.0f, -100.0f, 100.0f, 100.0f, 4, 4, mission_clock);
        battle.scene = scene.get();
        // Both faces were filed in the scene just replaced, so the old pointers would dangle.
        upper = lower = nullptr;
        return *scene;
    }
    // The test ground: level at z = 0 for x below 1 and at edge_z from there; with a far_z, level at far_z
    // from x = 1.5 on. The lower face takes the flags and, when given, the slope of a normal (x, 0, z)
    // through its edge at x = 1.
    void lay_ground(float edge_z = 0.0f, float far_z = NAN,
                    std::uint32_t lower_flags = default_body_part_flags, float slope_x = 0.0f) {
        qorScene& s = lay_scene();
        upper = file_level_face(s, -100, -100, 1, 100, 0.0f);
        // Without a far_z the lower face runs to the scene's border; with one it is a strip half a
        // metre wide.
        const float lower_end = std::isnan(far_z) ? 100.0f : 1.5f;
        if (slope_x == 0.0f) {
            lower = file_level_face(s, 1, -100, lower_end, 100, edge_z);
        } else {
            // slope_x is the normal's x over its z, which is the fall per metre along x. With 0.6
            // / 0.79 = 0.759 and an end at x = 1.5 the face drops 0.38 m.
            const float end_z = edge_z - slope_x * (lower_end - 1.0f);
            // The corners run anticlockwise seen from above, which makes the normal look up.
            lower = file_ground_face(s, {{1, -100, edge_z, 0},
                                         {lower_end, -100, end_z, 0},
                                         {lower_end, 100, end_z, 0},
                                         {1, 100, edge_z, 0}});
        }
        lower->flags = lower_flags;
        if (!std::isnan(far_z)) file_level_face(s, 1.5f, -100, 100, 100, far_z);
    }
    // A soldier facing +x on the upper ground.
    Agent& walker(float x, float forward_speed, int controller) {
        Agent& a = spawn();
        a.controller = controller;
        // Forward is (-sin yaw, cos yaw), so a yaw of minus a quarter turn gives (1, 0).
        a.set_yaw(-1.5707964f);
        a.position = {x, 0, 0, 0};
        a.ground_face = upper;
        // Index 1 is the forward speed, index 0 the side speed.
        a.speed[1] = forward_speed;
        return a;
    }
};

TEST_F(Movement_step, StandingStillKeepsZeroVelocityAndPlace) {
    Agent& a = walker(0, 0, controller_ai);
    for (int i = 0; i < 10; ++i)
        move_step(a, 1.0f / 60.0f, false);
    // Compared exactly: even the smallest drift would add up over many steps.
    EXPECT_EQ(a.world_velocity.length_squared(), 0.0f);
    EXPECT_EQ(a.position.length_squared(), 0.0f);
    ASSERT_NE(a.character_proxy, nullptr); // kinematic without a physics world
    EXPECT_EQ(a.character_proxy->get_layer(), 3);
}

TEST_F(Movement_step, WalkingFollowsTheHeading) {
    Agent& a = walker(-5, 2.0f, controller_player);
    move_step(a, 0.1f, false);
    EXPECT_NEAR(a.position.x, -5.0f + 2.0f * 0.96f * 0.1f, 1e-4f); // damped by 1 - 0.4 dt
    EXPECT_NEAR(a.position.y, 0.0f, 1e-5f);
    // The damping comes before the move: 2 m/s becomes 1.92 m/s, and 0.1 s of that is 0.192 m,
    // from -5 to -4.808.
    EXPECT_NEAR(a.world_velocity.x, 2.0f * 0.96f, 1e-4f);
}

TEST_F(Movement_step, FirstJumpStepIsCapped) {
    Agent& a = walker(-5, 0.0f, controller_player);
    // Bit 0 of motion_flags means supported by the ground; a jumping agent has it cleared.
    a.motion_flags &= ~1;
    a.free_velocity.z = 4.5f;
    a.position.z = 0.0f;
    const float dt = 1.0f / 60.0f;
    move_step(a, dt, false);
    // The push less one step of gravity, 4.5 - 9.8 / 60 = 4.337 m/s. The upward velocity may reach
    // at most 1.5 times this, 6.505 m/s.
    const float impulse = 4.5f - 9.8f * dt;
    EXPECT_LE(a.position.z, 4.5f * dt + impulse + 1e-5f);
    EXPECT_GT(a.position.z, 0.0f);
    EXPECT_LE(a.world_velocity.z, 1.5f * impulse + 1e-4f);
    // The step uses the push up, so the next one does not add it again.
    EXPECT_EQ(a.free_velocity.z, 0.0f);
    EXPECT_EQ(a.motion_flags & 1, 0);
}

TEST_F(Movement_step, PushOffsetDecaysWithinBoundsWithoutChangingSign) {
    // Both signs, with values beyond the 0.3 bound, inside it and close to zero, where a decay by
    // fixed amounts could overshoot.
    const float starts[] = {0.5f, 0.3f, 0.01f, 0.0005f, -0.0005f, -0.01f, -0.3f, -2.0f};
    for (float start : starts) {
        float p[3] = {start, start, start};
        for (int step = 0; step < 600; ++step) {
            decay_push_offset(p, 1.0f / 60.0f);
            for (int i = 0; i < 3; ++i) {
                // Holds from the first step on, so a start of -2.0 is cut to the bound at once.
                EXPECT_LE(std::fabs(p[i]), 0.3f) << start;
                // A product below zero would mean that the offset had swung to the other side;
                // reaching zero is allowed.
                EXPECT_GE(p[i] * start, 0.0f) << start;
            }
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(std::fabs(p[i]), 0.01f) << start << " part " << i;
    }
    // The two signs do not mirror each other: 0.2 loses 1.2 * 0.1 and ends at 0.08, while -0.2 is
    // scaled by 1 + 0.5 * -0.9 = 0.55 and ends at -0.11.
    float p[3] = {0.2f, 0.0f, -0.2f};
    decay_push_offset(p, 0.1f);
    EXPECT_NEAR(p[0], 0.2f - 1.2f * 0.1f, 1e-6f);
    EXPECT_NEAR(p[2], -0.2f * (1.0f + 0.1f * 5.0f * (-0.2f - 0.7f)), 1e-6f);
}

TEST_F(Movement_step, CollidingRemovesTheInwardPartWithFriction) {
    qorVector v{-2, 1, 0, 0};
    // The velocity is changed in place; the returned vector is the part taken out, so its x is -2
    // and not +2.
    const qorVector change = collide_velocity_with_normal(v, {1, 0, 0, 0});
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f - 0.8f, 1e-6f);
    EXPECT_NEAR(change.x, -2.0f, 1e-6f);
    // A velocity that already leaves the surface has no inward part and stays as it is.
    qorVector away{2, 0, 0, 0};
    collide_velocity_with_normal(away, {1, 0, 0, 0});
    EXPECT_EQ(away.x, 2.0f);
}

TEST_F(Movement_step, DropsAndSteps) {
    struct Case {
        const char* name;
        float drop;
        float speed;
        int controller;
        bool moved;
        bool supported;
    } cases[] = {
        {"AI refuses a 2.6 m drop", -2.6f, 2.0f, controller_ai, false, true},
        {"AI running at 5 m/s falls", -2.6f, 5.0f, controller_ai, true, false},
        {"player walks off", -2.6f, 2.0f, controller_player, true, false},
        {"0.7 m step down stays supported", -0.7f, 2.0f, controller_player, true, true},
        {"too high a step up", 1.6f, 2.0f, controller_player, false, true},
    };
    for (const Case& c : cases) {
        lay_ground(c.drop);
        // One centimetre before the edge. At 2 m/s a step of 0.05 s covers 0.098 m and ends near x
        // = 1.088, while a refused step leaves 0.99, so 0.995 tells the two apart.
        Agent& a = walker(0.99f, c.speed, c.controller);
        move_step(a, 0.05f, false);
        EXPECT_EQ(a.position.x > 0.995f, c.moved) << c.name;
        // A refused step keeps the agent supported on the upper ground; only walking over a deep
        // drop clears the bit.
        EXPECT_EQ((a.motion_flags & 1) != 0, c.supported) << c.name;
    }
}

TEST_F(Movement_step, WallFacesNeverReadAboveTheirTopCorner) {
    // A warped wall face: its first three corners span a plane rising 20 m a metre towards -x (normal
    // (0.99875, 0, 0.05)) that reads 5 m where the walker arrives, x = 1.09; its fourth corner lies
    // far below that plane, and no corner is above 0.
    qorScene& s = lay_scene();
    // lay_scene clears the face pointers, and walker takes its ground face from this one.
    upper = file_level_face(s, -100, -100, 1, 100, 0.0f);
    const qorQuad* wall = file_ground_face(
        s, {{1.34f, -10, 0, 0}, {1.38f, 0, -0.8f, 0}, {1.34f, 10, 0, 0}, {0.18f, 0, -1.0f, 0}});
    ASSERT_NEAR(wall->normal.z, 0.05f, 1e-3f);
    // From the corner at x = 1.34 the plane climbs 20 m a metre over 0.25 m. Taken at its word, it
    // would be a step up of 5 m and would stop the walker.
    ASSERT_NEAR(wall->face_height_at({1.09f, 0, 0, 0}), 5.0f, 1e-3f);
    Agent& a = walker(0.99f, 2.0f, controller_player);
    move_step(a, 0.05f, false);
    // Capped at the corners' height 0, the wall is no step up.
    EXPECT_GT(a.position.x, 0.995f);
    EXPECT_EQ(a.position.z, 0.0f);
    // The counterpart: the corners of this face really are 5 m up, so the cap does not lower it.
    lay_ground(5.0f);
    Agent& b = walker(0.99f, 2.0f, controller_player);
    move_step(b, 0.05f, false);
    EXPECT_EQ(b.position.x, 0.99f); // a level face 5 m up is refused
}

TEST_F(Movement_step, HorseLooksAheadBeforeSteppingOntoASteepFlaggedFace) {
    struct Case {
        const char* name;
        bool horse;
        float far;
        bool moved;
    } cases[] = {
        {"horse, ground goes on", true, 0.1f, true},
        {"horse, ground drops away", true, -0.5f, false},
        {"horse, ground rises", true, 0.3f, false},
        {"soldier, ground drops away", false, -0.5f, true},
    };
    for (const Case& c : cases) {
        // The lower face slopes down along x (its normal z below 0.8), the ground beyond it is level.
        lay_ground(0.0f, c.far, default_body_part_flags | 0x80000u, 0.6f / 0.79f);
        ASSERT_LT(lower->normal.z, 0.8f);
        // Set up by hand, because walker spawns a soldier only.
        Agent& a = spawn(c.horse);
        a.controller = controller_player;
        a.set_yaw(-1.5707964f);
        a.position = {0.99f, 0, 0, 0};
        a.ground_face = upper;
        a.speed[1] = 2.0f;
        move_step(a, 0.05f, false);
        EXPECT_EQ(a.position.x > 0.995f, c.moved) << c.name;
        // A refused step must leave the ground face alone too, or place and face would no longer
        // match.
        EXPECT_EQ(a.ground_face, c.moved ? lower : upper) << c.name;
    }
}

TEST_F(Movement_step, RootMotionMovesTheBodyButStaysOutOfTheVelocity) {
    const int code = 300;
    actions.actions[code].flags = 0x4000;
    actions.actions[code].sequences = std::make_unique<Action_sequence[]>(1);
    actions.actions[code].sequence_count = 1;
    actions.actions[code].sequences[0].duration = 0.5f;
    actions.actions[code].sequences[0].displacement[1] = 1.0f; // 1 m forward over 0.5 s
    qorStrategic_entity body;
    Agent& a = walker(-5, 0.0f, controller_player);
    a.action_channels[lower_channel].action = code;
    a.action_channels[lower_channel].anim_variant = 0;
    move_step(a, 0.1f, false);
    // The action already plays here, so the missing body entity is the only thing that holds the
    // root motion back.
    EXPECT_EQ(a.position.x, -5.0f); // no body entity: no root motion
    a.body_entity = &body;
    move_step(a, 0.1f, false);
    // The entity is a local of this test and the agent outlives it, so the pointer is taken away
    // again.
    a.body_entity = nullptr;
    // 1 m over 0.5 s is 2 m/s, which gives 0.2 m in a step of 0.1 s.
    EXPECT_NEAR(a.position.x, -5.0f + 0.2f, 1e-5f); // forward is +x
    EXPECT_NEAR(a.world_velocity.length(), 0.0f, 1e-5f);
}

TEST_F(Movement_step, MovingGroundCarriesTheAgent) {
    auto* deck = static_cast<qorStrategic_entity*>(scene->create_entity(entity_type_strategic));
    // Runs before the frames are set, so that the step reads the values written below.
    scene->update_entities(0.0f);
    deck->previous_frame.o = {0, 0, 0, 1};
    // 0.1 m since the previous frame in a step of 0.1 s makes 1 m/s.
    deck->frame.o = {0.1f, 0, 0, 1};
    deck->moved = 1;
    // Ties the face under the walker to the deck; the step finds the moving entity through this
    // id.
    upper->owner_id = deck->id;
    Agent& a = walker(-5, 0.0f, controller_player);
    move_step(a, 0.1f, false);
    EXPECT_NEAR(a.position.x, -5.0f + 0.1f * 0.96f, 1e-5f); // 1 m/s from the deck, damped
    a.ground_entity_frames = 1;                             // just got on: not carried yet
    // The first step left the deck's speed in the velocity, which would move the agent even
    // without being carried.
    a.world_velocity = {};
    move_step(a, 0.1f, false);
    EXPECT_NEAR(a.position.x, -5.0f + 0.1f * 0.96f, 1e-5f);
}

TEST_F(Movement_step, LandingActionsAndFallDamage) {
    struct Case {
        float fall_speed;
        float smoothed;
        int action;
        bool hurt;
    } cases[] = {{-10.0f, -10.0f, 5, false}, {-10.4f, -5.0f, 6, false}, {-12.0f, -9.0f, 6, true}};
    // The falls at 10.0 and 10.4 m/s lie on either side of the change from action 5 to action 6;
    // neither hurts, the one at 12 m/s does.
    for (const Case& c : cases) {
        Agent& a = walker(-5, 0.0f, controller_player);
        a.motion_flags &= ~1;
        // Low enough to reach the ground within the step: 10 m/s covers 0.167 m in 1/60 s.
        a.position.z = 0.1f;
        // Adds back the gravity of the one step: for -10 the agent starts at -9.837 and gravity
        // brings it to -10.
        a.world_velocity = {0, 0, c.fall_speed + 9.8f / 60.0f, 0};
        a.smoothed_velocity = {0, 0, c.smoothed, 0};
        move_step(a, 1.0f / 60.0f, false);
        EXPECT_EQ(a.motion_flags & 1, 1) << c.fall_speed;
        EXPECT_EQ(a.position.z, 0.0f);
        EXPECT_EQ(a.action_channels[lower_channel].next_action, c.action) << c.fall_speed;
        // A hard landing stores a fall blow (damage type 3) on the soldier at once.
        EXPECT_EQ(a.has_stored_blow != 0, c.hurt) << c.fall_speed;
        if (c.hurt) {
            EXPECT_EQ(a.stored_blow.damage_type, 3);
            EXPECT_GT(a.stored_blow.raw_damage, 0.0f);
        }
    }
}

TEST_F(Movement_step, NoGroundFallsBackToAKnownFaceOrStays) {
    lay_scene(); // nothing to stand on
    Agent& a = walker(0, 2.0f, controller_player);
    a.motion_flags &= ~1;
    qorQuad known({5, 5, 2, 0}, {6, 5, 2, 0}, {6, 6, 2, 0}, {5, 6, 2, 0});
    known.corners[0] = {5, 5, 2, 0};
    a.ground_face = &known;
    move_step(a, 0.05f, false);
    // The agent is put at the first corner of its last known face in x, and 8 m above that
    // corner's height of 2.
    EXPECT_FLOAT_EQ(a.position.x, 5.0f);
    EXPECT_FLOAT_EQ(a.position.z, 10.0f);

    // Emptied so that the search below can only find the message of this second step.
    Engine_log.reset();
    Agent& b = walker(0, 2.0f, controller_player);
    // With neither ground nor a known face there is nowhere to go, so the agent stays and the log
    // says so.
    b.ground_face = nullptr;
    move_step(b, 0.05f, false);
    EXPECT_EQ(b.position.x, 0.0f);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("no ground under agent"), std::string::npos);
}

TEST_F(Movement_step, NothingNonFiniteIsCommitted) {
    // Bad numbers come in two ways, through the input speed and through the velocity kept from
    // before.
    Agent& a = walker(0, NAN, controller_player);
    a.motion_flags &= ~1;
    a.world_velocity = {INFINITY, 0, 0, 0};
    move_step(a, 0.05f, false);
    EXPECT_TRUE(std::isfinite(a.position.x) && std::isfinite(a.position.z));
    // The proxy keeps a position of its own, which has to stay finite as well.
    EXPECT_TRUE(std::isfinite(a.character_proxy->position.x));
}

TEST_F(Movement_step, CellStepsOnePerCellAndNoOffsetForRiders) {
    fixture_role = 2;
    Agent& a = walker(0, 0, controller_player);
    a.position = {61.0f, -1.0f, 0.0f, 0.0f};
    replicate_position(a);
    // One message for each cell border crossed, not one with a count; x is sent before y.
    ASSERT_EQ(replication.cell_steps.size(), 4u); // three up in x, one down in y
    EXPECT_EQ(replication.cell_steps[0].axis, 0);
    EXPECT_EQ(replication.cell_steps[2].step, 1);
    EXPECT_EQ(replication.cell_steps[3].axis, 1);
    EXPECT_EQ(replication.cell_steps[3].step, -1);
    // One offset for the whole call, however many cells it crossed.
    EXPECT_EQ(replication.offsets_sent, 1);

    a.horse_id = 7;
    a.position.x = 45.0f;
    replicate_position(a);
    // Only the border between 61 and 45 is sent, so the agent remembers the cell it last sent. A
    // rider still sends cells but no offset.
    EXPECT_EQ(replication.cell_steps.size(), 5u);
    EXPECT_EQ(replication.offsets_sent, 1);

    fixture_role = role_client;
    a.position.x = 0.0f;
    replicate_position(a);
    // A client sends nothing, though x moved another 45 m.
    EXPECT_EQ(replication.cell_steps.size(), 5u);
}

TEST(Agent_contact_filter, TableOfContactEvents) {
    Agent human;
    human.is_horse = 0;
    Agent horse;
    horse.is_horse = 1;
    // The one part in the table; the other cases pass null, which the filter has to accept.
    qorQuad sloped;
    sloped.flags = 0x80000;
    struct Case {
        const char* name;
        const Agent* agent;
        int layer;
        qorVector normal;
        const qorBody_part* part;
        int shape;
        bool kept;
    } cases[] = {
        {"other soldier", &human, 2, {1, 0, 0, 0}, nullptr, shape_kind_convex, false},
        {"horse layer", &human, 12, {1, 0, 0, 0}, nullptr, shape_kind_convex, false},
        {"scene box", &human, 4, {1, 0, 0, 0}, nullptr, shape_kind_convex, true},
        {"dynamic prop", &human, 13, {1, 0, 0, 0}, nullptr, shape_kind_convex, true},
        {"mesh without triangle", &human, 4, {1, 0, 0, 0}, nullptr, shape_kind_mesh_without_triangle, false},
        {"sloped body, soldier", &human, 4, {0.8f, 0, 0.6f, 0}, &sloped, shape_kind_convex, false},
        {"sloped body, horse", &horse, 4, {0.8f, 0, 0.6f, 0}, &sloped, shape_kind_convex, true},
        {"hit capsule", &human, 15, {1, 0, 0, 0}, nullptr, shape_kind_convex, true},
        {"one-sided from behind", &human, 6, {0, -1, 0, 0}, nullptr, shape_kind_convex, true},
        {"one-sided from the front", &human, 7, {0, 1, 0, 0}, nullptr, shape_kind_convex, false},
        {"one-sided 16", &human, 16, {0, -0.6f, 0.8f, 0}, nullptr, shape_kind_convex, true},
    };
    for (const Case& c : cases) {
        qorProxy_contact contact;
        contact.layer = c.layer;
        contact.normal = c.normal;
        contact.part = c.part;
        contact.shape_kind = c.shape;
        EXPECT_EQ(agent_keeps_contact(*c.agent, contact), c.kept) << c.name;
    }
}

TEST(Agent_contact_filter, TrianglesByTheirOwnNormalAndTheJumpLedgeRule) {
    // No fixture prepares the clocks here, and the jump timer below depends on them.
    reset_clocks();
    Agent a;
    a.is_horse = 0;
    qorProxy_contact c;
    c.layer = 4;
    c.shape_kind = shape_kind_triangle;
    // Anticlockwise from above: the face looks up.
    c.triangle[0] = {0, 0, 0, 0};
    c.triangle[1] = {1, 0, 0, 0};
    c.triangle[2] = {0, 1, 0, 0};
    c.normal = {0, 0, 1, 0};
    c.position = {0.5f, 0.0f, 0.3f, 0};
    // Half a metre off the axis and 0.3 m up, yet kept, because no jump is running.
    EXPECT_TRUE(agent_keeps_contact(a, c));
    c.normal = {0, 0, -1, 0}; // the point is on the face's back
    EXPECT_FALSE(agent_keeps_contact(a, c));

    // A ledge below 0.75 m off the axis is passed over while the jump runs.
    c.normal = {0, 0, 1, 0};
    // A timer set to -1 is still counting towards zero, which means that the jump runs.
    a.jump_timer.reset(-1.0f);
    EXPECT_FALSE(agent_keeps_contact(a, c));
    // The distance from the axis is only 0.014 m.
    c.position = {0.01f, 0.01f, 0.3f, 0}; // under the axis: kept
    EXPECT_TRUE(agent_keeps_contact(a, c));
    c.position = {0.5f, 0.0f, 0.8f, 0}; // above the ledge height
    EXPECT_TRUE(agent_keeps_contact(a, c));
}

} // namespace
