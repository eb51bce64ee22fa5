// 64-bit integer arithmetic (wrapping), bit operations, clamping, random numbers and fixed-point
// functions. None is a condition: each leaves the statement's result true.
#include "program/src/script/Opcode_bodies.h"
#include "program/src/data/Game_session.h"
#include "program/src/script/Script_arithmetic.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Script_vm.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorMath.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// The value a zero divisor leaves in the destination: 7 divided by 0 stores 40000000. The block
// runner's inline divides send a zero divisor to the body, so both routes end with this value and
// the warning.
constexpr std::int64_t division_by_zero_result = 40000000;
constexpr float degrees_to_radians = 0.0174532924f;
// Slightly below 180/pi, and the arc functions truncate, so the last digits show in their results.
// See the worked value in store_truncated_degrees.
constexpr float radians_to_degrees = 57.2957764f;

using script_arithmetic::absolute;
using script_arithmetic::add;
using script_arithmetic::divide;
using script_arithmetic::multiply;
using script_arithmetic::remainder;
using script_arithmetic::shift_left;
using script_arithmetic::shift_right;
using script_arithmetic::subtract;

// Serves a zero divisor and, through multiplier_usable, a zero fixed-point multiplier alike: the
// text does not tell which one a script hit.
void report_division_by_zero() {
    report_script_error("SCRIPT WARNING : Division by zero");
}

// In the forms without "_of", value[0] is both the left operand and the destination's old value: a
// destination holding 3, shifted left by 2, is read from value[0] and overwritten.
void run_shift_left(Opcode_call& c) {
    c.store(shift_left(c.value[0], c.value[1]));
}
void run_shift_right(Opcode_call& c) {
    c.store(shift_right(c.value[0], c.value[1]));
}
void run_add(Opcode_call& c) {
    c.store(add(c.value[0], c.value[1]));
}
void run_subtract(Opcode_call& c) {
    c.store(subtract(c.value[0], c.value[1]));
}
void run_multiply(Opcode_call& c) {
    c.store(multiply(c.value[0], c.value[1]));
}

// Shared by both divides, which differ only in where the dividend sits: value[0] for the in-place
// form, value[1] for the three-operand one.
void divide_into_dest(Opcode_call& c, std::int64_t a, std::int64_t b) {
    if (b == 0) {
        c.store(division_by_zero_result);
        report_division_by_zero();
        return;
    }
    c.store(divide(a, b));
}

void run_divide(Opcode_call& c) {
    divide_into_dest(c, c.value[0], c.value[1]);
}

// A remainder by zero keeps dest and stays silent, unlike division: scripts use it as a guard.
void run_modulo(Opcode_call& c) {
    if (c.value[1] != 0) c.store(remainder(c.value[0], c.value[1]));
}

void run_minimum(Opcode_call& c) {
    c.store(script_arithmetic::minimum(c.value[0], c.value[1]));
}
void run_maximum(Opcode_call& c) {
    c.store(script_arithmetic::maximum(c.value[0], c.value[1]));
}
void run_clamp(Opcode_call& c) {
    c.store(script_arithmetic::clamp(c.value[0], c.value[1], c.value[2]));
}
void run_absolute(Opcode_call& c) {
    c.store(absolute(c.value[0]));
}
// A bitwise operation over all 64 bits. It has nothing to do with the "or" chains of conditions,
// which the opcode word's flag forms.
void run_or(Opcode_call& c) {
    c.store(c.value[0] | c.value[1]);
}
void run_and(Opcode_call& c) {
    c.store(c.value[0] & c.value[1]);
}
// From here the "_of" forms take both inputs from value[1] and value[2]. They never read value[0],
// so the destination's old value does not matter unless nothing is stored.
void run_or_of(Opcode_call& c) {
    c.store(c.value[1] | c.value[2]);
}
void run_and_of(Opcode_call& c) {
    c.store(c.value[1] & c.value[2]);
}
void run_modulo_of(Opcode_call& c) {
    // Stricter than run_modulo: a negative divisor also keeps the destination. That leaves the
    // plain % without a divisor of 0 or -1, the two that can make it undefined. The result takes
    // the dividend's sign: -7 and 3 give -1.
    if (c.value[2] > 0) c.store(c.value[1] % c.value[2]);
}
void run_add_of(Opcode_call& c) {
    c.store(add(c.value[1], c.value[2]));
}
void run_subtract_of(Opcode_call& c) {
    c.store(subtract(c.value[1], c.value[2]));
}
void run_multiply_of(Opcode_call& c) {
    c.store(multiply(c.value[1], c.value[2]));
}
void run_divide_of(Opcode_call& c) {
    divide_into_dest(c, c.value[1], c.value[2]);
}

