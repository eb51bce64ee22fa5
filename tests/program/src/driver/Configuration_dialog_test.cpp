#include "program/src/driver/Configuration_dialog.h"
#include "program/src/shell/Display_modes.h"

#include "platform/gfx/Null_gfx.h"
#include "platform/system/User_folders.h"
#include "platform/window/Message_box.h"
#include "program/src/driver/Launcher.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/System_report.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Gfx_format;

namespace {

// Read again at every call for the graphics defaults, so a test can change the machine's video
// memory between two runs.
std::string memory_text = "256.0 MB";
int restarts = 0;
// What restart_program reports; the attempt is counted in restarts either way.
bool restart_works = true;
std::vector<std::string> languages_set;

// Keyed texts, the core's language made current for real, a counted restart, the graphics defaults of a
// machine with memory_text of video memory, and the languages of a folder of the test's.
struct Configuration_test_services : Null_configuration_services {
    // The prefix shows that a label came from a lookup by key and was not written into the dialog
    // as fixed text.
    qorString get_text(const char* key) override { return qorString(("T:" + std::string(key)).c_str()); }
    bool set_language(const char* name) override {
        languages_set.push_back(name);
        // The leading :: is needed, since the plain name would find this member and not the global
        // function.
        return ::set_language(name, true);
    }
    bool restart_program() override {
        ++restarts;
        return restart_works;
    }
    void apply_graphics_defaults(Config& options, bool full) override {
        ::apply_graphics_defaults(options, full, memory_text);
    }
    std::string languages_folder() override { return folder; }

    std::string folder;
};

std::string options_path() {
    return app_globals.user_folder() + "/" + config_file_name;
}

class Configuration : public ::testing::Test {
  protected:
    // The options and language files live in real user folders, so whatever an earlier test saved
    // must go first. The language code and the counters are globals and are reset for the same
    // reason.
    void SetUp() override {
        std::filesystem::remove(options_path());
        std::filesystem::remove(app_globals.app_data_user_folder() + "/" + config_file_name);
        std::filesystem::remove(app_globals.user_folder() + "/language.txt");
        memory_text = "256.0 MB";
        restarts = 0;
        restart_works = true;
        languages_set.clear();
        current_language_code = "en";
        languages = make_temp_dir("languages");
        // Only en and tr may end up in the language list: zz and de-old are folders that match no
        // known language, and the de made below is a file.
        for (const char* folder : {"en", "tr", "zz", "de-old"})
            std::filesystem::create_directories(languages + "/" + folder);
        write_file(languages + "/de", "a file, not a folder");
        services.folder = languages;
        platform::set_message_box_backend(&boxes);
    }
    void TearDown() override {
        // The message boxes are recorded in a member of this fixture, so the global pointer must
        // not outlive it.
        platform::set_message_box_backend(nullptr);
        current_language_code = "en";
    }

    // Only queues the action; nothing reaches a dialog until run. The item doubles as the new
    // position of a slider and the new state of a check box.
    void act(Dialog_action_kind kind, int control, int item = -1, std::string text = {}) {
        backend.script.push_back({kind, control, item, std::move(text)});
    }
    void press(int id) { act(Dialog_action_kind::pressed, id); }
    // A test must switch to a control's tab before it acts on the control, because hidden controls
    // take no input.
    void tab(int index) { act(Dialog_action_kind::selection_made, configure::tabs, index); }
    // Runs the queued actions and gives the options saved (the file's) or, when none, the edited ones.
    Config run() {
        // A new dialog each time, so calling run twice in a test closes the dialog and opens it
        // again on whatever the file then holds.
        Configuration_dialog dialog(&gfx, services);
        backend.run_modal(dialog);
        // Taken from the dialog itself, so it shows the edited options even when Cancel saved
        // nothing.
        edited = dialog.edited_options();
        restarting = dialog.restarting();
        Config saved;
        // Reads whatever file is there, including one the test wrote itself, so after a Cancel
        // this gives the untouched options. With no file the result is a default Config.
        if (std::filesystem::exists(options_path())) saved.read_text(read_file(options_path()));
        return saved;
    }
    static std::vector<std::string> item_texts(const platform::Dialog_control& list) {
        std::vector<std::string> texts;
        for (const auto& item : list.items)
            texts.push_back(item.text);
        return texts;
    }
    // The form as it was at opening, before the first action.
    const platform::Dialog_form& first_form() const { return backend.shown_forms.front(); }

