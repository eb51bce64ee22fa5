// A battle's weather, skybox, fog and lights, worked out from the campaign state.
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "qor/core/qorVector.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/scene/qorScene.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks how the campaign's hour, clouds, haze and terrain weights become a battle's skybox, rain,
// fog, lights and sun glare. The fixture lends a game and a mission as the current ones and fills
// the global skybox table, which the weather, fog and light code reads. A test calls skies()
// first, then either weather() for the whole computation or one of the later steps with values set
// by hand. The light set-up adds new lights to the scene on each call, so a test that repeats it
// calls drop_lights() in between.
struct Sky {
    std::uint32_t flags;
    float elevation = 50.0f;
};

struct Battle_weather : ::testing::Test {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Mission> mission;
    std::unique_ptr<qorScene> scene;
    // Both render flags are globals. They are read while the fixture is constructed, before SetUp
    // changes them, so TearDown can put them back.
    bool effects_before = effects_enabled;
    bool hdr_before = hdr_rendering;
    float weights[16] = {};

    void SetUp() override {
        // Clocks and generators are global too; resetting them keeps a result from depending on
        // which tests ran earlier.
        reset_clocks();
        reset_random_generators();
        game->main_party_id = game->parties.allocate();
        lend_current_game(game.get());
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        scene = std::make_unique<qorScene>(0.0f, 0.0f, 100.0f, 100.0f, 4, 4, 0);
        mission->scene = scene.get();
        hdr_rendering = false;
        effects_enabled = true;
    }
    void TearDown() override {
        // Cleared here and not in the test that sets it, so a test that stops early cannot leave
        // later ones in multiplayer.
        test_network().role = nullptr;
        // The scene belongs to the fixture, so the mission lets go of it before being destroyed.
        mission->scene = nullptr;
        mission.reset();
        clear_current_game();
        skybox_table = Skybox_table();
        effects_enabled = effects_before;
        hdr_rendering = hdr_before;
    }
    // Replaces the whole table. The records share the same colours, so only the flags and the
    // sun's elevation in degrees tell them apart.
    void skies(const std::vector<Sky>& list) {
        skybox_table.count = static_cast<int>(list.size());
        skybox_table.skyboxes = std::make_unique<Skybox[]>(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            Skybox& s = skybox_table.skyboxes[i];
            s.flags = list[i].flags;
            s.value = list[i].elevation;
            s.color[0] = 1.0f, s.color[1] = 0.9f, s.color[2] = 0.8f;
            s.second_color[0] = 0.4f, s.second_color[1] = 0.3f, s.second_color[2] = 0.2f;
            // The fog colour of the sky: red 0x10, green 0x20, blue 0x30. The field is signed,
            // hence the cast.
            s.last_word = static_cast<std::int32_t>(0xFF102030u);
        }
    }
    // The scene holds plain pointers, so the lights are deleted before the list is emptied.
    void drop_lights() {
        for (Scene_light* light : scene->lights)
            delete light;
        scene->lights.clear();
    }
    // Does not reset the mission's environment; callers that run it repeatedly assign a fresh one
    // first, so nothing carries over from the run before.
    void weather(float cloud_cover, float haze) {
        game->campaign_values.cloud_cover = cloud_cover;
        game->campaign_values.haze_density = haze;
        compute_battle_weather(*mission, game->main_party_id, weights, 4);
    }
};

