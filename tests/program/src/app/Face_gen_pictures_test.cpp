// The face generator (window 31) on a real GL context with the bundled skins: the troop's head shows in
// the preview and nowhere else, a drag turns it and Randomize gives another face.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Screen_wiring.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Script_windows.h"
#include "program/src/shell/Module_list.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Character_window.h"
#include "program/src/screens/Face_gen_window.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

// The bundled skin's tanned colour under the preview's light: redder than green, greener than blue,
// and not the red of a slider's handle.
bool skin_tone(std::uint32_t p) {
    return red(p) > 0x50 && red(p) > green(p) + 0x18 && 2 * green(p) > red(p) && green(p) > blue(p) + 0x10;
}

class Face_gen_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // No module actions: an earlier test's would name animations of packs since freed.
        action_set = Action_set{};
        install_body_part_io();
        for (const char* name : {"duzeza_skeletons", "duzeza_scene", "duzeza_items_props"})
            resource_manager.load_resource_file(name, false);
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        load_skins_file();
        ASSERT_GT(skin_table.count, 0);
        game_session().set_game(std::make_unique<Game>());
        current_game->troop_count = 1;
        current_game->troops = std::make_unique<Troop[]>(1);
        current_game->troops[0].name = "Aylin";
        // First beard, first hair, the skin's second (tanned) colour.
        current_game->troops[0].face_codes[0][0] = 0x1ull | 0x1ull << 6 | 0x1ull << 36;
        install_screen_hooks();
        input_manager.create_devices(&windows.input());
        create_all_windows();
        Game_window& w = *window_manager.window(window_face_gen);
        w.subject_troop = 0;
        w.return_window = window_character;
        w.tutorial_mark = 99;
        window_manager.switch_to_window(window_face_gen);
        frame();
    }
    void TearDown() override {
        if (current_game) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            input_manager.release_devices();
            clear_current_game();
            // The generator's head and the skins name the packs' meshes: they go before the packs.
            release_generator_head();
            for (Tableau_material& tableau : tableau_material_table.materials)
                tableau.clear_instances();
            skin_table = Skin_table();
            current_face_params = Face_params{};
            program_context().reset();
            question_open = false;
            current_module_path.clear();
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override {
        // The program has one input manager; here the UI's step moved the fixture's own.
        input_manager.mouse_moved_x = input.mouse_moved_x;
        input_manager.mouse_moved_y = input.mouse_moved_y;
        input_manager.update(t);
        window_manager.update_current_window(t);
    }
    Face_gen_window& face() { return *static_cast<Face_gen_window*>(window_manager.window(window_face_gen)); }
    int in_preview() const { return in_preview_where(skin_tone); }
    template <class Test> int in_preview_where(Test test) const {
        const qorScene_widget& v = *const_cast<Face_gen_pictures*>(this)->face().preview;
        return count(v.absolute_x, v.absolute_y, v.absolute_x + v.size_x, v.absolute_y + v.size_y, test);
    }
    // The preview's pixels, to see that it changed.
    std::vector<std::uint32_t> preview_pixels() {
        const qorScene_widget& v = *face().preview;
        std::vector<std::uint32_t> pixels;
        for (int y = py(v.absolute_y + v.size_y); y < py(v.absolute_y); ++y)
            for (int x = px(v.absolute_x); x < px(v.absolute_x + v.size_x); ++x)
                pixels.push_back(pixel_at(x, y));
        return pixels;
    }
};

} // namespace

