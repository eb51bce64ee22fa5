// The flag bits of item kinds and troops the program tests, by number: the only place such a bit is
// written. Item kinds keep two flag words in one 64-bit `flags` (the low byte of the first is the
// item type) and two capability words in `capabilities`; "second word" bits are tested on the high
// 32 bits. Troops keep one 64-bit `flags` whose low 4 bits are the skin.
#pragma once

#include <cstdint>

// Item kind flags (Item_kind::flags).
constexpr std::uint64_t item_flag_0x1000 = 0x1000;      // unique: never given out by the loot and stock picks
constexpr std::uint64_t item_flag_trade_goods = 0x2000; // trade goods, left out of the random picks
constexpr std::uint64_t item_flag_default_ammo = 0x8000;               // ammunition an agent gets by default
constexpr std::uint64_t item_flag_merchandise = 0x10000;               // merchants stock it
constexpr std::uint64_t item_flag_fits_slot_9 = 0x80000;               // may go into equipment slot 9
constexpr std::uint64_t item_flag_cant_reload_on_horseback = 0x100000; // a crossbow a rider cannot reload
constexpr std::uint64_t item_flag_both_hands_grip = 0x200000;          // a weapon gripped with both hands
constexpr std::uint64_t item_flag_price_by_quantity = 0x2000000; // the price scales with the quantity left
constexpr std::uint64_t item_flag_couchable = 0x80000000;        // a lance a rider can couch
constexpr std::uint64_t item_flag_keep_state = 1ull << 34;       // no hit points or quantity set on changes

// Item kind second-word bits (Item_kind::flags >> 32 and Item_kind::capabilities >> 32).
constexpr std::uint32_t item_flag2_extra_penetration = 0x1000; // armour soaks and reduces less of its blows
constexpr std::uint32_t item_capability2_overhead_stab = 0x200000; // an overhead attack is a thrust

// Troop flags (Troop::flags).
constexpr std::uint64_t troop_flag_hero = 0x10;        // keeps its own experience, level and equipment rules
constexpr std::uint64_t troop_flag_always_dies = 0x80; // always killed when hit, never knocked out
constexpr std::uint64_t troop_flag_mounted = 0x400;    // rides: a mounted troop on the map and in battle
constexpr std::uint64_t troop_flag_0x1000 = 0x1000;    // a hero with it keeps its current equipment
constexpr std::uint64_t troop_flag_random_face = 0x8000;         // a random face at campaign start
constexpr std::uint64_t troop_flag_guarantee_horse = 0x1000000;  // always given a horse: a rider
constexpr std::uint64_t troop_flag_guarantee_ranged = 0x4000000; // always given a ranged weapon: an archer
constexpr std::uint64_t troop_flag_party_screen_locked = 0x10000000; // the party window will not move it
