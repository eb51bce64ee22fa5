// The game's own screens on the bundled module: the start-up window loads it and opens the main menu; a
// new game goes through the loading screen to the start menu; the escape menu saves it into slot 3 under
// a typed name and offers that name again; leaving for the main menu and restoring slot 3 from there
// brings back the state that was saved.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/support/test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Load_save_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_step.h"
#include "program/src/shell/Pending_join.h"
#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include "qor/ui/qorUI_manager.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class Main_menu_flow : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        clear_current_game();
        previous_folder = std::filesystem::current_path();
        std::filesystem::current_path(make_temp_dir("program"));
        if (!open_bundled_program_folder()) GTEST_SKIP() << "the content generator is not part of this build";
        ASSERT_TRUE(set_current_module("Duzeza"));
        char path[512];
        get_savegame_file_name(path, 3, "Duzeza");
        std::remove(path);
        starting_window_stays = false;
    }
    void TearDown() override {
        window_manager.delete_all_windows();
        clear_current_game();
        // The tables holding copies of resource meshes go before the resources.
        free_module_text_tables();
        skeleton_bodies.clear();
        module_mesh_table.destroy();
        current_module_name.clear();
        current_module_path.clear();
        std::filesystem::current_path(previous_folder);
        platform::clear_path_cache();
        Screens_test::TearDown();
    }
    // Frames until the window is on top; false after the limit.
    bool run_until(int id, int limit = 400) {
        for (int i = 0; i < limit && window_manager.current_window_id() != id; ++i)
            window_manager.update_current_window(0.016f);
        return window_manager.current_window_id() == id;
    }
    void click(qorWidget_base* widget) {
        ASSERT_NE(widget, nullptr);
        widget->post_event(widget_event_activated);
        window_manager.update_current_window(0.016f);
    }
    template <class Window> Window& window(int id) {
        return *static_cast<Window*>(window_manager.window(id));
    }

    std::filesystem::path previous_folder;
};

TEST_F(Main_menu_flow, NewGameSaveAsAndRestoreFromTheMainMenu) {
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_initial)) << "the main menu follows the loading";
    EXPECT_NE(log_text().find("loading time: "), std::string::npos);

    click(window<Initial_window>(window_initial).new_game_button);
    ASSERT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_NE(std::string(window<Loading_window>(window_loading).hint_label->display_text.c_str()).find("#"),
              std::string::npos)
        << "the module's hint";
    ASSERT_TRUE(run_until(window_menu)) << "the start menu";
    ASSERT_NE(current_game, nullptr);
    EXPECT_EQ(current_game->current_menu, 0);

    // Save As into slot 3 from the escape menu over the running game.
    current_game->save_anytime = 1;
    window<Escape_window>(window_escape).return_window = window_menu;
    window_manager.switch_to_window(window_escape);
    click(window<Escape_window>(window_escape).save_as_button);
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    auto& list = window<Load_save_window>(window_load_save);
    click(list.slot_buttons[3]);
    click(list.done_button);
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    auto& question = window<Yes_no_window>(window_question);
    question.text_box->set_text(qorString("Reed road"));
    click(question.first_button);
    window_manager.update_current_window(0.016f);
    ASSERT_EQ(window_manager.current_window_id(), window_escape);
    const std::string saved = current_game->dump_state();

    // Over it again: its name is offered.
    click(window<Escape_window>(window_escape).save_as_button);
    click(list.slot_buttons[3]);
    click(list.done_button);
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(question.text_box->display_text, qorString("Reed road"));
    click(question.second_button);

    // Away to the main menu, and back into the saved game.
    window_manager.switch_to_window(window_escape);
    click(window<Escape_window>(window_escape).exit_button);
    ASSERT_TRUE(run_until(window_initial));
    click(window<Initial_window>(window_initial).load_game_button);
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    ASSERT_NE(list.slot_buttons[3], nullptr);
    EXPECT_EQ(list.slots[3].save_name, qorString("Reed road"));
    click(list.slot_buttons[3]);
    click(list.done_button);
    ASSERT_EQ(window_manager.current_window_id(), window_loading);
    // The loader runs until done; the campaign map it opens is not in the table yet, so the window stays.
    for (int i = 0; i < 100 && window<Loading_window>(window_loading).loader; ++i)
        window_manager.update_current_window(0.016f);
    ASSERT_NE(current_game, nullptr);
    EXPECT_EQ(current_game->save_slot, 3);
    EXPECT_TRUE(current_game->dump_state() == saved) << "the restored game is the saved one";
}

