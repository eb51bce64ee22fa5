// The mission frame's order of steps, its clock, resets, missiles, pruning and counts; the division
// update's ranks, offsets and facings; the corpse list.
#include "../agents/Event_triggers.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 0 plays alone, 1 is a client, 2 is the host; the fake network reads it at each call, so a loop
// can change it between frames.
int role = 0;
// One recorded step of a frame and the progress code the mission showed at that moment, so a step
// in the right order but under the wrong code still fails.
struct Step {
    std::string name;
    int code;
    bool operator==(const Step&) const = default;
    // Found by the test library when a comparison fails, so a step prints as lock@30 instead of as
    // raw bytes.
    friend void PrintTo(const Step& step, std::ostream* out) { *out << step.name << "@" << step.code; }
};
std::vector<Step> steps;
// The hooks run outside the fixture and cannot see its members, so SetUp leaves the test's Mission
// here for them.
Mission* frame_mission = nullptr;
std::vector<int> removed_objects;

void record(const char* name) {
    steps.push_back({name, frame_mission->progress_code});
}

// The session's role is the test's; the lock's takings, the host's spawn pass, the client's prediction
// step, the prediction the update of the player's agent (and of the horse it rides) asks for and the
// emptyings of the prediction rings are recorded once a test records the frame's steps. The emptyings
// are counted and the host's removals kept either way; a host's replication of the agents' look is
// handed to the test.
class Frame_network : public Null_network_service {
  public:
    bool recording = false;
    int emptied = 0;
    void (*on_replicated)(int agent, int field) = nullptr;
    int network_role() override { return role; }
    void lock_network() override { note("lock"); }
    void unlock_network() override { note("unlock"); }
    void server_spawn_pass() override { note("server spawn"); }
    void client_prediction_step() override { note("client step"); }
    // Leaves the frame time it is handed unchanged, so the recording does not alter what the
    // agents' updates compute.
    void predict_frame_time(float&) override { note("player side update"); }
    void empty_prediction_rings() override {
        ++emptied;
        note("rings");
    }
    void send_remove_mission_object(int object) override { removed_objects.push_back(object); }
    void replicate_agent_float(int agent, int field, float) override {
        if (on_replicated) on_replicated(agent, field);
    }

  private:
    void note(const char* step) {
        if (recording) record(step);
    }
};

// Outlives the fixture objects, so its switch, counter and callback keep their values between
// tests; SetUp has to clear them.
Frame_network frame_network;

class Mission_frame_test : public ::testing::Test {
  protected:
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    // Tests switch single module settings on and off; the whole record is copied here so that
    // TearDown can restore it in one go.
    Module_settings settings_before = module_settings;
    int corpse_limit_before = config.corpse_limit;

    void SetUp() override {
        reset_clocks();
        role = 0;
        steps.clear();
        removed_objects.clear();
        frame_mission = mission.get();
        frame_network.recording = false;
        frame_network.emptied = 0;
        frame_network.on_replicated = nullptr;
        program_context().set_network(frame_network);
        set_current_mission(mission.get());
        mission->scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
        // The test makes the scene itself, so it also sets the bounds by hand; the follow order
        // uses them to keep its position inside the scene.
        mission->scene_min_x = mission->scene_min_y = 0.0f;
        mission->scene_max_x = mission->scene_max_y = 100.0f;
        mission->reset_for_start();
        // The Mission was made before the clocks went back to 0.
        mission->division_timer.restart();
    }
    void TearDown() override {
        // The triggers hold on to the Mission they were built for, so they have to go before it
        // does.
        triggers.reset();
        mission.reset();
        program_context().reset();
        module_settings = settings_before;
        config.corpse_limit = corpse_limit_before;
        mission_templates.reset();
        mission_template_count = 0;
    }

    // The agent gets no body and no grid entry. Its group number equals its team, so the division
    // code counts it in teams[team], division 0.
    Agent& add_agent(int team, bool horse, float x = 50.0f, float y = 50.0f) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.is_horse = horse ? 1 : 0;
        agent.life_state = life_alive;
        agent.team = team;
        agent.group_no = team;
        agent.division = 0;
        agent.position = {x, y, 0.0f, 0.0f};
        return agent;
    }
    // The agents in use, in the pool's (id) order: the order every walk visits them in.
    std::vector<Agent*> in_pool_order() {
        std::vector<Agent*> out;
        // next_used() moves id on to the next record in use or to the count, so the loop has no
        // step of its own and passes over freed ids.
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            out.push_back(mission->agents.record_at(id));
        return out;
    }
    // Makes one template with the given number of groups and points the Mission at it; TearDown
    // drops the table again.
    void use_template(int groups) {
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        mission_templates[0].group_count = groups;
        mission_templates[0].groups = std::make_unique<Mission_template_group[]>(groups);
        mission->template_index = 0;
    }
    // The mission's template checks a trigger at every timed check.
    std::unique_ptr<Event_triggers> triggers;
    void check_every_frame() {
        triggers = std::make_unique<Event_triggers>(*mission, std::vector<int>{Event_triggers::every_check});
    }
    // Every hook of the frame records its name and the progress code it sees.
    void record_steps() {
        check_every_frame();
        triggers->set_on_run([](const Event_triggers::Run& run) {
            EXPECT_EQ(run.id, 16) << "the mission's check";
            record("triggers");
        });
        // Switched on last, so that nothing is recorded for tests that never ask for it.
        frame_network.recording = true;
    }
};