    platform::Null_gfx_system gfx;
    Configuration_test_services services;
    platform::Scripted_dialog_backend backend;
    platform::Recording_message_box_backend boxes;
    std::string languages;
    // The dialog's options and restart answer from the latest run.
    Config edited;
    bool restarting = false;
};

} // namespace

TEST_F(Configuration, WithoutAnOptionsFileStartsFromDefaultsWithDetail70AndCancelWritesNothing) {
    press(configure::cancel);
    run();
    EXPECT_EQ(edited.texture_detail, 70);
    EXPECT_FALSE(std::filesystem::exists(options_path()));
    const platform::Dialog_form& form = first_form();
    EXPECT_EQ(form.title, "T:ui_configure_caption");
    EXPECT_EQ(form.find(configure::texture_detail)->position, 70);
    EXPECT_EQ(form.find(configure::texture_detail_value)->text, "70");
    EXPECT_EQ(item_texts(*form.find(configure::tabs)),
              (std::vector<std::string>{"T:ui_game", "T:ui_video", "T:ui_audio", "T:ui_advanced"}));
    // Cancel leaves the dialog, not the program: it is not labelled as the launcher's quit.
    EXPECT_EQ(form.find(configure::cancel)->text, "T:ui_cancel");
    EXPECT_EQ(item_texts(*form.find(configure::render_method)),
              (std::vector<std::string>{"T:ui_directx_7", "T:ui_directx_9"}));
}

// The file mixes line endings and spacing and holds an unknown option, so reading it and writing
// it out again would be likely to change some byte.
TEST_F(Configuration, CancelLeavesTheFileByteIdentical) {
    const std::string odd = "texture_detail=33\r\nmax_framerate = 120\nunknown_option = 7\n";
    write_file(options_path(), odd);
    tab(configure::tab_video);
    act(Dialog_action_kind::moved, configure::texture_detail, 90);
    act(Dialog_action_kind::toggled, configure::start_windowed, 1);
    press(configure::cancel);
    run();
    EXPECT_EQ(read_file(options_path()), odd);
    // The slider had really moved before Cancel, so the unchanged file proves that an edit was
    // dropped.
    EXPECT_EQ(backend.shown_forms[2].find(configure::texture_detail_value)->text, "90");
}

TEST_F(Configuration, EachTabShowsOnlyItsControlsAndTwoControlsNeverShow) {
    // Indexed by tab number. A control that a tab shows but that is missing here fails the
    // comparison, as does one listed here that stays hidden.
    const std::vector<std::vector<int>> tabs = {
        {configure::disable_blood, configure::enable_cheats, configure::language_label,
         configure::language_list},
        {configure::texture_detail_label, configure::texture_detail, configure::texture_detail_scale,
         configure::texture_detail_value, configure::pixel_shaders, configure::render_method_label,
         configure::render_method, configure::start_windowed, configure::max_frame_rate_label,
         configure::max_frame_rate, configure::show_frame_rate, configure::force_vsync,
         configure::ondemand_textures, configure::screen_size_label, configure::screen_size,
         configure::antialiasing_label, configure::antialiasing, configure::shadow_quality_label,
         configure::shadow_quality},
        {configure::disable_sound, configure::disable_music, configure::sound_variation},
        {configure::edit_mode, configure::single_threading},
    };
    for (int t : {1, 2, 3, 0})
        tab(t);
    press(configure::cancel);
    run();
    // These belong to the dialog and not to a tab, so they are left out of the comparison.
    const std::vector<int> always = {configure::ok, configure::cancel, configure::auto_adjust,
                                     configure::tabs};
    // The dialog opens on tab 0 and then follows the four switches above, which gives five forms.
    const int shown_order[] = {0, 1, 2, 3, 0};
    for (int step = 0; step < 5; ++step) {
        const int t = shown_order[step];
        std::vector<int> visible;
        for (const auto& control : backend.shown_forms[static_cast<std::size_t>(step)].controls)
            if (control.visible && std::find(always.begin(), always.end(), control.id) == always.end())
                visible.push_back(control.id);
        std::vector<int> expected = tabs[static_cast<std::size_t>(t)];
        // Both lists are sorted because the form's control order need not match the table's.
        std::sort(expected.begin(), expected.end());
        std::sort(visible.begin(), visible.end());
        EXPECT_EQ(visible, expected) << "tab " << t;
        EXPECT_EQ(backend.shown_forms[static_cast<std::size_t>(step)].find(configure::tabs)->selected, t);
    }
    // Hidden controls take no input.
    act(Dialog_action_kind::toggled, configure::version_check, 0);
    act(Dialog_action_kind::toggled, configure::edit_mode, 1); // advanced tab, not shown
    press(configure::ok);
    // The second run opens on the first tab again, where neither of the two controls is visible.
    // Both options must therefore keep their values although the script toggled them.
    const Config saved = run();
    EXPECT_EQ(saved.enable_version_check, 1);
    EXPECT_EQ(saved.enable_edit_mode, 0);
}

