/*
 * Checks how control input becomes speed, facing and actions, up to the point where the movement
 * step would move the agent. The pure parts, target velocity, ground reading and horse gait, run
 * on plain values; the rest sets flags in an agent's control, calls update_movement_control or
 * update_facing and reads the agent back. The control update limits how fast the speed follows its
 * target and also starts jumps, kicks, crouching and getting on and off horses. A replayed update
 * may change velocities but must not start actions, fire triggers or send messages. Network
 * messages, triggers and label updates are read from recorders installed by the fixtures.
 */
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/agents/Target_velocity.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"
#include "tests/program/src/agents/Battle_fixture.h"
#include "tests/program/src/agents/Rider_trigger_template.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float run = 2.875f; // 2.5 x 1.15 with attribute, skill and weight 0

struct Velocity_case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; whatever they read from outside has
    // to be static or constant.
    void (*setup)(Target_velocity_input&);
    float side, forward;
};

TEST(Target_velocity, TableOfCases) {
    // Chosen so that (0, y, 0.3) has length 1, about -0.954. The normal leans towards -y, so the
    // ground rises ahead of an agent going forward along +y.
    const float uphill_y = -std::sqrt(1.0f - 0.09f);
    // Static, because the lambda that reads it captures nothing.
    static const float steep_y = uphill_y;
    const Velocity_case cases[] = {
        {"no input", [](Target_velocity_input&) {}, 0.0f, 0.0f},
        {"forward", [](Target_velocity_input& in) { in.acceleration_state = 1; }, 0.0f, run},
        {"backward", [](Target_velocity_input& in) { in.acceleration_state = -1; }, 0.0f, -0.75f * run},
        {"backward walking",
         [](Target_velocity_input& in) {
             in.acceleration_state = -1;
             // 0.525 is 0.7 of the 0.75 for running backward, so walking slows a backward move
             // less than a forward one, which gets 0.6.
             in.walk_mode = true;
         },
         0.0f, -0.525f * run},
        {"forward walking",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.walk_mode = true;
         },
         0.0f, 0.6f * run},
        {"sideways", [](Target_velocity_input& in) { in.strafe_state = 1; }, 0.85f * run * 0.95f, 0.0f},
        {"waist deep",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.in_water = true;
             in.water_depth = 0.8f;
         },
         0.0f, 0.6f * run},
        {"deep water floor",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.in_water = true;
             // Depth slows further, from 0.6 at 0.8 m to 0.4 here, but does not stop an agent on
             // the bottom.
             in.water_depth = 3.0f;
         },
         0.0f, 0.4f * run},
        {"rain",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.rain = true;
         },
         0.0f, 0.9f * run},
        {"full run-up",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.sprinting = true;
             // After 3 s the run-up gives a fifth more, 3.45 instead of 2.875 m/s.
             in.sprint_elapsed = 3.0f;
         },
         0.0f, 1.2f * run},
        {"run-up still counting down",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.sprinting = true;
             // A negative elapsed time is a countdown. It counts as no run-up, or the factor would
             // fall below 1.
             in.sprint_elapsed = -1.0f;
         },
         0.0f, run},
        {"uphill on a cliff face",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.ground_normal = {0.0f, steep_y, 0.3f, 0.0f};
             in.ground_flags = 0x10;
         },
         0.0f, 0.0f},
        {"bad footing",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             // Even a footing below zero leaves a fifth of the speed.
             in.footing = -1.0f;
         },
         0.0f, 0.2f * run},
        {"skills with the faster-running rule",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.attribute = 10;
             in.skill = 5;
             // With this rule on, attribute and skill lift the factor from 1.15 to 1.55, which
             // gives 3.875 m/s.
             in.run_faster_with_skills = true;
         },
         0.0f, 2.5f * 1.55f},
        {"heavy load",
         [](Target_velocity_input& in) {
             in.acceleration_state = 1;
             in.attribute = 14;
             // 0.7 * 14 + 25 = 34.8, half of it is 17.4, and (17.4 + 90) / 100 = 1.074 gives 2.685
             // m/s: the load costs more than the high attribute brings.
             in.weight = 70.0f;
         },
         0.0f, 2.5f * ((0.5f * (0.7f * 14.0f + 25.0f) + 90.0f) / 100.0f)},
    };
    for (const Velocity_case& c : cases) {
        Target_velocity_input in;
        c.setup(in);
        // Index 0 is the side part and index 1 the forward part, as in the agent's own speed.
        float out[2];
        compute_target_velocity(in, out);
        EXPECT_NEAR(out[0], c.side, 1e-4f) << c.name;
        EXPECT_NEAR(out[1], c.forward, 1e-4f) << c.name;
    }
}

