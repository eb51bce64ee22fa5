/*
 * Runs script statements for arithmetic one at a time and checks the result register, the text
 * reported and the random seed. The main test is a table: each case sets the fixed-point
 * multiplier and the registers, loads a single statement into a block, runs it and compares.
 * Further tests cover setting the multiplier, drawing random numbers and shuffling registers,
 * where the expected draws are made first and the generator is reset to replay them. The last test
 * checks the rounding functions directly, without a script.
 */
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/script/Script_numerics.h"
#include "qor/core/qorClock.h"

#include <limits>

namespace {

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Operands at or above 2^56 carry a tag, so large values come from registers 1-3.
const std::int64_t max_in_reg = reg(1);
// These constants are operand words that name registers, not the values themselves. The loop below
// has to fill registers 1, 2 and 3 with the largest value, the smallest value and 2^62 before a
// case runs.
const std::int64_t min_in_reg = reg(2);
const std::int64_t two_to_62_in_reg = reg(3);

// A multiplier of 0 stands for none set: statements that must divide by it then warn and keep the
// destination, while op_to_fixed_point just multiplies and gives 0.
struct Arithmetic_case {
    std::int32_t multiplier;
    std::int64_t dest_before; // register 0
    Op op;                    // operand 0 is register 0
    std::int64_t dest_after;
    const char* message; // the one report, or null
};

class Arithmetic : public Script_test {};

// Integer rules the table holds: a clamp's upper bound is excluded, so 10 clamped to 0 and 10
// gives 9. Minimum and maximum look at the low 32 bits, so 2^32 + 1 counts as 1. A shift by 256
// changes nothing, while one by 64 shifts every bit out. Sums wrap, and division cuts toward zero,
// so 7 / -2 is -3. Dividing by zero gives 40000000 and a warning, but a remainder by zero keeps
// the destination without one.
TEST_F(Arithmetic, Opcodes) {
    const std::int64_t d = reg(0);
    // With a multiplier of 100, the operand 200 means 2.00, so its square root 1.414 is stored as
    // 141. Angles are in degrees: with 1000, 30000 is 30 degrees and its sine 0.5 becomes 500. The
    // inverse functions land one below the exact figure, such as 8999 for 90 degrees, and the
    // table pins these values as they are. A random range excludes its upper end, so 10 to 11 can
    // give nothing but 10.
    const Arithmetic_case cases[] = {
        {0, 10, {op_clamp, {d, 0, 10}}, 9, nullptr},
        {0, -1, {op_clamp, {d, 0, 10}}, 0, nullptr},
        {0, (1LL << 32) + 1, {op_minimum, {d, 5}}, 1, nullptr},
        {0, -3, {op_maximum, {d, (1LL << 32) + 2}}, 2, nullptr},
        {0, 3, {op_shift_left, {d, 256}}, 3, nullptr},
        {0, 3, {op_shift_left, {d, 64}}, 0, nullptr},
        {0, 3, {op_shift_left, {d, 63}}, int64_min, nullptr},
        {0, -8, {op_shift_right, {d, 1}}, -4, nullptr},
        {0, -8, {op_shift_right, {d, 70}}, -1, nullptr},
        {0, 8, {op_shift_right, {d, 70}}, 0, nullptr},
        {0, int64_max, {op_add, {d, 1}}, int64_min, nullptr}, // wraps
        {0, int64_min, {op_subtract, {d, 1}}, int64_max, nullptr},
        {0, int64_min, {op_multiply, {d, -1}}, int64_min, nullptr},
        {0, 0, {op_add_of, {d, max_in_reg, max_in_reg}}, -2, nullptr},
        {0, 0, {op_subtract_of, {d, min_in_reg, 1}}, int64_max, nullptr},
        {0, 0, {op_multiply_of, {d, two_to_62_in_reg, 4}}, 0, nullptr},
        {0, 7, {op_divide, {d, -2}}, -3, nullptr},
        {0, int64_min, {op_divide, {d, -1}}, int64_min, nullptr},
        {0, 7, {op_divide, {d, 0}}, 40000000, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 7, {op_divide_of, {d, 9, 0}}, 40000000, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 0, {op_divide_of, {d, -9, 2}}, -4, nullptr},
        {0, -7, {op_modulo, {d, 2}}, -1, nullptr},
        {0, int64_min, {op_modulo, {d, -1}}, 0, nullptr},
        {0, -7, {op_modulo, {d, 0}}, -7, nullptr}, // a remainder by zero is silent
        {0, 5, {op_modulo_of, {d, 7, 0}}, 5, nullptr},
        {0, 5, {op_modulo_of, {d, 7, -3}}, 5, nullptr},
        {0, 5, {op_modulo_of, {d, -7, 3}}, -1, nullptr},
        {0, int64_min, {op_absolute, {d}}, int64_min, nullptr},
        {0, -5, {op_absolute, {d}}, 5, nullptr},
        {0, 0b1100, {op_or, {d, 0b1010}}, 0b1110, nullptr},
        {0, 0b1100, {op_and, {d, 0b1010}}, 0b1000, nullptr},
        {0, 0, {op_or_of, {d, 0b1100, 0b1010}}, 0b1110, nullptr},
        {0, 0, {op_and_of, {d, 0b1100, 0b1010}}, 0b1000, nullptr},
        {0, 0, {op_subtract_of, {d, 3, 10}}, -7, nullptr},
        {0, 1, {op_assign, {d, -42}}, -42, nullptr},
        {1000, 0, {op_sine, {d, 90000}}, 1000, nullptr},
        {1000, 0, {op_sine, {d, 30000}}, 500, nullptr},
        {1000, 0, {op_cosine, {d, 0}}, 1000, nullptr},
        {1000, 0, {op_tangent, {d, 45000}}, 1000, nullptr},
        {100, 0, {op_square_root, {d, 200}}, 141, nullptr},
        {100, 9, {op_square_root, {d, 0}}, 9, nullptr},
        {100, 0, {op_power, {d, 200, 200}}, 400, nullptr},
        {100, 0, {op_power, {d, 50, 300}}, 12, nullptr},   // 0.5^3 x 100 = 12.5 rounds down
        {100, 0, {op_power, {d, -50, 300}}, -13, nullptr}, // -12.5 rounds down too
        {100, 0, {op_arc_cosine, {d, 0}}, 8999, nullptr},
        {100, 0, {op_arc_sine, {d, 50}}, 2999, nullptr},
        {100, 0, {op_arc_tangent, {d, 100}}, 4499, nullptr},
        {100, 7, {op_to_fixed_point, {d}}, 700, nullptr},
        {100, -799, {op_from_fixed_point, {d}}, -7, nullptr},
        {0, -799, {op_from_fixed_point, {d}}, -799, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 3, {op_sine, {d, 9000}}, 3, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        // Without a multiplier: one warning for a statement dividing twice, dest kept; multiplying needs
        // none.
        {0, 3, {op_power, {d, 50, 300}}, 3, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 3, {op_arc_tangent_2, {d, 1, 1}}, 3, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 3, {op_square_root, {d, 100}}, 3, "SCRIPT WARNING : Division by zero; LINE NO: 0:"},
        {0, 7, {op_to_fixed_point, {d}}, 0, nullptr},
        {0, 3, {op_random, {d, 1}}, 0, nullptr},
        {0, 3, {op_random, {d, 0}}, 0, nullptr},
        {0, 3, {op_random_in_range, {d, 10, 11}}, 10, nullptr},
        {0, 3, {op_random_in_range, {d, 10, 10}}, 10, nullptr},
        {0, 3, {op_random_in_range, {d, 10, 5}}, 10, nullptr}, // an empty range draws nothing
    };
    for (const Arithmetic_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.op.word << " dest " << c.dest_before);
        // The reset comes before the multiplier and the registers are set, because it clears
        // registers too.
        reset_script_vm();
        reset_random_generators();
        // Noted after the reset and compared at the end. Even the random statements must leave it
        // alone, as their ranges here hold at most one value.
        const std::uint32_t seed = Random_seed;
        shown.clear();
        fixed_point_multiplier() = c.multiplier;
        game_session().registers[0] = c.dest_before;
        game_session().registers[1] = int64_max;
        game_session().registers[2] = int64_min;
        game_session().registers[3] = 1LL << 62;
        Statement_block block;
        load_ops(block, {c.op});
        // A warning does not make the statement fail, so the division by zero cases return true as
        // well.
        EXPECT_TRUE(block.run(0));
        EXPECT_EQ(game_session().registers[0], c.dest_after);
        // One report shows three texts: the message, then the block's place twice.
        if (c.message)
            EXPECT_EQ(shown_texts(),
                      (std::vector<std::string>{c.message, "At test block.", "At test block."}));
        else
            EXPECT_TRUE(shown.empty());
        // None of these draws a random number.
        EXPECT_EQ(Random_seed, seed);
    }
}

// Zero and negative values are ignored without failing, so the multiplier is still 0 after the
// first block; 250 is then taken.
TEST_F(Arithmetic, FixedPointMultiplierIsSetOnlyByPositiveValues) {
    Statement_block block;
    load_ops(block, {{op_set_fixed_point_multiplier, {0}}, {op_set_fixed_point_multiplier, {-5}}});
    block.run(0);
    EXPECT_EQ(fixed_point_multiplier(), 0);
    load_ops(block, {{op_set_fixed_point_multiplier, {250}}});
    block.run(0);
    EXPECT_EQ(fixed_point_multiplier(), 250);
}

TEST_F(Arithmetic, RandomOpcodesDrawFromTheSharedGenerator) {
    reset_random_generators();
    // The expected draws are made in the order in which the statements will make them. The range
    // -3 to 3 holds six values, its upper end excluded, hence random_int(6) and the -3 added to
    // the result.
    const int first = random_int(10);
    const int second = random_int(6);
    reset_random_generators();
    Statement_block block;
    load_ops(block, {{op_random, {reg(0), 10}}, {op_random_in_range, {reg(1), -3, 3}}});
    block.run(0);
    EXPECT_EQ(game_session().registers[0], first);
    EXPECT_EQ(game_session().registers[1], -3 + second);
}

TEST_F(Arithmetic, ShuffleStaysInsideItsRun) {
    // Each register holds its own number, so a value that moves into or out of the run can be
    // noticed.
    for (int i = 0; i < 128; ++i)
        game_session().registers[i] = i;
    reset_random_generators();
    Statement_block block;
    // The first run shuffles registers 10 to 19, the second is empty, and the third ends at a
    // register that does not exist. The third is refused as a whole: register 3 must keep its
    // value although it lies inside the run asked for.
    load_ops(
        block,
        {{op_shuffle_registers, {10, 20}}, {op_shuffle_registers, {5, 5}}, {op_shuffle_registers, {3, 200}}});
    block.run(0);
    std::int64_t sum = 0;
    for (int i = 10; i < 20; ++i)
        sum += game_session().registers[i];
    // 10 + 11 + ... + 19 is 145 in whatever order the values end up.
    EXPECT_EQ(sum, 145);
    for (int i : {3, 5, 9, 20, 127})
        EXPECT_EQ(game_session().registers[i], i);
    EXPECT_EQ(shown_texts()[0], "SCRIPT ERROR ON OPCODE 2134: Invalid Register ID: 200; LINE NO: 2:");
    // Ten draws for the run 10-19, none for the empty run.
    reset_random_generators();
    for (int i = 0; i < 10; ++i)
        random_int(10);
    const std::uint32_t after_ten = Random_seed;
    reset_random_generators();
    // The refused run is left out here, so the seed reflects just the full run and the empty one.
    load_ops(block, {{op_shuffle_registers, {10, 20}}, {op_shuffle_registers, {5, 5}}});
    block.run(0);
    EXPECT_EQ(Random_seed, after_ten);
}

// An exact half goes down, not away from zero: 2.5 gives 2 and -2.5 gives -3. NaN gives 0, and
// values beyond the 64-bit range stop at its ends.
TEST(Script_numerics, Rounding) {
    EXPECT_EQ(round_to_int64(2.5f), 2);
    EXPECT_EQ(round_to_int64(2.6f), 3);
    EXPECT_EQ(round_to_int64(-2.5f), -3);
    EXPECT_EQ(round_to_int64(12.5f), 12);
    EXPECT_EQ(round_to_int64(-12.5f), -13);
    EXPECT_EQ(round_to_int64(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(round_to_int64(std::numeric_limits<float>::infinity()), int64_max);
    EXPECT_EQ(round_to_int64(-1e30f), int64_min);
    // Around 2^23, where floats stop having fractions, and at the 64-bit limits.
    EXPECT_EQ(round_to_int64(8388607.5f), 8388607);
    // Just below 2^23 = 8388608 a float can still hold a half. 8388609 has no fraction and must
    // pass unchanged; adding 0.5 to it in float would already give 8388610.
    EXPECT_EQ(round_to_int64(-8388607.5f), -8388608);
    EXPECT_EQ(round_to_int64(8388609.0f), 8388609);
    EXPECT_EQ(round_to_int64(-0.0f), 0);
    EXPECT_EQ(round_to_int64(4611686018427387904.0f), std::int64_t{1} << 62);
    // This float is 2^63, one more than the largest 64-bit value, so it is capped. Its negative is
    // exactly the smallest value and fits.
    EXPECT_EQ(round_to_int64(9223372036854775808.0f), int64_max);
    EXPECT_EQ(round_to_int64(-9223372036854775808.0f), int64_min);
    EXPECT_EQ(round_to_int64(-std::numeric_limits<float>::infinity()), int64_min);
    // Truncation cuts toward zero, so -2.9 gives -2 where rounding would give -3.
    EXPECT_EQ(truncate_to_int64(-2.9), -2);
    EXPECT_EQ(truncate_to_int64(1e300), int64_max);
}

} // namespace
