#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorVector.h"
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

std::vector<std::string> calls;
std::vector<std::pair<int, bool>> removed;

// The session as the agent update sees it: the role a case gives, and the prediction and
// replication it asks for, in order.
class Frame_recording_network : public Null_network_service {
  public:
    int role = 0;
    int network_role() override { return role; }
    void predict_frame_time(float&) override { calls.emplace_back("predict"); }
    void replicate_agent_float(int, int field, float) override {
        calls.push_back("replicate " + std::to_string(field));
    }
};

// The mission's share of the update: the object an agent uses, the player's meshes and the agents it
// is asked to remove (and whether the clients are told).
class Frame_recording_battle : public Null_battle_mission_service {
  public:
    bool usable = true;
    std::vector<std::string> uses;
    bool can_use_mission_object(Agent&, int object) override {
        uses.push_back("can use " + std::to_string(object));
        return usable;
    }
    void set_used_mission_object(Agent& agent, int object) override {
        uses.push_back("set " + std::to_string(object));
        agent.used_mission_object = object;
    }
    void complete_mission_object_use(Agent&, int object) override {
        uses.push_back("complete " + std::to_string(object));
    }
    void refresh_player_agent_meshes() override { uses.emplace_back("player meshes"); }
    void remove_agent(int agent, bool tell_clients) override { removed.emplace_back(agent, tell_clients); }
};

struct Agent_update_test : ::testing::Test {
    std::unique_ptr<Battle_context> battle = std::make_unique<Battle_context>();
    Frame_recording_network network;
    Frame_recording_battle battle_provider;
    int& role = network.role;

    void SetUp() override {
        battle->mission_frame_time = 0.02f; // the ranged aim eases by it
        reset_clocks();
        reset_random_generators();
        calls.clear();
        removed.clear();
        set_current_battle(battle.get());
        program_context().set_network(network);
        program_context().set_battle_mission(battle_provider);
    }
    void TearDown() override {
        program_context().reset();
        set_current_battle(nullptr);
        item_kinds.reset();
        item_kind_count = 0;
    }

    Agent& spawn(int is_horse, qorVector where = {10.0f, 10.0f, 0.0f, 0.0f}) {
        Agent& agent = *battle->agents.record_at(battle->agents.allocate());
        agent.reset();
        agent.is_horse = is_horse;
        agent.life_state = life_alive;
        agent.position = where;
        return agent;
    }
};

// What the steps of the update leave on the agent, set up so that each shows whether it ran, read in
// the order the update runs them: the label is refreshed (its mark cleared); the AI's decision is due
// (its interval drawn anew); the AI's input takes a reaction that fell due (its snapshot written); a
// blow waits (taken); a rider's lance readiness grows; a request to put the left hand's item away is
// carried out (an AI agent's input has replaced the request by then); the movement control eases the
// lean; the riding posture eases the twist limits; the facing step's turn is smoothed; the weapon step
// eases a human's defence blend (a horse's returns at once); the move step decays the push offset; the
// ranged aim eases its spread by the mission frame's time. The session's prediction and replication
// are recorded in their order as they are made.
struct Step_marks {
    static constexpr std::int32_t unset_snapshot = 0x7777;

