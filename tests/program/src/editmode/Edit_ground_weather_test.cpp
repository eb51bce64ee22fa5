// The dialog's brush, colour and weather controls on a running mission with a scene, "Clear All" with
// its question, and the terrain generator window's settings against its code.
#include "platform/window/Message_box.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Terrain_gen_window.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace spawn_test;
using platform::Dialog_action;
using platform::Dialog_action_kind;

// Runs the dialog against a real scene, so that a moved trackbar can be checked in the lights, fog
// and terrain it changes. The mission and the terrain generator hold only plain pointers to that
// scene, which the test owns.
class Ground_weather_test : public Spawn_fixture {
  protected:
    Edit_mode_dialog dialog;
    std::unique_ptr<qorScene> scene;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* boxes_before = nullptr;

    void SetUp() override {
        Spawn_fixture::SetUp();
        scene = std::make_unique<qorScene>(-10.0f, -10.0f, 40.0f, 40.0f, 4, 4, 0);
        // The order of the two lights matters: the dialog takes lights[0] as the sun and lights[1]
        // as the sky.
        scene->add_directional_light({0.0f, 0.0f, -1.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f});
        scene->add_directional_light({0.3f, 0.0f, -1.0f, 0.0f}, {0.2f, 0.3f, 0.4f, 0.0f});
        mission->scene = scene.get();
        boxes_before = platform::set_message_box_backend(&boxes);
        graphics_manager.set_editor_vectors(false);
    }
    // terrain_generator is global and may still point at this scene, so it is reset and its
    // pointer cleared before the scene is freed. The mission's pointer goes first for the same
    // reason.
    void TearDown() override {
        platform::set_message_box_backend(boxes_before);
        terrain_generator.reset();
        terrain_generator.scene = nullptr;
        mission->scene = nullptr;
        scene.reset();
        Spawn_fixture::TearDown();
    }
    Edit_state& edit() { return game->edit_state; }
    platform::Dialog_control& control(int id) { return *dialog.form().find(id); }
    void press(int id) { dialog.handle(Dialog_action(Dialog_action_kind::pressed, id)); }
    void move(int id, int position) { dialog.handle(Dialog_action(Dialog_action_kind::moved, id, position)); }
    void type(int id, const std::string& text) {
        dialog.handle(Dialog_action(Dialog_action_kind::text_changed, id, -1, text));
    }
    // Picks a weather item by its data and not by its row, since the list is sorted by text and a
    // row number says nothing about the item. An item that is not in the list sends no action.
    void choose_weather(int item) {
        const auto& items = control(edc_combined_list).items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].data == item)
                dialog.handle(Dialog_action(Dialog_action_kind::selection_made, edc_combined_list,
                                            static_cast<int>(i)));
    }
    // Moves the bars one at a time, as a user would. The dialog handles each move, so the edited
    // value passes through two mixed states before it reaches the wanted one.
    void set_colour_bars(int t1, int t2, int t3) {
        move(edc_colour_1, t1);
        move(edc_colour_2, t2);
        move(edc_colour_3, t3);
    }
};

