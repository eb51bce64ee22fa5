/*
 * Drives the main menu, the escape menu and the start-up and loading screens through their buttons
 * and keys, and checks where each one leads and what becomes of the running game. The windows read
 * global state such as the module settings, the slot files and the network role, mostly when they
 * are entered, so a test sets that state first and then switches to the window. A click is posted
 * as an event and takes effect in the next frame. Many destinations are probes, where only the
 * window's id, open mode and return window matter. Since the globals outlast a test, the fixture
 * and the longer tests put them back.
 */
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/support/test_support.h"

#include "platform/system/User_folders.h"
#include "platform/window/Key_codes.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Troop.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/data/Module_loader.h"
#include "program/src/services/System_service.h"
#include "program/src/shell/Pending_join.h"
#include "platform/gfx/Recording_render.h"
#include "platform/system/Path_resolver.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorResource_manager.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Frame_state.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The main menu, the escape menu and the start-up and loading screens over a game the windows own.
class Main_menu : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (const char* name :
             {"p_main_menu_background_picture", "tessaran_logo", "white_plane", "load_window", "short_button",
              "short_button_down", "restore_game_panel", "restore_game_panel_down"})
            add_piece(name, 0.1f, 0.05f);
        current_module_name = "Duzeza";
        module_settings = Module_settings();
        // With no presentation in the table the main menu finds no custom battle, and its button
        // starts out disabled.
        presentation_table.count = 0;
        for (std::int32_t& code : presentation_table.engine_codes)
            code = -1;
        current_game->module_name = "Duzeza";
        // The quit button's test leaves this flag set, so it is cleared both before and after each
        // test.
        game_quit_requested = false;
        // The first free slot and the disabled new game button both depend on which files exist,
        // so every test starts with all slots empty.
        for (int slot = 0; slot < savegame_slot_count; ++slot)
            std::remove(slot_path(slot).c_str());
    }
    void TearDown() override {
        game_quit_requested = false;
        network_context().manager.mode = network_mode_none;
        // A fault that no save has used up would otherwise make a file step of a later test fail.
        platform::clear_file_step_fault();
        Screens_test::TearDown();
    }
    static std::string slot_path(int slot) {
        char path[512];
        get_savegame_file_name(path, slot, "Duzeza");
        return path;
    }
    // A header without game data is enough for the main menu to count the slot as taken.
    static void write_slot(int slot, std::uint32_t version = savegame_file_version) {
        create_savegame_folders("Duzeza");
        Savegame_header header;
        header.file_version = version;
        header.module_version = 1;
        header.save_name = ("save " + std::to_string(slot)).c_str();
        qorIO_binary_stream bytes;
        write_savegame_header(header, bytes);
        std::ofstream(slot_path(slot), std::ios::binary).write(bytes.buffer.c_str(), bytes.buffer.length());
    }
    // The cast is unchecked, so the id must belong to a window of the type asked for. Tests that
    // put a probe at window_loading read it through window_manager and not through loading().
    template <class Window> Window& window(int id) {
        return *static_cast<Window*>(window_manager.window(id));
    }
    Initial_window& menu() { return window<Initial_window>(window_initial); }
    Loading_window& loading() { return window<Loading_window>(window_loading); }
    Escape_window& escape() { return window<Escape_window>(window_escape); }
    // Keys are released after the update, so that a press is seen by one frame and does not carry
    // over into the next round of a loop.
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }
};

