// The campaign time step: campaign hours from the time mode and the rest, the clock, the calendar
// routines, the hunger notice and the removal of parties that went inside another.
#include "Map_fixture.h"

#include "program/src/campaign/Map_view.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/support/Queued_ui_lines.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <cstring>

namespace {

class Campaign_time : public Campaign_test {
  protected:
    Queued_ui_lines ui_lines; // the lines the game tells the player
    void SetUp() override {
        Campaign_test::SetUp();
        load_map_text(grid_map_text(8, 8, std::vector<int>(64, 3)));
        module_settings.time_multiplier = 0.15f;
        module_settings.disable_food_slot = 1;
        main = add_party(2.5f, 2.5f, 5);
        game->main_party_id = main;
        game->parties.get(main).place_on_map();
        game->parties.get(main).base_speed = 3.0f;
        game->campaign_timer.restart();
    }
    void TearDown() override {
        module_settings.set_defaults();
        std::fill(std::begin(input_manager.key_state), std::end(input_manager.key_state), 0);
        Campaign_test::TearDown();
    }

    Party& main_party() { return game->parties.get(main); }

    int main = -1;
};

} // namespace

TEST_F(Campaign_time, TimeModesAndTheRest) {
    const int led = add_party(4.5f, 4.5f, 5);
    game->parties.get(led).place_on_map();
    struct Case {
        const char* what;
        int mode;
        float rest_hours;
        int rest_speed;
        bool ctrl;
        int main_behaviour;
        int led_behaviour;
        float hours; // of a 1 s frame
    };
    for (const Case& c : std::vector<Case>{
             {"stands", 0, 0, 0, false, behaviour_hold, behaviour_hold, 0.0f},
             {"runs", 2, 0, 0, false, behaviour_hold, behaviour_hold, 0.15f},
             {"runs ten times with Ctrl", 2, 0, 0, true, behaviour_hold, behaviour_hold, 1.5f},
             {"standing main party", 1, 0, 0, false, behaviour_hold, behaviour_hold, 0.0f},
             {"following a party", 1, 0, 0, false, behaviour_follow, behaviour_hold, 0.15f},
             {"following a party gone inside", 1, 0, 0, false, behaviour_follow, behaviour_inside, 0.0f},
             {"a rest at speed 0", 0, 5.0f, 0, false, behaviour_hold, behaviour_hold, 1.5f},
             {"a rest at speed 4", 0, 5.0f, 4, false, behaviour_hold, behaviour_hold, 0.6f},
             {"a rest at speed below 0", 0, 5.0f, -3, false, behaviour_hold, behaviour_hold, 1.5f},
         }) {
        game->time_mode = c.mode;
        game->rest_hours = c.rest_hours;
        game->rest_speed = c.rest_speed;
        input_manager.key_state[29] = c.ctrl ? 0x80 : 0;
        Party& m = main_party();
        m.behaviour = c.main_behaviour;
        m.behaviour_target = led;
        m.move_mode = 0;
        game->parties.get(led).behaviour = c.led_behaviour;
        game->main_party_previous_position[0] = m.position[0];
        game->main_party_previous_position[1] = m.position[1];
        const std::int64_t before = Clocks[campaign_clock];
        game->update_campaign_map(1.0f);
        EXPECT_FLOAT_EQ(game->campaign_dt, c.hours) << c.what;
        EXPECT_EQ(Clocks[campaign_clock] - before, std::llround(c.hours * 100000.0)) << c.what;
        if (c.rest_hours > 0) {
            EXPECT_FLOAT_EQ(game->rest_hours, c.rest_hours - c.hours) << c.what;
        }
    }
}

TEST_F(Campaign_time, AMovingMainPartyRunsTimeInModeOneAndAFrozenMapNothing) {
    game->time_mode = 1;
    Party& m = main_party();
    m.behaviour = behaviour_travel_to_point;
    m.behaviour_point[0] = 6.5f;
    m.behaviour_point[1] = 2.5f;
    m.apply_behaviour(*game);
    int frames = 0;
    for (; frames < 1000 && m.behaviour != behaviour_hold; ++frames)
        game->update_campaign_map(0.1f);
    EXPECT_NEAR(m.position[0], 6.5f, 1e-3f);
    EXPECT_GT(frames, 50);
    // Time runs on until the next target step clears the reached goal; then it stands.
    for (int k = 0; k < 30 && game->campaign_dt > 0.0f; ++k)
        game->update_campaign_map(0.1f);
    EXPECT_EQ(m.move_mode, 0);
    game->update_campaign_map(0.1f);
    EXPECT_EQ(game->campaign_dt, 0.0f);

    game->map_frozen = 1;
    game->time_mode = 2;
    const std::int64_t clock = Clocks[campaign_clock];
    const float x = m.position[0];
    game->update_campaign_map(1.0f);
    EXPECT_EQ(game->campaign_dt, 0.0f);
    EXPECT_EQ(Clocks[campaign_clock], clock);
    EXPECT_EQ(m.position[0], x);
}

