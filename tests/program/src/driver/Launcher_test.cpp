/*
 * Drives the launcher's model without a window: a test fills a module list and a set of fake
 * services, builds a Launcher, feeds it dialog actions through handle() and reads back its form,
 * its result and the message boxes it raised. The fakes keep their answers and records in
 * file-level variables, which SetUp resets before each fixture test. Whatever shapes the form,
 * such as the language, modules and options file, is set before the Launcher is built. A separate
 * test checks the table from language codes to character sets, and one sends mouse clicks through
 * ImGui to the drawn form.
 */
#include "program/src/driver/Launcher.h"

#include "platform/dialogs/Dialog_imgui.h"
#include "platform/window/Message_box.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/driver/Language_charset.h"
#include "program/src/shell/Module_list.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using platform::Dialog_action;
using platform::Dialog_action_kind;

namespace {

// Plays the part of the program's current module: the launcher reads it through the services and
// writes its choice back here, where the tests look.
std::string current;
std::map<std::string, std::pair<int, int>> version_bounds; // module -> min, max of its module.ini
std::set<std::string> pictures;                            // files that read as pictures
std::vector<std::pair<Config, bool>> graphics_defaults_calls;
bool configuration_ends_launcher = false;
int configuration_runs = 0;

// Everything but the configuration dialog, which a test offers with with_configuration.
struct Launcher_test_services : Null_launcher_services {
    qorString get_text(const char* key) override { return qorString(("T:" + std::string(key)).c_str()); }
    const char* current_module_name() override { return current.c_str(); }
    bool set_current_module(const char* name) override {
        current = name;
        return true;
    }
    // min and max go in with the caller's values and change only where a bound is declared. The
    // entry {900, -1} sets min to 900 and leaves max alone; a module without an entry returns
    // false and touches neither.
    bool read_module_version_bounds(const char* name, int& min, int& max) override {
        const auto found = version_bounds.find(name);
        if (found == version_bounds.end()) return false;
        if (found->second.first >= 0) min = found->second.first;
        if (found->second.second >= 0) max = found->second.second;
        return true;
    }
    // The tests ask only whether there is an image, so an empty one will do. A null result is what
    // sends the launcher on to its next picture.
    std::shared_ptr<const platform::Dialog_image> load_image(const std::string& path) override {
        if (!pictures.count(path)) return nullptr;
        return std::make_shared<platform::Dialog_image>();
    }
    void apply_graphics_defaults(Config& options, bool full) override {
        // Notes a copy of the options as they came in, before the next line changes them.
        graphics_defaults_calls.emplace_back(options, full);
        // A mark that the first-start test looks for in the saved file, to see that the defaults
        // were applied before the options were written.
        options.shadowmap_quality = 1;
    }
    bool has_configuration_dialog() override { return with_configuration; }
    // The returned value tells the launcher whether to end as well.
    bool run_configuration_dialog() override {
        ++configuration_runs;
        return configuration_ends_launcher;
    }

    // The configuration tests set this before they build the Launcher, and the Configure button is
    // then visible.
    bool with_configuration = false;
};

class Launcher_model : public ::testing::Test {
  protected:
    void SetUp() override {
        current.clear();
        version_bounds.clear();
        pictures.clear();
        graphics_defaults_calls.clear();
        configuration_ends_launcher = false;
        configuration_runs = 0;
        current_language_code = "en";
        // From here on, message boxes are recorded in boxes and can be examined, rather than
        // waiting for somebody to answer them.
        platform::set_message_box_backend(&boxes);
    }
    // The backend is a member of the fixture and goes away with it, so the global pointer must be
    // dropped first.
    void TearDown() override { platform::set_message_box_backend(nullptr); }

    // A module's place in this call becomes the data of its list item: {"A", "B", "C"} gives A 0,
    // B 1 and C 2, whatever order the list shows them in.
    void set_modules(std::initializer_list<const char*> names) {
        modules.count = 0;
        for (const char* name : names)
            modules.names[modules.count++] = name;
    }
    static std::vector<std::pair<std::string, int>> items(const Launcher& launcher) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& item : launcher.form().find(launcher_module_list)->items)
            out.emplace_back(item.text, item.data);
        return out;
    }
    // Gives 0 while the launcher is still open. Each call asks ended() anew, so it also picks up a
    // quit request that did not arrive as an action.
    static int result_of(const Launcher& launcher) {
        int result = 0;
        return launcher.ended(result) ? result : 0;
    }
    static qorString last_module() {
        qorString value;
        registry_settings.read_string(Module_list::last_module_value, value);
        return value;
    }

    Module_list modules;
    Launcher_test_services services;
    platform::Recording_message_box_backend boxes;
};

} // namespace

