/*
 * Drives trigger lists through time and events and checks when their script blocks run. Lists are
 * loaded from text, time is moved by adding ticks to the global clocks, and a list is then checked
 * with an id: negative ids are events, the others ordinary timed checks. The blocks add to script
 * registers, so the registers show how often each ran. A list's clock has to be chosen before
 * loading, because loading starts the timers on it. The last test covers the accessors that turn
 * an event id into the entity, bone and meshes the event is about.
 */
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Trigger.h"
#include "program/src/script/Trigger_events.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorEntity.h"
#include "tests/support/test_support.h"

namespace {

// Conditions count their runs in register 0 and hold while register 9 is 0; consequences count
// theirs in register 1.
const std::string conditions = block_text({ops::add(reg(0), 1), ops::eq(reg(9), 0)});
const std::string consequences = block_text({ops::add(reg(1), 1)});

// Writes one record in the order the loader reads it: check interval, delay, rearm interval,
// conditions, consequences.
std::string trigger_text(float check, float delay, float rearm) {
    return std::to_string(check) + " " + std::to_string(delay) + " " + std::to_string(rearm) + " " +
           conditions + " " + consequences;
}

// The stream only points into the text, so the text must live until load() returns. The owner's
// name becomes the start of the block names.
void load_list(Trigger_list& list, const std::string& text, const char* owner) {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    list.load(stream, owner);
}

int simple_load(Simple_trigger_list& list, const std::string& text, const char* owner, int extra) {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    return list.load(stream, owner, extra);
}

// Turns clock units into ticks, cutting off any part of a tick, so a step such as 1.5 units can be
// given directly.
void advance(int clock, double units) {
    Clocks[clock] += static_cast<std::int64_t>(units * ticks_per_unit);
}

class Triggers : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        reset_clocks();
    }
    void TearDown() override {
        reset_clocks();
        Script_test::TearDown();
    }
};

struct Step {
    double advance; // campaign hours before the check
    int id;
    int condition_runs;
    int consequence_runs;
    // As the cases show, 0 waits for the conditions, 1 waits out the delay and 2 waits out the
    // rearm interval.
    int state;
};

struct Trigger_case {
    const char* what;
    // A negative check value is the event the trigger answers; zero or more is the time between
    // checks of the conditions.
    float check, delay, rearm;
    std::vector<Step> steps;
};