TEST_F(Face_gen_pictures, TheHeadShowsInThePreviewAndTurnsAndChanges) {
    ASSERT_NE(face().character, nullptr);
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    const int skin = in_preview();
    EXPECT_GT(skin, 40) << "the face in the preview";
    // Outside the preview (its edge pixels aside) nothing has the skin's colour.
    const qorScene_widget& p = *face().preview;
    constexpr float edge = 2.0f / side;
    EXPECT_EQ(count(0.0f, 0.0f, 1.0f, 0.75f, skin_tone),
              count(p.absolute_x - edge, p.absolute_y - edge, p.absolute_x + p.size_x + edge,
                    p.absolute_y + p.size_y + edge, skin_tone))
        << "no skin outside the preview";
    const std::vector<std::uint32_t> before = preview_pixels();

    // A drag with the left button turns the head.
    const qorScene_widget& v = *face().preview;
    const float x = v.absolute_x + 0.5f * v.size_x, y = v.absolute_y + 0.5f * v.size_y;
    push(platform::Event_kind::mouse_move, x, y);
    frame();
    push(platform::Event_kind::mouse_down, x, y);
    frame();
    for (int i = 1; i <= 5; ++i) {
        platform::Window_event move;
        move.kind = platform::Event_kind::mouse_move;
        move.x = px(x + 0.03f * static_cast<float>(i));
        move.y = py(y);
        move.dx = px(0.03f);
        windows.push_event(move);
        frame();
    }
    push(platform::Event_kind::mouse_up, x + 0.15f, y);
    frame();
    EXPECT_NE(face().yaw, 0.3f);
    draw();
    const std::vector<std::uint32_t> turned = preview_pixels();
    EXPECT_NE(turned, before) << "the drag turned the head";

    const float yaw = face().yaw;
    reset_random_generators();
    const qorSimple_button& randomize = *face().randomize_button;
    click(randomize.absolute_x + 0.5f * randomize.size_x, randomize.absolute_y + 0.5f * randomize.size_y);
    EXPECT_EQ(face().yaw, yaw);
    draw();
    EXPECT_NE(preview_pixels(), turned) << "Randomize gave another face";
}

TEST_F(Face_gen_pictures, AFullRebuildCarriesThePoseOnWhereItStood) {
    const Skin& skin = skin_table.skins[0];
    ASSERT_NE(skin.skeleton, nullptr);
    qorSkeleton_anim still;
    still.channels.resize(skin.skeleton->bones.size());
    action_set.count = 21;
    action_set.actions = std::make_unique<Animation_action[]>(21);
    Animation_action& pose = action_set.actions[20];
    pose.sequences = std::make_unique<Action_sequence[]>(1);
    pose.sequence_count = 1;
    pose.sequences[0].animation = &still;
    pose.sequences[0].end_frame = 10;
    // Reset taken in the window's next step, so that the old character stands where it was put when
    // it is replaced.
    auto press_reset = [&] {
        face().reset_button->post_event(widget_event_activated);
        step(0.02f);
    };
    press_reset();
    ASSERT_EQ(face().character_action, 20) << "the rebuilt character plays the pose";

    // Where the old character stood, and one frame (0.02 of a one-second pose) further; a pose run past
    // its end starts the new one at its end.
    for (float stood : {0.25f, 1.7f}) {
        qorStrategic_entity* before = face().character;
        before->skeleton->channels[0].raw_progress = stood;
        press_reset();
        ASSERT_NE(face().character, before) << "a full rebuild makes a new character";
        const Animation_channel& channel = face().character->skeleton->channels[0];
        EXPECT_EQ(channel.animation, &still);
        EXPECT_GE(channel.raw_progress, std::min(stood, 1.0f)) << stood;
        EXPECT_LE(channel.raw_progress, std::min(stood, 1.0f) + 0.1f) << stood;
    }
    action_set = Action_set{};
}

// Every hair of the bundled skin leaves the face in sight: the skin shows in the head's part of the
// preview (its middle, above the shoulders), not less than half as much as with no hair at all.
TEST_F(Face_gen_pictures, EveryHairLeavesTheFaceInSight) {
    const qorScene_widget& v = *face().preview;
    auto face_skin = [&] {
        return count(v.absolute_x + 0.3f * v.size_x, v.absolute_y + 0.45f * v.size_y,
                     v.absolute_x + 0.7f * v.size_x, v.absolute_y + 0.85f * v.size_y, skin_tone);
    };
    face().hair_control = 0;
    face().update_face_code();
    face().rebuild_head();
    draw();
    const int bald = face_skin();
    ASSERT_GT(bald, 40);
    const int hairs = static_cast<int>(skin_table.skins[0].hair_meshes.size());
    ASSERT_GE(hairs, 2);
    for (int hair = 1; hair <= hairs; ++hair) {
        face().hair_control = hair;
        face().update_face_code();
        face().rebuild_head();
        draw();
        EXPECT_GT(face_skin() * 2, bald) << "hair " << hair;
    }
}

