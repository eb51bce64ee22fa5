// A troop: the player, a hero or a soldier type of the module. The Game holds the table.
#pragma once

#include "program/src/data/Flag_bits.h"
#include "program/src/data/Item.h"
#include "program/src/data/Notes.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorString.h"

#include <cstdint>

class Game;
class qorIO_Stream;

constexpr int troop_attribute_count = 4; // strength, agility, intelligence, charisma
constexpr int attribute_strength = 0;
constexpr int attribute_agility = 1;
constexpr int attribute_intelligence = 2;
constexpr int attribute_step_limit = 63;   // the highest value points may add up to
constexpr int troop_skill_word_count = 6;  // packed 4-bit levels, 8 a word
constexpr int troop_proficiency_count = 7; // one-handed ... firearms
constexpr int troop_derived_value_count = 11;
constexpr int troop_inventory_size = 96;
constexpr int troop_equipment_size = 10;
constexpr int troop_face_code_count = 4;
constexpr int troop_file_inventory_size = 64; // entries troops.txt fills
constexpr int troop_non_hero_inventory = 90;
constexpr int troop_max_level = 62; // the experience table reads the next level's entry

// Indices into Troop::derived_values.
enum Troop_derived_value : int {
    troop_ranged_damage_bonus,
    troop_damage_type_bonus_2, // then types 1 and 0
    troop_damage_type_bonus_1,
    troop_damage_type_bonus_0,
    troop_melee_speed_bonus,
    troop_ranged_speed_bonus,
    troop_accuracy_bonus,
    troop_charge_bonus,
    troop_horse_bonus,          // speed and manoeuvre
    troop_riding_check_bonus,   // added to skill 24 for item difficulty
    troop_strength_check_bonus, // added to strength for item difficulty
};

// Experience at which each level begins (index = level).
extern const std::int32_t troop_level_experience[64]; // constant table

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
    std::int32_t companion_allowance = 0; // added to the companion limit of a party it leads
    std::uint8_t spawned = 0;             // a hero already placed in the running mission

    // One record of troops.txt for file version V (experience drawn from the shared generator).
    // Faction, upgrade troops and inventory kinds must lie inside their tables (the file's troop
    // count, the loaded factions and item kinds), the level within 1-62; else the fatal error names
    // the file and the troop.
    void read(qorIO_Stream& stream, std::uint32_t version, int troop_count, int faction_count);
    void set_name(const char* new_name) { name = new_name; }
    // The translation of the id unless renamed in play; else the stored name.
    qorString get_name() const;
    bool is_hero() const { return (flags & troop_flag_hero) != 0; }
    bool is_hero_with_flag_0x1000() const {
        return (flags & (troop_flag_hero | troop_flag_0x1000)) == (troop_flag_hero | troop_flag_0x1000);
    }
    int get_flags_low_nibble() const { return static_cast<int>(flags & 0xF); }

    // Raw 4-bit level of a skill (0 for a number outside 0-47).
    int get_raw_skill(int skill) const;
    // The level capped at the skill's maximum.
    int get_skill_level(int skill) const;
    void set_skill(int skill, int level);
    void set_attribute(int attribute, int value);
    // Points added to (or, negative, taken from) an attribute one at a time, each step keeping it within
    // 0-63: strength brings its hit point along and intelligence its skill point. Both the sheet's "+"
    // and the scripts' attribute points come this way.
    void add_attribute(int attribute, std::int64_t points);
    int get_inventory_capacity() const;
    bool meets_item_difficulty(const Item& item) const;
    bool can_equip_in_slot(const Item& item, int slot) const;
    bool item_fits_request(int inventory_index, int slot, std::int32_t required, std::int32_t excluded,
                           const int (&types)[3]) const;
    int choose_inventory_item(int seed, int slot, std::int32_t required, std::int32_t excluded,
                              const int (&types)[3], bool fallback) const;
    int find_free_inventory_slot() const;
    bool add_to_inventory(const Item& item);
    bool equip_from_inventory(int seed, int slot, std::int32_t required, std::int32_t excluded,
                              const int (&types)[3], bool fallback);
    void add_proficiency(int proficiency, float gain);
    // The value add_proficiency would leave, from the current value or from p.
    float proficiency_after_gain(int proficiency, float gain) const;
    float proficiency_after_gain(float p, float gain) const;
    // Re-encodes face code 0 for the troop's own skin with the age set to the fraction, clamped to
    // [0, 1]; a NaN counts as 0.
    void set_face_age(float fraction);
    // Every equipped item back into the inventory (into the first free entries).
    void unequip_all();
    // Rolls the ten equipment slots from the inventory with the seed (-1 for the plain draw);
    // for a hero, civilian and no_ranged add the fit filters 0x20000000 and 0x80000000. Troops
    // with flag 0x20 keep what they hold.
    void choose_equipment(int seed = -1, bool civilian = false, bool no_ranged = false);
    void randomize_points();
    // Campaign-map speed of a soldier of this troop: riding for the mounted, else path speed.
    float map_speed() const;

    // Strength + 2 x ironflesh (capped at the skill's maximum) + 35.
    int get_max_hit_points() const;
    // Hit points and shots of the 106 items made whole again (player_only: refillable kinds only).
    void restock_items(bool player_only);
    // Loaded weapons (crossbows, pistols, muskets) unloaded.
    void unload_weapons();

  private:
    void cap_hit_points();
};

// The whole of troops.txt into the game's table: header, count and troops.
void read_troops(Game& game, qorIO_Stream& stream);
