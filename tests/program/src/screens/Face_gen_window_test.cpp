/*
 * Drives the face editor window through a stubbed game: a fixture fills the skin table, the layout
 * variables and two troops, and each test opens the window on a troop and feeds it input. Input
 * goes in as widget event bits, key states or mouse fields, one window update consumes it, and the
 * result is read from the controls, the shared face parameters, the troop's stored code or the
 * current window id. Skins, configuration, mouse state and face parameters are globals, so
 * teardown puts them back. What the window should start with has to be set before the switch that
 * builds it.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/Troop.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Face_gen_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

// A skin of the given number of face keys, beards and hairs, three face textures of 2, 3 and 4
// skin colours, and two hair textures.
Skin test_skin(int keys, int beards, int hairs) {
    // The three counts are the limits the arrow and slider tests rely on. The face textures get
    // different numbers of colours so that a change of texture can leave the chosen colour out of
    // range.
    Skin skin;
    for (int k = 0; k < keys; ++k) {
        Face_key key;
        key.id = ("skinkey_" + std::to_string(k)).c_str();
        key.name = ("key " + std::to_string(k)).c_str();
        skin.face_keys.push_back(key);
    }
    skin.beard_meshes.resize(static_cast<std::size_t>(beards));
    skin.hair_meshes.resize(static_cast<std::size_t>(hairs));
    skin.hair_textures = {qorString("hair_a"), qorString("hair_b")};
    for (int colours : {2, 3, 4}) {
        Face_texture texture;
        texture.skin_colours.resize(static_cast<std::size_t>(colours));
        skin.face_textures.push_back(texture);
    }
    return skin;
}

// Holds the shared setup and the small driver used by the tests: open() builds the window for a
// troop, click() and frame() advance it by one update.
class Face_generator : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("face_gen_window", 1.0f, 0.75f);
        for (const char* piece : {"left_arrow", "left_arrow_down", "right_arrow", "right_arrow_down"})
            add_piece(piece, 0.072f, 0.072f);
        // The spacing between two sliders. The slider test multiplies it by 61 to get the distance
        // from the first slider to the last, so changing it here means changing it there.
        set_game_variable("face_deform_key_h", "0.04");
        // These four values place the preview well inside the screen, which leaves room for the
        // tests to put the mouse both over it and outside it.
        set_game_variable("face_i_preview_position_x", "0.1");
        set_game_variable("face_i_preview_position_y", "0.2");
        set_game_variable("face_i_preview_size_x", "0.3");
        set_game_variable("face_i_preview_size_y", "0.4");
        set_game_variable("face_sl_deform_key_base_size_x", "0.8");
        set_game_variable("face_sl_age_size_x", "0.8");
        set_game_variable("face_sl_hair_color_size_x", "0.8");
        skin_table.skins.clear();
        // Ten keys give 9 sliders, and three beards and four hairs give the wrap limits 3 and 4 in
        // the arrow test. The second skin covers the other extremes: 63 keys and no beards.
        skin_table.skins.push_back(test_skin(10, 3, 4));
        skin_table.skins.push_back(test_skin(63, 0, 2));
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(2);
        game.troop_count = 2;
        // Packs six-bit fields from the low end: beard 3 in bits 0 to 5, hair 2 from bit 6 and a 1
        // from bit 12. That is 3 + 128 + 4096 = 4227, or 0x1083, the value the clipboard test
        // looks for.
        game.troops[0].face_codes[0][0] = 0x3ull | 0x2ull << 6 | 0x1ull << 12;
        game.troops[1].flags = 1; // the second skin
        probe(6);
        probe(11);
        probe(18);
        config.enable_edit_mode = 0;
        // Gives each test the same starting point in the random sequence, whatever ran before it.
        reset_random_generators();
    }
    void TearDown() override {
        skin_table.skins.clear();
        // The face parameters are shared by the whole program, so the last edited face would
        // otherwise still be there for the next test.
        current_face_params = Face_params{};
        config.enable_edit_mode = 0;
        UI_manager.mouse_x = UI_manager.mouse_y = 0.0f;
        UI_manager.wheel_sum = 0;
        input_manager.mouse_moved_x = input_manager.mouse_moved_y = 0;
        Screens_test::TearDown();
    }
    Face_gen_window& face() { return *static_cast<Face_gen_window*>(window_manager.window(window_face_gen)); }
    // The fields are set before the switch because the window reads them while it opens. The mode
    // is forced to 0 on each call, so a test that needs another mode must set it afterwards and
    // switch again. A tutorial mark of 0 brings up the tutorial; the default 99 keeps it out of
    // the way.
    void open(int troop, int return_to = 11, int tutorial = 99) {
        face().open_mode = 0;
        face().subject_troop = troop;
        face().return_window = return_to;
        face().tutorial_mark = tutorial;
        window_manager.switch_to_window(window_face_gen);
    }
    // Keys are released after the update, so a pressed key counts for one frame and has to be
    // pressed again for the next.
    void frame(float dt = 0.016f) {
        window_manager.update_current_window(dt);
        release_keys();
    }
    void click(qorWidget_base* widget) {
        // The event bit must be set before the update, since that is where the window looks for
        // it. No mouse position is involved, so a click works on a widget wherever it lies.
        widget->event_bits |= widget_event_activated;
        frame();
    }
};

TEST_F(Face_generator, TheCodeReadsAsHexOnTheClipboardAndInTheEditModeLabel) {
    config.enable_edit_mode = 1;
    open(0);
    const std::string text = face().clipboard_text();
    // Two characters for the prefix and 64 hex digits: four 64-bit words of 16 digits each.
    ASSERT_EQ(text.size(), 66u);
    EXPECT_EQ(text.substr(0, 2), "0x");
    for (char c : text.substr(2))
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << text;
    // The troop's code comes back unchanged through the controls.
    EXPECT_EQ(text.substr(2, 16), "0000000000001083");
    ASSERT_NE(face().copy_button, nullptr);
    EXPECT_EQ(std::string(face().copy_button->display_text.c_str()), "k=" + text.substr(2));
    // Edit mode creates the button but leaves it hidden until the key chord is pressed.
    EXPECT_TRUE(face().copy_button->state_flags & widget_hidden);
}

TEST_F(Face_generator, CtrlEShowsTheCodeOnlyWithEditModeEnabled) {
    for (int enabled : {0, 1}) {
        config.enable_edit_mode = enabled;
        open(0);
        // Both keys have to be down in the same frame, because frame() releases them when it ends.
        press_key(29);
        press_key(18);
        frame();
        EXPECT_EQ(face().copy_shown, enabled);
        if (enabled) {
            EXPECT_FALSE(face().copy_button->state_flags & widget_hidden);
            // The same chord with 157 in place of 29 also works, and a second press hides the
            // label again.
            press_key(157);
            press_key(18);
            frame();
            EXPECT_TRUE(face().copy_button->state_flags & widget_hidden);
        } else {
            // Without edit mode the button is not even created, so code that touches it must check
            // for null first.
            EXPECT_EQ(face().copy_button, nullptr);
        }
    }
}

TEST_F(Face_generator, PreviousArrowsWrapFromTheFirstChoice) {
    open(0);
    // Starts the controls at their lowest value, so that one step back has to wrap instead of just
    // subtracting.
    face().beard_control = 0;
    face().face_control = 0;
    face().skin_colour_control = 0;
    click(face().previous_beard);
    // Beards and hairs keep 0 for none, so three beards give the values 0 to 3. Face textures and
    // colours have no such entry and run from 0 to count minus 1, which is why three textures wrap
    // to 2.
    EXPECT_EQ(face().beard_control, 3) << "the last of three beards";
    click(face().previous_face);
    EXPECT_EQ(face().face_control, 2) << "the last face texture";
    click(face().previous_skin_colour);
    EXPECT_EQ(face().skin_colour_control, 3) << "the last of the fourth texture's colours";
    // Going forward from texture 2 wraps to 0. Colour 3 does not exist among that texture's two
    // colours, so it has to come down to 1, the last valid index.
    click(face().next_face);
    EXPECT_EQ(face().face_control, 0);
    EXPECT_EQ(face().skin_colour_control, 1) << "reduced to the first texture's two colours";
    face().hair_control = 0;
    click(face().previous_hair);
    EXPECT_EQ(face().hair_control, 4);
    click(face().next_hair);
    EXPECT_EQ(face().hair_control, 0) << "past the last hair: none";
    // Each step went into the troop's code.
    EXPECT_EQ(current_game->troops[0].face_codes[0][0] & 0x3F,
              static_cast<std::uint64_t>(face().beard_control));
}

TEST_F(Face_generator, ASkinWithoutBeardsHidesTheBeardArrows) {
    open(1);
    EXPECT_TRUE(face().next_beard->state_flags & widget_hidden);
    EXPECT_TRUE(face().previous_beard->state_flags & widget_hidden);
    EXPECT_TRUE(face().beard_label->state_flags & widget_hidden);
    EXPECT_EQ(face().beard_control, 0);
    // Reopening on the first skin checks that the arrows come back and that hiding them does not
    // stick to the window.
    open(0);
    EXPECT_FALSE(face().next_beard->state_flags & widget_hidden);
}

TEST_F(Face_generator, EverySkinKeyButTheLastHasASlider) {
    open(0);
    EXPECT_EQ(face().key_sliders.size(), 9u);
    EXPECT_EQ(std::string(face().key_labels[0]->display_text.c_str()), "key 0");
    open(1);
    EXPECT_EQ(face().key_sliders.size(), 62u) << "a 63-key skin needs 62 sliders";
    // With 63 keys the last slider is number 61, so the column spans 61 * 0.04 = 2.44, far more
    // than the height of the screen.
    EXPECT_FLOAT_EQ(face().key_sliders[61]->position_y - face().key_sliders[0]->position_y, 61 * 0.04f);
}

TEST_F(Face_generator, ASmallSliderMoveWaitsForTheRelease) {
    open(0);
    // This pointer is used across several clicks, so the test also depends on slider moves leaving
    // the sliders in place and not rebuilding them.
    qorSlider_widget* slider = face().key_sliders[2];
    const float start = current_face_params.keys[2];
    slider->dragging = 1;
    // A move of 0.03 is below the 0.05 threshold, so the shared parameters keep the old value
    // although the slider already shows the new one.
    slider->set_float_value(start + 0.03f);
    click(slider);
    EXPECT_FLOAT_EQ(current_face_params.keys[2], start) << "under 0.05 while dragging";
    slider->dragging = 0;
    click(slider);
    EXPECT_FLOAT_EQ(current_face_params.keys[2], start + 0.03f) << "released";
    slider->dragging = 1;
    // Measured from the value applied at the release, start + 0.03, this is a move of 0.17, still
    // well over the threshold, so it is applied while the drag goes on.
    slider->set_float_value(start + 0.2f);
    click(slider);
    EXPECT_FLOAT_EQ(current_face_params.keys[2], start + 0.2f) << "a large move at once";
}

TEST_F(Face_generator, PitchAndZoomStayInTheirLimitsWhateverTheInput) {
    open(0);
    // The mouse has to be over the preview for the wheel and drag cases to mean anything, hence
    // the assertion before the loop.
    UI_manager.mouse_x = 0.2f;
    UI_manager.mouse_y = 0.3f;
    ASSERT_TRUE(face().is_mouse_over_view());
    // One frame of input: a key to hold (0 for none), the wheel sum, the vertical mouse movement
    // and the frame time.
    struct Case {
        int key;
        int wheel;
        int dy;
        float dt;
    };
    // The long frame times and huge movements would carry pitch and zoom far past their limits in
    // a single step if the window did not clamp the result. State is kept from case to case, so
    // later cases start from where the earlier ones ended, often at a limit.
    for (const Case& c :
         {Case{76, 0, 0, 50.0f}, Case{80, 0, 0, 50.0f}, Case{78, 0, 0, 9.0f}, Case{74, 0, 0, 9.0f},
          Case{0, 100000, 0, 0.01f}, Case{0, -100000, 0, 0.01f}, Case{225, 0, 100000, 1.0f},
          Case{224, 0, -100000, 1.0f}, Case{224, 0, 100000, 1e30f}}) {
        if (c.key) press_key(c.key);
        UI_manager.wheel_sum = c.wheel;
        input_manager.mouse_moved_y = c.dy;
        frame(c.dt);
        // The wheel is not a key, so frame() does not clear it; left alone it would carry over
        // into the next case.
        UI_manager.wheel_sum = 0;
        EXPECT_GE(face().pitch, face_gen_min_pitch) << c.key;
        EXPECT_LE(face().pitch, face_gen_max_pitch) << c.key;
        EXPECT_GE(face().zoom, face_gen_min_zoom) << c.key;
        EXPECT_LE(face().zoom, face_gen_max_zoom) << c.key;
    }
    // The drags end on release anywhere.
    UI_manager.mouse_x = 0.9f;
    // Marks both buttons as down in the previous frame while they are up now, which is what a
    // release looks like. The mouse has been moved off the preview first, so the end of a drag
    // must not depend on where the pointer is.
    input_manager.previous_key_state[224] = input_manager.previous_key_state[225] = 1;
    frame();
    EXPECT_EQ(face().rotating, 0);
    EXPECT_EQ(face().zooming, 0);
}

TEST_F(Face_generator, TheMouseIsOverTheViewStrictlyInside) {
    open(0);
    // The edges are taken from the laid-out widget and not from the game variables, so the cases
    // follow any offset its parents add.
    const qorScene_widget& view = *face().preview;
    const float x0 = view.absolute_x, y0 = view.absolute_y;
    const float x1 = x0 + view.size_x, y1 = y0 + view.size_y;
    struct Case {
        float x, y;
        bool inside;
    };
    // The first four cases lie exactly on one edge each and at the middle of the other axis, so
    // that only the edge being tested can decide the result.
    for (const Case& c : {Case{x0, 0.5f * (y0 + y1), false}, Case{x1, 0.5f * (y0 + y1), false},
                          Case{0.5f * (x0 + x1), y0, false}, Case{0.5f * (x0 + x1), y1, false},
                          Case{x0 + 0.01f, y0 + 0.01f, true}, Case{x1 - 0.01f, y1 - 0.01f, true}}) {
        UI_manager.mouse_x = c.x;
        UI_manager.mouse_y = c.y;
        EXPECT_EQ(face().is_mouse_over_view(), c.inside) << c.x << "," << c.y;
    }
}

TEST_F(Face_generator, ATroopSkinPastTheTableTakesTheLastSkin) {
    // There are two skins, so index 9 has to come down to 1. The 62 sliders confirm that the
    // second skin was really used to build the window and not just recorded.
    current_game->troops[1].flags = 9;
    open(1);
    EXPECT_EQ(face().skin, 1);
    EXPECT_EQ(current_face_params.skin, 1);
    EXPECT_EQ(face().key_sliders.size(), 62u);
}

TEST_F(Face_generator, SeededRandomizeGivesTheSameFace) {
    open(0);
    Random_seed = 12345;
    click(face().randomize_button);
    const std::string first = face().clipboard_text();
    // Gathers the troop's four stored words into a Face_code so that they can be compared with the
    // window's code in one step.
    const Face_code stored{
        {current_game->troops[0].face_codes[0][0], current_game->troops[0].face_codes[0][1],
         current_game->troops[0].face_codes[0][2], current_game->troops[0].face_codes[0][3]}};
    EXPECT_EQ(stored, face().face_code) << "a full rebuild stores the code";
    // Pins the exact outcome for this seed. Adding, removing or reordering a random draw in the
    // randomizer changes the text, even when the faces it makes are still valid.
    EXPECT_EQ(first, "0x000000103c002081000000001cabd8e200000000000000000000000000000000");
    float sum = 0.0f;
    for (qorSlider_widget* slider : face().key_sliders) {
        EXPECT_GE(slider->get_float_value(), 0.0f);
        EXPECT_LT(slider->get_float_value(), 1.0f);
        sum += slider->get_float_value();
    }
    // The average of nine sliders must lie between 0.3 and 0.7. The seed is fixed, so this cannot
    // fail by chance.
    EXPECT_NEAR(sum / static_cast<float>(face().key_sliders.size()), 0.5f, 0.2f) << "means of two draws";
    Random_seed = 12345;
    click(face().randomize_button);
    EXPECT_EQ(face().clipboard_text(), first);
}

TEST_F(Face_generator, TheTutorialShowsOnceAfterANewGameAndDoneOpensTheGameMenu) {
    // A mark of 0 makes the window raise the tutorial question while it opens and move the mark to
    // 1, which keeps it from showing again.
    open(0, NO_RETURN_WINDOW, 0);
    EXPECT_EQ(face().tutorial_mark, 1);
    EXPECT_EQ(window_manager.current_window_id(), window_question);
    window_manager.pop_window();
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_face_gen) << "once";
    // Cleared first so that the 1 expected below can come only from the Done button.
    current_game->current_menu = 0;
    click(face().done_button);
    EXPECT_EQ(face().tutorial_mark, -1);
    EXPECT_EQ(current_game->current_menu, 1);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
    EXPECT_EQ(window_manager.window(window_menu)->return_window, window_map);
}

TEST_F(Face_generator, DoneFromTheSheetGoesBackToItWithTheNewFace) {
    open(0, window_character);
    click(face().next_hair);
    // The code is read before Done, while the window is still the one being edited, and compared
    // afterwards with what the troop holds.
    const std::uint64_t word = face().face_code.words[0];
    click(face().done_button);
    EXPECT_EQ(window_manager.current_window_id(), window_character);
    EXPECT_EQ(current_game->troops[0].face_codes[0][0], word);
}

TEST_F(Face_generator, AProfilesFaceIsEditedOnTheProfileTroopAndKeptInTheProfile) {
    Multiplayer_session& session = network_context().session;
    session.profiles = {Multiplayer_profile(qorString("Ayla"), 0)};
    session.current_profile = 0;
    // This is 0x43 and the troop's own code is 0x1083. They must differ, or the check of which
    // face the editor starts from would prove nothing.
    session.profiles[0].face_code[0] = 0x3ull | 0x1ull << 6; // beard 3, hair 1
    probe(window_banner_selection);
    const std::uint64_t troop_own = current_game->troops[0].face_codes[0][0];
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        open(0, window_profile);
        // open() has just opened the window in mode 0, so the wanted mode is set now and a second
        // switch makes the window start again with it.
        face().open_mode = mode;
        window_manager.switch_to_window(window_face_gen);
        // Edit mode starts from the profile's face, a new profile from the troop's.
        EXPECT_EQ(face().face_code.words[0] == troop_own, mode == 1);
        click(face().next_hair);
        const std::uint64_t edited = face().face_code.words[0];
        click(face().done_button);
        EXPECT_EQ(window_manager.current_window_id(), window_banner_selection);
        EXPECT_EQ(session.profiles[0].face_code[0], edited);
        // The troop serves as the model for the edit, so its own code has to be back in place once
        // the window is left.
        EXPECT_EQ(current_game->troops[0].face_codes[0][0], troop_own) << "the troop keeps its own face";
        std::vector<Multiplayer_profile> read;
        std::int32_t current = -1;
        // Reads the saved file back from disk, which shows that Done wrote the profile out and did
        // not just change it in memory.
        std::ifstream file(profiles_file_path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(read_profiles(bytes, read, current), Profiles_read::read);
        EXPECT_EQ(read[0].face_code[0], edited);
        // Restores the profile's face so that the second mode does not start from the first one's
        // edit.
        session.profiles[0].face_code[0] = 0x3ull | 0x1ull << 6;
    }
    session.profiles.clear();
    session.current_profile = -1;
}

TEST_F(Face_generator, ATroopOutsideTheTableEditsNothingAndIsNamed) {
    // The table holds two troops, so 7 is out of range. The window drops the subject to -1, and
    // later edits then have no troop to write to.
    open(7);
    EXPECT_EQ(face().subject_troop, -1);
    EXPECT_NE(log_text().find("troop 7"), std::string::npos);
    click(face().next_hair);
    EXPECT_EQ(current_game->troops[0].face_codes[0][0], 0x3ull | 0x2ull << 6 | 0x1ull << 12);
}

} // namespace

// Behind the face stands the sky a battle where the party is would have now: at 15 o'clock by day the
// day sky, not the night one, its mesh 120 times the size, turned 45 degrees back from its heading at
// noon. Choosing it leaves the shared random sequence as it was; without skies the clear colour shows.
TEST_F(Face_generator, ThePreviewStandsUnderTheSkyOfThePartysPlaceAndHour) {
    const char* const sky_name = "face_gen_test_sky";
    qorMesh* sky_mesh = resource_manager.find_mesh(sky_name);
    if (!sky_mesh) {
        // The mesh is registered with the resource manager, which outlives the test, so a repeated
        // run finds it by name and does not register it twice.
        sky_mesh = resource_manager.allocate_block<qorMesh>(1);
        sky_mesh->name = sky_name;
        sky_mesh->add_position(qorVector{1.0f, 0.0f, 0.5f, 1.0f});
        resource_manager.register_resource(sky_mesh, "core_ui_meshes", 0);
    }
    Game& game = *current_game;
    const std::int64_t clock_before = Clocks[campaign_clock];
    // The timer is restarted at clock 0 and the clock then moved on, so that the campaign time
    // comes out as exactly 15 units.
    Clocks[campaign_clock] = 0;
    game.campaign_timer.restart();
    Clocks[campaign_clock] = 15 * ticks_per_unit; // 15 o'clock of the first day
    game.campaign_values.cloud_cover = 0.0f;
    auto skies = [&](bool none) {
        const std::vector<qorEntity*> found = [&] {
            std::vector<qorEntity*> all, with_sky;
            face().scene->collect_entities_of_type(entity_type_strategic, all);
            // An entity just added may still be waiting in the pending list, so both lists are
            // searched. The sky is known by its mesh: the scaled copy keeps a pointer to the mesh
            // it came from.
            for (qorEntity* e : face().scene->pending_entities)
                all.push_back(e);
            for (qorEntity* e : all)
                if (!e->meshes.empty() && e->meshes.front() && e->meshes.front()->source == sky_mesh)
                    with_sky.push_back(e);
            return with_sky;
        }();
        EXPECT_EQ(found.empty(), none);
        return found;
    };

    skybox_table = Skybox_table();
    open(0);
    skies(true);
    // The seed after opening without skies is the reference. The generators are reset again before
    // the second opening, so both start alike and a single extra draw would make the seeds differ.
    const std::uint32_t seed_without_skies = Random_seed;

    skybox_table.count = 2;
    skybox_table.skyboxes = std::make_unique<Skybox[]>(2);
    skybox_table.skyboxes[0].mesh_name = "face_gen_test_night";
    skybox_table.skyboxes[0].flags = 2; // night
    skybox_table.skyboxes[1].mesh_name = sky_name;
    skybox_table.skyboxes[1].flags = 0; // day
    skybox_table.skyboxes[1].heading = 30.0f;
    reset_random_generators();
    open(0);
    const std::vector<qorEntity*> sky = skies(false);
    EXPECT_EQ(Random_seed, seed_without_skies) << "the sky is chosen without a draw";
    ASSERT_EQ(sky.size(), 1u);
    const qorMesh& copy = *sky[0]->meshes.front();
    ASSERT_EQ(copy.get_positions().size(), 1u);
    // The single vertex at (1, 0, 0.5) comes out at 120 and 60. The source mesh keeps its size, as
    // only the copy is scaled.
    EXPECT_FLOAT_EQ(copy.get_positions()[0].base.x, 120.0f);
    EXPECT_FLOAT_EQ(copy.get_positions()[0].base.z, 60.0f);
    // 30 - 45 gives -15 degrees, so the x axis is about (0.966, -0.259). The z axis stays upright
    // because the turn is about z alone.
    const float turn = (30.0f - 45.0f) * static_cast<float>(M_PI) / 180.0f;
    EXPECT_NEAR(sky[0]->frame.x_axis.x, std::cos(turn), 1e-5f);
    EXPECT_NEAR(sky[0]->frame.x_axis.y, std::sin(turn), 1e-5f);
    EXPECT_NEAR(sky[0]->frame.z_axis.z, 1.0f, 1e-5f);

    // The sky table and the campaign clock are globals that the fixture does not restore, so the
    // test does it here.
    skybox_table = Skybox_table();
    Clocks[campaign_clock] = clock_before;
}