// A script's chosen entry of an earlier mission start does not leak into a mission a campaign trigger
// starts: each step clears it before the triggers run, and what a trigger chooses stays.
TEST_F(Campaign_time, EachStepClearsTheNextMissionsEntryBeforeItsTriggers) {
    game->screen_mission_value = 5;
    game->update_campaign_map(0.1f);
    EXPECT_EQ(game->screen_mission_value, 0);

    qorIO_text_stream stream;
    const std::string text = "1 0.0 " + block_text({{op_set_next_mission_entry, {3}}});
    stream.buffer = text.c_str();
    ASSERT_EQ(game->simple_triggers.load(stream, "Simple trigger"), 1);
    game->screen_mission_value = 5;
    game->update_campaign_map(0.1f);
    EXPECT_EQ(game->screen_mission_value, 3);
}

// The routines leave their marks: each hourly run makes the player's foodless main party hungrier by
// 0.03, and the daily training marks every party changed (a disabled party keeps the mark through its
// tick).
TEST_F(Campaign_time, AJumpOfHoursRunsOneHourlyAndAtMostOneDailyRoutine) {
    module_settings.disable_food_slot = 0;
    game->troops[0].equipment[9].kind = -1;
    const int watch = add_party(6.5f, 6.5f, 0);
    game->parties.get(watch).flags |= party_flag_disabled;
    const auto frame = [&] {
        game->parties.get(watch).changed = 0;
        game->update_campaign_map(1.0f);
    };
    const auto hourly_runs = [&] { return std::lround(main_party().starvation / 0.03f); };
    const auto daily_ran = [&] { return game->parties.get(watch).changed != 0; };
    game->rest_hours = 100;
    game->rest_speed = 120; // 18 hours a frame
    frame();
    EXPECT_EQ(hourly_runs(), 1);
    EXPECT_FALSE(daily_ran());
    EXPECT_EQ(game->elapsed_hours, 18);
    frame();
    EXPECT_EQ(hourly_runs(), 2);
    EXPECT_TRUE(daily_ran());
    EXPECT_EQ(game->elapsed_hours, 36);
    EXPECT_EQ(game->elapsed_days, 1);
    game->rest_speed = 1000000; // hours a frame are capped at 24
    frame();
    EXPECT_FLOAT_EQ(game->campaign_dt, 24.0f);
    EXPECT_EQ(hourly_runs(), 3);
    EXPECT_TRUE(daily_ran());
    EXPECT_EQ(game->elapsed_hours, 60);
    EXPECT_EQ(game->elapsed_weeks, 0);
    // Neither a negative nor a non-finite multiplier runs the clock backwards or away.
    for (float bad : {-1.0f, NAN, INFINITY}) {
        module_settings.time_multiplier = bad;
        game->rest_hours = 0;
        game->time_mode = 2;
        game->update_campaign_map(1.0f);
        EXPECT_FLOAT_EQ(game->campaign_dt, 0.15f);
    }
}

TEST_F(Campaign_time, TheHungerNoticeComesEveryThreeHours) {
    module_settings.disable_food_slot = 0;
    game->troops[0].equipment[9].kind = -1;
    game->hunger_timer.reset(2.0f);
    game->time_mode = 2;
    for (int k = 0; k < 90; ++k) // 9 hours in tenths
        game->update_campaign_map(1.0f / 1.5f);
    const std::vector<Queued_ui_lines::Line> messages = ui_lines.take();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].colour, 0xFFDD4444u);
    game->troops[0].equipment[9].kind = 0;
    for (int k = 0; k < 90; ++k)
        game->update_campaign_map(1.0f / 1.5f);
    EXPECT_TRUE(ui_lines.take().empty());
}

