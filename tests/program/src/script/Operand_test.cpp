/*
 * Checks how script operations read their operands and store their results. An operand packs a tag
 * and a payload; get_operand turns it into a value and hands back the tag, and store_to_lvalue
 * writes to the register, global or local that operand zero names. A store to a cell number out of
 * bounds sets vm_operand_fault and shows a text built from vm_current_opcode and
 * vm_current_statement, while reading a global past the end just gives 0. The last test looks up
 * texts by the same kind of tag.
 */
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Script_validators.h"

namespace {

class Operands : public Script_test {
  protected:
    std::int64_t locals[local_variable_count] = {};

    static Operation operation(std::int32_t word, std::vector<std::int64_t> operands) {
        Operation op;
        op.opcode_word = word;
        op.operand_count = static_cast<int>(operands.size());
        for (std::size_t k = 0; k < operands.size(); ++k)
            op.operands[k] = operands[k];
        return op;
    }
};

TEST_F(Operands, DecodedByTag) {
    // The same cell number in three places, holding 50, 500 and 5000, so that reading the wrong
    // place shows.
    game_session().registers[5] = 50;
    global_variables().set(5, 500);
    locals[5] = 5000;
    // As a negative 64-bit number -7 has its high bits set, yet it must come back whole, as a
    // literal with tag 0.
    struct Case {
        std::int64_t operand;
        std::int64_t value;
        int tag;
    } cases[] = {
        {-7, -7, 0},
        {12345, 12345, 0},
        {reg(5), 50, 1},
        {global(5), 500, 2},
        {local(5), 5000, 17},
        {game_string(5), 5, 3},
        {quick_string(5), 5, 22},
        {make_operand(4, 77), 77, 4}, // an object id: the payload, whatever the tag
        {global(1000), 0, 2},         // past the end of the list
        {global(-1), 0, 2},
    };
    for (const Case& c : cases) {
        const Operation op = operation(op_assign, {c.operand});
        int tag = -1;
        EXPECT_EQ(op.get_operand(locals, 0, tag), c.value) << c.operand;
        EXPECT_EQ(tag, c.tag) << c.operand;
    }
    EXPECT_EQ(global_variables().count, 16); // reads never grow the list
    EXPECT_EQ(vm_error_flag, 0);
}

TEST_F(Operands, GlobalVariablesGrowByPowersOfTwo) {
    // Index 15 already asks for 32 cells, while 65535 fits exactly into 65536; above that the
    // length is the index plus one, as 70000 gives 70001.
    struct Case {
        std::vector<int> stores;
        int length;
    } cases[] = {
        {{0}, 16},
        {{15}, 32},
        {{0, 16}, 32},
        {{40000}, 65536},
        {{65535}, 65536},
        {{70000}, 70001},
        {{static_cast<int>(max_slot_index)}, static_cast<int>(max_slot_index) + 1},
    };
    for (const Case& c : cases) {
        global_variables() = Slot_array();
        // Storing the index plus one keeps even cell 0 apart from the 0 that a cell past the end
        // reads as.
        for (int n : c.stores)
            operation(op_assign, {global(n)}).store_to_lvalue(locals, n + 1);
        EXPECT_EQ(global_variables().count, c.length) << c.stores.back();
        EXPECT_EQ(get_global_variable(c.stores.back()), c.stores.back() + 1);
        EXPECT_EQ(get_global_variable(c.length), 0);
    }
    EXPECT_EQ(vm_error_flag, 0);
}

TEST_F(Operands, GlobalVariableBeyondTheLimitIsRefused) {
    vm_current_opcode = op_assign;
    vm_current_statement = 4;
    // One past the highest index, and a negative one. The fault flag is cleared each round so that
    // each store has to raise it itself.
    for (int n : {static_cast<int>(max_slot_index) + 1, -3}) {
        vm_operand_fault = 0;
        operation(op_assign, {global(n)}).store_to_lvalue(locals, 9);
        EXPECT_EQ(vm_operand_fault, 1);
    }
    EXPECT_EQ(global_variables().count, 0);
    EXPECT_EQ(
        shown_texts(),
        (std::vector<std::string>{
            "SCRIPT ERROR ON OPCODE 2133: Invalid Global Variable ID: 1048576 (at most 1048575); LINE NO: 4:",
            "SCRIPT ERROR ON OPCODE 2133: Invalid Global Variable ID: -3 (at most 1048575); LINE NO: 4:"}));
}

TEST_F(Operands, StoreGoesWhereOperandZeroPoints) {
    // 127 is the last register, and 1 << 40 shows that a local keeps more than 32 bits.
    operation(op_assign, {reg(127)}).store_to_lvalue(locals, -1);
    operation(op_assign, {local(0)}).store_to_lvalue(locals, 1LL << 40);
    EXPECT_EQ(game_session().registers[127], -1);
    EXPECT_EQ(locals[0], 1LL << 40);

    // Literals and object ids are no place to store: reported with the opcode, nothing changes.
    vm_current_opcode = op_add | negate_flag;
    vm_current_statement = 2;
    operation(op_add, {5}).store_to_lvalue(locals, 1);
    operation(op_add, {-5}).store_to_lvalue(locals, 1);
    operation(op_add, {game_string(1)}).store_to_lvalue(locals, 1);
    const std::string line = "Illegal lvalue in statement; Opcode = -2147481543; LINE NO: 2:";
    EXPECT_EQ(shown_texts(), (std::vector<std::string>{line, line, line}));
    EXPECT_EQ(vm_operand_fault, 0); // the operation goes on
}

TEST_F(Operands, CellNumbersOutsideTheirArraysAreRefused) {
    vm_current_opcode = op_assign;
    const std::int64_t bad_cells[] = {reg(128), reg(-1), local(128),
                                      make_operand(tag_local_variable, 0xFFFFFFFF)};
    for (std::int64_t cell : bad_cells) {
        vm_operand_fault = 0;
        int tag = 0;
        EXPECT_EQ(operation(op_assign, {cell}).get_operand(locals, 0, tag), 0);
        EXPECT_EQ(vm_operand_fault, 1);
        vm_operand_fault = 0;
        operation(op_assign, {cell}).store_to_lvalue(locals, 1);
        EXPECT_EQ(vm_operand_fault, 1);
    }
    // Four cells, each refused first on reading and then on storing, give eight reports in that
    // order, so shown[4] is the read of the third cell, local(128).
    EXPECT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0].text, "SCRIPT ERROR ON OPCODE 2133: Invalid Register ID: 128; LINE NO: 0:");
    EXPECT_EQ(shown[4].text, "SCRIPT ERROR ON OPCODE 2133: Invalid Local Variable ID: 128; LINE NO: 0:");
}

