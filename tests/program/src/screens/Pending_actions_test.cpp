#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Party.h"
#include "program/src/screens/Pending_actions.h"
#include "tests/program/src/script/script_test_support.h"

namespace {

using Calls = std::vector<std::string>;

class Pending_actions : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (int id : {6, 7, 8, 12, 18, 21, 22})
            probe(id);
        current_game->save_anytime = 1; // no autosave file from a test
        await_conclusion();
    }
    // A battle the campaign has yet to conclude: its conclusion clears battle_pending. An ended
    // encounter (flag 1) asks for the conclusion; an ally joining (flag 0x40) marks the ally present.
    static void await_conclusion() {
        meta_mission.init();
        meta_mission.battle_pending = 1;
    }
    static int concluded() { return meta_mission.battle_pending == 0 ? 1 : 0; }
};

TEST_F(Pending_actions, InventoryThenPartyThenMenuOrMap) {
    for (bool leaving_menu : {false, true}) {
        SCOPED_TRACE(leaving_menu);
        meta_mission.pending_actions = action_inventory | action_party;
        current_game->clear_pending_actions();
        if (leaving_menu) current_game->push_pending_action(1, -1);
        run_pending_game_action();
        EXPECT_EQ(window_manager.current_window_id(), 7);
        EXPECT_EQ(window_manager.window(7)->open_mode, 1);
        EXPECT_EQ(window_manager.window(7)->return_window, NO_RETURN_WINDOW);
        run_pending_game_action(); // the inventory is left with return window 100
        EXPECT_EQ(window_manager.current_window_id(), 8);
        EXPECT_EQ(window_manager.window(8)->open_mode, 4);
        window_manager.window(6)->return_window = 9;
        calls.clear();
        run_pending_game_action();
        EXPECT_EQ(meta_mission.pending_actions, 0u);
        if (leaving_menu) {
            EXPECT_EQ(window_manager.current_window_id(), 6);
            EXPECT_EQ(window_manager.window(6)->return_window, 9) << "the map keeps its return window";
            EXPECT_EQ(concluded(), 1);
            EXPECT_EQ(current_game->top_pending_action(), 0) << "the leave action was taken";
        } else {
            EXPECT_EQ(window_manager.current_window_id(), 18);
            EXPECT_EQ(calls, (Calls{"18:notify", "8:close", "18:build"}));
            EXPECT_EQ(concluded(), 0);
        }
        await_conclusion();
    }
}

TEST_F(Pending_actions, OneBitPerCallLowestFirst) {
    struct Case {
        std::uint32_t word;
        int window;
        std::uint32_t left;
    } cases[] = {
        {0x400, 18, 0},              // no action of its own: the last row
        {0x10 | 0x1000, 18, 0x1000}, // likewise, one call each
        {0x1000 | 0x2000, 22, 0x2000},
        {0x2000 | 0x4000, 21, 0x4000},
        {0x4000, 6, 0},
        {0x8000 | 0x80000000u, 18, 0x80000000u},
        {action_conclude_battle | 0x4000, 6, 0x4000},
    };
    for (const Case& c : cases) {
        meta_mission.pending_actions = c.word;
        run_pending_game_action();
        EXPECT_EQ(window_manager.current_window_id(), c.window) << std::hex << c.word;
        EXPECT_EQ(meta_mission.pending_actions, c.left) << std::hex << c.word;
    }
}

TEST_F(Pending_actions, EncounterTalkEndedWithoutMenuConcludesInTheSameCall) {
    struct Case {
        int menu_at_return;
        std::uint32_t deferred;
        int window;
        int concluded;
    } cases[] = {{0, 0, 6, 1}, {-1, 0, 6, 1}, {3, 0, 18, 0}, {0, 0x40, 18, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu_at_return);
        await_conclusion();
        pending_action_state.conversation_started = 1;
        meta_mission.menu_at_return = c.menu_at_return;
        current_game->deferred_encounter_flags = c.deferred;
        run_pending_game_action();
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(concluded(), c.concluded);
        EXPECT_EQ(pending_action_state.conversation_started, 0);
        EXPECT_EQ(current_game->deferred_encounter_flags, 0u);
        // The deferred flags were applied, else the end of a talk that chose no menu.
        EXPECT_EQ(meta_mission.ally_present, c.deferred ? 1 : 0);
        EXPECT_EQ(meta_mission.ended, !c.deferred && c.menu_at_return <= 0 ? 1 : 0);
    }
}

