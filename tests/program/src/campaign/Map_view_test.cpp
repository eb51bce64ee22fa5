// What the map view makes of the map and the parties: label colours and texts, the light drifting with
// the hour and the weather, the water, the terrain cells, and the entities of parties and battles.
#include "Map_fixture.h"

#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Map_icon.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/Engine_log.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorVector.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/support/Particle_kinds_host.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void set_campaign_hour(double hour) {
    Clocks[campaign_clock] =
        static_cast<std::int64_t>(std::llround(hour * static_cast<double>(ticks_per_unit)));
}

float component(const qorVector& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

qorVector colour_of(std::uint32_t packed) {
    return unpack_colour(packed);
}

class Map_view_test : public Campaign_test {
  protected:
    void SetUp() override {
        Campaign_test::SetUp();
        saved_effects_ = effects_enabled;
        saved_clock_ = Clocks[campaign_clock];
        reset_map_view();
    }
    void TearDown() override {
        reset_map_view();
        effects_enabled = saved_effects_;
        Clocks[campaign_clock] = saved_clock_;
        Campaign_test::TearDown();
    }
    bool saved_effects_ = true;
    std::int64_t saved_clock_ = 0;
};

} // namespace

TEST(Map_labels, RelationColoursDimWhenNotDetectedAndStayInRange) {
    struct Case {
        float relation;
        bool detected;
        float r, g, b;
    };
    const Case cases[] =
        {
            {-1.0f, true, 0.95f, 0.0f, 0.0f}, {-1.0f, false, 0.8175f, 0.2f, 0.2f},
            {0.0f, true, 1.0f, 1.0f, 1.0f},   {1.0f, true, 0.5f, 1.0f, 0.2f},
            {-3.0f, true, 0.95f, 0.0f, 0.0f}, // a script's relation beyond -1: clamped, not wrapped
            {3.0f, true, 0.0f, 1.0f, 0.0f},
        };
    for (const Case& c : cases) {
        const qorVector v = colour_of(relation_colour(c.relation, c.detected));
        EXPECT_NEAR(v.x, c.r, 0.005f) << c.relation << " " << c.detected;
        EXPECT_NEAR(v.y, c.g, 0.005f) << c.relation << " " << c.detected;
        EXPECT_NEAR(v.z, c.b, 0.005f) << c.relation << " " << c.detected;
        EXPECT_NEAR(v.w, 1.0f, 0.005f);
    }
}

TEST(Map_labels, TextsAndSizes) {
    EXPECT_STREQ(party_label_text(12, 3).c_str(), "12+3");
    EXPECT_STREQ(party_label_text(12, 0).c_str(), "12");
    Party party;
    const std::pair<std::uint32_t, float> sizes[] = {
        {0, 0.5f}, {0x1000, 0.75f}, {0x2000, 1.0f}, {0x3000, 1.0f}};
    for (const auto& [bits, scale] : sizes) {
        party.flags = bits;
        EXPECT_EQ(party_label_scale(party), scale) << bits;
    }
}

TEST_F(Map_view_test, TheIdealLightFollowsTheHourAndTheWeather) {
    float sun[4];
    game->campaign_values.cloud_cover = game->campaign_values.haze_density = 0.0f; // a clear sky first
    set_campaign_hour(3.99);
    ideal_sun_colour(*game, sun);
    EXPECT_NEAR(sun[0], 0.095f, 1e-6f) << "night";
    set_campaign_hour(4.0);
    ideal_sun_colour(*game, sun);
    EXPECT_NEAR(sun[0], 0.339f * 3.3f, 1e-5f) << "day";
    set_campaign_hour(20.0);
    ideal_sun_colour(*game, sun);
    EXPECT_NEAR(sun[0], 0.095f, 1e-6f) << "night again";
    set_campaign_hour(12.0);
    game->campaign_values.cloud_cover = game->campaign_values.haze_density = 1.0f;
    ideal_sun_colour(*game, sun);
    EXPECT_NEAR(sun[0], 0.1017f, 1e-5f);
    EXPECT_NEAR(sun[1], 0.09f, 1e-5f);
    EXPECT_NEAR(sun[2], 0.0594f, 1e-5f);
}