TEST_F(Main_menu, VersionsOfTheModule) {
    // The thousands stand before the point and the rest after it. 1234 gives 1 and 234; 1200 is
    // shortened to "1.2", while 1030 keeps all three digits as "1.030".
    EXPECT_EQ(module_version_text(1200), qorString("1.2"));
    EXPECT_EQ(module_version_text(1234), qorString("1.234"));
    EXPECT_EQ(module_version_text(1030), qorString("1.030"));
    // The format wraps both version lines: the program's own becomes "v0.8", and the module's
    // becomes "v1.234" with the module's name in front.
    language_string_table.set_text(qorString("ui_version_value"), qorString("v%s"));
    // The module's game variables say where the line goes: without the entry there is none.
    set_game_variable("initial_module_version_info_position_x", "0.7");
    // The position is set for all three cases, so a missing line comes from the case itself:
    // version 0 in the second, the module Duzeza in the third.
    struct Case {
        const char* module;
        int version;
        const char* shown; // null: no module version line
    } cases[] = {{"Marsh", 1234, "Marsh v1.234"}, {"Marsh", 0, nullptr}, {"Duzeza", 1200, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        current_module_name = c.module;
        module_version = c.version;
        // Entering the menu again is what makes it take up the changed module name and version.
        window_manager.switch_to_window(window_initial);
        EXPECT_EQ(menu().version_label->display_text, qorString("v0.8"));
        if (c.shown) {
            ASSERT_NE(menu().module_version_label, nullptr);
            EXPECT_EQ(menu().module_version_label->display_text, qorString(c.shown));
        } else {
            EXPECT_EQ(menu().module_version_label, nullptr);
        }
    }
    // The module and version are those of the first case, which did show a line, so only the
    // missing position can explain its absence.
    Game_variables.clear();
    current_module_name = "Marsh";
    module_version = 1234;
    window_manager.switch_to_window(window_initial);
    EXPECT_EQ(menu().module_version_label, nullptr) << "the module's variables place no such line";
    // This fixture does not reset the module version, so it is put back here for the tests that
    // follow.
    module_version = 0;
}

TEST_F(Main_menu, ButtonsFollowTheModule) {
    module_settings.has_tutorial = 0;
    module_settings.has_multiplayer = 0;
    window_manager.switch_to_window(window_initial);
    // A module without a tutorial or multiplayer gets no such button at all, whereas the custom
    // battle button is made and only disabled.
    EXPECT_EQ(menu().tutorial_button, nullptr);
    EXPECT_EQ(menu().multiplayer_button, nullptr);
    ASSERT_NE(menu().new_game_button, nullptr);
    EXPECT_FALSE(menu().new_game_button->state_flags & widget_disabled);
    EXPECT_TRUE(menu().custom_battle_button->state_flags & widget_disabled)
        << "no custom battle presentation";
    EXPECT_EQ(menu().new_game_slot, 0);

    // With every slot taken a new game has nowhere to go.
    for (int slot = 0; slot < savegame_slot_count; ++slot)
        if (slot != 4) write_slot(slot);
    // The menu looks for a free slot when it is entered, so it has to be opened again after the
    // files change. All slots but 4 are taken, which makes 4 the first free one.
    window_manager.switch_to_window(window_initial);
    EXPECT_EQ(menu().new_game_slot, 4);
    write_slot(4);
    window_manager.switch_to_window(window_initial);
    // No free slot is told by -1, and the button must then be disabled, as the loading window
    // would have no slot to start the game in.
    EXPECT_EQ(menu().new_game_slot, -1);
    EXPECT_TRUE(menu().new_game_button->state_flags & widget_disabled);
}

TEST_F(Main_menu, ButtonsOpenTheirWindows) {
    // Tells whether the click gives up the running game. In the table the rows that open the
    // loading window delete it, and those that open another window keep it.
    enum Game_after { deleted, kept };
    struct Case {
        // A pointer to member lets the table name a button before the menu is entered; the button
        // itself is looked up in each round, after the switch.
        qorSimple_button* Initial_window::*button;
        int window;
        int mode;      // the loading window's, -1 when it is not opened
        int return_to; // the opened window's return window
        Game_after game;
        int role; // the network role after the click, the multiplayer screens having left it at server
    } cases[] = {
        {&Initial_window::tutorial_button, window_loading, loading_tutorial, window_initial, deleted,
         network_mode_none},
        {&Initial_window::new_game_button, window_loading, loading_new_campaign, NO_RETURN_WINDOW, deleted,
         network_mode_none},
        {&Initial_window::multiplayer_button, window_loading, loading_multiplayer, window_initial, deleted,
         network_mode_server},
        {&Initial_window::load_game_button, window_load_save, -1, window_initial, kept, network_mode_none},
        {&Initial_window::custom_battle_button, window_loading, loading_quick_battle, window_initial, deleted,
         network_mode_none},
        {&Initial_window::credits_button, 23, -1, window_initial, kept, network_mode_server},
        {&Initial_window::options_button, window_options, -1, window_initial, kept, network_mode_server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // A round that opened the loading window has deleted the game, and without a new one the
        // next round could not tell kept from deleted.
        if (!current_game) game_session().set_game(std::make_unique<Game>());
        probe(c.window);
        // Four rounds share this window. Starting each from NO_RETURN_WINDOW keeps the value of an
        // earlier round from passing for the one set by this click.
        if (c.window == window_loading) probe(window_loading).return_window = NO_RETURN_WINDOW;
        // The role is set twice: client before the switch, to see that entering the menu resets
        // it, and server afterwards, to see which buttons reset it again and which leave it alone.
        network_context().manager.mode = network_mode_client;
        window_manager.switch_to_window(window_initial);
        EXPECT_EQ(network_context().manager.mode, network_mode_none) << "the menu itself is single player";
        network_context().manager.mode = network_mode_server;
        // Marked as started so that the check below can see it change: the buttons that delete the
        // game clear it, the others leave it at 1.
        menu().scene_started = 1;
        // The custom battle button is disabled without a presentation, so each button is enabled
        // before its event is posted.
        ASSERT_NE(menu().*c.button, nullptr);
        (menu().*c.button)->enable();
        (menu().*c.button)->post_event(widget_event_activated);
        frame();
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(window_manager.window(c.window)->return_window, c.return_to);
        EXPECT_EQ(current_game != nullptr, c.game == kept);
        EXPECT_EQ(menu().scene_started, c.game == kept ? 1 : 0);
        EXPECT_EQ(network_context().manager.mode, c.role);
        // A mode of -1 marks the rows that do not open the loading window, where there is no open
        // mode to compare.
        if (c.mode >= 0) {
            EXPECT_EQ(window_manager.window(window_loading)->open_mode, c.mode);
        }
    }
    network_context().manager.mode = network_mode_none;
    window_manager.switch_to_window(window_initial);
    menu().quit_button->post_event(widget_event_activated);
    frame();
    // Quitting only raises a flag here; the test can go on after the click.
    EXPECT_TRUE(game_quit_requested);
}

TEST_F(Main_menu, NewGameLoadsIntoTheFirstFreeSlot) {
    // Slots 0 and 2 are taken, so the first free one is the gap at 1 and not the slot after the
    // last file. The menu hands that number to the loading window as slot_index.
    write_slot(0);
    write_slot(2);
    window_manager.switch_to_window(window_initial);
    menu().new_game_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(loading().slot_index, 1);
    EXPECT_EQ(loading().open_mode, loading_new_campaign);
}

TEST_F(Main_menu, EscapeMenuReturnsByButtonAndKeys) {
    probe(6);
    // The 0 stands for the return button; the other two rounds press a key. All three have to lead
    // to the same window.
    for (int key : {0, key_escape, key_gamepad_start}) {
        SCOPED_TRACE(key);
        window_manager.switch_to_window(window_escape);
        // Set after the switch, unlike the slot list's return window: the escape menu needs it
        // only when it is left.
        escape().return_window = 6;
        if (key)
            press_key(key);
        else
            escape().return_button->post_event(widget_event_activated);
        frame();
        EXPECT_EQ(window_manager.current_window_id(), 6);
    }
}

TEST_F(Main_menu, EscapeMenuSavingButtons) {
    // Without save_anytime the plain save button is not made, but saving on the way out stays
    // possible.
    current_game->save_anytime = 0;
    window_manager.switch_to_window(window_escape);
    EXPECT_EQ(escape().save_button, nullptr);
    EXPECT_FALSE(escape().save_exit_button->state_flags & widget_disabled);
    EXPECT_EQ(UI_manager.scaled_layout_force, 1);

    current_game->save_anytime = 1;
    // Here the saving buttons are made and disabled, save and exit among them, while the ways
    // back, to the options and out stay open.
    current_game->special_start = 1; // a quick battle's game
    window_manager.switch_to_window(window_escape);
    ASSERT_NE(escape().save_button, nullptr);
    EXPECT_TRUE(escape().save_button->state_flags & widget_disabled);
    EXPECT_TRUE(escape().save_as_button->state_flags & widget_disabled);
    EXPECT_TRUE(escape().save_exit_button->state_flags & widget_disabled);
    EXPECT_FALSE(escape().return_button->state_flags & widget_disabled);
    EXPECT_FALSE(escape().options_button->state_flags & widget_disabled);
    EXPECT_FALSE(escape().exit_button->state_flags & widget_disabled);
}

TEST_F(Main_menu, EscapeMenuSavesOnlyWhenTheSaveSucceeds) {
    // A text of its own, so that the escape menu's success message cannot be mistaken for the
    // message of the failed save.
    language_string_table.set_text(qorString("ui_game_saved"), qorString("Saved."));
    current_game->save_anytime = 1;
    current_game->save_slot = 2;
    probe(6);
    // A failed write: the save's own message, the game and the screen stay.
    platform::fail_file_step(platform::File_step::write);
    window_manager.switch_to_window(window_escape);
    escape().return_window = 6;
    escape().save_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_escape);
    ASSERT_EQ(UI_manager.history.size(), 1u) << "the save's own line, not the escape menu's \"Saved.\"";
    EXPECT_EQ(UI_manager.history.back(), qorString("Error: Unable to save game!!!!!"));
    // The failed save must not leave a file in the slot, or the slot would be listed as taken.
    // SetUp removed any earlier file, so a file found here would come from this save.
    std::FILE* none = std::fopen(slot_path(2).c_str(), "rb");
    EXPECT_EQ(none, nullptr);
    if (none) std::fclose(none);

    escape().save_exit_button->post_event(widget_event_activated);
    // A fault serves for one failure, so it is armed again for the second save. The third save
    // below succeeds without the fault being cleared in between. Arming it after the event is
    // posted is early enough, since the save runs in the frame.
    platform::fail_file_step(platform::File_step::write);
    frame();
    EXPECT_NE(current_game, nullptr) << "save and exit keeps the game when the save failed";
    EXPECT_EQ(window_manager.current_window_id(), window_escape);

    // With no fault armed the same button now writes the file, shows "Saved." and returns to
    // window 6, which the two failed saves did not do.
    escape().save_button->post_event(widget_event_activated);
    frame();
    UI_manager.flush_queued_messages();
    EXPECT_EQ(window_manager.current_window_id(), 6);
    ASSERT_FALSE(UI_manager.history.empty());
    EXPECT_EQ(UI_manager.history.back(), qorString("Saved."));
    std::FILE* saved = std::fopen(slot_path(2).c_str(), "rb");
    EXPECT_NE(saved, nullptr);
    if (saved) std::fclose(saved);
}

TEST_F(Main_menu, SaveAndExitLeavesForTheMainMenuThroughTheLoadingWindow) {
    probe(window_loading);
    // Both buttons delete the game and go to the main menu by way of the loading window; the only
    // difference is whether slot 5 is written.
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        // The first round gives up the game that SetUp prepared, so the second makes a new one,
        // and the fields the save uses are set in every round.
        if (!current_game) game_session().set_game(std::make_unique<Game>());
        current_game->module_name = "Duzeza";
        current_game->save_anytime = 1;
        current_game->save_slot = 5;
        // The first round writes this file, and it would make the second round, which must not
        // save, look as if it had.
        std::remove(slot_path(5).c_str());
        window_manager.switch_to_window(window_escape);
        (save ? escape().save_exit_button : escape().exit_button)->post_event(widget_event_activated);
        frame();
        EXPECT_EQ(current_game, nullptr);
        EXPECT_EQ(window_manager.current_window_id(), window_loading);
        EXPECT_EQ(window_manager.window(window_loading)->open_mode, loading_main_menu);
        std::FILE* file = std::fopen(slot_path(5).c_str(), "rb");
        EXPECT_EQ(file != nullptr, save);
        if (file) std::fclose(file);
    }
}

