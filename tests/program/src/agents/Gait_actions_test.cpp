/*
 * Checks how speed, wanted speed, held item, turning and mount become an agent's action codes.
 * Speed picks a gait, kept in the low three bits of walk_state; direction and hips column then
 * pick the code, which is requested in next_action of channel 0, while the kneeling stands and
 * lance poses checked here go to channel 1. A rider takes its code from its horse's current action
 * instead. The fixture's tests share global item kinds, module settings, frame time and the
 * mission clock, so they put back what would disturb a later test.
 */
#include "program/src/agents/Gait_actions.h"

#include "Battle_fixture.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Frame_state.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>
#include <memory>

namespace {

TEST(Gait_bands, HysteresisAndDirections) {
    // The thresholds depend on the gait held before: at 0.28 a stander still stands and a walker
    // still walks, and the change comes by 0.31 upwards and by 0.26 downwards. Walk and run
    // overlap the same way at 2.3. One call may cross both bands (0 to 2 at 5.0), and a stored
    // gait of 7, outside 0-2, still ends in the band of its speed.
    const struct {
        int gait;
        float speed;
        int expected;
    } bands[] = {{0, 0.28f, 0}, {1, 0.28f, 1}, {1, 0.26f, 0}, {0, 0.31f, 1}, {1, 2.3f, 1},
                 {2, 2.3f, 2},  {2, 2.2f, 1},  {0, 5.0f, 2},  {2, 0.0f, 0},  {7, 1.0f, 1}};
    for (const auto& b : bands)
        EXPECT_EQ(move_gait_through_bands(b.gait, b.speed), b.expected) << b.gait << " at " << b.speed;

    // x points right and y forward. Beside a sideways part of 1.0, a forward part of 0.4 is
    // ignored while 0.6 makes a diagonal.
    const struct {
        float x, y;
        Gait_direction expected;
    } directions[] = {{1.0f, 0.4f, dir_right},           {1.0f, 0.6f, dir_forward_right},
                      {-1.0f, 0.6f, dir_forward_left},   {0.1f, 1.0f, dir_forward},
                      {0.1f, -1.0f, dir_backward},       {1.0f, -0.6f, dir_backward_right},
                      {-1.0f, -0.6f, dir_backward_left}, {-1.0f, 0.0f, dir_left}};
    for (const auto& d : directions)
        EXPECT_EQ(gait_direction(d.x, d.y), d.expected) << d.x << ", " << d.y;
}

TEST(Gait_codes, TableColumnsAndRidingCodes) {
    // The code is not simply a base plus the column: for a run to the right column 2 is 65 but
    // column 3 is 64. The two hips columns of a forward run lie 5 and 4 above its plain code 26.
    const struct {
        int gait;
        Gait_direction direction;
        int column;
        int expected;
    } codes[] = {
        {gait_run, dir_forward, 0, 26},
        {gait_run, dir_forward, column_hips_minus, 31},
        {gait_run, dir_forward, column_hips_plus, 30},
        {gait_run, dir_right, 2, 65},
        {gait_run, dir_right, 3, 64},
        {gait_run, dir_left, column_hips_minus, 73},
        {gait_run, dir_backward_left, 1, 57},
        {gait_walk, dir_forward, 0, 74},
        {gait_walk, dir_forward, 1, 75},
        {gait_walk, dir_backward, 0, 80},
        {gait_walk, dir_right, 2, 89},
        {gait_walk, dir_left, 3, 94},
        {gait_walk, dir_forward_right, column_hips_plus, 102},
        {gait_walk, dir_backward_left, 2, 113},
        {gait_run, dir_forward_right, 2, 34},
        {gait_walk, dir_forward_left, 3, 106},
        {gait_walk, dir_backward_right, column_hips_minus, 121},
    };
    for (const auto& c : codes)
        EXPECT_EQ(gait_action_code(c.gait, c.direction, c.column, 74), c.expected)
            << c.gait << " " << c.direction << " " << c.column;
    EXPECT_EQ(gait_action_code(gait_walk, dir_forward, 0, 300), 300) << "the agent's own forward walk";

    // Pairs of horse action and rider code. 558 lies among the mapped actions yet falls back to
    // 125, as do 553 and -1.
    const int riding[][2] = {{554, 126}, {555, 129}, {556, 130}, {557, 131}, {559, 134}, {560, 136},
                             {561, 137}, {562, 138}, {563, 139}, {553, 125}, {558, 125}, {-1, 125}};
    for (const auto& r : riding)
        EXPECT_EQ(riding_code_for_horse_action(r[0]), r[1]) << r[0];
}

class Gait_actions : public Battle_fixture {
  protected:
    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
        item_kind_count = 0;
        item_kinds.reset();
    }
    void TearDown() override {
        // The kinds and the crouch setting are globals that outlive the fixture, so they are
        // cleared here or the next test would start with them.
        item_kind_count = 0;
        item_kinds.reset();
        module_settings.can_crouch = 0;
        Battle_fixture::TearDown();
    }
    // Replaces the whole kind table with a single kind, so another item that also names kind 0
    // changes with it. A second call on the same agent swaps the weapon.
    void give_right_hand(Agent& a, std::uint64_t flags) {
        item_kind_count = 1;
        item_kinds = std::make_unique<Item_kind[]>(1);
        item_kinds[0].flags = flags;
        a.items[0].kind = 0;
        a.wielded_item[0] = 0;
    }
    // Reads the requested action, not the playing one. A fresh Action_channel holds -1 here, so
    // tests assign one between steps to keep an earlier request from being read as the new result.
    static int lower(const Agent& a) { return a.action_channels[0].next_action; }
};

