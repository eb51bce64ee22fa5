// The first opcode family beyond the plain comparisons: caller, window, campaign and conversation
// tests, the script result string, the key and game-key tests and the weather values.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_windows.h"
#include "tests/program/src/services/Test_windows.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Localisation.h"
#include "qor/ui/qorUI_manager.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The input state of a test: keys down now and in the previous frame, the bindings of game keys, and
// the UI's cursor and window.
struct Fake_input {
    // The common starting state: no key down in either frame, no game key bound and the
    // conversation window on top. It runs in SetUp and again before each row of the condition
    // table, so keys set for one row cannot leak into the next.
    static void install() {
        input_manager.reset();
        key_bindings = Key_bindings(Key_bindings::Unread{});
        test_windows().top = conversation_window;
    }
    // Together with before, this spells out the key transitions. A key down now but not before is
    // just pressed, one down before but not now is released, and one down in both is held.
    static void now(int key) { input_manager.key_state[key] = 1; }
    static void before(int key) { input_manager.previous_key_state[key] = 1; }
    // A code of -1 leaves that binding empty, so either of the two bindings can be tested alone.
    static void bind(int game_key, int primary, int secondary = -1) {
        key_bindings.codes[game_key][0] = primary;
        key_bindings.codes[game_key][1] = secondary;
    }
};

class Flag_input_opcodes : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        Fake_input::install();
        game_session().set_game(std::make_unique<Game>());
        // Three troops make 0 to 2 the valid ids, and 3 the first one refused.
        current_game->troops = std::make_unique<Troop[]>(3);
        current_game->troop_count = 3;
        current_game->module_data_loaded = 1;
    }
    // The windows, the process flag, the input state and the bindings are globals that outlive the
    // fixture, so they are put back for the tests that follow.
    void TearDown() override {
        clear_test_windows();
        script_process_flag = 0;
        input_manager.reset();
        key_bindings = Key_bindings(Key_bindings::Unread{});
        Script_test::TearDown();
    }
    // Gives back the block's result, which for a single condition is whether it held. The id is
    // the number that the block is run with, and the caller id condition reads it.
    static bool run(const std::vector<Op>& ops, int id = 0) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(id);
    }
};