TEST_F(Launcher_model, ListsModulesLastFirstAndPlaysTheOneChosenByItsData) {
    set_modules({"A", "B", "C"});
    current = "B";
    // Differs from the module played below, so that the last check can tell whether Play overwrote
    // the stored name.
    registry_settings.write_string(Module_list::last_module_value, "B");
    Launcher launcher(modules, services);
    // The list runs backwards: with three modules, the item at position 0 has data 2, and the one
    // at position 2 has data 0.
    EXPECT_EQ(items(launcher), (std::vector<std::pair<std::string, int>>{{"C", 2}, {"B", 1}, {"A", 0}}));
    EXPECT_EQ(launcher.form().find(launcher_module_list)->selected, 1);
    EXPECT_EQ(launcher.form().title, "Sorvantel!");

    // The 2 is a position in the list, not a module number. The item there is A, with data 0;
    // taken as a module number it would have chosen C.
    launcher.handle({Dialog_action_kind::selection_made, launcher_module_list, 2});
    EXPECT_EQ(current, "A");
    EXPECT_EQ(result_of(launcher), 0);
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_play);
    EXPECT_EQ(current, "A");
    EXPECT_EQ(last_module(), "B") << "the start-up stores the module once it has started";
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(Launcher_model, OneModulePlaysWithoutAskingTheList) {
    set_modules({"Solo"});
    current = "Elsewhere"; // the registry may name a module that is gone
    Launcher launcher(modules, services);
    // With the current module not in the list nothing is selected, yet Play below still works
    // because there is only one module to mean.
    EXPECT_EQ(launcher.form().find(launcher_module_list)->selected, -1);
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_play);
    EXPECT_EQ(current, "Solo");
}

TEST_F(Launcher_model, AQuitRequestClosesItAsCancelDoes) {
    set_modules({"A"});
    Launcher launcher(modules, services);
    EXPECT_EQ(result_of(launcher), 0);
    game_quit_requested = true; // what SIGINT and SIGTERM set
    EXPECT_EQ(result_of(launcher), launcher_result_quit);
    // The flag is global and SetUp does not reset it. The checks above are EXPECTs, so this line
    // is reached even when one of them fails.
    game_quit_requested = false;
}

TEST_F(Launcher_model, PlayWaitsForAChoiceWhenTheCurrentModuleIsNotListed) {
    set_modules({"A", "B"});
    current = "Gone";
    Launcher launcher(modules, services);
    // With two modules and no selection Play has nothing definite to start, so the launcher stays
    // open and the press has no effect.
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), 0);
    // Position 0 is B, as the last module is listed first.
    launcher.handle({Dialog_action_kind::selection_made, launcher_module_list, 0});
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_play);
    EXPECT_EQ(current, "B");
}

TEST_F(Launcher_model, WithoutModulesOnlyQuittingRemains) {
    Launcher launcher(modules, services);
    // The box is raised by the constructor, before any action. ASSERT stops the test here if there
    // is none, since the next lines read the first entry.
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "ERROR");
    EXPECT_EQ(boxes.requests[0].text, "T:ui_there_are_no_modules_installed");
    EXPECT_EQ(boxes.requests[0].icon, platform::Box_icon::error);
    EXPECT_FALSE(launcher.form().find(launcher_play_button)->visible);
    EXPECT_FALSE(launcher.form().find(launcher_module_label)->visible);
    // Sent although the button is hidden: the launcher itself has to refuse it, not just the
    // drawing.
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), 0);
    launcher.handle({Dialog_action_kind::pressed, launcher_cancel_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_quit);
}