TEST_F(Main_menu, LoadingHints) {
    language_string_table.set_text(qorString("ui_hint"), qorString("Hint"));
    language_string_table.set_text(qorString("hint_1"), qorString("Salt first."));
    // A count of zero or less gives an empty text and so never reaches the draw, where it would be
    // the divisor.
    EXPECT_EQ(loading_hint_text(0), qorString());
    EXPECT_EQ(loading_hint_text(-2), qorString());
    const std::uint32_t before = Random_seed;
    EXPECT_EQ(loading_hint_text(1), qorString("Hint #1: Salt first."));
    EXPECT_EQ(Random_seed, before) << "one hint draws nothing";
    // Seeded from the timer: 1000 gives the first draw 3304 (mod 3 = 1), the second hint, which has no text.
    hold_milliseconds([] { return std::uint32_t{1000}; });
    // Index 1 is shown to the player as #2, since hints are numbered from one. No text is set for
    // hint_2, so its key appears in place of it.
    EXPECT_EQ(loading_hint_text(3), qorString("Hint #2: hint_2"));
    // The held clock is taken away again, so that later code does not get the fixed 1000.
    hold_milliseconds(nullptr);
    // One step of the generator from 1000 gives 216544011, whose bits from the sixteenth up are
    // the 3304 used above. A second draw would have moved the seed on.
    EXPECT_EQ(Random_seed, 1000u * 214013u + 2531011u);
}

