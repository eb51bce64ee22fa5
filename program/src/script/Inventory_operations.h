// Troop inventories as trade and scripts change them: item values and order, compacting, random
// modifiers, merchandise, random removal and the player's own additions. Inventory helpers work on
// the inventory proper (at most 96 entries); draws come from the shared generator.
#pragma once

#include <cstdint>

struct Item;
struct Troop;

constexpr float merchandise_copy_quality = 0.1f;

// round(base price x the modifier's price factor); 0 for no item.
int item_value(const Item& item);
// Selection sort of the first n items: greater kind first, then the dearer modifier.
void sort_items(Item* items, int n);
// Filled entries moved forward in order over the empty ones, then sorted (n: the inventory
// capacity, 96 when not positive).
void compact_inventory(Troop& troop);
// Gives the item a modifier its kind allows, weighted by how near its price factor lies to quality.
void pick_random_modifier(Item& item, float quality);
// number random items of the type that merchants stock (any faction when faction < 0), then the
// inventory is compacted.
void add_merchandise(Troop& troop, int type, int number, int faction, float quality);
// Empties random non-unique entries until at least number entries are empty (200 picks at most).
void remove_random_items(Troop& troop, int number);
// Bubble passes: the dearer item (or the greater kind at the same value) first.
void sort_inventory_by_value(Troop& troop);
// The source's trade goods (kind flag 0x2000) and a random share of its other wares.
void copy_merchandise(Troop& target, const Troop& source, int percent);
// Into the player troop's first empty entry, with a notice when notifications are on. A full
// inventory takes a unique kind (flag 0x1000) in place of its first non-unique entry; false when
// nothing was added (a warning when every entry is unique).
bool add_item_to_player(int kind, int modifier);
// The player's gold changes (kept within 0..INT32_MAX) with a notice and sound; a gain may earn the
// wealth achievement.
void change_player_gold(Troop& player, std::int64_t change);
