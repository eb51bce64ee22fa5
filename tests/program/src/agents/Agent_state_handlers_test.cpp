/*
 * Checks how an agent takes in state sent by a host: positions, angles, action codes and plain
 * stored fields. apply_agent_field stores a value under a field number, while accepts_message_kind
 * separately answers whether an agent takes that field. Positions and angles are set at once, and
 * the jump is kept in a correction or smoothing field so that the display can ease out of it.
 * Action codes go through the lower and upper setters, which need a body whose skeleton suits the
 * action's animation; the fixture therefore holds a human and a horse with different bone counts.
 */
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/agents/Action_codes.h"

#include "Battle_fixture.h"
#include "program/src/data/Item_kind.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;

// A skeleton of a bone count and an animation with one track per bone.
struct Body {
    qorSkeleton_model model;
    qorSkeleton_anim anim;
    qorStrategic_entity entity;

    explicit Body(int bones) {
        model.bones.resize(static_cast<std::size_t>(bones));
        // Bone 0 stays the root and each later bone hangs from the one before it, which gives a
        // single chain.
        for (int b = 1; b < bones; ++b)
            model.bones[static_cast<std::size_t>(b)].parent = b - 1;
        model.finish_bones();
        anim.channels.resize(static_cast<std::size_t>(bones));
        entity.skeleton = new qorSkeleton;
        entity.skeleton->set_channel_count(2);
        entity.skeleton->init_from_model(model);
    }
};

class Agent_state_handlers : public Battle_fixture {
  protected:
    // With 20 bones here and 28 in the horse, an animation with one track per bone fits one body
    // and not the other.
    Body human{20};
    Body horse_body{28};

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
        // Codes 10, 11 and 184 carry the human's tracks and 12 the horse's, which makes 12 the
        // foreign action in the tests below.
        for (int code : {10, 11, 184})
            give_animation(code, &human.anim);
        give_animation(12, &horse_body.anim);
    }
    // The sequence gets a plain pointer; the animation stays part of a Body member of the fixture.
    void give_animation(int code, qorSkeleton_anim* anim) {
        Animation_action& a = actions.actions[code];
        a.sequences = std::make_unique<Action_sequence[]>(1);
        a.sequence_count = 1;
        a.sequences[0].animation = anim;
    }
    Agent& human_agent() {
        Agent& a = spawn();
        a.body_entity = &human.entity;
        return a;
    }
    void TearDown() override {
        // The bodies are members of the fixture, so the agents let go of them before the base
        // tears down. The loop walks the whole capacity and skips ids that have no agent.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        Battle_fixture::TearDown();
    }
};

