// Random blocks run twice, once decoded for the runner's inline handlers and once through the
// Operations as before pre-decoding: results, messages and every cell they can touch must agree.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"

#include <iterator>
#include <limits>
#include <memory>
#include <random>

namespace {

// The opcodes drawn, with the operand count they usually take.
struct Drawn_opcode {
    std::int32_t opcode;
    int operands;
};

constexpr Drawn_opcode executed_opcodes[] = {
    {op_assign, 2},
    {op_add, 2},
    {op_subtract, 2},
    {op_multiply, 2},
    {op_divide, 2},
    {op_modulo, 2},
    {op_minimum, 2},
    {op_maximum, 2},
    {op_or, 2},
    {op_and, 2},
    {op_add_of, 3},
    {op_subtract_of, 3},
    {op_multiply_of, 3},
    {op_divide_of, 3},
    {op_modulo_of, 3},
    {op_or_of, 3},
    {op_and_of, 3},
    {op_shift_left, 2},
    {op_shift_right, 2},
    {op_absolute, 1},
    {op_clamp, 3},
    {op_greater_or_equal, 2},
    {op_equal, 2},
    {op_greater, 2},
    {op_in_range, 3},
    {op_caller_id_bit_test, 0},
    {op_troop_set_slot, 3},
    {op_troop_get_slot, 3},
    {op_troop_slot_eq, 3},
    {op_store_block_position, 1},
    {op_set_script_flag_word, 1},
    {op_script_flag_set, 0},
    {op_store_repeat_object, 1},
    {op_set_first_weather, 1},
    {op_store_first_weather, 1},
};

class Block_generator {
  public:
    explicit Block_generator(unsigned seed) : random(seed) {}

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    bool one_in(int n) { return below(n) == 0; }

    std::int64_t operand() {
        switch (below(12)) {
        case 0:
        case 1:
        case 2:
            return below(12) - 3;
        case 3:
            return one_in(2) ? (std::int64_t{1} << 40) + below(5)
                             : std::numeric_limits<std::int64_t>::min() + below(3);
        case 4:
        case 5:
        case 6:
            return local(one_in(25) ? 200 : below(6));
        case 7:
        case 8:
            return reg(one_in(25) ? 300 : below(6));
        case 9:
        case 10:
            return global(one_in(25) ? 0x200000 : below(6));
        default:
            return game_string(below(4)); // another tag: its payload
        }
    }

    // A statement of the executor's range, sometimes with an odd operand count or the flags.
    Op executed() {
        const Drawn_opcode& drawn = executed_opcodes[below(std::size(executed_opcodes))];
        Op op{drawn.opcode, {}};
        int count = drawn.operands;
        if (one_in(10)) count = below(5);
        for (int k = 0; k < count; ++k)
            op.operands.push_back(operand());
        if (one_in(10)) op = negated(op);
        if (one_in(15)) op = or_next(op);
        return op;
    }

    // A block of statements; calls go only to scripts after `script` so that every run ends.
    std::vector<Op> block(int script, int script_count) {
        std::vector<Op> ops;
        const int length = 1 + below(24);
        int open = 0;
        for (int k = 0; k < length; ++k) {
            const int choice = below(20);
            if (choice < 11) {
                ops.push_back(executed());
            } else if (choice == 11 && open < 4) {
                ops.push_back(ops::try_begin());
                ++open;
            } else if (choice == 12 && open < 3) {
                // Literal bounds keep the passes few; the dest is sometimes a register or a global.
                const std::int64_t dest = one_in(4)   ? reg(below(6))
                                          : one_in(5) ? global(below(6))
                                                      : local(below(6));
                const std::int32_t loop = one_in(4) ? op_loop_range_backwards : op_loop_range;
                const std::int64_t end = one_in(5) ? local(below(6)) : below(5);
                ops.push_back({loop, {dest, below(3), end}});
                ++open;
            } else if (choice == 13) {
                ops.push_back(ops::else_try());
            } else if (choice == 14 && (open > 0 || one_in(4))) {
                ops.push_back(ops::try_end());
                if (open > 0) --open;
            } else if (choice == 15 && script + 1 < script_count) {
                const int callee = script + 1 + below(script_count - script - 1);
                Op call{op_call_script, {callee}};
                for (int p = below(3); p > 0; --p)
                    call.operands.push_back(operand());
                ops.push_back(call);
            } else if (choice == 16) {
                const std::int32_t store = op_store_parameter_1 + below(3);
                Op op{store, {local(below(6))}};
                if (store == op_store_parameter) op.operands.push_back(below(4));
                ops.push_back(op);
            } else {
                ops.push_back(executed());
            }
        }
        while (open-- > 0 && !one_in(6))
            ops.push_back(ops::try_end());
        return ops;
    }

