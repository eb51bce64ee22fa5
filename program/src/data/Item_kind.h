// The module's item kinds (item_kinds1.txt) and the item modifiers (Data/item_modifiers.txt).
#pragma once

#include "program/src/data/Flag_bits.h"
#include "program/src/data/Slot_array.h"
#include "program/src/data/Trigger.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;
class qorMesh;

constexpr int max_item_variations = 16;
constexpr int max_item_factions = 16;
constexpr int item_modifier_count = 43;
constexpr int item_modifier_plus = 42; // the '*' modifier: a larger stack
// Second flag word: a hero's rounds are spent from the owner's inventory too, so neither the scripts'
// refill nor the player's restock gives them back.
constexpr std::uint64_t kind_spent_from_inventory = 0x4ull << 32;

// Item types: bits 0-7 of the kind's flags.
enum Item_type : int {
    item_type_horse = 1,
    item_type_one_handed = 2,
    item_type_two_handed = 3,
    item_type_polearm = 4,
    item_type_arrows = 5,
    item_type_bolts = 6,
    item_type_shield = 7,
    item_type_bow = 8,
    item_type_crossbow = 9,
    item_type_thrown = 10,
    item_type_goods = 11,
    item_type_head_armor = 12,
    item_type_body_armor = 13,
    item_type_foot_armor = 14,
    item_type_hand_armor = 15,
    item_type_pistol = 16,
    item_type_musket = 17,
    item_type_bullets = 18,
    item_type_with_hit_points = 19,
    item_type_turned_display = 20,
};

struct Item_variation {
    qorString mesh_name;
    std::uint64_t mask = 0; // bits 0-42: the modifiers it serves; bits 60-63: its tag (0 untagged)
};

struct Item_kind {
    qorString plural_name;
    qorString name;
    qorString id; // translation key
    std::int32_t factions[max_item_factions] = {};
    std::int32_t faction_count = 0;
    Slot_array slots;
    float read_factor = 1.0f;
    std::int32_t variation_count = 0;
    qorMesh* mesh_cache[max_item_variations] = {}; // looked up on first use
    Item_variation variations[max_item_variations];
    std::uint64_t flags = 0;
    std::uint64_t capabilities = 0;
    std::int32_t price = 10;
    std::uint64_t modifiers = 0;
    std::int32_t hit_points = 0;
    std::int32_t difficulty = 0;
    std::int32_t speed_rating = 0;  // horses: manoeuvre
    std::int32_t missile_speed = 0; // horses: speed
    std::int32_t head_armor = 0;
    std::int32_t body_armor = 0;
    std::int32_t leg_armor = 0; // ranged weapons: accuracy
    float weight = 0;
    std::int32_t weapon_length = 0; // centimetres
    std::int32_t max_ammo = 0;
    std::int32_t thrust_damage = 0; // bits 0-7 damage, bits 8-9 damage type; horses: charge
    std::int32_t swing_damage = 0;
    float price_factor = 1.0f;
    std::int32_t abundance = 100;
    float supply_factor = 1.0f;
    Simple_trigger_list triggers;

    // One record of item_kinds1.txt for file version V.
    void read(qorIO_Stream& stream, std::uint32_t version);
    // Frees the meshes, triggers and texts.
    void destroy();

    int get_type() const { return static_cast<int>(flags & 0xFF); }
    // True for an empty faction list or one that holds the faction; false for a negative count.
    bool has_faction(int faction) const;
    bool has_type_flag_0x1000() const { return (flags & item_flag_0x1000) != 0; }
    bool is_ranged_weapon() const;
    bool needs_loading() const;
    bool is_ammo() const;
    bool is_melee_weapon() const;
    bool is_weapon() const;
    bool uses_up_quantity() const;
    // Ammunition and shields that a troop gets back after a battle even when only refills count
    // (the player's): types 5, 6, 7 and 10 whose rounds are not spent from the owner's inventory.
    bool is_refillable() const {
        const int type = get_type();
        return (type == item_type_arrows || type == item_type_bolts || type == item_type_shield ||
                type == item_type_thrown) &&
               !(flags & kind_spent_from_inventory);
    }
    bool has_untagged_variation() const;

    // Arrows for bows, bolts for crossbows, bullets for pistols and muskets.
    bool is_ammo_for_launcher_type(int launcher_type) const {
        const int type = get_type();
        return (launcher_type == item_type_bow && type == item_type_arrows) ||
               (launcher_type == item_type_crossbow && type == item_type_bolts) ||
               ((launcher_type == item_type_pistol || launcher_type == item_type_musket) &&
                type == item_type_bullets);
    }

    int get_wield_bone() const;
    int get_weapon_proficiency(bool flag) const;
    // The attribute and the skill the kind's difficulty is checked against (-1 for none).
    void get_requirement(int& attribute, int& skill) const;
    // The first kind with the default-ammunition flag of the type this kind shoots; -1 for none.
    int find_matching_ammo_kind() const;
    float get_missile_speed_factor() const { return static_cast<float>(missile_speed) * 0.01f; }
    float get_length_m() const {
        return weapon_length == 0 ? 1.0f : static_cast<float>(weapon_length) * 0.01f;
    }

    // The variation serving modifier m among those with the tag (top four bits of a 64-bit value;
    // 0 for the untagged ones): the last whose mask has bit m, else the first; -1 when none has the tag.
    int choose_variation(std::uint64_t tag, int modifier) const;
    qorMesh* get_mesh(int modifier);
    qorMesh* get_tagged_mesh(std::uint64_t tag, int modifier);
    qorString get_tagged_mesh_name(std::uint64_t tag, int modifier) const;
    // A copy (the caller's) of the untagged variation's mesh for m; without an untagged variation a
    // warning and null.
    qorMesh* create_variation_mesh(int modifier);
};

struct Item_modifier {
    qorString name_format; // "%s" stands for the item's name
    qorString id;          // translation key of the format
    float price_factor = 1.0f;
    float weight = 0.0f; // when a modifier is drawn at random
};

inline std::int32_t item_kind_count = 0;
inline std::unique_ptr<Item_kind[]> item_kinds;
// The module's data (Module_data.h): made anew with another module.
extern Item_modifier (&item_modifiers)[item_modifier_count];

// The whole of item_kinds1.txt: header, count and kinds; the old kinds are destroyed first.
void read_item_kinds(qorIO_Stream& stream);
// Frees every kind and the table.
void free_item_kinds();
// The 43 records of Data/item_modifiers.txt.
void read_item_modifiers(qorIO_Stream& stream);
// The hint when it is a valid index with that id, else the first kind with it, else 0.
int find_item_kind_by_id(const qorString& id, int hint);
