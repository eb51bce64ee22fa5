// Item-kind words the equipment, wield and carry code reads. The 64-bit flag and capability words
// hold a first 32-bit word in their low half and the second word in their high half.
#pragma once

#include <cstdint>

struct Item;
struct Item_kind;

constexpr std::uint64_t kind_two_handed = 0x200000;
constexpr std::uint64_t kind_right_hand = 0x400000;
constexpr std::uint64_t kind_not_on_horseback = 0x10000000;
constexpr std::uint64_t kind_has_alternate = 0x20000000;
constexpr std::uint64_t kind_switch_animation = 0x2000ull << 32;   // second flag word
constexpr std::uint64_t kind_cannot_be_picked_up = 0x20ull << 32;  // second flag word
constexpr std::uint64_t capability_reload_classes = 0x70ull << 32; // second capability word, bits 4-6
constexpr std::uint64_t capability_keeps_carry_mesh = 0x8ull << 32;

// Wield request bits of the control's action word: 0x20 << slot wields a slot, the two others put
// the right or the left item away.
constexpr std::int32_t action_wield_slot_0 = 0x20;
constexpr std::int32_t action_put_away_right = 0x200;
constexpr std::int32_t action_put_away_left = 0x400;

int carry_code(const Item_kind& kind);    // capability bits 28-31
int carry_variant(const Item_kind& kind); // second capability word bits 0-2

// Units of ammunition (or loads) left: the maximum amount less the spent count, never below 0.
int remaining_count(const Item& item);
bool is_ammunition_type(int type);