TEST_F(Main_menu, LoadingScreenHintPlaneAndFallbackPicture) {
    probe(window_initial);
    language_string_table.set_text(qorString("hint_1"), qorString("Salt first."));
    // With no hints the label is empty and has no plane behind it; with one hint it has both. The
    // root's background is there in either round.
    for (int hints : {0, 1}) {
        SCOPED_TRACE(hints);
        module_settings.num_hints = hints;
        // The mode is set before the switch, as the loading window is opened here directly and not
        // through open_loading_window.
        loading().open_mode = loading_main_menu;
        window_manager.switch_to_window(window_loading);
        EXPECT_EQ(loading().hint_label->display_text.is_empty(), hints == 0);
        EXPECT_EQ(loading().hint_label->meshes[widget_slot_background] != nullptr, hints == 1);
        ASSERT_NE(loading().root->meshes[widget_slot_background], nullptr) << "the grey quad stands in";
        window_manager.switch_to_window(window_initial);
    }
    const std::string log = log_text();
    const std::string line = "This module does not have a valid \"loading_background\" module_mesh";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos);
    // The screen was entered twice, so a second copy of the line would show up in a search that
    // starts just past the first.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once per run";
}

TEST_F(Main_menu, StartupScreenWithoutItsPicture) {
    window_manager.switch_to_window(window_starting);
    Starting_window& start = *starting_window();
    // The label's colour depends on whether the background mesh was found: this one goes with the
    // missing picture, the other follows once the piece has been added.
    EXPECT_EQ(start.status_label->colour, 0xFFFF0000u);
    EXPECT_NE(log_text().find("Could not load \"load_menu_back_a\" mesh"), std::string::npos);
    ASSERT_NE(start.root->meshes[widget_slot_background], nullptr);
    add_piece("load_menu_back_a", 1.0f, 0.75f);
    window_manager.switch_to_window(window_starting);
    EXPECT_EQ(starting_window()->status_label->colour, 0xFFBBAA22u);
    probe(window_initial);
    // The loading time is in the log once the start-up window has been left for the main menu.
    window_manager.switch_to_window(window_initial);
    EXPECT_NE(log_text().find("loading time: "), std::string::npos);
}

