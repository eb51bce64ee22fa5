/*
 * Drives the party screen and its group box through real window updates, and checks what they do
 * to the parties, gold, troop groups, seeds and names of a small game. The fixture builds five
 * troops, the player's party and a holding party for the other side. A test fills the parties,
 * opens the screen in a mode, selects a row and clicks a button, which runs one update. The game
 * and the window manager are global, and the screen takes its contents when it opens, so a test
 * that changes a party afterwards opens it again. The group box tests add the nine group names and
 * the question window used for renaming.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "platform/achievements/Achievements.h"
#include "platform/window/Key_codes.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Party_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Troops: 0 the player (a hero), 1 a levy that upgrades to 2, 2 a veteran, 3 a companion hero,
// 4 a bandit prisoner kind.
class Party_screen : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("party_window_b", 1.0f, 0.75f);
        // Each text is set to its own key, so a notification can be checked by key without
        // depending on any wording.
        for (const char* key :
             {"ui_party_capcity_reached", "ui_notification_cant_hire", "ui_notification_cant_upgrade",
              "ui_disband", "ui_give", "ui_take", "ui_sell", "ui_hire"})
            language_string_table.set_text(qorString(key), qorString(key));
        Game& game = *current_game;
        // The count must match the array, and it is also what makes troop 5 the first invalid one.
        game.troops = std::make_unique<Troop[]>(5);
        game.troop_count = 5;
        const char* names[] = {"Player", "Levy", "Veteran", "Companion", "Bandit"};
        for (int i = 0; i < 5; ++i) {
            game.troops[i].name = names[i];
            game.troops[i].custom_name = 1;
            game.troops[i].attributes[0] = 10;
        }
        game.troops[0].flags = troop_flag_hero;
        game.troops[3].flags = troop_flag_hero;
        game.troops[0].hit_points = game.troops[3].hit_points = 45;
        game.troops[1].upgrade_troop_1 = 2;
        // The starting gold that the expected sums of the selling, hiring and reset tests count
        // from.
        game.troops[0].money = 1000;
        game.main_party_id = game.create_party();
        game.holding_party = game.create_party();
        // The player goes in first and so holds stack 0. The tests rely on it: the first troop
        // added later is stack 1, and is row 1 of the members.
        player_party().add_troops(game, 0, 1, 0, 0, true);
        game.player_troop = 0;
        // Every entry names its own place, as k stays below 100: stack 1, soldier 0 holds 100. A
        // seed that was moved or lost can be told by its value.
        for (int r = 0; r < 32; ++r)
            for (int k = 0; k < 32; ++k)
                game.stack_random_table[r][k] = r * 100 + k;
        probe(6);
        probe(12);
    }
    Party& player_party() { return current_game->parties.get(current_game->main_party_id); }
    Party& holding() { return current_game->parties.get(current_game->holding_party); }
    Party_window& screen() { return *static_cast<Party_window*>(window_manager.window(window_party)); }
    // The fields are set before the switch because the screen reads them on opening. In these
    // tests mode 1 exchanges soldiers, 2 sells prisoners, 3 hires and 7 only gives. The subject
    // troop is the one dealt with, or -1 for none.
    void open(int mode, int troop = -1) {
        screen().open_mode = mode;
        screen().subject_troop = troop;
        screen().return_window = 6;
        window_manager.switch_to_window(window_party);
    }
    // Side 0 is the player's party and 1 the other; list 0 is the members and 1 the prisoners. The
    // row counts within its list, so prisoners in stack 1 can be row 0. Setting the fields changes
    // nothing on the screen until update_selection() runs.
    void select(int side, int list, int row) {
        screen().selected_side = side;
        screen().selected_list = list;
        screen().selected_row = row;
        screen().update_selection();
    }
    // The screen's own field and the button's flag are both looked at, so a button that only looks
    // enabled does not count as usable.
    bool action_usable() {
        return screen().action_disabled == 0 && !(screen().action_button->state_flags & widget_disabled);
    }
    // Sets the event on the widget and runs the update at once, so results can be checked right
    // after the call. Keys pressed before it apply to this click only.
    void click(qorWidget_base* widget) {
        widget->event_bits |= widget_event_activated;
        window_manager.update_current_window(0.016f);
        release_keys();
    }
    // Returns the first stack of the troop, members and prisoners alike, and 0 when there is none.
    int stack_count_of(const Party& party, int troop) {
        for (int i = 0; i < party.stack_count; ++i)
            if (party.stacks[static_cast<std::size_t>(i)].troop == troop)
                return party.stacks[static_cast<std::size_t>(i)].count;
        return 0;
    }
};

TEST_F(Party_screen, ThePlayersStackNeverActs) {
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    // Selling and hiring, modes 2 and 3, are left out, as the members' row is not expected to act
    // there: a later test finds it unusable in mode 3.
    for (int mode : {0, 1, 4, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        open(mode);
        select(0, 0, 0);
        EXPECT_FALSE(action_usable());
        EXPECT_TRUE(screen().move_up_button->state_flags & widget_disabled);
        EXPECT_TRUE(screen().move_down_button->state_flags & widget_disabled);
        // The row below must be usable in the same mode, so the player's row cannot pass merely
        // because the button is off for everyone.
        select(0, 0, 1);
        EXPECT_TRUE(action_usable());
    }
}

TEST_F(Party_screen, ModeSevenTakesNothingAndAFullReceiverRefuses) {
    holding().add_troops(*current_game, 1, 3, 0, 0, true);
    player_party().add_troops(*current_game, 2, 2, 0, 0, true);
    open(7);
    select(1, 0, 0);
    EXPECT_FALSE(action_usable());
    select(0, 0, 1);
    EXPECT_TRUE(action_usable());

    // The player's party at its companion limit cannot take.
    open(1);
    // The flag makes the limit count for this party.
    player_party().flags |= party_flag_limits;
    const int limit = player_party().get_companion_limit(*current_game);
    // One below the limit, because the player in stack 0 takes the last place.
    player_party().stacks[1].count = limit - 1; // with the player: full
    holding().add_troops(*current_game, 4, 2, 0, 0, true);
    // Opened again, as both parties were changed after the last opening. The bandits came in as
    // members, so they are row 1, below the levies.
    open(1);
    select(1, 0, 1);
    EXPECT_FALSE(action_usable());
    EXPECT_STREQ(screen().notification_text->display_text.c_str(), "ui_party_capcity_reached");
}

TEST_F(Party_screen, MovesBackAndForthLeaveNoMovedIn) {
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    open(1);
    bool moved_in = false, emptied = false;
    const int player = current_game->main_party_id, other = current_game->holding_party;
    ASSERT_TRUE(screen().move_one_soldier(player, 1, other, moved_in, emptied));
    // The flag tells whether the soldier who left had come in during this exchange. This one
    // belonged to the player's party from the start, so it is false, and the other side counts one
    // newcomer.
    EXPECT_FALSE(moved_in);
    EXPECT_EQ(holding().stacks[0].moved_in, 1);
    ASSERT_TRUE(screen().move_one_soldier(other, 0, player, moved_in, emptied));
    EXPECT_TRUE(moved_in);
    // The one newcomer was the whole stack, so the stack is removed and the party has none left.
    EXPECT_TRUE(emptied);
    EXPECT_EQ(holding().stack_count, 0);
    EXPECT_EQ(player_party().stacks[1].count, 5);
    // A soldier who comes home is not a newcomer there, so the two moves cancel and neither side
    // shows any traffic.
    EXPECT_EQ(player_party().stacks[1].moved_in, 0);
}

TEST_F(Party_screen, ARefusedDestinationMovesNothing) {
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    holding().flags |= party_flag_limits;
    holding().add_troops(*current_game, 4, holding().get_companion_limit(*current_game), 0, 0, true);
    open(1);
    bool moved_in = false, emptied = false;
    // Makes sure of the starting point: a full party offers no slot, which is given as -1. The
    // move below must then fail before the soldier is taken from the other side.
    ASSERT_EQ(holding().find_stack_slot(*current_game, 1, 0, true), -1);
    EXPECT_FALSE(screen().move_one_soldier(current_game->main_party_id, 1, current_game->holding_party,
                                           moved_in, emptied));
    EXPECT_EQ(player_party().stacks[1].count, 5);
    EXPECT_EQ(holding().stack_count, 1);
}

TEST_F(Party_screen, ResetRestoresStacksGoldAndSeeds) {
    player_party().add_troops(*current_game, 1, 4, 0, 0, true);
    player_party().add_troops(*current_game, 2, 3, 0, 0, true);
    holding().add_troops(*current_game, 4, 2, 1, 0, true);
    open(1);
    // Copied after opening, which is the state that Reset goes back to: the player, the levies and
    // the veterans.
    const std::vector<Troop_stack> before(player_party().stacks.begin(), player_party().stacks.begin() + 3);
    select(0, 0, 1);
    press_key(key_left_ctrl);
    click(screen().action_button); // all four levies go
    // With the levies gone the veterans move up from row 2 to row 1. No key is held this time, so
    // only one of them goes.
    select(0, 0, 2 - 1);
    click(screen().action_button);
    EXPECT_NE(player_party().stack_count, 3);
    // The seed and the gold are spoiled directly, so their return can only come from what the
    // screen kept when it opened.
    current_game->stack_random_table[1][0] = -5;
    current_game->troops[0].money = 3;
    click(screen().reset_button);
    ASSERT_EQ(player_party().stack_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(player_party().stacks[i].troop, before[i].troop);
        EXPECT_EQ(player_party().stacks[i].count, before[i].count);
    }
    EXPECT_EQ(holding().stack_count, 1);
    EXPECT_EQ(holding().stacks[0].count, 2);
    EXPECT_EQ(current_game->troops[0].money, 1000);
    // The value the fixture gave this place: 1 x 100 + 0.
    EXPECT_EQ(current_game->stack_random_table[1][0], 100);
}

TEST_F(Party_screen, ShiftMovesTenControlTheWholeStack) {
    struct Case {
        int size;
        int key;
        int moved;
    } cases[] = {{4, key_left_shift, 4}, {25, key_left_shift, 10}, {25, key_left_ctrl, 25}, {25, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The rounds share the two parties, so they are cut back to the player alone and to
        // nothing before the next size is added.
        player_party().set_stack_count(1);
        holding().set_stack_count(0);
        player_party().add_troops(*current_game, 1, c.size, 0, 0, true);
        open(1);
        select(0, 0, 1);
        if (c.key) press_key(c.key);
        click(screen().action_button);
        EXPECT_EQ(stack_count_of(holding(), 1), c.moved);
        EXPECT_EQ(stack_count_of(player_party(), 1), c.size - c.moved);
    }
}

TEST_F(Party_screen, HiringPaysAndSellingTheFifthPrisonerUnlocksTheAchievement) {
    platform::Memory_achievement_backend service;
    achievement_manager.start(&service);
    achievement_manager.run_callbacks();
    // Six prisoners, so that one is left after the fifth sale and the row never vanishes during
    // the loop.
    player_party().add_troops(*current_game, 4, 6, 1, 0, true);
    current_game->troops[3].money = 0;
    open(2, 3);
    for (int i = 0; i < 5; ++i) {
        select(0, 1, 0);
        ASSERT_TRUE(action_usable()) << i;
        // Checked before each sale, the fifth included, so the achievement cannot have come early.
        EXPECT_EQ(achievement_manager.entry(32).achieved, 0) << i;
        click(screen().action_button);
    }
    EXPECT_EQ(achievement_manager.entry(32).achieved, 1);
    EXPECT_EQ(current_game->troops[0].money, 1000 + 5 * 50);
    // The buyer started with nothing and ends at -250: a lack of gold does not stop the sale, and
    // his loss equals the player's gain.
    EXPECT_EQ(current_game->troops[3].money, -5 * 50);
    // The backend is a local of this test, so the manager must let go of it before the function
    // ends.
    achievement_manager.start(nullptr);

    // Hiring from the mercenaries: one levy for its join cost (5 x 25 + 2).
    const int source = current_game->create_party();
    current_game->parties.get(source).add_troops(*current_game, 1, 3, 0, 0, true);
    current_game->mercenary_source_party = source;
    open(3, 3);
    select(1, 0, 0);
    ASSERT_TRUE(action_usable());
    click(screen().action_button);
    // 1250 after the five sales, less 127 for the levy, leaves 1123.
    EXPECT_EQ(current_game->troops[0].money, 1250 - 127);
    EXPECT_EQ(stack_count_of(player_party(), 1), 1);
    current_game->troops[0].money = 100;
    // 100 is short of the 127 needed. The row is selected again so that the button and the
    // notification are worked out anew from the changed gold.
    select(1, 0, 0);
    EXPECT_FALSE(action_usable());
    EXPECT_STREQ(screen().notification_text->display_text.c_str(), "ui_notification_cant_hire");
}

// A selected prisoner asks the module whether it may be sold, and a selected soldier of the party how
// the morale of its troop stands: each hook gets its two parameters.
TEST_F(Party_screen, ASelectedRowsHooksRunWithTwoParameters) {
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    player_party().add_troops(*current_game, 4, 6, 1, 0, true);
    const struct {
        const char* hook;
        int mode, troop, list, row;
    } sites[] = {
        {"game_check_prisoner_can_be_sold", 2, 3, 1, 0},
        {"game_get_morale_of_troops_from_faction", 0, -1, 0, 1}, // the Levy's row, under the player's
    };
    for (const auto& site : sites) {
        SCOPED_TRACE(site.hook);
        // The hook must be in the script table before the row is selected, since the selection is
        // what calls it.
        define_second_parameter_probe(site.hook);
        open(site.mode, site.troop);
        select(0, site.list, site.row);
        EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
        EXPECT_EQ(game_session().registers[9], 0);
    }
    // The script table is global. Emptying it and binding again keeps later tests from calling a
    // script that is no longer there.
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

TEST_F(Party_screen, HiringWithoutASourceIsFatal) {
    current_game->mercenary_source_party = -1;
    try {
        open(3, 3);
        // Reached only if the screen opens after all. FAIL() leaves the test by a return, so it
        // cannot be mistaken for the fatal error caught below.
        FAIL() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "mercenary_source_party not set");
    }
}

TEST_F(Party_screen, ControlUpgradeConvertsInPlaceOrMovesOneByOne) {
    player_party().add_troops(*current_game, 1, 6, 0, 0, true);
    // The number of soldiers in the stack who may upgrade; the button stays within it even when
    // the whole stack is asked for.
    player_party().stacks[1].upgrade_ready = 6;
    open(0);
    select(0, 0, 1);
    ASSERT_FALSE(screen().upgrade_buttons[0]->state_flags & widget_disabled);
    press_key(key_left_ctrl);
    click(screen().upgrade_buttons[0]);
    // All six are ready and there are no veterans yet to join, so the stack just becomes the other
    // troop and stays at its place.
    ASSERT_EQ(player_party().stack_count, 2) << "converted in place";
    EXPECT_EQ(player_party().stacks[1].troop, 2);
    EXPECT_EQ(player_party().stacks[1].count, 6);
    EXPECT_EQ(player_party().stacks[1].upgrade_ready, 0);

    // With the veterans present the levies join them one by one, keeping their seeds.
    player_party().add_troops(*current_game, 1, 3, 0, 0, true);
    // The veterans now hold stack 1, so the new levies are stack 2.
    player_party().stacks[2].upgrade_ready = 3;
    // The table goes by stack and then by soldier, so this marks the last of the three levies.
    current_game->stack_random_table[2][2] = 777;
    open(0);
    select(0, 0, 2);
    press_key(key_left_ctrl);
    click(screen().upgrade_buttons[0]);
    EXPECT_EQ(player_party().stack_count, 2);
    EXPECT_EQ(player_party().stacks[1].count, 9);
    // Soldiers leave from the end of their stack. The six veterans fill places 0 to 5, so the
    // first levy to go, the one marked 777, lands in place 6.
    EXPECT_EQ(current_game->stack_random_table[1][6], 777) << "the last levy's seed went with it";
    EXPECT_EQ(screen().selected_row, -1) << "the whole stack went";
}

// In the hiring screen the transfer button never acts on the player's members, yet an upgrade of theirs
// goes through one by one as anywhere else.
TEST_F(Party_screen, AnUpgradeInTheHiringScreenGoesOneByOne) {
    player_party().add_troops(*current_game, 1, 4, 0, 0, true);
    player_party().add_troops(*current_game, 2, 1, 0, 0, true);
    // Only two of the four levies are ready, so even with Control held two stay behind and the one
    // veteran becomes three.
    player_party().stacks[1].upgrade_ready = 2;
    // The party is empty, but the hiring mode has to be given one, or opening the screen is a
    // fatal error.
    const int source = current_game->create_party();
    current_game->mercenary_source_party = source;
    open(3, 3);
    select(0, 0, 1);
    EXPECT_FALSE(action_usable()) << "nothing of the player's is hired";
    ASSERT_FALSE(screen().upgrade_buttons[0]->state_flags & widget_disabled);
    press_key(key_left_ctrl);
    click(screen().upgrade_buttons[0]);
    EXPECT_EQ(stack_count_of(player_party(), 1), 2);
    EXPECT_EQ(stack_count_of(player_party(), 2), 3);
    current_game->mercenary_source_party = -1;
}

TEST_F(Party_screen, WeeklyCostIsTheGamesWageWithOrWithoutTheModulesScript) {
    // The formats are cut down to the bare number, so the text can be compared with the sum
    // directly.
    language_string_table.set_text(qorString("ui_weekly_cost_value"), qorString("%s"));
    language_string_table.set_text(qorString("ui_value_denars"), qorString("%d"));
    open(0);
    EXPECT_STREQ(screen().weekly_cost_text->display_text.c_str(), "") << "the player alone costs nothing";

    // The walk: the player's stack is not paid, a soldier is paid per head.
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    player_party().add_troops(*current_game, 2, 2, 0, 0, true);
    open(0);
    // The player is left out of the sum and the two troops are counted by head.
    const int walked = 5 * get_troop_wage(1) + 2 * get_troop_wage(2);
    ASSERT_GT(walked, 0);
    EXPECT_EQ(std::string(screen().weekly_cost_text->display_text.c_str()), std::to_string(walked));

    // A module that answers the total is believed, whatever its stacks cost.
    script_table.resize(1);
    script_table.scripts[0].name = "game_get_total_wage";
    // The script does nothing but give 777 as its result. It has to be named before the codes are
    // bound, or the game would not find it.
    load_ops(script_table.scripts[0].block, {{op_set_result, {777}}}, "game_get_total_wage");
    script_table.bind_game_script_codes();
    // The parties are unchanged since the sum above, so any other number than 777 would come from
    // the walk over the stacks.
    open(0);
    EXPECT_STREQ(screen().weekly_cost_text->display_text.c_str(), "777");
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

// With the module's party tableau, a selected row shows the troop's picture (the tableau's value troop x 2
// + list), fitted to the screen's proportions and fitted again when the screen changes; without one
// there is no picture. The exchange modes head the other side with its display name.
TEST_F(Party_screen, TheSelectedTroopsPortraitAndTheOtherPartysName) {
    const Module_tableaus tableaus(2, tableau_code_party_window);
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    holding().add_troops(*current_game, 4, 2, 1, 0, true); // prisoners
    holding().name = "stored name";
    // The stored name and the language text differ on purpose, so the search below shows which of
    // them is the heading.
    holding().string_id = "p_reed_company";
    language_string_table.set_text(qorString("p_reed_company"), qorString("Reed Company"));
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    // Set before the opening, where the screen reads which party is on the other side.
    screen().subject_party = current_game->holding_party;
    open(1);
    window_manager.update_current_window(0.016f);
    select(0, 0, 1);
    std::vector<std::string> texts;
    const std::function<void(const qorWidget_base&)> walk = [&](const qorWidget_base& widget) {
        texts.emplace_back(widget.display_text.c_str());
        if (const auto* container = dynamic_cast<const qorContainer_widget*>(&widget))
            for (const qorWidget_base* child : container->children)
                if (child) walk(*child);
    };
    ASSERT_NE(screen().party_boxes[1], nullptr);
    walk(*screen().party_boxes[1]);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Reed Company"), texts.end()) << "the display name";
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "stored name"), texts.end());
    ASSERT_NE(screen().portrait, nullptr);
    // The levy is troop 1 in the members' list 0, so the value is 1 x 2 + 0 = 2. Below, the bandit
    // is troop 4 in the prisoners' list 1, which gives 9.
    EXPECT_EQ(Module_tableaus::drawn(*screen().portrait), (std::pair<int, int>{2, 1 * 2 + 0}));
    select(1, 1, 0);
    ASSERT_NE(screen().portrait, nullptr);
    EXPECT_EQ(Module_tableaus::drawn(*screen().portrait), (std::pair<int, int>{2, 4 * 2 + 1}));
    // Asks the screen for its portrait on every call, so a picture that was made anew is measured
    // and not the former one.
    const auto width = [&] { return first_mesh_width(*screen().portrait); };
    EXPECT_NEAR(width(), 0.4f, 1e-4f) << "a 4:3 screen keeps the picture";
    UI_manager.screen_width = 1920;
    UI_manager.screen_height = 1080;
    window_manager.update_current_window(0.016f);
    // 1920 / 1080 x 0.75 is about 1.333, the screen's shape measured against 4:3, so the width
    // goes from 0.4 to 0.3.
    EXPECT_NEAR(width(), 0.4f / (1920.0f / 1080.0f * 0.75f), 1e-4f) << "narrowed for the wider screen";

    // -1 says that the module has no such tableau. The screen is opened and the row selected
    // again, as the picture belongs to the selection.
    tableau_material_table.engine_codes[tableau_code_party_window] = -1;
    open(1);
    select(0, 0, 1);
    EXPECT_EQ(screen().portrait, nullptr);
    // The screen size is global, so it is set back to the 4:3 one for the tests that follow.
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
}

TEST_F(Party_screen, MoraleWords) {
    struct Case {
        float morale;
        const char* key;
    } cases[] = {{0.0f, "ui_terrible"},       {0.1f, "ui_very_low"},   {0.25f, "ui_low"},
                 {0.39f, "ui_below_average"}, {0.4f, "ui_average"},    {0.65f, "ui_above_average"},
                 {0.7f, "ui_high"},           {0.85f, "ui_very_high"}, {0.9f, "ui_excellent"}};
    for (const Case& c : cases)
        EXPECT_STREQ(party_morale_key(c.morale), c.key) << c.morale;
}

TEST_F(Party_screen, EscapeLeavesWhenReleased) {
    open(0);
    press_key(key_escape);
    window_manager.update_current_window(0.016f);
    // The key is down but not yet released, so the screen must still be there.
    EXPECT_EQ(window_manager.current_window_id(), window_party);
    // A release is seen as down in the last frame and up in this one, so both states are set by
    // hand before the update.
    input_manager.previous_key_state[key_escape] = 1;
    input_manager.key_state[key_escape] = 0;
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// The group box: the troops' groups, the nine names and the rename that writes into the game's names.
class Group_box : public Party_screen {
  protected:
    void SetUp() override {
        Party_screen::SetUp();
        add_piece("button_drop_child", 0.2f, 0.03f);
        add_piece("button_drop_child_clicked", 0.2f, 0.03f);
        add_piece("button_drop_child_hl", 0.2f, 0.03f);
        add_piece("short_button", 0.1f, 0.02f);
        add_piece("short_button_down", 0.1f, 0.02f);
        // The troop's name fills the first place and the group's the second, so a test can read
        // both from one line.
        language_string_table.set_text(qorString("ui_party_b_group_information"), qorString("%s in %s"));
        // Each name carries its number, so a text shows which group it came from.
        for (int g = 0; g < Group_window::group_count; ++g)
            current_game->group_names[g] = ("Group " + std::to_string(g)).c_str();
    }
    Group_window& box() { return *static_cast<Group_window*>(window_manager.window(window_group)); }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }
};

TEST_F(Group_box, TheGroupButtonOpensTheBoxForTheSelectedTroopAndAChoiceMovesIt) {
    current_game->troops[1].troop_class = 2;
    player_party().add_troops(*current_game, 1, 5, 0, 0, true);
    open(0);
    // The button needs a troop to work on, and opening the screen selects none.
    EXPECT_TRUE(screen().group_button->state_flags & widget_disabled) << "no row selected";
    select(0, 0, 1);
    EXPECT_STREQ(screen().troop_group_text->display_text.c_str(), "Group 2");
    EXPECT_FALSE(screen().group_button->state_flags & widget_disabled);
    click(screen().group_button);
    ASSERT_EQ(window_manager.current_window_id(), window_group);
    ASSERT_EQ(window_manager.window_stack.size(), 2u) << "over the party screen, which stays";
    EXPECT_EQ(box().troop, 1);
    EXPECT_EQ(box().group, 2);
    EXPECT_EQ(box().group_name, qorString("Group 2"));
    ASSERT_NE(box().group_list, nullptr);
    ASSERT_EQ(box().group_list->items.size(), 9u);
    EXPECT_EQ(box().group_list->items[0], qorString("Group 8")) << "group 8 first";
    // The list runs backwards, item = 8 - group, so group 2 is item 6 and group 0 is item 8.
    EXPECT_EQ(box().group_list->get_int_value(), 6);
    EXPECT_STREQ(box().info_text->display_text.c_str(), "Levy in Group 2");

    // Only the value is set and no event is posted: the box notices the new choice in its next
    // update and writes the troop's group then.
    box().group_list->set_int_value(8);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(current_game->troops[1].troop_class, 0);
    EXPECT_EQ(box().group, 0);
    EXPECT_EQ(box().group_name, qorString("Group 0"));
    EXPECT_STREQ(box().info_text->display_text.c_str(), "Levy in Group 0");

    click(box().close_button);
    EXPECT_EQ(window_manager.current_window_id(), window_party);
    EXPECT_STREQ(screen().troop_group_text->display_text.c_str(), "Group 0") << "refreshed below";
}

TEST_F(Group_box, AGroupOutsideTheNineCountsAsTheFirst) {
    // One below the range, one above it and one far outside; valid groups are 0 to 8.
    for (int stored : {-1, 9, 40}) {
        SCOPED_TRACE(stored);
        current_game->troops[1].troop_class = stored;
        ASSERT_TRUE(open_group_window(1));
        EXPECT_EQ(box().group, 0);
        EXPECT_EQ(box().group_list->get_int_value(), 8);
        window_manager.update_current_window(0.016f);
        // The box shows group 0 but leaves the stored number alone. Opening it just to look must
        // not change the troop.
        EXPECT_EQ(current_game->troops[1].troop_class, stored) << "nothing chosen, nothing written";
        // Closed before the next round, so each value is met by a newly opened box.
        window_manager.pop_window();
    }
}

TEST_F(Group_box, RenameWritesTheGameNameAndTheListFollows) {
    // Gives the box a window to lie over, as it is opened here without the party screen.
    probe(6);
    window_manager.switch_to_window(6);
    current_game->troops[1].troop_class = 3;
    ASSERT_TRUE(open_group_window(1));
    click(box().rename_button);
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    ASSERT_NE(question().text_box, nullptr);
    EXPECT_EQ(question().text_box->display_text, qorString("Group 3")) << "the old name offered";
    question().text_box->set_text(qorString("Pikemen"));
    // The question's first button accepts and its second cancels. The box is current again
    // straight afterwards, with its own texts already renewed.
    click(question().first_button);
    EXPECT_EQ(window_manager.current_window_id(), window_group);
    EXPECT_EQ(current_game->group_names[3], qorString("Pikemen"));
    EXPECT_EQ(box().group_name, qorString("Pikemen"));
    // Item 5 is group 3, as 8 - 3 = 5.
    EXPECT_EQ(box().group_list->items[5], qorString("Pikemen"));
    EXPECT_STREQ(box().info_text->display_text.c_str(), "Levy in Pikemen");

    // Cancel keeps the name.
    click(box().rename_button);
    question().text_box->set_text(qorString("Archers"));
    click(question().second_button);
    EXPECT_EQ(current_game->group_names[3], qorString("Pikemen"));
}

// The script row opens the box over the current window for a valid troop only.
TEST_F(Group_box, TheScriptRowOpensTheBoxForAValidTroop) {
    probe(6);
    window_manager.switch_to_window(6);
    // The program's UI provider opens the group window.
    struct Group_window_ui : Null_game_window_service {
        // The leading colons reach the program's function; without them the method would call
        // itself without end.
        void open_group_window(int troop) override { ::open_group_window(troop); }
    } ui;
    program_context().set_game_windows(ui);
    Statement_block bad;
    // The game has troops 0 to 4, so 5 is the first number that must be refused, with a log entry
    // and no window.
    load_ops(bad, {{op_open_group_window, {5}}});
    bad.run(0);
    EXPECT_EQ(window_manager.current_window_id(), 6);
    EXPECT_NE(log_text().find("Invalid Troop ID"), std::string::npos) << log_text();
    Statement_block good;
    load_ops(good, {{op_open_group_window, {3}}});
    good.run(0);
    EXPECT_EQ(window_manager.current_window_id(), window_group);
    EXPECT_EQ(box().troop, 3);
    // The provider is a local, so the context must drop it before the test ends.
    program_context().reset();
}

} // namespace