TEST_F(Ground_weather_test, BrushButtonsShowTheirOwnBrushAndTheTrackbarsSetIt) {
    // Entry 1 holds the elevation brush and entry 0 the texture brush. Values unlike the defaults
    // show that the button loads the right entry.
    edit().brush_radius[1] = 7.0f;
    edit().brush_weight[1] = 0.25f;
    edit().brush_hardness[1] = 0.5f;
    press(edc_ground_elevate);
    EXPECT_EQ(edit().submode, edit_ground_elevate);
    EXPECT_EQ(control(edc_radius).position, 7);
    // The weight trackbar counts in hundredths, so 0.25 stands at 25, while the radius is shown
    // one to one.
    EXPECT_EQ(control(edc_weight).position, 25);
    EXPECT_EQ(control(edc_radius_value).text, "7");
    EXPECT_EQ(control(edc_weight_value).text, "0.25");
    EXPECT_EQ(control(edc_hardness_value).text, "0.50");
    EXPECT_TRUE(control(edc_level_height).visible);
    EXPECT_FALSE(control(edc_ground_layer).visible);
    EXPECT_FALSE(control(edc_object_list).visible);

    move(edc_radius, 12);
    // The same scale in the other direction: 40 / 100 = 0.4. The edit goes to the current
    // sub-mode's brush only.
    move(edc_weight, 40);
    move(edc_hardness, 0);
    EXPECT_FLOAT_EQ(edit().brush_radius[1], 12.0f);
    EXPECT_FLOAT_EQ(edit().brush_weight[1], 0.4f);
    EXPECT_FLOAT_EQ(edit().brush_hardness[1], 0.0f);
    EXPECT_FLOAT_EQ(edit().brush_radius[0], 2.0f) << "the texture brush keeps its own";
    EXPECT_EQ(control(edc_hardness_value).text, "0.00");

    press(edc_elevate_level);
    EXPECT_EQ(edit().elevate_mode, elevate_level);
    EXPECT_TRUE(control(edc_elevate_level).checked);
    EXPECT_FALSE(control(edc_elevate_up).checked);
    const struct {
        const char* text;
        float level;
    } typed[] = {{"12.5", 12.5f}, {"abc", 12.5f}, {"0", 12.5f}, {"20000", 12.5f}, {"-9999", -9999.0f}};
    // The cases share one level_height, so their order matters: after 12.5 is accepted, "abc", "0"
    // and "20000" must each leave it standing. A typed 0 is refused just like a text without a
    // number, while -9999 is taken.
    for (const auto& t : typed) {
        type(edc_level_height, t.text);
        EXPECT_FLOAT_EQ(edit().level_height, t.level) << t.text;
    }

    press(edc_ground_color_paint);
    // Positions 0 to 255 become 0 to 1, so 51 / 255 = 0.2. In the swatch red is the highest byte
    // and 51 is 0x33, which gives 0xFF3300.
    set_colour_bars(255, 51, 0);
    EXPECT_FLOAT_EQ(edit().paint_colour[0], 1.0f);
    EXPECT_FLOAT_EQ(edit().paint_colour[1], 0.2f);
    EXPECT_FLOAT_EQ(edit().paint_colour[2], 0.0f);
    EXPECT_EQ(control(edc_colour_2_value).text, "51");
    EXPECT_EQ(control(edc_swatch).colour, 0xFF3300u);
    // Typed colours move the trackbars, clamped; the first two fields show the clamped value.
    type(edc_colour_1_value, "300");
    type(edc_colour_3_value, "999");
    EXPECT_EQ(control(edc_colour_1).position, 255);
    EXPECT_EQ(control(edc_colour_1_value).text, "255");
    EXPECT_EQ(control(edc_colour_3).position, 255);
    EXPECT_EQ(control(edc_colour_3_value).text, "999");
    // An empty field counts as 0 and moves the trackbar there.
    type(edc_colour_2_value, "");
    EXPECT_EQ(control(edc_colour_2).position, 0);
}

// A moved colour trackbar writes every trackbar's position into its field where the text differs: the
// 300 typed into the third field, which kept its text while its trackbar went to 255, reads 255 after.
TEST_F(Ground_weather_test, AMovedColourTrackbarRewritesEveryFieldThatDiffers) {
    press(edc_ground_color_paint);
    type(edc_colour_3_value, "300");
    ASSERT_EQ(control(edc_colour_3_value).text, "300");
    ASSERT_EQ(control(edc_colour_3).position, 255);
    move(edc_colour_1, 10);
    EXPECT_EQ(control(edc_colour_1_value).text, "10");
    EXPECT_EQ(control(edc_colour_3_value).text, "255");
    // The colour agrees with the clamped trackbar, 255 / 255 = 1, and not with the typed 300.
    EXPECT_FLOAT_EQ(edit().paint_colour[2], 1.0f);
}