// From hour 20 the map's light is the night's: the frames carry the sun, the ambient and the fog from
// the day's colours onto the night's, and the scene's light, both its ambient colours, the trees and the
// sky take them as they are (with effects), no darker.
TEST_F(Map_view_test, AtHour22TheMapSettlesOnTheNightsLight) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    effects_enabled = true;
    setup_map_view(*game, false);
    ASSERT_NE(map_view.sun_light, nullptr);
    set_campaign_hour(22.0);
    for (int frame = 0; frame < 300; ++frame) // 30 s of frames
        update_map_light(*game, 0.1f);
    const float sun[3] = {0.095f, 0.116f, 0.24f}, ambient[3] = {0.035f, 0.04f, 0.14f},
                fog[3] = {0.11f, 0.18f, 0.25f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(map_view.sun_light->diffuse[k], sun[k], 1e-4f) << k;
        EXPECT_NEAR(map_view.fog_colour[k], fog[k], 1e-4f) << k;
        EXPECT_NEAR(component(map_scene->ambient_colour, k), ambient[k], 1e-4f) << k;
        EXPECT_NEAR(component(map_scene->ground_ambient_colour, k), ambient[k], 1e-4f) << k;
    }
    const std::uint32_t lit = pack_colour(qorVector{0.13f, 0.156f, 0.38f, 1.0f});
    for (const qorMesh* tree : map_view.trees)
        EXPECT_EQ(tree->colour, lit);
    if (map_view.sky_mesh) {
        EXPECT_EQ(map_view.sky_mesh->colour, lit);
    }
}

TEST_F(Map_view_test, TheLightDriftsTowardTheIdealAndReachesTheSceneWithOrWithoutEffects) {
    load_map_text(grid_map_text(2, 2, std::vector<int>(4, 3)));
    set_campaign_hour(12.0);
    effects_enabled = true;
    float ideal[4];
    ideal_sun_colour(*game, ideal);
    const float start = map_view.sun_colour[0];
    update_map_light(*game, 0.0f);
    EXPECT_EQ(map_view.sun_colour[0], start) << "no time, no change";
    update_map_light(*game, 0.1f);
    EXPECT_NEAR(map_view.sun_colour[0], start + 0.09f * (ideal[0] - start), 1e-5f) << "9 % of the way";
    EXPECT_NEAR(map_scene->ambient_colour.x, map_view.ambient_colour[0], 1e-6f);

    // Without effects the scene takes the colour raised to 1 / 2.2: 0.25 (at night, already the
    // ideal's red of 0.035 away) comes out near 0.533.
    effects_enabled = false;
    set_campaign_hour(12.0);
    float ambient[4];
    ideal_ambient_colour(*game, ambient);
    map_view.ambient_colour[0] = ambient[0];
    update_map_light(*game, 0.1f);
    EXPECT_NEAR(map_scene->ambient_colour.x, std::pow(ambient[0], 0.4545454f), 1e-4f);
    map_view.ambient_colour[0] = 0.25f;
    update_map_light(*game, 0.0f);
    EXPECT_NEAR(map_scene->ambient_colour.x, 0.533f, 0.001f);
}

TEST_F(Map_view_test, WithoutModuleSpeedsOnlyTheOceanMoves) {
    qorMesh ocean, river, foam;
    map_view.ocean.push_back(&ocean);
    map_view.river.push_back(&river);
    map_view.foam.push_back(&foam);
    module_settings.map_sea_speed_x = module_settings.map_sea_speed_y = 0.0f;
    module_settings.map_river_speed_x = module_settings.map_river_speed_y = 0.0f;
    game->campaign_dt = 0.01f; // the map's clock runs
    for (int i = 0; i < 10; ++i)
        update_map_water(*game, 0.1f);
    EXPECT_NEAR(ocean.texture_offset[1], -0.02f, 1e-5f);
    EXPECT_EQ(ocean.texture_offset[3], ocean.texture_offset[1]);
    EXPECT_EQ(river.texture_offset[0], 0.0f);
    EXPECT_EQ(river.texture_offset[1], 0.0f);
    EXPECT_EQ(foam.texture_offset[0], 0.0f);
    map_view.ocean.clear();
    map_view.river.clear();
    map_view.foam.clear();
}

// The water drifts by real seconds while the map's clock runs, and stands while it stands: a paused map
// with the sea in view is a still picture, drawn once.
TEST_F(Map_view_test, TheWaterFlowsWhileTheMapsClockRunsAndStandsWhileItStands) {
    struct Case {
        const char* what;
        float campaign_dt;
        float ocean_v, foam_u, reverse_foam_v, river_u;
    };
    // Sea speeds (0.1, 0.05), river speeds (0.2, -0.1); ten frames of 0.1 s make a second.
    const Case cases[] = {
        {"paused", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"running", 0.001f, -0.02f, 0.3f, -0.1f, 0.2f},
        {"resting, hours at a time", 0.5f, -0.02f, 0.3f, -0.1f, 0.2f},
    };
    const Module_settings saved = module_settings;
    module_settings.map_sea_speed_x = 0.1f;
    module_settings.map_sea_speed_y = 0.05f;
    module_settings.map_river_speed_x = 0.2f;
    module_settings.map_river_speed_y = -0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qorMesh ocean, foam, reverse_foam, river;
        map_view.ocean = {&ocean};
        map_view.foam = {&foam};
        map_view.reverse_foam = {&reverse_foam};
        map_view.river = {&river};
        game->campaign_dt = c.campaign_dt;
        for (int i = 0; i < 10; ++i)
            update_map_water(*game, 0.1f);
        EXPECT_NEAR(ocean.texture_offset[1], c.ocean_v, 1e-5f);
        EXPECT_NEAR(foam.texture_offset[0], c.foam_u, 1e-5f);
        EXPECT_NEAR(reverse_foam.texture_offset[1], c.reverse_foam_v, 1e-5f);
        EXPECT_NEAR(river.texture_offset[0], c.river_u, 1e-5f);
        for (const qorMesh* mesh : {&ocean, &foam, &reverse_foam, &river}) {
            EXPECT_EQ(mesh->texture_offset[2], mesh->texture_offset[0]);
            EXPECT_EQ(mesh->texture_offset[3], mesh->texture_offset[1]);
        }
        map_view.ocean.clear();
        map_view.foam.clear();
        map_view.reverse_foam.clear();
        map_view.river.clear();
    }
    module_settings = saved;
}