// ---- The frame

TEST_F(Mission_frame_test, StepsRunInOrderUnderTheirProgressCodesForEachRole) {
    struct Case {
        int role;
        std::vector<Step> expected;
    };
    // Alone, no lock is taken. A client locks around the triggers and has its own step at 35; the
    // host also locks, but runs its spawn pass ahead of the lock. The two updates that follow are
    // the human's at 36 and the horse's at 37, and the rings are emptied at 42 in all three.
    const std::vector<Case> cases = {
        {0, {{"triggers", 30}, {"player side update", 36}, {"player side update", 37}, {"rings", 42}}},
        {1,
         {{"lock", 30},
          {"triggers", 30},
          {"unlock", 30},
          {"client step", 35},
          {"player side update", 36},
          {"player side update", 37},
          {"rings", 42}}},
        {2,
         {{"server spawn", 30},
          {"lock", 30},
          {"triggers", 30},
          {"unlock", 30},
          {"player side update", 36},
          {"player side update", 37},
          {"rings", 42}}},
    };
    record_steps();
    // A horse first in the pool: it still updates after the humans. The human is the player's agent
    // and the horse is ridden by it, so that both updates ask for the prediction; the player's agent
    // has no body to show, so the frame goes on to the rings.
    Agent& horse = add_agent(1, true);
    Agent& human = add_agent(1, false);
    mission->player_agent = human.id;
    horse.rider_id = human.id;
    horse.body_entity = mission->scene->create_entity(0);
    mission->missiles.allocate();
    mission->flying_missiles.emplace_back();
    // The triggers are not checked while the frame count is still 0, so the count starts past
    // that.
    mission->frame_count = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        role = c.role;
        steps.clear();
        horse.label_dirty = human.label_dirty = 1;
        horse.life_state = human.life_state = life_alive;
        const std::int64_t division_due = mission->division_timer.start;
        // Marks the timer with the present tick. The frames here last 0 seconds, so the clock
        // stands still and the mark survives just when the division block does not run, as on a
        // client.
        mission->division_timer.start = Clocks[mission_clock];
        // The killed human is the one agent of team 1 that the count can find, as horses are left
        // out; it must turn up in column 5 when the role counts teams.
        human.life_state = life_killed;
        mission->team_counts[1][5] = 0;
        mission->player_agent = human.id; // a networked frame lets the player's agent go
        // A height the horse does not have, so that the update has to bring the body back down to
        // 0.
        horse.body_entity->frame.o.z = 99.0f;
        mission->update_frame(0.0f, true);
        EXPECT_EQ(steps, c.expected);
        // The horse's post-update put its body where the horse stands.
        EXPECT_EQ(horse.body_entity->frame.o.z, 0.0f);
        EXPECT_EQ(mission->progress_code, 43);
        // A client leaves the divisions and the team counts alone.
        EXPECT_EQ(mission->division_timer.start == Clocks[mission_clock], c.role == 1);
        EXPECT_EQ(mission->team_counts[1][5], c.role == 1 ? 0 : 1);
        (void)division_due;
    }
}

TEST_F(Mission_frame_test, TheClockAdvancesByTruncatedTicksAndNeverBackwards) {
    struct Case {
        float dt;
        std::int64_t ticks;
    };
    // A second is 100000 ticks. 1/60 of it is 1666.67 and is cut to 1666, while 0.1 gives 10000.
    // Zero, negative, not-a-number and infinite frame times all leave the clock where it is.
    const Case cases[] = {
        {1.0f / 60.0f, 1666},
        {0.0f, 0},
        {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {0.1f, 10000},
    };
    check_every_frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        const std::int64_t before = Clocks[mission_clock];
        mission->update_frame(c.dt, false);
        EXPECT_EQ(Clocks[mission_clock] - before, c.ticks);
        EXPECT_EQ(mission->last_mission_step_ticks, c.ticks);
        // The time before the step is noted at each frame, even when the clock does not move.
        EXPECT_EQ(mission->previous_mission_time, before);
    }
    // Six frames ran above, one per case, and the first of them had a frame count of 0.
    EXPECT_EQ(triggers->runs(Event_triggers::every_check), 5)
        << "every frame but the first checks the triggers, dt 0 too";

    // A huge frame saturates; the clock stays ahead of where it was.
    const std::int64_t before = Clocks[mission_clock];
    mission->update_frame(1e30f, false);
    EXPECT_GT(Clocks[mission_clock], before);
    // A second huge step on top of the first must not wrap round to a negative time, so the clock
    // is compared with its value before both.
    mission->update_frame(1e30f, false);
    EXPECT_GE(Clocks[mission_clock], before);
}

