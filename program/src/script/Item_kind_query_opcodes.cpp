// Item kind statistics and tests of their flag words, modifiers and factions. Nothing here changes
// a kind.
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"

namespace {

// dest = read(kind) after the kind (operand 1) passed its check.
template <class Read> void store_kind(Opcode_call& call, Read read) {
    const std::int32_t kind = call.int_value(1);
    if (check_item_kind_id(kind)) call.store(read(item_kinds[kind]));
}

template <std::int32_t Item_kind::*field> void store_field(Opcode_call& call) {
    store_kind(call, [](const Item_kind& k) { return static_cast<std::int64_t>(k.*field); });
}

// A single-precision value scaled by the multiplier and truncated toward zero.
template <float (*value)(const Item_kind&)> void store_fixed(Opcode_call& call) { // 2700, 2712, 2713
    store_kind(call, [](const Item_kind& k) {
        return truncate_to_int64(value(k) * static_cast<float>(fixed_point_multiplier()));
    });
}

float weight_of(const Item_kind& k) {
    return k.weight;
}
float speed_factor_of(const Item_kind& k) {
    return k.get_missile_speed_factor();
}
float length_of(const Item_kind& k) {
    return k.get_length_m();
}

// Bits 0-7 of a damage word are the damage, bits 8-9 its type.
template <std::int32_t Item_kind::*word, int shift, int mask> void store_damage_bits(Opcode_call& call) {
    store_kind(call, [](const Item_kind& k) { return static_cast<std::int64_t>((k.*word >> shift) & mask); });
}

// Holds when test(kind, value) does; the kind is operand 0. A failed check skips the row, as
// everywhere, leaving the condition alone.
template <class Test> void test_kind(Opcode_call& call, Test test) {
    const std::int32_t kind = call.int_value(0);
    if (check_item_kind_id(kind)) call.result = test(item_kinds[kind], call.value[1]);
}

void has_faction(Opcode_call& call) { // 2726
    const std::int32_t kind = call.int_value(0);
    const std::int32_t faction = call.int_value(1);
    if (check_item_kind_id(kind) && check_faction_id(faction))
        call.result = item_kinds[kind].has_faction(faction);
}

} // namespace

void register_item_kind_query_opcodes() {
    constexpr const char* family = "item kind query";
    register_opcode_body(op_store_item_kind_weight, store_fixed<weight_of>, family);
    register_opcode_body(op_store_item_kind_price, store_field<&Item_kind::price>, family);
    register_opcode_body(op_store_item_kind_base_price, store_field<&Item_kind::price>, family);
    register_opcode_body(op_store_item_kind_difficulty, store_field<&Item_kind::difficulty>, family);
    register_opcode_body(op_store_item_kind_head_armor, store_field<&Item_kind::head_armor>, family);
    register_opcode_body(op_store_item_kind_head_armor_too, store_field<&Item_kind::head_armor>, family);
    register_opcode_body(op_store_item_kind_body_armor, store_field<&Item_kind::body_armor>, family);
    register_opcode_body(op_store_item_kind_leg_armor, store_field<&Item_kind::leg_armor>, family);
    register_opcode_body(op_store_item_kind_accuracy, store_field<&Item_kind::leg_armor>, family);
    register_opcode_body(op_store_item_kind_hit_points, store_field<&Item_kind::hit_points>, family);
    register_opcode_body(op_store_item_kind_length, store_field<&Item_kind::weapon_length>, family);
    register_opcode_body(op_store_item_kind_speed_rating, store_field<&Item_kind::speed_rating>, family);
    register_opcode_body(op_store_horse_manoeuvre, store_field<&Item_kind::speed_rating>, family);
    register_opcode_body(op_store_item_kind_missile_speed, store_field<&Item_kind::missile_speed>, family);
    register_opcode_body(op_store_horse_speed, store_field<&Item_kind::missile_speed>, family);
    register_opcode_body(op_store_item_kind_max_ammo, store_field<&Item_kind::max_ammo>, family);
    register_opcode_body(op_store_item_kind_speed_factor, store_fixed<speed_factor_of>, family);
    register_opcode_body(op_store_item_kind_length_m, store_fixed<length_of>, family);
    register_opcode_body(op_store_item_kind_abundance, store_field<&Item_kind::abundance>, family);
    register_opcode_body(op_store_item_kind_thrust_damage,
                         store_damage_bits<&Item_kind::thrust_damage, 0, 0xFF>, family);
    register_opcode_body(op_store_horse_charge, store_damage_bits<&Item_kind::thrust_damage, 0, 0xFF>,
                         family);
    register_opcode_body(op_store_item_kind_thrust_type, store_damage_bits<&Item_kind::thrust_damage, 8, 3>,
                         family);
    register_opcode_body(op_store_item_kind_swing_damage,
                         store_damage_bits<&Item_kind::swing_damage, 0, 0xFF>, family);
    register_opcode_body(op_store_item_kind_swing_type, store_damage_bits<&Item_kind::swing_damage, 8, 3>,
                         family);
    register_opcode_body(
        op_item_kind_has_flags,
        [](Opcode_call& c) {
            test_kind(c, [](const Item_kind& k, std::int64_t v) {
                return (k.flags & static_cast<std::uint64_t>(v)) != 0;
            });
        },
        family);
    register_opcode_body(
        op_item_kind_has_capabilities,
        [](Opcode_call& c) {
            test_kind(c, [](const Item_kind& k, std::int64_t v) {
                return (k.capabilities & static_cast<std::uint64_t>(v)) != 0;
            });
        },
        family);
    // A modifier number outside the 64-bit mask names no bit of it.
    register_opcode_body(
        op_item_kind_allows_modifier,
        [](Opcode_call& c) {
            test_kind(c, [](const Item_kind& k, std::int64_t n) {
                return n >= 0 && n < 64 && ((k.modifiers >> n) & 1) != 0;
            });
        },
        family);
    register_opcode_body(op_item_kind_has_faction, has_faction, family);
}