TEST_F(Gait_actions, SpeedBandsAndTheRunRule) {
    Agent& a = spawn();
    // At 2.3 the walk and run bands overlap, so the wanted speed decides: wanting 2.5 the same way
    // starts the run, wanting 2.3 keeps the gait held, and wanting -2.5 leaves the agent walking.
    const struct {
        int state;
        float vy;
        float desired_y;
        int gait;
        int code;
    } cases[] = {
        {0, 0.28f, 0.0f, 0, 1}, {1, 0.28f, 0.0f, 1, 74}, {1, 2.3f, 2.3f, 1, 74},
        {1, 2.3f, 2.5f, 2, 26}, {2, 2.3f, 2.3f, 2, 26},  {1, 2.3f, -2.5f, 1, 74}, // wants it the other way
    };
    for (const auto& c : cases) {
        a.action_channels[0] = Action_channel{};
        a.walk_state = c.state;
        a.desired_speed[0] = 0.0f;
        a.desired_speed[1] = c.desired_y;
        update_gait_action(a, {0.0f, c.vy, 0.0f, 0.0f}, 0.0f);
        EXPECT_EQ(a.walk_state & 7, c.gait) << c.state << " at " << c.vy << " wanting " << c.desired_y;
        EXPECT_EQ(lower(a), c.code) << c.state << " at " << c.vy;
    }
}