TEST_F(Triggers, StateMachine) {
    // In the third case the conditions hold at once and start the delay of 2. After 1.5 + 0.5
    // hours the consequences run and rearming begins. After 4 more hours it still blocks; at 5 the
    // trigger rearms and tests its conditions again in the same check, giving a second condition
    // run and state 1.
    const Trigger_case cases[] = {
        {"event trigger answers its own id, skips its delay, then ignores events while rearming",
         -44.0f,
         5.0f,
         10.0f,
         {{0, -43, 0, 0, 0},
          {0, 16, 0, 0, 0},
          {0, -44, 1, 1, 2},
          {0, -44, 1, 1, 2},
          {9, -44, 1, 1, 2},
          {1, -44, 2, 2, 2}}},
        {"delay 0 runs the consequences in the check that found the conditions true",
         1.0f,
         0.0f,
         0.0f,
         {{0, 0, 0, 0, 0}, {1, -5, 0, 0, 0}, {0, 0, 1, 1, 2}, {0, 0, 1, 1, 0}, {1, 3, 2, 2, 2}}},
        {"a delay waits, then the rearm interval blocks",
         0.0f,
         2.0f,
         5.0f,
         {{0, 0, 1, 0, 1}, {1.5, 0, 1, 0, 1}, {0.5, 0, 1, 1, 2}, {4, 0, 1, 1, 2}, {1, 0, 2, 1, 1}}},
        {"a rearm interval that never passes keeps the trigger from firing again",
         0.0f,
         0.0f,
         1e9f,
         {{0, 0, 1, 1, 2}, {1000, 0, 1, 1, 2}, {1000, -44, 1, 1, 2}}},
    };
    for (const Trigger_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_clocks();
        game_session().registers[0] = game_session().registers[1] = 0;
        Trigger_list list;
        list.clock = campaign_clock;
        load_list(list, "1 " + trigger_text(c.check, c.delay, c.rearm), "Game Triggers");
        ASSERT_EQ(list.count, 1);
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << n++);
            advance(campaign_clock, step.advance);
            // Time on a clock the list does not use must not make any interval pass.
            advance(application_clock, 1e6); // another clock passing changes nothing
            list.check_all(step.id);
            EXPECT_EQ(game_session().registers[0], step.condition_runs);
            EXPECT_EQ(game_session().registers[1], step.consequence_runs);
            EXPECT_EQ(list.triggers[0].state, step.state);
        }
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(Triggers, FalseConditionsKeepWaitingAndRecheckAfterTheInterval) {
    Trigger_list list;
    load_list(list, "1 " + trigger_text(2.0f, 0.0f, 0.0f), "x");
    // Makes the conditions false, so the block runs and is counted but the trigger stays in state
    // 0.
    game_session().registers[9] = 1;
    advance(application_clock, 2);
    list.check_all(0);
    // No time has passed since the check before, and a false result restarts the interval too, so
    // the conditions are not run again.
    list.check_all(0);
    EXPECT_EQ(game_session().registers[0], 1);
    EXPECT_EQ(game_session().registers[1], 0);
    EXPECT_EQ(list.triggers[0].state, 0);
    advance(application_clock, 2);
    game_session().registers[9] = 0;
    list.check_all(0);
    EXPECT_EQ(game_session().registers[1], 1);
}

TEST_F(Triggers, LoadNamesBlocksAndStartsTimersOnTheListClock) {
    // A clock that is not at zero shows that the timers take their start from it and are not
    // merely zeroed.
    Clocks[campaign_clock] = 123456;
    Trigger_list list;
    list.clock = campaign_clock;
    load_list(list, "2 " + trigger_text(1, 2, 3) + " " + trigger_text(-5, 0, 0), "Game Triggers");
    ASSERT_EQ(list.count, 2);
    const Trigger& t = list.triggers[1];
    EXPECT_EQ(t.check_interval, -5.0f);
    EXPECT_EQ(list.triggers[0].rearm_interval, 3.0f);
    EXPECT_STREQ(t.conditions.name.c_str(), "Game Triggers trigger no: 1 conditions");
    EXPECT_STREQ(t.consequences.name.c_str(), "Game Triggers trigger no: 1 consequences");
    for (const qorTimer* timer : {&t.interval_timer, &t.delay_timer, &t.rearm_timer}) {
        EXPECT_EQ(timer->clock_index, campaign_clock);
        EXPECT_EQ(timer->start, 123456);
    }
    Clocks[mission_clock] = 777;
    // Changing the clock also restarts the timers at the new clock's time, since a start taken
    // from one clock means nothing on another.
    list.set_clock(mission_clock);
    EXPECT_EQ(t.rearm_timer.clock_index, mission_clock);
    EXPECT_EQ(t.rearm_timer.start, 777);

    // Loading again replaces the triggers, so the reference t must not be used from here on.
    load_list(list, "0", "Game Triggers");
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.triggers, nullptr);
}

