#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_validators.h"
#include "tests/support/test_support.h"

namespace {

// Numbers no family uses (the gap between the item kind and face key rows), for the tests' own bodies.
constexpr int probe_opcode = 2748;
constexpr int check_opcode = 2747;

template <class Body> std::string fatal_message(Body body) {
    try {
        body();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return {};
}

class Executor : public Script_test {
  protected:
    // Counts the runs of each statement that reaches the body of the counting opcode below.
    static inline int runs[8] = {};

    void SetUp() override {
        Script_test::SetUp();
        for (int& r : runs)
            r = 0;
        // A condition that counts its runs (operand 0) and holds when operand 1 is non-zero.
        replace_opcode_body(probe_opcode, [](Opcode_call& call) {
            ++runs[call.value[0]];
            if (call.value[1] == 0) call.result = false;
        });
    }
    void TearDown() override {
        replace_opcode_body(probe_opcode, nullptr);
        Script_test::TearDown();
    }

    static Op probe(int id, bool holds) { return {probe_opcode, {id, holds ? 1 : 0}}; }

    // Runs the statements as one block; the block result.
    static bool run(const std::vector<Op>& statements) {
        Statement_block block;
        load_ops(block, statements, "probe block");
        return block.run(0);
    }
};

TEST_F(Executor, OrChain) {
    struct Case {
        bool a, b, c;
        bool result;
        int runs_a, runs_b, runs_c;
    } cases[] = {
        {true, false, false, true, 1, 0, 0}, // members after the first true one do not run
        {false, true, false, true, 1, 1, 0},
        {false, false, true, true, 1, 1, 1},
        {false, false, false, false, 1, 1, 1}, // fails at its last member
    };
    for (const Case& c : cases) {
        for (int& r : runs)
            r = 0;
        const bool result =
            run({or_next(probe(0, c.a)), or_next(probe(1, c.b)), probe(2, c.c), ops::assign(reg(0), 1)});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(runs[0], c.runs_a);
        EXPECT_EQ(runs[1], c.runs_b);
        EXPECT_EQ(runs[2], c.runs_c);
        EXPECT_EQ(vm_or_chain, 0);
    }
    // Negation applies to each member before the chain rule: not(false) satisfies the chain.
    for (int& r : runs)
        r = 0;
    EXPECT_TRUE(run({or_next(negated(probe(0, false))), probe(1, false)}));
    EXPECT_EQ(runs[1], 0);
}

TEST_F(Executor, ChainSkipsLeaveErrorWordUntouched) {
    Operation member;
    member.opcode_word = probe_opcode | or_next_flag;
    std::int64_t locals[local_variable_count] = {};
    const Script_context context;
    vm_or_chain = 1;
    int error = 7;
    EXPECT_TRUE(member.execute(locals, context, error));
    EXPECT_EQ(error, 7);
    EXPECT_EQ(vm_or_chain, 1); // kept for the next member
    member.opcode_word = probe_opcode;
    EXPECT_TRUE(member.execute(locals, context, error));
    EXPECT_EQ(vm_or_chain, 0);
    EXPECT_EQ(runs[0], 0);
}

TEST_F(Executor, NegationAndMissingOperands) {
    EXPECT_TRUE(run({{op_equal, {}}}));           // 0 = 0 with no operands
    EXPECT_FALSE(run({negated({op_equal, {}})})); // and its negation fails
    EXPECT_TRUE(run({negated(ops::eq(1, 2))}));
    EXPECT_TRUE(run({{op_in_range, {5, 5, 6}}}));
    EXPECT_FALSE(run({{op_in_range, {5, 5, 5}}}));
    EXPECT_TRUE(run({{op_greater_or_equal, {4294967296LL, 1}}})); // all 64 bits compare
    EXPECT_TRUE(shown.empty());
}

TEST_F(Executor, UnrecognizedOpcodeCountsAsTrue) {
    EXPECT_TRUE(run({{last_executed_opcode + 1, {}}, ops::assign(reg(1), 1)}));
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_FALSE(run({negated({check_opcode, {}})}));
    EXPECT_EQ(shown_texts(),
              (std::vector<std::string>{
                  "Unrecognized opcode 2768.; LINE NO: 0:", "At probe block.", "At probe block.",
                  "Unrecognized opcode -2147480901.; LINE NO: 0:", "At probe block.", "At probe block."}));
}

TEST_F(Executor, ReportsCarryTheWholeOpcodeWordAndTheLine) {
    // A negated or-chained check of troop 3 with no troops: the opcode word prints as a whole.
    replace_opcode_body(check_opcode, [](Opcode_call& call) { check_troop_id(call.int_value(0)); });
    run({ops::assign(reg(0), 0),
         ops::assign(reg(0), 0),
         or_next(negated({check_opcode, {3}})),
         {check_opcode, {4}}});
    replace_opcode_body(check_opcode, nullptr);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "SCRIPT ERROR ON OPCODE -1073739077: Invalid Troop ID: 3; LINE NO: 2:");
    EXPECT_EQ(shown[0].colour, 0xFFFF5555u);
    EXPECT_EQ(shown[1].text, "At probe block.");
    EXPECT_EQ(shown[1].colour, 0xFFFF5555u);
    EXPECT_NE(log_text().find(
                  "SCRIPT ERROR ON OPCODE -1073739077: Invalid Troop ID: 3; LINE NO: 2:\n At probe block.\n"),
              std::string::npos);
}

TEST_F(Executor, NegatedConditionWithFailedValidatorFails) {
    replace_opcode_body(check_opcode, [](Opcode_call& call) {
        if (!check_troop_id(call.int_value(0))) return;
        call.result = false;
    });
    EXPECT_FALSE(run({negated({check_opcode, {99}})}));
    EXPECT_TRUE(run({{check_opcode, {99}}}));
    replace_opcode_body(check_opcode, nullptr);
}

TEST_F(Executor, BadCellFailsTheStatementWithoutRunningTheBody) {
    EXPECT_FALSE(run({probe(0, true), {probe_opcode, {1, reg(200)}}, probe(2, true)}));
    EXPECT_EQ(runs[0], 1);
    EXPECT_EQ(runs[1], 0);
    EXPECT_EQ(runs[2], 0);
    // Negation does not turn the refused statement into a success.
    EXPECT_FALSE(run({negated(ops::assign(local(300), 1))}));
    EXPECT_EQ(shown[0].text, "SCRIPT ERROR ON OPCODE 2748: Invalid Register ID: 200; LINE NO: 1:");
}

} // namespace