    static void set(Agent& agent) {
        agent.label_dirty = 1;
        agent.ai.decision_interval = -1.0f;
        agent.ai.reactions.clear();
        agent.ai.reactions.push_back({0, -1});
        agent.ai.control_snapshot.action_flags = unset_snapshot;
        agent.has_stored_blow = 1;
        agent.stored_blow = Blow{};
        agent.stored_blow.attacker = -1;
        agent.stored_blow.weapon = -1;
        agent.couch_readiness = 0.5f;
        agent.control.action_flags = action_put_away_left;
        agent.wielded_item[1] = 1;
        agent.lean_rate = 1.0f;
        agent.twist_min = 5.0f;
        agent.smoothed_turn = 1.0f;
        agent.defend_blend = 0.5f;
        agent.push_offset[0] = 0.2f;
        agent.aim_spread = 0.5f;
    }
    static void read(const Agent& agent) {
        const auto mark = [](bool ran, const char* step) {
            if (ran) calls.emplace_back(step);
        };
        mark(agent.label_dirty == 0, "label");
        mark(agent.ai.decision_interval >= 5.0f, "ai");
        mark(agent.ai.control_snapshot.action_flags != unset_snapshot, "ai_input");
        mark(agent.has_stored_blow == 0, "blows");
        mark(agent.couch_readiness > 0.5f, "couch");
        mark(agent.wielded_item[1] == -1, "wielding");
        mark(agent.lean_rate != 1.0f, "movement_control");
        mark(agent.twist_min != 5.0f, "riding_posture");
        mark(agent.smoothed_turn != 1.0f, "facing");
        mark(agent.defend_blend != 0.5f, "weapon_action");
        mark(agent.push_offset[0] != 0.2f, "move_step");
        mark(agent.aim_spread != 0.5f, "ranged_aim");
    }
};

} // namespace