TEST_F(Campaign_time, OfTwoPartiesGoneInsideTheLastGoesFirst) {
    int inside[2];
    for (int& id : inside) {
        id = add_party(5.5f, 5.5f, 3);
        Party& p = game->parties.get(id);
        p.place_on_map();
        p.flags |= party_flag_remove_inside | party_flag_static;
        p.behaviour = behaviour_inside;
    }
    int walk[2] = {};
    int n = 0;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id))
        if (id == inside[0] || id == inside[1]) walk[n++] = id;
    game->update_campaign_map(0.1f);
    EXPECT_TRUE(game->parties.is_valid_id(walk[0]));
    EXPECT_FALSE(game->parties.is_valid_id(walk[1]));
    game->update_campaign_map(0.1f);
    EXPECT_FALSE(game->parties.is_valid_id(walk[0]));
}

// Standing on the map the clock stands (the "Paused" label shows), and with it everything that follows it:
// the weather, the water's drift, and the light once it has landed on its ideal, bit for bit from frame to
// frame whatever the frames' lengths, so the screen stays as drawn. Time passing sets it all going again.
TEST_F(Campaign_time, APausedMapKeepsItsWeatherWaterAndLightFromFrameToFrame) {
    // The light and the water follow the frame's own time.
    struct Frame_time_kept {
        float saved = frame_time;
        ~Frame_time_kept() { frame_time = saved; }
    } kept;
    module_settings.map_sea_speed_x = 0.012f;
    module_settings.map_river_speed_y = -0.008f;
    reset_map_view();
    qorMesh ocean, foam, river;
    map_view.ocean = {&ocean};
    map_view.foam = {&foam};
    map_view.river = {&river};
    game->time_mode = 0;
    const float lengths[] = {0.040f, 0.0417f, 0.0402f, 0.0455f, 0.1f};
    int frame = 0;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i, ++frame) {
            frame_time = lengths[frame % 5];
            game->update_campaign_map(frame_time);
        }
    };
    run(400); // 18 s: the light has landed
    struct Held {
        std::int64_t clock;
        float cloud, haze, light[3][4], ambient[4], offsets[3][4];
    };
    auto held = [&] {
        Held h{};
        h.clock = Clocks[campaign_clock];
        h.cloud = game->campaign_values.cloud_cover;
        h.haze = game->campaign_values.haze_density;
        std::memcpy(h.light[0], map_view.sun_colour, sizeof h.light[0]);
        std::memcpy(h.light[1], map_view.fog_colour, sizeof h.light[1]);
        std::memcpy(h.light[2], map_view.ambient_colour, sizeof h.light[2]);
        const qorVector a = map_scene->ambient_colour;
        const float ambient[4] = {a.x, a.y, a.z, a.w};
        std::memcpy(h.ambient, ambient, sizeof ambient);
        std::memcpy(h.offsets[0], ocean.texture_offset, sizeof h.offsets[0]);
        std::memcpy(h.offsets[1], foam.texture_offset, sizeof h.offsets[1]);
        std::memcpy(h.offsets[2], river.texture_offset, sizeof h.offsets[2]);
        return h;
    };
    const Held before = held();
    run(1000);
    EXPECT_EQ(game->campaign_dt, 0.0f);
    const Held after = held();
    EXPECT_EQ(after.clock, before.clock);
    EXPECT_EQ(after.cloud, before.cloud);
    EXPECT_EQ(after.haze, before.haze);
    EXPECT_EQ(std::memcmp(after.light, before.light, sizeof before.light), 0) << "the light";
    EXPECT_EQ(std::memcmp(after.ambient, before.ambient, sizeof before.ambient), 0) << "the scene's ambient";
    EXPECT_EQ(std::memcmp(after.offsets, before.offsets, sizeof before.offsets), 0) << "the water";
    EXPECT_EQ(ocean.texture_offset[1], 0.0f) << "standing since the map opened";

    game->time_mode = 2; // Space held: time passes where the party stands
    run(10);
    EXPECT_GT(game->campaign_dt, 0.0f);
    EXPECT_GT(Clocks[campaign_clock], before.clock);
    EXPECT_LT(ocean.texture_offset[1], 0.0f) << "the sea flows again";
    EXPECT_GT(foam.texture_offset[0], 0.0f);
    EXPECT_LT(river.texture_offset[1], 0.0f);
    reset_map_view();
}