// In edit mode the module's author learns which snow, steppe or desert trees the map lacks; a player's
// log stays quiet.
TEST_F(Map_view_test, EditModeLogsTheMissingTreesOfEachKind) {
    load_map_text(grid_map_text(2, 2, std::vector<int>(4, 3)));
    const Module_settings saved = module_settings;
    module_settings.map_tree_types = 0; // plain trees fall back to a default mesh; none here
    module_settings.map_snow_tree_types = 2;
    module_settings.map_steppe_tree_types = 1;
    module_settings.map_desert_tree_types = 1;
    for (bool edit_mode : {true, false}) {
        SCOPED_TRACE(edit_mode);
        config.enable_edit_mode = edit_mode ? 1 : 0;
        Engine_log.clear();
        build_map_terrain_meshes();
        const std::string log = Engine_log.buffer.c_str();
        const std::string expected = edit_mode
                                         ? "Warning: Unable to find map snow tree mesh snow_tree_a\n"
                                           "Warning: Unable to find map snow tree mesh snow_tree_b\n"
                                           "Warning: Unable to find map steppe tree mesh steppe_tree_a\n"
                                           "Warning: Unable to find map desert tree mesh desert_tree_a\n"
                                         : "";
        std::string warnings;
        for (std::size_t at = log.find("Warning: Unable to find map"); at != std::string::npos;
             at = log.find("Warning: Unable to find map", at + 1))
            warnings += log.substr(at, log.find('\n', at) + 1 - at);
        EXPECT_EQ(warnings, expected);
    }
    config.enable_edit_mode = 0;
    module_settings = saved;
}

// The water shaders run on the application clock's seconds, wrapping every 10000 s, and keep their time
// while the map is paused; what a battle's renderer wrote in between does not stay.
TEST_F(Map_view_test, TheWaterShadersTakeTheApplicationClockAndHoldItWhilePaused) {
    qorMesh ocean, foam, reverse_foam, river;
    map_view.ocean = {&ocean};
    map_view.foam = {&foam};
    map_view.reverse_foam = {&reverse_foam};
    map_view.river = {&river};
    const std::int64_t clock_before = Clocks[application_clock];
    Clocks[application_clock] = 3 * 1000000000ll + 123456789;
    game->campaign_dt = 0.01f;
    update_map_water(*game, 0.1f);
    const float running = static_cast<float>(123456789) / 100000.0f;
    for (const qorMesh* mesh : {&ocean, &foam, &reverse_foam, &river})
        EXPECT_FLOAT_EQ(mesh->anim_time, running);
    Clocks[application_clock] += 500000; // five seconds on, paused
    game->campaign_dt = 0.0f;
    for (qorMesh* mesh : {&ocean, &foam, &reverse_foam, &river})
        mesh->anim_time = 99.0f;
    update_map_water(*game, 0.1f);
    for (const qorMesh* mesh : {&ocean, &foam, &reverse_foam, &river})
        EXPECT_FLOAT_EQ(mesh->anim_time, running);
    game->campaign_dt = 0.01f;
    update_map_water(*game, 0.1f);
    EXPECT_FLOAT_EQ(ocean.anim_time, running + 5.0f);
    Clocks[application_clock] = clock_before;
    map_view.ocean.clear();
    map_view.foam.clear();
    map_view.reverse_foam.clear();
    map_view.river.clear();
}