TEST_F(Battle_weather, ChoosesTheSkyboxByHourCloudsAndRenderer) {
    // Day, dawn or dusk, night; the cloud level in bits 4-7; bit 29 an HDR sky.
    skies({{0x00}, {0x01}, {0x02}, {0x32}, {0x20000000}});
    // The limits belong to the darker side: 7.0 and 17.0 are still dawn and dusk, while 7.01 is
    // day; 4.0 and 20.0 are night, while 4.5 is dawn. At 23.0 with cloud level 3 the sky 0x32
    // beats the clear night sky 0x02.
    struct Case {
        float hour;
        int clouds;
        bool hdr;
        int expected;
    } cases[] = {
        {12.0f, 0, false, 0}, {7.0f, 0, false, 1},  {17.0f, 0, false, 1}, {7.01f, 0, false, 0},
        {4.0f, 0, false, 2},  {20.0f, 0, false, 2}, {4.5f, 0, false, 1},  {23.0f, 3, false, 3},
        {12.0f, 0, true, 4},  {23.0f, 0, true, 4}, // only the HDR sky scores while HDR is on
    };
    for (const Case& c : cases) {
        hdr_rendering = c.hdr;
        EXPECT_EQ(choose_skybox(*game, c.hour, c.clouds, false), c.expected) << c.hour << " " << c.clouds;
    }
    // The last cases above left HDR on.
    hdr_rendering = false;
    // Equal scores (no draws in multiplayer): the lower index.
    skies({{0x10}, {0x10}});
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, true), 0);
    // Every score 0 still chooses the first; a single record always wins.
    skies({{0x20000000}, {0x20000000}});
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 0);
    skies({{0x02}});
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 0);
    // Overrides: HDR first while HDR is on, then the plain one; outside the table they are ignored.
    skies({{0x00}, {0x01}, {0x02}});
    // The hour alone would choose sky 0 at noon, so 2 can only come from the override.
    game->environment_overrides.skybox = 2;
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 2);
    game->environment_overrides.hdr_skybox = 1;
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 2) << "the HDR override waits for HDR";
    hdr_rendering = true;
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 1);
    game->environment_overrides.hdr_skybox = 3;
    // Below the table, so the choice falls back to the hour and gives the day sky.
    game->environment_overrides.skybox = -5;
    hdr_rendering = false;
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), 0);
    // No table: no skybox, and nothing is read.
    skybox_table = Skybox_table();
    EXPECT_EQ(choose_skybox(*game, 12.0f, 0, false), -1);
}

// The haze part of the density is 0.0012 x haze^2 + 0.0001, which is 0.0004 at haze 0.5. Higher
// haze passes through further steps: at 0.95 the base of about 0.0012 becomes (0.0212 x 1.3 +
// 0.02) x 1.2, about 0.057, and 0.99 adds another 0.01.
TEST_F(Battle_weather, HazeStepsCapTheFogDensityAndCloudCoverAtPointSixNeverRains) {
    skies({{0x00}});
    // Terrain humidity 0 and cloud cover 0: the density is the haze's alone.
    struct Case {
        float haze;
        float expected;
    } cases[] = {{0.5f, 0.008f * 0.5f * 0.3f * 0.25f + 0.0001f}, {0.9f, 0.0}, {0.95f, 0.0}, {0.99f, 0.0}};
    auto base = [](float h) { return 0.008f * 0.5f * 0.3f * h * h + 0.0001f; };
    // Exactly 0.9 takes none of the steps; they start above it.
    cases[1].expected = base(0.9f);
    cases[2].expected = ((base(0.95f) + 0.02f) * 1.3f + 0.02f) * 1.2f;
    cases[3].expected = std::min(((base(0.99f) + 0.02f) * 1.3f + 0.02f) * 1.2f + 0.01f, 0.15f);
    for (const Case& c : cases) {
        mission->environment = Battle_environment();
        weather(0.0f, c.haze);
        EXPECT_FLOAT_EQ(mission->environment.fog_density, c.expected) << c.haze;
    }
    // Wettest ground and every hour of a month: at 0.6 never rain, just above it sometimes.
    weights[0] = 10.0f;
    bool rained = false;
    // Steps of 5 hours give 144 samples. As 5 and 24 share no factor, they fall on each hour of
    // the day six times.
    for (int hour = 0; hour < 24 * 30; hour += 5) {
        // Widened before multiplying so the tick count is worked out in 64 bits.
        Clocks[campaign_clock] = static_cast<std::int64_t>(hour) * ticks_per_unit;
        mission->environment = Battle_environment();
        weather(0.6f, 0.5f);
        EXPECT_EQ(mission->environment.rain_kind, 0) << hour;
        mission->environment = Battle_environment();
        weather(0.99f, 0.5f);
        // Rain depends on the hour as well as the cover, so dry hours are accepted; when it does
        // rain, the clouds and the strength must have reached their minimum.
        if (mission->environment.rain_kind == 1) {
            rained = true;
            EXPECT_GE(mission->environment.cloud_level, 2);
            EXPECT_GE(mission->environment.rain_strength, 0.5f);
        }
    }
    // Without this the checks inside the loop could pass by never being reached.
    EXPECT_TRUE(rained);
    // Cloud level (c + 1.5) x 1.5 x cover: 2.5 rounds down.
    weights[0] = 0.0f;
    mission->environment = Battle_environment();
    // The cover is chosen so that 1.5 x 1.5 x cover is 2.5, a tie; it is above 1 and is used as it
    // is.
    weather(2.5f / 2.25f, 0.5f);
    EXPECT_EQ(mission->environment.cloud_level, 2);
}

