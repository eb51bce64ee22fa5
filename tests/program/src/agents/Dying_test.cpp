// Dying bodies: the hand-over without ragdolls, fleeing riders and horses fading together, and real
// ragdolls in a physics world: the death impulse's window, the ends of a ragdoll, a broken ragdoll.
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_proxy.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/program/src/agents/Battle_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Keeps the id rather than a reference to the agent, so a record stays as it was while the agent
// goes on changing.
struct Corpse_call {
    int agent;
    bool snap, force;
};
// The mission's part: the bodies handed over to it.
struct Corpse_recorder : Null_battle_mission_service {
    std::vector<Corpse_call> corpses;
    // Only records the call. The state changes the tests check on the agent, such as
    // body_handed_over, therefore come from the dying code itself.
    void add_corpse(Agent& agent, bool snap, bool force) override {
        corpses.push_back({agent.id, snap, force});
    }
};
// Outlives a single test, so SetUp empties it. The order of the ids matters, because the fading
// test compares the whole list.
inline std::vector<int> faded;

// A three-bone chain standing up: hips, chest and head, each with a ragdoll capsule.
void make_chain_model(qorSkeleton_model& model) {
    model.bone_count = 3;
    model.bones.resize(3);
    const float heights[3] = {1.0f, 0.35f, 0.35f};
    const float masses[3] = {12.0f, 8.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        qorBone_record& b = model.bones[static_cast<std::size_t>(i)];
        // Gives -1 for the hips, which makes them the root, then 0 for the chest and 1 for the
        // head.
        b.parent = i - 1;
        // Each height is an offset from the parent bone, so the standing chain has its bones at
        // 1.0, 1.35 and 1.7.
        b.local_frame.o = {0.0f, 0.0f, heights[i], 1.0f};
        b.physics.mass = masses[i];
        b.physics.socket_direction = {0.0f, 0.0f, 1.0f, 0.0f};
        b.physics.plane_direction = {1.0f, 0.0f, 0.0f, 0.0f};
        b.physics.cone_limits[0] = -0.3f;
        b.physics.cone_limits[1] = 0.5f;
        b.physics.twist_limits[0] = -0.2f;
        b.physics.twist_limits[1] = 0.2f;
        b.physics.plane_limits[0] = -0.5f;
        b.physics.plane_limits[1] = 0.5f;
        qorBone_body capsule;
        capsule.radius = i == 0 ? 0.14f : 0.1f;
        capsule.points[1] = {0.0f, 0.0f, 0.3f, 0.0f};
        b.physics.bodies.push_back(capsule);
        // Refers by index to the capsule just pushed, the bone's only body.
        b.physics.ragdoll_bodies.push_back(0);
    }
    // Has to come last, once parents, frames and bodies are filled in for all three bones.
    model.finish_bones();
}

// Records the bodies a host says faded out.
struct Fading_network : Recording_network {
    void send_agent_faded(int agent) override { faded.push_back(agent); }
};