TEST_F(Ground_weather_test, SunAndSkyLightsAndDirections) {
    press(edc_edit_weather);
    ASSERT_EQ(control(edc_combined_list).items.size(), 11u);
    EXPECT_EQ(control(edc_combined_list).items.front().text, "Ambient") << "sorted by text";
    choose_weather(weather_sun_light);
    // The sun's light has a wider range than a painted colour: a full trackbar stands for 4.0 and
    // not 1.0.
    set_colour_bars(255, 255, 255);
    EXPECT_FLOAT_EQ(scene->lights[0]->diffuse[0], 4.0f);
    EXPECT_FLOAT_EQ(scene->lights[0]->diffuse[2], 4.0f);
    move(edc_colour_1, 0);
    // Reads the light back into the trackbars, so the two conversions are checked against each
    // other at both ends of the range.
    dialog.show_weather_values();
    EXPECT_EQ(control(edc_colour_1).position, 0);
    EXPECT_EQ(control(edc_colour_2).position, 255) << "4.0 shows as 255";

    choose_weather(weather_sun_dir);
    // A direction component is position / 127 - 1, so 127 gives 0 and 255 gives about 1.0079. The
    // sun's direction is then normalised, which brings it to exactly 1.
    set_colour_bars(127, 127, 255);
    EXPECT_NEAR(scene->lights[0]->direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(scene->lights[0]->direction[1], 0.0f, 1e-6f);
    EXPECT_NEAR(scene->lights[0]->direction[2], 1.0f, 1e-6f);

    // The sky direction is taken as it is, not normalised.
    choose_weather(weather_sky_dir);
    set_colour_bars(127, 127, 255);
    // The same positions as for the sun, but the length stays at 128 / 127, about 1.0079. The
    // tolerance of 1e-6 is narrow enough to tell this from 1.
    EXPECT_NEAR(scene->lights[1]->direction[2], 255.0f / 127.0f - 1.0f, 1e-6f);
    EXPECT_TRUE(boxes.requests.empty());

    // Without a directional second light: the warning and back to Fog.
    scene->lights[1]->kind = scene_light_point;
    choose_weather(weather_sky_light);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "no sky light!?");
    EXPECT_EQ(boxes.requests[0].caption, "");
    // Both the dialog's own item and the row marked in the list must go back to Fog, or the
    // trackbars would edit something other than what the list shows.
    EXPECT_EQ(dialog.weather_item, weather_fog);
    const auto& list = control(edc_combined_list);
    // A list without a selection would hold a negative row, which the cast below would turn into a
    // huge index.
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.items[static_cast<std::size_t>(list.selected)].text, "Fog");
}

TEST_F(Ground_weather_test, FogAmbientsAndPostEffects) {
    press(edc_edit_weather);
    choose_weather(weather_fog);
    // The three positions are used directly as colour bytes, with full alpha in front: 0xFF123456.
    set_colour_bars(0x12, 0x34, 0x56);
    move(edc_value_4, 51);
    EXPECT_EQ(scene->view_settings.fog_colour, 0xFF123456u);
    EXPECT_FLOAT_EQ(scene->view_settings.fog_density, 0.02f);
    // The fog's end is the reciprocal of its density: 1 / 0.02 = 50.
    EXPECT_FLOAT_EQ(scene->view_settings.fog_end, 50.0f);
    move(edc_value_4, 0);
    // The lower limit of 0.0001 keeps the reciprocal finite, and the end stops at 1 / 0.0001 =
    // 10000.
    EXPECT_FLOAT_EQ(scene->view_settings.fog_density, 0.0001f) << "the value is held above 0";
    EXPECT_FLOAT_EQ(scene->view_settings.fog_end, 10000.0f);

    choose_weather(weather_ground_ambient);
    move(edc_value_4, 77);
    // The position is read back and not assumed to be 77. The detour through Ambient then makes
    // the dialog show GroundAmbient afresh, and the trackbar must come out unchanged.
    const int value_4 = control(edc_value_4).position;
    choose_weather(weather_ambient);
    choose_weather(weather_ground_ambient);
    EXPECT_EQ(control(edc_value_4).position, value_4) << "showing GroundAmbient leaves value 4";

    choose_weather(weather_pfx_1);
    set_colour_bars(255, 0, 0);
    move(edc_value_4, 255);
    // A reference and not a copy, so it shows what the moves wrote. The item chooses the row and
    // the trackbar the column, and columns differ in scale: full is 128 in the first and 10 in the
    // fourth.
    const float(&v)[4][4] = graphics_manager.postfx.editor_vectors;
    EXPECT_FLOAT_EQ(v[1][0], 128.0f);
    EXPECT_FLOAT_EQ(v[1][3], 10.0f);
    choose_weather(weather_pfx_3);
    move(edc_colour_2, 255);
    // The second trackbar of the third item ends up in params3[1] with no further call between the
    // move and the check.
    EXPECT_FLOAT_EQ(graphics_manager.postfx.active.params3[1], 10.0f) << "the active set follows";
}