TEST_F(Mission_frame_test, EntryPointsResetEverySixteenFramesBySpawnRecordIndex) {
    use_template(3);
    // This flag takes record 1 out of the reset, so entry 1 keeps its count.
    mission_templates[0].groups[1].flags_a = 0x80000;
    // Record 2 names entry point 5. Since the reset goes by the record's place in the list, entry
    // 2 is cleared and entry 5 is left alone.
    mission_templates[0].groups[2].entry_point = 5;
    struct Case {
        int role;
        std::vector<int> reset_frames; // of entry 0 and entry 2
    };
    // Counting from 0, the reset falls on frames 1, 17 and 33 when playing alone or as host; a
    // client never does it.
    for (const Case& c : {Case{0, {1, 17, 33}}, Case{2, {1, 17, 33}}, Case{1, {}}}) {
        SCOPED_TRACE(c.role);
        role = c.role;
        mission->frame_count = 0;
        std::vector<int> resets;
        // 34 frames are just enough to reach the third reset at frame 33.
        for (int frame = 0; frame < 34; ++frame) {
            // Refilled before each frame, so a 0 afterwards can only come from that frame.
            for (int e : {0, 1, 2, 5})
                mission->entry_points[e].spawn_count = 9;
            mission->update_frame(0.0f, true);
            if (mission->entry_points[0].spawn_count == 0) resets.push_back(frame);
            EXPECT_EQ(mission->entry_points[0].spawn_count, mission->entry_points[2].spawn_count);
            EXPECT_EQ(mission->entry_points[1].spawn_count, 9) << "the record keeps its entry";
            EXPECT_EQ(mission->entry_points[5].spawn_count, 9) << "the record's entry point is not the index";
        }
        EXPECT_EQ(resets, c.reset_frames);
    }
}

TEST_F(Mission_frame_test, OldFlyingMissilesEndWithEveryMissileBeforeThem) {
    const float ages[] = {0.5f, 1.2f, 0.3f, 1.1f, 0.2f};
    // Ten seconds on the clock, so that even the missile 1.2 seconds old was fired after time 0.
    Clocks[mission_clock] = 1000000;
    for (float age : ages) {
        Missile missile;
        missile.flight_timer.reset(age);
        // The state serves as a name tag here: the missile aged 0.2 gets 2 and can be recognised
        // among the survivors.
        missile.state = static_cast<std::int32_t>(age * 10.0f);
        mission->flying_missiles.push_back(missile);
    }
    // The last old missile is the one aged 1.1 in fourth place. It goes together with all that
    // stand before it, the young ones aged 0.5 and 0.3 included, and the one aged 0.2 stays.
    mission->update_frame(0.0f, false);
    ASSERT_EQ(mission->flying_missiles.size(), 1u) << "the four before the last old one ended";
    EXPECT_EQ(mission->flying_missiles[0].state, 2);
}

TEST_F(Mission_frame_test, PruningRemovesExpiredObjectsAndOneBeyondFiveHundred) {
    role = 2;
    Clocks[mission_clock] = 100 * ticks_per_unit;
    auto add_timed = [&](float lifetime) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        object.fill(8, 0, 0, qorFrame{}, nullptr);
        object.set_lifetime(lifetime);
        return id;
    };
    // A negative lifetime is over from the start, so this object has to go whatever the number of
    // objects.
    const int expired = add_timed(-1.0f);
    // These lifetimes run from 50 to 549 seconds, all longer than the 20 of the object added last.
    for (int i = 0; i < 500; ++i)
        add_timed(50.0f + static_cast<float>(i));
    const int nearest = add_timed(20.0f);
    // 502 objects exist. The expired one goes first, which leaves 501, one above the limit, so the
    // one whose end is nearest goes as well. It was added last, which shows that age does not
    // decide.
    mission->update_frame(0.0f, false);
    EXPECT_EQ(removed_objects, (std::vector<int>{expired, nearest})) << "told to the clients";
    EXPECT_FALSE(mission->mission_objects.is_valid(nearest));
    removed_objects.clear();
    mission->update_frame(0.0f, false);
    EXPECT_TRUE(removed_objects.empty()) << "500 left: none goes";

    role = 1;
    // By now all the lifetimes have run out, so a host would remove the lot; nothing may be sent
    // as a client.
    Clocks[mission_clock] += 1000 * ticks_per_unit;
    mission->update_frame(0.0f, false);
    EXPECT_TRUE(removed_objects.empty()) << "a client does not prune";
}

TEST_F(Mission_frame_test, AgentsFreedMidWalkAreSkippedAndNewOnesVisited) {
    // Static because the callback is a plain function pointer and its lambda cannot capture
    // locals; that is also why both lists are cleared by hand.
    static std::vector<int> visited;
    static std::vector<int> ids;
    visited.clear();
    ids.clear();
    // A host replicates each human's look (field 6) at the end of its update.
    role = 2;
    for (int i = 0; i < 4; ++i)
        add_agent(1, false);
    for (Agent* a : in_pool_order())
        ids.push_back(a->id);
    frame_network.on_replicated = [](int agent, int field) {
        // An update replicates other fields too; counting one field gives one entry for each agent
        // visited.
        if (field != 6) return;
        visited.push_back(agent);
        if (agent != ids[0]) return;
        // All of this happens inside the first agent's update. Ids 2 and 3 are freed and a new
        // agent takes id 2 again, so the walk goes on to 1, then meets the newcomer at 2 and finds
        // nothing at 3.
        frame_mission->agents.free(ids[3]);
        frame_mission->agents.free(ids[2]);
        Agent& made = *frame_mission->agents.record_at(frame_mission->agents.allocate());
        made.reset();
        made.is_horse = 0;
        made.life_state = life_alive;
        EXPECT_EQ(made.id, ids[2]) << "the freed id is taken again";
    };
    mission->update_frame(0.0f, false);
    EXPECT_EQ(visited, (std::vector<int>{ids[0], ids[1], ids[2]}));
}