TEST_F(Agent_update_test, StepsRunGatedByRoleFrameTimeBodyStateAndKind) {
    struct Case {
        const char* name;
        int role;
        float dt;
        int body_state;
        enum { human, horse, rider } kind;
        int controller;
        std::vector<std::string> expected;
    };
    // The session's calls come first in the order they were made (the movement control's horse
    // speed, 2, before the look or heading of the update's end), then the marks the other steps left.
    const std::vector<Case> cases = {
        {"single player human",
         0,
         0.02f,
         2,
         Case::human,
         controller_ai,
         {"label", "ai", "ai_input", "blows", "movement_control", "facing", "weapon_action", "move_step",
          "ranged_aim"}},
        {"frame time 0", 0, 0.0f, 2, Case::human, controller_ai, {"label", "ai", "ai_input", "ranged_aim"}},
        {"horse",
         0,
         0.02f,
         2,
         Case::horse,
         controller_ai,
         {"label", "ai", "ai_input", "blows", "movement_control", "facing", "move_step", "ranged_aim"}},
        {"rider",
         0,
         0.02f,
         2,
         Case::rider,
         controller_ai,
         {"label", "ai", "ai_input", "blows", "couch", "movement_control", "riding_posture", "facing",
          "weapon_action", "ranged_aim"}},
        {"player's human",
         0,
         0.02f,
         2,
         Case::human,
         controller_player,
         {"label", "blows", "wielding", "movement_control", "facing", "weapon_action", "move_step",
          "ranged_aim"}},
        {"player's rider",
         0,
         0.02f,
         2,
         Case::rider,
         controller_player,
         {"label", "blows", "couch", "wielding", "movement_control", "riding_posture", "facing",
          "weapon_action", "ranged_aim"}},
        {"client human",
         1,
         0.02f,
         2,
         Case::human,
         controller_ai,
         {"label", "movement_control", "facing", "weapon_action", "move_step", "ranged_aim"}},
        {"client rider",
         1,
         0.02f,
         2,
         Case::rider,
         controller_ai,
         {"label", "movement_control", "riding_posture", "facing", "weapon_action", "ranged_aim"}},
        {"host human",
         2,
         0.02f,
         2,
         Case::human,
         controller_ai,
         {"replicate 2", "replicate 6", "replicate 7", "label", "ai", "ai_input", "blows", "movement_control",
          "facing", "weapon_action", "move_step", "ranged_aim"}},
        {"host horse, frame time 0",
         3,
         0.0f,
         2,
         Case::horse,
         controller_ai,
         {"replicate 1", "label", "ai", "ai_input", "ranged_aim"}},
        {"body handed over", 0, 0.02f, 4, Case::human, controller_ai, {}},
        {"dead body",
         0,
         0.02f,
         3,
         Case::human,
         controller_ai,
         {"label", "ai", "ai_input", "blows", "movement_control", "facing", "weapon_action", "move_step",
          "ranged_aim"}},
    };
    for (const Case& c : cases) {
        battle = std::make_unique<Battle_context>();
        battle->mission_frame_time = 0.02f; // a new battle's starts at 0
        set_current_battle(battle.get());
        role = c.role;
        Agent& agent = spawn(c.kind == Case::horse ? 1 : 0);
        agent.controller = c.controller;
        agent.body_state = c.body_state;
        if (c.kind == Case::rider) {
            Agent& horse = spawn(1);
            horse.rider_id = agent.id;
            agent.horse_id = horse.id;
        }
        Step_marks::set(agent);
        calls.clear();
        agent.update(c.dt);
        Step_marks::read(agent);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST_F(Agent_update_test, AnObjectInUseIsLetGoOutOfReachOrWithoutTheKeyAndCompletesOnAHostOnly) {
    struct Case {
        const char* name;
        int role;
        bool key_held;
        bool usable;
        float timer; // the use timer's reading: at or past 0 the use completes
        std::vector<std::string> expected;
        int left_using;
    };
    const std::vector<Case> cases = {
        {"held and in reach", 0, true, true, -1.0f, {"can use 3"}, 3},
        {"out of reach", 0, true, false, -1.0f, {"can use 3", "set -1"}, -1},
        {"key let go", 0, false, true, -1.0f, {"set -1"}, -1},
        {"completes", 0, true, true, 0.5f, {"can use 3", "complete 3"}, -1},
        {"a client never completes", 1, true, true, 0.5f, {"can use 3"}, 3},
    };
    for (const Case& c : cases) {
        role = c.role;
        battle_provider.usable = c.usable;
        battle_provider.uses.clear();
        Agent& agent = spawn(0);
        agent.used_mission_object = 3;
        agent.control.movement_flags = c.key_held ? move_use : 0;
        agent.use_timer.reset(c.timer);
        agent.update(0.0f);
        EXPECT_EQ(battle_provider.uses, c.expected) << c.name;
        EXPECT_EQ(agent.used_mission_object, c.left_using) << c.name;
    }
}

TEST_F(Agent_update_test, PlayerGetsPredictionAndKickHitNeedsItsWindow) {
    Agent& agent = spawn(0);
    battle->player_agent = agent.id;
    agent.label_dirty = 0;
    agent.action_channels[0].action = 24;
    for (float progress : {0.49f, 0.5f, 0.69f, 0.7f}) {
        agent.action_channels[0].progress = progress;
        agent.kick_pending = 1; // a kick's hit is tested once, then the kick is spent
        calls.clear();
        agent.update(0.02f);
        EXPECT_EQ(agent.kick_pending == 0, progress >= 0.5f && progress < 0.7f) << progress;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "predict");
    }
}

TEST_F(Agent_update_test, AHostRemovesAHandedOverBodyAfterThirtySeconds) {
    for (int r : {0, 1, 2}) {
        role = r;
        removed.clear();
        Agent& agent = spawn(0);
        agent.body_state = body_state_handed_over;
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

TEST_F(Agent_update_test, TheGridFollowsLivingAgentsEvenAtFrameTimeZeroAndDropsTheDead) {
    Agent& agent = spawn(0, {1.0f, 1.0f, 0.0f, 0.0f});
    agent.update(0.0f);
    ASSERT_NE(agent.grid_entry.node, nullptr);
    Agent_grid_node* first = agent.grid_entry.node;
    agent.position.x = 1.4f;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.node, first) << "same cell, same node";
    agent.position.x = 1.6f;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.cell_x, 1);
    agent.life_state = life_killed;
    agent.update(0.0f);
    EXPECT_EQ(agent.grid_entry.node, nullptr);
    Agent_grid_query query;
    EXPECT_FALSE(battle->agent_grid.begin_query(1.6f, 1.0f, 3.0f, query));
}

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
        EXPECT_EQ(agent.position_correction.w, c.expected.w) << c.name;
        EXPECT_NEAR(agent.correction_budget, c.expected_budget, 1e-6f) << c.name;
    }
}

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

