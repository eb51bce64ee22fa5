// 64-bit integer arithmetic (wrapping), bit operations, clamping, random numbers and fixed-point
// functions. None is a condition: each leaves the statement's result true.
#include "program/src/script/Opcode_bodies.h"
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

using u64 = std::uint64_t;

constexpr std::int64_t division_by_zero_result = 40000000;
constexpr float degrees_to_radians = 0.0174532924f;
constexpr float radians_to_degrees = 57.2957764f;

std::int64_t wrap(u64 v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t add(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<u64>(a) + static_cast<u64>(b));
}
std::int64_t subtract(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<u64>(a) - static_cast<u64>(b));
}
std::int64_t multiply(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<u64>(a) * static_cast<u64>(b));
}

// Truncating division; the one overflowing case (the most negative value by -1) wraps.
std::int64_t divide(std::int64_t a, std::int64_t b) {
    if (b == -1) return wrap(0 - static_cast<u64>(a));
    return a / b;
}
std::int64_t remainder(std::int64_t a, std::int64_t b) {
    return b == -1 ? 0 : a % b;
}

void report_division_by_zero() {
    report_script_error("SCRIPT WARNING : Division by zero");
}

std::int64_t shift_left(std::int64_t v, std::int64_t count) {
    const unsigned n = static_cast<unsigned>(count) & 0xFF;
    return n >= 64 ? 0 : wrap(static_cast<u64>(v) << n);
}

std::int64_t shift_right(std::int64_t v, std::int64_t count) {
    const unsigned n = static_cast<unsigned>(count) & 0xFF;
    if (n >= 64) return v < 0 ? -1 : 0;
    return v >> n; // arithmetic (C++20)
}

void op_shift_left(Opcode_call& c) {
    c.store(shift_left(c.value[0], c.value[1]));
}
void op_shift_right(Opcode_call& c) {
    c.store(shift_right(c.value[0], c.value[1]));
}
void op_add(Opcode_call& c) {
    c.store(add(c.value[0], c.value[1]));
}
void op_subtract(Opcode_call& c) {
    c.store(subtract(c.value[0], c.value[1]));
}
void op_multiply(Opcode_call& c) {
    c.store(multiply(c.value[0], c.value[1]));
}

void divide_into_dest(Opcode_call& c, std::int64_t a, std::int64_t b) {
    if (b == 0) {
        c.store(division_by_zero_result);
        report_division_by_zero();
        return;
    }
    c.store(divide(a, b));
}

void op_divide(Opcode_call& c) {
    divide_into_dest(c, c.value[0], c.value[1]);
}

void op_modulo(Opcode_call& c) {
    if (c.value[1] == 0) {
        report_script_error("SCRIPT WARNING : Modulo by zero");
        return;
    }
    c.store(remainder(c.value[0], c.value[1]));
}

void op_minimum(Opcode_call& c) {
    const std::int32_t a = c.int_value(0), b = c.int_value(1);
    c.store(a < b ? a : b);
}
void op_maximum(Opcode_call& c) {
    const std::int32_t a = c.int_value(0), b = c.int_value(1);
    c.store(a > b ? a : b);
}
void op_clamp(Opcode_call& c) {
    c.store(clamp_index(c.int_value(0), c.int_value(1), c.int_value(2)));
}
void op_absolute(Opcode_call& c) {
    const std::int64_t v = c.value[0];
    c.store(v < 0 ? wrap(0 - static_cast<u64>(v)) : v);
}
void op_or(Opcode_call& c) {
    c.store(c.value[0] | c.value[1]);
}
void op_and(Opcode_call& c) {
    c.store(c.value[0] & c.value[1]);
}
void op_or_of(Opcode_call& c) {
    c.store(c.value[1] | c.value[2]);
}
void op_and_of(Opcode_call& c) {
    c.store(c.value[1] & c.value[2]);
}
void op_modulo_of(Opcode_call& c) {
    if (c.value[2] > 0) {
        c.store(c.value[1] % c.value[2]);
    } else if (c.value[2] == 0) {
        report_script_error("SCRIPT WARNING : Modulo by zero");
    }
}
void op_add_of(Opcode_call& c) {
    c.store(add(c.value[1], c.value[2]));
}
void op_subtract_of(Opcode_call& c) {
    c.store(subtract(c.value[1], c.value[2]));
}
void op_multiply_of(Opcode_call& c) {
    c.store(multiply(c.value[1], c.value[2]));
}
void op_divide_of(Opcode_call& c) {
    divide_into_dest(c, c.value[1], c.value[2]);
}

void op_set_fixed_point_multiplier(Opcode_call& c) {
    if (c.value[0] > 0) fixed_point_multiplier = c.int_value(0);
}

// The fixed-point functions divide by the multiplier: while it is 0 (no module set it yet) they warn
// once per statement and leave dest as it was.
bool multiplier_usable() {
    if (fixed_point_multiplier != 0) return true;
    report_division_by_zero();
    return false;
}

// The integer is divided by the multiplier (taken as a float) and the quotient rounded once to single
// precision: a float division would round a large integer before dividing it.
float fixed_to_float(std::int64_t v) {
    return static_cast<float>(static_cast<double>(v) /
                              static_cast<double>(static_cast<float>(fixed_point_multiplier)));
}