// Near its ideal a colour eased by frames of changing length stalls wherever a step rounds away, and
// wobbles there in its last bits. It lands on the ideal instead, bit for bit, and stays on it whatever
// the frames' lengths, with or without effects; what the scene, the trees and the sky take stands with it.
// A new ideal (the hour turns to night) sets the easing off again.
TEST_F(Map_view_test, TheLightLandsOnItsIdealAndStaysThereBitForBit) {
    struct Case {
        const char* what;
        bool effects;
        float dt[3]; // the frames' lengths, in turn
    };
    const Case cases[] = {
        {"a still screen's frames, 40 ms and a little more", true, {0.040f, 0.0412f, 0.0405f}},
        {"slow frames, at the 0.1 s limit", true, {0.1f, 0.1f, 0.1f}},
        {"fast frames of uneven length", true, {0.004f, 0.0061f, 0.0047f}},
        {"without effects", false, {0.040f, 0.0433f, 0.0391f}},
    };
    load_map_text(grid_map_text(2, 2, std::vector<int>(4, 3)));
    qorMesh tree, sky;
    Scene_light sun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_map_view();
        map_view.trees = {&tree};
        map_view.sky_mesh = &sky;
        map_view.sun_light = &sun;
        effects_enabled = c.effects;
        set_campaign_hour(12.0);
        game->campaign_values.cloud_cover = 0.4876f;
        game->campaign_values.haze_density = 0.5213f;
        float ideal[3][4];
        ideal_sun_colour(*game, ideal[0]);
        ideal_fog_colour(ideal[1]);
        ideal_ambient_colour(*game, ideal[2]);
        int frame = 0;
        auto run = [&](int frames) {
            for (int i = 0; i < frames; ++i, ++frame)
                update_map_light(*game, c.dt[frame % 3]);
        };
        run(4000); // long enough at the shortest frames: 16 s
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(map_view.sun_colour[k], ideal[0][k]) << k;
            EXPECT_EQ(map_view.fog_colour[k], ideal[1][k]) << k;
            EXPECT_EQ(map_view.ambient_colour[k], ideal[2][k]) << k;
        }
        const qorVector ambient = map_scene->ambient_colour;
        const float diffuse[3] = {sun.diffuse[0], sun.diffuse[1], sun.diffuse[2]};
        const std::uint32_t tree_colour = tree.colour, sky_colour = sky.colour;
        run(500);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(map_view.sun_colour[k], ideal[0][k]) << k;
            EXPECT_EQ(map_view.ambient_colour[k], ideal[2][k]) << k;
            EXPECT_EQ(sun.diffuse[k], diffuse[k]) << k;
        }
        EXPECT_EQ(map_scene->ambient_colour.x, ambient.x);
        EXPECT_EQ(map_scene->ambient_colour.z, ambient.z);
        EXPECT_EQ(sky.colour, sky_colour);
        if (c.effects) {
            EXPECT_EQ(tree.colour, tree_colour);
        }

        set_campaign_hour(21.0);
        float night[4];
        ideal_sun_colour(*game, night);
        update_map_light(*game, 0.1f);
        EXPECT_NEAR(map_view.sun_colour[0], ideal[0][0] + 0.09f * (night[0] - ideal[0][0]), 1e-5f)
            << "off toward the night's colour";
    }
    reset_map_view();
}

// Cells are an eighth of the map (plus 5) wide: 100 wide gives 13.125 and 8 cells, 3 wide 1 and 3.
TEST_F(Map_view_test, TheMapIsCutIntoAtMostEightCellsEachWay) {
    struct Case {
        int columns;
        float size;
        float cell;
        int count;
    };
    for (const Case& c : {Case{10, 10.0f, 13.125f, 8}, Case{3, 1.0f, 1.0f, 3}}) {
        load_map_text(grid_map_text(
            c.columns, 2, std::vector<int>(static_cast<std::size_t>(c.columns) * 2, 3), 0.0f, 0.0f, c.size));
        reset_map_view();
        build_map_terrain_meshes();
        EXPECT_EQ(map_view.cell_count[0], c.count) << c.columns;
        ASSERT_NE(map_view.cells[0][0], nullptr);
        ASSERT_NE(map_view.cells[1][0], nullptr);
        EXPECT_NEAR(map_view.cells[1][0]->frame.o.x - map_view.cells[0][0]->frame.o.x, c.cell, 1e-4f);
    }
}

TEST_F(Map_view_test, OceanAndLandGoToTheirLayersAndHiddenOceanLeavesTheWaterList) {
    // Sea in the left column, plains elsewhere.
    std::vector<int> codes;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i == 0 ? 0 : 3);
    load_map_text(grid_map_text(4, 4, codes));
    build_map_terrain_meshes();
    EXPECT_FALSE(map_view.ocean.empty());
    EXPECT_FALSE(map_view.foam.empty()) << "the coast has foam";
    const std::vector<int> saved = module_settings.hide_region;
    module_settings.hide_region = {0};
    reset_map_view();
    build_map_terrain_meshes();
    EXPECT_TRUE(map_view.ocean.empty());
    module_settings.hide_region = saved;
}