TEST_F(Launcher_model, ChoosingAModuleWarnsAboutItsDeclaredVersions) {
    set_modules({"Old", "New", "Plain", "Bare"});
    // New declares only a minimum of 900 and Old only a maximum of 700, so the expected boxes hold
    // for a program version between the two. Plain has a module.ini that declares neither.
    version_bounds = {{"New", {900, -1}}, {"Old", {-1, 700}}, {"Plain", {-1, -1}}};
    const struct {
        const char* module;
        const char* text; // nullptr: no box
        platform::Box_icon icon;
    } cases[] = {
        {"New", "T:ui_module_newer_than_application", platform::Box_icon::warning},
        {"Old", "T:ui_module_older_than_application", platform::Box_icon::information},
        {"Plain", nullptr, {}},
        {"Bare", nullptr, {}}, // no module.ini
    };
    Launcher launcher(modules, services);
    for (const auto& c : cases) {
        // Emptied for each case, so that the count below covers this choice alone.
        boxes.requests.clear();
        const auto& list = launcher.form().find(launcher_module_list)->items;
        // The item is looked up by its text because the list is in reverse order. A name that is
        // not found would leave -1, which selects nothing.
        int item = -1;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].text == c.module) item = static_cast<int>(i);
        launcher.handle({Dialog_action_kind::selection_made, launcher_module_list, item});
        if (!c.text) {
            EXPECT_TRUE(boxes.requests.empty()) << c.module;
            continue;
        }
        ASSERT_EQ(boxes.requests.size(), 1u) << c.module;
        EXPECT_EQ(boxes.requests[0].text, c.text);
        EXPECT_EQ(boxes.requests[0].icon, c.icon);
    }
}

TEST_F(Launcher_model, ShowsTheModulePictureOrTheProgramOne) {
    set_modules({"A", "B"});
    current = "A";
    // B has no picture of its own here, so choosing it must fall back to the program's main.bmp.
    pictures = {"Modules/A/main.bmp", "main.bmp"};
    Launcher launcher(modules, services);
    EXPECT_EQ(launcher.picture_path(), "Modules/A/main.bmp");
    EXPECT_NE(launcher.form().find(launcher_picture)->image, nullptr);
    launcher.handle({Dialog_action_kind::selection_made, launcher_module_list, 0}); // B
    EXPECT_EQ(launcher.picture_path(), "main.bmp");
    // A's picture was found a moment ago. Choosing A again must look it up afresh and find
    // nothing, not even the fallback.
    pictures.clear();
    launcher.handle({Dialog_action_kind::selection_made, launcher_module_list, 1}); // A
    EXPECT_EQ(launcher.picture_path(), "");
    EXPECT_EQ(launcher.form().find(launcher_picture)->image, nullptr);
    // The picture's place in the form stays the same when there is no image to fill it.
    EXPECT_EQ(launcher.form().find(launcher_picture)->rect, (platform::Rect{264, 63, 340, 275}));
}

TEST_F(Launcher_model, LaysOutTheLocalisedControlsInTheLanguagesScript) {
    set_modules({"A"});
    // Set before the Launcher is built, because the form takes its script from the language: ru
    // has character set 204, which is Cyrillic.
    current_language_code = "ru";
    Launcher launcher(modules, services);
    const platform::Dialog_form& form = launcher.form();
    EXPECT_EQ(form.width, 640);
    EXPECT_EQ(form.height, 480);
    EXPECT_EQ(form.script, platform::Dialog_script::cyrillic);
    EXPECT_EQ(form.find(launcher_play_button)->text, "T:ui_play");
    EXPECT_EQ(form.find(launcher_play_button)->rect, (platform::Rect{20, 110, 230, 34}));
    EXPECT_EQ(form.find(launcher_cancel_button)->text, "T:ui_cancel2");
    EXPECT_EQ(form.find(launcher_cancel_button)->rect, (platform::Rect{20, 190, 230, 34}));
    EXPECT_EQ(form.find(launcher_module_label)->text, "T:ui_current_setting");
    EXPECT_EQ(form.find(launcher_module_list)->rect.x, 180);
    for (int id : launcher_unused_buttons)
        EXPECT_FALSE(form.find(id)->visible) << id;
    EXPECT_FALSE(form.find(launcher_configure_button)->visible) << "no configuration dialog to open";
    // Put back for tests outside this fixture, which do not go through its SetUp.
    current_language_code = "en";
}