// A module switched to for a join brings its own effect file: once it has loaded, the effect file is
// compiled again from the joined module's folder (its own zrv.fx, where the old module's came from the
// old folder), its techniques bound again and the post effects loaded again, before the join goes on in
// the loading window.
TEST_F(Main_menu, AJoinedModulesEffectFileReplacesTheOldOnesOnceItHasLoaded) {
    // The techniques are bound to the main effect, as the program's render host hands it out.
    struct Effect_host : Null_render_host {
        // The leading colons are needed: inside this struct the bare name is the member function,
        // not the global effect.
        platform::Gfx_effect* main_effect() override { return ::main_effect; }
    } host;
    // Declared after host, so it is destroyed first and never outlives the object it refers to.
    const Scoped_render_host scoped_host(host);
    qorHLSLTechnique* technique = resource_manager.get_technique("def_shader");

    const std::filesystem::path previous_folder = std::filesystem::current_path();
    // The module folders below are relative paths, so the test moves into a temporary folder. The
    // path cache is cleared with each change of folder, because what it holds was found from the
    // previous one.
    std::filesystem::current_path(make_temp_dir("join_effect"));
    platform::clear_path_cache();
    // Both modules get the same bytes, so only the path in the device's journal tells which
    // module's file was compiled.
    const std::string effect = read_file(std::string(SORV_GENERATED_DIR) + "/zrv_2a.fxo");
    for (const char* module : {"Old", "Joined"})
        write_file(std::string("Modules/") + module + "/zrv.fx", effect);
    // The post effects come from the program's folder.
    for (const char* name : {"earlyZ.fxo", "postFX.fx"})
        write_file(name, read_file(std::string(SORV_GENERATED_DIR) + "/" + name));
    platform::Recording_render_device device;
    platform::Gfx_caps caps;
    caps.vertex_shader_version = caps.pixel_shader_version = 0x300;
    caps.pixel_shader_temporaries = 32;
    renderer_init_device_objects(&device, nullptr, caps, {});

    const bool saved_effects = effects_enabled;
    const qorString saved_folder = resource_manager.module_folder;
    // Only a join with effects on compiles anything. A join with effects off still goes on to the
    // loading window, and effects on without a join lead to the main menu with no second compile.
    struct Case {
        bool join, effects;
        std::vector<std::string> effect_files; // in the order they are compiled
        bool techniques_bound;
        int window;
    } cases[] = {
        {true,
         true,
         {"effect Modules/Joined/zrv.fx", "effect earlyZ.fxo", "effect postFX.fx"},
         true,
         window_loading},
        {true, false, {}, false, window_loading},
        {false, true, {}, false, window_initial},
    };
    probe(window_initial);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.join << c.effects);
        effects_enabled = c.effects;
        // The old module's effect is in use; the switch for the join points the resources at the new one.
        resource_manager.module_folder = "Modules/Old/";
        // Compiled while the folder still points at the old module, so that each round starts with
        // an effect in use that does not come from the joined one.
        ASSERT_EQ(::init_main_effect(), 0) << Engine_log.buffer.c_str();
        resource_manager.module_folder = "Modules/Joined/";
        // Cleared after the old module's effect has been compiled, so that the journal holds only
        // what the update below does.
        device.journal.clear();
        // The handles are dropped so that a bound technique after the update can only have been
        // bound by it.
        technique->clear_handles(true);
        pending_join.active = c.join ? 1 : 0;
        window_manager.switch_to_window(window_starting);
        Starting_window& start = *starting_window();
        // A loader that has already finished lets a single update take the path that follows a
        // completed load, without reading a module.
        start.loader = std::make_unique<Module_loader>();
        start.loader->load_step = 11; // every step done
        start.update(0.02f);
        // The lists are compared in order: the main effect comes first, from the joined module's
        // folder, and then the two post effect files from the program's folder.
        EXPECT_EQ(device.lines("effect "), c.effect_files);
        EXPECT_EQ(technique->resolved != 0 && technique->main != platform::no_technique, c.techniques_bound);
        EXPECT_EQ(window_manager.current_window_id(), c.window);
    }
    pending_join.clear();
    effects_enabled = saved_effects;
    // The device is a local of this test, so the objects made on it have to go before the test
    // ends.
    reset_device_objects();
    shadow_map.choose_size(0, 1024, 1024); // the map's size before any device
    resource_manager.module_folder = saved_folder;
    // The working folder goes back first and the cache is cleared after it, so that later tests
    // find their files from their own folder.
    std::filesystem::current_path(previous_folder);
    platform::clear_path_cache();
}

TEST_F(Main_menu, FailedLoadOpensTheMainMenu) {
    probe(window_initial);
    destroy_game();
    // SetUp has removed the file of slot 7, so there is nothing to load, and with the game
    // destroyed there is none to fall back on.
    open_loading_window(loading_saved_game, 7);
    // The failure may take a few frames to show. The loop stops as soon as the window changes, and
    // the limit of three keeps a screen that never leaves from hanging the test.
    for (int i = 0; i < 3 && window_manager.current_window_id() == window_loading; ++i)
        frame();
    EXPECT_EQ(window_manager.current_window_id(), window_initial);
    EXPECT_EQ(current_game, nullptr);
}

} // namespace