TEST(Target_velocity, DiagonalKeepsItsDirectionAndNothingNonFinite) {
    Target_velocity_input in;
    in.acceleration_state = 1;
    in.strafe_state = -1;
    float out[2];
    compute_target_velocity(in, out);
    // The speed is shared between both axes instead of being given to each: 0.85 * 2.875 / 1.414 =
    // 1.728 m/s. The side part is then cut by another 0.95 to 1.642.
    const float part = 0.85f * run / std::sqrt(2.0f);
    EXPECT_NEAR(out[0], -part * 0.95f, 1e-4f);
    EXPECT_NEAR(out[1], part, 1e-4f);

    // A multiplier that is not a number has to end in standing still, not in a velocity that
    // spreads it.
    in.speed_multiplier = NAN;
    compute_target_velocity(in, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(Target_velocity, MissingGroundReadsLevel) {
    qorVector n;
    // Starts at a value other than 0, so the check shows that a missing face really overwrites it.
    std::uint32_t flags = 7;
    read_ground(nullptr, n, flags);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_EQ(flags, 0u);
    qorQuad face;
    face.normal = {0.0f, -0.6f, 0.8f, 0.0f};
    face.flags = 0x10;
    read_ground(&face, n, flags);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_EQ(flags, 0x10u);
}

// Speeds 2.05 and 6.25 lie between the limits for going down and up, so there the gait stays what
// it was: 2.05 keeps both gait 2 and gait 3. A speed of 9 lifts gait 1 only to 2, because a call
// moves one gait at most. Gait 9 is out of range and ends at 4, as gait 5 would.
TEST(Horse_gait, StepsOneGaitPerFrameWithHysteresis) {
    struct Case {
        int gait;
        float speed;
        int expected;
    } cases[] = {
        {1, 0.0f, 1},  {1, 0.5f, 2},  {1, 9.0f, 2},  {2, 2.05f, 2}, {2, 2.2f, 3},
        {3, 2.05f, 3}, {3, 1.9f, 2},  {4, 6.25f, 4}, {4, 6.4f, 5},  {5, 6.25f, 5},
        {5, 6.1f, 4},  {1, -0.5f, 0}, {0, -4.0f, 0}, {5, 300.f, 5}, {9, 0.0f, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_horse_gait(c.gait, c.speed), c.expected) << c.gait << " at " << c.speed;
}

class Movement_control : public Battle_fixture {
  protected:
    // The settings are global; a copy is put back afterwards so that a test which changes them
    // does not affect the next.
    Module_settings saved_settings;
    std::unique_ptr<Rider_trigger_template> triggers;

    void SetUp() override {
        Battle_fixture::SetUp();
        saved_settings = module_settings;
        // Refers to the battle, so it is built after the base set-up and destroyed before the base
        // tears down.
        triggers = std::make_unique<Rider_trigger_template>(battle);
        make_actions(600);
        item_kinds = std::make_unique<Item_kind[]>(1);
        // Table and count change together here and in TearDown, so the count never covers entries
        // that are gone.
        item_kind_count = 1;
        item_kinds[0].flags = 1; // horse
        item_kinds[0].speed_rating = 40;
        item_kinds[0].missile_speed = 40;
    }
    void TearDown() override {
        item_kinds.reset();
        item_kind_count = 0;
        module_settings = saved_settings;
        triggers.reset();
        Battle_fixture::TearDown();
    }
    Agent& horse() {
        Agent& h = spawn(true);
        // Kind 0 is the only entry of the table made in SetUp.
        h.horse_item.set_kind(0);
        // The low three bits of walk_state hold the gait; 1 is the gait that a speed of 0 keeps.
        h.walk_state = 1;
        return h;
    }
};

TEST_F(Movement_control, SoldierAccelerationIsLimitedButSteepGroundDropsSpeedAtOnce) {
    Agent& a = spawn();
    a.speed[1] = run;
    a.carried_weight = 0.0f;
    const float dt = 0.1f;
    // The largest change of speed in one step without load: 0.1 * 5 * 1.133 = 0.567 m/s, so 2.875
    // falls to 2.308.
    const float limit = dt * 5.0f * ((2.0f / 15.0f) + 1.0f);
    update_movement_control(a, dt, false, 0);
    EXPECT_NEAR(a.speed[1], run - limit, 1e-5f);

    qorQuad steep;
    steep.normal = {0.0f, 0.9165f, 0.4f, 0.0f};
    a.ground_face = &steep;
    update_movement_control(a, dt, false, 0);
    // From 2.308 to 0 in one step, far more than the limit allows.
    EXPECT_EQ(a.speed[1], 0.0f);

    a.control.movement_flags = move_forward;
    // Missing ground reads as level, so from here on only the limit holds the speed back.
    a.ground_face = nullptr;
    update_movement_control(a, dt, false, 0);
    EXPECT_NEAR(a.speed[1], limit, 1e-5f);
    // The target is the full speed at once; only the actual speed creeps towards it.
    EXPECT_NEAR(a.desired_speed[1], run, 1e-4f);
}

TEST_F(Movement_control, UnsupportedOrFrozenAgentsTakeNoInput) {
    Agent& a = spawn();
    a.control.movement_flags = move_forward;
    // Without the supported bit the forward key must have no effect, neither on the speed nor on
    // the acceleration state.
    a.motion_flags = 0;
    update_movement_control(a, 0.1f, false, 0);
    EXPECT_EQ(a.speed[1], 0.0f);
    EXPECT_EQ(a.acceleration_state, 0);

    a.motion_flags = 1;
    a.speed[0] = 1.0f;
    // With these flags held, the side speed is dropped in one step.
    a.action_channels[lower_channel].held_flags = 40;
    update_movement_control(a, 0.1f, false, 0);
    EXPECT_EQ(a.speed[0], 0.0f);
}

TEST_F(Movement_control, HorseStartsCoastsAndStops) {
    Agent& h = horse();
    h.control.movement_flags = 0x10;
    update_movement_control(h, 0.01f, false, 0);
    // A horse does not speed up from zero: the first update sets the start speed, 39 * 0.04 = 1.56
    // m/s, and the next ones add to it.
    EXPECT_NEAR(h.speed[1], horse_start_speed(40, 1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(horse_start_speed(40, 1.0f), 39.0f * 0.04f);
    EXPECT_TRUE(h.walk_state & 0x10);
    update_movement_control(h, 0.01f, false, 0);
    EXPECT_GT(h.speed[1], 1.56f);

    h.control.movement_flags = 0;
    // Slow enough that without input the horse stops within one step of 0.01 s instead of creeping
    // on.
    h.speed[1] = 0.85f;
    update_movement_control(h, 0.01f, false, 0);
    EXPECT_EQ(h.speed[1], 0.0f);
    // Bits 0x10 and 0x20 mark going forward and backing; a standing horse has neither.
    EXPECT_EQ(h.walk_state & 0x30, 0);

    h.control.movement_flags = 0x20; // from rest it backs
    update_movement_control(h, 0.01f, false, 0);
    EXPECT_FLOAT_EQ(h.speed[1], -0.9f);
    EXPECT_TRUE(h.walk_state & 0x20);
    // Backing is gait 0, one below standing.
    EXPECT_EQ(h.walk_state & 7, 0);
    EXPECT_EQ(h.action_channels[lower_channel].next_action, 558);
}

TEST_F(Movement_control, HorseTurnDividesByAtLeastFour) {
    const float dt = 0.01f;
    float rates[3];
    const float speeds[3] = {0.0f, 2.0f, 8.0f};
    for (int i = 0; i < 3; ++i) {
        Agent& h = horse();
        h.walk_state = 0x10 | 4;
        h.speed[1] = speeds[i] == 0.0f ? 0.0f : speeds[i];
        // At speed 0 the horse has to stand in gait 1; the other two go forward in gait 4.
        h.walk_state = speeds[i] == 0.0f ? 1 : (0x10 | 4);
        h.control.movement_flags = 0x80;
        update_movement_control(h, dt, false, 0);
        rates[i] = h.yaw_rate;
    }
    // The turn is divided by the speed, but by no less than 4. Speeds 0 and 2 both give 41 * 0.01
    // / 4 = 0.1025, and speed 8 gives half of that. Without the lower bound a standing horse would
    // divide by zero.
    EXPECT_NEAR(rates[0], 41.0f * dt / 4.0f, 1e-6f);
    EXPECT_NEAR(rates[1], rates[0], 1e-6f);
    EXPECT_NEAR(rates[2], rates[0] / 2.0f, 1e-6f);

    // Without a turn key a running horse keeps its heading.
    Agent& still = horse();
    still.speed[1] = 5.0f;
    still.walk_state = 0x10 | 4;
    update_movement_control(still, dt, false, 0);
    EXPECT_EQ(still.yaw_rate, 0.0f);
}

TEST_F(Movement_control, JumpPushIsBoundedAndReplayStartsNothing) {
    Agent& a = spawn();
    a.speed[1] = -3.0f;
    a.control.action_flags = 0x10;
    // The step is very short so that the speed hardly changes before the push is taken from it.
    update_movement_control(a, 0.001f, false, 0);
    // Running backward at 3 m/s adds only 0.1 to the push; running at 5 m/s below adds 0.6.
    EXPECT_NEAR(a.free_velocity.y, -0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(a.free_velocity.z, 4.5f);
    // Cleared at once, so that the next movement step treats the agent as being in the air.
    EXPECT_EQ(a.motion_flags & 1, 0);
    EXPECT_EQ(a.action_channels[lower_channel].next_action, 3);

    Agent& b = spawn();
    b.speed[0] = 3.0f;
    b.speed[1] = 4.0f;
    b.control.action_flags = 0x10;
    // A replay has to work out the same velocity again, but the action and the message already
    // went out the first time.
    update_movement_control(b, 0.001f, true, 0);
    EXPECT_NEAR(std::hypot(b.free_velocity.x, b.free_velocity.y), 0.6f, 1e-5f);
    EXPECT_EQ(b.action_channels[lower_channel].next_action, -1);
    EXPECT_TRUE(network_log.empty());
}

TEST_F(Movement_control, GettingOffWaitsForAStandingHorseAndFiresItsTrigger) {
    Agent& rider = spawn();
    Agent& h = horse();
    // The link is stored on both sides, and both have to agree before the update.
    rider.horse_id = h.id;
    h.rider_id = rider.id;
    h.speed[1] = 0.001f; // any motion refuses
    h.walk_state = 0x10 | 2;
    rider.control.action_flags = action_get_off_horse;
    update_movement_control(rider, 0.01f, false, 0);
    EXPECT_EQ(rider.horse_id, h.id);
    EXPECT_TRUE(triggers->fired().empty());

    h.speed[1] = 0.0f;
    update_movement_control(rider, 0.01f, false, 0);
    // Both ends of the link are cleared; one left behind would leave the horse taken or the rider
    // mounted.
    EXPECT_EQ(rider.horse_id, -1);
    EXPECT_EQ(h.rider_id, -1);
    // The trigger's code comes first, then the rider, then the horse.
    EXPECT_EQ(triggers->fired(), (std::vector<int>{-56, rider.id, h.id}));
    EXPECT_EQ(rider.action_channels[lower_channel].next_action, 141);
    EXPECT_EQ(rider.get_off_guard.armed, 1);

    // Replayed, nothing is fired.
    triggers->clear();
    // Link and guard are put back by hand, so only the replay flag can hold the dismount back now.
    rider.horse_id = h.id;
    h.rider_id = rider.id;
    rider.get_off_guard.armed = 0;
    update_movement_control(rider, 0.01f, true, 0);
    EXPECT_EQ(rider.horse_id, h.id);
    EXPECT_TRUE(triggers->fired().empty());
}

TEST_F(Movement_control, GettingOnNeedsAFreeLivingActiveHorse) {
    Agent& player = spawn();
    player.controller = controller_player;
    Agent& other = spawn();
    Agent& h = horse();
    player.control.action_flags = action_get_on_horse;

    // The refusals are tried one by one on the same player, each with a different target or state,
    // and none may fire a trigger.
    player.ai.fight_target = other.id; // a person
    update_movement_control(player, 0.01f, false, 0);
    EXPECT_EQ(player.horse_id, -1);
    player.ai.fight_target = 900; // no record
    update_movement_control(player, 0.01f, false, 0);
    EXPECT_EQ(player.horse_id, -1);
    player.ai.fight_target = h.id;
    h.life_state = 4;
    update_movement_control(player, 0.01f, false, 0);
    EXPECT_EQ(player.horse_id, -1);
    EXPECT_TRUE(triggers->fired().empty());

    h.life_state = life_alive;
    update_movement_control(player, 0.01f, false, 0);
    EXPECT_EQ(player.horse_id, h.id);
    // The horse has to name its rider as well, which also keeps others from getting on.
    EXPECT_EQ(h.rider_id, player.id);
    EXPECT_EQ(triggers->fired(), (std::vector<int>{-55, player.id, h.id}));
    EXPECT_EQ(player.action_channels[lower_channel].next_action, 140);

    // An AI soldier picks the horse it looks at.
    Agent& ai = spawn();
    ai.control.action_flags = action_get_on_horse;
    Agent& ahead = horse();
    ahead.position = {0.0f, 3.0f, 0.0f, 0.0f};
    Agent& behind = horse();
    behind.position = {0.0f, -2.0f, 0.0f, 0.0f};
    // The horse behind is nearer, 2 m against 3 m, so choosing by distance alone would take the
    // wrong one.
    EXPECT_EQ(find_horse_to_ride(ai), ahead.id);
}

// What the movement control tells a host's players, and what it asks of the battle.
class Movement_network : public Recording_network {
  public:
    void send_jump(Agent& agent) override { log_network("jump", agent.id); }
    void send_kick(Agent& agent) override { log_network("kick", agent.id); }
    // Also logs the horse's rider at the moment of sending, so a test can tell whether the link
    // was sent before or after the horse was changed.
    void send_rider_link(Agent& rider, Agent& horse) override {
        log_network("rider_link", rider.id, horse.id, horse.rider_id);
    }
};

class Movement_labels : public Null_combat_service {
  public:
    std::vector<int> labels_refreshed;
    void update_agent_label(Agent& agent) override { labels_refreshed.push_back(agent.id); }
};

class Movement_messages : public Movement_control {
  protected:
    Movement_network messages;
    Movement_labels rules;
    // The recorders replace whatever the base set-up installed, so they go in last.
    void SetUp() override {
        Movement_control::SetUp();
        install_network(messages);
        program_context().set_combat(rules);
    }
    // The same log may hold other messages, which these tests leave out.
    static bool movement_message(const Network_record& r) {
        return r.what == "jump" || r.what == "kick" || r.what == "rider_link";
    }
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const Network_record& r : network_log)
            if (movement_message(r)) out.push_back(r.what);
        return out;
    }
    // Returns the first link, or null when there is none. It points into the log, so it is of no
    // use after the log is cleared.
    const Network_record* rider_link() const {
        for (const Network_record& r : network_log)
            if (r.what == "rider_link") return &r;
        return nullptr;
    }
};

TEST_F(Movement_messages, JumpsAndKicksStartEverywhereButOnlyAHostTellsItsPlayers) {
    struct Case {
        const char* what;
        int role;
        std::int32_t actions;
        int weapon_state;
        bool jumps, kicks;
        std::vector<std::string> sent;
    } cases[] = {
        {"a host's jump", 2, 0x10, 0, true, false, {"jump"}},
        {"a single player's jump", 0, 0x10, 0, true, false, {}},
        {"a client's jump", role_client, 0x10, 0, true, false, {}},
        {"a host's kick", 2, 0x10000000, 0, false, true, {"kick"}},
        {"a single player's kick", 0, 0x10000000, 0, false, true, {}},
        {"a client leaves the kick to its host", role_client, 0x10000000, 0, false, false, {}},
        {"a busy weapon keeps the leg down", 2, 0x10000000, 1, false, false, {}},
    };
    // A jump starts on a client too, while a kick is left to the host. Role 0 starts both but has
    // nobody to tell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        network_log.clear();
        fixture_role = c.role;
        // A new agent for each case, so no action or pending kick carries over.
        Agent& a = spawn();
        a.kick_enabled = 1;
        a.weapon_action_state = c.weapon_state;
        a.control.action_flags = c.actions;
        update_movement_control(a, 0.01f, false, 0);
        // The lower body's next action tells what was started: 3 is the jump.
        const int lower = a.action_channels[lower_channel].next_action;
        EXPECT_EQ(lower == 3, c.jumps) << lower;
        EXPECT_EQ(lower == act_kick_right_leg, c.kicks) << lower;
        EXPECT_EQ(a.kick_pending != 0, c.kicks);
        EXPECT_EQ(sent(), c.sent);
        for (const Network_record& r : network_log) {
            if (r.what == "jump" || r.what == "kick") {
                EXPECT_EQ(r.a, a.id);
            }
        }
    }
}

TEST_F(Movement_messages, GettingOnAndOffRefreshesTheLabelsAndAHostSendsTheRiderLink) {
    for (int role : {0, 2}) {
        SCOPED_TRACE(role);
        network_log.clear();
        rules.labels_refreshed.clear();
        fixture_role = role;
        Agent& rider = spawn();
        rider.controller = controller_player;
        Agent& h = horse();
        rider.ai.fight_target = h.id;
        rider.control.action_flags = action_get_on_horse;
        update_movement_control(rider, 0.01f, false, 0);
        ASSERT_EQ(rider.horse_id, h.id);
        EXPECT_EQ(rules.labels_refreshed, std::vector<int>{rider.id});
        if (role == 2) {
            ASSERT_EQ(sent(), std::vector<std::string>{"rider_link"});
            EXPECT_EQ(rider_link()->a, rider.id);
            EXPECT_EQ(rider_link()->b, h.id);
            EXPECT_EQ(rider_link()->c, rider.id) << "sent once the horse names its rider";
        } else {
            EXPECT_TRUE(sent().empty());
        }

        // Cleared between getting on and getting off, so that sent() holds the second link alone.
        network_log.clear();
        // Getting off is refused while the horse moves at all.
        h.speed[1] = 0.0f;
        rider.control.action_flags = action_get_off_horse;
        update_movement_control(rider, 0.01f, false, 0);
        ASSERT_EQ(rider.horse_id, -1);
        // The labels are not cleared in between, so the rider appears once for each change.
        EXPECT_EQ(rules.labels_refreshed, (std::vector<int>{rider.id, rider.id}));
        if (role == 2) {
            ASSERT_EQ(sent(), std::vector<std::string>{"rider_link"});
            EXPECT_EQ(rider_link()->c, -1) << "the horse has no rider any more";
        } else {
            EXPECT_TRUE(sent().empty());
        }
    }
}

// The division's riding order is the AI soldiers' stance: a dismount order (2) lets them crouch, a mount
// order (1) stands the crouching ones up. Players crouch whatever it is.
TEST_F(Movement_messages, AiSoldiersCrouchByTheirDivisionsStance) {
    // TearDown puts the saved settings back.
    module_settings.can_crouch = 1;
    struct Case {
        const char* what;
        int controller;
        int crouching;
        std::int32_t actions;
        int stance;
        int crouching_after;
    } cases[] = {
        {"dismount order: an AI soldier crouches", controller_ai, 0, 0x20000000, 2, 1},
        {"no order: it stays up", controller_ai, 0, 0x20000000, 0, 0},
        {"mount order: it stays up", controller_ai, 0, 0x20000000, 1, 0},
        {"a player crouches without an order", controller_player, 0, 0x20000000, 0, 1},
        {"mount order: a crouching AI soldier stands", controller_ai, 1, 0, 1, 0},
        {"dismount order: it stays down", controller_ai, 1, 0, 2, 1},
        {"a crouching player stays down under a mount order", controller_player, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Agent& a = spawn();
        a.controller = c.controller;
        // The battle has to know the agent as its player; the entry is reset after each case so
        // that the next AI soldier is not taken for one.
        if (c.controller == controller_player) battle.player_agent = a.id;
        a.crouch_mode = c.crouching;
        a.control.action_flags = c.actions;
        update_movement_control(a, 0.01f, false, c.stance);
        EXPECT_EQ(a.crouch_mode, c.crouching_after);
        battle.player_agent = -1;
    }
}

class Turning : public Battle_fixture {};

TEST_F(Turning, RateLimitsByState) {
    Agent& a = spawn();
    a.controller = controller_none;
    fixture_role = role_client;
    a.speed[1] = 6.0f;
    // The faster the agent goes, the slower it turns: 60 / (6 + 0.1) = 9.84 rad/s.
    EXPECT_NEAR(turn_rate_for_state(a), 60.0f / 6.1f, 1e-4f);
    a.speed[1] = 0.0f;
    // The same formula would give 600 at rest, so a fixed limit takes over: 20 on a client and 40
    // on a host.
    EXPECT_EQ(turn_rate_for_state(a), 20.0f);
    fixture_role = 2;
    EXPECT_EQ(turn_rate_for_state(a), 40.0f);
    // From here on one condition is changed at a time and undone again, so each limit is seen
    // alone.
    a.action_channels[lower_channel].action = 24;
    EXPECT_EQ(turn_rate_for_state(a), 7.0f);
    a.action_channels[lower_channel].action = -1;
    a.motion_flags = 0;
    EXPECT_EQ(turn_rate_for_state(a), 16.0f);
    a.motion_flags = 1;
    a.controller = controller_ai;
    EXPECT_EQ(turn_rate_for_state(a), 15.0f);
}

TEST_F(Turning, LimitedTurnWithInertia) {
    Agent& a = spawn();
    fixture_role = 2;
    a.controller = controller_none; // a host turns these towards the control yaw
    a.control.look_dirf = 3.0f;
    const float dt = 0.01f;
    const float turned = update_facing(a, dt);
    // The turn asked for is 3 rad, but one step allows 40 * 0.01 = 0.4.
    EXPECT_NEAR(turned, 0.4f, 1e-5f); // 40 rad/s
    EXPECT_EQ(a.turn_inertia, 0.0f);

    Agent& b = spawn();
    b.controller = controller_none;
    b.speed[1] = 6.0f;
    b.control.look_dirf = 3.0f;
    b.turn_rate_limit = 9.0f;
    const float limited = update_facing(b, dt);
    const float limit = 60.0f / 6.1f;
    // The limit moves 5 * dt of the way from its last value to the new one: 9 * 0.95 + 9.836 *
    // 0.05 = 9.042 rad/s.
    const float eased = 9.0f * (1.0f - 5.0f * dt) + limit * 5.0f * dt;
    const float inertia = 13.0f * dt;
    // An inertia of 0.13 leaves 0.013 + 1 - 0.13 = 0.883 of the turn: 0.0904 becomes 0.0798 rad.
    // The standing agent above has no inertia.
    EXPECT_NEAR(limited, eased * dt * (0.1f * inertia + 1.0f - inertia), 1e-5f);
    EXPECT_LT(limited, eased * dt);
    EXPECT_NEAR(b.recent_turn, limited, 1e-6f);

    // The turn crosses -pi..pi the short way.
    Agent& c = spawn();
    c.controller = controller_none;
    c.set_yaw(3.1f);
    // The short way is +0.083 rad through pi; the plain difference would be -6.2 and turn the
    // agent the wrong way round.
    c.control.look_dirf = -3.1f;
    const float across = update_facing(c, dt);
    EXPECT_GT(across, 0.0f);
    EXPECT_LE(across, 0.4f + 1e-5f);
}

TEST_F(Turning, NoTurnWhileKickingGettingOffOrHeldBack) {
    // The first three are kicks, 141 is getting off a horse.
    const int codes[] = {20, 22, 24, 141};
    for (int code : codes) {
        Agent& a = spawn();
        fixture_role = 2;
        a.control.look_dirf = 1.0f;
        a.action_channels[lower_channel].action = code;
        EXPECT_EQ(update_facing(a, 0.01f), 0.0f) << code;
        EXPECT_EQ(a.movement_dirf, 0.0f);
    }
    Agent& a = spawn();
    a.control.look_dirf = 1.0f;
    // A timer still counting up to zero holds the turn back, though no action is playing.
    a.control_timer.reset(-1.0f);
    EXPECT_EQ(update_facing(a, 0.01f), 0.0f);
}

TEST_F(Turning, SinglePlayerTurnsTowardsTheLook) {
    Agent& ai = spawn();
    ai.controller = controller_ai;
    ai.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f}; // a quarter turn to the right
    const float turned = update_facing(ai, 0.1f);
    // Only part of the way in one step: -0.291 rad of the quarter turn of -1.571.
    EXPECT_NEAR(turned, std::atan2(-0.3f, 1.0f), 1e-5f);
    // The direction vector has to follow the angle, since both describe the same heading.
    EXPECT_NEAR(ai.movement_dir.x, -std::sin(ai.movement_dirf), 1e-6f);

    // The player looking around without keys keeps the body's heading; instant turn takes it.
    Agent& player = spawn();
    player.controller = controller_player;
    player.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    player.control.look_dirf = -1.5707964f;
    EXPECT_EQ(update_facing(player, 0.1f), 0.0f);
    player.control.instant_turn = 1;
    // The whole quarter turn is taken in one step, without any rate limit.
    EXPECT_NEAR(update_facing(player, 0.1f), -1.5707964f, 1e-6f);
}

} // namespace