TEST_F(Launcher_model, ConfigurationDialogMayEndTheLauncher) {
    set_modules({"A"});
    services.with_configuration = true;
    Launcher launcher(modules, services);
    ASSERT_TRUE(launcher.form().find(launcher_configure_button)->visible);
    EXPECT_EQ(launcher.form().find(launcher_configure_button)->text, "T:ui_configure");
    launcher.handle({Dialog_action_kind::pressed, launcher_configure_button, -1});
    // The dialog ran and returned false, so the launcher stays open. The second press below runs
    // it again with true and ends the launcher as quitting does.
    EXPECT_EQ(result_of(launcher), 0);
    configuration_ends_launcher = true;
    launcher.handle({Dialog_action_kind::pressed, launcher_configure_button, -1});
    EXPECT_EQ(configuration_runs, 2);
    EXPECT_EQ(result_of(launcher), launcher_result_quit);
}

// With nothing behind it the launcher still lets the only module be played.
TEST_F(Launcher_model, WithNothingBehindItShowsTheKeysAndPlaysTheOnlyModule) {
    set_modules({"Solo"});
    // These services are used in place of the fixture's, so texts appear as bare keys, without the
    // T: prefix, and no picture is found.
    Null_launcher_services nothing;
    Launcher launcher(modules, nothing);
    EXPECT_EQ(launcher.form().find(launcher_play_button)->text, "ui_play");
    EXPECT_FALSE(launcher.form().find(launcher_configure_button)->visible);
    EXPECT_EQ(launcher.picture_path(), "");
    launcher.handle({Dialog_action_kind::pressed, launcher_configure_button, -1});
    EXPECT_EQ(result_of(launcher), 0) << "a hidden button does nothing";
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_play);
}

