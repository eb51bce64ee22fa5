/*
 * Drives agents through update and post_update with the subsystem steps swapped for recorders, so
 * that a test can read which steps ran, and in what order, without running them. The fixture
 * installs a battle, a network role, a mission service and the step table, all of which the agents
 * reach through globals, and takes them out again afterwards. A test spawns agents, sets their
 * fields by hand, calls update with a chosen frame time and then reads the log or the fields. Time
 * comes from the mission clock, which the tests move by hand, or from timers reset to a wanted
 * reading. Scenes and bodies that live on a test's stack are unhooked from the battle before the
 * test ends.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_steps.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording lambdas capture nothing, so their log and the role they report live at namespace
// scope. SetUp clears them, because they outlast each test.
std::vector<std::string> calls;
int role = 0;
std::vector<std::pair<int, bool>> removed;

// The mission's part: the agents it is asked to remove, and whether the clients are told.
struct Removal_recorder : Null_battle_service {
    void remove_agent(int agent, bool tell_clients) override { removed.emplace_back(agent, tell_clients); }
};

// Appends one step name; the tests compare the whole sequence, so a step that runs twice or out of
// turn shows up.
void record(const char* name) {
    calls.emplace_back(name);
}

// Builds a step table in which each hook set here only logs its name. The reference parameters are
// left as they came, so a frame time or flag byte passes through unchanged, and a value such as
// couch_readiness keeps what the test preset.
Agent_steps recording_steps() {
    Agent_steps s;
    s.predict_frame_time = [](Agent&, float&) { record("predict"); };
    s.update_label_visibility = [](Agent&) { record("label"); };
    s.update_ai = [](Agent&, float&) { record("ai"); };
    s.apply_ai_input = [](Agent&, float, Agent_control&) { record("ai_input"); };
    s.receive_blows = [](Agent&, float) { record("blows"); };
    s.update_couch_readiness = [](Agent&, float) { record("couch"); };
    s.update_wielding = [](Agent&) { record("wielding"); };
    s.update_movement_control = [](Agent&, float&, std::uint8_t&) { record("movement_control"); };
    s.update_riding_posture = [](Agent&, float) { record("riding_posture"); };
    s.player_division_selection = [](Agent&) { record("division_selection"); };
    s.kick_hit = [](Agent&) { record("kick"); };
    // This step has a result that the caller receives, so the recorder must return something; 0 is
    // a neutral value.
    s.update_facing = [](Agent&, float) {
        record("facing");
        return 0.0f;
    };
    s.update_weapon_action = [](Agent&, float&) { record("weapon_action"); };
    s.move_step = [](Agent&, float&, std::uint8_t&) { record("move_step"); };
    s.update_ranged_aim = [](Agent&) { record("ranged_aim"); };
    // Logs the field number and drops the value: the tests check which fields a host sends and
    // when, not their contents.
    s.replicate_float = [](Agent&, int field, float) {
        calls.push_back("replicate " + std::to_string(field));
    };
    return s;
}

struct Agent_update_test : ::testing::Test {
    // Held by pointer so that a test can swap in a fresh battle between its cases.
    std::unique_ptr<Battle_context> battle = std::make_unique<Battle_context>();
    Removal_recorder mission;
    // The service that was installed before the test. TearDown puts it back, since the recorder
    // dies with the fixture.
    Battle_service* saved_battle_service = nullptr;

    void SetUp() override {
        // Clocks and random seeds are global, so each test starts them afresh instead of
        // inheriting the state of the one before.
        reset_clocks();
        reset_random_generators();
        calls.clear();
        removed.clear();
        role = 0;
        set_current_battle(battle.get());
        test_network().role = [] { return role; };
        saved_battle_service = &program_context().battle();
        program_context().set_battle(mission);
        agent_steps = recording_steps();
    }
    void TearDown() override {
        // Undoes the global hooks while the fixture's members still exist. The current battle is
        // cleared before the battle itself is destroyed, and the kinds table goes together with
        // its count, so that a later test does not index a table that is gone.
        agent_steps = Agent_steps{};
        program_context().set_battle(*saved_battle_service);
        test_network().role = nullptr;
        set_current_battle(nullptr);
        item_kinds.reset();
        item_kind_count = 0;
    }

    // Takes a record from the current battle, resets it and makes it a living human or horse. The
    // reference points into the battle's own storage: tests keep one across later spawns, so they
    // rely on records staying where they are, and it ends when the battle is replaced.
    Agent& spawn(int is_horse, qorVector where = {10.0f, 10.0f, 0.0f, 0.0f}) {
        Agent& agent = *battle->agents.record_at(battle->agents.allocate());
        agent.reset();
        agent.is_horse = is_horse;
        agent.life_state = life_alive;
        agent.position = where;
        return agent;
    }
};

} // namespace

// Each row gives the exact step log of a single update. Frame time 0 leaves label, ai, ai_input
// and ranged_aim. A client (role 1) loses the AI, blows, wielding and division selection. A horse
// has no wielding or division selection; a rider gains couch and riding_posture but loses
// move_step, as the horse carries it. Hosts (roles 2 and 3) add replication at the end. Body state
// 4 runs no step, while state 3 runs the full list. No row has a player agent, so "predict" is
// absent throughout.
TEST_F(Agent_update_test, StepsRunInOrderGatedByRoleFrameTimeBodyStateAndKind) {
    struct Case {
        const char* name;
        int role;
        float dt;
        int body_state;
        enum { human, horse, rider } kind;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"single player human",
         0,
         0.02f,
         2,
         Case::human,
         {"label", "ai", "ai_input", "blows", "wielding", "movement_control", "division_selection", "facing",
          "weapon_action", "move_step", "ranged_aim"}},
        {"frame time 0", 0, 0.0f, 2, Case::human, {"label", "ai", "ai_input", "ranged_aim"}},
        {"horse",
         0,
         0.02f,
         2,
         Case::horse,
         {"label", "ai", "ai_input", "blows", "movement_control", "facing", "weapon_action", "move_step",
          "ranged_aim"}},
        {"rider",
         0,
         0.02f,
         2,
         Case::rider,
         {"label", "ai", "ai_input", "blows", "couch", "wielding", "movement_control", "riding_posture",
          "division_selection", "facing", "weapon_action", "ranged_aim"}},
        {"client human",
         1,
         0.02f,
         2,
         Case::human,
         {"label", "movement_control", "facing", "weapon_action", "move_step", "ranged_aim"}},
        {"client rider",
         1,
         0.02f,
         2,
         Case::rider,
         {"label", "movement_control", "riding_posture", "facing", "weapon_action", "ranged_aim"}},
        {"host human",
         2,
         0.02f,
         2,
         Case::human,
         {"label", "ai", "ai_input", "blows", "wielding", "movement_control", "division_selection", "facing",
          "weapon_action", "move_step", "ranged_aim", "replicate 6", "replicate 7"}},
        {"host horse, frame time 0",
         3,
         0.0f,
         2,
         Case::horse,
         {"label", "ai", "ai_input", "ranged_aim", "replicate 1"}},
        {"body handed over", 0, 0.02f, 4, Case::human, {}},
        {"dead body",
         0,
         0.02f,
         3,
         Case::human,
         {"label", "ai", "ai_input", "blows", "wielding", "movement_control", "division_selection", "facing",
          "weapon_action", "move_step", "ranged_aim"}},
    };
    for (const Case& c : cases) {
        // The assignment frees the previous battle, so the current-battle pointer must be set
        // again before anything is spawned. A fresh battle also keeps the agents of earlier rows
        // out of this one.
        battle = std::make_unique<Battle_context>();
        set_current_battle(battle.get());
        role = c.role;
        Agent& agent = spawn(c.kind == Case::horse ? 1 : 0);
        agent.controller = controller_ai;
        agent.body_state = c.body_state;
        // Riding is a link in both directions: the horse names its rider and the rider names its
        // horse.
        if (c.kind == Case::rider) {
            Agent& horse = spawn(1);
            horse.rider_id = agent.id;
            agent.horse_id = horse.id;
        }
        // Cleared just before the update, so that the log holds this one call and nothing from the
        // row before.
        calls.clear();
        agent.update(c.dt);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

// The kick lands while the progress of action 24 is in the half-open window from 0.5 up to, but
// not including, 0.7. The four values sit on either side of both ends: 0.5 and 0.69 kick, 0.49 and
// 0.7 do not. Prediction must come first, before the steps that use the frame time it may change.
TEST_F(Agent_update_test, PlayerGetsPredictionAndKickHitNeedsItsWindow) {
    Agent& agent = spawn(0);
    battle->player_agent = agent.id;
    agent.label_dirty = 0;
    // Set once for the whole loop. The recording hook does not clear it, so both progress values
    // inside the window can fire.
    agent.kick_pending = 1;
    agent.action_channels[0].action = 24;
    for (float progress : {0.49f, 0.5f, 0.69f, 0.7f}) {
        agent.action_channels[0].progress = progress;
        calls.clear();
        agent.update(0.02f);
        const bool kicked = std::find(calls.begin(), calls.end(), "kick") != calls.end();
        EXPECT_EQ(kicked, progress >= 0.5f && progress < 0.7f) << progress;
        EXPECT_EQ(calls.front(), "predict");
    }
}

// Only the role 2 pass may ask the mission to remove the body, and it must tell the clients. The
// timer is set to either side of 30: at 29.9 nothing happens in any pass, at 30.1 the host removes
// it. Roles 0 and 1 leave the body alone however long it has lain.
TEST_F(Agent_update_test, AHostRemovesAHandedOverBodyAfterThirtySeconds) {
    for (int r : {0, 1, 2}) {
        role = r;
        removed.clear();
        Agent& agent = spawn(0);
        agent.body_state = body_state_handed_over;
        // Sets the reading directly instead of moving the clock. The 0.02 passed to update does
        // not advance this timer, so it still reads 29.9 at the check.
        agent.body_state_timer.reset(29.9f);
        agent.update(0.02f);
        EXPECT_TRUE(removed.empty());
        agent.body_state_timer.reset(30.1f);
        agent.update(0.02f);
        if (r == 2)
            EXPECT_EQ(removed, (std::vector<std::pair<int, bool>>{{agent.id, true}}));
        else
            EXPECT_TRUE(removed.empty()) << "role " << r;
    }
}

// Checks that filing in the grid does not depend on the frame time: all four updates pass 0. A
// cell border lies between x 1.4 and 1.6, so the first move keeps the node and the second changes
// the cell.
TEST_F(Agent_update_test, TheGridFollowsLivingAgentsEvenAtFrameTimeZeroAndDropsTheDead) {
    Agent& agent = spawn(0, {1.0f, 1.0f, 0.0f, 0.0f});
    agent.update(0.0f);
    ASSERT_NE(agent.grid_entry.node, nullptr);
    // Kept to compare by address: a move within the cell must not unlink and file the agent again.
    Agent_grid_node* first = agent.grid_entry.node;
    agent.position.x = 1.4f;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.node, first) << "same cell, same node";
    agent.position.x = 1.6f;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.cell_x, 1);
    // Death takes the agent out at the next update. It was the only one in the grid, so a query
    // with radius 3 around its position then has nothing to start on.
    agent.life_state = life_killed;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.node, nullptr);
    Agent_grid_query query;
    EXPECT_FALSE(battle->agent_grid.begin_query(1.6f, 1.0f, 3.0f, query));
}

// The correction shrinks by the fraction rate / max(1, length), where the rate is 3 dt for a human
// and dt for a horse, and the budget receives the distance taken off. With dt 0.01 a human
// correction of 0.3 loses 3 percent, which is 0.009; one of length 4 loses 0.03 / 4 of itself,
// which is 0.03. So long corrections close at a steady pace and short ones fade.
TEST_F(Agent_update_test, CorrectionDecay) {
    struct Case {
        const char* name;
        int is_horse;
        qorVector correction;
        float budget;
        int motion_flags;
        qorVector expected;
        float expected_budget;
    };
    const float dt = 0.01f;
    // The fraction for the supported row. The pace uses the length before z is limited: sqrt(0.09
    // + 0.16 + 4) = sqrt(4.25), about 2.06, which gives about 0.0146. The plane part is 0.5 long,
    // so z goes from -2 to -0.5 and then shrinks by that fraction.
    const float paced = 0.03f / std::sqrt(4.25f);
    const std::vector<Case> cases = {
        {"longer than 5 is dropped", 0, {4.0f, 3.0f, 1.0f, 7.0f}, 2.0f, 0, {0.0f, 0.0f, 0.0f, 7.0f}, 0.0f},
        {"human: 3 dt", 0, {0.3f, 0.0f, 0.0f, 0.0f}, 0.0f, 0, {0.3f * 0.97f, 0.0f, 0.0f, 0.0f}, 0.03f * 0.3f},
        {"horse: dt", 1, {0.3f, 0.0f, 0.0f, 0.0f}, 0.0f, 0, {0.3f * 0.99f, 0.0f, 0.0f, 0.0f}, 0.01f * 0.3f},
        {"human paced by a long correction",
         0,
         {4.0f, 0.0f, 0.0f, 0.0f},
         0.0f,
         0,
         {4.0f * (1.0f - 0.03f / 4.0f), 0.0f, 0.0f, 0.0f},
         0.03f},
        {"none: nothing to decay", 0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {"supported: z no steeper than the plane part",
         0,
         {0.3f, 0.4f, -2.0f, 0.0f},
         0.0f,
         1,
         {0.3f * (1.0f - paced), 0.4f * (1.0f - paced), -0.5f * (1.0f - paced), 0.0f},
         0.03f},
    };
    for (const Case& c : cases) {
        Agent& agent = spawn(c.is_horse);
        agent.motion_flags = c.motion_flags;
        agent.position_correction = c.correction;
        agent.correction_budget = c.budget;
        agent.update(dt);
        EXPECT_NEAR(agent.position_correction.x, c.expected.x, 1e-6f) << c.name;
        EXPECT_NEAR(agent.position_correction.y, c.expected.y, 1e-6f) << c.name;
        EXPECT_NEAR(agent.position_correction.z, c.expected.z, 1e-6f) << c.name;
        // Compared exactly, as w takes no part in the decay: the dropped row has 7 there, and it
        // must survive while x, y and z become 0.
        EXPECT_EQ(agent.position_correction.w, c.expected.w) << c.name;
        EXPECT_NEAR(agent.correction_budget, c.expected_budget, 1e-6f) << c.name;
    }
}

// The movement flags reach the horse whole, the action flags only through the mask 0x1c. From
// 0x81f the horse gets 0x1c, so bits 0x1, 0x2 and 0x800 stay with the rider. Frame time 0 shows
// that the copy does not wait for a running clock.
TEST_F(Agent_update_test, ARidersKeysReachItsHorseWithOnlyTheHorseRequests) {
    Agent& horse = spawn(1);
    Agent& rider = spawn(0);
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    rider.control.movement_flags = 0x1234;
    rider.control.action_flags = 0x1f | 0x800;
    rider.update(0.0f);
    EXPECT_EQ(horse.control.movement_flags, 0x1234);
    EXPECT_EQ(horse.control.action_flags, 0x1c);
    // A host consumes the requests after each update; a client keeps them.
    role = 2;
    rider.update(0.0f);
    EXPECT_EQ(rider.control.action_flags, 0);
}

// Covers three uses of one key: switching a weapon to its alternate mode, the animation for that
// switch, and couching a lance on horseback. Kind 1 is what kind 0 becomes in its alternate mode,
// so the two must stay next to each other in the table.
TEST_F(Agent_update_test, AlternateModeKeyAndCouching) {
    item_kind_count = 3;
    item_kinds = std::make_unique<Item_kind[]>(3);
    item_kinds[0].flags = 0x20000000; // a weapon with an alternate mode (kind 1)
    item_kinds[2].flags = 0x80000000; // a couchable lance
    // A player holding the key toggles at most once a second, the AI every frame.
    for (int controller : {controller_player, controller_ai}) {
        Agent& agent = spawn(0);
        agent.controller = controller;
        agent.items[0].kind = 0;
        agent.wielded_item[0] = 0;
        int toggles = 0;
        int last = 0;
        for (int frame = 0; frame < 50; ++frame) {
            // Fifty frames of 1/25 s make two seconds. That gives a player, held to one toggle a
            // second, 2 changes, and the AI 50.
            Clocks[mission_clock] += ticks_per_unit / 25;
            // Raised again before each update, as a key held down would be, because an update may
            // consume the request.
            agent.control.action_flags = action_toggle_alternate;
            agent.update(0.04f);
            // Counts real changes of the usage, not requests, so a request refused by the time
            // limit adds nothing.
            if (agent.item_alternative_usages[0] != last) ++toggles;
            last = agent.item_alternative_usages[0];
        }
        EXPECT_EQ(toggles, controller == controller_ai ? 50 : 2) << controller;
        EXPECT_EQ(agent.get_wielded_item_kind(0), last ? 1 : 0);
    }

    // The switch animation follows bit 0x2000 of the second flag word, as the wielding rules read it;
    // the same bit of the capability word means nothing here.
    static std::vector<int> played;
    // The vector is static because the hook captures nothing and so cannot reach an ordinary
    // local. Being static, it must be emptied before use.
    played.clear();
    agent_steps.set_action = [](Agent&, int channel, int code) {
        if (channel == upper_channel && code >= 0) played.push_back(code);
        return true;
    };
    // The flags are one 64-bit value whose upper half is the second word, hence the shift by 32.
    // Kind 1 gets the bit that matters, and kind 0 gets the same bit in its capabilities as the
    // decoy.
    item_kinds[1].flags = 0x2000ull << 32;
    item_kinds[0].capabilities = 0x2000;
    Agent& switching = spawn(0);
    switching.controller = controller_ai;
    switching.items[0].kind = 0;
    switching.wielded_item[0] = 0;
    // The AI may toggle every frame, so two updates switch to kind 1 and back, and the log must
    // hold 464 and then 465.
    for (int frame = 0; frame < 2; ++frame) {
        switching.control.action_flags = action_toggle_alternate;
        switching.update(0.02f);
    }
    EXPECT_EQ(played, (std::vector<int>{464, 465}));
    agent_steps.set_action = nullptr;

    // Couching needs a readiness above 0.95, a horse faster than 6.5 and weapon state 0, and each
    // of the rows two to four fails exactly one of these. The last row starts couched and shows
    // that leaving the mode asks for none of them: readiness and speed are 0 and the weapon state
    // is 2.
    struct Case {
        float readiness;
        float horse_speed;
        int weapon_state;
        int was_couched;
        int couched;
    };
    for (const Case& c : std::vector<Case>{{0.96f, 6.6f, 0, 0, 1},
                                           {0.95f, 6.6f, 0, 0, 0},
                                           {0.96f, 6.5f, 0, 0, 0},
                                           {0.96f, 6.6f, 1, 0, 0},
                                           {0.0f, 0.0f, 2, 1, 0}}) {
        Agent& horse = spawn(1);
        Agent& rider = spawn(0);
        rider.controller = controller_ai;
        rider.horse_id = horse.id;
        horse.rider_id = rider.id;
        // The speed that counts is the horse's, so it is set there and not on the rider.
        horse.speed[1] = c.horse_speed;
        // The lance is in slot 1 and hand 0 points at that slot. The final check reads the same
        // slot: the key must turn to couching and leave the alternate usage at 0.
        rider.items[1].kind = 2;
        rider.wielded_item[0] = 1;
        rider.couch_readiness = c.readiness;
        rider.weapon_action_state = c.weapon_state;
        rider.couched_lance_mode = c.was_couched;
        rider.control.action_flags = action_toggle_alternate;
        rider.update(0.02f);
        EXPECT_EQ(rider.couched_lance_mode, c.couched) << c.readiness << " " << c.horse_speed;
        EXPECT_EQ(rider.item_alternative_usages[1], 0);
    }
}

// Without flag 0x10 the pitch stops at 0.34; with it the horse reaches the full slope of pi/4,
// about 0.785. A human on the same face keeps exactly 0.
TEST_F(Agent_update_test, HorsePitchFollowsTheSlopeWithinLimitsUnlessTheFaceAllowsMore) {
    // A face rising 1 in 1 along y: the heading up the slope pitches by pi/4.
    qorQuad face({0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 10, 0}, {0, 10, 10, 0});
    face.transform(qorFrame{});
    for (std::uint32_t flags : {0u, 0x10u}) {
        face.flags = flags;
        Agent& horse = spawn(1);
        horse.ground_face = &face;
        // The pitch moves towards its target step by step, so 200 steps of 0.02, four seconds, let
        // it settle before the comparison.
        for (int i = 0; i < 200; ++i)
            horse.update_horse_pitch(0.02f);
        EXPECT_NEAR(horse.horse_pitch, flags ? 0.7853982f : 0.34f, 1e-4f) << flags;
        Agent& human = spawn(0);
        human.ground_face = &face;
        human.update_horse_pitch(0.02f);
        EXPECT_EQ(human.horse_pitch, 0.0f);
    }
}

// The timer starts at -2 and so reaches 0 two seconds into the run. 50000 ticks later it must read
// -1.5; a restart on the second frame would show -2 again. The walk flag ends the sprint, and
// sprinting_before then still holds the state of the frame before.
TEST_F(Agent_update_test, SprintRunUpStartsOnlyOnTheFirstFrame) {
    Agent& agent = spawn(0);
    agent.acceleration_state = 1;
    Clocks[mission_clock] = 1000000;
    agent.update(0.02f);
    EXPECT_EQ(agent.sprinting, 1);
    EXPECT_NEAR(agent.sprint_timer.get_elapsed_time(), -2.0f, 1e-6f);
    Clocks[mission_clock] += 50000;
    agent.update(0.02f);
    EXPECT_NEAR(agent.sprint_timer.get_elapsed_time(), -1.5f, 1e-6f) << "not restarted while running on";
    agent.control.movement_flags = move_walk;
    agent.update(0.02f);
    EXPECT_EQ(agent.sprinting, 0);
    EXPECT_EQ(agent.sprinting_before, 1);
}

// Leaving needs less than 2.5 m to an edge, more than 10 s on the timer and a role other than
// client. At 97.6 the far edge at 100 is 2.4 m away, so that host agent leaves too. Each refused
// row fails just one condition, and y stays at 50 so that only the x edges count.
TEST_F(Agent_update_test, ARetreatingAgentLeavesAtTheEdgeAfterTenSeconds) {
    battle->playable_min_x = 0.0f;
    battle->playable_min_y = 0.0f;
    battle->playable_max_x = 100.0f;
    battle->playable_max_y = 100.0f;
    qorEntity entity;
    struct Case {
        float x;
        float lived;
        int role;
        bool leaves;
    };
    for (const Case& c : std::vector<Case>{{2.4f, 10.1f, 0, true},
                                           {2.6f, 10.1f, 0, false},
                                           {97.6f, 10.1f, 2, true},
                                           {2.4f, 9.9f, 0, false},
                                           {2.4f, 10.1f, 1, false}}) {
        role = c.role;
        Agent& agent = spawn(0, {c.x, 50.0f, 0.0f, 0.0f});
        agent.body_entity = &entity;
        agent.is_retreating = 1;
        agent.body_state_timer.reset(c.lived);
        agent.post_update();
        EXPECT_EQ(agent.left_battle, c.leaves ? 1 : 0) << c.x << " " << c.lived;
        EXPECT_EQ(agent.body_state, c.leaves ? body_state_out : body_state_active);
        // The entity is a local, while the agent stays in the fixture's battle, which outlives it.
        agent.body_entity = nullptr;
    }
}

TEST_F(Agent_update_test, MovingGroundIsNotTheAgentsOwnMotion) {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    battle->scene = &scene;
    qorEntity* platform = scene.create_entity(0);
    qorQuad deck({0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0});
    deck.transform(qorFrame{});
    // The face names its entity by id; this is how an update gets from the ground under the agent
    // to the platform's motion.
    deck.owner_id = platform->id;

    // On a moving deck a supported agent's height correction is dropped.
    Agent& agent = spawn(0, {5.0f, 5.0f, 0.0f, 0.0f});
    agent.ground_face = &deck;
    agent.position_correction = {0.3f, 0.4f, 0.2f, 0.0f};
    platform->moved = 1;
    agent.update(0.01f);
    EXPECT_EQ(agent.position_correction.z, 0.0f);
    // Set again because the update before has already changed it. The length is about 0.54, below
    // 1, so the plain 3 dt fraction applies and z becomes 0.2 * 0.97 = 0.194.
    agent.position_correction = {0.3f, 0.4f, 0.2f, 0.0f};
    agent.ground_entity_frames = 2;
    agent.update(0.01f);
    EXPECT_NEAR(agent.position_correction.z, 0.2f * 0.97f, 1e-6f) << "skipped while the frames run";

    // A client's velocity estimate leaves out the deck's own move of 1 m along x.
    role = 1;
    agent.ground_entity_frames = 0;
    agent.position_correction = {};
    agent.displayed_position = {5.0f, 5.0f, 0.0f, 0.0f};
    agent.position = {5.5f, 5.0f, 0.0f, 0.0f};
    // The two frames put the deck 0.2 further along x. That is taken from the agent's own 0.5
    // between the displayed position and the new one.
    platform->previous_frame.o = {0.0f, 0.0f, 0.0f, 1.0f};
    platform->frame.o = {0.2f, 0.0f, 0.0f, 1.0f};
    agent.last_frame_time = 0.1f;
    agent.update(0.1f);
    // Raw (0.5 - 0.2) / 0.1 = 3 m/s, smoothed by k = 1.
    EXPECT_NEAR(agent.client_velocity.x, 3.0f, 1e-5f);
    EXPECT_EQ(agent.displayed_position.x, 5.5f);
    // With the platform at rest its frames no longer count, though they still differ. The raw move
    // is 5.6 - 5.5, which relies on the displayed position checked just above, and the estimate
    // goes halfway from 3 to 2.
    platform->moved = 0;
    agent.position.x = 5.6f;
    agent.last_frame_time = 0.05f;
    agent.update(0.05f);
    // Raw 0.1 / 0.05 = 2 m/s, k = 0.5.
    EXPECT_NEAR(agent.client_velocity.x, 2.5f, 1e-5f);
    battle->scene = nullptr;
}

// The offset is in centimetres along the body's own axes. After the quarter turn, 50 along local x
// adds 0.5 to world y, and 120 along z gives 1.2, so the object lands at (10, 20.5, 1.2). Its
// record and its scene entity must both get the new frame, and the entity must be marked as moved.
TEST_F(Agent_update_test, ACarriedObjectFollowsTheBodyByItsOffsetInCentimetres) {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    battle->scene = &scene;
    const int id = battle->mission_objects.allocate();
    Mission_object_record& object = *battle->mission_objects.record_at(id);
    object.entity = scene.create_entity(0);
    qorEntity body;
    body.frame.rotate_about_z(1.5707964f); // facing -x: local x points along world y
    body.frame.o = {10.0f, 20.0f, 0.0f, 1.0f};
    Agent& agent = spawn(0);
    agent.body_entity = &body;
    // The agent carries the id of the object's record, not a pointer; the record in turn leads to
    // the entity.
    agent.carried_object = id;
    agent.carried_object_offset[0] = 50.0f;
    agent.carried_object_offset[2] = 120.0f;
    agent.post_update();
    EXPECT_NEAR(object.frame.o.x, 10.0f, 1e-5f);
    EXPECT_NEAR(object.frame.o.y, 20.5f, 1e-5f);
    EXPECT_NEAR(object.frame.o.z, 1.2f, 1e-5f);
    EXPECT_NEAR(object.frame.x_axis.y, 1.0f, 1e-6f);
    EXPECT_NEAR(object.entity->frame.o.y, 20.5f, 1e-5f);
    EXPECT_EQ(object.entity->moved, 1);

    agent.life_state = life_killed;
    // An offset of 0 would put the object at y 20, so a reading of 20.5 proves that the dead
    // carrier did not move it.
    agent.carried_object_offset[0] = 0.0f;
    agent.post_update();
    EXPECT_NEAR(object.frame.o.y, 20.5f, 1e-5f) << "only a living carrier moves it";
    agent.body_entity = nullptr;
    battle->scene = nullptr;
}