// The server browser's switch to a server's module for a join waits for the next window step, when no
// window's frame runs: every window is made anew, the start-up window loads the module, and the join
// that waited for it goes on in the loading window.
TEST_F(Main_menu_flow, TheBrowsersModuleSwitchIsServedByTheNextWindowStepAndTheJoinGoesOn) {
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_initial));
    window_manager.switch_to_window(window_multiplayer_client);
    Game_window* const browser = window_manager.window(window_multiplayer_client);
    auto& client = window<Multiplayer_client_window>(window_multiplayer_client);
    client.browse_request = -1;
    client.join_server_module = "Duzeza";
    client.switch_module_answer = 0; // the player agreed to the switch
    pending_join.address = "127.0.0.1:7240";
    pending_join.active = 1;
    update_program_window(0.016f); // the browser's frame asks for the switch
    EXPECT_EQ(pending_join.active, 1) << "the join waits for the module";
    EXPECT_EQ(window_manager.current_window_id(), window_multiplayer_client);
    EXPECT_EQ(window_manager.window(window_multiplayer_client), browser)
        << "no window is made anew in a frame";

    client.tutorial_mark = 7; // the window made anew carries the mark it is made with
    update_program_window(0.016f);
    EXPECT_EQ(window_manager.window(window_multiplayer_client)->tutorial_mark, 99);
    EXPECT_EQ(window_manager.current_window_id(), window_starting) << "the start-up window loads the module";
    for (int i = 0; i < 400 && window_manager.current_window_id() != window_loading; ++i)
        update_program_window(0.016f);
    ASSERT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(window_manager.window(window_loading)->open_mode, loading_multiplayer);
    EXPECT_EQ(window_manager.window(window_loading)->return_window, window_initial);
    EXPECT_EQ(pending_join.active, 1);
    pending_join.clear();
}

// The tutorial's new game goes to the dispatcher as the loaded game's own: a talk of the game before that
// was left without its end does not end an encounter of the new one, and its menu is the new game's.
TEST_F(Main_menu_flow, TheTutorialsFirstActionKeepsNothingOfAnEarlierTalk) {
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_initial));
    pending_action_state.conversation_started = 1;
    open_loading_window(loading_tutorial, 0, window_initial);
    for (int i = 0; i < 400 && window<Loading_window>(window_loading).loader; ++i)
        window_manager.update_current_window(0.016f);
    ASSERT_NE(current_game, nullptr);
    EXPECT_EQ(pending_action_state.conversation_started, 0);
    EXPECT_EQ(meta_mission.ended, 0) << "no encounter of the new game was ended";
    EXPECT_EQ(meta_mission.menu_at_return, current_game->current_menu);
    EXPECT_NE(window_manager.current_window_id(), window_map);
}