TEST_F(Launcher_model, ClosingTheWindowQuits) {
    set_modules({"A"});
    Launcher launcher(modules, services);
    launcher.handle({Dialog_action_kind::close_requested, 0, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_quit);
    // Play would normally end the launcher with its own result. Coming after the close, it must
    // not replace the quit already given.
    launcher.handle({Dialog_action_kind::pressed, launcher_play_button, -1});
    EXPECT_EQ(result_of(launcher), launcher_result_quit) << "the result stands once given";
}

TEST_F(Launcher_model, FirstStartSettlesTheOptionsFileWithFullGraphicsDefaults) {
    Config first;
    first.first_time = 1;
    // The launcher reads its options from this file, so the first-start mark has to be saved
    // before one is built.
    ASSERT_TRUE(save_config(first));
    set_modules({"A"});
    { Launcher launcher(modules, services); }
    ASSERT_EQ(graphics_defaults_calls.size(), 1u);
    EXPECT_TRUE(graphics_defaults_calls[0].second) << "full mode";
    Config reread;
    // Read from the file into a fresh Config, which shows that the launcher saved its changes and
    // did not just hold them in memory.
    load_config(reread);
    EXPECT_EQ(reread.first_time, 0);
    EXPECT_EQ(reread.shadowmap_quality, 1);

    // The file now says that the first start is over, so a second launcher must leave the graphics
    // options as the player has them.
    graphics_defaults_calls.clear();
    { Launcher launcher(modules, services); }
    EXPECT_TRUE(graphics_defaults_calls.empty()) << "only on the first start";
}

TEST(Language_charset, CodesTakeTheirCharacterSets) {
    const struct {
        const char* code;
        int charset;
        platform::Dialog_script script;
    } cases[] = {
        {"ru", 204, platform::Dialog_script::cyrillic},
        {"uk", 204, platform::Dialog_script::cyrillic},
        {"pl", 238, platform::Dialog_script::central_european},
        {"el", 161, platform::Dialog_script::greek},
        {"lv", 186, platform::Dialog_script::baltic},
        {"he", 177, platform::Dialog_script::hebrew},
        {"ja", 128, platform::Dialog_script::japanese},
        {"ko", 129, platform::Dialog_script::korean},
        {"cns", 134, platform::Dialog_script::chinese_simplified},
        {"cnt", 136, platform::Dialog_script::chinese_traditional},
        {"tr", 162, platform::Dialog_script::turkish},
        {"en", 0, platform::Dialog_script::latin},
        {"xx", 0, platform::Dialog_script::latin},
        {"", 0, platform::Dialog_script::latin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_charset(c.code), c.charset) << c.code;
        // Follows the whole path from code to script: pl gives 238, and 238 gives Central
        // European. Unknown and empty codes give 0, which is Latin.
        EXPECT_EQ(dialog_script_of_charset(language_charset(c.code)), c.script) << c.code;
    }
    // Null is accepted and counts as an unknown code.
    EXPECT_EQ(language_charset(nullptr), 0);
}

// Clicked as a player clicks, through ImGui, the launcher's three buttons part: every pixel row from the
// top of Play to the bottom of Quit presses at most one button, each button is pressed on its own rows,
// and a click on the rows between two presses nothing (the buttons touched, and a click on the line
// between Configure and Quit quit).
TEST_F(Launcher_model, AClickBetweenTwoButtonsPressesNeither) {
    set_modules({"A"});
    services.with_configuration = true;
    Launcher launcher(modules, services);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    // Creating a context leaves an already current one in place, so the new one has to be made
    // current explicitly.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its settings file into the working folder.
    io.IniFilename = nullptr;
    // The same size as the launcher's form, 640 by 480, so that the mouse rows below can be
    // compared with the form's own rows.
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the font atlas, which ImGui needs before its first frame. The
    // pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    platform::Dialog_input input;
    // Draws one frame and returns the actions it gave. They are not passed to launcher.handle(),
    // so no click ends the launcher and the form is the same for every row tried.
    const auto launcher_frame = [&] {
        input.begin_frame();
        ImGui::NewFrame();
        std::vector<Dialog_action> actions;
        platform::draw_form(launcher.form(), actions);
        ImGui::Render();
        return actions;
    };
    // The button a click on row y presses, 0 for none.
    const auto pressed_at = [&](int y) {
        // A frame without new input, so that the click on the row before is over when this one
        // begins.
        launcher_frame();
        platform::Window_event e;
        e.kind = platform::Event_kind::mouse_move;
        // The middle of the buttons: Play starts at 20 and is 230 wide, and 20 + 230 / 2 = 135.
        e.x = 135;
        e.y = y;
        input.feed(e);
        e.kind = platform::Event_kind::mouse_down;
        e.button = 1;
        e.clicks = 1;
        input.feed(e);
        e.kind = platform::Event_kind::mouse_up;
        e.clicks = 0;
        input.feed(e);
        std::vector<int> pressed;
        // A click takes ImGui more than one frame, as the button goes down in one and comes up in
        // a later one, so the actions of three frames are gathered.
        for (int i = 0; i < 3; ++i)
            for (const Dialog_action& action : launcher_frame())
                if (action.kind == Dialog_action_kind::pressed) pressed.push_back(action.control);
        EXPECT_LE(pressed.size(), 1u) << "row " << y;
        return pressed.empty() ? 0 : pressed.front();
    };
    // Row by row from above Play to below Quit, the buttons pressed, with each run of rows as one entry.
    std::vector<int> runs;
    std::map<int, int> rows;
    // Starts above Play, whose top is at 110, and ends below the Quit button, which covers rows
    // 190 to 223.
    for (int y = 100; y < 240; ++y) {
        const int button = pressed_at(y);
        ++rows[button];
        // Adds an entry only when the answer changes: rows that give 0, 0, Play, Play, 0 become 0,
        // Play, 0. Even a single row that presses nothing between two buttons shows up as a 0.
        if (runs.empty() || runs.back() != button) runs.push_back(button);
    }
    EXPECT_EQ(runs, (std::vector<int>{0, launcher_play_button, 0, launcher_configure_button, 0,
                                      launcher_cancel_button, 0}));
    // Play and Quit are 34 rows high, so 30 leaves a little room at the edges, while a button
    // mostly covered by its neighbour would still fail.
    for (const int button : {launcher_play_button, launcher_configure_button, launcher_cancel_button})
        EXPECT_GE(rows[button], 30) << "button " << button << " is pressed on its own rows";
    ImGui::DestroyContext(context);
    // Destroying the current context leaves none current, so the one from before the test is put
    // back afterwards.
    ImGui::SetCurrentContext(previous);
}