// A script of the encounter talk jumps to a menu (opcode 2060): when the talk ends the dispatcher opens
// that menu and the encounter goes on, where a talk that chose none would end it at the map.
TEST_F(Pending_actions, ATalksMenuJumpOpensTheMenuInsteadOfEndingTheEncounter) {
    game_menu_count = 5;
    meta_mission.menu_at_return = -1; // the encounter began without a menu
    pending_action_state.conversation_started = 1;
    Statement_block talk;
    load_ops(talk, {{op_jump_to_menu, {3}}});
    talk.run(0);
    EXPECT_EQ(current_game->current_menu, 3);
    run_pending_game_action();
    EXPECT_EQ(window_manager.current_window_id(), 18);
    EXPECT_EQ(meta_mission.ended, 0);
    EXPECT_EQ(concluded(), 0);
    game_menu_count = 0;
}

// The encounter talk starts without what a menu deferred before it (opcode 1302 run from the menu's
// operations): only a line of the talk itself keeps the encounter going by letting an ally join.
TEST_F(Pending_actions, AnEncounterTalkStartsWithoutTheMenusDeferredFlags) {
    constexpr int leader = 3;
    Game& game = *current_game;
    game.main_party_id = game.parties.allocate();
    Party& party = game.parties.get(game.main_party_id);
    party.stacks.resize(party_reserved_stacks);
    party.set_stack_count(1);
    party.stacks[0].troop = leader;
    party.stacks[0].count = 1;
    struct Case {
        bool line_lets_an_ally_join;
        int window;
        int ended, ally_present;
    } cases[] = {{false, 6, 1, 0}, {true, 18, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_lets_an_ally_join);
        await_conclusion();
        meta_mission.side_parties[0] = game.main_party_id;
        meta_mission.menu_at_return = -1;
        conversation.lines.clear();
        Dialog_line greeting;
        greeting.speaker_word = leader;
        greeting.input_state = 1; // the encounter talk's context
        greeting.output_state = conversation_end_state;
        greeting.text = "Well met.";
        if (c.line_lets_an_ally_join) load_ops(greeting.consequence, {{op_set_deferred_encounter_flag, {}}});
        conversation.lines.push_back(std::move(greeting));
        conversation.line_count = 1;

        Statement_block menu_operations;
        load_ops(menu_operations, {{op_set_deferred_encounter_flag, {}}});
        menu_operations.run(8);
        EXPECT_EQ(game.deferred_encounter_flags, 0x40u);
        meta_mission.pending_actions = action_encounter_conversation;
        run_pending_game_action();
        ASSERT_EQ(window_manager.current_window_id(), window_conversation);
        EXPECT_EQ(conversation.partner_troop, leader);
        EXPECT_EQ(game.deferred_encounter_flags, c.line_lets_an_ally_join ? 0x40u : 0u);
        run_pending_game_action(); // the talk is over
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(meta_mission.ended, c.ended);
        EXPECT_EQ(meta_mission.ally_present, c.ally_present);
        EXPECT_EQ(concluded(), c.ended);
    }
    conversation.lines.clear();
    conversation.line_count = 0;
}

TEST_F(Pending_actions, PendingEncounterFlagsAreAppliedFirst) {
    current_game->pending_encounter_flags = 1;
    run_pending_game_action();
    EXPECT_EQ(meta_mission.ended, 1) << "the flags were applied";
    EXPECT_EQ(current_game->pending_encounter_flags, 0u);
    EXPECT_EQ(window_manager.current_window_id(), 6);
    EXPECT_EQ(concluded(), 1) << "the ended encounter was concluded";
}

} // namespace
