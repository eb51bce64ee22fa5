// Warning lines as the program gives them: silent while a module loads, in the log and as a red line in
// the message log once the start window has closed, silent again from a module switch to the next
// close, and never from the render thread.
#include "platform/system/Path_resolver.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/Program_entry.h"
#include "tests/support/Service_reset.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Empty_packs.h"
#include "tests/support/Fresh_context.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Stands in for the main menu the start window hands over to.
struct Menu_double : Game_window {
    void build() override {}
    bool closes_lower_windows() const override { return true; }
};

// Takes any plain name, as an installed module's, and loads nothing of it.
struct Any_module : Null_module_service {
    bool set_current_module(const char*) override { return true; }
};

class Warning_lines : public Fresh_context_test {
  protected:
    void SetUp() override {
        Fresh_context_test::SetUp();
        previous_ = std::filesystem::current_path();
        folder_ = make_temp_dir("warning_lines");
        std::filesystem::create_directories(folder_ + "/Data");
        std::ofstream(folder_ + "/Data/font_data.xml") << "<font font_size='60'/>";
        write_empty_core_packs(folder_ + "/CommonRes");
        std::filesystem::current_path(folder_);
        platform::clear_path_cache();
        platform::set_message_box_backend(&boxes_); // the start window's missing picture is told
        reset_render_hooks();
        reset_start_up_state();
        install_program_hooks(windows_);
        set_warning_lines_enabled(false); // as a run starts
        create_all_windows();
        delete window_manager.windows[window_initial];
        window_manager.windows[window_initial] = new Menu_double;
        Engine_log.reset();
    }
    void TearDown() override {
        window_manager.delete_all_windows();
        delete ui_font;
        ui_font = nullptr;
        resource_manager.module_folder = "";
        set_warning_lines_enabled(false);
        Engine_log.reset();
        reset_render_hooks();
        reset_start_up_state();
        std::filesystem::current_path(previous_);
        platform::clear_path_cache();
        platform::set_message_box_backend(nullptr);
        Fresh_context_test::TearDown();
    }

    // What one warning line left: in the log, and as red lines in the message log's queue.
    struct Seen {
        bool logged;
        int red_lines;
    };
    static Seen post(const char* text, bool from_render_thread = false) {
        Engine_log.reset();
        UI_manager.flush_queued_messages();
        if (from_render_thread) {
            std::thread([text] {
                set_render_thread_id(current_thread_id());
                post_warning_line("%s", text);
            }).join();
            set_render_thread_id(main_thread_id());
        } else {
            post_warning_line("%s", text);
        }
        int red = 0;
        for (int i = 0; i < UI_manager.pending_count; ++i) {
            const int at = (UI_manager.pending_first + i) % ui_pending_messages;
            red += UI_manager.pending_texts[at] == qorString(text) &&
                   UI_manager.pending_colours[at] == 0xFFFF0000u;
        }
        const std::string log = Engine_log.buffer.c_str();
        return {log.find(std::string("\nqor_post_warning_line: ") + text) != std::string::npos, red};
    }

    platform::Null_window_system windows_;
    platform::Recording_message_box_backend boxes_;
    std::string previous_;
    std::string folder_;
};

TEST_F(Warning_lines, AreSilentTillTheStartWindowClosesAndAgainFromAModuleSwitchToTheNextClose) {
    // The start window is closed as the window manager closes it; it draws nothing here.
    Game_window* start = window_manager.window(window_starting);
    ASSERT_NE(start, nullptr);
    const Seen loading = post("while loading");
    EXPECT_FALSE(loading.logged);
    EXPECT_EQ(loading.red_lines, 0);

    start->close();
    const Seen running = post("missing lookup");
    EXPECT_TRUE(running.logged);
    EXPECT_EQ(running.red_lines, 1);

    const Seen drawn = post("drawn", true);
    EXPECT_FALSE(drawn.logged) << "the render thread may not reach the UI";
    EXPECT_EQ(drawn.red_lines, 0);

    Any_module module;
    program_context().set_module(module);
    Module_list list(program_context(), false);
    switch_module(list, "Second");
    const Seen switched = post("the next module loading");
    EXPECT_FALSE(switched.logged);
    EXPECT_EQ(switched.red_lines, 0);

    start->close();
    const Seen loaded = post("the next module in");
    EXPECT_TRUE(loaded.logged);
    EXPECT_EQ(loaded.red_lines, 1);
}

TEST_F(Warning_lines, ARefusedModuleSwitchLeavesThemAsTheyWere) {
    // The list is made on module data that lists nothing (the program's would enter its folder); the
    // switches ask the program's.
    Module_service& program_data = program_context().module();
    Null_module_service lists_nothing;
    program_context().set_module(lists_nothing);
    Module_list list(program_context(), false);
    program_context().set_module(program_data);
    for (const bool on : {false, true}) {
        set_warning_lines_enabled(on);
        switch_module(list, "../elsewhere"); // the program's module service refuses it
        EXPECT_EQ(warning_lines_enabled(), on);
    }
}

} // namespace