// Two equal skies would leave the choice to a draw in single player. The runs start from different
// values of Random_seed, so they match only if nothing compared here depends on that generator.
TEST_F(Battle_weather, MultiplayerPeersFindTheSameWeather) {
    skies({{0x00}, {0x00}, {0x01}});
    weights[0] = 5.0f;
    test_network().role = [] { return 1; };
    Battle_environment first;
    for (int run = 0; run < 2; ++run) {
        Random_seed = run == 0 ? 1u : 999u;
        mission->environment = Battle_environment();
        weather(0.99f, 0.5f);
        if (run == 0) first = mission->environment;
    }
    const Battle_environment& second = mission->environment;
    EXPECT_EQ(second.skybox, first.skybox);
    EXPECT_EQ(second.humidity, first.humidity);
    EXPECT_EQ(second.rain_strength, first.rain_strength);
    EXPECT_EQ(second.fog_density, first.fog_density);
}

// The vector is the way the light travels, so z is negative. Six hours turn it by 90 degrees, from
// -y at noon to -x at 18:00, while its downward part stays sin 50 degrees.
TEST_F(Battle_weather, SunDirectionTurnsWithTheHour) {
    Skybox sky;
    sky.value = 50.0f;
    const float c = std::cos(50.0f * 0.017453292f), s = std::sin(50.0f * 0.017453292f);
    const qorVector noon = sky.compute_sun_direction(12.0f);
    EXPECT_NEAR(noon.x, 0.0f, 1e-6f);
    EXPECT_NEAR(noon.y, -c, 1e-6f);
    EXPECT_NEAR(noon.z, -s, 1e-6f);
    const qorVector evening = sky.compute_sun_direction(18.0f);
    EXPECT_NEAR(evening.x, -c, 1e-6f);
    EXPECT_NEAR(evening.y, 0.0f, 1e-6f);
    EXPECT_NEAR(evening.z, -s, 1e-6f);
}

TEST_F(Battle_weather, FogFollowsTheWeatherUnlessAScriptSetIt) {
    skies({{0x00}});
    mission->environment.skybox = 0;
    mission->environment.fog_density = 0.02f;
    // A distance of -1 and a colour of 0 mean that no script set the fog. The fog then ends at 1 /
    // density: 1 / 0.02 = 50.
    set_up_battle_fog_and_lights(*mission, -1.0f, 0);
    // A reference, so the later checks see what each new call writes.
    const Scene_view_settings& v = scene->view_settings;
    EXPECT_EQ(v.fog_enabled, 1);
    EXPECT_FLOAT_EQ(v.fog_end, 50.0f);
    EXPECT_EQ(v.fog_colour, 0xFF102030u);
    EXPECT_FLOAT_EQ(mission->environment.fog_distance, 50.0f);
    EXPECT_FLOAT_EQ(v.underwater_fog_end, 10.0f);
    EXPECT_EQ(v.underwater_fog_colour, 0xFF334455u);

    // A fog distance of 0 is no setting; black fog (0xFF000000) is one, and stays with the skybox.
    drop_lights();
    // Set again before each call because the call overwrites the density with 3 / distance.
    mission->environment.fog_density = 0.02f;
    set_up_battle_fog_and_lights(*mission, 0.0f, 0xFF000000u);
    EXPECT_EQ(v.fog_colour, 0xFF000000u);
    EXPECT_EQ(skybox_table.skyboxes[0].last_word, static_cast<std::int32_t>(0xFF000000u));
    EXPECT_FLOAT_EQ(v.fog_start, 1.0f);
    EXPECT_FLOAT_EQ(mission->environment.fog_density, 3.0f / 50.0f);

    drop_lights();
    mission->environment.fog_density = 0.02f;
    // A positive distance replaces the one from the weather, and the density follows: 3 / 300 =
    // 0.01.
    set_up_battle_fog_and_lights(*mission, 300.0f, 0);
    EXPECT_FLOAT_EQ(v.fog_end, 300.0f);
    EXPECT_FLOAT_EQ(mission->environment.fog_density, 0.01f);

    // Indoors the fog ends 100 m out at the nearest.
    drop_lights();
    mission->site_flags = site_flag_indoor;
    // 1 / 0.15 would end the fog at under 7, so the indoor minimum of 100 applies.
    mission->environment.fog_density = 0.15f;
    set_up_battle_fog_and_lights(*mission, -1.0f, 0);
    EXPECT_FLOAT_EQ(v.fog_end, 100.0f);
    // Non-finite fog from a script is no fog setting.
    drop_lights();
    mission->site_flags = 0;
    mission->environment.fog_density = 0.02f;
    // NaN compares false with any number, so it needs handling of its own; the weather's distance
    // of 50 must come back.
    set_up_battle_fog_and_lights(*mission, std::nanf(""), 0);
    EXPECT_FLOAT_EQ(v.fog_end, 50.0f);
    drop_lights();
}