    std::mt19937 random;
};

struct Outcome {
    bool result = false;
    std::vector<std::string> shown;
    std::string log;
    std::vector<std::int64_t> cells;
    std::vector<std::string> strings;
    std::int32_t words[5] = {};

    bool operator==(const Outcome&) const = default;
};

class Decoding_differential : public Script_test {
  protected:
    void TearDown() override {
        set_reference_decoding(false);
        Script_test::TearDown();
    }

    // runs: how often the top block runs (a script's first call readies its block, later ones find it
    // ready); the outcome is the last run's, with the messages of all.
    Outcome run_case(const std::vector<std::vector<Op>>& scripts, const std::vector<Op>& top, unsigned seed,
                     bool reference, int runs = 1) {
        reset_script_vm();
        Engine_log.reset();
        shown.clear();
        set_reference_decoding(reference);
        game_session().set_game(std::make_unique<Game>());
        current_game->troops = std::make_unique<Troop[]>(3);
        current_game->troop_count = 3;
        std::mt19937 start(seed);
        for (int k = 0; k < 6; ++k) {
            game_session().registers[k] = static_cast<int>(start() % 9) - 2;
            global_variables().set(k, static_cast<int>(start() % 9) - 2);
        }
        define_scripts(scripts);
        Statement_block block;
        load_ops(block, top, "random block");

        Outcome outcome;
        for (int k = 0; k < runs; ++k)
            outcome.result = block.run(static_cast<int>(seed % 4));
        outcome.shown = shown_texts();
        outcome.log = log_text();
        for (int k = 0; k < 8; ++k) {
            outcome.cells.push_back(game_session().registers[k]);
            outcome.cells.push_back(global_variables().get(k));
        }
        outcome.cells.push_back(global_variables().count);
        outcome.cells.push_back(current_game->script_flag_word);
        outcome.cells.push_back(
            static_cast<std::int64_t>(current_game->campaign_values.cloud_cover * 1000.0f));
        for (int t = 0; t < 3; ++t)
            for (int slot = -3; slot < 13; ++slot)
                outcome.cells.push_back(current_game->troops[t].slots.get(slot));
        for (int k = 0; k < 4; ++k)
            outcome.strings.push_back(game_session().string_registers[k].c_str());
        outcome.words[0] = vm_current_statement;
        outcome.words[1] = vm_current_opcode;
        outcome.words[2] = vm_error_flag;
        outcome.words[3] = vm_or_chain;
        outcome.words[4] = vm_operand_fault;
        return outcome;
    }
};

std::string describe(const std::vector<Op>& ops) {
    return block_text(ops);
}

TEST_F(Decoding_differential, RandomBlocksRunAlikeDecodedAndThroughTheirOperations) {
    int runs_with_messages = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        Block_generator generate(seed);
        const int script_count = generate.below(4);
        std::vector<std::vector<Op>> scripts;
        for (int s = 0; s < script_count; ++s)
            scripts.push_back(generate.block(s, script_count));
        const std::vector<Op> top = generate.block(-1, script_count);

        const Outcome reference = run_case(scripts, top, seed, true);
        const Outcome decoded = run_case(scripts, top, seed, false);
        if (!(reference == decoded)) {
            ADD_FAILURE() << "seed " << seed << ": " << describe(top) << "\nreference log:\n"
                          << reference.log << "\ndecoded log:\n"
                          << decoded.log;
            break;
        }
        if (!reference.shown.empty()) ++runs_with_messages;
    }
    // The cases must reach the error paths too, not only clean runs.
    EXPECT_GT(runs_with_messages, 300);
}