TEST_F(Triggers, SimpleTriggerIntervalsAndEvents) {
    // From -1.5 down, the interval rounds to an event id and answers that id alone. The rows with
    // -1 and -0.5 still run on an ordinary check, and -1 does not answer event -1. Timed rows run
    // for any id of zero or more once their interval has passed.
    struct Case {
        float interval;
        double advance;
        int id;
        bool runs;
    } cases[] = {
        {0.0f, 0, 0, true},      {0.0f, 0, 5, true},      {0.0f, 0, -2, false}, // timed: never by events
        {-1.0f, 0, 0, true},     {-1.0f, 0, -1, false},   {-0.5f, 0, 0, true},
        {2.0f, 1.5, 0, false},   {2.0f, 2, 0, true},      {-1.5f, 0, -2, true}, // -1.5 rounds to -2
        {-1.5f, 0, -1, false},   {-1.5f, 0, 0, false},    {-44.0f, 0, -44, true},
        {-44.0f, 0, -43, false}, {-44.0f, 100, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << " id " << c.id);
        reset_clocks();
        game_session().registers[0] = 0;
        Simple_trigger_list list;
        ASSERT_EQ(simple_load(list,
                              "1 " + std::to_string(c.interval) + " " + block_text({ops::add(reg(0), 1)}),
                              "Simple trigger", 0),
                  1);
        advance(application_clock, c.advance);
        list.fire(c.id);
        EXPECT_EQ(game_session().registers[0], c.runs ? 1 : 0);
    }
    // A run restarts the interval.
    reset_clocks();
    game_session().registers[0] = 0;
    Simple_trigger_list list;
    // The block runs at 2 units. The second call comes at the same time and the third only 1 unit
    // later, short of the interval of 2, so the count stays at 1.
    simple_load(list, "1 2.0 " + block_text({ops::add(reg(0), 1)}), "Simple trigger", 0);
    advance(application_clock, 2);
    list.fire(0);
    list.fire(0);
    advance(application_clock, 1);
    list.fire(0);
    EXPECT_EQ(game_session().registers[0], 1);
    EXPECT_EQ(list.triggers[0].last_run, 2 * ticks_per_unit);
}

TEST_F(Triggers, FireStopsOnScreenRequest18ForPositiveOddIds) {
    game_session().set_game(std::make_unique<Game>());
    Simple_trigger_list list;
    // Interval 0 makes all three records due on each ordinary check, so the count tells how far
    // fire() got through the list.
    const std::string record = "0 " + block_text({ops::add(reg(0), 1)});
    simple_load(list, "3 " + record + " " + record + " " + record, "Simple trigger", 0);
    struct Case {
        int id;
        std::int32_t top_request;
        int runs;
    } cases[] = {{1, 18, 1}, {3, 18, 1}, {2, 18, 3}, {-1, 18, 0}, {1, 15, 3}, {1, 0, 3}};
    for (const Case& c : cases) {
        current_game->pending_actions.clear();
        if (c.top_request) current_game->pending_actions.push_back({c.top_request, 7});
        game_session().registers[0] = 0;
        list.fire(c.id);
        EXPECT_EQ(game_session().registers[0], c.runs) << c.id << " " << c.top_request;
    }
}

TEST_F(Triggers, SimpleListLoadLeavesExtraRecordsForTheCaller) {
    Clocks[mission_clock] = 4242;
    Simple_trigger_list list;
    list.clock = mission_clock;
    std::string text = "5";
    for (int i = 0; i < 5; ++i)
        text += " -" + std::to_string(50 + i) + ".0 " + block_text({ops::add(reg(0), i)});
    // Returns the five records read from the text, though the list has 5 + 3 = 8. The last three
    // have empty blocks but already carry the clock and start time, ready for the caller to fill.
    EXPECT_EQ(simple_load(list, text, "Presentation start", 3), 5);
    ASSERT_EQ(list.count, 8);
    EXPECT_EQ(list.triggers[4].interval, -54.0f);
    EXPECT_STREQ(list.triggers[4].block.name.c_str(), "Presentation start trigger no: 4");
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(list.triggers[i].block.count, 0);
        EXPECT_EQ(list.triggers[i].interval, 0.0f);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list.triggers[i].clock, mission_clock);
        EXPECT_EQ(list.triggers[i].last_run, 4242);
    }
    EXPECT_TRUE(list.has_event(-52));
    EXPECT_FALSE(list.has_event(-55));
}