TEST_F(Agent_update_test, AlternateModeKeyAndCouching) {
    item_kind_count = 3;
    item_kinds = std::make_unique<Item_kind[]>(3);
    item_kinds[0].flags = 0x20000000; // a weapon with an alternate mode (kind 1)
    item_kinds[2].flags = 0x80000000; // a couchable lance
    // A player holding the key toggles at most once a second, the AI every frame. The battle has not
    // begun, so the AI's tick leaves the key the test presses.
    battle->start_timer.reset(-1000.0f);
    for (int controller : {controller_player, controller_ai}) {
        Agent& agent = spawn(0);
        agent.controller = controller;
        agent.items[0].kind = 0;
        agent.wielded_item[0] = 0;
        int toggles = 0;
        int last = 0;
        for (int frame = 0; frame < 50; ++frame) {
            Clocks[mission_clock] += ticks_per_unit / 25;
            agent.control.action_flags = action_toggle_alternate;
            agent.update(0.04f);
            if (agent.item_alternative_usages[0] != last) ++toggles;
            last = agent.item_alternative_usages[0];
        }
        EXPECT_EQ(toggles, controller == controller_ai ? 50 : 2) << controller;
        EXPECT_EQ(agent.get_wielded_item_kind(0), last ? 1 : 0);
    }

    // The switch animation follows bit 0x2000 of the second flag word, as the wielding rules read it;
    // the same bit of the capability word means nothing here.
    // The switch animation is asked of the upper channel (the action set has the switch actions).
    Action_set actions;
    actions.count = 500;
    actions.actions = std::make_unique<Animation_action[]>(500);
    for (int i : {464, 465, 494, 495})
        actions.actions[i].master_flags = 1; // above the stop that goes first
    item_kinds[1].flags = 0x2000ull << 32;
    item_kinds[0].capabilities = 0x2000;
    Agent& switching = spawn(0);
    switching.action_set = &actions;
    switching.controller = controller_ai;
    switching.items[0].kind = 0;
    switching.wielded_item[0] = 0;
    std::vector<int> played;
    for (int frame = 0; frame < 2; ++frame) {
        switching.control.action_flags = action_toggle_alternate;
        switching.update(0.02f);
        played.push_back(switching.action_channels[upper_channel].next_action);
    }
    EXPECT_EQ(played, (std::vector<int>{464, 465}));
    switching.action_set = nullptr;

    struct Case {
        float readiness;
        float horse_speed;
        int weapon_state;
        int was_couched;
        int couched;
    };
    // A player's rider with the lance control that never couches by itself: its readiness grows by
    // 0.006 in the frame's readiness step before the key is read.
    const int lance_control_before = config.lance_control;
    config.lance_control = 1;
    for (const Case& c : std::vector<Case>{{0.96f, 6.6f, 0, 0, 1},
                                           {0.94f, 6.6f, 0, 0, 0},
                                           {0.96f, 6.5f, 0, 0, 0},
                                           {0.96f, 6.6f, 1, 0, 0},
                                           {0.5f, 0.0f, 2, 1, 0}}) {
        Agent& horse = spawn(1);
        Agent& rider = spawn(0);
        rider.controller = controller_player;
        rider.alternate_key_timer.reset(1.0f);
        rider.horse_id = horse.id;
        horse.rider_id = rider.id;
        horse.speed[1] = c.horse_speed;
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
    config.lance_control = lance_control_before;
}

TEST_F(Agent_update_test, HorsePitchFollowsTheSlopeWithinLimitsUnlessTheFaceAllowsMore) {
    // A face rising 1 in 1 along y: the heading up the slope pitches by pi/4.
    qorQuad face({0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 10, 0}, {0, 10, 10, 0});
    face.transform(qorFrame{});
    for (std::uint32_t flags : {0u, 0x10u}) {
        face.flags = flags;
        Agent& horse = spawn(1);
        horse.ground_face = &face;
        for (int i = 0; i < 200; ++i)
            horse.update_horse_pitch(0.02f);
        EXPECT_NEAR(horse.horse_pitch, flags ? 0.7853982f : 0.34f, 1e-4f) << flags;
        Agent& human = spawn(0);
        human.ground_face = &face;
        human.update_horse_pitch(0.02f);
        EXPECT_EQ(human.horse_pitch, 0.0f);
    }
}

TEST_F(Agent_update_test, SprintRunUpStartsOnlyOnTheFirstFrame) {
    Agent& agent = spawn(0);
    agent.acceleration_state = 1;
    agent.control.movement_flags = move_forward; // the movement control keeps the run going
    Clocks[mission_clock] = 1000000;
    agent.update(0.02f);
    EXPECT_EQ(agent.sprinting, 1);
    EXPECT_NEAR(agent.sprint_timer.get_elapsed_time(), -2.0f, 1e-6f);
    Clocks[mission_clock] += 50000;
    agent.update(0.02f);
    EXPECT_NEAR(agent.sprint_timer.get_elapsed_time(), -1.5f, 1e-6f) << "not restarted while running on";
    agent.control.movement_flags = move_forward | move_walk;
    agent.update(0.02f);
    EXPECT_EQ(agent.sprinting, 0);
    EXPECT_EQ(agent.sprinting_before, 1);
}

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
        // Out of the field, the retreating agent's body is handed over in the same post-update.
        EXPECT_EQ(agent.body_state, c.leaves ? body_state_handed_over : body_state_active);
        agent.body_entity = nullptr;
    }
}