TEST_F(Ground_weather_test, UpdateWeatherLogsThePostEffectRecord) {
    press(edc_edit_weather);
    choose_weather(weather_pfx_2);
    // Cleared after the sub-mode and the item are chosen, so that the log holds only what the
    // button writes.
    Engine_log.clear();
    press(edc_update_weather);
    const std::string log = Engine_log.buffer.c_str();
    const std::string line =
        "Current PostFX Parameters: (\"latest_postfx_params\", 0, 1, [128.0000, 1.0000, 1.0000, 1.0000], "
        "[1.0000, 1.0000, 1.0000, 1.0000], [1.0000, 1.0000, 1.0000, 0.0000])\n";
    // Comparing the start of the log and then counting its line ends shows that the record is
    // there and that no second full line follows it.
    EXPECT_EQ(log.substr(0, line.size()), line);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one log line";
    // Outside Edit Weather the button does nothing.
    press(edc_edit_objects);
    // The log is cleared again because the first record would otherwise hide whether this press
    // wrote anything.
    Engine_log.clear();
    press(edc_update_weather);
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()), "");
}

TEST_F(Ground_weather_test, ClearAllAsksAndOnOkDropsTheEdits) {
    mission->terrain_layers = std::make_unique<Terrain_layers>();
    Terrain_layers& block = *mission->terrain_layers;
    // The edited block has the same 10 by 10 size as the generator's grid below, so a cell of the
    // layer and a height of the terrain share their indices.
    block.init_default_for_editing(10, 10);
    Terrain_generator& g = terrain_generator;
    g.reset();
    // The cell size and the counts must be set before init_grid, which builds the grid from them.
    g.cell_size = 2.0f;
    g.count_x = g.count_y = 10;
    g.init_grid();
    g.scene = scene.get();
    g.build_collision_ground();
    // A height takes three steps to reach the scene: it is written into the layer, the layer is
    // applied to the generator's grid, and the edited heights are passed on. The assertion below
    // makes sure that there is something to clear.
    block.layers[block.elevation_layer].set_value(2, 2, 3.0f);
    g.apply_block_layer(block, block.elevation_layer);
    g.apply_edited_heights(false);
    ASSERT_FLOAT_EQ(scene->terrain_height_grid->height(2, 2), 3.0f);

    press(edc_ground_elevate);
    // With Cancel the layer keeps its data and the mission is not marked as modified, so the
    // question comes before any change.
    boxes.answers = {platform::Box_answer::cancel};
    press(edc_clear_all);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].caption, "Warning");
    EXPECT_EQ(boxes.questions[0].text,
              "This action will clear all texture and height data of the terrain that are "
              "added manually. Are you sure?");
    EXPECT_NE(block.layers[block.elevation_layer].data, nullptr);
    EXPECT_EQ(edit().modified, 0);

    // With OK the layer's data is freed, not just zeroed, and the scene's height falls from 3 back
    // to 0 without a separate update.
    boxes.answers = {platform::Box_answer::ok};
    press(edc_clear_all);
    EXPECT_EQ(block.layers[block.elevation_layer].data, nullptr);
    EXPECT_EQ(edit().modified, 1);
    EXPECT_FLOAT_EQ(scene->terrain_height_grid->height(2, 2), 0.0f);
}