void run_set_fixed_point_multiplier(Opcode_call& c) {
    // A zero or negative operand is ignored without a report, and the multiplier set before stays
    // in force for the fixed-point statements that follow.
    if (c.value[0] > 0) fixed_point_multiplier() = c.int_value(0);
}

// The integer is divided by the multiplier (taken as a float) and the quotient rounded once to single
// precision: a float division would round a large integer before dividing it.
void store_rounded_fixed(Opcode_call& c, float result) {
    // The product is formed in single precision, which holds every integer exactly only up to
    // 16777216. A root of 1.41421 at multiplier 100 becomes 141.421 and is stored as 141.
    const float scaled = result * static_cast<float>(fixed_point_multiplier());
    c.store(round_to_int64(scaled));
}

// Angles leave in fixed-point degrees, truncated: radians x 57.2957764 x multiplier in double.
void store_truncated_degrees(Opcode_call& c, float radians) {
    // Truncation can land one unit low: 1.57079637 radians at multiplier 100 comes to about
    // 8999.9998 and is stored as 8999, not 9000.
    c.store(truncate_to_int64(static_cast<double>(radians) * static_cast<double>(radians_to_degrees) *
                              static_cast<double>(fixed_point_multiplier())));
}

// Divides by the multiplier without testing it, so callers ask multiplier_usable first. At
// multiplier 100, 9000 means 90 degrees and gives about 1.5708.
float fixed_degrees_to_radians(std::int64_t v) {
    return static_cast<float>(v) * degrees_to_radians / static_cast<float>(fixed_point_multiplier());
}

void run_square_root(Opcode_call& c) {
    if (!multiplier_usable()) return;
    const float argument = fixed_to_float(c.value[1]);
    // An argument of zero or less stores nothing, so the destination keeps its old value, even for
    // the root of 0.
    if (argument > 0.0f) store_rounded_fixed(c, static_cast<float>(std::sqrt(static_cast<double>(argument))));
}
// Base and exponent are both fixed point: at multiplier 100, 300 and 200 mean 3 to the power 2,
// stored as 900.
void run_power(Opcode_call& c) {
    if (!multiplier_usable()) return;
    store_rounded_fixed(c, std::pow(fixed_to_float(c.value[1]), fixed_to_float(c.value[2])));
}
void run_sine(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_sine(fixed_degrees_to_radians(c.value[1])));
}
void run_cosine(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_cosine(fixed_degrees_to_radians(c.value[1])));
}
void run_tangent(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_tangent(fixed_degrees_to_radians(c.value[1])));
}
// Needs no multiplier_usable test, unlike its inverse below, which divides. This is also why it
// can use the in-place handler, which has no way to refuse.
void run_to_fixed_point(Opcode_call& c) {
    c.store(script_arithmetic::to_fixed_point(c.value[0], fixed_point_multiplier()));
}
void run_from_fixed_point(Opcode_call& c) {
    if (multiplier_usable()) c.store(divide(c.value[0], fixed_point_multiplier()));
}
void run_assign(Opcode_call& c) {
    c.store(c.value[1]);
}

// Shuffles the registers from first up to, but not including, end. Even so, end must itself be a
// valid register number, or nothing moves. An end at or below first does nothing.
void run_shuffle_registers(Opcode_call& c) {
    const int first = c.int_value(0);
    const int end = c.int_value(1);
    if (!check_register_id(first) || !check_register_id(end)) return;
    std::int64_t* registers = game_session().registers;
    for (int i = first; i < end; ++i) {
        // Each partner is drawn over the whole range, so it may be an earlier register or i
        // itself. Inside the loop end - first is at least 1, so random_int gets a positive bound.
        const int j = first + random_int(end - first);
        std::swap(registers[i], registers[j]);
    }
}

void run_random(Opcode_call& c) {
    c.store(random_int(c.int_value(1)));
}
void run_random_in_range(Opcode_call& c) {
    // Only the span is narrowed to 32 bits; the lower bound is added back in 64. Bounds 5000000000
    // and 5000000010 give a span of 10 and keep the large base.
    const std::int32_t span = static_cast<std::int32_t>(subtract(c.value[2], c.value[1]));
    c.store(add(c.value[1], random_int(span)));
}