TEST_F(Map_view_test, PartyAndBattleEntitiesCarryTheirPickSpheresAndIds) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const int rider = add_party(1.5f, 1.5f, 12);
    const int town = add_party(2.5f, 2.5f, 30);
    game->parties.get(town).flags |= party_flag_static;
    create_party_entity(*game, rider);
    create_party_entity(*game, town);
    struct Case {
        int id;
        float radius;
    };
    for (const Case& c : {Case{rider, 0.3f}, Case{town, 0.6f}}) {
        const Party& p = game->parties.get(c.id);
        ASSERT_NE(p.entity, nullptr);
        auto* entity = static_cast<qorStrategic_entity*>(p.entity);
        EXPECT_EQ(entity->words[0], pick_kind_party);
        EXPECT_EQ(entity->words[1], static_cast<std::uint32_t>(c.id));
        ASSERT_NE(entity->body_part, nullptr);
        EXPECT_EQ(static_cast<qorSphere*>(entity->body_part)->radius, c.radius);
        EXPECT_GE(entity->get_radius(), 1.9f);
        ASSERT_NE(p.label_mesh, nullptr);
        EXPECT_NEAR(entity->frame.o.x, p.position[0], 1e-5f);
    }

    // A battle: both sides fight in it, its entity is pick kind 3 with the event's slot.
    const int slot = game->map_events.allocate();
    Map_event& event = game->map_events.record_of_slot(slot);
    event.type = Map_event::battle_type;
    event.attacker = rider;
    event.defender = town;
    event.position[0] = event.position[1] = 2.0f;
    create_map_event_entity(*game, slot);
    ASSERT_NE(event.entity, nullptr);
    EXPECT_EQ(event.entity->words[0], pick_kind_map_event);
    EXPECT_EQ(event.entity->words[1], static_cast<std::uint32_t>(slot));
    EXPECT_EQ(game->parties.get(rider).behaviour, behaviour_in_battle);
    EXPECT_EQ(game->parties.get(town).map_event, slot);
}

// A module that shows party ids instead of names labels its parties with their ids, as its scripts'
// texts name them; otherwise the name given in play, else the module's name.
TEST_F(Map_view_test, LabelsShowThePartysIdWhenTheModuleAsksForIds) {
    const Label_font font;
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const int town = add_party(2.5f, 2.5f, 30);
    Party& party = game->parties.get(town);
    party.flags |= party_flag_static;
    party.name = "Ash";
    party.string_id = "p_town_of_ash";
    struct Case {
        int ids;
        const char* shown;
    };
    for (const Case& c : {Case{0, "Ash"}, Case{1, "p_town_of_ash"}}) {
        module_settings.show_party_ids_instead_of_names = static_cast<std::uint8_t>(c.ids);
        create_party_entity(*game, town);
        ASSERT_NE(party.label_mesh, nullptr);
        // One glyph quad a letter.
        EXPECT_EQ(party.label_mesh->vertices.size(), 4 * std::string(c.shown).size()) << c.shown;
        EXPECT_EQ(party.translated_name(), qorString(c.shown));
    }
    module_settings.show_party_ids_instead_of_names = 0;
}

// Battles that begin during play and parties spawned during play show on the map at once: a battle's
// entity sits on the face the battle lies on, in the field or at a town, and a spawned party is
// picked like the others.
TEST_F(Map_view_test, ABattleThatBeginsAndAPartySpawnedInPlayGetTheirEntities) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const int rider = add_party(1.5f, 1.5f, 12);
    const int raider = add_party(2.5f, 1.5f, 8);
    const int town = add_party(2.5f, 2.5f, 30);
    game->parties.get(town).flags |= party_flag_static;
    struct Case {
        int attacker, defender;
        const char* label;
    };
    for (const Case& c : {Case{rider, raider, "ui_battle"}, Case{raider, town, "ui_siege"}}) {
        const float point[2] = {2.0f, 1.5f};
        const int slot = game->create_battle_event(point, c.attacker, c.defender);
        Map_event& event = game->map_events.record_of_slot(slot);
        ASSERT_NE(event.entity, nullptr) << c.label;
        EXPECT_EQ(event.entity->words[0], pick_kind_map_event);
        EXPECT_EQ(event.entity->words[1], static_cast<std::uint32_t>(slot));
        EXPECT_EQ(event.water_face, find_map_face(point[0], point[1])) << "placed on its face";
        EXPECT_NEAR(event.entity->frame.o.x, 2.0f, 1e-5f);
        EXPECT_NEAR(event.entity->frame.o.z, event.height + 0.4f, 1e-5f);
        EXPECT_FALSE(event.entity->meshes.empty()) << "its label";
        EXPECT_EQ(game->parties.get(c.defender).map_event, slot);
        event.finish(*game);
    }
    const int spawned = game->spawn_party_from_template(1.5f, 2.5f, 1);
    const Party& p = game->parties.get(spawned);
    ASSERT_NE(p.entity, nullptr);
    EXPECT_EQ(static_cast<qorStrategic_entity*>(p.entity)->words[1], static_cast<std::uint32_t>(spawned));
    EXPECT_GE(p.current_face, 0);
    ASSERT_NE(p.label_mesh, nullptr);
}

