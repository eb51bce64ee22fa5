// A troop: the player, a hero or a soldier type of the module. The Game holds the table.
#pragma once

#include "program/src/data/Item.h"
#include "program/src/data/Notes.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorString.h"

#include <cstdint>

constexpr int troop_attribute_count = 4;   // strength, agility, intelligence, charisma
constexpr int troop_skill_word_count = 6;  // packed 4-bit levels, 8 a word
constexpr int troop_proficiency_count = 7; // one-handed ... firearms
constexpr int troop_derived_value_count = 11;
constexpr int troop_inventory_size = 96;
constexpr int troop_equipment_size = 10;
constexpr int troop_face_code_count = 4;

struct Troop {
    std::int32_t custom_name = 0; // non-zero once renamed in play: the stored name wins over translations
    qorString name;
    qorString plural_name;
    qorString third_text; // the third string of a troop record
    qorString id;         // translation key
    std::uint64_t flags = 0;
    std::uint32_t record_word = 0; // kept as read
    std::int32_t faction = 0;
    std::int32_t upgrade_troop_1 = 0;
    std::int32_t upgrade_troop_2 = 0;
    std::int32_t attributes[troop_attribute_count] = {};
    std::uint32_t skills[troop_skill_word_count] = {};
    float proficiencies[troop_proficiency_count] = {};
    std::int32_t experience = 0;
    float hit_points = 0;
    std::int32_t skill_points = 0;
    std::int32_t attribute_points = 0;
    std::int32_t weapon_points = 0;
    std::int32_t level = 1;
    std::int32_t troop_class = 0;
    std::int32_t derived_values[troop_derived_value_count] = {}; // bonuses recomputed from skills and items
    Item inventory[troop_inventory_size];
    std::int32_t money = 0;
    std::uint32_t site_and_entry = 0;
    std::int32_t site_and_entry_flag = 0;
    std::uint64_t face_codes[troop_face_code_count][4] = {};
    Notes notes;
    Item equipment[troop_equipment_size];
    Slot_array slots;
};