TEST_F(Agent_update_test, MovingGroundIsNotTheAgentsOwnMotion) {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    battle->scene = &scene;
    qorEntity* platform = scene.create_entity(0);
    qorQuad deck({0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0});
    deck.transform(qorFrame{});
    deck.owner_id = platform->id;

    // On a moving deck a supported agent's height correction is dropped.
    Agent& agent = spawn(0, {5.0f, 5.0f, 0.0f, 0.0f});
    agent.ground_face = &deck;
    agent.position_correction = {0.3f, 0.4f, 0.2f, 0.0f};
    platform->moved = 1;
    agent.update(0.01f);
    EXPECT_EQ(agent.position_correction.z, 0.0f);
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
    platform->previous_frame.o = {0.0f, 0.0f, 0.0f, 1.0f};
    platform->frame.o = {0.2f, 0.0f, 0.0f, 1.0f};
    agent.last_frame_time = 0.1f;
    agent.update(0.1f);
    // Raw (0.5 - 0.2) / 0.1 = 3 m/s, smoothed by k = 1.
    EXPECT_NEAR(agent.client_velocity.x, 3.0f, 1e-5f);
    EXPECT_EQ(agent.displayed_position.x, 5.5f);
    platform->moved = 0;
    agent.position.x = 5.6f;
    agent.last_frame_time = 0.05f;
    agent.update(0.05f);
    // Raw 0.1 / 0.05 = 2 m/s, k = 0.5.
    EXPECT_NEAR(agent.client_velocity.x, 2.5f, 1e-5f);
    battle->scene = nullptr;
}

TEST_F(Agent_update_test, ACarriedObjectFollowsTheBodyByItsOffsetInCentimetres) {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock};
    battle->scene = &scene;
    const int id = battle->mission_objects.allocate();
    Mission_object_record& object = *battle->mission_objects.record_at(id);
    object.entity = scene.create_entity(0);
    qorEntity body;
    body.frame.rotate_about_z(1.5707964f); // facing -x: local x points along world y
    body.frame.o = {10.0f, 20.0f, 0.0f, 1.0f};
    // The post-update places the body where the agent stands, facing as it faces.
    Agent& agent = spawn(0, {10.0f, 20.0f, 0.0f, 0.0f});
    agent.set_yaw(1.5707964f);
    agent.body_entity = &body;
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
    agent.carried_object_offset[0] = 0.0f;
    agent.post_update();
    EXPECT_NEAR(object.frame.o.y, 20.5f, 1e-5f) << "only a living carrier moves it";
    agent.body_entity = nullptr;
    battle->scene = nullptr;
}