// Each test spawns agents with body(), marks them dead with kill() or sets the retreat fields by
// hand, and then moves time with advance(). Results are read from the agent, from corpses and from
// faded. The physics world is optional: without a call to with_world() the same steps run with no
// simulation.
class Dying : public Battle_fixture {
  protected:
    Corpse_recorder mission;
    std::vector<Corpse_call>& corpses = mission.corpses;
    Fading_network fading;
    Config saved_config;
    qorSkeleton_model model;
    qorScene* scene = nullptr;

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
        saved_config = config;
        faded.clear();
        program_context().set_battle_mission(mission); // the fixture puts the previous provider back
        install_network(fading);
        make_chain_model(model);
        // Runs on mission_clock, the clock that advance() moves by hand.
        scene = new qorScene(-50.0f, -50.0f, 100.0f, 100.0f, 6, 6, mission_clock);
        auto* ground = new qorQuad({-50, -50, 0, 0}, {50, -50, 0, 0}, {50, 50, 0, 0}, {-50, 50, 0, 0});
        ground->transform(qorFrame{});
        scene->add_body_part(ground);
        battle.scene = scene;
        physics_manager().reset();
    }
    // The order matters: ragdolls end while the physics world still exists, agents give up their
    // bodies while the scene still exists, and only then are the world and the scene taken down.
    // The configuration is restored because the tests change ragdoll_limit in the global one.
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) {
                if (a->ragdoll_active) a->end_ragdoll(true);
                a->destroy();
                // Leaves the base fixture's TearDown no pointer to an entity of the deleted scene.
                a->body_entity = nullptr;
            }
        physics_manager().reset();
        delete scene;
        config = saved_config;
        Battle_fixture::TearDown();
    }

    // Lays a flat ground at height 0 over the same square as the scene's quad. The tests call this
    // before body(), so the world is there when the proxies are made.
    void with_world() {
        physics_manager().create_world({-60, -60, -20, 0}, {60, 60, 60, 0});
        const std::vector<qorVector> corners = {
            {-50, -50, 0, 0}, {50, -50, 0, 0}, {50, 50, 0, 0}, {-50, 50, 0, 0}};
        // Two triangles share the diagonal from corner 0 to corner 2, both wound so that they face
        // up.
        qorRigid_body* ground = qorPhysics_manager::create_fixed_mesh_body(corners, {0, 1, 2, 0, 2, 3});
        physics_manager().set_collision_filter_info(ground, layer_terrain);
        physics_manager().add_rigid_body(ground, nullptr);
    }

    Agent& body(bool horse = false) {
        Agent& a = spawn(horse);
        a.position = {0.0f, 0.0f, 0.0f, 0.0f};
        create_agent_body_entity(a, *scene, &model);
        create_physics_proxy(a);
        update_ragdoll(a);
        return a;
    }

    // Dead as the death leaves a body: out, timers restarted, the ragdoll allowed after delay.
    static void kill(Agent& a, float ragdoll_delay = 0.5f) {
        a.life_state = life_killed;
        a.body_state = body_state_out;
        a.body_state_timer.restart();
        // The negative start makes the timer reach zero only after the delay. With 0.001 the
        // ragdoll is already allowed at the first step of 1/60 s, about 0.017 s.
        a.ragdoll_timer.reset(-ragdoll_delay);
    }

    // Steps while t is below seconds, so advance(a, 1.0f / 60.0f) is exactly one step. Physics
    // moves first, so that the dying step and the ragdoll update see this frame's bodies. Only the
    // given agent is updated; a rider or horse linked to it gets no step of its own.
    void advance(Agent& a, float seconds, float dt = 1.0f / 60.0f) {
        for (float t = 0.0f; t < seconds; t += dt) {
            Clocks[mission_clock] += static_cast<std::int64_t>(dt * static_cast<float>(ticks_per_unit));
            a.last_frame_time = dt;
            if (physics_manager().has_world()) physics_manager().step(dt, false);
            a.finish_dying();
            update_ragdoll(a);
        }
    }

    static qorSkeleton* skeleton(const Agent& a) {
        // Needs a body entity that is still attached; a faded agent has none, while a settled
        // corpse keeps it.
        return static_cast<qorStrategic_entity*>(a.body_entity)->skeleton;
    }
};

TEST_F(Dying, WithoutRagdollsTheBodySettlesAndIsHandedOverAfterThreeSeconds) {
    config.ragdoll_limit = 0;
    Agent& a = body();
    kill(a);
    // Stops just short of the three seconds; the 0.2 s further down carries the total to 3.1 s.
    advance(a, 2.9f);
    EXPECT_TRUE(corpses.empty());
    EXPECT_EQ(a.body_state, body_state_out);
    ASSERT_NE(a.character_proxy, nullptr);
    EXPECT_EQ(a.character_proxy->get_layer(), 10) << "the dead body no longer blocks anybody";
    EXPECT_EQ(a.ragdoll_active, 0);
    advance(a, 0.2f);
    ASSERT_EQ(corpses.size(), 1u);
    EXPECT_EQ(corpses[0].agent, a.id);
    EXPECT_FALSE(corpses[0].snap);
    EXPECT_FALSE(corpses[0].force);
    EXPECT_EQ(a.body_state, body_state_handed_over);
    EXPECT_EQ(a.body_handed_over, 1);
    EXPECT_TRUE(skeleton(a)->frozen) << "settled: the pose is frozen into its meshes";
    EXPECT_EQ(a.character_proxy, nullptr);
    advance(a, 5.0f);
    EXPECT_EQ(corpses.size(), 1u) << "handed over once";
}

TEST_F(Dying, AFleeingRiderAndHisHorseFadeOutTogether) {
    fixture_role = 2;
    Agent& rider = body();
    Agent& horse = body(true);
    // The pair is linked from both sides, as either agent may be the one that starts the fading.
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    rider.is_retreating = 1;
    kill(rider);
    // A single call with no time passing: the fade does not wait for the three seconds of a
    // settling body.
    rider.finish_dying();
    EXPECT_EQ(rider.life_state, life_left_battle);
    EXPECT_EQ(horse.life_state, life_left_battle);
    EXPECT_EQ(rider.body_entity, nullptr);
    EXPECT_EQ(horse.body_entity, nullptr);
    EXPECT_EQ(rider.body_state, body_state_handed_over);
    int fading = 0;
    for (int id = battle.fading_out_entities.first_used(); id < battle.fading_out_entities.count;
         battle.fading_out_entities.next_used(id))
        ++fading;
    EXPECT_EQ(fading, 2);
    // The agent that was stepped is reported first, then its partner.
    EXPECT_EQ(faded, (std::vector<int>{rider.id, horse.id}));
    EXPECT_TRUE(corpses.empty());
}

TEST_F(Dying, AFleeingHorseThrowsItsRiderAfterThreeSeconds) {
    Agent& rider = body();
    Agent& horse = body(true);
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    horse.is_retreating = 1;
    // The three seconds are counted from here, though this horse is alive and was never passed to
    // kill().
    horse.body_state_timer.restart();
    advance(horse, 2.9f);
    EXPECT_EQ(horse.rider_id, rider.id);
    advance(horse, 0.2f);
    EXPECT_EQ(horse.rider_id, -1);
    EXPECT_EQ(rider.horse_id, -1);
    EXPECT_EQ(horse.is_retreating, 2);
}