// The tutorial's message over a new game's face generator leaves the head in sight around it, and stands
// over the preview: no skin on the message's page, the face beside it.
TEST_F(Face_gen_pictures, TheTutorialStandsOverTheHeadWhichStaysInSight) {
    face().open_mode = 0;
    face().tutorial_mark = 0;
    step(0.02f);
    ASSERT_EQ(face().tutorial_mark, 1) << "the tutorial was shown";
    ASSERT_GE(UI_manager.roots.size(), 2u) << "the message stands over the window";
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    const qorWidget_base& box = *UI_manager.roots.back();
    const qorScene_widget& v = *face().preview;
    ASSERT_LT(box.absolute_x, v.absolute_x + v.size_x) << "the message overlaps the preview";
    EXPECT_GT(in_preview(), 40) << "the head shows beside the message";
    // The brightly lit figure (its brown text and golden button are duller) is nowhere on the box.
    const auto lit_figure = [](std::uint32_t p) {
        return red(p) > 0xc0 && red(p) > green(p) + 0x30 && green(p) > blue(p) + 0x30;
    };
    ASSERT_GT(in_preview_where(lit_figure), 40) << "the lit figure shows in the preview";
    EXPECT_EQ(count(box.absolute_x, box.absolute_y, box.absolute_x + box.size_x, box.absolute_y + box.size_y,
                    lit_figure),
              0)
        << "the message's box is drawn over the preview";
}

namespace {

// The player's own sheet over the same skins and troop: the window's frame step alone, so that the typed
// text stays with the input manager the UI step reads.
class Character_name_pictures : public Face_gen_pictures {
  protected:
    void step(float t) override { window_manager.update_current_window(t); }
    Character_window& sheet() {
        return *static_cast<Character_window*>(window_manager.window(window_character));
    }
};

// The brightness of a read-back pixel, 0 to 1.
float pixel_brightness(std::uint32_t p) {
    return (0.299f * static_cast<float>(red(p)) + 0.587f * static_cast<float>(green(p)) +
            0.114f * static_cast<float>(blue(p))) /
           255.0f;
}

} // namespace

// A player without a name: the sheet's name box shows its placeholder until the first click, and the
// name typed after it is drawn in black that stands out on the box's face.
TEST_F(Character_name_pictures, TheNameTypedIntoTheSheetStandsOutOnItsBox) {
    current_game->troops[0].name = qorString();
    sheet().subject_troop = 0;
    sheet().open_mode = 0;
    sheet().tutorial_mark = 1;
    sheet().creation_stage = creation_none;
    sheet().return_window = window_face_gen;
    window_manager.switch_to_window(window_character);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_character);
    qorText_box& box = *sheet().name_box;
    ASSERT_EQ(box.clear_on_first_click, 1) << "the placeholder";
    click(box.absolute_x + 0.5f * box.size_x, box.absolute_y + 0.5f * box.size_y);
    ASSERT_EQ(UI_manager.focused, &box);
    EXPECT_EQ(box.colour, 0xff000000u) << "the first click makes the text black";
    platform::Window_event typed;
    typed.kind = platform::Event_kind::text_input;
    typed.text = "Wren";
    windows.push_event(typed);
    frame(); // the input update takes the text
    frame(); // the UI step hands it to the box
    ASSERT_EQ(std::string(box.display_text.c_str()), "Wren");
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    // The face: the box's pixels as most of them are, the text aside (the median). The text: the pixels
    // inside the box far darker than that.
    std::vector<float> inside;
    for (int y = py(box.absolute_y + box.size_y) + 1; y < py(box.absolute_y) - 1; ++y)
        for (int x = px(box.absolute_x) + 1; x < px(box.absolute_x + box.size_x) - 1; ++x)
            inside.push_back(pixel_brightness(pixel_at(x, y)));
    ASSERT_GT(inside.size(), 100u);
    std::vector<float> sorted = inside;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const float face = sorted[sorted.size() / 2];
    const auto ink = std::count_if(inside.begin(), inside.end(), [&](float b) { return face - b >= 0.4f; });
    EXPECT_GE(ink, 15) << "the typed name in letters at least 0.4 darker than the face, which reads " << face;
}