TEST_F(Map_view_test, APartyFadedOutIsHiddenWhileTheMainPartyAlwaysShows) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const int main = add_party(1.5f, 1.5f, 5);
    const int other = add_party(2.5f, 2.5f, 5);
    game->main_party_id = main;
    create_party_entity(*game, main);
    create_party_entity(*game, other);
    Party& p = game->parties.get(other);
    for (const auto& [visibility, shown] : {std::pair{0.01f, 0}, std::pair{0.02f, 1}, std::pair{1.0f, 1}}) {
        p.visibility = visibility;
        present_party(*game, p, false);
        EXPECT_EQ(p.entity->visible, shown) << visibility;
    }
    Party& m = game->parties.get(main);
    m.visibility = 0.0f;
    present_party(*game, m, false);
    EXPECT_EQ(m.entity->visible, 1);
}

// A removed party's entity leaves the map scene at once, so a party made later never finds it.
TEST_F(Map_view_test, ARemovedPartyTakesItsEntityOutOfTheScene) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    struct Map_entities : Null_campaign_service {
        void release_party_entity(Party& party) override { ::release_party_entity(party); }
    } map_entities;
    Campaign_service& campaign = program_context().campaign();
    program_context().set_campaign(map_entities);
    const int id = add_party(1.5f, 1.5f, 5);
    create_party_entity(*game, id);
    const int entity_id = game->parties.get(id).entity->id;
    map_scene->update_entities(0.0f);
    ASSERT_NE(map_scene->find_entity_by_id(entity_id), nullptr);
    game->remove_party(id);
    map_scene->update_entities(0.0f);
    EXPECT_EQ(map_scene->find_entity_by_id(entity_id), nullptr);
    EXPECT_EQ(game->parties.get(id).entity, nullptr);
    const int next = add_party(2.5f, 2.5f, 3);
    create_party_entity(*game, next);
    for (int frame = 0; frame < 3; ++frame)
        map_scene->update_entities(0.1f);
    program_context().set_campaign(campaign);
}

// A game restored after another one sets the map up a second time: the terrain cells are parked
// out of the scene while the rest goes, and come back to their cells with the parties made afresh.
TEST_F(Map_view_test, ASecondSetUpKeepsTheTerrainCellsAndRemakesTheParties) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const int id = add_party(1.5f, 1.5f, 5);
    setup_map_view(*game, false);
    qorEntity* cell = map_view.cells[0][0];
    ASSERT_NE(cell, nullptr);
    map_scene->update_entities(0.1f);
    setup_map_view(*game, true);
    map_scene->update_entities(0.1f);
    EXPECT_EQ(map_view.cells[0][0], cell);
    ASSERT_NE(game->parties.get(id).entity, nullptr);
    std::vector<qorEntity*> near;
    map_scene->collect_entities_in_box(cell->get_body_min(), cell->get_body_max(), near);
    EXPECT_NE(std::find(near.begin(), near.end(), cell), near.end());
}

// The party's particle kinds make one system each when its icons are rebuilt, once per change of
// the list; a kind outside the table (a save's list) makes none and warns.
TEST_F(Map_view_test, AnIconRebuildAttachesOneParticleSystemPerListedKind) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    static qorMesh spark;
    Particle_kind_view spark_kind;
    spark_kind.mesh = &spark;
    Particle_kinds_host kinds(2, spark_kind);
    const int id = add_party(1.5f, 1.5f, 5);
    create_party_entity(*game, id);
    Party& p = game->parties.get(id);
    ASSERT_NE(p.entity, nullptr);
    auto& e = *static_cast<qorStrategic_entity*>(p.entity);
    const std::size_t before = e.particle_systems.size();
    p.particle_kinds = {1, 0, 7};
    p.particles_dirty = 1;
    rebuild_party_icons(*game, p);
    EXPECT_EQ(p.particles_dirty, 0);
    ASSERT_EQ(e.particle_systems.size(), before + 2);
    EXPECT_EQ(e.particle_systems[before]->kind_index, 1);
    EXPECT_EQ(e.particle_systems[before + 1]->kind_index, 0);
    EXPECT_EQ(boxes().size(), 1u) << "kind 7 is outside the table";
    rebuild_party_icons(*game, p);
    EXPECT_EQ(e.particle_systems.size(), before + 2) << "the list did not change";
    e.remove_all_particle_systems();
}