// A body replaced after a block was decoded is the one that runs: the block decodes again.
TEST_F(Decoding_differential, ReplacedBodyRunsInDecodedBlocks) {
    Statement_block block;
    load_ops(block, {ops::add(reg(0), 2)});
    block.run(0);
    EXPECT_EQ(game_session().registers[0], 2);
    const Opcode_body add = replace_opcode_body(op_add, [](Opcode_call& c) { c.store(c.value[0] * 10); });
    block.run(0);
    EXPECT_EQ(game_session().registers[0], 20);
    // The body again with its runner handler, as the tests after this one expect.
    replace_opcode_body(op_add, nullptr);
    register_opcode_body(op_add, add, "arithmetic", handler_add);
    block.run(0);
    EXPECT_EQ(game_session().registers[0], 22);
}

// Locals start at 0 in every run and every call, however few the block names.
TEST_F(Decoding_differential, LocalsStartAtZeroInEveryRunAndCall) {
    define_scripts({{ops::add(local(3), 5), ops::add(reg(1), local(3))}});
    Statement_block block;
    load_ops(
        block,
        {ops::add(local(0), 1), ops::add(reg(0), local(0)), {op_call_script, {0}}, {op_call_script, {0}}});
    block.run(0);
    block.run(0);
    EXPECT_EQ(game_session().registers[0], 2);
    EXPECT_EQ(game_session().registers[1], 20);
}

// Local 124 leaves three cells after the block's own for its literals (1, 11 and 12 here): the
// statements whose literals do not fit read them from their words, and calls of the same script nest,
// each run with cells of its own.
TEST_F(Decoding_differential, LiteralsPastTheFreeCellsRunAlike) {
    const std::vector<std::vector<Op>> scripts = {{
        ops::add(reg(6), 1),
        ops::gt(5, reg(6)), // four calls deep
        ops::add(local(124), 1),
        {op_add_of, {local(0), local(124), 11}},
        {op_multiply, {local(0), 12}}, // 144
        {op_in_range, {local(0), 13, 1000}},
        ops::assign(local(1), 14),
        {op_subtract_of, {local(2), 15, local(1)}},
        ops::try_begin(),
        {op_call_script, {0}},
        ops::try_end(),
        {op_add, {local(2), 13}}, // no cell left: its word, not a cell of the call's run
        ops::add(reg(7), local(124)),
        ops::add(reg(7), local(2)),
        ops::add(reg(7), local(0)),
    }};
    const std::vector<Op> top = {ops::assign(reg(7), 0), {op_call_script, {0}}, ops::add(reg(7), 1000)};
    const Outcome reference = run_case(scripts, top, 1, true);
    const Outcome decoded = run_case(scripts, top, 1, false);
    EXPECT_EQ(decoded, reference);
    constexpr int register_7 = 14; // registers and globals alternate in the cells
    EXPECT_EQ(decoded.cells[register_7], 4 * (1 + 14 + 144) + 1000);
}

} // namespace