// The two light pointers are filled in by the call. They dangle after drop_lights() until the next
// set-up assigns them again.
TEST_F(Battle_weather, LightsFromTheSkyboxAndTheFog) {
    skies({{0x00}});
    Scene_light* sun = nullptr;
    Scene_light* second = nullptr;
    setup_scene_lights(*scene, sun, second, 0, 0, 0.0f, *game);
    ASSERT_EQ(scene->lights.size(), 2u);
    EXPECT_EQ(sun->kind, scene_light_directional);
    EXPECT_EQ(sun->flags, 0u);
    EXPECT_FLOAT_EQ(sun->diffuse[1], 0.9f);
    EXPECT_FLOAT_EQ(sun->specular[2], 0.8f);
    EXPECT_FLOAT_EQ(sun->range, 20000.0f);
    // The sun is placed 10000 units back along its own direction, so its light travels towards the
    // origin.
    EXPECT_NEAR(sun->position[2], -10000.0f * sun->direction[2], 0.01f);
    EXPECT_EQ(second->flags, scene_light_not_sun);
    EXPECT_FLOAT_EQ(second->diffuse[0], 0.2f) << "half the ambient";
    EXPECT_FLOAT_EQ(second->specular[2], 0.1f);
    // The direction is normalised: a horizontal part of length 1 with -0.9 downwards has length
    // sqrt(1 + 0.81).
    EXPECT_NEAR(second->direction[2], -0.9f / std::sqrt(1.81f), 1e-5f);
    EXPECT_FLOAT_EQ(scene->ambient_colour.x, 0.4f);
    EXPECT_FLOAT_EQ(scene->ground_ambient_colour.y, 0.3f);
    // Both lights are directional; the flag on the second one keeps it from being taken for the
    // sun.
    EXPECT_EQ(scene->find_sun_light(), sun);

    // Thick fog dims the sun to nothing: no shadows; the ambient takes the fog's colour.
    drop_lights();
    setup_scene_lights(*scene, sun, second, 0, 0, 1.0f / 60.0f, *game);
    EXPECT_FLOAT_EQ(sun->diffuse[0], 0.0f);
    EXPECT_EQ(sun->flags, scene_light_no_shadows);
    // A fifth of the fog's red is added: 0.4 + 0.2 x 16 / 255, about 0.413.
    EXPECT_FLOAT_EQ(scene->ambient_colour.x, 0.4f + 0.2f * 0x10 / 255.0f);

    // Without effects colours are square-rooted.
    drop_lights();
    effects_enabled = false;
    setup_scene_lights(*scene, sun, second, 0, 0, 0.0f, *game);
    EXPECT_FLOAT_EQ(sun->diffuse[1], std::sqrt(0.9f));
    EXPECT_FLOAT_EQ(scene->ambient_colour.z, std::sqrt(0.2f));

    // A sun of 0.1 still casts shadows (0.1 squared is the threshold's float); a dimmer one does not.
    effects_enabled = true;
    // With green and blue at zero, red alone decides whether the sun is bright enough for shadows.
    skybox_table.skyboxes[0].color[1] = skybox_table.skyboxes[0].color[2] = 0.0f;
    for (const float red : {0.1f, 0.0999f}) {
        drop_lights();
        skybox_table.skyboxes[0].color[0] = red;
        setup_scene_lights(*scene, sun, second, 0, 0, 0.0f, *game);
        EXPECT_EQ(sun->flags, red < 0.1f ? scene_light_no_shadows : 0u) << red;
    }

    // Indoors: no sun, a faint second light; script overrides win.
    drop_lights();
    game->environment_overrides.ambient_colour[0] = 0.5f;
    setup_scene_lights(*scene, sun, second, site_flag_indoor, 0, 0.0f, *game);
    EXPECT_FLOAT_EQ(sun->diffuse[0], 0.0f);
    EXPECT_FLOAT_EQ(second->diffuse[0], 0.06f);
    // The override reaches only the ambient colour; the ground ambient keeps its indoor value.
    EXPECT_FLOAT_EQ(scene->ground_ambient_colour.x, 0.02f);
    EXPECT_FLOAT_EQ(scene->ambient_colour.x, 0.5f);

    // Without a skybox the lights are still made, dark.
    drop_lights();
    skybox_table = Skybox_table();
    // Index -1 with an empty table: no record may be read, yet the caller still gets two valid
    // lights.
    setup_scene_lights(*scene, sun, second, 0, -1, 0.0f, *game);
    EXPECT_EQ(scene->lights.size(), 2u);
    drop_lights();
}