// The lists hold a mode at two refresh rates, two modes one pixel too small and one in x1r5g5b5
// that must not appear. Sorting goes by number, since 800 comes before 1024, which sorting by text
// would reverse.
TEST_F(Configuration, DisplayModesAreSortedUniqueAndAtLeast640x480) {
    gfx.adapter_list[0].display_modes = {
        {1024, 768, 60, Gfx_format::x8r8g8b8}, {800, 600, 75, Gfx_format::r5g6b5},
        {1024, 768, 75, Gfx_format::x8r8g8b8}, {639, 480, 60, Gfx_format::x8r8g8b8},
        {640, 479, 60, Gfx_format::x8r8g8b8},  {640, 480, 60, Gfx_format::x8r8g8b8},
        {1024, 600, 60, Gfx_format::x1r5g5b5}, {800, 600, 60, Gfx_format::x8r8g8b8},
    };
    // A copy of the first adapter with its own modes. Its 1024x768 at 16 bits is found nowhere
    // else, so seeing it in the result proves that the second adapter is read too.
    platform::Gfx_adapter_info second = gfx.adapter_list[0];
    second.display_modes = {{1024, 768, 60, Gfx_format::r5g6b5}, {800, 600, 60, Gfx_format::x8r8g8b8}};
    gfx.adapter_list.push_back(second);
    EXPECT_EQ(list_display_modes(gfx),
              (std::vector<std::string>{"640x480 32 bits", "800x600 16 bits", "800x600 32 bits",
                                        "1024x768 16 bits", "1024x768 32 bits"}));

    write_file(options_path(), "display_width = 1024\ndisplay_height = 768\ndisplay_bits = 16\n");
    act(Dialog_action_kind::selection_made, configure::tabs, configure::tab_video);
    press(configure::ok);
    const Config saved = run();
    const auto& screen = *first_form().find(configure::screen_size);
    EXPECT_EQ(screen.items.front().text, "T:ui_use_desktop_resolution");
    // Size and depth must both match the file: 1024x768 is also in the list at 32 bits.
    EXPECT_EQ(screen.items[static_cast<std::size_t>(screen.selected)].text, "1024x768 16 bits");
    EXPECT_EQ(saved.display_width, 1024);
    EXPECT_EQ(saved.display_height, 768);
    EXPECT_EQ(saved.display_bits, 16);
}

// Row 0 stands for the desktop's own size, saved as 0 by 0. The depth comes from the desktop
// format, so the 32 bits in the file turn into 16.
TEST_F(Configuration, TheDesktopItemOnA16BitDesktopSavesZeroSizeAnd16Bits) {
    gfx.desktop.format = Gfx_format::r5g6b5;
    write_file(options_path(), "display_width = 800\ndisplay_height = 600\ndisplay_bits = 32\n");
    tab(configure::tab_video);
    act(Dialog_action_kind::selection_made, configure::screen_size, 0);
    press(configure::ok);
    const Config saved = run();
    EXPECT_EQ(saved.display_width, 0);
    EXPECT_EQ(saved.display_height, 0);
    EXPECT_EQ(saved.display_bits, 16);
}