TEST(Opcode_registration, ASecondBodyForAnOpcodeIsFatalAndNamesBothFamilies) {
    const Opcode_body add = find_opcode_body(op_add);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(fatal_message([] {
                  register_opcode_body(
                      op_add, [](Opcode_call&) {}, "missions");
              }),
              "Opcode 2105 registered twice: by arithmetic and by missions");
    EXPECT_EQ(find_opcode_body(op_add), add) << "the first body stays";
    // A whole family registered again fails at its first opcode.
    EXPECT_EQ(fatal_message(register_slot_opcodes), "Opcode 500 registered twice: by slots and by slots");

    // Replacing is explicit, gives back the body it replaces, and a freed number takes a new family.
    const Opcode_body mine = [](Opcode_call&) {};
    EXPECT_EQ(replace_opcode_body(op_add, mine), add);
    EXPECT_EQ(find_opcode_body(op_add), mine);
    EXPECT_EQ(replace_opcode_body(op_add, add), mine);
    // The body again with its runner handler, as the tests after this one expect.
    replace_opcode_body(op_add, nullptr);
    register_opcode_body(op_add, add, "arithmetic", handler_add);
    EXPECT_EQ(replace_opcode_body(probe_opcode, nullptr), nullptr);
    register_opcode_body(probe_opcode, mine, "tests");
    EXPECT_EQ(fatal_message([] { register_opcode_body(probe_opcode, nullptr, "missions"); }),
              "Opcode 2748 registered twice: by tests and by missions");
    replace_opcode_body(probe_opcode, nullptr);
}