TEST_F(Ground_weather_test, GroundLayerListOffersTheTextureLayersWithAGroundKind) {
    mission->terrain_layers = std::make_unique<Terrain_layers>();
    Terrain_layers& block = *mission->terrain_layers;
    block.init_default_for_editing(10, 10);
    // A ground_spec of -1 marks a layer without a ground kind, and the list leaves it out.
    block.layers[0].ground_spec = -1;
    dialog.fill_ground_layer_list();
    const auto& list = control(edc_ground_layer);
    ASSERT_EQ(list.items.size(), 10u) << "eleven texture layers, one without a ground kind";
    EXPECT_EQ(list.items.front().data, 1);
    // Filling the list also chooses its first entry, so painting starts on layer 1 and not on the
    // missing layer 0.
    EXPECT_EQ(dialog.painted_layer, 1);
    // Row and layer differ by one because layer 0 is left out: row 4 holds layer 5. The painted
    // layer has to come from the entry's data.
    dialog.handle(Dialog_action(Dialog_action_kind::selection_made, edc_ground_layer, 4));
    EXPECT_EQ(dialog.painted_layer, 5);
}

// ---- the terrain generator window

struct Terrain_window_test : ::testing::Test {
    // The random generators, the terrain code and the effects switch are global, so they get a
    // known state first. With effects off, load_settings reports shade_occluded as 1, which a
    // later test expects.
    void SetUp() override {
        reset_random_generators();
        terrain_generator.code = Terrain_code();
        effects_enabled = false;
    }
    void TearDown() override { terrain_generator.code = Terrain_code(); }
    Terrain_gen_window window;
    const Terrain_code& code() const { return terrain_generator.code; }
    // Writes the code as text through a buffer of the size that Terrain_code itself names. The
    // result is "0x" and eight hex digits for each of six words, 2 + 6 * 8 = 50 characters.
    std::string text() const {
        char t[Terrain_code::text_size];
        code().to_text(t);
        return t;
    }
};