// The last case can be followed by hand: l = (0.65 - 0.3) / 0.7 = 0.5, fog factor 1 - 150 / 300 =
// 0.5, so t = 0.25 x 0.5 = 0.125 and the green byte is 31. The scale is (5 x 0.0625 + 2) x 50 =
// 115.625.
TEST_F(Battle_weather, GlareGrowsAsTheViewTurnsToTheSun) {
    // The light travels along +y: the sun stands towards -y.
    const qorVector sun{0.0f, 1.0f, 0.0f, 0.0f};
    struct Case {
        qorVector view;
        float fog_distance;
    } cases[] = {
        {{0.0f, -1.0f, 0.0f, 0.0f}, 1000.0f},  // straight at it, thin fog
        {{1.0f, 0.0f, 0.0f, 0.0f}, 1000.0f},   // across: none
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1000.0f},   // away from it: none
        {{0.0f, -1.0f, 0.0f, 0.0f}, 100.0f},   // fog closer than 150 m hides it
        {{0.0f, -0.65f, 0.76f, 0.0f}, 300.0f}, // part of the way
    };
    for (const Case& c : cases) {
        qorFrame camera;
        // A camera looks along its negative z axis, so the wanted view is negated.
        camera.z_axis = c.view.scaled(-1.0f);
        const Sun_glare g = compute_sun_frame_and_glare(camera, sun, 1.0f, 1.0f, c.fog_distance);
        const float l = std::clamp((-c.view.y - 0.3f) / 0.7f, 0.0f, 1.0f);
        const float t = l * l * std::clamp(1.0f - 150.0f / c.fog_distance, 0.0f, 1.0f);
        EXPECT_EQ(g.colour & 0xFF00u, static_cast<std::uint32_t>(std::clamp(t, 0.0f, 1.0f) * 255.0f) << 8);
        EXPECT_EQ(g.colour >> 24, 0xFFu);
        EXPECT_NEAR(g.frame.o.y, -500.0f, 1e-3f);
        // Where nothing shows, the frame keeps unit scale instead of the smallest glare size of
        // 100.
        const float scale = t != 0.0f ? (5.0f * l * l * l * l + 2.0f) * 50.0f : 1.0f;
        // The tolerance grows with the scale, which reaches 350 when looking straight at the sun.
        EXPECT_NEAR(g.frame.y_axis.length(), scale, 1e-3f * scale);
    }
}

} // namespace