TEST_F(Agent_state_handlers, AcceptsByFieldAndRiding) {
    Agent& horse = spawn(true);
    Agent& rider = spawn();
    Agent& walker = spawn();
    rider.horse_id = 0; // id 0 names a horse too: only -1 means none
    // A rider takes no position of its own, because its horse's message places it. Forward speed
    // is taken by the horse and refused by both humans, mounted or not.
    struct Case {
        const Agent* agent;
        int field;
        bool accepted;
    } cases[] = {
        {&rider, agent_field_position, false}, {&horse, agent_field_position, true},
        {&walker, agent_field_position, true}, {&horse, agent_field_speed_y, true},
        {&walker, agent_field_speed_y, false}, {&rider, agent_field_speed_y, false},
        {&rider, agent_field_look_yaw, true},  {&walker, agent_field_crouch_mode, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.agent->accepts_message_kind(c.field), c.accepted) << c.agent->id << " field " << c.field;
}

TEST_F(Agent_state_handlers, PositionIsCellRelativeAndSmoothed) {
    Agent& horse = spawn(true);
    Agent& rider = spawn();
    horse.rider_id = rider.id;
    rider.horse_id = horse.id;
    // Leftovers on the rider, which the horse's message has to clear.
    rider.position_correction = {0.5f, 0.5f, 0.5f, 0.0f};
    rider.correction_budget = 2.0f;
    horse.position = {41.0f, 62.0f, 3.0f, 0.0f};
    // x and y arrive relative to a cell 20 wide: 2 x 20 + 1.5 = 41.5 and 3 x 20 + 2.25 = 62.25.
    // The height 3.5 is used as it is.
    horse.coarse_cell[0] = 2;
    horse.coarse_cell[1] = 3;
    // The clock is moved on so that an elapsed time of 0 below can come only from a restarted
    // timer.
    Clocks[mission_clock] += 5 * ticks_per_unit;
    Replicated_field_value v;
    v.vector = {1.5f, 2.25f, 3.5f, 0.0f};
    ASSERT_TRUE(apply_agent_field(horse, agent_field_position, v));
    EXPECT_FLOAT_EQ(horse.position.x, 41.5f);
    EXPECT_FLOAT_EQ(horse.position.y, 62.25f);
    EXPECT_FLOAT_EQ(horse.position.z, 3.5f);
    // The displayed point stays where it was.
    EXPECT_FLOAT_EQ(horse.position.x + horse.position_correction.x, 41.0f);
    // The correction is old minus new: 62 - 62.25 = -0.25.
    EXPECT_FLOAT_EQ(horse.position.y + horse.position_correction.y, 62.0f);
    EXPECT_FLOAT_EQ(horse.position.z + horse.position_correction.z, 3.0f);
    EXPECT_FLOAT_EQ(horse.received_position.y, 62.25f);
    EXPECT_EQ(horse.received_position_timer.get_elapsed_time(), 0.0f);
    // The rider sits where its horse now is, without a correction of its own.
    EXPECT_FLOAT_EQ(rider.position.x, 41.5f);
    EXPECT_EQ(rider.position_correction.x, 0.0f);
    EXPECT_EQ(rider.correction_budget, 0.0f);
}

TEST_F(Agent_state_handlers, PredictedPlayerAndItsHorseIgnorePositions) {
    Agent& horse = spawn(true);
    Agent& player = spawn();
    horse.rider_id = player.id;
    player.horse_id = horse.id;
    // While prediction is on, the player's agent and the horse under it both ignore the message.
    // With client_prediction at 0 the same message moves the horse.
    battle.player_agent = player.id;
    Replicated_field_value v;
    v.vector = {5.0f, 5.0f, 5.0f, 0.0f};
    apply_agent_field(player, agent_field_position, v);
    apply_agent_field(horse, agent_field_position, v);
    EXPECT_EQ(player.position.x, 0.0f);
    EXPECT_EQ(horse.position.x, 0.0f);
    battle.client_prediction = 0;
    apply_agent_field(horse, agent_field_position, v);
    EXPECT_EQ(horse.position.x, 5.0f);
}

TEST_F(Agent_state_handlers, AnglesSmoothTheShortWayRound) {
    Agent& a = spawn();
    a.set_yaw(3.1f);
    Replicated_field_value v;
    v.real = -3.1f;
    apply_agent_field(a, agent_field_movement_dirf, v);
    EXPECT_FLOAT_EQ(a.movement_dirf, -3.1f);
    // Old minus new is 6.2, more than half a turn, so a full turn comes off: 6.2 - 6.283 = -0.083.
    EXPECT_NEAR(a.direction_smoothing, 6.2f - 2.0f * pi, 1e-5f);

    // The look yaw: 1000 radians are clamped to 100 pi first; the difference is taken after the setter.
    a.control.set_yaw(0.5f);
    a.set_control_yaw_from_message(1000.0f);
    // 100 pi is fifty whole turns, so the yaw comes out as 0 and the smoothing as 0.5 - 0.
    EXPECT_NEAR(a.control.look_dirf, 0.0f, 1e-4f);
    EXPECT_NEAR(a.look_yaw_smoothing, 0.5f, 1e-4f);
    a.set_control_yaw_from_message(-3.0f);
    // Cleared so that the check sees the step from -3 to 3 alone: -6 + 6.283 = 0.283.
    a.look_yaw_smoothing = 0.0f;
    a.set_control_yaw_from_message(3.0f);
    EXPECT_NEAR(a.look_yaw_smoothing, -6.0f + 2.0f * pi, 1e-5f);
}

TEST_F(Agent_state_handlers, PitchKeepsTheLookVectorUnit) {
    Agent& a = spawn();
    a.control.look_dir = {0.6f, 0.8f, 0.0f, 0.0f};
    Replicated_field_value v;
    v.real = 1.0f; // straight up
    apply_agent_field(a, agent_field_look_pitch, v);
    // Capping z at 0.999 leaves a horizontal part of about 0.0447, so the vector keeps its heading
    // even when looking straight up.
    EXPECT_FLOAT_EQ(a.control.look_dir.z, 0.999f);
    const float g = std::sqrt(1.0f - 0.999f * 0.999f);
    EXPECT_NEAR(a.control.look_dir.x, 0.6f * g, 1e-6f);
    EXPECT_NEAR(a.control.look_dir.y, 0.8f * g, 1e-6f);
    // This is 0 - 1, taken from the received value and not from the capped 0.999.
    EXPECT_FLOAT_EQ(a.look_pitch_smoothing, -1.0f);

    a.control.look_dir = {0.0f, 0.0f, 0.0f, 0.0f}; // no horizontal part: along +y
    a.set_control_pitch(0.6f);
    EXPECT_EQ(a.control.look_dir.x, 0.0f);
    EXPECT_NEAR(a.control.look_dir.y, 0.8f, 1e-6f);
}

TEST_F(Agent_state_handlers, ActionsFromTheHost) {
    Agent& a = human_agent();
    // A stop for a channel that plays nothing changes nothing.
    a.action_channels[0].next_action = 7;
    EXPECT_TRUE(a.set_lower_action_from_message(-101));
    EXPECT_EQ(a.action_channels[0].next_action, 7);

    // A stop decodes its flag word: twice the priority, plus one for the prediction bit.
    a.action_channels[1].action = 10;
    EXPECT_TRUE(a.set_upper_action_from_message(-101));
    EXPECT_EQ(a.action_channels[1].next_action, -1);
    // 101 = 2 x 50 + 1: priority 50 with the prediction bit, which becomes 0x20000000 in the
    // request flags.
    EXPECT_EQ(a.action_channels[1].request_flags, 0x20000000u | 50u);

    // A code outside the action set is dropped; one made for another skeleton is ignored.
    EXPECT_FALSE(a.set_lower_action_from_message(700));
    EXPECT_TRUE(a.set_lower_action_from_message(12));
    EXPECT_EQ(a.action_channels[0].next_action, 7);

    actions.actions[11].master_flags = 0x10000000 | 5;
    // The multiplier slows the crossbow reload to 0.5 and leaves action 11 at speed 1.
    a.reload_speed_multiplier = 0.5f;
    EXPECT_TRUE(a.set_lower_action_from_message(11));
    EXPECT_EQ(a.action_channels[0].next_action, 11);
    EXPECT_EQ(a.action_channels[0].request_flags, 0x10000005u);
    EXPECT_EQ(a.action_channels[0].speed, 1.0f);
    EXPECT_TRUE(a.set_lower_action_from_message(act_reload_crossbow));
    EXPECT_EQ(a.action_channels[0].speed, 0.5f);

    // Without a body nothing happens.
    Agent& bodiless = spawn();
    EXPECT_TRUE(bodiless.set_lower_action_from_message(11));
    EXPECT_EQ(bodiless.action_channels[0].next_action, -1);
}

TEST_F(Agent_state_handlers, UpperActionShowsOrHidesTheRightHandItem) {
    item_kinds = std::make_unique<Item_kind[]>(1);
    item_kind_count = 1;
    Agent& a = human_agent();
    a.items[0].kind = 0;
    a.wielded_item[0] = 0;
    qorMeta_mesh mesh;
    const int index = weapon_slot_to_mesh_index(0);
    ASSERT_GE(index, 0);
    a.body_meshes[index] = &mesh;
    // This flag makes the upper action hide the wielded item's mesh. Action 10 is not given it, so
    // starting 10 shows the mesh again.
    actions.actions[11].master_flags = 0x10000000;
    a.set_upper_action_from_message(11);
    EXPECT_EQ(mesh.visibility_mask, 0u);
    a.set_upper_action_from_message(10);
    EXPECT_EQ(mesh.visibility_mask, 0xFFFFu);
    // The mesh is a local, so the agent must not keep its address beyond the test.
    a.body_meshes[index] = nullptr;
    item_kinds.reset();
    item_kind_count = 0;
}

TEST_F(Agent_state_handlers, PredictedEchoIsIgnoredOnTheClient) {
    Agent& a = human_agent();
    battle.player_agent = a.id;
    fixture_role = role_client;
    // Static, because the member function of a local struct cannot use automatic variables of the
    // enclosing function.
    static int asked_channel, asked_value;
    struct Echoing_network : Recording_network {
        bool prediction_echoes_action(int channel, int value) override {
            asked_channel = channel;
            asked_value = value;
            return value == 11;
        }
    };
    // Static, so that the installed network is still alive after the test body returns.
    static Echoing_network echoing;
    install_network(echoing);
    a.set_lower_action_from_message(11);
    EXPECT_EQ(a.action_channels[0].next_action, -1);
    EXPECT_EQ(asked_channel, 0);
    a.set_upper_action_from_message(10);
    EXPECT_EQ(a.action_channels[1].next_action, 10);
    // A stop on an idle channel changes nothing, so the channel is given an action first.
    a.action_channels[1].action = 10;
    a.set_upper_action_from_message(-7); // the ring is asked with the negated flag word
    // 7 = 2 x 3 + 1: priority 3 with the prediction bit.
    EXPECT_EQ(asked_value, -static_cast<int>(0x20000000u | 3u));
}

TEST_F(Agent_state_handlers, StoredAndCheckedFields) {
    Agent& a = spawn();
    Replicated_field_value v;
    v.integer = 37;
    apply_agent_field(a, agent_field_hit_points, v);
    EXPECT_EQ(a.hit_points, 37.0f);
    // Hit points are kept twice, as a float and as an integer, and one message sets both.
    EXPECT_EQ(a.hit_points_int, 37);
    v.integer = 5;
    apply_agent_field(a, agent_field_crouch_mode, v);
    // A received 5 is stored as 1, not as it came.
    EXPECT_EQ(a.crouch_mode, 1);
    v.integer = -1;
    apply_agent_field(a, agent_field_strafe_state, v);
    EXPECT_EQ(a.strafe_state, -1);
    v.integer = 200;
    apply_agent_field(a, agent_field_group_no, v);
    // 200 does not fit a signed byte, so a group number narrowed to one would show up here as -56.
    EXPECT_EQ(a.group_no, 200);
    v.real = 2.5f;
    // This agent is no horse, so accepts_message_kind would refuse the field, yet
    // apply_agent_field stores it: the two checks are separate.
    apply_agent_field(a, agent_field_speed_y, v);
    EXPECT_EQ(a.speed[1], 2.5f);
    // Values no host sends are dropped.
    v.integer = 6;
    EXPECT_FALSE(apply_agent_field(a, agent_field_wielded_right, v));
    EXPECT_EQ(a.wielded_item[0], -1);
    // Field numbers run from 0 up to the count, which is itself already out of range, as is -1.
    EXPECT_FALSE(apply_agent_field(a, agent_replicated_field_count, v));
    EXPECT_FALSE(apply_agent_field(a, -1, v));
}

} // namespace