TEST_F(Mission_frame_test, TeamCountsCountHumansOfTeamsZeroToSevenAndNoteChanges) {
    // Of these five agents just the two of team 0 fit the table, one alive and one killed. The
    // other three must be passed over without writing outside it.
    add_agent(0, false);
    add_agent(0, false).life_state = life_killed;
    add_agent(3, true);                 // a horse
    add_agent(9, false);                // outside the table
    add_agent(2, false).life_state = 9; // a state word outside the table
    Clocks[mission_clock] = 5 * ticks_per_unit;
    mission->count_team_agents();
    EXPECT_EQ(mission->team_counts[0][life_alive], 1);
    EXPECT_EQ(mission->team_counts[0][life_killed], 1);
    EXPECT_EQ(mission->team_counts[3][life_alive], 0);
    EXPECT_EQ(mission->team_counts[7][life_alive], 0);
    int total = 0;
    for (auto& row : mission->team_counts)
        for (int n : row)
            total += n;
    EXPECT_EQ(total, 2);
    // The time of the change is kept in seconds, not ticks; a later count with the same result
    // leaves it alone.
    EXPECT_FLOAT_EQ(mission->team_counts_changed, 5.0f);
    Clocks[mission_clock] = 8 * ticks_per_unit;
    mission->count_team_agents();
    EXPECT_FLOAT_EQ(mission->team_counts_changed, 5.0f) << "no change";
}

TEST_F(Mission_frame_test, TeamsHaveMembersWhileTheyHoldAgentsToComeOrAlive) {
    // The four agents cover the cases: alive, killed, still to spawn, and a horse. Teams 0 and 2
    // therefore have members and the total is 2.
    add_agent(0, false);
    add_agent(1, false).life_state = life_killed;
    add_agent(2, false).life_state = life_not_spawned;
    add_agent(3, true); // a horse is no member
    mission->count_team_agents();
    EXPECT_TRUE(mission->team_has_members(0));
    EXPECT_FALSE(mission->team_has_members(1)) << "only the dead";
    EXPECT_TRUE(mission->team_has_members(2));
    EXPECT_FALSE(mission->team_has_members(3));
    // The table covers teams 0 to 7, so 8 has to be answered without reading past its end; the
    // same goes for -1 below.
    EXPECT_FALSE(mission->team_has_members(8));
    EXPECT_EQ(mission->count_teams_with_members(), 2);

    // Sets all of team 0's relations to neutral first, so that the hostile teams are just those
    // the lines below name.
    for (std::int32_t& relation : mission->team_relations[0].relation)
        relation = 0;
    EXPECT_FALSE(mission->hostile_team_has_members(0));
    mission->team_relations[0].relation[1] = -1;
    EXPECT_FALSE(mission->hostile_team_has_members(0)) << "the hostile team has only its dead";
    mission->team_relations[0].relation[2] = -1;
    EXPECT_TRUE(mission->hostile_team_has_members(0));
    EXPECT_FALSE(mission->hostile_team_has_members(-1));
}

TEST_F(Mission_frame_test, AnUnseenPlayerAgentIsDroppedOnlyOutsideSinglePlayer) {
    // A reference, so the later checks read the counter as it stands at that time.
    const int& emptied = frame_network.emptied;
    for (int r : {0, 2}) {
        SCOPED_TRACE(r);
        role = r;
        mission->is_multiplayer = r != 0;
        Agent& player = add_agent(0, false);
        player.life_state = life_killed;
        mission->player_agent = player.id;
        mission->update_frame(0.0f, false);
        EXPECT_EQ(mission->player_agent, r == 0 ? player.id : -1);
        // Freed so that the dead player of this round is not around in the next one.
        mission->agents.free(player.id);
    }
    // Both rounds had a player agent without a body and each emptied the rings once, even when
    // playing alone, where the agent itself is kept.
    EXPECT_EQ(emptied, 2);

    role = 0;
    mission->is_multiplayer = 0;
    Agent& shown = add_agent(0, false);
    shown.body_entity = mission->scene->create_entity(0);
    mission->player_agent = shown.id;
    const int frames = mission->frame_count;
    mission->update_frame(0.0f, false);
    // The frame still runs to its end and counts itself when the player agent is shown.
    EXPECT_EQ(mission->frame_count, frames + 1);
    EXPECT_EQ(emptied, 2) << "a shown player agent leaves the rings";
}