TEST_F(Configuration, AntialiasingOffersOnlyTheLevelsTheHardwareTakesWindowedAndFullScreen) {
    // Windowed, 8 samples are refused (no quality level).
    gfx.adapter_list[0].devices[0].combos[0].multisample_qualities = {1, 1, 1, 0};
    // The four entries count the quality levels for no multisampling, 2x, 4x and 8x. Full screen
    // takes 8x here but the window does not, so 8x must be left out: a level is offered only if
    // both ways take it.
    gfx.adapter_list[0].devices[0].combos[1].multisample_qualities = {1, 1, 3, 1};
    write_file(options_path(), "antialiasing = 8\ndisplay_bits = 32\n");
    press(configure::ok);
    Config saved = run();
    const auto& aa = *first_form().find(configure::antialiasing);
    EXPECT_EQ(item_texts(aa), (std::vector<std::string>{"T:ui_off", "2x", "4x"}));
    EXPECT_EQ(aa.selected, 0) << "8x is not offered";
    // The file asked for 8x, which is not offered, so the dialog opens on off and OK saves that.
    EXPECT_EQ(saved.antialiasing, 0);
    EXPECT_EQ(saved.alpha2coverage, 0);

    // 4x saves the full-screen quality count less one; the chosen level comes back selected.
    tab(configure::tab_video);
    // Row 2 is 4x, after off and 2x.
    act(Dialog_action_kind::selection_made, configure::antialiasing, 2);
    press(configure::ok);
    saved = run();
    EXPECT_EQ(saved.antialiasing, 4);
    // Full screen has 3 quality levels at 4x, and the highest is saved counting from zero: 3 - 1 =
    // 2.
    EXPECT_EQ(saved.sample_quality, 2);
    EXPECT_EQ(saved.alpha2coverage, 1);
    // Opened again to show that the saved 4 leads back to row 2.
    press(configure::cancel);
    run();
    EXPECT_EQ(backend.shown_forms.back().find(configure::antialiasing)->selected, 2);
}