namespace {

// A script call's path: the scripts, the top block, and a register whose value the case is about.
struct Call_case {
    const char* name;
    std::vector<std::vector<Op>> scripts;
    std::vector<Op> top;
    int register_checked;
    std::int64_t expected;
    bool result;
    bool reports = false; // the log holds a script error
};

std::vector<Call_case> call_cases() {
    using namespace ops;
    // Counts its runs in register 6 and calls itself with its parameter plus one until the depth limit
    // refuses the call, which fails without a word.
    const std::vector<Op> deepest = {
        {op_store_parameter_1, {local(0)}}, add(reg(6), 1),    {op_add_of, {local(1), local(0), 1}},
        {op_call_script, {0, local(1)}},    add(reg(5), 1000), // never: the deepest call fails
    };
    // The same inside a try block: each run then keeps the highest parameter in register 5.
    const std::vector<Op> recording = {
        {op_store_parameter_1, {local(0)}}, add(reg(6), 1), {op_add_of, {local(1), local(0), 1}}, try_begin(),
        {op_call_script, {0, local(1)}},    try_end(),      {op_maximum, {reg(5), local(0)}},
    };
    // n! into register 0.
    const std::vector<Op> factorial = {
        {op_store_parameter_1, {local(0)}},
        try_begin(),
        gt(local(0), 1),
        {op_subtract_of, {local(1), local(0), 1}},
        {op_call_script, {0, local(1)}},
        {op_multiply, {reg(0), local(0)}},
        else_try(),
        assign(reg(0), 1),
        try_end(),
    };
    // Fails its test for a parameter of 3 or more, after counting the run in register 2.
    const std::vector<Op> below_three = {
        {op_store_parameter_1, {local(0)}},
        add(reg(2), 1),
        gt(3, local(0)),
        add(reg(3), local(0)),
    };
    return {
        {"recursion to the depth limit",
         {deepest},
         {{op_call_script, {0, 0}}, add(reg(4), 1)},
         6,
         256,
         false},
        {"the depth limit inside try blocks", {recording}, {{op_call_script, {0, 7}}}, 5, 7 + 255, true},
        {"recursion with the answer in register 0", {factorial}, {{op_call_script, {0, 6}}}, 0, 720, true},
        {"a call in a loop in a try block",
         {below_three},
         {try_begin(),
          {op_loop_range, {local(0), 0, 6}},
          {op_call_script, {0, local(0)}},
          add(reg(1), 1),
          try_end(),
          try_end(),
          add(reg(1), 100)},
         1,
         103,
         true},
        {"a callee failing its test fails the call",
         {below_three},
         {{op_call_script, {0, 1}}, {op_call_script, {0, 5}}, add(reg(3), 10)},
         3,
         1,
         false},
        {"a callee with errors",
         {{{op_store_parameter_1, {local(0)}},
           try_begin(),
           {op_divide, {local(2), 0}},
           add(reg(300), 1),
           try_end(),
           add(reg(1), local(0))}},
         {{op_call_script, {0, 9}}, add(reg(1), 1), add(reg(400), 1)},
         1,
         10,
         false,
         true},
        // The store reports and stores nothing; the run goes on.
        {"a parameter the call does not give",
         {{{op_store_parameter_1, {local(0)}}, {op_store_parameter_2, {local(1)}}, add(reg(1), 1)}},
         {{op_call_script, {0, 4}}, add(reg(1), 10)},
         1,
         11,
         true,
         true},
        {"the second parameter bound first",
         {{{op_store_parameter_2, {local(3)}},
           {op_store_parameter, {local(0), 1}},
           {op_subtract_of, {reg(1), local(3), local(0)}}}},
         {{op_call_script, {0, 50, 8}}},
         1,
         8 - 50,
         true},
        {"a parameter number read from a cell",
         {{assign(local(0), 1),
           {op_store_parameter, {local(1), local(0)}},
           add(reg(1), local(1)),
           {op_store_parameter_2, {local(2)}},
           add(reg(1), local(2))}},
         {{op_call_script, {0, 40, 2}}},
         1,
         42,
         true},
        // The callee's loops and try blocks take the places the caller's open ones had.
        {"the caller's loop and try block after a callee's own",
         {{{op_store_parameter_1, {local(0)}},
           {op_loop_range, {local(1), 0, 2}},
           try_begin(),
           {op_loop_range, {local(2), 0, local(0)}},
           add(reg(2), 1),
           try_end(),
           try_end(),
           try_end()}},
         {{op_loop_range, {local(0), 0, 3}},
          try_begin(),
          {op_call_script, {0, local(0)}},
          try_end(),
          add(reg(1), 1),
          try_end(),
          add(reg(1), 100)},
         1,
         103,
         true},
        // The callee ends inside its try block right after a failure; the caller's branch ran to its end.
        {"the caller's else flag after a callee's failure",
         {{try_begin(), gt(0, 1)}},
         {try_begin(), {op_call_script, {0}}, else_try(), add(reg(1), 100), try_end(), add(reg(1), 1)},
         1,
         1,
         true},
        // After its callee the caller reads its own parameters again, one of them missing.
        {"the caller's parameters after a callee's",
         {{{op_store_parameter_1, {local(0)}},
           {op_call_script, {1, 60, 70}},
           {op_store_parameter_2, {local(1)}},
           {op_store_parameter_1, {local(2)}},
           {op_add_of, {reg(1), local(2), local(1)}}},
          {{op_store_parameter_1, {local(0)}}, {op_store_parameter_2, {local(1)}}, add(reg(2), local(1))}},
         {{op_call_script, {0, 7}}},
         1,
         7,
         true,
         true},
        // The callee's run ends at the top level of its block; the caller's run goes on in its loop.
        {"a callee ending in a failure called from a loop",
         {{{op_store_parameter_1, {local(0)}}, gt(local(0), 1), add(reg(2), 1)},
          {{op_store_parameter_1, {local(0)}}, {op_call_script, {0, local(0)}}, add(reg(1), 10)}},
         {{op_loop_range, {local(0), 0, 4}}, {op_call_script, {1, local(0)}}, add(reg(1), 1), try_end()},
         1,
         22,
         true},
    };
}

// Every case of the call path runs alike decoded and through the Operations, and does what it says,
// in the first run (the callee made ready) and in the next (found ready).
TEST_F(Decoding_differential, ScriptCallsRunAlikeDecodedAndThroughTheirOperations) {
    for (const Call_case& c : call_cases())
        for (int runs = 1; runs <= 2; ++runs) {
            SCOPED_TRACE(std::string(c.name) + (runs == 1 ? ", first run" : ", second run"));
            std::vector<Op> top; // each run starts from the same registers
            for (int k = 0; k < 7; ++k)
                top.push_back(ops::assign(reg(k), 0));
            top.insert(top.end(), c.top.begin(), c.top.end());
            const Outcome reference = run_case(c.scripts, top, 2, true, runs);
            const Outcome decoded = run_case(c.scripts, top, 2, false, runs);
            EXPECT_EQ(decoded, reference) << "reference log:\n"
                                          << reference.log << "\ndecoded log:\n"
                                          << decoded.log;
            constexpr int cells_per_register = 2; // registers and globals alternate in the cells
            EXPECT_EQ(decoded.cells[cells_per_register * c.register_checked], c.expected);
            EXPECT_EQ(decoded.result, c.result);
            EXPECT_EQ(!decoded.log.empty(), c.reports) << decoded.log;
        }
}

// A callee leaving the game ends the runs it was called from, whatever is open in them.
TEST_F(Decoding_differential, LeavingTheGameInACalleeEndsItsCallers) {
    constexpr int game_leaving_opcode = 2748; // no module uses it
    struct Leaving_body {
        Leaving_body() {
            replace_opcode_body(game_leaving_opcode, [](Opcode_call&) {
                if (global_variables().get(5) == 1) vm_game_left = true;
            });
        }
        ~Leaving_body() { replace_opcode_body(game_leaving_opcode, nullptr); }
    } leaving;
    using namespace ops;
    const std::vector<std::vector<Op>> scripts = {
        {add(reg(1), 1), {op_call_script, {1}}, add(reg(1), 10)},
        {add(reg(1), 100), try_begin(), {game_leaving_opcode, {}}, try_end(), add(reg(1), 1000)},
    };
    const std::vector<Op> top = {assign(reg(1), 0), {op_loop_range, {local(0), 0, 2}},
                                 try_begin(),       {op_call_script, {0}},
                                 try_end(),         try_end(),
                                 add(reg(1), 10000)};
    for (const bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "through the Operations" : "decoded");
        reset_script_vm();
        set_reference_decoding(reference);
        game_session().set_game(std::make_unique<Game>());
        define_scripts(scripts);
        Statement_block block;
        load_ops(block, top, "leaving block");
        global_variables().set(5, 0);
        EXPECT_TRUE(block.run(0)); // readies the callees
        EXPECT_EQ(game_session().registers[1], 2 * 1111 + 10000);
        global_variables().set(5, 1);
        EXPECT_FALSE(block.run(0));
        EXPECT_TRUE(vm_game_left);
        EXPECT_EQ(game_session().registers[1], 101);
        vm_game_left = false;
    }
}

} // namespace