TEST_F(Mission_frame_test, EditMarkersShowOnlyWhenEditModeAsksForThem) {
    auto object = [&](int meta_type, int kind) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& record = *mission->mission_objects.record_at(id);
        record.fill(meta_type, 0, 0, qorFrame{}, nullptr);
        record.sub_kind_id = kind;
        record.entity = mission->scene->create_entity(0);
        // 7 is neither shown nor hidden, so a marker that was left alone can be told from one that
        // was set to 0 or 1.
        record.entity->visible = 7;
        return record.entity;
    };
    scene_prop_kind_count = 2;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(2);
    // Marks kind 1 as a marker; kind 0 stays a plain prop.
    scene_prop_kinds[1].flags = 0x4000;
    qorEntity* entry = object(1, 0);
    qorEntity* passage = object(5, 0);
    qorEntity* marked_prop = object(0, 1);
    qorEntity* plain_prop = object(10, 0);
    // The item has the number of the marked kind, but its type is 2, so the kind's flag must not
    // be looked up for it.
    qorEntity* item = object(2, 1);
    // The markers show while the edit mode is on and its dialog is not up; without edit mode they are
    // left as they are.
    auto game = std::make_unique<Game>();
    const int edit_mode_before = config.enable_edit_mode;
    struct Case {
        const char* what;
        int enable_edit_mode;
        Game* game;
        int edit_mode_on;
        int dialog_up;
        // The value expected for the three markers: 1 shown, 0 hidden.
        int shown; // -1: left as they are
    };
    const Case cases[] = {
        {"no edit mode, whatever the game says", 0, game.get(), 1, 0, -1},
        {"edit mode on", 1, game.get(), 1, 0, 1},
        {"its dialog up", 1, game.get(), 1, 1, 0},
        {"edit mode off", 1, game.get(), 0, 0, 0},
        {"no game", 1, nullptr, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (qorEntity* e : {entry, passage, marked_prop, plain_prop, item})
            e->visible = 7;
        config.enable_edit_mode = c.enable_edit_mode;
        game->edit_mode_on = static_cast<std::uint8_t>(c.edit_mode_on);
        game->edit_mode_dialog_flag = static_cast<std::uint8_t>(c.dialog_up);
        if (c.game)
            lend_current_game(c.game);
        else
            clear_current_game();
        mission->update_marker_visibility();
        // Taken back before the checks, so a failing case does not leave the lent game current.
        clear_current_game();
        const int marker = c.shown < 0 ? 7 : c.shown;
        EXPECT_EQ(entry->visible, marker);
        EXPECT_EQ(passage->visible, marker);
        EXPECT_EQ(marked_prop->visible, marker);
        EXPECT_EQ(plain_prop->visible, 7) << "a prop kind without the marker flag";
        EXPECT_EQ(item->visible, 7);
    }
    // TearDown does not cover the edit mode or the prop kinds, so this test puts them back itself.
    config.enable_edit_mode = edit_mode_before;
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}

// ---- Divisions

TEST_F(Mission_frame_test, TheDivisionBlockRunsAtOnceThenEveryElevenTenthsOfASecond) {
    Agent& a = add_agent(0, false);
    mission->update_divisions();
    EXPECT_EQ(mission->teams[0].divisions[0].member_count, 1);
    add_agent(0, false);
    // 1.1 seconds are 110000 ticks. One tick short of that the second agent is still not counted,
    // and with the last tick it is.
    Clocks[mission_clock] += 109999;
    mission->update_divisions();
    EXPECT_EQ(mission->teams[0].divisions[0].member_count, 1);
    Clocks[mission_clock] += 1;
    mission->update_divisions();
    EXPECT_EQ(mission->teams[0].divisions[0].member_count, 2);
    EXPECT_FLOAT_EQ(mission->teams[0].divisions[0].centre.x, a.position.x);

    // A follow order keeps the order position on the agent, 15 m inside the scene.
    Division& d = mission->teams[0].divisions[3];
    d.movement_order = order_follow;
    d.followed_agent = a.id;
    a.position = {3.0f, 50.0f, 2.0f, 0.0f};
    a.movement_dir = {0.0f, -1.0f, 0.0f, 0.0f};
    // The clock has not moved since the block last ran, so the follow order must be handled at
    // each call and not just when the block is due. The agent's x of 3 is raised to 15 and its y
    // of 50 is kept.
    mission->update_divisions();
    EXPECT_FLOAT_EQ(d.order_position.x, 15.0f);
    EXPECT_FLOAT_EQ(d.order_position.y, 50.0f);
    EXPECT_FLOAT_EQ(d.goal_vector.y, -1.0f);

    // The orders' formation refresh runs the block at once through the shared timer.
    add_agent(0, false);
    // Lets a test run the block again without moving the clock; the tests below use it the same
    // way.
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    EXPECT_EQ(mission->teams[0].divisions[0].member_count, 3);
}