void store_rounded_fixed(Opcode_call& c, float result) {
    const float scaled = result * static_cast<float>(fixed_point_multiplier);
    c.store(round_to_int64(scaled));
}

// Angles leave in fixed-point degrees, truncated: radians x 57.2957764 x multiplier in double.
void store_truncated_degrees(Opcode_call& c, float radians) {
    c.store(truncate_to_int64(static_cast<double>(radians) * static_cast<double>(radians_to_degrees) *
                              static_cast<double>(fixed_point_multiplier)));
}

float fixed_degrees_to_radians(std::int64_t v) {
    return static_cast<float>(v) * degrees_to_radians / static_cast<float>(fixed_point_multiplier);
}

void op_square_root(Opcode_call& c) {
    if (!multiplier_usable()) return;
    const float argument = fixed_to_float(c.value[1]);
    if (argument > 0.0f) store_rounded_fixed(c, static_cast<float>(std::sqrt(static_cast<double>(argument))));
}
void op_power(Opcode_call& c) {
    if (!multiplier_usable()) return;
    store_rounded_fixed(c, std::pow(fixed_to_float(c.value[1]), fixed_to_float(c.value[2])));
}
void op_sine(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_sine(fixed_degrees_to_radians(c.value[1])));
}
void op_cosine(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_cosine(fixed_degrees_to_radians(c.value[1])));
}
void op_tangent(Opcode_call& c) {
    if (multiplier_usable()) store_rounded_fixed(c, float_tangent(fixed_degrees_to_radians(c.value[1])));
}
void op_to_fixed_point(Opcode_call& c) {
    c.store(multiply(c.value[0], fixed_point_multiplier));
}
void op_from_fixed_point(Opcode_call& c) {
    if (multiplier_usable()) c.store(divide(c.value[0], fixed_point_multiplier));
}
void op_assign(Opcode_call& c) {
    c.store(c.value[1]);
}

void op_shuffle_registers(Opcode_call& c) {
    const int first = c.int_value(0);
    const int end = c.int_value(1);
    if (!check_register_id(first) || !check_register_id(end)) return;
    std::int64_t* registers = app_globals.registers;
    for (int i = first; i < end; ++i) {
        const int j = first + random_int(end - first);
        std::swap(registers[i], registers[j]);
    }
}

void op_random(Opcode_call& c) {
    c.store(random_int(c.int_value(1)));
}
void op_random_in_range(Opcode_call& c) {
    const std::int32_t span = static_cast<std::int32_t>(subtract(c.value[2], c.value[1]));
    c.store(add(c.value[1], random_int(span)));
}

void op_arc_sine(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_sine(fixed_to_float(c.value[1])));
}
void op_arc_cosine(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_cosine(fixed_to_float(c.value[1])));
}
void op_arc_tangent(Opcode_call& c) {
    if (multiplier_usable()) store_truncated_degrees(c, float_arc_tangent(fixed_to_float(c.value[1])));
}
void op_arc_tangent_2(Opcode_call& c) {
    if (multiplier_usable())
        store_truncated_degrees(c,
                                float_arc_tangent_2(fixed_to_float(c.value[1]), fixed_to_float(c.value[2])));
}

} // namespace

void register_arithmetic_opcodes() {
    register_opcode_body(2100, op_shift_left);
    register_opcode_body(2101, op_shift_right);
    register_opcode_body(2105, op_add);
    register_opcode_body(2106, op_subtract);
    register_opcode_body(2107, op_multiply);
    register_opcode_body(2108, op_divide);
    register_opcode_body(2109, op_modulo);
    register_opcode_body(2110, op_minimum);
    register_opcode_body(2111, op_maximum);
    register_opcode_body(2112, op_clamp);
    register_opcode_body(2113, op_absolute);
    register_opcode_body(2114, op_or);
    register_opcode_body(2115, op_and);
    register_opcode_body(2116, op_or_of);
    register_opcode_body(2117, op_and_of);
    register_opcode_body(2119, op_modulo_of);
    register_opcode_body(2120, op_add_of);
    register_opcode_body(2121, op_subtract_of);
    register_opcode_body(2122, op_multiply_of);
    register_opcode_body(2123, op_divide_of);
    register_opcode_body(2124, op_set_fixed_point_multiplier);
    register_opcode_body(2125, op_square_root);
    register_opcode_body(2126, op_power);
    register_opcode_body(2127, op_sine);
    register_opcode_body(2128, op_cosine);
    register_opcode_body(2129, op_tangent);
    register_opcode_body(2130, op_to_fixed_point);
    register_opcode_body(2131, op_from_fixed_point);
    register_opcode_body(2133, op_assign);
    register_opcode_body(2134, op_shuffle_registers);
    register_opcode_body(2135, op_random);
    register_opcode_body(2136, op_random_in_range);
    register_opcode_body(2140, op_arc_sine);
    register_opcode_body(2141, op_arc_cosine);
    register_opcode_body(2142, op_arc_tangent);
    register_opcode_body(2143, op_arc_tangent_2);
}
