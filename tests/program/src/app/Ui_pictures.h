// The UI drawn by the frame renderer on a real GL context (Mesa under Xvfb) with the generated packs
// and font, driven by window events pushed through the window layer, the input manager and the shell's
// UI input source, and read back. A test's view runs its frame step in step().
#pragma once

#include "platform/window/Null_window.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Question_windows.h"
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
#include "qor/ui/Ui_host.h"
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

namespace ui_pictures {

inline constexpr int side = 256;

inline int red(std::uint32_t p) {
    return static_cast<int>(p >> 16 & 0xff);
}
inline int green(std::uint32_t p) {
    return static_cast<int>(p >> 8 & 0xff);
}
inline int blue(std::uint32_t p) {
    return static_cast<int>(p & 0xff);
}
// Text over the dark backdrop.
inline bool bright(std::uint32_t p) {
    return red(p) + green(p) + blue(p) > 0x120;
}
inline bool handle_red(std::uint32_t p) {
    return red(p) > 0x90 && green(p) < 0x70 && blue(p) < 0x60;
}
inline bool bar_blue(std::uint32_t p) {
    return blue(p) > 0x90 && red(p) < 0x60;
}
inline bool item_blue(std::uint32_t p) {
    return blue(p) > 0xa0 && blue(p) > red(p) + 0x18 && green(p) > 0x70;
}
inline bool check_green(std::uint32_t p) {
    return green(p) > 0x90 && red(p) < 0x70 && blue(p) < 0x80;
}

class Ui_pictures : public Gl_render_fixture {
  protected:
    // The UI reads the bundled module's game variables; a picture that shows the language's texts, or
    // that has the screens wired, says so.
    struct Pictures_ui_host : Null_ui_host {
        bool translates = false;
        bool screens_wired = false;
        const char* game_variable(const char* key) override {
            const int at = Game_variables.find_key(key);
            return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
        }
        qorString translate(const char* key) override {
            return translates ? language_string_table.get_text(key) : Null_ui_host::translate(key);
        }
        bool modal_question_open() override { return screens_wired && question_open; }
    };
    Pictures_ui_host ui;

    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        size = side;
        // The views take the program's input manager; an earlier test's devices in it may be gone.
        input_manager.reset();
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
        set_ui_host(ui);
        UI_manager.clear_screen();
        // The message log outlives screens in the program; a test before this one may have left lines in it.
        UI_manager.clear_message_log();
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
            UI_manager.clear_message_log();
            UI_manager.drop_material_links();
            UI_manager.scaled_layout_option = 1;
            ui_font = nullptr;
            reset_ui_host();
            Game_variables.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            tableau_material_table.clear(); // its tableaus point at the materials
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
    // What the view under test does each frame, after the UI's input step.
    virtual void step(float) {}
    // One frame: the window's events, the UI's input step, the view's step, the input update.
    void frame(float t = 0.02f) {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        Clocks[application_clock] += static_cast<std::int64_t>(t * static_cast<float>(ticks_per_unit));
        UI_manager.update_input(*source, t);
        step(t);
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

} // namespace ui_pictures