// Stand-ins for objects of the scene and render layers: the accessors only pass pointers on.
int entity_b, entity_c, mesh_a, mesh_b, meta_a, meta_b;
// The result may only be compared as an address; there is no entity behind it to read.
qorEntity* as_entity(int& x) {
    return reinterpret_cast<qorEntity*>(&x);
}
// The prop instance's entity, a real one: the prop events read its first meta mesh and mesh.
qorEntity* event_prop = nullptr;

TEST_F(Triggers, EventContextAccessorsAnswerOnlyTheirEvents) {
    game_session().set_game(std::make_unique<Game>());
    // The ids differ from one another, so an accessor that took the wrong one would get null from
    // the service below.
    current_game->event_prop_instance = 3;
    current_game->event_agent = 4;
    current_game->event_missile = 5;
    current_game->event_equipment_slot = 2;
    current_game->event_mesh = reinterpret_cast<qorMesh*>(&mesh_a);
    current_game->event_meta_mesh = reinterpret_cast<qorMeta_mesh*>(&meta_a);
    qorStrategic_entity prop;
    // These pointers lead to plain ints. Both lists are emptied at the end of the test, before the
    // prop is destroyed.
    prop.meta_meshes.push_back(reinterpret_cast<qorMeta_mesh*>(&meta_b));
    prop.meshes.push_back(reinterpret_cast<qorMesh*>(&mesh_b));
    event_prop = &prop;
    // Static because the program context goes on referring to it after the test. A local class
    // cannot use the test's local variables, which is why the prop is reached through event_prop.
    static struct : Null_mission_service {
        qorEntity* prop_instance_entity(int id) override { return id == 3 ? event_prop : nullptr; }
        qorEntity* agent_body_entity(int id) override { return id == 4 ? as_entity(entity_b) : nullptr; }
        qorEntity* missile_entity(int id) override { return id == 5 ? as_entity(entity_c) : nullptr; }
        // Agent 4 with slot 2 gives 4 x 10 + 2 = 42, a value that shows both numbers were passed
        // in the right order.
        int agent_item_wield_bone(int agent, int slot) override { return agent * 10 + slot; }
    } subjects;
    program_context().set_mission(subjects);
    struct Case {
        int event;
        void* entity;
        int bone;
        void* meta_mesh;
        void* mesh;
    } cases[] = {
        {-40, &prop, -1, &meta_b, &mesh_b},     {-42, &prop, -1, &meta_b, nullptr},
        {-43, &prop, -1, &meta_b, nullptr},     {-50, &entity_b, 42, &meta_a, &mesh_a},
        {-51, &entity_b, 42, &meta_a, nullptr}, {-74, &entity_c, -1, nullptr, nullptr},
        {-70, nullptr, -1, nullptr, &mesh_a},   {-41, nullptr, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(static_cast<void*>(event_entity(c.event)), c.entity);
        EXPECT_EQ(event_item_bone(c.event), c.bone);
        EXPECT_EQ(static_cast<void*>(event_meta_mesh(c.event)), c.meta_mesh);
        EXPECT_EQ(static_cast<void*>(event_mesh(c.event)), c.mesh);
    }
    // No bone without a recorded slot or without the agent's entity.
    current_game->event_equipment_slot = -1;
    EXPECT_EQ(event_item_bone(-50), -1);
    current_game->event_equipment_slot = 2;
    // The service knows no entity for agent 6 but would still compute a bone of 62, so -1 shows
    // that the entity is checked first.
    current_game->event_agent = 6;
    EXPECT_EQ(event_item_bone(-50), -1);
    // A prop without meshes has neither subject.
    prop.meta_meshes.clear();
    prop.meshes.clear();
    EXPECT_EQ(event_meta_mesh(-40), nullptr);
    EXPECT_EQ(event_mesh(-40), nullptr);
    // The service outlives the local prop, so the pointer is cleared before the prop goes.
    event_prop = nullptr;
}

} // namespace
