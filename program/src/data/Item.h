// An item instance: 8 bytes wherever items are kept (inventories, equipment, saves).
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorMesh;
struct Item_kind;
struct Troop;

constexpr int item_name_buffer_size = 128;

struct Item {
    std::int32_t kind = -1; // item kind index, -1 for none
    std::uint32_t word = 0; // bits 24-31 the modifier; the low bits hit points or units used up

    // The kind record, or null for no item (a negative kind or one outside the table).
    const Item_kind* get_kind() const;

    std::int32_t get_modifier() const;
    std::int32_t get_hit_points() const { return static_cast<std::int32_t>(word & 0xFFFF); }
    std::int32_t get_used_count() const { return static_cast<std::int32_t>(word & 0xFF); }

    // Statistics with the modifier applied; the troop, when given, adds its derived bonuses.
    std::int32_t get_difficulty() const;
    std::int32_t get_max_hit_points() const;
    std::int32_t get_head_armor() const;
    std::int32_t get_body_armor() const;
    std::int32_t get_leg_armor() const;
    std::int32_t get_damage(bool thrust, const Troop* troop = nullptr) const;
    std::int32_t get_speed_rating(const Troop* troop = nullptr) const;
    std::int32_t get_accuracy(const Troop* troop = nullptr) const;
    std::int32_t get_charge(const Troop* troop = nullptr) const;
    std::int32_t get_horse_speed(const Troop* troop = nullptr) const;
    std::int32_t get_maneuver(const Troop* troop = nullptr) const;
    std::int32_t get_max_quantity() const;

    // Changes: a new kind (full hit points or quantity), a modifier (above 42 ignored), a refill by
    // n units (0: full), n units used up (gives the maximum quantity).
    void set_kind(std::int32_t new_kind);
    void set_modifier(std::int32_t modifier);
    void refill(std::int32_t n);
    std::int32_t use_quantity(std::int32_t n);
    // A copy with another modifier (as set_modifier changes it).
    Item with_modifier(std::int32_t modifier) const {
        Item copy = *this;
        copy.set_modifier(modifier);
        return copy;
    }

    // The display name, the modifier's format around the kind's name; "ERROR: INVALID ITEM" for no item.
    void format_name(char (&out)[item_name_buffer_size]) const;
    // Mesh names and meshes of the variation the modifier selects.
    qorString get_mesh_name() const;
    qorMesh* get_tagged_mesh(std::uint64_t tag) const;
    qorString get_tagged_mesh_name(std::uint64_t tag) const;
    // The item as an inventory picture (the caller's): its display variation turned by its type,
    // centred and sized so its larger side in x and y is about size; the kind's triggers may change
    // it first (event -50, value in trigger parameter 3). The script library builds it.
    qorMesh* create_display_mesh(float size, int value) const;

  private:
    void set_hit_points(std::int32_t hit_points);
    void set_used_count(std::int32_t used);
};