TEST_F(Mission_frame_test, DivisionsOrderedToOnePointShareAFormation) {
    std::vector<Division>& divisions = mission->teams[0].divisions;
    for (int d : {2, 4, 6})
        divisions[d].order_position = {30.0f, 30.0f, 0.0f, 0.0f};
    // Half a metre apart still counts as the same point, so division 6 joins the others.
    divisions[6].order_position.x += 0.5f;
    for (int i = 0; i < 7; ++i)
        add_agent(0, false);
    std::vector<Agent*> first, second, third;
    for (Agent* a : in_pool_order()) {
        // Interleaved in the pool: ranks still follow the divisions.
        std::vector<Agent*>& into = second.size() < first.size() ? second : first.size() < 3 ? first : third;
        // Deals the seven soldiers out in the order 2, 4, 2, 4, 2, 4, 6, so the pool order differs
        // from the order of the divisions.
        a->division = &into == &first ? 2 : &into == &second ? 4 : 6;
        into.push_back(a);
    }
    ASSERT_EQ(third.size(), 1u);
    mission->update_divisions();
    EXPECT_EQ(divisions[4].merge_link, 2);
    EXPECT_EQ(divisions[6].merge_link, 2) << "the third links to the first's root";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first[i]->division_rank, i);
        EXPECT_EQ(second[i]->division_rank, 3 + i) << "after the first division's soldiers";
    }
    // Its ranks start after the three soldiers of division 2, the root it links to. Those of
    // division 4 are not added, so rank 3 occurs in both divisions.
    EXPECT_EQ(third[0]->division_rank, 3);
}

TEST_F(Mission_frame_test, FormationOffsetsOfFourFilesAndRiders) {
    Division& d = mission->teams[0].divisions[0];
    d.spacing_code = 1;
    for (int i = 0; i < 9; ++i)
        add_agent(0, false);
    const std::vector<Agent*> soldiers = in_pool_order();
    mission->update_divisions();
    struct Offset {
        float a, b;
    };
    // The soldiers stand in zigzag pairs of files, four to a pair. Soldier i gets depth -(i % 4)
    // and file -3 + 2 * (i / 4) + i % 2: soldier 5 stands at file 0, depth -1, and soldier 8 opens
    // the third pair at file 1, depth 0.
    const Offset expected[9] = {{-3, 0}, {-2, -1}, {-3, -2}, {-2, -3}, {-1, 0},
                                {0, -1}, {-1, -2}, {0, -3},  {1, 0}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(soldiers[i]->division_rank, i);
        EXPECT_FLOAT_EQ(soldiers[i]->ai.formation_file, expected[i].a);
        EXPECT_FLOAT_EQ(soldiers[i]->ai.formation_rank, expected[i].b);
    }

    // The first soldier rides: the one beside it steps three places.
    Agent& horse = add_agent(0, true);
    // Linking the horse makes the first soldier a rider, which his entry in formation_data
    // records. Those behind him move back by two: soldier 1 from -1 to -3, soldier 2 from -2 to
    // -4.
    soldiers[0]->horse_id = horse.id;
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    EXPECT_EQ(d.formation_data[0], 1);
    EXPECT_EQ(d.formation_data[1], 0);
    EXPECT_FLOAT_EQ(soldiers[1]->ai.formation_rank, -3.0f);
    EXPECT_FLOAT_EQ(soldiers[2]->ai.formation_rank, -4.0f);

    // Advanced formations with one file: a line, no depth.
    module_settings.use_advanced_formation = 1;
    d.rows = 1;
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(soldiers[i]->ai.formation_rank, 0.0f);
        // Half the number of soldiers, 9 / 2 = 4.5, is taken from each index, so the line runs
        // from -4.5 to 3.5.
        EXPECT_FLOAT_EQ(soldiers[i]->ai.formation_file, static_cast<float>(i) - 4.5f);
    }
}

TEST_F(Mission_frame_test, DivisionsFaceTheirEnemies) {
    module_settings.can_crouch = 0;
    Division& d = mission->teams[0].divisions[0];
    d.order_position = {50.0f, 50.0f, 0.0f, 0.0f};
    add_agent(0, false);
    d.order_direction = {1.0f, 0.0f, 0.0f, 0.0f};
    mission->update_divisions();
    EXPECT_FLOAT_EQ(d.order_direction.x, 1.0f) << "no hostile agent: facing kept";

    // Team 9 counts as the neutral team 7; made hostile, its agent is faced.
    mission->team_relations[0].relation[7] = -1;
    add_agent(9, false, 50.0f, 80.0f);
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    // The old facing is (1, 0) and the enemy lies straight along (0, 1). Their dot product is 0,
    // below the 0.3 limit, so the facing jumps to the enemy in one go.
    EXPECT_NEAR(d.order_direction.x, 0.0f, 1e-6f) << "turned fully: 0.3 or less towards it";
    EXPECT_NEAR(d.order_direction.y, 1.0f, 1e-6f);

    // A zero facing with nothing to face becomes (0, 1, 0) after ten seconds.
    mission->team_relations[0].relation[7] = 0;
    // The agent of team 9 is still there but neutral again, so nothing is left to face.
    d.order_direction = {};
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    EXPECT_FLOAT_EQ(d.order_direction.y, 0.0f);
    // More than ten seconds after the mission's start. Before that a zero facing is left as it is,
    // as the check above shows.
    Clocks[mission_clock] = 11 * ticks_per_unit;
    mission->formation_timer.reset(1.0f);
    mission->update_divisions();
    EXPECT_FLOAT_EQ(d.order_direction.y, 1.0f);
}

