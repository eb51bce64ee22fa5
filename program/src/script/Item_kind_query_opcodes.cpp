// Item kind statistics and tests of their flag words, modifiers and factions. Nothing here changes
// a kind.
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"

const Item_kind* item_kind_read(std::int64_t id) {
    // is_item_kind_id in one test: the count is never negative, and a negative id is a large unsigned one.
    const std::uint32_t kind = static_cast<std::uint32_t>(id);
    return kind < static_cast<std::uint32_t>(item_kind_count) ? &item_kinds[kind] : nullptr;
}

namespace {

// Each statistic below is one field of a kind, which its body and the runner's read (Object_field_reads.h)
// both take.
template <std::int32_t Item_kind::*field> struct Kind_field {
    std::int64_t operator()(const Item_kind& k) const { return static_cast<std::int64_t>(k.*field); }
};

// A single-precision value scaled by the multiplier and truncated toward zero.
template <float (*value)(const Item_kind&)> struct Kind_fixed { // 2700, 2712, 2713
    std::int64_t operator()(const Item_kind& k) const {
        return truncate_to_int64(value(k) * static_cast<float>(fixed_point_multiplier()));
    }
};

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
template <std::int32_t Item_kind::*word, int shift, int mask> struct Kind_damage_bits {
    std::int64_t operator()(const Item_kind& k) const {
        return static_cast<std::int64_t>((k.*word >> shift) & mask);
    }
};

// dest = Field of the kind (operand 1) after it passed its check.
template <class Field> void store_kind(Opcode_call& call) {
    const std::int32_t kind = call.int_value(1);
    if (check_item_kind_id(kind)) call.store(Field{}(item_kinds[kind]));
}

template <class Field> void register_kind_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_kind<Field>, family, handler_read_object, read_item_kind_field<Field>);
}

struct Kind_has_flags { // 2723
    bool operator()(const Item_kind& k, std::int64_t v) const {
        return (k.flags & static_cast<std::uint64_t>(v)) != 0;
    }
};
struct Kind_has_capabilities { // 2724
    bool operator()(const Item_kind& k, std::int64_t v) const {
        return (k.capabilities & static_cast<std::uint64_t>(v)) != 0;
    }
};
// A modifier number outside the 64-bit mask names no bit of it.
struct Kind_allows_modifier { // 2725
    bool operator()(const Item_kind& k, std::int64_t n) const {
        return n >= 0 && n < 64 && ((k.modifiers >> n) & 1) != 0;
    }
};

// Holds when Test(kind, value) does; the kind is operand 0. A failed check skips the row, as
// everywhere, leaving the condition alone.
template <class Test> void test_kind(Opcode_call& call) {
    const std::int32_t kind = call.int_value(0);
    if (check_item_kind_id(kind)) call.result = Test{}(item_kinds[kind], call.value[1]);
}

template <class Test> void register_kind_test(int opcode, const char* family) {
    register_opcode_body(opcode, test_kind<Test>, family, handler_test_object, read_item_kind_test<Test>);
}

void has_faction(Opcode_call& call) { // 2726
    const std::int32_t kind = call.int_value(0);
    const std::int32_t faction = call.int_value(1);
    if (check_item_kind_id(kind) && check_faction_id(faction))
        call.result = item_kinds[kind].has_faction(faction);
}

// The runner's read of 2726: both ids must pass their checks, the kind's first.
bool read_has_faction(std::int64_t kind, std::int64_t faction, std::int64_t& value) {
    const Item_kind* record = item_kind_read(kind);
    if (!record || !faction_read(faction)) return false;
    value = record->has_faction(static_cast<std::int32_t>(faction));
    return true;
}

} // namespace

void register_item_kind_query_opcodes() {
    constexpr const char* family = "item kind query";
    register_kind_read<Kind_fixed<weight_of>>(op_store_item_kind_weight, family);
    register_kind_read<Kind_field<&Item_kind::price>>(op_store_item_kind_price, family);
    register_kind_read<Kind_field<&Item_kind::price>>(op_store_item_kind_base_price, family);
    register_kind_read<Kind_field<&Item_kind::difficulty>>(op_store_item_kind_difficulty, family);
    register_kind_read<Kind_field<&Item_kind::head_armor>>(op_store_item_kind_head_armor, family);
    register_kind_read<Kind_field<&Item_kind::head_armor>>(op_store_item_kind_head_armor_too, family);
    register_kind_read<Kind_field<&Item_kind::body_armor>>(op_store_item_kind_body_armor, family);
    register_kind_read<Kind_field<&Item_kind::leg_armor>>(op_store_item_kind_leg_armor, family);
    register_kind_read<Kind_field<&Item_kind::leg_armor>>(op_store_item_kind_accuracy, family);
    register_kind_read<Kind_field<&Item_kind::hit_points>>(op_store_item_kind_hit_points, family);
    register_kind_read<Kind_field<&Item_kind::weapon_length>>(op_store_item_kind_length, family);
    register_kind_read<Kind_field<&Item_kind::speed_rating>>(op_store_item_kind_speed_rating, family);
    register_kind_read<Kind_field<&Item_kind::speed_rating>>(op_store_horse_manoeuvre, family);
    register_kind_read<Kind_field<&Item_kind::missile_speed>>(op_store_item_kind_missile_speed, family);
    register_kind_read<Kind_field<&Item_kind::missile_speed>>(op_store_horse_speed, family);
    register_kind_read<Kind_field<&Item_kind::max_ammo>>(op_store_item_kind_max_ammo, family);
    register_kind_read<Kind_fixed<speed_factor_of>>(op_store_item_kind_speed_factor, family);
    register_kind_read<Kind_fixed<length_of>>(op_store_item_kind_length_m, family);
    register_kind_read<Kind_field<&Item_kind::abundance>>(op_store_item_kind_abundance, family);
    register_kind_read<Kind_damage_bits<&Item_kind::thrust_damage, 0, 0xFF>>(op_store_item_kind_thrust_damage,
                                                                             family);
    register_kind_read<Kind_damage_bits<&Item_kind::thrust_damage, 0, 0xFF>>(op_store_horse_charge, family);
    register_kind_read<Kind_damage_bits<&Item_kind::thrust_damage, 8, 3>>(op_store_item_kind_thrust_type,
                                                                          family);
    register_kind_read<Kind_damage_bits<&Item_kind::swing_damage, 0, 0xFF>>(op_store_item_kind_swing_damage,
                                                                            family);
    register_kind_read<Kind_damage_bits<&Item_kind::swing_damage, 8, 3>>(op_store_item_kind_swing_type,
                                                                         family);
    register_kind_test<Kind_has_flags>(op_item_kind_has_flags, family);
    register_kind_test<Kind_has_capabilities>(op_item_kind_has_capabilities, family);
    register_kind_test<Kind_allows_modifier>(op_item_kind_allows_modifier, family);
    register_opcode_body(op_item_kind_has_faction, has_faction, family, handler_test_object,
                         read_has_faction);
}