namespace {

qorMesh* icon_mesh_seen = nullptr;

void record_icon_mesh(Opcode_call&) {
    icon_mesh_seen = current_game ? current_game->event_mesh : nullptr;
}

qorMesh* register_icon_mesh(const char* name, bool animated) {
    auto* mesh = resource_manager.allocate_block<qorMesh>(1);
    mesh->name = name;
    if (animated) {
        mesh->anim_keys.times = {100, 140};
        mesh->anim_keys.keys.resize(2);
    }
    resource_manager.register_resource(mesh, "core_ui_meshes", 0);
    return mesh;
}

} // namespace

// A rebuilt icon: its triggers (-70) decorate the new mesh through the game's current icon mesh, which
// is let go after them, and an icon that casts a ground shadow has it 3 x its scale across at full
// detail. The banner waves (its animation time runs) only while the map camera is near.
TEST_F(Map_view_test, IconTriggersSeeTheNewMeshAndTheBannerWavesNearTheCamera) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    register_icon_mesh("test_icon", false);
    register_icon_mesh("test_flag", true);
    map_icon_count = 2;
    map_icons = std::make_unique<Map_icon[]>(2);
    map_icons[0].mesh_name = "test_icon";
    map_icons[0].scale = 0.4f;
    map_icons[1].mesh_name = "test_flag";
    Simple_trigger_list& triggers = map_icons[0].triggers;
    triggers.triggers = std::make_unique<Simple_trigger[]>(1);
    triggers.count = 1;
    Simple_trigger& trigger = triggers.triggers[0];
    trigger.interval = -70.0f;
    trigger.block.operations = std::make_unique<Operation[]>(1);
    trigger.block.count = 1;
    trigger.block.operations[0].opcode_word = op_set_map_icon_tableau;
    const Opcode_body before = replace_opcode_body(op_set_map_icon_tableau, record_icon_mesh);

    const int id = add_party(1.5f, 1.5f, 5);
    create_party_entity(*game, id);
    Party& p = game->parties.get(id);
    p.flags &= ~0xFFu; // main icon 0
    p.banner_icon = 1;
    icon_mesh_seen = nullptr;
    rebuild_party_icons(*game, p);
    replace_opcode_body(op_set_map_icon_tableau, before);
    ASSERT_NE(p.icon_meshes[0], nullptr);
    EXPECT_EQ(icon_mesh_seen, p.icon_meshes[0]);
    EXPECT_EQ(game->event_mesh, nullptr);
    auto& entity = *static_cast<qorStrategic_entity*>(p.entity);
    EXPECT_EQ(entity.flags & entity_shadow_mode_mask, 2u);
    EXPECT_FLOAT_EQ(entity.shadow_radius, 1.2f);
    EXPECT_FLOAT_EQ(entity.shadow_weight, 1.0f);
    EXPECT_FLOAT_EQ(entity.shadow_strength, 0.5f);

    ASSERT_NE(p.icon_meshes[1], nullptr);
    qorMesh& flag = *p.icon_meshes[1];
    game->main_party_id = id; // always shown
    Clocks[application_clock] = 3 * ticks_per_unit + ticks_per_unit / 4;
    for (const auto& [far, waves] : {std::pair{50.0f, false}, std::pair{10.0f, true}}) {
        flag.kept_byte = 0;
        flag.anim_time = -1.0f;
        map_scene->camera_position = qorVector{p.position[0] + far, p.position[1], p.position[2], 1.0f};
        present_party(*game, p, false);
        EXPECT_EQ(flag.kept_byte, waves ? 1 : 0) << far;
        if (waves) {
            const double x = 0.05 * id + 3.25;
            EXPECT_NEAR(flag.anim_time, static_cast<float>((x - std::floor(x)) * 40.0 + 100.0), 1e-3f);
        } else {
            EXPECT_FLOAT_EQ(flag.anim_time, -1.0f);
        }
    }
    map_icons.reset();
    map_icon_count = 0;
}