TEST_F(Mission_frame_test, AttackerCountsFollowTheAiTargets) {
    Agent& target = add_agent(0, false);
    add_agent(1, false).ai.target_agent = target.id;
    add_agent(1, false).ai.target_agent = target.id;
    // No agent has the id 77, so this target must be ignored and not used as an index.
    add_agent(1, false).ai.target_agent = 77;
    // A stale value: the count has to be made anew and not added to it.
    target.attacker_count = 9;
    mission->update_divisions();
    EXPECT_EQ(target.attacker_count, 2);
}

// ---- Corpses

class Corpse_test : public Mission_frame_test {
  protected:
    qorEntity* cart = nullptr;

    void SetUp() override {
        // The base set-up must come first, as it makes the scene that the ground and the cart are
        // added to.
        Mission_frame_test::SetUp();
        config.corpse_limit = 3;
        // The ground is flat at height 0 and covers 0 to 100 both ways, so a body at x = 150 has
        // nothing beneath it.
        auto* ground = new qorQuad({0, 0, 0, 0}, {100, 0, 0, 0}, {100, 100, 0, 0}, {0, 100, 0, 0});
        ground->transform(qorFrame{});
        mission->scene->add_body_part(ground);
        // A cart: a moving carrier whose floor is 1 m up over x 60..70.
        cart = mission->scene->create_entity(0);
        auto* marker = new qorQuad({0, 0, -5, 0}, {1, 0, -5, 0}, {1, 1, -5, 0}, {0, 1, -5, 0});
        marker->transform(qorFrame{});
        mission->scene->add_body_part(marker);
        marker->flags = 0x40000 | 0x20000;
        cart->extra_body_parts.push_back(marker);
        auto* floor = new qorQuad({60, 60, 1, 0}, {70, 60, 1, 0}, {70, 70, 1, 0}, {60, 70, 1, 0});
        floor->transform(qorFrame{});
        // Ties the floor to the cart, which is how a body found lying on it can name the cart as
        // what it rests on.
        floor->set_owner_id(cart->id);
        mission->scene->add_body_part(floor);
    }
    // The body's height is set apart from the agent's position, which stays at 0. The flags start
    // non-zero so that clearing them can be seen.
    Agent& dead_at(float x, float y, float z) {
        Agent& agent = add_agent(0, false, x, y);
        agent.life_state = life_killed;
        agent.body_entity = mission->scene->create_entity(0);
        agent.body_entity->frame.o = {x, y, z, 1.0f};
        agent.body_entity->flags = 0x5;
        return agent;
    }
    // Searches the pool by entity, since a body's place in it is not known to the tests.
    bool fading(const qorEntity* entity) const {
        for (int id = mission->fading_out_entities.first_used(); id < mission->fading_out_entities.count;
             mission->fading_out_entities.next_used(id))
            if (mission->fading_out_entities.record_at(id)->entity == entity) return true;
        return false;
    }
};

TEST_F(Corpse_test, BodiesOnTheGroundAreListedUpToTheLimit) {
    std::vector<qorEntity*> bodies;
    for (int i = 0; i < 5; ++i) {
        // A tenth of a metre above the ground is still near enough for the body to be listed.
        Agent& agent = dead_at(10.0f + static_cast<float>(i), 10.0f, 0.1f);
        bodies.push_back(agent.body_entity);
        auto* mesh = new qorMeta_mesh;
        agent.body_entity->add_meta_mesh(mesh);
        // Puts the mesh into slot 9, which the hand-over must hide; its mask is checked below.
        agent.body_meshes[9] = mesh;
        mission->add_corpse(agent, false, false);
        EXPECT_EQ(agent.body_entity, nullptr) << "the agent forgets its body";
        EXPECT_EQ(mesh->visibility_mask, 0u);
        EXPECT_EQ(bodies.back()->flags, 0u);
    }
    // With a limit of 3, the fourth body pushes out the first and the fifth pushes out the second;
    // the order of arrival is kept.
    EXPECT_EQ(mission->corpses, (std::vector<qorEntity*>{bodies[2], bodies[3], bodies[4]}));
    EXPECT_TRUE(fading(bodies[0]));
    EXPECT_TRUE(fading(bodies[1]));

    // Lowering the limit fades the oldest first.
    config.corpse_limit = 1;
    // Applies a changed limit to bodies already listed, with no new corpse needed: three are
    // there, one may stay, so two go.
    mission->limit_corpses();
    EXPECT_EQ(mission->corpses, std::vector<qorEntity*>{bodies[4]});
    EXPECT_TRUE(fading(bodies[2]));
    EXPECT_TRUE(fading(bodies[3]));

    config.corpse_limit = 0;
    Agent& last = dead_at(20.0f, 20.0f, 0.0f);
    qorEntity* body = last.body_entity;
    mission->add_corpse(last, false, false);
    EXPECT_TRUE(fading(body)) << "a limit of 0 fades every body";
}

