// The interface, input and configuration are parts of the program's context: a context made anew starts
// each of them as the program does when it starts, whatever a run did to them.
#include "tests/support/Fresh_context.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Party_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Tableau_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A window that adds a root of its own and, when it ends, writes down whether the UI still held it.
struct Context_parts_window final : Game_window {
    Context_parts_window(bool& ended, bool& root_held) : ended_(ended), root_held_(root_held) {}
    ~Context_parts_window() override {
        ended_ = true;
        root_held_ =
            std::find(UI_manager.roots.begin(), UI_manager.roots.end(), root) != UI_manager.roots.end();
    }
    void build() override {
        root = new qorWidget_base;
        UI_manager.add_root(root);
    }
    bool closes_lower_windows() const override { return true; }

    qorWidget_base* root = nullptr;
    bool& ended_;
    bool& root_held_;
};

class Context_parts : public Fresh_context_test {};

TEST_F(Context_parts, ARemadeContextStartsTheInterfaceInputAndConfigurationAsTheProgramStarts) {
    // The interface: a window open with its root, the windows' shared state, a message, a presentation in
    // use and a tableau being drawn.
    bool window_ended = false;
    bool root_held_at_end = false;
    window_manager.windows[window_menu] = new Context_parts_window(window_ended, root_held_at_end);
    window_manager.switch_to_window(window_menu);
    ASSERT_EQ(UI_manager.roots.size(), 1u);
    question_open = true;
    party_screen_open = 1;
    pending_action_state.conversation_started = 1;
    meta_mission.menu_at_return = 12;
    UI_manager.history.push_back(qorString("a message"));
    Presentation_runtime runtime;
    runtime.overlays.push_back(nullptr);
    current_presentation_runtime = &runtime;
    ASSERT_NE(tableau_manager.push_scene(), nullptr);
    // Input: a key held, a key taken by a script, a key bound anew.
    input_manager.key_state[30] = 1;
    input_manager.consumed_keys.push_back(30);
    key_bindings.assign(0, 44);
    // The configuration and the module's settings.
    config.max_framerate = 7;
    config.show_framerate = 1;
    module_settings.seeing_range = 1.0f;
    module_settings.module_name = "changed";

    remake_program_context();

    EXPECT_TRUE(window_ended) << "the windows end with the context";
    EXPECT_TRUE(root_held_at_end) << "the windows end before the interface whose widgets they hold";
    for (const Game_window* window : window_manager.windows)
        EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(window_manager.window_stack.empty());
    EXPECT_FALSE(question_open);
    EXPECT_EQ(party_screen_open, 0);
    EXPECT_EQ(pending_action_state.conversation_started, 0);
    EXPECT_EQ(meta_mission.menu_at_return, 0);
    EXPECT_TRUE(UI_manager.roots.empty());
    EXPECT_TRUE(UI_manager.history.empty());
    EXPECT_EQ(current_presentation_runtime, nullptr);
    EXPECT_EQ(runtime.overlays.size(), 1u)
        << "the interface's end leaves a presentation it does not own alone";
    EXPECT_TRUE(tableau_manager.scenes.empty());

    EXPECT_EQ(input_manager.key_state[30], 0);
    EXPECT_TRUE(input_manager.consumed_keys.empty());
    const Key_bindings defaults;
    EXPECT_EQ(std::memcmp(key_bindings.codes, defaults.codes, sizeof defaults.codes), 0);

    EXPECT_EQ(config.write_text(), Config().write_text());
    EXPECT_EQ(module_settings.seeing_range, Module_settings().seeing_range);
    EXPECT_STREQ(module_settings.module_name.c_str(), "");
}

} // namespace