TEST_F(Gait_actions, SpeedRatioAndCycle) {
    Agent& a = spawn();
    a.walk_state = 2;
    update_gait_action(a, {0.0f, 9.0f, 0.0f, 0.0f}, 0.0f);
    // The cycle duration is the inverse of the speed ratio: 1.8 shortens it to 1 / 1.8, and the
    // walk at 0.75 below has ratio 0.5 and cycle 2.0.
    EXPECT_FLOAT_EQ(a.gait_speed_ratio, 1.8f);
    EXPECT_FLOAT_EQ(a.action_channels[0].cycle_duration, 1.0f / 1.8f);
    a.walk_state = 0;
    update_gait_action(a, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(a.gait_speed_ratio, 0.0f);
    // A ratio of 0 has no inverse, so the duration falls back to 1.
    EXPECT_EQ(a.action_channels[0].cycle_duration, 1.0f);
    a.scale = 0.0f; // a zero scale must not divide by zero
    a.walk_state = 1;
    update_gait_action(a, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(a.gait_speed_ratio, 0.0f);
    EXPECT_EQ(a.action_channels[0].cycle_duration, 1.0f);
    a.scale = 1.0f;
    a.walk_state = 1;
    update_gait_action(a, {0.0f, 0.75f, 0.0f, 0.0f}, 0.0f);
    EXPECT_FLOAT_EQ(a.gait_speed_ratio, 0.5f);
    EXPECT_FLOAT_EQ(a.action_channels[0].cycle_duration, 2.0f);
}

TEST_F(Gait_actions, TurningAndStanceStands) {
    Agent& a = spawn();
    a.walk_state = 0;
    // The last argument is the turn while standing: negative asks for code 12, positive for 13,
    // and zero gives the plain stand of the held weapon's stance.
    update_gait_action(a, {0.0f, 0.0f, 0.0f, 0.0f}, -0.5f);
    EXPECT_EQ(lower(a), 12);
    a.action_channels[0] = Action_channel{};
    update_gait_action(a, {0.0f, 0.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_EQ(lower(a), 13);

    // A crossbow is a staff stance and stands with its own code, crouched on the upper channel.
    give_right_hand(a, item_type_crossbow);
    EXPECT_EQ(get_weapon_stance(a), 2);
    a.action_channels[0] = Action_channel{};
    update_gait_action(a, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(lower(a), 11);
    module_settings.can_crouch = 1;
    a.crouch_mode = 1;
    a.action_channels[0] = Action_channel{}; // the animation update would have released it
    update_gait_action(a, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(a.action_channels[1].next_action, 470);

    const struct {
        std::uint64_t flags;
        bool off_hand;
        int stance;
    } stances[] = {{item_type_one_handed, false, 1}, {item_type_two_handed | 0x200000, false, 3},
                   {item_type_polearm, false, 2},    {item_type_polearm | 0x200000, true, 3},
                   {item_type_bow, false, 1},        {item_type_musket, false, 2}};
    a.crouch_mode = 0;
    for (const auto& s : stances) {
        give_right_hand(a, s.flags);
        // -1 leaves the off hand empty; slot 0 fills it with the very item of the right hand,
        // which is enough for a stance that looks at whether the hand is taken.
        a.wielded_item[1] = s.off_hand ? 0 : -1;
        EXPECT_EQ(get_weapon_stance(a), s.stance) << s.flags;
    }
}

TEST_F(Gait_actions, RiderFollowsItsHorseAndPosesItsLance) {
    Agent& horse = spawn(true);
    Agent& rider = spawn();
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    // The rider follows the action the horse is playing, so the test sets action and not
    // next_action.
    horse.action_channels[0].action = 557;
    update_riding_actions(rider);
    EXPECT_EQ(lower(rider), 131);

    give_right_hand(rider, item_type_polearm | 0x80000000u);
    rider.couched_lance_mode = 1;
    // At 7 the couched pose holds, with code 133 for an empty left hand and 132 for a filled one.
    // At 6, further down, the horse is too slow: the pose becomes 142 and the couched mode is
    // cleared.
    horse.speed[1] = 7.0f;
    update_riding_actions(rider);
    EXPECT_EQ(rider.action_channels[1].next_action, 133);
    rider.items[1].kind = 0; // a shield in the left hand
    rider.wielded_item[1] = 1;
    rider.action_channels[1] = Action_channel{};
    update_riding_actions(rider);
    EXPECT_EQ(rider.action_channels[1].next_action, 132);
    rider.wielded_item[1] = -1;
    horse.speed[1] = 6.0f;
    horse.action_channels[0].action = 553;
    rider.action_channels[1] = Action_channel{};
    update_riding_actions(rider);
    EXPECT_EQ(rider.action_channels[1].next_action, 142);
    EXPECT_EQ(rider.couched_lance_mode, 0);
}

// Moves the clock by hand so that timers on it run out without waiting. The steps add up, and the
// fraction of a tick is cut off.
void advance_mission_clock(float seconds) {
    Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
}

TEST_F(Gait_actions, HipsColumnMovesOncePerTimerStepOneStepAtATime) {
    // Two upper-body animations whose root turns 1 rad one way or the other about the up axis.
    qorSkeleton_model model;
    model.bones.resize(2);
    model.bones[1].parent = 0;
    model.finish_bones();
    qorSkeleton_anim turned[2];
    for (int i = 0; i < 2; ++i) {
        // A quaternion takes half the turn, so 1 rad gives h = 0.5; the values are w first, with
        // the sine on z, the up axis.
        const float h = (i == 0 ? 1.0f : -1.0f) * 0.5f;
        turned[i].channels.resize(2);
        for (qorAnim_channel& c : turned[i].channels) {
            // Two equal keys hold the turn over the whole sequence, so the result does not depend
            // on where in the animation it is sampled.
            c.rotations.times = {0, 10};
            c.rotations.values = {{std::cos(h), 0, 0, std::sin(h)}, {std::cos(h), 0, 0, std::sin(h)}};
        }
    }
    qorStrategic_entity entity;
    entity.skeleton = new qorSkeleton;
    entity.skeleton->set_channel_count(2);
    entity.skeleton->init_from_model(model);
    entity.skeleton->channels[1].weight = 1.0f;
    // Code 300 plays the turn of +1 rad and 301 that of -1 rad.
    for (int code : {300, 301}) {
        Animation_action& a = actions.actions[code];
        a.sequences = std::make_unique<Action_sequence[]>(1);
        a.sequence_count = 1;
        a.sequences[0].animation = &turned[code - 300];
        a.sequences[0].end_frame = 10;
    }

    Agent& a = spawn();
    a.body_entity = &entity;
    a.walk_state = 1;
    a.hips_timer.restart();
    // Gives channel 0 a fresh state, plays the given upper animation and walks forward at 1.0,
    // then returns the hips step with the code it led to.
    const auto walk = [&](int upper) {
        a.action_channels[0] = Action_channel{};
        a.action_channels[1].action = upper;
        a.action_channels[1].anim_variant = 0;
        update_gait_action(a, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
        return std::make_pair(a.hips_turn, lower(a));
    };
    // Turned left: the hips column -1 after the timer passes 0.45 s, not before.
    advance_mission_clock(0.44f);
    EXPECT_EQ(walk(300), std::make_pair(0, 74));
    advance_mission_clock(0.02f);
    // 0.44 + 0.02 = 0.46 s passes the limit. Column -1 turns the forward walk 74 into 79; column
    // +1 below gives 78.
    EXPECT_EQ(walk(300), std::make_pair(-1, 79));
    // Turned right: through 0 to +1, each step after another 0.45 s.
    advance_mission_clock(0.3f);
    // The step to -1 restarted the timer, so 0.3 s is too early, and the next 0.2 s brings it to
    // 0.5 s.
    EXPECT_EQ(walk(301).first, -1);
    advance_mission_clock(0.2f);
    EXPECT_EQ(walk(301), std::make_pair(0, 74));
    EXPECT_EQ(walk(301).first, 0) << "the timer restarted";
    advance_mission_clock(0.46f);
    EXPECT_EQ(walk(301), std::make_pair(1, 78));
    // A faint upper channel does not turn the hips.
    entity.skeleton->channels[1].weight = 0.05f;
    advance_mission_clock(0.46f);
    EXPECT_EQ(walk(300).first, 0);
    // The entity is a local that dies before the fixture's teardown, and the agent must not keep a
    // pointer to it.
    a.body_entity = nullptr;
}

TEST_F(Gait_actions, ClientStepTakesTheReplicatedVelocity) {
    Agent& a = spawn();
    a.walk_state = 0;
    // The movement frame faces +x: a velocity along +x is forward.
    a.movement_frame.x_axis = {0.0f, -1.0f, 0.0f, 0.0f};
    // y_axis is the forward direction, so the velocity's share along it is 1 and its share along
    // x_axis is 0, which gives the forward walk 74.
    a.movement_frame.y_axis = {1.0f, 0.0f, 0.0f, 0.0f};
    a.client_velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    update_gait(a);
    EXPECT_EQ(lower(a), 74);
    EXPECT_EQ(a.walk_state & 7, 1);
    a.action_channels[0] = Action_channel{};
    a.client_velocity = {2000.0f, 0.0f, 0.0f, 0.0f}; // no estimate yet: no gait this frame
    update_gait(a);
    EXPECT_EQ(lower(a), -1);
    // Not-a-number must be turned away like the oversized velocity, or it would flow into the gait
    // and its ratio.
    a.client_velocity = {std::nanf(""), 0.0f, 0.0f, 0.0f};
    update_gait(a);
    EXPECT_EQ(lower(a), -1);
    // The player's own agent goes by its speed.
    battle.player_agent = a.id;
    // client_velocity is still not a number here, so the walk to the left, 92, can only come from
    // speed.
    a.speed[0] = -1.0f;
    a.speed[1] = 0.0f;
    update_gait(a);
    EXPECT_EQ(lower(a), 92);
    // A rider follows its horse; a horse chooses nothing here.
    Agent& horse = spawn(true);
    a.horse_id = horse.id;
    horse.rider_id = a.id;
    horse.action_channels[0].action = 555;
    update_gait(a);
    EXPECT_EQ(lower(a), 129);
    update_gait(horse);
    EXPECT_EQ(lower(horse), -1);
}

TEST_F(Gait_actions, TurnRateDecaysWithinHalfASecondAndGatesTheKneelingStand) {
    frame_time = 0.02f;
    Agent& a = spawn();
    // The shift binds tighter than the or, so only 0x20000 moves into the upper half of the flags;
    // without the ull suffix it would overflow a 32-bit int.
    give_right_hand(a, item_type_musket | 0x20000ull << 32);
    module_settings.can_crouch = 1;
    a.crouch_mode = 1;
    a.control.set_yaw(1.0f);
    EXPECT_FLOAT_EQ(a.control.turn_rate, 0.02f);
    play_stand_action(a);
    EXPECT_EQ(a.action_channels[1].next_action, 469) << "still turning";
    advance_mission_clock(0.25f);
    // The yaw is unchanged, so this adds no new turn and only lets the old one fade: half of the
    // 0.5 s has passed, and 0.02 drops to 0.01.
    a.control.update_turn_rate(a.control.look_dirf);
    EXPECT_FLOAT_EQ(a.control.turn_rate, 0.01f);
    advance_mission_clock(0.5f);
    // No update_turn_rate call comes first: choosing the stand brings the rate up to date itself,
    // finds 0 and moves from 469 to 476.
    play_stand_action(a);
    EXPECT_EQ(a.control.turn_rate, 0.0f);
    EXPECT_EQ(a.action_channels[1].next_action, 476);

    a.control.set_yaw(60.0f); // 60 rad in one 0.02 s frame
    EXPECT_EQ(a.control.turn_rate, 1.0f);
    // Another global that this fixture's TearDown leaves alone, so the test puts it back to 0.
    frame_time = 0.0f;
}

TEST(Agent_control, LookSettersClampWrapAndNormalise) {
    Agent_control c;
    // 100 pi is fifty whole turns, which is why the wrapped yaw is 0.
    c.set_yaw(1000.0f);
    EXPECT_NEAR(c.look_dirf, 0.0f, 1e-4f) << "clamped to 100 pi, then wrapped";
    c.set_yaw(-4.0f);
    EXPECT_NEAR(c.look_dirf, -4.0f + 6.2831855f, 1e-6f);
    // Yaw 0 looks along +y and a growing yaw turns towards -x.
    EXPECT_NEAR(c.look_dir.x, -std::sin(c.look_dirf), 1e-6f);
    EXPECT_NEAR(c.look_dir.y, std::cos(c.look_dirf), 1e-6f);

    c.look_dir = {0.0f, 0.0f, 1.0f, 0.0f}; // straight up, no horizontal part
    c.normalize_look();
    // The height is capped at 0.999 to leave room for a horizontal part, which points along +y
    // when the vector has none of its own.
    EXPECT_FLOAT_EQ(c.look_dir.z, 0.999f);
    EXPECT_EQ(c.look_dir.x, 0.0f);
    EXPECT_NEAR(c.look_dir.y, std::sqrt(1.0f - 0.999f * 0.999f), 1e-6f);
    // The height 0.6 leaves a horizontal length of sqrt(1 - 0.36) = 0.8, so 3:4 becomes 0.48 and
    // 0.64.
    c.look_dir = {3.0f, 4.0f, 0.6f, 0.0f};
    c.normalize_look();
    EXPECT_NEAR(c.look_dir.x, 0.48f, 1e-6f);
    EXPECT_NEAR(c.look_dir.y, 0.64f, 1e-6f);

    // The yaw comes from the horizontal part alone: -x is a quarter turn from +y, whatever the
    // vector's length.
    c.set_look_vector({-2.0f, 0.0f, 0.5f, 0.0f});
    EXPECT_EQ(c.look_dir.x, -2.0f) << "kept as given";
    EXPECT_FLOAT_EQ(c.look_dirf, 1.5707964f);
}

} // namespace