TEST_F(Dying, ARagdollTakesTheImpulseOnlyEarlyAndEndsAtRest) {
    with_world();
    config.ragdoll_limit = 5;
    Agent& a = body();
    kill(a, 0.001f);
    a.impulse_bone = 2;
    a.impulse_direction = {0.0f, 1.0f, 0.2f, 0.0f};
    advance(a, 1.0f / 60.0f);
    ASSERT_EQ(a.ragdoll_active, 1);
    EXPECT_EQ(physics_manager().ragdoll_count, 1);
    for (const qorBone& bone : skeleton(a)->bones)
        EXPECT_NE(bone.rigid_body, nullptr);
    EXPECT_TRUE(skeleton(a)->physics_driven);
    // The push goes forward (+y) while the ragdoll is young; the countdown paces it.
    const float y0 = qorPhysics_manager::get_rigid_body_frame(skeleton(a)->bones[2].rigid_body).o.y;
    // Brings the ragdoll to about 0.32 s, still inside the 0.35 s window for the impulse.
    advance(a, 0.3f);
    EXPECT_GT(qorPhysics_manager::get_rigid_body_frame(skeleton(a)->bones[2].rigid_body).o.y, y0 + 0.05f);
    EXPECT_LE(a.impulse_countdown, 0.025f);
    // Now about 0.42 s old, so the countdown read next must already have stopped.
    advance(a, 0.1f);
    const float countdown = a.impulse_countdown;
    advance(a, 0.2f);
    EXPECT_FLOAT_EQ(a.impulse_countdown, countdown) << "no impulse and no countdown after 0.35 s";
    // The body falls, comes to rest and is handed over by force 0 within the 30 s.
    advance(a, 30.0f, 1.0f / 30.0f);
    EXPECT_EQ(a.ragdoll_active, 0);
    EXPECT_EQ(physics_manager().ragdoll_count, 0);
    ASSERT_EQ(corpses.size(), 1u);
    EXPECT_TRUE(corpses[0].snap);
    EXPECT_FALSE(corpses[0].force);
    EXPECT_EQ(a.body_state, body_state_handed_over);
    EXPECT_LT(a.movement_frame.o.z, 0.5f) << "the body lies on the ground";
    EXPECT_GT(a.movement_frame.o.z, -0.2f);
}

TEST_F(Dying, ABrokenRagdollEndsAtOnceWithTheWarning) {
    with_world();
    config.ragdoll_limit = 5;
    Agent& a = body();
    kill(a, 0.001f);
    advance(a, 1.0f / 60.0f);
    ASSERT_EQ(a.ragdoll_active, 1);
    // The pose update refuses a root out of range and stops following the bodies.
    qorFrame far;
    far.o = {2e6f, 0.0f, 0.0f, 1.0f};
    physics_manager().set_rigid_body_frame(skeleton(a)->bones[0].rigid_body, far);
    // Empties the log so that the warning found below can only come from this pose update.
    Engine_log.reset();
    a.pose_from_ragdoll();
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("\nWarning: Invalid ragdoll status!"),
              std::string::npos);
    EXPECT_FALSE(skeleton(a)->physics_driven);
    // The dying step ends it with force while an impulse runs.
    a.impulse_bone = 0;
    // Called directly instead of through advance(), so no physics step or ragdoll update comes
    // between the refused pose and the forced end.
    a.finish_dying();
    EXPECT_EQ(a.ragdoll_active, 0);
    ASSERT_EQ(corpses.size(), 1u);
    EXPECT_TRUE(corpses[0].force);
}

TEST_F(Dying, AKnockedDownRiderFallsOnWithItsHorsesSpeed) {
    with_world();
    config.ragdoll_limit = 5;
    Agent& rider = body();
    Agent& horse = body(true);
    rider.position = {0.0f, 0.0f, 1.2f, 0.0f};
    // body() placed the rider at the origin, so the ragdoll state is brought up to date again for
    // the raised position.
    update_ragdoll(rider);
    rider.horse_id = horse.id;
    horse.world_velocity = {0.0f, 8.0f, 0.0f, 0.0f};
    kill(rider, 0.001f);
    rider.death_horse = horse.id;
    advance(rider, 1.0f / 60.0f);
    ASSERT_EQ(rider.ragdoll_active, 1);
    EXPECT_FLOAT_EQ(rider.inherited_velocity.y, 8.0f);
    // The horse is gone: the bodies keep the horse's pace every frame.
    horse.in_use = 0;
    const float y0 = rider.movement_frame.o.y;
    // At 8 units per second a quarter second covers about 2, so the limit of 1.0 below leaves room
    // for losses but fails if the pace is dropped.
    advance(rider, 0.25f);
    EXPECT_GT(rider.movement_frame.o.y - y0, 1.0f);
}

} // namespace
