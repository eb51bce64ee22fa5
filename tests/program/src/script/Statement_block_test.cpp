/*
 * These tests load statement blocks from text and binary streams and check the operations that
 * result, including what is left after a failed load. Loading fills in opcode words and operands
 * but leaves each jump target at -1. The first run resolves the targets, and a new load makes them
 * unresolved again.
 */
#include "script_test_support.h"
#include "program/src/data/Game_session.h"

#include "tests/support/test_support.h"

namespace {

// Writes the block's items through the stream interface, so text and binary streams get the same
// items in their own form, then rewinds for reading.
void write_items(qorIO_Stream& stream, const std::vector<Op>& ops) {
    // The layout is the statement count, then for each statement its opcode word, its operand
    // count and its operands.
    stream.write_uint(static_cast<std::uint32_t>(ops.size()));
    for (const Op& op : ops) {
        stream.write_int(op.word);
        stream.write_uint(static_cast<std::uint32_t>(op.operands.size()));
        for (std::int64_t v : op.operands)
            stream.write_int64(v);
    }
    stream.rewind();
}

class Statement_block_load : public Script_test {};

TEST_F(Statement_block_load, TextAndBinaryFormsReadAlike) {
    // The list covers a word with the top bit set, which is negative as a 32-bit number, a
    // negative operand, and a statement with no operands.
    const std::vector<Op> ops = {
        {op_call_script, {5}},
        {static_cast<std::int32_t>(0x8000001Fu), {5, 5}},
        {op_assign, {local(127), -7, reg(3)}},
        {op_try_end, {}},
    };
    qorIO_text_stream text;
    qorIO_binary_stream binary;
    write_items(text, ops);
    write_items(binary, ops);
    for (qorIO_Stream* stream : {static_cast<qorIO_Stream*>(&text), static_cast<qorIO_Stream*>(&binary)}) {
        Statement_block block;
        block.load(*stream);
        // ASSERT stops the test here, since the loop below indexes ops by the block's own count.
        ASSERT_EQ(block.count, 4);
        EXPECT_FALSE(block.resolved);
        for (int i = 0; i < block.count; ++i) {
            const Operation& op = block.operations[i];
            EXPECT_EQ(op.opcode_word, ops[i].word);
            ASSERT_EQ(op.operand_count, static_cast<int>(ops[i].operands.size()));
            for (int k = 0; k < op.operand_count; ++k)
                EXPECT_EQ(op.operands[k], ops[i].operands[k]);
            EXPECT_EQ(op.jump_target, -1);
        }
    }
}

TEST_F(Statement_block_load, ModuleTextExamples) {
    Statement_block call;
    load_text(call, "1 " + std::to_string(op_call_script) + " 1 5");
    ASSERT_EQ(call.count, 1);
    EXPECT_EQ(call.operations[0].opcode(), op_call_script);
    EXPECT_EQ(call.operations[0].operand_count, 1);
    EXPECT_EQ(call.operations[0].operands[0], 5);

    Statement_block negated_test;
    load_text(negated_test, "1 " + std::to_string(op_equal | negate_flag) + " 2 5 5");
    const Operation& op = negated_test.operations[0];
    EXPECT_EQ(op.opcode(), op_equal);
    EXPECT_NE(op.opcode_word & negate_flag, 0);
    EXPECT_EQ(op.opcode_word & or_next_flag, 0);
    EXPECT_EQ(op.operands[0], 5);
    EXPECT_EQ(op.operands[1], 5);
    // Unused operand slots read as 0 (the executor relies on it).
    EXPECT_EQ(op.operands[2], 0);
}

TEST_F(Statement_block_load, EmptyBlockHasNoArrayAndRunsTrue) {
    Statement_block block;
    // Filled first, so that the empty load has something to discard.
    load_ops(block, {ops::assign(local(0), 1)});
    load_text(block, "0");
    EXPECT_EQ(block.count, 0);
    EXPECT_EQ(block.operations, nullptr);
    EXPECT_TRUE(block.run(0));
}

TEST_F(Statement_block_load, ReloadForcesJumpsToBeResolvedAgain) {
    Statement_block block;
    load_ops(block, {ops::try_begin(), ops::eq(1, 2), ops::assign(reg(0), 1), ops::try_end()});
    EXPECT_TRUE(block.run(0));
    EXPECT_TRUE(block.resolved);
    // With no else_try, the failed eq at 1 jumps to the try_end at 3 and skips the assign.
    EXPECT_EQ(block.operations[1].jump_target, 3);

    // The new statements must get their own targets: 4 (eq fails) now jumps to the else_try at 2.
    load_ops(block,
             {ops::try_begin(), ops::eq(1, 2), ops::else_try(), ops::assign(reg(0), 7), ops::try_end()});
    EXPECT_FALSE(block.resolved);
    EXPECT_EQ(block.operations[1].jump_target, -1);
    EXPECT_TRUE(block.run(0));
    EXPECT_EQ(block.operations[1].jump_target, 2);
    EXPECT_EQ(game_session().registers[0], 7);
}

TEST_F(Statement_block_load, MoreThanSixteenOperandsIsFatalNamingFileAndBlock) {
    qorIO_text_stream stream;
    stream.file_name = "Modules/demo/scripts.txt";
    const std::string assign = " " + std::to_string(op_assign);
    // The first statement is sound with 2 operands and the second claims 17. Statements are
    // numbered from 0, so the message says statement 1.
    stream.buffer =
        ("2" + assign + " 2 0 0" + assign + " 17 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17").c_str();
    Statement_block block;
    try {
        block.load(stream, "script: give_gold");
        FAIL() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(),
                     "Too many operands: 17 (Max should be 16) in statement 1 of script: give_gold in file "
                     "Modules/demo/scripts.txt");
    }
    // The good first statement is not kept either: a failed load leaves the block empty.
    EXPECT_EQ(block.count, 0);
}

TEST_F(Statement_block_load, CountTheFileCannotBackEndsAtEndOfFile) {
    qorIO_text_stream stream;
    stream.file_name = "menus.txt";
    // 4000000000 fits an unsigned 32-bit count but not a signed one, and only one statement
    // follows it. The load must run out of data and throw, leaving no array behind.
    stream.buffer = ("4000000000 " + std::to_string(op_assign) + " 2 0 0").c_str();
    Statement_block block;
    EXPECT_THROW(block.load(stream), Fatal_error_exception);
    EXPECT_EQ(block.operations, nullptr);
}

} // namespace
