/*
 * Drives the window that lists the save slots by posting widget events and stepping the window
 * manager a frame at a time. Most tests write slot files to disk, open the list with a return
 * window that decides between loading and saving, click, and then look at the grid, the files and
 * the current window. Saving and deleting pass through the question window, whose answer the list
 * acts on in a later frame. The last test checks the cleaning of typed names without any window.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Load_save_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

class Save_list : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (const char* name : {"load_window", "short_button", "short_button_down", "restore_game_panel",
                                 "restore_game_panel_down"})
            add_piece(name, 0.1f, 0.05f);
        // Each key is its own text, so a check against "ui_restore" or "ui_save" tells which
        // string the window asked for.
        for (const char* key : {"ui_empty_slot", "ui_restore", "ui_save", "ui_ok", "ui_cancel", "ui_yes",
                                "ui_no", "ui_error_removing_file", "ui_game_saved"})
            language_string_table.set_text(qorString(key), qorString(key));
        current_module_name = "Duzeza";
        // The same number that write_slot puts into module_version, which leaves the file version
        // as the only difference between a good slot and an incompatible one.
        compatible_savegame_module_version = 1;
        current_game->module_name = "Duzeza";
        current_game->troops = std::make_unique<Troop[]>(1);
        current_game->troop_count = 1;
        // The list offers this name when an empty slot is saved to.
        current_game->troops[0].set_name("Ilka");
        // Slot files outlast a test, and one left by an earlier test would fill a slot that the
        // next expects to be empty.
        for (int slot = 0; slot < savegame_slot_count; ++slot)
            std::remove(path(slot).c_str());
        probe(window_escape);
        probe(window_initial);
        probe(window_loading);
    }
    static std::string path(int slot) {
        char text[512];
        get_savegame_file_name(text, slot, "Duzeza");
        return text;
    }
    static bool exists(int slot) {
        struct stat info;
        return ::stat(path(slot).c_str(), &info) == 0;
    }
    // Writes a header with no game behind it. That is enough for the list, and a restore here is
    // followed only as far as the opening of the loading window.
    static void write_slot(int slot, const char* name, std::uint32_t version = savegame_file_version) {
        create_savegame_folders("Duzeza");
        Savegame_header header;
        header.file_version = version;
        header.module_version = 1;
        header.save_name = name;
        qorIO_binary_stream bytes;
        write_savegame_header(header, bytes);
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before the list reads it.
        std::ofstream(path(slot), std::ios::binary).write(bytes.buffer.c_str(), bytes.buffer.length());
    }
    Load_save_window& list() {
        return *static_cast<Load_save_window*>(window_manager.window(window_load_save));
    }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }
    // The return window has to be set before the switch, because the list takes its mode from it
    // on opening: window_initial gives loading, window_escape gives saving.
    void open(int return_to) {
        list().return_window = return_to;
        window_manager.switch_to_window(window_load_save);
    }
    // The event is only posted here and handled in the frame that follows. A failed assertion
    // leaves this helper alone, and the calling test goes on.
    void click(qorWidget_base* widget) {
        ASSERT_NE(widget, nullptr);
        widget->post_event(widget_event_activated);
        frame();
    }
    void frame() {
        window_manager.update_current_window(0.016f);
        // Released after the update, so that a pressed key counts for one frame.
        release_keys();
    }
    // The question window answers with its first (0) or second (1) button.
    void answer(int button) {
        ASSERT_EQ(window_manager.current_window_id(), window_question);
        click(button == 0 ? question().first_button : question().second_button);
    }
    // A slot that the grid leaves out has a null pointer in slot_buttons, so the array is always
    // counted over its full length.
    static int buttons(const Load_save_window& w) {
        int n = 0;
        for (const qorSimple_button* b : w.slot_buttons)
            n += b != nullptr;
        return n;
    }
};

TEST_F(Save_list, LoadModeListsTheFilesSaveModeEverySlot) {
    write_slot(1, "Ferry");
    write_slot(7, "Marsh");
    open(window_initial);
    EXPECT_FALSE(list().save_mode);
    EXPECT_EQ(buttons(list()), 2);
    // Buttons keep the index of their slot: the files in slots 1 and 7 are not packed into places
    // 0 and 1.
    EXPECT_NE(list().slot_buttons[1], nullptr);
    EXPECT_NE(list().slot_buttons[7], nullptr);
    EXPECT_EQ(list().done_button->display_text, qorString("ui_restore"));
    // No slot is selected yet, so there is nothing to restore or delete.
    EXPECT_TRUE(list().done_button->state_flags & widget_disabled);
    EXPECT_TRUE(list().delete_button->state_flags & widget_disabled);

    open(window_escape);
    EXPECT_TRUE(list().save_mode);
    EXPECT_EQ(buttons(list()), savegame_slot_count);
    EXPECT_EQ(list().done_button->display_text, qorString("ui_save"));
    // An empty slot's selection allows saving, not deleting; the last click of a frame wins.
    list().slot_buttons[1]->post_event(widget_event_activated);
    click(list().slot_buttons[2]);
    EXPECT_EQ(list().selected_slot, 2);
    EXPECT_EQ(list().slot_buttons[1]->int_value, 0);
    EXPECT_EQ(list().slot_buttons[2]->int_value, 1);
    EXPECT_FALSE(list().done_button->state_flags & widget_disabled);
    EXPECT_TRUE(list().delete_button->state_flags & widget_disabled);
    // The Delete key does nothing while the delete button is disabled.
    press_key(key_delete);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_load_save);
}

TEST_F(Save_list, AnUnreadableSaveIsNotLoaded) {
    // The slot is still listed and can be selected; the differing file version is what stops the
    // restore.
    write_slot(3, "Old", 700);
    write_slot(4, "Good");
    open(window_initial);
    click(list().slot_buttons[3]);
    EXPECT_TRUE(list().slots[3].incompatible_file_version);
    click(list().done_button);
    EXPECT_EQ(window_manager.current_window_id(), window_load_save);
    // The refusal has to come before the running game is given up, or the player would be left in
    // the list without one.
    EXPECT_NE(current_game, nullptr);

    click(list().slot_buttons[4]);
    click(list().done_button);
    EXPECT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(window_manager.window(window_loading)->open_mode, loading_saved_game);
    EXPECT_EQ(current_game, nullptr) << "the loaded game replaces it";
}

TEST_F(Save_list, SavingOffersANameAndWritesTheSlot) {
    current_game->save_anytime = 1;
    write_slot(2, "Ferry");
    // Slot 2 holds a file, so its own name is offered; slot 3 is empty, so the name of troop 0 is.
    struct Case {
        int slot;
        const char* offered;
    } cases[] = {{2, "Ferry"}, {3, "Ilka"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        open(window_escape);
        click(list().slot_buttons[c.slot]);
        click(list().done_button);
        ASSERT_EQ(window_manager.current_window_id(), window_question);
        EXPECT_EQ(question().text_box->display_text, qorString(c.offered));
        // Cancelled: the answer stays 1 and nothing is written.
        answer(1);
        EXPECT_EQ(list().save_answer, 1);
        // The question has only stored its answer; the list, current again, acts on it in this
        // frame.
        frame();
        EXPECT_EQ(window_manager.current_window_id(), window_load_save);
        EXPECT_EQ(exists(3), false);
    }
    // Slot 3 is still selected from the last round, so the question opens without another click on
    // the slot.
    click(list().done_button);
    // The control byte and the line break are dropped and the space stays, which gives "Reed
    // road".
    question().text_box->set_text(qorString("Reed\x01 road\n"));
    answer(0);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_escape);
    EXPECT_TRUE(exists(3));
    EXPECT_EQ(current_game->save_name, qorString("Reed road"));
    // Read back from disk, so the cleaned name is checked in the file's header as well as in the
    // running game.
    Savegame_slot_entry entries[savegame_slot_count];
    read_savegame_slot_list(entries, "Duzeza");
    EXPECT_EQ(entries[3].save_name, qorString("Reed road"));
}

TEST_F(Save_list, DeletingAsksThenRemovesOnlyThatSlot) {
    write_slot(0, "Keep");
    write_slot(5, "Drop");
    open(window_initial);
    click(list().slot_buttons[5]);
    EXPECT_FALSE(list().delete_button->state_flags & widget_disabled);
    // The key opens the same question as the delete button, now that a filled slot is selected.
    press_key(key_delete);
    frame();
    answer(1); // no
    frame();
    EXPECT_TRUE(exists(5));
    click(list().delete_button);
    answer(0);
    frame();
    EXPECT_FALSE(exists(5));
    EXPECT_TRUE(exists(0));
    EXPECT_EQ(window_manager.current_window_id(), window_load_save);
    EXPECT_EQ(buttons(list()), 1) << "the grid is rebuilt";
    // The selected slot no longer has a button, so the selection goes back to none.
    EXPECT_EQ(list().selected_slot, -1);
}

TEST_F(Save_list, AFailedRemovalIsShownInRed) {
    write_slot(6, "Stuck");
    open(window_initial);
    click(list().slot_buttons[6]);
    click(list().delete_button);
    std::remove(path(6).c_str()); // gone before the answer
    answer(0);
    frame();
    // Messages wait in a queue, and the flush makes sure that this one has reached the history.
    UI_manager.flush_queued_messages();
    ASSERT_FALSE(UI_manager.history.empty());
    EXPECT_EQ(UI_manager.history.back(), qorString("ui_error_removing_file"));
}

TEST(Save_name, ControlCharactersDroppedAndLengthBounded) {
    // The literal is split because a hex escape takes in every hex digit after it: joined, \x7f
    // and c would be read as one escape. The tab and the 0x7F byte both go.
    EXPECT_EQ(clean_save_name(qorString("A\tb\x7f"
                                        "c")),
              qorString("Abc"));
    const std::string long_name(400, 'x');
    EXPECT_EQ(clean_save_name(qorString(long_name.c_str())).length(), save_name_max_length);
    EXPECT_EQ(clean_save_name(qorString("Sal\xc3\xa7")), qorString("Sal\xc3\xa7")) << "UTF-8 bytes stay";
    // One byte below the limit plus a two-byte character makes one byte too many. A plain cut at
    // the limit would keep half of the character, so the result stops one byte short.
    const std::string cut = std::string(save_name_max_length - 1, 'x') + "\xc3\xa7";
    EXPECT_EQ(clean_save_name(qorString(cut.c_str())).length(), save_name_max_length - 1)
        << "a character that does not fit whole is left out";
}

} // namespace