TEST_F(Operands, StringTextsByTag) {
    game_session().string_registers[3] = "register three";
    string_tables.game_strings = std::make_unique<Game_string[]>(2);
    string_tables.game_strings[1].text = "a game string";
    string_tables.game_string_count = 2;
    string_tables.quick_strings = std::make_unique<Game_string[]>(1);
    string_tables.quick_strings[0].text = "a quick string";
    string_tables.quick_string_count = 1;

    EXPECT_STREQ(string_tables.get_text(3, tag_literal).c_str(), "register three");
    // Out of range, the lookup returns a fixed text for its tag; a tag such as 9, which has no
    // table here, gets the one for game strings.
    EXPECT_STREQ(string_tables.get_text(200, tag_literal).c_str(), "Invalid String-register!");
    EXPECT_STREQ(string_tables.get_text(-1, tag_literal).c_str(), "Invalid String-register!");
    EXPECT_STREQ(string_tables.get_text(0, tag_quick_string).c_str(), "a quick string");
    EXPECT_STREQ(string_tables.get_text(1, tag_quick_string).c_str(), "Invalid Quick-String!");
    EXPECT_STREQ(string_tables.get_text(1, tag_game_string).c_str(), "a game string");
    EXPECT_STREQ(string_tables.get_text(2, tag_game_string).c_str(), "Unexisting String!");
    EXPECT_STREQ(string_tables.get_text(-1, 9).c_str(), "Unexisting String!");
    // These are texts, not reports; the validator refuses the register first.
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(check_string_id(200, tag_literal));
    EXPECT_EQ(shown.size(), 1u);

    // string_tables is global, so the texts set here must not reach later tests.
    string_tables = String_tables();
}

} // namespace
