/*
 * Runs small script blocks and checks their control flow: try and else branches, loops, script
 * calls, nesting limits and malformed structures. Tests load a list of statements into a
 * Statement_block, run it and read the registers, the returned bool and the reports shown. Loops
 * are checked through trace(), which packs the visited values into register 9 as decimal digits.
 * Agents and props come from Pool_mission, which answers from the global `pools` that a test fills
 * and SetUp empties.
 */
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Party.h"
#include "tests/support/test_support.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorVector.h"

#include <functional>

namespace {

using namespace ops;

// Gives a reference, so tests can also set a register through it, as the loop tests do with r(9) =
// 0.
std::int64_t& r(int n) {
    return game_session().registers[n];
}

// Appends the value to a decimal trace in register 9: 0, 1, 2 gives 123 (each value + 1 is a digit).
std::vector<Op> trace(std::int64_t value) {
    // For 0, 1, 2 register 9 goes 1, then 1 x 10 + 2 = 12, then 12 x 10 + 3 = 123. It has to be 0
    // at the start, and just the values 0 to 8 give one clean digit each.
    return {{op_multiply, {reg(9), 10}}, add(reg(9), value), add(reg(9), 1)};
}

// Lets a loop's head, its trace and its try_end be written as separate lists and run as one block.
std::vector<Op> join(std::initializer_list<std::vector<Op>> parts) {
    std::vector<Op> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Both conditions compare constants, so their outcome does not depend on what a block has done to
// the registers.
const Op fails = eq(1, 2);
const Op holds = eq(2, 2);

struct Pools {
    int agents = 0;
    int objects = 0;
    std::vector<int> object_kinds;
} pools;

// `result` is what run() must return. `setup` runs after the reset and before the block is loaded,
// and `check` reads the registers and reports afterwards.
struct Runner_case {
    const char* name;
    std::vector<Op> block;
    bool result;
    std::function<void()> check;
    std::function<void()> setup = nullptr;
};

// The pools: agent 2 is not in use, agent n stands 10 n along x; every object is in use.
class Pool_mission : public Null_mission_service {
  public:
    int agent_count() override { return pools.agents; }
    bool is_agent_in_use(int agent) override { return agent != 2; }
    qorVector agent_position(int agent) override { return qorVector{10.0f * agent, 0.0f, 0.0f, 0.0f}; }
    int mission_object_count() override { return pools.objects; }
    bool is_mission_object_in_use(int) override { return true; }
    // Indexes the list directly, so a test that sets `objects` has to give object_kinds at least
    // as many entries.
    int mission_object_kind(int object) override { return pools.object_kinds[object]; }
};

class Block_runner : public Script_test {
  protected:
    // A member of the fixture, so the provider handed to the context is still there after the test
    // body ends.
    Pool_mission pool_mission;

    void SetUp() override {
        Script_test::SetUp();
        pools = Pools();
        program_context().set_mission(pool_mission);
    }

    // The game belongs to the session, and the reference is good until another game is set. A new
    // game numbers its parties from 0, so a count of 5 gives ids 0 to 4.
    static Game& make_game_with_parties(int count) {
        game_session().set_game(std::make_unique<Game>());
        for (int i = 0; i < count; ++i)
            current_game->parties.allocate();
        return *current_game;
    }
};

TEST_F(Block_runner, SmallBlocks) {
    // Some expected values, worked out: backwards from 1 down to -2 visits 0, -1, -2, which adds
    // 1, 0 and -1, so (1 x 10 + 0) x 10 - 1 = 99. With a condition above 2 in a loop over 0 to 4,
    // just 3 and 4 get past it, hence 2. Where the body lowers the end of the range from 3 to 1,
    // the second pass finds 1 no longer below the end, hence one pass. The stored block position
    // counts from 1, while the reports count from 0.
    const Runner_case cases[] = {
        {"false condition skips to the else branch",
         {try_begin(), fails, assign(reg(0), 1), else_try(), assign(reg(1), 1), try_end()},
         true,
         [] {
             EXPECT_EQ(r(0), 0);
             EXPECT_EQ(r(1), 1);
         }},
        {"a branch that ran to its end skips the others",
         {try_begin(), holds, assign(reg(0), 1), else_try(), assign(reg(1), 1), try_end()},
         true,
         [] {
             EXPECT_EQ(r(0), 1);
             EXPECT_EQ(r(1), 0);
         }},
        {"a false condition at the top ends the block",
         {assign(reg(0), 1), fails, assign(reg(1), 1)},
         false,
         [] {
             // What ran before the failing condition stays done; the failure ends the block and
             // makes run() return false.
             EXPECT_EQ(r(0), 1);
             EXPECT_EQ(r(1), 0);
         }},
        {"else_try chain takes the first branch whose conditions hold",
         {try_begin(), fails, assign(reg(0), 1), else_try(), fails, assign(reg(1), 1), else_try(), holds,
          assign(reg(2), 1), else_try(), assign(reg(3), 1), try_end(), assign(reg(4), 1)},
         true,
         [] {
             // A sum of 0 shows that neither the failed branches nor the last else ran, even
             // though the last one has no condition of its own.
             EXPECT_EQ(r(0) + r(1) + r(3), 0);
             EXPECT_EQ(r(2) + r(4), 2);
         }},
        {"an inner failure jumps within the inner block only",
         {try_begin(), try_begin(), fails, assign(reg(0), 1), else_try(), assign(reg(1), 1), try_end(),
          assign(reg(2), 1), try_end()},
         true,
         [] {
             // The inner failure goes to the inner else, and the outer try then carries on, so
             // registers 1 and 2 are both set.
             EXPECT_EQ(r(0), 0);
             EXPECT_EQ(r(1) + r(2), 2);
         }},
        {"range loop counts up", join({{{op_loop_range, {local(0), 0, 3}}}, trace(local(0)), {try_end()}}),
         true, [] { EXPECT_EQ(r(9), 123); }},
        {"range loop counts down",
         join({{{op_loop_range_backwards, {reg(0), 0, 3}}}, trace(reg(0)), {try_end()}}), true,
         [] {
             // The values are 2, 1, 0, so the end value 3 is excluded in this direction too. After
             // the loop the register keeps the last value visited, 0, and not one step beyond it.
             EXPECT_EQ(r(9), 321);
             EXPECT_EQ(r(0), 0);
         }},
        {"range loop through negative values",
         join({{{op_loop_range_backwards, {local(1), -2, 1}}}, trace(local(1)), {try_end()}}), true,
         [] { EXPECT_EQ(r(9), ((1 * 10 + 0) * 10 - 1)); }},
        {"empty range stores its start and runs nothing",
         {{op_loop_range, {reg(2), 5, 5}}, add(reg(3), 1), try_end()},
         true,
         [] {
             // The loop variable is written even when the body does not run once, so its old value
             // is lost.
             EXPECT_EQ(r(2), 5);
             EXPECT_EQ(r(3), 0);
         }},
        {"a failing condition in a loop continues with the next value",
         {{op_loop_range, {local(0), 0, 5}}, gt(local(0), 2), add(reg(0), 1), try_end()},
         true,
         [] { EXPECT_EQ(r(0), 2); }},
        {"the end of a range is read on every pass",
         {assign(reg(1), 3),
          {op_loop_range, {local(0), 0, reg(1)}},
          assign(reg(1), 1),
          add(reg(0), 1),
          try_end()},
         true,
         [] { EXPECT_EQ(r(0), 1); }},
        {"nested loops",
         {{op_loop_range, {local(0), 0, 3}},
          {op_loop_range, {local(1), 0, 4}},
          add(reg(0), 1),
          try_end(),
          try_end()},
         true,
         [] { EXPECT_EQ(r(0), 12); }},
        {"loop inside a try whose condition fails later",
         {try_begin(),
          {op_loop_range, {local(0), 0, 3}},
          add(reg(0), 1),
          try_end(),
          fails,
          assign(reg(1), 1),
          try_end(),
          assign(reg(2), 1)},
         true,
         [] {
             // The loop has finished its three passes when the condition fails. The jump then has
             // to go past the outer try_end: the loop's own try_end comes earlier and must not be
             // mistaken for it.
             EXPECT_EQ(r(0), 3);
             EXPECT_EQ(r(1), 0);
             EXPECT_EQ(r(2), 1);
         }},
        {"a loop into a register that does not exist runs nothing",
         {{op_loop_range, {reg(300), 0, 3}}, add(reg(0), 1), try_end(), assign(reg(1), 1)},
         true,
         [] {
             // The bad register is reported, but the loop does not fail: its body is skipped and
             // the block goes on to return true.
             EXPECT_EQ(r(0), 0);
             EXPECT_EQ(r(1), 1);
             EXPECT_EQ(shown_texts()[0], "SCRIPT ERROR ON OPCODE 6: Invalid Register ID: 300; LINE NO: 0:");
         }},
        {"no-op control numbers",
         {{op_first_no_op, {}}, {op_last_no_op, {}}, assign(reg(0), 1)},
         true,
         [] { EXPECT_EQ(r(0), 1); }},
        {"block position into a string register",
         {assign(reg(0), 0), {op_store_block_position, {3}}},
         true,
         [] { EXPECT_STREQ(game_session().string_registers[3].c_str(), "test block line: 2"); }},
        {"block position into a string register that does not exist",
         {{op_store_block_position, {128}}},
         false,
         [] {
             // Here the bad register does fail the statement, which ends the block with false,
             // unlike the loop over register 300.
             EXPECT_EQ(shown_texts()[0],
                       "SCRIPT ERROR ON OPCODE 2358: Invalid String Register ID: 128; LINE NO: 0:");
         }},
    };
    for (const Runner_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the registers as well. The checks count on this, since many expect 0 in a
        // register that an earlier case has set.
        reset_script_vm();
        shown.clear();
        if (c.setup) c.setup();
        Statement_block block;
        load_ops(block, c.block);
        EXPECT_EQ(block.run(0), c.result);
        c.check();
        // Every jump stays inside the block.
        for (int i = 0; i < block.count; ++i)
            EXPECT_TRUE(block.operations[i].jump_target >= 0 &&
                        block.operations[i].jump_target <= block.count);
    }
}

TEST_F(Block_runner, ScriptCalls) {
    // Scripts are numbered by their place in this list, and the calls below use those numbers.
    define_scripts({
        // 0: parameters 1, 2 and 3 summed into reg0; parameter 4 does not exist.
        {{op_store_parameter_1, {local(0)}},
         {op_store_parameter_2, {local(1)}},
         {op_store_parameter, {local(2), 3}},
         {op_add_of, {reg(0), local(0), local(1)}},
         add(reg(0), local(2)),
         {op_store_parameter, {reg(5), 4}},
         assign(reg(6), 1)},
        // 1: fails
        {fails},
        // 2: calls itself without end
        {add(reg(1), 1), {op_call_script, {2}}},
        // 3: its locals are its own
        {assign(local(0), 99)},
    });
    Statement_block caller;
    load_ops(caller, {assign(local(0), 7),
                      {op_call_script, {0, 10, 20, 30}},
                      {op_call_script, {3}},
                      {op_assign, {reg(7), local(0)}}});
    EXPECT_TRUE(caller.run(0));
    // The three parameters 10, 20 and 30 added up.
    EXPECT_EQ(r(0), 60);
    EXPECT_EQ(r(5), 0); // a failed parameter check stores nothing...
    EXPECT_EQ(r(6), 1); // ...and the statement succeeds
    // Script 3 wrote 99 to its own local 0, and the caller's local 0 still holds 7.
    EXPECT_EQ(r(7), 7);
    // The statement asked for parameter 4, but the message counts from 0 and names it 3.
    EXPECT_EQ(shown_texts(), (std::vector<std::string>{
                                 "SCRIPT ERROR ON OPCODE 23: Invalid Script Parameter ID: 3; LINE NO: 5:",
                                 "At script: s0."}));

    // A failing script makes the call statement fail; inside a try that takes the else branch.
    shown.clear();
    load_ops(
        caller,
        {try_begin(), {op_call_script, {1}}, assign(reg(2), 1), else_try(), assign(reg(3), 1), try_end()});
    EXPECT_TRUE(caller.run(0));
    EXPECT_EQ(r(2), 0);
    EXPECT_EQ(r(3), 1);

    // Script numbers outside the table fail silently.
    for (std::int64_t bad : {-1LL, 4LL, 1LL << 40}) {
        load_ops(caller, {{op_call_script, {bad}}, assign(reg(4), 1)});
        EXPECT_FALSE(caller.run(0));
    }
    EXPECT_EQ(r(4), 0);
    EXPECT_TRUE(shown.empty());

    // The call depth ends at 256 without a message: runs at depths 0-256, the last call fails.
    EXPECT_FALSE(script_table.scripts[2].block.run(0));
    // Each run adds 1 before it calls the next, so 257 runs leave 257. The failed last call fails
    // its caller's statement, and so on up, which is why the outermost run returns false.
    EXPECT_EQ(r(1), 257);
    EXPECT_TRUE(shown.empty());
}

// The called script is a single test of the caller's id, so its outcome becomes the result of the
// outer run. The expected answers come out right just when the id given to run() reaches the
// script.
TEST_F(Block_runner, ContextReachesCalledScripts) {
    define_scripts({{{op_caller_id_bit_test, {}}}});
    Statement_block caller;
    load_ops(caller, {{op_call_script, {0}}});
    struct Case {
        int id;
        bool holds;
    } cases[] = {{1, true}, {5, true}, {3 + 65536, false}, {2, false}, {-64, false}, {-63, false}};
    for (const Case& c : cases)
        EXPECT_EQ(caller.run(c.id), c.holds) << c.id;
}

TEST_F(Block_runner, UnmatchedElseTryAndTryEnd) {
    Statement_block block;
    load_ops(block, {assign(reg(0), 1), else_try(), assign(reg(1), 1)});
    EXPECT_TRUE(block.run(0));
    EXPECT_EQ(shown_texts(),
              (std::vector<std::string>{"Warning: Unmatched else_try.; LINE NO: 1:", "At test block."}));
    // Without a try to belong to, the else_try is reported and skips the rest of the block, yet
    // run() still returns true.
    EXPECT_EQ(r(1), 0); // the stray else_try jumps to the end

    shown.clear();
    load_ops(block, {try_end(), assign(reg(2), 1)});
    EXPECT_TRUE(block.run(0));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(r(2), 1);

    // A stray try_end is stepped over either way; the warning appears when edit mode is on. The
    // block is loaded again so that it is prepared afresh under the new setting.
    config.enable_edit_mode = 1;
    load_ops(block, {try_end(), assign(reg(2), 1)});
    EXPECT_TRUE(block.run(0));
    EXPECT_EQ(shown_texts(),
              (std::vector<std::string>{"Warning: Unmatched try_end; LINE NO: 0:", "At test block."}));
    // The same report also goes to the engine log, with the place on its own line after a space.
    EXPECT_NE(log_text().find("Warning: Unmatched try_end; LINE NO: 0:\n At test block.\n"),
              std::string::npos);
}

// These numbers do not end in a script report that the block could survive: run() throws, and the
// message names the number.
TEST_F(Block_runner, ControlNumbersWithoutMeaningAreFatal) {
    for (int opcode : {0, 2, 8, 9, 10, 13, 14, 17, 18, 19, 20}) {
        Statement_block block;
        load_ops(block, {{opcode, {}}});
        try {
            block.run(0);
            // Reached just when run() returns without throwing, which is the failure this test
            // looks for.
            ADD_FAILURE() << opcode;
        } catch (const Fatal_error_exception& e) {
            EXPECT_EQ(std::string(e.what()), "invalid opcode " + std::to_string(opcode));
        }
    }
}

// Tries, loops and ends that do not pair up. What such a block computes is left open here; the
// test asks that run() comes back and that the jump targets stay in range.
TEST_F(Block_runner, StructuresThatDoNotCloseStayInsideTheBlock) {
    const std::vector<std::vector<Op>> blocks = {
        {try_begin(), fails, assign(reg(0), 1)},
        {{op_loop_range, {local(0), 0, 3}}, add(reg(0), 1)},
        {{op_loop_range, {local(0), 0, 3}}, try_begin(), add(reg(0), 1), try_end()},
        {try_begin(), else_try(), else_try(), fails},
        {try_end(), try_end(), {op_loop_range, {local(0), 0, 2}}, try_end(), try_end(), try_end()},
        {{op_loop_range, {local(0), 0, 2}},
         {op_loop_range_backwards, {local(1), 0, 2}},
         fails,
         else_try(),
         try_end()},
        {negated(try_begin()), fails, try_end(), assign(reg(0), 1)},
    };
    for (const auto& ops : blocks) {
        Statement_block block;
        load_ops(block, ops);
        block.run(0);
        // A target equal to count is allowed: it lies one past the last statement and means the
        // end of the block.
        for (int i = 0; i < block.count; ++i)
            EXPECT_TRUE(block.operations[i].jump_target >= 0 &&
                        block.operations[i].jump_target <= block.count);
    }
}

// 128 nested tries are the most that run. At 129 the block is refused before its first statement
// and run() returns false.
TEST_F(Block_runner, NestingDeeperThanTheLoopStackIsRefused) {
    for (int depth : {128, 129}) {
        std::vector<Op> ops(static_cast<std::size_t>(depth), try_begin());
        ops.push_back(assign(reg(0), depth));
        ops.insert(ops.end(), static_cast<std::size_t>(depth), try_end());
        Statement_block block;
        load_ops(block, ops);
        // Cleared for each depth, so the texts compared at the end belong to the run with 129.
        shown.clear();
        EXPECT_EQ(block.run(0), depth == 128);
    }
    // The refused block would have stored 129, so 128 shows that its innermost statement did not
    // run. The line in the report, 128, is the 129th try_begin counted from 0.
    EXPECT_EQ(r(0), 128);
    EXPECT_EQ(
        shown_texts(),
        (std::vector<std::string>{
            "SCRIPT ERROR: try blocks and loops nested more than 128 deep; block not run; LINE NO: 128:",
            "At test block."}));
}

// A script that ran in its caller's loop and is then changed by hand to nest deeper than the loop
// stack is refused on every later call, as one loaded that way is: its decoded form from before must
// not run.
TEST_F(Block_runner, ACalledScriptChangedToNestTooDeepIsRefused) {
    // One more than the loop stack holds.
    constexpr int depth = 129;
    // As many additions as try_ends: once each addition is turned into a try_begin, the two halves
    // pair up and nest 129 deep.
    std::vector<Op> callee(depth, add(reg(1), 1));
    callee.insert(callee.end(), depth, try_end()); // unmatched at first: each steps on
    define_scripts({callee});
    Statement_block caller;
    load_ops(caller, {{op_call_script, {0}}, {op_call_script, {0}}, add(reg(2), 1)});
    EXPECT_TRUE(caller.run(0));
    // Two calls with 129 additions each, so 258.
    EXPECT_EQ(r(1), 2 * depth);
    EXPECT_EQ(r(2), 1);

    Statement_block& block = script_table.scripts[0].block;
    for (int i = 0; i < depth; ++i) {
        block.operations[i].opcode_word = op_try_begin;
        // The additions had operands, and a try_begin has none.
        block.operations[i].operand_count = 0;
    }
    // Marks the block as changed, so that its statements are worked out again before the next run.
    // A change made by hand has to clear this flag.
    block.resolved = false;
    shown.clear();
    // Each pass calls the script once inside a try and once outside. The refused call fails: in
    // the try it skips the addition to register 2, and outside it ends the caller with false
    // before register 3 is touched.
    for (int run = 0; run < 2; ++run) {
        load_ops(caller, {try_begin(),
                          {op_call_script, {0}},
                          add(reg(2), 1),
                          try_end(),
                          {op_call_script, {0}},
                          add(reg(3), 1)});
        EXPECT_FALSE(caller.run(0));
    }
    // Still the count from before the change, so none of the old additions ran again.
    EXPECT_EQ(r(1), 2 * depth);
    EXPECT_EQ(r(2), 1);
    EXPECT_EQ(r(3), 0);
    // Four calls were refused, but the report appears once.
    EXPECT_EQ(
        shown_texts(),
        (std::vector<std::string>{
            "SCRIPT ERROR: try blocks and loops nested more than 128 deep; block not run; LINE NO: 128:",
            "At script: s0."}));
}

TEST_F(Block_runner, PartyLoops) {
    Game& game = make_game_with_parties(5);
    game.parties.remove(2);
    // The list is deliberately not in ascending order: the loop over attached parties has to
    // follow it as it stands.
    game.parties.get(0).attached = {3, 1};
    Statement_block block;
    load_ops(block, join({{{op_loop_parties, {local(0)}}}, trace(local(0)), {try_end()}}));
    EXPECT_TRUE(block.run(0));
    EXPECT_EQ(r(9), 5421); // ids 4, 3, 1, 0: slot order, and new ids take the highest free slot

    // The trace appends to what register 9 holds, so it is zeroed before each new loop.
    r(9) = 0;
    load_ops(block, join({{{op_loop_attached_parties, {reg(0), 0}}}, trace(reg(0)), {try_end()}}));
    EXPECT_TRUE(block.run(0));
    // Parties 3 and 1 give the digits 4 and 2.
    EXPECT_EQ(r(9), 42);
    EXPECT_EQ(r(0), 1);

    r(9) = 0;
    load_ops(block, join({{{op_loop_attached_parties, {reg(0), 2}}}, trace(reg(0)), {try_end()}}));
    EXPECT_TRUE(block.run(0));
    // Party 2 was removed, so the loop reports it and runs no pass. It also stores 0 in the loop
    // variable, which still held 1 from the loop before, and the block succeeds.
    EXPECT_EQ(r(9), 0);
    EXPECT_EQ(r(0), 0);
    EXPECT_EQ(shown_texts()[0], "SCRIPT ERROR ON OPCODE 15: Invalid Party ID: 2; LINE NO: 0:");

    // Without parties the loop stores the id count and runs nothing.
    for (int id = 0; id < 5; ++id)
        game.parties.remove(id);
    load_ops(block, {{op_loop_parties, {reg(1)}}, add(reg(2), 1), try_end()});
    EXPECT_TRUE(block.run(0));
    // The ids handed out still count after their parties are removed, so this is 5 and not 0.
    EXPECT_EQ(r(1), 5);
    EXPECT_EQ(r(2), 0);
}

TEST_F(Block_runner, AgentAndPropLoops) {
    pools.agents = 5; // agent 2 is not in use; agent n stands at x = 10 n
    pools.objects = 4;
    pools.object_kinds = {1, 2, 1, 2};
    // Distances in the loops below are fixed-point: with 100 as multiplier, 2500 means 25.
    fixed_point_multiplier() = 100;
    // From x = 5 the agents 0, 1, 3 and 4 are 5, 5, 25 and 35 away. Within 25 that leaves 0, 1 and
    // 3, traced as 124, because a distance equal to the limit still counts; within 5 it leaves 0
    // and 1, traced as 12.
    position_registers()[1].o = qorVector{5.0f, 0.0f, 0.0f, 1.0f};
    // `trace` is the expected content of register 9. Props of kind 2 are the objects 1 and 3,
    // hence 24, and kind 0 does not filter at all.
    struct Case {
        const char* name;
        Op loop;
        std::int64_t trace;
    } cases[] = {
        {"agents", {op_loop_agents, {local(0)}}, 1245},
        {"agents within 25 of x = 5", {op_loop_agents, {local(0), 1, 2500}}, 124},
        {"agents within 5 of x = 5 (the boundary holds)", {op_loop_agents, {local(0), 1, 500}}, 12},
        {"agents of a register that does not exist", {op_loop_agents, {local(0), 200, 2500}}, 0},
        {"props", {op_loop_prop_instances, {local(0)}}, 1234},
        {"props of kind 2", {op_loop_prop_instances, {local(0), 2}}, 24},
        {"props of kind 0 are all props", {op_loop_prop_instances, {local(0), 0}}, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r(9) = 0;
        Statement_block block;
        load_ops(block, join({{c.loop}, trace(local(0)), {try_end()}}));
        EXPECT_TRUE(block.run(0));
        EXPECT_EQ(r(9), c.trace);
    }
    // A centre register that does not exist is reported and the loop runs no pass, but the block
    // still returns true, as the check in the loop requires.
    EXPECT_EQ(shown_texts()[0], "SCRIPT ERROR ON OPCODE 12: Invalid Register ID: 200; LINE NO: 0:");
}

} // namespace