// The sun's map is drawn once, when the map opens, and kept: the towns cast into it, but a moving party
// would leave its shadow where it stood then, spotted or not, and a label its bar. In the view a party
// the player has not spotted draws nothing, neither its icon nor its ground shadow, while a spotted one
// and the town show with their labels.
TEST_F(Map_view_test, OnlyTheTownsCastIntoTheSunsMapAndAnUnspottedPartyDrawsNothing) {
    load_map_text(grid_map_text(4, 4, std::vector<int>(16, 3)));
    qorMesh* shape = register_icon_mesh("test_rider", false);
    for (const qorVector& p : {qorVector{-0.2f, 0, 0, 1}, qorVector{0.2f, 0, 0, 1}, qorVector{0, 0, 0.5f, 1}})
        shape->add_vertex(shape->add_position(p), 0, 0, 0xFFFFFFFF, qorVector{0, -1, 0, 0});
    shape->add_face(0, 1, 2);
    shape->compute_bounding_box();
    map_icon_count = 1;
    map_icons = std::make_unique<Map_icon[]>(1);
    map_icons[0].mesh_name = "test_rider";
    map_icons[0].scale = 0.4f;
    const Label_font font;
    const int main = add_party(1.5f, 1.5f, 5);
    const int spotted = add_party(1.5f, 2.5f, 5);
    const int unspotted = add_party(2.5f, 1.5f, 5);
    const int town = add_party(2.5f, 2.5f, 30);
    game->main_party_id = main;
    game->parties.get(town).flags |= party_flag_static;
    const int ids[] = {main, spotted, unspotted, town};
    for (const int id : ids) {
        Party& p = game->parties.get(id);
        p.flags &= ~0xFFu; // the icon above
        p.visibility = id == unspotted ? 0.0f : 1.0f;
        p.name = "Ash"; // the town's label; the others show their count
        create_party_entity(*game, id);
        p.icon_dirty = 1; // as after the party's first tick
        present_party(*game, p, false);
        ASSERT_NE(p.icon_meshes[0], nullptr);
        ASSERT_NE(p.label_mesh, nullptr);
        ASSERT_FALSE(p.label_mesh->get_faces().empty()) << "a label with its text";
    }
    map_scene->update_entities(0.0f);

    // Every mesh handed to the drawing, by the context it was drawn in.
    struct Drawn_sink : Draw_item_sink {
        std::vector<std::pair<const Render_context*, const qorMesh*>> drawn;
        void add_draw_item(Render_context& context, qorMesh* mesh) override {
            drawn.push_back({&context, mesh});
        }
        bool has(const Render_context& context, const qorMesh* mesh) const {
            return std::find(drawn.begin(), drawn.end(), std::pair{&context, mesh}) != drawn.end();
        }
    } sink;
    Scoped_draw_item_sink use_sink(sink);
    struct Accepting_device : Null_sun_shadow_device {
        bool create_map_targets() override { return true; }
    } device;
    Scoped_sun_shadow_device use_device(device);
    effects_enabled = true;
    shadow_reset_bounds(*map_scene);
    for (const Manifold_vertex& vertex : map_scene->collision_manifold->vertices)
        shadow_add_point_to_bounds(vertex.position);
    shadow_map.update_bounds();
    shadow_setup();
    const Render_context& sun_map = shadow_map.context;
    EXPECT_TRUE(sink.has(sun_map, game->parties.get(town).icon_meshes[0])) << "the town casts";
    for (const int id : ids) {
        const Party& p = game->parties.get(id);
        if (id != town) {
            EXPECT_FALSE(sink.has(sun_map, p.icon_meshes[0])) << "party " << id << " moves";
        }
        EXPECT_FALSE(sink.has(sun_map, p.label_mesh)) << "the label of party " << id;
    }

    // The image a spotted party's ground shadow is cut from, drawn from the light: its rider, not its label.
    auto& rider = *static_cast<qorStrategic_entity*>(game->parties.get(spotted).entity);
    rider.render_shadow_texture();
    ASSERT_NE(rider.shadow_context, nullptr);
    EXPECT_TRUE(sink.has(*rider.shadow_context, game->parties.get(spotted).icon_meshes[0]))
        << "the rider's image";
    EXPECT_FALSE(sink.has(*rider.shadow_context, game->parties.get(spotted).label_mesh))
        << "no bar of its label";

    // The view, ground shadows on.
    scene_options.enable_character_shadows = 1;
    Render_context view;
    view.camera.frame.o = qorVector{2.0f, 2.0f, 10.0f, 1.0f}; // looking straight down on the four
    view.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
    map_scene->camera_position = view.camera.frame.o;
    map_scene->render(view, false);
    for (const int id : ids) {
        const Party& p = game->parties.get(id);
        const auto* entity = static_cast<const qorStrategic_entity*>(p.entity);
        const bool shown = id != unspotted;
        EXPECT_EQ(sink.has(view, p.icon_meshes[0]), shown) << "the icon of party " << id;
        EXPECT_EQ(sink.has(view, p.label_mesh), shown) << "the label of party " << id;
        if (!shown) {
            EXPECT_FALSE(entity->shadow_mesh && sink.has(view, entity->shadow_mesh)) << "its shadow";
            EXPECT_FALSE(entity->blob_shadow_mesh && sink.has(view, entity->blob_shadow_mesh)) << "its blob";
        }
    }
    scene_options.enable_character_shadows = 0;
    shadow_map.release();
    shadow_map.area = nullptr;
    reset_sun_shadow();
    map_icons.reset();
    map_icon_count = 0;
}