// A save killed at each of its file steps leaves a slot that the main menu's Restore brings back whole:
// the game as it was saved before, or as the killed save would have saved it.
TEST_F(Main_menu_flow, ASaveKilledAtEachFileStepIsRestoredWholeFromTheMainMenu) {
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_initial));
    click(window<Initial_window>(window_initial).new_game_button);
    ASSERT_TRUE(run_until(window_menu));
    ASSERT_NE(current_game, nullptr);
    char path[512];
    get_savegame_file_name(path, 3, "Duzeza");
    ASSERT_EQ(save_game(3), 0);
    const std::string old_state = current_game->dump_state();
    std::string old_bytes;
    {
        std::ifstream in(path, std::ios::binary);
        old_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const struct {
        platform::File_step step;
        int skip;
    } kills[] = {{platform::File_step::open, 0},   {platform::File_step::write, 0},
                 {platform::File_step::fsync, 0},  {platform::File_step::close, 0},
                 {platform::File_step::link, 0},   {platform::File_step::rename, 0},
                 {platform::File_step::rename, 1}, {platform::File_step::sync_folder, 0}};
    int value = 500;
    for (const auto& kill : kills) {
        SCOPED_TRACE(static_cast<int>(kill.step) * 10 + kill.skip);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old_bytes;
        global_variables().set(9, ++value);
        const std::string new_state = current_game->dump_state();
        ASSERT_NE(new_state, old_state);
        platform::stop_at_file_step(kill.step, kill.skip);
        EXPECT_THROW(save_game(3), platform::File_step_stopped);
        platform::clear_file_step_fault();

        window_manager.switch_to_window(window_initial);
        ASSERT_TRUE(run_until(window_initial));
        click(window<Initial_window>(window_initial).load_game_button);
        ASSERT_EQ(window_manager.current_window_id(), window_load_save);
        auto& list = window<Load_save_window>(window_load_save);
        ASSERT_NE(list.slot_buttons[3], nullptr);
        EXPECT_FALSE(list.slots[3].wrong_file_type);
        click(list.slot_buttons[3]);
        click(list.done_button);
        ASSERT_EQ(window_manager.current_window_id(), window_loading);
        for (int i = 0; i < 100 && window<Loading_window>(window_loading).loader; ++i)
            window_manager.update_current_window(0.016f);
        ASSERT_NE(current_game, nullptr);
        EXPECT_EQ(current_game->save_slot, 3);
        const std::string restored = current_game->dump_state();
        EXPECT_TRUE(restored == old_state || restored == new_state) << "the restored game is one whole save";
    }
}

// A FIFO in a save slot's place neither holds up the main menu nor is read: its slot is taken, and
// Restore on it, as on a file whose header is not a save game's, says why and restores nothing.
TEST_F(Main_menu_flow, AFifoOrADamagedSaveIsListedAndRestoreSaysWhy) {
    char fifo[512];
    char damaged[512];
    get_savegame_file_name(fifo, 0, "Duzeza");
    get_savegame_file_name(damaged, 1, "Duzeza");
    std::remove(fifo);
    create_savegame_folders("Duzeza");
    ASSERT_EQ(::mkfifo(fifo, 0600), 0);
    std::ofstream(damaged, std::ios::binary) << "RIFF and then some bytes that are no save";
    struct Cleanup {
        std::string a, b;
        ~Cleanup() {
            std::remove(a.c_str());
            std::remove(b.c_str());
        }
    } cleanup{fifo, damaged};

    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_initial)) << "the main menu follows the loading";
    EXPECT_EQ(window<Initial_window>(window_initial).new_game_slot, 2);
    click(window<Initial_window>(window_initial).load_game_button);
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    auto& list = window<Load_save_window>(window_load_save);
    const struct {
        int slot;
        std::string said;
    } cases[] = {{0, std::string("The save slot ") + fifo + " is a FIFO, not a regular file."},
                 {1, std::string("The save file ") + damaged + " ends inside its header."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_NE(list.slot_buttons[c.slot], nullptr);
        EXPECT_TRUE(list.slots[c.slot].wrong_file_type);
        click(list.slot_buttons[c.slot]);
        click(list.done_button);
        EXPECT_EQ(window_manager.current_window_id(), window_load_save);
        UI_manager.flush_queued_messages();
        ASSERT_FALSE(UI_manager.history.empty());
        EXPECT_EQ(UI_manager.history.back(), qorString(c.said.c_str()));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

} // namespace