TEST_F(Flag_input_opcodes, ConditionsHoldOrFail) {
    Game& game = *current_game;
    const std::int64_t big = reg(1);
    // This is 2 to the power 32, whose low 32 bits are all zero. A comparison cut to 32 bits would
    // see 0, so it would fail "big >= 1" and pass "1 > big", the opposite of what the two rows
    // expect.
    game_session().registers[1] = 4294967296LL;
    // Codes outside the key range make a key condition hold instead of fail, and that check comes
    // before the input lock: key 300 still holds when locked, while key 30 fails when locked even
    // though it is down. The range condition includes its low end but not its high end, so 5 lies
    // in 5 to 6 and 6 does not.
    const struct {
        const char* what;
        // Runs after the state has been reset, and may be null when the row needs nothing beyond
        // the defaults.
        std::function<void()> set_up;
        Op op;
        int id;
        bool holds;
    } cases[] = {
        {"33 empty range", nullptr, {op_in_range, {5, 5, 5}}, 0, false},
        {"33 low inclusive", nullptr, {op_in_range, {5, 5, 6}}, 0, true},
        {"33 high exclusive", nullptr, {op_in_range, {6, 5, 6}}, 0, false},
        {"30 all 64 bits", nullptr, {op_greater_or_equal, {big, 1}}, 0, true},
        {"32 all 64 bits", nullptr, {op_greater, {1, big}}, 0, false},
        {"31", nullptr, {op_equal, {-4, -4}}, 0, true},
        {"37 id 1", nullptr, {op_caller_id_bit_test, {}}, 1, true},
        {"37 id 3 + 65536", nullptr, {op_caller_id_bit_test, {}}, 3 + 65536, false},
        {"37 negative even event", nullptr, {op_caller_id_bit_test, {}}, -62, false},
        {"39 clear", nullptr, {op_encounter_flag_set, {}}, 0, false},
        {"39 set", [&] { game.encounter_flag = 1; }, {op_encounter_flag_set, {}}, 0, true},
        {"42 conversation window", nullptr, {op_conversation_window_on_top, {}}, 0, true},
        {"42 other window",
         [] { test_windows().top = battle_window; },
         {op_conversation_window_on_top, {}},
         0,
         false},
        {"44 nothing sets it", nullptr, {op_process_flag_set, {}}, 0, false},
        {"53 off", nullptr, {op_cheat_mode_on, {}}, 0, false},
        {"53 on", [] { config.cheat_mode = 1; }, {op_cheat_mode_on, {}}, 0, true},
        {"61 clear", nullptr, {op_script_flag_set, {}}, 0, false},
        {"62 keeps the low 32 bits", nullptr, {op_set_script_flag_word, {1LL << 32}}, 0, false},
        {"62 then 61", nullptr, {op_set_script_flag_word, {(1LL << 32) + 1}}, 0, true},
        {"70 key 300 skips the test", nullptr, {op_key_down, {300}}, 0, true},
        {"70 key -1 skips the test", nullptr, {op_key_down, {-1}}, 0, true},
        {"70 up", nullptr, {op_key_down, {30}}, 0, false},
        {"70 down", [] { Fake_input::now(30); }, {op_key_down, {30}}, 0, true},
        {"70 locked", [&] { Fake_input::now(30), game.key_input_locked = 1; }, {op_key_down, {30}}, 0, false},
        {"70 out of range even when locked",
         [&] { game.key_input_locked = 1; },
         {op_key_down, {300}},
         0,
         true},
        {"71 just pressed", [] { Fake_input::now(30); }, {op_key_pressed, {30}}, 0, true},
        {"71 held", [] { Fake_input::now(30), Fake_input::before(30); }, {op_key_pressed, {30}}, 0, false},
        {"68 released", [] { Fake_input::before(30); }, {op_key_released, {30}}, 0, true},
        {"68 still down",
         [] { Fake_input::now(30), Fake_input::before(30); },
         {op_key_released, {30}},
         0,
         false},
        {"72 second binding down",
         [] { Fake_input::bind(5, 30, 31), Fake_input::now(31); },
         {op_game_key_down, {5}},
         0,
         true},
        {"72 unbound", [] { Fake_input::now(0); }, {op_game_key_down, {5}}, 0, false},
        {"72 game key 52 skips the test", nullptr, {op_game_key_down, {52}}, 0, true},
        {"73 pressed",
         [] { Fake_input::bind(5, 30), Fake_input::now(30); },
         {op_game_key_pressed, {5}},
         0,
         true},
        {"73 locked",
         [&] { Fake_input::bind(5, 30), Fake_input::now(30), game.key_input_locked = 1; },
         {op_game_key_pressed, {5}},
         0,
         false},
        {"69 released",
         [] { Fake_input::bind(5, -1, 30), Fake_input::before(30); },
         {op_game_key_released, {5}},
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a row can change is reset before its set_up runs, so the rows do not depend
        // on their order.
        Fake_input::install();
        config.reset_to_defaults();
        game.encounter_flag = 0;
        game.key_input_locked = 0;
        game.script_flag_word = 0;
        if (c.set_up) c.set_up();
        std::vector<Op> ops{c.op};
        // Setting the flag word is not itself a condition, so the flag test is added to the same
        // block to make the stored value visible. Only the low 32 bits are kept: 1 << 32 stores 0
        // and the test fails, while one more than that stores 1 and it holds.
        if (c.op.word == op_set_script_flag_word) ops.push_back({op_script_flag_set, {}});
        EXPECT_EQ(run(ops, c.id), c.holds);
        // No row may report an error, so codes out of range are passed over silently.
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(Flag_input_opcodes, WeatherValuesKeepHundredthsUpTo99) {
    // The value 1 << 40 has zeros in its low 32 bits. It has to come back as 99, so the limit must
    // be applied to the full 64-bit value; cut to 32 bits first, it would give 0.
    for (std::int64_t value : {-5LL, 0LL, 1LL, 7LL, 29LL, 50LL, 57LL, 99LL, 100LL, 1LL << 40}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(run({{op_set_first_weather, {value}},
                         {op_store_first_weather, {reg(0)}},
                         {op_set_second_weather, {value}},
                         {op_store_second_weather, {reg(1)}}}));
        const std::int64_t kept = value < 0 ? 0 : value > 99 ? 99 : value;
        EXPECT_EQ(game_session().registers[0], kept);
        EXPECT_EQ(game_session().registers[1], kept);
    }
    // The value is held as a float fraction. Many hundredths have no exact float, and one stored
    // slightly low would come back one too small if the way back merely cut off the decimals, so
    // each value from 0 to 99 is tried.
    for (std::int64_t value = 0; value < 100; ++value) {
        run({{op_set_first_weather, {value}}, {op_store_first_weather, {reg(0)}}});
        EXPECT_EQ(game_session().registers[0], value);
    }
    // The loop above ended with 99, so this also shows that the first weather value is the cloud
    // cover, kept as a fraction of 1.
    EXPECT_FLOAT_EQ(current_game->campaign_values.cloud_cover, 0.99f);
}

TEST_F(Flag_input_opcodes, ValuesAndStringsThatTheFamilyStores) {
    Game& game = *current_game;
    game.repeat_object = -7;
    ASSERT_TRUE(run({{op_store_repeat_object, {reg(0)}}, {op_set_player_troop, {2}}}));
    EXPECT_EQ(game_session().registers[0], -7);
    EXPECT_EQ(game.player_troop, 2);
    // A refused troop id leaves the earlier choice in place.
    run({{op_set_player_troop, {3}}});
    EXPECT_EQ(game.player_troop, 2);
    ASSERT_FALSE(shown.empty());
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the message and leaves the rest of it open.
    EXPECT_EQ(shown[0].text.rfind("SCRIPT ERROR ON OPCODE 47: Invalid Troop ID: 3", 0), 0u);

    // Empties the reports, so that the next check of the first entry sees the error of its own
    // opcode and not this one.
    shown.clear();
    game_session().string_registers[4] = "old";
    ASSERT_TRUE(run({{op_store_game_key_name, {4, 7}}}));
    EXPECT_EQ(game_session().string_registers[4], "ui_no_key_assigned") << "no translation: the key itself";
    Fake_input::bind(7, 30);
    run({{op_store_game_key_name, {4, 7}}});
    EXPECT_EQ(game_session().string_registers[4], qorInput_manager::key_name(30));
    // Without this the line above would also pass if key 30 had no name and both sides were
    // "unknown".
    EXPECT_NE(game_session().string_registers[4], "unknown");
    run({{op_store_game_key_name, {128, 7}}});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text.rfind("SCRIPT ERROR ON OPCODE 65: Invalid Register ID: 128", 0), 0u);

    // The cursor where the UI manager's input step left it.
    UI_manager.mouse_x = 0.25f;
    UI_manager.mouse_y = 0.5f;
    // A leftover height that the opcode has to overwrite, since the cursor has only x and y and z
    // must come out as 0.
    position_registers()[3].o.z = 9.0f;
    ASSERT_TRUE(run({{op_store_cursor_position, {3}}}));
    EXPECT_FLOAT_EQ(position_registers()[3].o.x, 0.25f);
    EXPECT_FLOAT_EQ(position_registers()[3].o.y, 0.5f);
    EXPECT_FLOAT_EQ(position_registers()[3].o.z, 0.0f);
    shown.clear();
    run({{op_store_cursor_position, {128}}});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text.rfind("SCRIPT ERROR ON OPCODE 75: Invalid Register ID: 128;", 0), 0u)
        << shown[0].text;
    // The UI manager is global and TearDown does not touch its cursor, so it is put back here.
    UI_manager.mouse_x = UI_manager.mouse_y = 0.0f;

    // Script keys go to their own list, each once; codes outside 0-255 do nothing. 78 empties that
    // list and leaves the keys the interface took.
    input_manager.note_consumed_key(224);
    run({{op_add_script_key, {5}},
         {op_add_script_key, {256}},
         {op_add_script_key, {-1}},
         {op_add_script_key, {255}},
         {op_add_script_key, {5}}});
    // The keys stay in the order they were added, and the second 5 neither adds an entry nor moves
    // the first.
    EXPECT_EQ(input_manager.script_keys, (std::vector<std::int32_t>{5, 255}));
    EXPECT_EQ(input_manager.consumed_keys, (std::vector<std::int32_t>{224}));
    run({{op_clear_script_keys, {}}});
    EXPECT_TRUE(input_manager.script_keys.empty());
    EXPECT_EQ(input_manager.consumed_keys, (std::vector<std::int32_t>{224}));
    input_manager.consumed_keys.clear();

    // The text goes through register substitution on its way to the result: {reg9} is replaced by
    // the value of register 9, here 12.
    game_session().string_registers[2] = "Hello {reg9}";
    game_session().registers[9] = 12;
    ASSERT_TRUE(run({{op_set_result_string, {2}}}));
    EXPECT_EQ(script_result_string(), "Hello 12");
}

TEST_F(Flag_input_opcodes, MainPartyAtTargetNeedsTheVisitBehaviourAndTheRadius) {
    Game& game = *current_game;
    const int main = game.parties.allocate();
    const int town = game.parties.allocate();
    game.main_party_id = main;
    // The references are taken after both parties are allocated, so no later allocation can
    // disturb them.
    Party& m = game.parties.get(main);
    m.in_use = 1;
    m.id = main;
    // The condition needs this behaviour value together with a target equal to its operand. The
    // steps below spoil one requirement at a time.
    m.behaviour = 4;
    m.behaviour_target = town;
    m.radius = 1.0f;
    Party& t = game.parties.get(town);
    t.in_use = 1;
    t.id = town;
    // With a main party radius of 1 the limit lies between 2.2 and 2.4, so the two distances
    // bracket it.
    t.position[0] = 2.2f;
    EXPECT_TRUE(run({{op_main_party_at_target, {town}}}));
    t.position[0] = 2.4f;
    EXPECT_FALSE(run({{op_main_party_at_target, {town}}}));
    // Brings the town back well within range, so that only the changed behaviour can make the next
    // check fail.
    t.position[0] = 0;
    m.behaviour = 3;
    EXPECT_FALSE(run({{op_main_party_at_target, {town}}}));
    m.behaviour = 4;
    // The behaviour is right again, but the main party's target is the town, so asking about any
    // other party, even itself, fails.
    EXPECT_FALSE(run({{op_main_party_at_target, {main}}}));
}

} // namespace