// OK on an untouched dialog leaves the option as the file had it when it already meant off (the default
// 1, or 0); Off chosen in place of a level saves 0.
TEST_F(Configuration, UntouchedOffKeepsTheOptionsOwnOffValue) {
    const struct {
        const char* file;
        int chosen; // the list row selected before OK, -1 untouched
        int saved;
    } cases[] = {{"antialiasing = 1\n", -1, 1}, {"antialiasing = 0\n", -1, 0}, {"antialiasing = 4\n", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case writes the whole file anew, so nothing saved by the case before carries over.
        write_file(options_path(), std::string(c.file) + "display_bits = 32\n");
        if (c.chosen >= 0) {
            tab(configure::tab_video);
            act(Dialog_action_kind::selection_made, configure::antialiasing, c.chosen);
        }
        press(configure::ok);
        const Config saved = run();
        EXPECT_EQ(saved.antialiasing, c.saved);
        EXPECT_EQ(saved.alpha2coverage, 0);
    }
}

// The 16-bit full-screen way takes no samples, so changing the depth must shrink the antialiasing
// list from four rows to one. The 4x chosen before no longer exists and falls back to off.
TEST_F(Configuration, ChoosingAScreenSizeRebuildsAntialiasingForItsDepth) {
    // Full screen 16 bits takes no multisampling at all.
    gfx.adapter_list[0].devices[0].combos[2].multisample_qualities = {1, 0, 0, 0};
    write_file(options_path(),
               "antialiasing = 4\ndisplay_width = 800\ndisplay_height = 600\ndisplay_bits = 32\n");
    tab(configure::tab_video);
    act(Dialog_action_kind::selection_made, configure::screen_size, 3); // 800x600 16 bits
    press(configure::ok);
    const Config saved = run();
    const auto& screen = *first_form().find(configure::screen_size);
    // Guards the row number used in the script above: if the adapter's modes changed, row 3 could
    // be another size and the later checks would mislead.
    ASSERT_EQ(screen.items[3].text, "800x600 16 bits");
    const auto& before = *first_form().find(configure::antialiasing);
    EXPECT_EQ(before.items.size(), 4u);
    EXPECT_EQ(before.selected, 2);
    // The form after the tab switch and the choice of size, thus before OK.
    const auto& after = *backend.shown_forms[2].find(configure::antialiasing);
    EXPECT_EQ(item_texts(after), (std::vector<std::string>{"T:ui_off"}));
    EXPECT_EQ(after.selected, 0);
    EXPECT_EQ(saved.display_bits, 16);
    EXPECT_EQ(saved.antialiasing, 0);
}

// Typing is not checked as it happens. Leaving the field puts back the stored value if the number
// is out of range, while OK brings it into range.
TEST_F(Configuration, FrameRateEditRefusesOutOfRangeOnLeavingAndClampsOnOk) {
    write_file(options_path(), "max_framerate = 60\n");
    tab(configure::tab_video);
    act(Dialog_action_kind::text_changed, configure::max_frame_rate, -1, "5");
    act(Dialog_action_kind::focus_lost, configure::max_frame_rate, -1, "5");
    act(Dialog_action_kind::text_changed, configure::max_frame_rate, -1, "5000");
    press(configure::ok);
    Config saved = run();
    // Right after typing the field still shows 5; the next form, after the focus is lost, shows 60
    // again.
    EXPECT_EQ(backend.shown_forms[2].find(configure::max_frame_rate)->text, "5");
    EXPECT_EQ(backend.shown_forms[3].find(configure::max_frame_rate)->text, "60") << "restored on leaving";
    // OK came without the field losing focus first, so 5000 was neither refused nor put back but
    // cut to 999.
    EXPECT_EQ(saved.max_framerate, 999);

    tab(configure::tab_video);
    // In range, so leaving the field stores 144, and this is the value that the unusable text
    // below falls back to.
    act(Dialog_action_kind::focus_lost, configure::max_frame_rate, -1, "144");
    act(Dialog_action_kind::text_changed, configure::max_frame_rate, -1, "abc");
    press(configure::ok);
    saved = run();
    EXPECT_EQ(saved.max_framerate, 144) << "a text that is no number keeps the stored value";
}

// Two boxes say the opposite of their option or the other way round: disable_blood is ticked when
// enable_blood is 0, and sound_variation is ticked when disable_frequency_variation is 0. The file
// starts both options off their usual side, so the checks catch a box that copies its option
// straight.
TEST_F(Configuration, CheckBoxesFollowTheirRulesIncludingTheInvertedOnes) {
    write_file(options_path(), "enable_blood = 0\ndisable_frequency_variation = 1\ncheat_mode = 0\n");
    act(Dialog_action_kind::toggled, configure::disable_blood, 0);
    act(Dialog_action_kind::toggled, configure::enable_cheats, 1);
    tab(configure::tab_audio);
    act(Dialog_action_kind::toggled, configure::sound_variation, 1);
    act(Dialog_action_kind::toggled, configure::disable_music, 1);
    press(configure::ok);
    Config saved = run();
    EXPECT_TRUE(first_form().find(configure::disable_blood)->checked);
    EXPECT_FALSE(first_form().find(configure::sound_variation)->checked);
    EXPECT_EQ(saved.enable_blood, 1);
    EXPECT_EQ(saved.cheat_mode, 1);
    EXPECT_EQ(saved.disable_frequency_variation, 0);
    EXPECT_EQ(saved.disable_music, 1);

    // The other direction: ticking the box must write 0 over the 1 saved by the first run.
    act(Dialog_action_kind::toggled, configure::disable_blood, 1);
    press(configure::ok);
    saved = run();
    EXPECT_EQ(saved.enable_blood, 0);
}

// With 128 MB the button raises detail from 30 to 80 and shadow quality from 0 to 1. The starting
// values differ from the results on purpose, so a button that did nothing would fail.
TEST_F(Configuration, AutoAdjustFitsTheOptionsToTheVideoMemory) {
    write_file(options_path(), "texture_detail = 30\nshadowmap_quality = 0\nfirst_time = 1\n");
    memory_text = "128.0 MB";
    press(configure::auto_adjust);
    press(configure::ok);
    const Config saved = run();
    // The form right after the button, before OK: the controls themselves must show the new
    // values, and not just the saved file.
    const platform::Dialog_form& adjusted = backend.shown_forms[1];
    EXPECT_EQ(adjusted.find(configure::texture_detail)->position, 80);
    EXPECT_EQ(adjusted.find(configure::texture_detail_value)->text, "80");
    EXPECT_EQ(adjusted.find(configure::shadow_quality)->selected, 1);
    EXPECT_EQ(saved.texture_detail, 80);
    EXPECT_EQ(saved.shadowmap_quality, 1);
    EXPECT_EQ(saved.first_time, 0);
}

// With plenty of memory the file's detail of 50 stays, so opening does not apply the full
// defaults. With 16 MB both detail and antialiasing drop to 0. Both runs end in Cancel, so the
// second one starts from the same file.
TEST_F(Configuration, OpeningAppliesOnlyTheLowMemoryRule) {
    write_file(options_path(), "texture_detail = 50\nantialiasing = 4\n");
    memory_text = "512.0 MB";
    press(configure::cancel);
    run();
    EXPECT_EQ(edited.texture_detail, 50);
    memory_text = "16.0 MB";
    press(configure::cancel);
    run();
    EXPECT_EQ(edited.texture_detail, 0);
    EXPECT_EQ(edited.antialiasing, 0);
}

TEST_F(Configuration, OkThatCannotWriteTheFileShowsWhyAndStaysOpen) {
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(options_path());
    act(Dialog_action_kind::selection_made, configure::language_list, 1); // Turkce
    press(configure::ok);
    press(configure::cancel);
    run();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_NE(boxes.requests[0].text.find(options_path()), std::string::npos) << boxes.requests[0].text;
    EXPECT_NE(boxes.requests[0].text.find("Is a directory"), std::string::npos) << boxes.requests[0].text;
    // One form at opening and one after each of the three actions. Had OK closed the dialog, the
    // Cancel would not have been played.
    EXPECT_EQ(backend.shown_forms.size(), 4u) << "the dialog stayed open for Cancel";
    // The new language was chosen but must take effect only after the options are saved, so a
    // failed write leaves the language alone and starts no restart.
    EXPECT_TRUE(languages_set.empty());
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(current_language_code, "en");
    std::filesystem::remove(options_path());
}

// OK with the language unchanged must neither write language.txt nor restart the program.
TEST_F(Configuration, LanguageListHoldsTheInstalledKnownLanguagesAndOkKeepingItDoesNotRestart) {
    press(configure::ok);
    run();
    const auto& list = *first_form().find(configure::language_list);
    EXPECT_EQ(item_texts(list), (std::vector<std::string>{"English", "Turkce"}));
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(restarting);
    EXPECT_FALSE(std::filesystem::exists(app_globals.user_folder() + "/language.txt"));
}

TEST_F(Configuration, ANewLanguageWritesLanguageTxtRestartsAndEndsTheLauncher) {
    // Queued for the configuration dialog, which does not open until the launcher's script presses
    // its button below.
    act(Dialog_action_kind::selection_made, configure::language_list, 1);
    press(configure::ok);

    Module_list modules;
    modules.count = 1;
    modules.names[0] = "Demo";
    // The launcher opens this dialog over itself.
    struct Configuring_launcher : Null_launcher_services {
        Configuring_launcher(platform::Dialog_backend& backend, const platform::Gfx_system& gfx,
                             Configuration_services& services)
            : backend(backend), gfx(gfx), services(services) {}
        bool has_configuration_dialog() override { return true; }
        // Opens the real dialog on the fixture's backend; the global function is named with ::
        // because this member has the same name.
        bool run_configuration_dialog() override {
            return ::run_configuration_dialog(backend, &gfx, services);
        }
        platform::Dialog_backend& backend;
        const platform::Gfx_system& gfx;
        Configuration_services& services;
    } launcher(backend, gfx, services);
    // The launcher has a backend of its own, so its button presses do not mix with the actions
    // waiting for the configuration dialog.
    platform::Scripted_dialog_backend launcher_backend;
    launcher_backend.script.push_back({Dialog_action_kind::pressed, launcher_configure_button, -1, {}});
    // Must never be reached: the restart ends the launcher with quit, while a launcher that stayed
    // open would go on to play.
    launcher_backend.script.push_back({Dialog_action_kind::pressed, launcher_play_button, -1, {}});
    EXPECT_EQ(run_launcher(launcher_backend, modules, launcher), launcher_result_quit);
    // The service is given the language's name from the list, whereas language.txt holds its short
    // code.
    EXPECT_EQ(languages_set, std::vector<std::string>{"Turkce"});
    EXPECT_EQ(read_file(app_globals.user_folder() + "/language.txt"), "tr");
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(std::filesystem::exists(options_path()));
}

// The restart is tried once and fails, so the dialog must not report that the program is
// restarting; that report is what would end the launcher.
TEST_F(Configuration, AFailedRestartKeepsTheLauncherOpen) {
    restart_works = false;
    act(Dialog_action_kind::selection_made, configure::language_list, 1);
    press(configure::ok);
    run();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(restarting);
}

// The limit is 31 bytes, not characters. Thirty letters and a 2-byte character make 32, so the
// whole character goes and 30 bytes remain. With 28 letters the 3-byte one ends exactly at 31 and
// stays, and only the z is cut.
TEST(Configuration_text, LanguageTextIsCutBetweenCodePoints) {
    const std::string turkish = "\xC3\xBC";          // 2 bytes
    const std::string wide = "\xE2\x82\xAC";         // 3 bytes
    const std::string thirty = std::string(30, 'a'); // one byte short of the limit
    EXPECT_EQ(cut_utf8("Turkce", 31), "Turkce");
    EXPECT_EQ(cut_utf8(thirty + "b", 31), thirty + "b");
    EXPECT_EQ(cut_utf8(thirty + turkish, 31), thirty);
    EXPECT_EQ(cut_utf8(std::string(29, 'a') + wide, 31), std::string(29, 'a'));
    EXPECT_EQ(cut_utf8(std::string(28, 'a') + wide + "z", 31), std::string(28, 'a') + wide);
}

// A full-screen lookup takes the count of its own format, so 4 samples give 3 at 32 bits and 0 at
// 16 bits. A windowed lookup may use another format's entry, and a sample count outside the table,
// such as 16, gives 0.
TEST(Multisample_levels, WindowedLooksAtOtherFormatsFullScreenOnlyAtItsOwn) {
    platform::Null_gfx_system gfx;
    platform::Gfx_adapter_info& adapter = gfx.adapter_list[0];
    adapter.devices[0].combos[1].multisample_qualities = {1, 2, 3, 4}; // full screen, 32 bits
    adapter.devices[0].combos[2].multisample_qualities = {1, 0, 0, 0}; // full screen, 16 bits
    // A reference device that does have a windowed 16-bit entry, with 9 levels. No case expects 9,
    // so the lookup must pass over this device even where its format would fit best.
    platform::Gfx_device_info reference = adapter.devices[0];
    reference.type = platform::Gfx_device_type::reference;
    reference.combos[0].back_buffer_format = Gfx_format::r5g6b5;
    reference.combos[0].multisample_qualities = {1, 9, 9, 9};
    adapter.devices.push_back(reference);
    const struct {
        Gfx_format format;
        bool windowed;
        int samples;
        int levels;
    } cases[] = {
        {Gfx_format::x8r8g8b8, false, 4, 3},  {Gfx_format::x8r8g8b8, true, 4, 1},
        {Gfx_format::r5g6b5, true, 4, 1}, // no windowed 16-bit way: the 32-bit one tells
        {Gfx_format::r5g6b5, false, 4, 0},    {Gfx_format::x1r5g5b5, false, 2, 0},
        {Gfx_format::x8r8g8b8, false, 16, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(multisample_quality_levels(adapter, c.format, c.windowed, c.samples), c.levels)
            << static_cast<int>(c.format) << (c.windowed ? " windowed " : " full screen ") << c.samples;
}
