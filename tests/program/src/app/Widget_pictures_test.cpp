// The widget gallery drawn by the frame renderer on a real GL context (Mesa under Xvfb) with the
// generated packs and font, driven by window events pushed through the window layer, the input manager
// and the shell's UI input source, and read back: the scroll area cuts its rows at its edges and the
// wheel moves them, a track click moves the slider's handle and the bars follow, the combo popup hangs
// below its button and the chosen text shows, the check box changes colour and hides the list box.
#include "platform/window/Null_window.h"
#include "program/src/app/Ui_input_source.h"
#include "program/src/app/Widget_gallery.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_hooks.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifdef SORV_GENERATED_DIR
SORV_GL_LEAK_SUPPRESSIONS
#endif

namespace {

constexpr int side = 256;

int red(std::uint32_t p) {
    return static_cast<int>(p >> 16 & 0xff);
}
int green(std::uint32_t p) {
    return static_cast<int>(p >> 8 & 0xff);
}
int blue(std::uint32_t p) {
    return static_cast<int>(p & 0xff);
}
// Text over the dark backdrop.
bool bright(std::uint32_t p) {
    return red(p) + green(p) + blue(p) > 0x120;
}
bool handle_red(std::uint32_t p) {
    return red(p) > 0x90 && green(p) < 0x70 && blue(p) < 0x60;
}
bool bar_blue(std::uint32_t p) {
    return blue(p) > 0x90 && red(p) < 0x60;
}
bool item_blue(std::uint32_t p) {
    return blue(p) > 0xa0 && blue(p) > red(p) + 0x18 && green(p) > 0x70;
}
bool check_green(std::uint32_t p) {
    return green(p) > 0x90 && red(p) < 0x70 && blue(p) < 0x80;
}

class Widget_pictures : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        size = side;
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        texture_device = textures.get(); // the packs' textures, the font's among them
        for (const char* name :
             {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"})
            resource_manager.load_resource_file(name, false);
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        ui_font = &font;
        // The bundled module's game variables size the combo popups.
        std::FILE* file = std::fopen(SORV_DATA_DIR "/Modules/Duzeza/game_variables.txt", "r");
        ASSERT_NE(file, nullptr);
        Game_variables.read_file(file, "game_variables.txt");
        std::fclose(file);
        ui_hooks.game_variable = [](const char* key) -> const char* {
            const int at = Game_variables.find_key(key);
            return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
        };
        UI_manager.clear_screen();
        UI_manager.scaled_layout_option = 0;

        platform::Window_desc desc;
        desc.client_width = side;
        desc.client_height = side;
        input_window = windows.create_window(desc);
        input.create_devices(&windows.input());
        source = std::make_unique<Shell_ui_input_source>(input, input_window.get());
        backdrop.flags = context_clear_colour | context_clear_depth;
        backdrop.clear_colour = 0xff000000;
        backdrop.viewport = {0, 0, side, side, 0.0f, 1.0f};
        frame();
#endif
    }
    void TearDown() override {
        if (!previous_folder_.empty()) {
            input.release_devices();
            UI_manager.clear_screen();
            UI_manager.drop_material_links();
            UI_manager.scaled_layout_option = 1;
            ui_font = nullptr;
            ui_hooks = Ui_hooks{};
            Game_variables.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            resource_manager.clear();
            texture_device = nullptr;
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // A pixel of the window at a UI point.
    static int px(float x) {
        return static_cast<int>(x * side);
    }
    static int py(float y) {
        return static_cast<int>((0.75f - y) / 0.75f * side);
    }

    void push(platform::Event_kind kind, float x, float y, int wheel = 0) {
        platform::Window_event e;
        e.kind = kind;
        e.x = px(x);
        e.y = py(y);
        e.dy = wheel;
        e.button = 1;
        windows.push_event(e);
    }
    // Half a second after the last, so that no click makes a double click.
    void click(float x, float y) {
        push(platform::Event_kind::mouse_move, x, y);
        frame(0.5f);
        push(platform::Event_kind::mouse_down, x, y);
        frame();
        push(platform::Event_kind::mouse_up, x, y);
        frame();
    }
    // One frame: the window's events, the UI's input step, the gallery, the input update.
    void frame(float t = 0.02f) {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        Clocks[application_clock] += static_cast<std::int64_t>(t * static_cast<float>(ticks_per_unit));
        UI_manager.update_input(*source, t);
        update_widget_gallery();
        input.update(t);
    }
    // The UI drawn by the frame renderer over a cleared back buffer, and read back.
    void draw() {
        graphics_frame.add_render_context(backdrop);
        UI_manager.render();
        device->begin_scene();
        ASSERT_TRUE(graphics_frame.render_frame());
        graphics_frame.clear_render_contexts();
        ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    }
    std::uint32_t pixel_at(int x, int y) const {
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    // Pixels of a UI rectangle that pass the test.
    template <class Test> int count(float x0, float y0, float x1, float y1, Test test) const {
        int n = 0;
        for (int y = py(y1); y < py(y0); ++y)
            for (int x = px(x0); x < px(x1); ++x)
                if (x >= 0 && y >= 0 && x < side && y < side && test(pixel_at(x, y))) ++n;
        return n;
    }

    // Pixels of the row at a UI height that pass the test, across the whole window.
    template <class Test> float row_count(float y, Test test) const {
        int n = 0;
        for (int x = 0; x < side; ++x)
            if (test(pixel_at(x, py(y)))) ++n;
        return static_cast<float>(n);
    }

    Widget_gallery& gallery(int item_kinds, std::vector<std::string> scenes = {"Reed village", "Ferry"}) {
        Widget_gallery_lists lists;
        for (int i = 0; i < item_kinds; ++i)
            lists.item_kinds.push_back("Item kind " + std::to_string(i));
        lists.factions = {"Salt Kin", "Reed League", "Commoners"};
        lists.scenes = std::move(scenes);
        return build_widget_gallery(lists);
    }

    platform::Null_window_system windows;
    std::unique_ptr<platform::Window> input_window;
    qorInput_manager input;
    std::unique_ptr<Shell_ui_input_source> source;
    Render_context backdrop;
    qorFont font;
    platform::Gfx_image image;

  private:
    std::string previous_folder_;
};

TEST_F(Widget_pictures, TheScrollAreaCutsItsRowsAndTheWheelMovesThem) {
    Widget_gallery& g = gallery(40);
    const qorScrollable_widget& area = *g.item_kinds;
    const float x0 = area.absolute_x, x1 = area.absolute_x + area.size_x - 0.03f; // the rows, not the bar
    const float y0 = area.absolute_y, y1 = area.absolute_y + area.size_y;
    ASSERT_EQ(area.vertical_shown, 1);
    frame();
    draw();
    const int inside = count(x0, y0, x1, y1, bright);
    EXPECT_GT(inside, 100) << "rows in the view";
    EXPECT_EQ(count(x0, 0.0f, x1, y0 - 0.005f, bright), 0) << "no row below the view";
    const float top_row_y = area.content->children.front()->absolute_y;
    EXPECT_GT(top_row_y, y1 - 0.06f) << "the first row at the top";

    // A notch towards the user on the area scrolls down: the rows move up.
    push(platform::Event_kind::mouse_move, x0 + 0.1f, y0 + 0.2f);
    push(platform::Event_kind::mouse_wheel, x0 + 0.1f, y0 + 0.2f, -1);
    frame();
    frame();
    draw();
    EXPECT_GT(area.content->children.front()->absolute_y, top_row_y);
    EXPECT_EQ(count(x0, 0.0f, x1, y0 - 0.005f, bright), 0) << "still nothing below";
    EXPECT_EQ(count(x0, y1 + 0.005f, x1, y1 + 0.015f, bright), 0) << "nor above, where the first rows went";
    EXPECT_GT(count(x0, y0, x1, y1, bright), 100);

    // A wheel elsewhere leaves the area alone.
    const float moved_y = area.content->absolute_y;
    push(platform::Event_kind::mouse_move, 0.9f, 0.05f);
    push(platform::Event_kind::mouse_wheel, 0.9f, 0.05f, -1);
    frame();
    frame();
    EXPECT_FLOAT_EQ(area.content->absolute_y, moved_y);
}

TEST_F(Widget_pictures, ATrackClickMovesTheHandleAndTheBarsFollow) {
    Widget_gallery& g = gallery(5);
    const qorSlider_widget& slider = *g.slider;
    const float band0 = slider.absolute_y, band1 = slider.absolute_y + slider.size_y;
    draw();
    const float old_handle = slider.absolute_x + slider.handle_position();
    EXPECT_GT(count(old_handle - 0.01f, band0, old_handle + 0.01f, band1, handle_red), 0);

    click(slider.absolute_x + 0.02f, band0 + 0.01f);
    EXPECT_LT(slider.float_value, 0.1f);
    draw();
    const float new_handle = slider.absolute_x + slider.handle_position();
    EXPECT_GT(count(new_handle - 0.01f, band0, new_handle + 0.01f, band1, handle_red), 0);
    EXPECT_EQ(count(old_handle - 0.01f, band0, old_handle + 0.01f, band1, handle_red), 0);

    // The progress bar's blue length follows the fraction.
    const qorWidget_base& bar = *g.progress;
    const auto blue_width = [&] { return row_count(bar.absolute_y + 0.5f * bar.size_y, bar_blue); };
    const float low = blue_width();
    click(slider.absolute_x + slider.size_x - 0.02f, band0 + 0.01f);
    EXPECT_GT(slider.float_value, 0.9f);
    draw();
    const float high = blue_width();
    EXPECT_GT(high, 4.0f * low) << low << " then " << high;
    EXPECT_NEAR(high / static_cast<float>(side), slider.float_value * bar.size_x, 0.02f);
}

TEST_F(Widget_pictures, TheComboPopupHangsBelowAndTheChosenTextShows) {
    Widget_gallery& g = gallery(5, {"A", "A much longer name of a scene"});
    qorCombo_button& combo = *g.scenes;
    const float cx = combo.absolute_x, cy = combo.absolute_y;
    draw();
    // Glyph pixels on the right part of the button: darker than three quarters of their row's lightest
    // (the button's shading and its highlight image only change the rows' light).
    const auto right_part = [&] {
        int n = 0;
        for (int y = py(cy + combo.size_y) + 1; y < py(cy); ++y) {
            int lightest = 0;
            for (int x = px(cx + 0.08f); x < px(cx + combo.size_x); ++x)
                lightest = std::max(lightest, green(pixel_at(x, y)));
            for (int x = px(cx + 0.08f); x < px(cx + combo.size_x); ++x)
                if (green(pixel_at(x, y)) * 4 < lightest * 3) ++n;
        }
        return n;
    };
    // "A" leaves it plain.
    const int plain = right_part();
    EXPECT_LT(plain, 15);
    EXPECT_EQ(count(cx, cy - 0.06f, cx + 0.22f, cy - 0.005f, item_blue), 0) << "closed";

    click(cx + 0.05f, cy + 0.01f);
    draw();
    ASSERT_NE(combo.popup, nullptr);
    EXPECT_GT(count(cx + 0.02f, cy - 0.055f, cx + 0.22f, cy - 0.005f, item_blue), 200) << "two items below";
    EXPECT_EQ(count(cx + 0.02f, cy + 0.035f, cx + 0.22f, cy + 0.06f, item_blue), 0) << "nothing above";

    // Item 1 sits above item 0, just under the button.
    click(cx + 0.1f, cy - 0.015f);
    EXPECT_EQ(combo.popup, nullptr);
    EXPECT_EQ(combo.int_value, 1);
    draw();
    EXPECT_EQ(count(cx, cy - 0.06f, cx + 0.22f, cy - 0.005f, item_blue), 0) << "closed again";
    EXPECT_GT(right_part(), plain + 40) << "the longer name shows on the button";
}

TEST_F(Widget_pictures, TheCheckBoxTurnsGreenAndHidesTheListBox) {
    Widget_gallery& g = gallery(5);
    const qorCheck_box_widget& check = *g.hide_factions;
    const qorWidget_base& box = *check.check_button;
    const float bx = box.absolute_x, by = box.absolute_y;
    const qorWidget_base& list = *g.factions;
    draw();
    EXPECT_EQ(count(bx, by, bx + box.size_x, by + box.size_y, check_green), 0);
    EXPECT_GT(count(list.absolute_x, list.absolute_y, list.absolute_x + list.size_x,
                    list.absolute_y + list.size_y, item_blue),
              200);

    click(bx + 0.005f, by + 0.005f);
    EXPECT_EQ(check.int_value, 1);
    draw();
    EXPECT_GT(count(bx, by, bx + box.size_x, by + box.size_y, check_green), 0) << "the mark shows";
    EXPECT_EQ(count(list.absolute_x, list.absolute_y, list.absolute_x + list.size_x,
                    list.absolute_y + list.size_y, item_blue),
              0)
        << "the list box is hidden";
}

} // namespace

namespace {

TEST_F(Widget_pictures, CloseTakesTheGalleryAway) {
    Widget_gallery& g = gallery(5);
    const qorWidget_base& close = *g.close;
    const float x = close.absolute_x + 0.05f, y = close.absolute_y + 0.02f;
    draw();
    EXPECT_GT(count(0.1f, 0.02f, 0.3f, 0.1f, [](std::uint32_t p) { return p != 0; }), 100) << "the backdrop";
    click(x, y);
    EXPECT_EQ(widget_gallery(), nullptr);
    EXPECT_TRUE(UI_manager.roots.empty());
    draw();
    EXPECT_EQ(count(0.0f, 0.0f, 1.0f, 0.75f, [](std::uint32_t p) { return p != 0; }), 0);
}

} // namespace
