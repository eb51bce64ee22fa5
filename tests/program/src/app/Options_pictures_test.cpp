// The option screens drawn by the frame renderer on a real GL context and driven by window events: the
// tab captions and Done read back, a slider dragged, a tab clicked and a key rebound by a key press.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Screen_wiring.h"
#include "platform/gfx/Gfx_textures.h"
#include "qor/render/qorTexture.h"
#include "qor/render/qorResource_manager.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Module_list.h"
#include "program/src/services/Program_context.h"
#include "qor/ui/qorTab_widget.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

class Options_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_config = config;
        saved_bindings = key_bindings;
        key_bindings.set_defaults();
        for (const auto& [key, text] : {std::pair{"ui_general_options", "General"},
                                        {"ui_video_options", "Video"},
                                        {"ui_controls", "Controls"},
                                        {"ui_done", "Done"}})
            language_string_table.set_text(qorString(key), qorString(text));
        ui.translates = true;
        game_session().set_game(std::make_unique<Game>());
        install_screen_hooks();
        ui.screens_wired = true;
        input_manager.create_devices(&windows.input());
        create_all_windows();
        for (int id : {window_options, window_graphics_options, window_controls})
            window_manager.window(id)->return_window = window_escape;
        window_manager.switch_to_window(window_options);
        frame();
    }
    void TearDown() override {
        if (current_game) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            input_manager.release_devices();
            clear_current_game();
            program_context().reset();
            language_string_table.clear();
            config = saved_config;
            key_bindings = saved_bindings;
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override {
        input_manager.update(t);
        window_manager.update_current_window(t);
    }
    template <class W> W& window(int id) { return *static_cast<W*>(window_manager.window(id)); }
    template <class Test> int count_in(const qorWidget_base& w, Test test) const {
        return count(w.absolute_x, w.absolute_y, w.absolute_x + w.size_x, w.absolute_y + w.size_y, test);
    }
    void click_on(const qorWidget_base& w) {
        click(w.absolute_x + 0.5f * w.size_x, w.absolute_y + 0.5f * w.size_y);
    }

    Config saved_config;
    Key_bindings saved_bindings{Key_bindings::Unread{}};
};

TEST_F(Options_pictures, TabsAndDoneReadBackAndASliderDrags) {
    ASSERT_EQ(window_manager.current_window_id(), window_options);
    auto& general = window<Options_window>(window_options);
    draw();
    // The three captions and Done in light text over their dark pieces.
    for (const qorTab_control_widget* tab : general.header.tabs->tabs) {
        EXPECT_STREQ(tab->display_text.c_str(), tab->id == window_options            ? "General"
                                                : tab->id == window_graphics_options ? "Video"
                                                                                     : "Controls");
        EXPECT_GT(count_in(*tab, [](std::uint32_t p) { return p != 0; }), 10) << tab->id;
    }
    EXPECT_STREQ(general.done_button->display_text.c_str(), "Done");

    // Drag the music slider's handle to its right end.
    auto* slider = static_cast<qorSlider_widget*>(general.rows[0].control);
    config.music_volume = 0.2f;
    slider->set_float_value(0.2f);
    frame();
    const float y = slider->absolute_y + 0.5f * slider->size_y;
    const float x = slider->absolute_x + slider->handle_position();
    push(platform::Event_kind::mouse_move, x, y);
    frame(0.5f);
    push(platform::Event_kind::mouse_down, x, y);
    frame();
    push(platform::Event_kind::mouse_move, slider->absolute_x + slider->size_x, y);
    frame();
    push(platform::Event_kind::mouse_up, slider->absolute_x + slider->size_x, y);
    frame();
    frame();
    EXPECT_GT(config.music_volume, 0.8f);

    // The video tab opens window 14 with the same return window.
    click_on(*general.header.tabs->tabs[1]);
    ASSERT_EQ(window_manager.current_window_id(), window_graphics_options);
    EXPECT_EQ(window_manager.window(window_graphics_options)->return_window, window_escape);
}

TEST_F(Options_pictures, AKeyPressRebindsTheChosenGameKey) {
    window_manager.switch_to_window(window_controls);
    frame();
    auto& controls = window<Controls_window>(window_controls);
    ASSERT_FALSE(controls.key_buttons.empty());
    // Scroll the first rows into view is not needed: they stand at the top of the list.
    click_on(*controls.key_buttons[0]);
    ASSERT_EQ(controls.rebinding_key, 0);
    const int before = key_bindings.codes[0][0];
    platform::Window_event e;
    e.kind = platform::Event_kind::key_down;
    e.scancode = SDL_SCANCODE_K;
    windows.push_event(e);
    frame();
    e.kind = platform::Event_kind::key_up;
    windows.push_event(e);
    frame();
    EXPECT_NE(key_bindings.codes[0][0], before);
    EXPECT_NE(key_bindings.codes[0][0], -1);
    EXPECT_EQ(controls.rebinding_key, -1);
    EXPECT_EQ(controls.changed, 1);
}

// The video tab's Done after a texture-detail change, with the program's renderer behind it: the file
// textures it gives back are loaded again at the new detail, none left blank.
TEST_F(Options_pictures, DoneAfterATextureDetailChangeLoadsTheFileTexturesAgain) {
    install_render_hooks();
    config.use_ondemand_textures = 0;
    // The file textures the packs loaded; at detail 25 each with mip levels is one level below its file.
    struct Seen {
        qorTexture* texture;
        int full_width;
    };
    std::vector<Seen> mipped;
    std::vector<qorTexture*> released;
    for (qorTexture* texture : resource_manager.textures) {
        if (texture->kind != texture_kind_file || !texture->loaded || !texture->first_frame() ||
            texture->has_flag(texture_keep))
            continue;
        released.push_back(texture);
        const platform::Gfx_texture_desc& image = texture->first_frame()->desc();
        if (image.levels > 1 && !texture->has_flag(texture_keep_levels) && !texture->is_on_demand())
            mipped.push_back({texture, image.width << texture->levels_to_drop()});
    }
    ASSERT_FALSE(released.empty());
    window_manager.switch_to_window(window_graphics_options);
    frame();
    auto& video = window<Graphics_options_window>(window_graphics_options);
    ASSERT_NE(video.texture_slider, nullptr);
    video.texture_slider->set_float_value(25.0f);
    video.texture_slider->post_event(widget_event_activated);
    window_manager.update_current_window(0.02f); // the screen reads the change before the next input step
    ASSERT_EQ(config.texture_detail, 25);
    ASSERT_NE(video.done_button, nullptr);
    video.done_button->post_event(widget_event_activated);
    window_manager.update_current_window(0.02f);
    for (const qorTexture* texture : released) {
        SCOPED_TRACE(texture->name.c_str());
        EXPECT_EQ(texture->loaded, 1);
        EXPECT_NE(texture->first_frame(), nullptr);
    }
    for (const Seen& seen : mipped) {
        SCOPED_TRACE(seen.texture->name.c_str());
        ASSERT_NE(seen.texture->first_frame(), nullptr);
        EXPECT_EQ(seen.texture->first_frame()->desc().width, seen.full_width / 2);
    }
}

} // namespace