TEST_F(Corpse_test, HighBodiesForcedOnesAndBodiesOffTheGroundFadeAtOnce) {
    struct Case {
        float x, z;
        bool force;
    };
    // One reason to fade for each case: 2 m above the ground, forced although it lies on the
    // ground, and beyond the ground's edge.
    for (const Case& c : {Case{10, 2.0f, false}, Case{10, 0.0f, true}, Case{150, 0.0f, false}}) {
        SCOPED_TRACE(c.x + c.z);
        Agent& agent = dead_at(c.x, 10.0f, c.z);
        qorEntity* body = agent.body_entity;
        // Pretends that the body rests on the cart, so that resetting this to -1 can be seen.
        body->resting_entity = cart->id;
        mission->add_corpse(agent, true, c.force);
        EXPECT_TRUE(fading(body));
        EXPECT_EQ(body->resting_entity, -1);
        EXPECT_TRUE(mission->corpses.empty());
    }
    Agent& bodiless = add_agent(0, false);
    mission->add_corpse(bodiless, false, false);
    int fades = 0;
    for (int id = mission->fading_out_entities.first_used(); id < mission->fading_out_entities.count;
         mission->fading_out_entities.next_used(id))
        ++fades;
    EXPECT_EQ(fades, 3) << "a bodiless agent hands over nothing";
}

TEST_F(Corpse_test, ACorpseOnACartFadesWhenTheCartStartsToMove) {
    Agent& agent = dead_at(65.0f, 65.0f, 1.5f);
    qorEntity* body = agent.body_entity;
    mission->add_corpse(agent, true, false);
    // The floor is at height 1 and the body ends 0.2 above it. It began half a metre up, which is
    // near enough to be listed, unlike the 2 m above.
    EXPECT_FLOAT_EQ(body->frame.o.z, 1.2f) << "snapped onto the floor";
    EXPECT_EQ(body->resting_entity, cart->id);
    ASSERT_EQ(mission->corpses, std::vector<qorEntity*>{body});

    // The start of a move means moved now but not in the frame before. With both set the cart was
    // already under way, so the corpse stays.
    cart->moved = 1;
    cart->moved_last_frame = 1;
    mission->limit_corpses();
    EXPECT_EQ(mission->corpses.size(), 1u) << "already moving: not a start";
    cart->moved_last_frame = 0;
    // Goes through a whole frame instead of limit_corpses(), which shows that the frame makes this
    // check too.
    mission->update_frame(0.0f, false);
    EXPECT_TRUE(mission->corpses.empty());
    EXPECT_TRUE(fading(body));
}

TEST_F(Corpse_test, RemovingAnAgentListsItsBody) {
    Agent& agent = dead_at(30.0f, 30.0f, 0.0f);
    qorEntity* body = agent.body_entity;
    // Removal hands the body over without forcing it to fade, so one lying on the ground is
    // listed; the forced call below fades a body lying just the same.
    mission->remove_agent(agent.id, false);
    EXPECT_EQ(mission->corpses, std::vector<qorEntity*>{body});
    Agent& other = dead_at(40.0f, 40.0f, 0.0f);
    body = other.body_entity;
    mission->add_corpse(other, true, true);
    EXPECT_TRUE(fading(body));
}

} // namespace

// The river drifts: its phase grows by 0.04 a second into both texture scrolls of its meshes (back to
// its fraction once above 100), and the water's own time is 0.75 x the mission clock's seconds, the clock
// taken below 10^9 ticks.
TEST_F(Mission_frame_test, TheRiverDriftsWithItsPhaseAndTheMissionClock) {
    qorEntity* river = mission->scene->create_entity(entity_type_strategic);
    auto* water = new qorMesh;
    river->add_mesh(water);
    mission->river_entity = river;
    Clocks[mission_clock] = 2 * 1000000000LL - 4 * ticks_per_unit; // 4 s before a whole period
    // Half a second adds 0.5 * 0.04 = 0.02 to the phase. The clock is then 3.5 seconds short of
    // the whole period of 10000, hence the water's time below.
    mission->update_frame(0.5f, false);
    EXPECT_FLOAT_EQ(mission->river_phase, 0.02f);
    EXPECT_FLOAT_EQ(water->texture_offset[0], 0.02f);
    EXPECT_FLOAT_EQ(water->texture_offset[1], 0.02f);
    EXPECT_NEAR(water->texture_offset[2], 0.75f * (10000.0f - 3.5f), 1e-3f);
    // 3.5 of these 4 seconds finish the period and half a second is left, so the water's time is
    // 0.75 * 0.5 = 0.375.
    mission->update_frame(4.0f, false); // past the period: the water's time starts over
    EXPECT_NEAR(water->texture_offset[2], 0.75f * 0.5f, 1e-3f);
    // The next step brings the phase to 100.01, past the limit, so just the fraction of about 0.01
    // remains and goes into the scroll.
    mission->river_phase = 99.99f;
    mission->update_frame(0.5f, false);
    EXPECT_NEAR(mission->river_phase, std::fmod(99.99f + 0.02f, 1.0f), 1e-4f);
    EXPECT_FLOAT_EQ(water->texture_offset[0], mission->river_phase);
}