void run_arc_sine(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_sine(fixed_to_float(c.value[1])));
}
void run_arc_cosine(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_cosine(fixed_to_float(c.value[1])));
}
void run_arc_tangent(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_tangent(fixed_to_float(c.value[1])));
}
// Both arguments are scaled by the same multiplier, which leaves their ratio alone; the multiplier
// still sets the scale of the stored angle.
void run_arc_tangent_2(Opcode_call& c) {
    if (multiplier_usable())
        store_truncated_degrees(c,
                                float_arc_tangent_2(fixed_to_float(c.value[1]), fixed_to_float(c.value[2])));
}

} // namespace

// False means the warning has been given and the caller must store nothing. Only zero is refused
// here.
bool multiplier_usable() {
    if (fixed_point_multiplier() != 0) return true;
    report_division_by_zero();
    return false;
}

// The fourth argument names the handler the block runner may use inline instead of the body. The
// body is still needed: negated stores, members of "or" chains, out-of-range cells and zero
// divisors go through it. A change to a body must therefore be matched in its handler.
void register_arithmetic_opcodes() {
    constexpr const char* family = "arithmetic";
    // Opcodes sharing handler_reshape are told apart by reshaping_of when a block is decoded. Its
    // default is the absolute value, so another opcode registered this way needs a case there.
    register_opcode_body(op_shift_left, run_shift_left, family, handler_reshape);
    register_opcode_body(op_shift_right, run_shift_right, family, handler_reshape);
    register_opcode_body(op_add, run_add, family, handler_add);
    register_opcode_body(op_subtract, run_subtract, family, handler_subtract);
    register_opcode_body(op_multiply, run_multiply, family, handler_multiply);
    register_opcode_body(op_divide, run_divide, family, handler_divide);
    register_opcode_body(op_modulo, run_modulo, family, handler_modulo);
    register_opcode_body(op_minimum, run_minimum, family, handler_minimum);
    register_opcode_body(op_maximum, run_maximum, family, handler_maximum);
    register_opcode_body(op_clamp, run_clamp, family, handler_reshape);
    register_opcode_body(op_absolute, run_absolute, family, handler_reshape);
    register_opcode_body(op_or, run_or, family, handler_or);
    register_opcode_body(op_and, run_and, family, handler_and);
    register_opcode_body(op_or_of, run_or_of, family, handler_or_of);
    register_opcode_body(op_and_of, run_and_of, family, handler_and_of);
    // The inline form sends any divisor of zero or less to the body, matching the test in
    // run_modulo_of; op_modulo's sends only zero.
    register_opcode_body(op_modulo_of, run_modulo_of, family, handler_modulo_of);
    register_opcode_body(op_add_of, run_add_of, family, handler_add_of);
    register_opcode_body(op_subtract_of, run_subtract_of, family, handler_subtract_of);
    register_opcode_body(op_multiply_of, run_multiply_of, family, handler_multiply_of);
    register_opcode_body(op_divide_of, run_divide_of, family, handler_divide_of);
    register_opcode_body(op_set_fixed_point_multiplier, run_set_fixed_point_multiplier, family);
    register_opcode_body(op_to_fixed_point, run_to_fixed_point, family, handler_reshape);
    // These, from_fixed_point and the arc functions report a zero multiplier and store nothing. The
    // in-place handler always stores and moves on, with no path to hand the statement back to its body,
    // so they keep their bodies (a handler of their own could leave a zero multiplier to the body, as the
    // divide leaves a zero divisor).
    register_opcode_body(op_square_root, run_square_root, family);
    register_opcode_body(op_power, run_power, family);
    register_opcode_body(op_sine, run_sine, family);
    register_opcode_body(op_cosine, run_cosine, family);
    register_opcode_body(op_tangent, run_tangent, family);
    register_opcode_body(op_from_fixed_point, run_from_fixed_point, family);
    register_opcode_body(op_assign, run_assign, family, handler_assign);
    register_opcode_body(op_shuffle_registers, run_shuffle_registers, family);
    register_opcode_body(op_random, run_random, family);
    register_opcode_body(op_random_in_range, run_random_in_range, family);
    register_opcode_body(op_arc_sine, run_arc_sine, family);
    register_opcode_body(op_arc_cosine, run_arc_cosine, family);
    register_opcode_body(op_arc_tangent, run_arc_tangent, family);
    register_opcode_body(op_arc_tangent_2, run_arc_tangent_2, family);
}
