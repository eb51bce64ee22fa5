/*
 * Drives the game menu window through the window manager and checks what it builds from a menu
 * table and what one frame makes of clicks, keys, jumps and pending actions. Each test fills the
 * global table with set_menus, opens the window with open, and then reads the widgets or advances
 * a frame. Opening runs the menu's operations and tests the conditions of its items; consequences
 * and pending actions wait for update_current_window. The results show up in globals such as
 * registers, current_game and meta_mission, so the fixture resets them and the table must be in
 * place before the window opens.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Script_variables.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/shell/Key_bindings.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "tests/program/src/script/script_test_support.h"

namespace {

// An empty condition list passes, so an item with two empty lists is a choice that shows and does
// nothing.
struct Item_spec {
    std::vector<Op> condition;
    std::vector<Op> consequence;
};

struct Menu_spec {
    // The menu_flag_ bits and the text colour share this word: the colour takes the upper 32 bits.
    std::uint64_t flags = 0;
    std::vector<Op> operations;
    std::vector<Item_spec> items;
};

class Menu_screen : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        // The windows the cases switch to (6, 7, 8, 20, 21 and 22) are all in this list. Id 18 is
        // absent because that is the menu window under test.
        for (int id : {6, 7, 8, 13, 15, 20, 21, 22})
            probe(id);
        current_game->save_anytime = 1;
        // Leaves battle_pending at 1, so concluded() reads 0 until the code under test concludes
        // the battle.
        await_conclusion();
        // Register 0 is where the tests' operations and consequences leave their mark, so it has
        // to start from a known value.
        game_session().registers[0] = 0;
    }
    void TearDown() override {
        // Table and count are cleared together, since the count is what describes the length of
        // the table.
        game_menus.reset();
        game_menu_count = 0;
        Screens_test::TearDown();
    }
    // Replaces the whole table, so pointers into the previous one dangle after a second call. Ids
    // and texts come from the index: menu 1 reads "Menu text 1" and its third item "Choice 2",
    // which the tests compare against.
    static void set_menus(const std::vector<Menu_spec>& specs) {
        game_menu_count = static_cast<int>(specs.size());
        game_menus = std::make_unique<Game_menu[]>(specs.size());
        for (std::size_t m = 0; m < specs.size(); ++m) {
            Game_menu& menu = game_menus[m];
            menu.id = qorString(("menu_" + std::to_string(m)).c_str());
            menu.text = qorString(("Menu text " + std::to_string(m)).c_str());
            menu.flags = specs[m].flags;
            menu.mesh_name = qorString("none");
            load_ops(menu.operations, specs[m].operations);
            menu.item_count = static_cast<int>(specs[m].items.size());
            // One slot more than item_count is allocated, so even a menu without choices has a
            // default item behind the pointer. The spare slot is not counted.
            menu.items = std::make_unique<Game_menu_item[]>(specs[m].items.size() + 1);
            for (std::size_t i = 0; i < specs[m].items.size(); ++i) {
                Game_menu_item& item = menu.items[i];
                item.id = qorString(("mno_" + std::to_string(i)).c_str());
                item.text = qorString(("Choice " + std::to_string(i)).c_str());
                load_ops(item.conditions, specs[m].items[i].condition);
                load_ops(item.consequences, specs[m].items[i].consequence);
            }
        }
    }
    Menu_window& menu() { return *static_cast<Menu_window*>(window_manager.window(window_menu)); }
    // The menu index and return window are set before the switch because the window builds itself
    // during it. Calling this while the menu is already current builds it again, which the tests
    // with several menus rely on.
    void open(int current, int return_window) {
        current_game->current_menu = current;
        menu().return_window = return_window;
        window_manager.switch_to_window(window_menu);
    }
    // A battle the campaign has yet to conclude: its conclusion clears battle_pending.
    static void await_conclusion() {
        // init comes first, as the pending mark has to be set on the freshly initialised state.
        meta_mission.init();
        meta_mission.battle_pending = 1;
    }
    // Gives an int rather than a bool so that it compares directly with the concluded column of
    // the case table.
    static int concluded() { return meta_mission.battle_pending == 0 ? 1 : 0; }
};

Op jump(int menu) {
    return {op_jump_to_menu, {menu}};
}

TEST_F(Menu_screen, JumpFromTheOperationsIsNotDisplayedAndBuildsTheTargetNext) {
    // Menu 0 has one choice and menu 1 has two, so shown_count tells the three states apart: 0
    // after the jump, then 2 once the target is built, while 1 would mean that menu 0 was
    // displayed.
    set_menus({{0, {jump(1)}, {{{}, {}}}}, {0, {}, {{{}, {}}, {{}, {}}}}});
    open(0, 6);
    EXPECT_EQ(menu().shown_count, 0) << "not displayed";
    // The jump leaves action 18 on the pending stack instead of rebuilding at once. The next frame
    // takes it off and builds menu 1.
    EXPECT_EQ(current_game->top_pending_action(), 18);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
    EXPECT_EQ(current_game->current_menu, 1);
    EXPECT_EQ(menu().shown_count, 2);
    EXPECT_EQ(current_game->menu_text, qorString("Menu text 1"));
    EXPECT_EQ(current_game->top_pending_action(), 0);
}

// A menu's operations may show a tableau picture: the tableau they name, drawn for their value, placed
// where their position register says.
TEST_F(Menu_screen, TheOperationsTableauPictureIsDrawnForTheirValue) {
    const Module_tableaus tableaus(1);
    // Reset to a default frame first, so that only the origin set on the next line differs from
    // it.
    position_registers()[5] = qorFrame{};
    position_registers()[5].o = {0.3f, 0.4f, 1.0f, 1.0f};
    // The operands are the tableau, the value it is drawn for and the position register: 1 and 17
    // come back from drawn(), and register 5 supplies the place 0.3, 0.4.
    set_menus({{0, {{op_set_menu_tableau, {1, 17, 5}}}, {{{}, {}}}}});
    open(0, 6);
    ASSERT_NE(menu().tableau_image, nullptr);
    EXPECT_FALSE(menu().tableau_image->state_flags & widget_hidden);
    EXPECT_EQ(Module_tableaus::drawn(*menu().tableau_image), (std::pair<int, int>{1, 17}));
    EXPECT_FLOAT_EQ(menu().tableau_image->position_x, 0.3f);
    EXPECT_FLOAT_EQ(menu().tableau_image->position_y, 0.4f);
    // A menu that names none shows none.
    set_menus({{0, {}, {{{}, {}}}}});
    open(0, 6);
    EXPECT_TRUE(menu().tableau_image->state_flags & widget_hidden);
}

TEST_F(Menu_screen, TheLaterClickedChoiceWins) {
    set_menus({{0, {}, {{{}, {ops::assign(reg(0), 1)}}, {{}, {ops::assign(reg(0), 2)}}}}});
    open(0, 6);
    // Both clicks are raised before a single frame runs, so the window meets them together. Choice
    // 0 would leave 1 in the register and choice 1 leaves 2.
    menu().buttons[0]->post_event(widget_event_activated);
    menu().buttons[1]->post_event(widget_event_activated);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(game_session().registers[0], 2);
    EXPECT_FALSE(menu().buttons[0]->has_event(widget_event_activated)) << "every click is taken";
}

TEST_F(Menu_screen, ChoicesStandFromTheTopAndAtMostSixteenShow) {
    // Menu 0 ends up with four items of which item 1 fails, since 1 does not equal 2; items 0, 2
    // and 3 remain. Menu 1 has one item more than the sixteen that may show, and menu 2 has ten.
    std::vector<Item_spec> items(3);
    items.insert(items.begin() + 1, Item_spec{{ops::eq(1, 2)}, {}}); // fails: not shown
    set_menus({{0, {}, items}, {0, {}, std::vector<Item_spec>(17)}, {0, {}, std::vector<Item_spec>(10)}});
    open(0, 6);
    ASSERT_EQ(menu().shown_count, 3);
    // Rows are 0.04 apart and the first of three stands at 0.20, which is 5 times 0.04. With ten
    // choices the first rises to 9 times 0.04 = 0.36 and the last lands on 0.
    const float ys[3] = {0.20f, 0.16f, 0.12f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(menu().buttons[i]->position_y, ys[i], 1e-6f);
        EXPECT_NEAR(menu().buttons[i]->position_x, 0.325f - 0.32f, 1e-6f);
        EXPECT_FALSE(menu().buttons[i]->state_flags & widget_hidden);
    }
    EXPECT_EQ(menu().button_items[1], 2) << "the button after a failed condition shows the next item";
    EXPECT_EQ(menu().buttons[1]->display_text, qorString("Choice 2"));
    // Buttons beyond the shown count still exist and are hidden, so shown_count, not the presence
    // of a button, says what is on display.
    EXPECT_TRUE(menu().buttons[3]->state_flags & widget_hidden);
    open(1, 6);
    EXPECT_EQ(menu().shown_count, 16);
    // Sixteen rows of 0.04 make 0.64; the seventeenth item adds no height.
    EXPECT_NEAR(menu().button_container->size_y, 0.64f, 1e-6f);
    open(2, 6);
    ASSERT_EQ(menu().shown_count, 10);
    EXPECT_NEAR(menu().buttons[0]->position_y, 0.36f, 1e-6f);
    EXPECT_NEAR(menu().buttons[9]->position_y, 0.0f, 1e-6f);
}

TEST_F(Menu_screen, TextColourIsTheHighWordMadeOpaque) {
    // The top byte of the colour is replaced by ff: 0x0011aa33 becomes 0xff11aa33, and a menu
    // without a colour gets opaque black. The text and the choices share it.
    for (const auto& [flags, colour] : std::vector<std::pair<std::uint64_t, std::uint32_t>>{
             {0, 0xff000000u}, {0x0011AA33ull << 32, 0xff11aa33u}}) {
        set_menus({{flags, {}, {{{}, {}}}}});
        open(0, 6);
        EXPECT_EQ(menu().text_widget->colour, colour);
        EXPECT_EQ(menu().buttons[0]->colour, colour);
    }
}

TEST_F(Menu_screen, GameKeysFollowTheMenuFlags) {
    // The bindings are global, so they are put back at the end for the tests that follow.
    const auto saved = key_bindings;
    key_bindings.codes[44][0] = 23;
    key_bindings.codes[47][0] = 38;
    // Key 23 opens window 7 only when menu_flag_game_keys is set and menu_flag_no_game_keys is
    // not. Key 38 opens window 20 even without the first flag, but the second blocks it too. A
    // result of 18 means the menu stayed.
    struct Case {
        std::uint64_t flags;
        int key;
        int window;
    } cases[] = {{menu_flag_game_keys, 23, 7},
                 {0, 23, 18},
                 {menu_flag_game_keys | menu_flag_no_game_keys, 23, 18},
                 {menu_flag_game_keys | menu_flag_no_game_keys, 38, 18},
                 {0, 38, 20}};
    for (const Case& c : cases) {
        set_menus({{c.flags, {}, {{{}, {}}}}});
        open(0, 6);
        press_key(c.key);
        window_manager.update_current_window(0.016f);
        // Released after the frame so that the key of one case is not still down in the next.
        release_keys();
        EXPECT_EQ(window_manager.current_window_id(), c.window) << std::hex << c.flags << " " << c.key;
        if (c.window != 18) {
            // A window opened by a key must lead back to the menu.
            EXPECT_EQ(window_manager.window(c.window)->return_window, 18);
        }
    }
    key_bindings = saved;
}

TEST_F(Menu_screen, AutomaticMenuTakesItsFirstShownItem) {
    // Item 0 fails, so the first shown item is item 1. Its consequence runs in the next frame
    // without a click and leaves 7 in the register.
    set_menus({{menu_flag_automatic, {}, {{{ops::eq(1, 2)}, {}}, {{}, {ops::assign(reg(0), 7)}}}}});
    open(0, 6);
    EXPECT_TRUE(menu().buttons[0]->state_flags & widget_hidden) << "choices stay hidden";
    EXPECT_EQ(menu().shown_count, 1);
    EXPECT_EQ(menu().button_items[0], 1) << "the passing items are still recorded";
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(game_session().registers[0], 7);
}

TEST_F(Menu_screen, ReturnWindow100ServesTheDispatcherOnlyWhenItHasWork) {
    // The operation adds 1 on each build, so register 0 counts how often the menu was built.
    set_menus({{0, {ops::add(reg(0), 1)}, {{{}, {}}}}});
    game_session().registers[0] = 0;
    open(0, NO_RETURN_WINDOW);
    for (int i = 0; i < 3; ++i)
        window_manager.update_current_window(0.016f);
    EXPECT_EQ(game_session().registers[0], 1) << "built once: nothing to serve";
    meta_mission.pending_actions = action_notes;
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_notes);
}

// Opcode 1301 in a menu's operations ends the encounter: the dispatcher applies the flag in the next
// frame, concludes the battle and rides on at the map.
TEST_F(Menu_screen, AMenuThatRaisesTheEncounterFlagEndsTheEncounter) {
    set_menus({{0, {{op_set_pending_encounter_flag, {}}}, {{{}, {}}}}});
    open(0, NO_RETURN_WINDOW);
    EXPECT_EQ(current_game->pending_encounter_flags, 0x1u);
    EXPECT_EQ(meta_mission.ended, 0);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(current_game->pending_encounter_flags, 0u);
    EXPECT_EQ(meta_mission.ended, 1);
    // SetUp left the battle pending, so a 1 here can only come from a conclusion during this test.
    EXPECT_EQ(concluded(), 1);
    EXPECT_EQ(window_manager.current_window_id(), window_map);
}

TEST_F(Menu_screen, MenuOutsideTheTableShowsNothingAndWarns) {
    set_menus({{0, {}, {{{}, {}}}}});
    // The table holds one menu, so index 5 lies past its end. The window still opens, stays
    // current through a frame and shows no choices.
    open(5, 6);
    EXPECT_EQ(menu().shown_count, 0);
    EXPECT_NE(log_text().find("game menu 5 is not in the menu table"), std::string::npos);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
}

// Every code a script pushes, as the window serves it with a return window and through the dispatcher.
TEST_F(Menu_screen, EveryPendingScreenActionCode) {
    struct Case {
        int code;
        int return_window;
        int window;              // current afterwards
        std::uint32_t bits_left; // of the dispatcher's word, after it ran
        int mode;                // open_mode of the window opened, -1 not checked
        bool stack_cleared;
        int concluded;
    } cases[] = {
        {1, 6, 6, 0, -1, true, 1},
        {1, NO_RETURN_WINDOW, 6, 0, -1, true, 1}, // bit 1 of the encounter flags ends the encounter
        {2, 6, 7, 0, 1, true, 0},
        {3, 6, 7, 0, 4, false, 0},
        {4, 6, 7, 0, 2, false, 0},
        {5, 6, 8, 0, 1, true, 0},
        {6, 6, 8, 0, 6, true, 0},
        {7, 6, 8, 0, 7, true, 0},
        {8, 6, 8, 0, 4, true, 0},
        {9, 6, 18, 0, -1, false, 0}, // no action of this window: the entry stays
        {15, 6, 22, 0, 5, true, 0},
        {15, NO_RETURN_WINDOW, 22, 0, 5, true, 0},
        {16, 6, 21, 0, -1, true, 0},
        {16, NO_RETURN_WINDOW, 21, 0, -1, true, 0},
        {17, 6, 6, action_map, -1, true, 1},
        {18, 6, 18, 0, -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " return " << c.return_window);
        // Repeated for each case, because an earlier one may have concluded the battle and
        // concluded() would then read 1 from the start.
        await_conclusion();
        set_menus({{0, {}, {{{}, {}}}}});
        // The action is pushed only after the menu is open, so it is served by the frame below and
        // not during the build.
        open(0, c.return_window);
        // Troop 11 and party 3 are distinct values, so the subject checks below show which of the
        // two was handed to the opened window.
        current_game->screen_troop = 11;
        current_game->screen_party = 3;
        current_game->push_pending_action(c.code, 5);
        window_manager.update_current_window(0.016f);
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(meta_mission.pending_actions, c.bits_left);
        if (c.mode >= 0) {
            EXPECT_EQ(window_manager.window(c.window)->open_mode, c.mode);
        }
        // The stack survives codes 3, 4 and 9; the other codes in the table empty it.
        EXPECT_EQ(current_game->pending_actions.empty(), c.stack_cleared);
        EXPECT_EQ(concluded(), c.concluded);
        if (c.code == 3) {
            EXPECT_EQ(window_manager.window(7)->subject_troop, 11);
        }
        if (c.code == 6) {
            EXPECT_EQ(window_manager.window(8)->subject_party, 3);
        }
        // What remains here is codes 3, 4, 5, 6, 7, 15 and 16 served with a return window: the
        // window they open must lead back to the menu.
        if (c.window != 18 && c.window != 6 && c.return_window != NO_RETURN_WINDOW && c.code != 2 &&
            c.code != 8) {
            EXPECT_EQ(window_manager.window(c.window)->return_window, 18);
        }
    }
}

} // namespace