TEST_F(Terrain_window_test, DefaultsPackIntoTheirFields) {
    for (int& seed : window.seeds)
        seed = draw_terrain_seed();
    for (int seed : window.seeds) {
        EXPECT_GE(seed, 0);
        EXPECT_LE(seed, 32767);
    }
    // These bits are set beforehand to show that store_settings replaces only its own fields
    // within a word. Writing whole words would clear them and fail the two mask checks below.
    terrain_generator.code.words[3] = 0x3FF00000u; // bits 20-29: never written
    terrain_generator.code.words[5] = 0xFFFFFFF0u;
    window.store_settings();
    EXPECT_EQ(code().size_x(), 150);
    EXPECT_EQ(code().size_y(), 150);
    EXPECT_EQ(code().hill_height(), 100);
    EXPECT_EQ(code().valley(), 50);
    EXPECT_EQ(code().ruggedness(), 30);
    EXPECT_EQ(code().vegetation(), 80);
    EXPECT_EQ(code().region_type(), 3);
    EXPECT_EQ(code().polygon_size(), 0);
    EXPECT_FALSE(code().place_river() || code().deep_water() || code().shade_occluded());
    EXPECT_EQ(code().disable_grass(), 0);
    EXPECT_EQ(code().words[3] & 0x3FF00000u, 0x3FF00000u);
    EXPECT_EQ(code().words[5] & 0xFFFFFFF0u, 0xFFFFFFF0u);
    EXPECT_EQ(code().terrain_seed(), static_cast<std::uint32_t>(window.seeds[0]));
    const std::string t = text();
    EXPECT_EQ(t.size(), 50u);
    EXPECT_EQ(t.substr(0, 2), "0x");
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

TEST_F(Terrain_window_test, OutOfRangeSettingsHoldTheFieldsLargest) {
    // The seed has 31 bits and shares its word with the deep water flag in bit 31. A seed of -1
    // must fill its field with 0x7FFFFFFF and leave the flag to its own setting.
    window.seeds[1] = -1;
    window.deep_water = 1;
    // Negative and too large values both become the field's largest value and are not cut to their
    // low bits. Cutting would turn the ruggedness of -2 into 126 and the region type of 99 into 3,
    // where 127 and 15 are expected.
    window.size_x = -5.0f;
    window.size_y = 5000.0f;
    window.ruggedness = -2;
    window.region_type = 99;
    window.region_detail = 7;
    window.disable_grass = -1;
    window.store_settings();
    EXPECT_EQ(code().river_seed(), 0x7FFFFFFFu);
    EXPECT_TRUE(code().deep_water()) << "bit 31 kept";
    EXPECT_EQ(code().size_x(), 1023);
    EXPECT_EQ(code().size_y(), 1023);
    EXPECT_EQ(code().ruggedness(), 127);
    EXPECT_EQ(code().region_type(), 15);
    EXPECT_EQ(code().polygon_size(), 3);
    EXPECT_EQ(code().disable_grass(), 3);
    terrain_generator.code.words[0] = 1;
    std::fill(terrain_generator.code.words + 1, terrain_generator.code.words + 6, 0u);
    // The text runs from the highest word down to word 0, so word 0 takes the last eight digits,
    // from position 2 + 5 * 8 = 42.
    EXPECT_EQ(text().substr(42), "00000001");
}

TEST_F(Terrain_window_test, TypedSeedsAndAPastedCodeReadBack) {
    std::uint32_t word = 0x80000005u;
    const struct {
        const char* text;
        bool stored;
        std::uint32_t word;
    } cases[] = {{"-1", true, 0xFFFFFFFFu},          {"abc", false, 0xFFFFFFFFu},
                 {"", false, 0xFFFFFFFFu},           {"1234x", true, 0x800004D2u},
                 {"99999999999", true, 0xFFFFFFFFu}, {" 17", true, 0x80000011u}};
    // The cases run on one word, each starting from what the last one left. Bit 31 stays set
    // throughout, and the seed is held to 31 bits: "1234x" reads as 1234, or 0x4D2, and gives
    // 0x800004D2. A text without a leading number returns false and leaves the word alone.
    for (const auto& c : cases) {
        EXPECT_EQ(store_typed_seed(c.text, word), c.stored) << c.text;
        EXPECT_EQ(word, c.word) << c.text;
    }

    // Hex digits of either case are accepted. The last eight digits are word 0, so the first seed
    // reads 0xFF = 255 and the second, from the group before it, 2.
    terrain_generator.code.parse("0x00000002a07f8c32000fa3e80000000100000002000000FF");
    window.load_settings();
    EXPECT_EQ(window.seeds[0], 255);
    EXPECT_EQ(window.seeds[1], 2);
    EXPECT_FLOAT_EQ(window.size_x, 1000.0f);
    EXPECT_FLOAT_EQ(window.size_y, 1000.0f);
    // Ruggedness lies in seven bits from bit 14 up, which for this word gives 126.
    EXPECT_EQ(window.ruggedness, (0xa07f8c32u >> 14) & 0x7F);
    EXPECT_EQ(window.region_type, 0xa);
    EXPECT_EQ(window.region_detail, 2);
    EXPECT_EQ(window.shade_occluded, 1) << "from the effects switch, not the code";
    // A code whose region type has no combo entry keeps the setting.
    terrain_generator.code.words[4] &= 0x0FFFFFFFu;
    window.load_settings();
    EXPECT_EQ(window.region_type, 0);
}

// Each move of the preview camera batches the flora cells that came within reach of the generated
// terrain it looks at, and only those.
TEST_F(Terrain_window_test, ThePreviewCameraBatchesTheFloraCellsInReach) {
    qorScene scene(0.0f, 0.0f, 200.0f, 200.0f, 4, 4, 0);
    window.preview_scene = &scene;
    terrain_generator.scene = &scene;
    // Two by two cells are in use, but a row in the array is always grass_block_grid long, so cell
    // (1, 1) is found at 1 * grass_block_grid + 1.
    terrain_generator.grass_blocks_x = terrain_generator.grass_blocks_y = 2;
    Grass_block& near = terrain_generator.grass_blocks[0];
    Grass_block& far = terrain_generator.grass_blocks[1 * grass_block_grid + 1];
    // Both cells start unbuilt and with the same extent and radius, so only their distance from
    // the camera can make a difference.
    for (Grass_block* block : {&near, &far}) {
        block->built = 0;
        block->bounds.min = {0.0f, 0.0f, 0.0f, 0.0f};
        block->bounds.max = {1.0f, 1.0f, 0.0f, 0.0f};
        block->bounds.radius = 10.0f;
    }
    near.bounds.centre = {20.0f, 20.0f, 0.0f, 0.0f};
    // The cells' centres are 160 m apart on both axes, about 226 m in a straight line, against a
    // radius of 10 m and a camera distance of 20 m.
    far.bounds.centre = {180.0f, 180.0f, 0.0f, 0.0f};
    window.orbit_target = {20.0f, 20.0f, 0.0f, 1.0f};
    window.orbit_pitch = 1.5f; // looking nearly straight down from 20 m
    window.orbit_distance = 20.0f;
    window.update_preview_camera();
    EXPECT_EQ(near.built, 1);
    EXPECT_EQ(far.built, 0);
    window.orbit_target = {180.0f, 180.0f, 0.0f, 1.0f};
    // Only the target has moved, so the far cell is batched because it came within reach and not
    // because of a changed angle or distance.
    window.update_preview_camera();
    EXPECT_EQ(far.built, 1);
    // The cells and pointers are cleared because the generator outlives this test, while the scene
    // is a local that dies at its end, before the window does.
    for (Grass_block* block : {&near, &far})
        *block = Grass_block{};
    terrain_generator.grass_blocks_x = terrain_generator.grass_blocks_y = 0;
    terrain_generator.scene = nullptr;
    window.preview_scene = nullptr;
}

TEST(Terrain_window_names, RegionTypesSlidersAndSizes) {
    // The buffer is filled beforehand, so a type without a name can be told from one that writes
    // an empty string.
    char name[64] = "before";
    region_type_name(6, name);
    EXPECT_STREQ(name, "before") << "a type without a name leaves the buffer";
    for (int type : region_type_table) {
        // Emptied for each type, since an unknown type leaves the buffer alone and the name before
        // it would pass the check.
        std::strcpy(name, "");
        region_type_name(type, name);
        EXPECT_STRNE(name, "") << type;
    }
    region_type_name(12, name);
    EXPECT_STREQ(name, "Snow Forest");
    char desert[64] = "";
    region_type_name(13, desert);
    EXPECT_STRNE(desert, "Steppe Forest") << "the last entry has a name of its own";
    EXPECT_STREQ(terrain_slider_label(4), "Ruggedness");
    // Numbers past the labels and negative ones both give "unknown", so callers always get a
    // string they can show.
    EXPECT_STREQ(terrain_slider_label(6), "unknown");
    EXPECT_STREQ(terrain_slider_label(-1), "unknown");
    // The slider runs from 140 to 840, that is 140 + 700 * position. A position above 1 is held at
    // the upper end.
    EXPECT_FLOAT_EQ(size_from_slider(0.0f), 140.0f);
    EXPECT_FLOAT_EQ(size_from_slider(1.0f), 840.0f);
    EXPECT_FLOAT_EQ(size_from_slider(2.0f), 840.0f);
}

} // namespace
