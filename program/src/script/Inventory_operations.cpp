/*
 * Prices items, orders and stocks troop inventories, and gives items to the player. An entry with
 * a negative kind is empty, and entries are emptied by assigning a default Item. New stock is
 * drawn in two steps, first a kind and then a modifier weighted by how near its price factor lies
 * to the wanted quality, and goes into a free inventory slot. Stocking and random removal end by
 * closing the gaps and sorting, while copying merchandise and giving to the player leave items
 * where they land.
 */
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Script_texts.h"

#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_vm.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t item_flag_unique = item_flag_0x1000;
constexpr std::uint32_t got_item_colour = 0xFF80FF80;
constexpr int removal_picks = 200;
constexpr int copy_slots = 50;
constexpr int copy_draws = 10;

float modifier_price_factor(const Item& item) {
    const int m = item.get_modifier();
    return m >= 0 && m < item_modifier_count ? item_modifiers[m].price_factor : 1.0f;
}

// A capacity of 0 or less stands for the whole array, and a larger one is cut to it, so loops up
// to this size stay inside the inventory.
int inventory_size(const Troop& troop) {
    const int n = troop.get_inventory_capacity();
    return n > 0 ? std::min(n, troop_inventory_size) : troop_inventory_size;
}

// Higher kinds come first, and within a kind the higher price factor. Equal items are not before
// each other, so sort_items leaves them unswapped.
bool before(const Item& a, const Item& b) {
    if (a.kind != b.kind) return a.kind > b.kind;
    return modifier_price_factor(a) > modifier_price_factor(b);
}

std::uint64_t kind_flags(const Item& item) {
    const Item_kind* kind = item.get_kind();
    return kind ? kind->flags : 0;
}

// Equipment slots 0-9, then the inventory.
const Item& unified_slot(const Troop& troop, int slot) {
    return slot < troop_equipment_size ? troop.equipment[slot] : troop.inventory[slot - troop_equipment_size];
}

Item* next_empty_entry(Troop& troop) {
    const int free = troop.find_free_inventory_slot();
    return free < 0 ? nullptr : &troop.inventory[free];
}

// A negative faction asks for no particular one, and a kind that lists no factions suits them all.
bool faction_carries(const Item_kind& kind, int faction) {
    if (faction < 0 || kind.faction_count <= 0) return true;
    const int n = std::min(kind.faction_count, max_item_factions);
    return std::find(kind.factions, kind.factions + n, faction) != kind.factions + n;
}

// How a modifier of price factor f weighs for quality q.
float modifier_weight(float weight, float q, float f) {
    float d = std::fabs(q - f);
    // A factor on the wrong side of 1 weighs far less. For q 1.5, f 2.0 gives d 0.5 and weight /
    // 1.5, but f 0.5 gives d 1, raised to 8, and weight / 9. The plain factor 1.0 counts as the
    // wrong side too: d 0.5 becomes 5.5.
    if ((q > 1.001f && f < 1.001f) || (q < 0.999f && f > 0.999f)) d = 5.0f * d + 3.0f;
    return weight / (1.0f + d);
}

} // namespace

int item_value(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return 0;
    return round_to_int(static_cast<float>(kind->price) * modifier_price_factor(item));
}

void sort_items(Item* items, int n) {
    for (int i = 0; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (before(items[j], items[best])) best = j;
        if (best != i) std::swap(items[i], items[best]);
    }
}

// The write position never passes the read position, so each swap moves an item down into the
// first gap and the gap up. Only the filled part is then sorted, which keeps the empty entries at
// the end.
void compact_inventory(Troop& troop) {
    const int n = inventory_size(troop);
    int filled = 0;
    for (int i = 0; i < n; ++i)
        if (troop.inventory[i].kind >= 0) std::swap(troop.inventory[filled++], troop.inventory[i]);
    sort_items(troop.inventory, filled);
}

// One time in ten the modifier is left as it was. Otherwise a single draw falls on a line made of
// the plain weight followed by the weights of the modifiers this kind allows. With plain 1.0 and
// two modifiers of 0.5, a draw of 1.2 passes plain and picks the first, whose running total is
// 1.5.
void pick_random_modifier(Item& item, float quality) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return;
    if (random_float() < 0.1f) return;
    float weights[item_modifier_count] = {};
    const float plain = modifier_weight(1.0f, quality, 1.0f);
    float total = plain;
    for (int i = 0; i < item_modifier_count; ++i) {
        if (!(kind->modifiers & (std::uint64_t{1} << i))) continue;
        weights[i] = modifier_weight(item_modifiers[i].weight, quality, item_modifiers[i].price_factor);
        total += weights[i];
    }
    const float draw = random_float() * total;
    if (plain >= draw) return;
    float running = plain;
    for (int i = 0; i < item_modifier_count; ++i) {
        if (!(kind->modifiers & (std::uint64_t{1} << i))) continue;
        running += weights[i];
        if (running > draw) {
            item.set_modifier(i);
            return;
        }
    }
}

void add_merchandise(Troop& troop, int type, int number, int faction, float quality) {
    std::vector<std::pair<int, float>> candidates; // kind, running total after it
    float total = 0;
    for (int k = 0; k < item_kind_count; ++k) {
        const Item_kind& kind = item_kinds[k];
        if (kind.get_type() != type || (kind.flags & item_flag_unique) ||
            !(kind.flags & item_flag_merchandise) || !faction_carries(kind, faction))
            continue;
        // An abundance of 100 with supply factor 1 weighs 1.0. Keeping running totals lets one
        // draw choose: with totals 1.0 and 3.0, u 1.4 takes the second kind.
        total += static_cast<float>(kind.abundance) * kind.supply_factor * 0.01f;
        candidates.emplace_back(k, total);
    }
    for (int i = 0; i < number && !candidates.empty(); ++i) {
        const float u = random_float() * total;
        // The last candidate stands when no running total exceeds u, as when all weights are 0.
        int chosen = candidates.back().first;
        for (const auto& [k, running] : candidates)
            if (running > u) {
                chosen = k;
                break;
            }
        if (Item* entry = next_empty_entry(troop)) {
            entry->set_kind(chosen);
            pick_random_modifier(*entry, quality);
        }
    }
    compact_inventory(troop);
}

// The number is how many slots should end up empty, not how many items go: with 12 already empty
// and number 20, eight are removed. Picks that hit an empty or unique entry are wasted, so the
// fixed limit on picks ends the loop when too few removable items are left.
void remove_random_items(Troop& troop, int number) {
    const int n = inventory_size(troop);
    int empty = 0;
    for (int i = 0; i < n; ++i)
        if (troop.inventory[i].kind < 0) ++empty;
    for (int pick = 0; pick < removal_picks && empty < number; ++pick) {
        Item& item = troop.inventory[random_int(n)];
        if (item.kind < 0 || (kind_flags(item) & item_flag_unique)) continue;
        item = Item();
        ++empty;
    }
    compact_inventory(troop);
}

// Neighbours trade places until values fall from the front, with ties going to the higher kind.
// Empty entries take part, as the inventory is not compacted first.
void sort_inventory_by_value(Troop& troop) {
    const int n = inventory_size(troop);
    for (int pass = 0; pass < n; ++pass)
        for (int i = 0; i + 1 < n; ++i) {
            Item& a = troop.inventory[i];
            Item& b = troop.inventory[i + 1];
            const int va = item_value(a);
            const int vb = item_value(b);
            if (vb > va || (vb == va && b.kind > a.kind)) std::swap(a, b);
        }
}

// Trade goods are copied exactly, modifier included, until the target is full. Then a few random
// slots are tried for other goods, which get a fresh modifier. The source is never changed, so a
// slot drawn twice can be copied twice.
void copy_merchandise(Troop& target, const Troop& source, int percent) {
    for (int slot = 0; slot < copy_slots; ++slot) {
        const Item& item = unified_slot(source, slot);
        if (!(kind_flags(item) & item_flag_trade_goods)) continue;
        Item* entry = next_empty_entry(target);
        if (!entry) break;
        *entry = item;
    }
    for (int i = 0; i < copy_draws; ++i) {
        const Item& item = unified_slot(source, random_int(copy_slots));
        const Item_kind* kind = item.get_kind();
        if (!kind) continue;
        // A negative price would make the fractional power below NaN. Price 0 gives a factor of 1;
        // price 100 gives about 20 / 59.8 = 0.33, so at 50 percent the chance is about 0.17.
        const float price = static_cast<float>(std::max(kind->price, 0));
        const float chance =
            std::min(1.0f, 20.0f / (std::pow(price, 0.8f) + 20.0f)) * static_cast<float>(percent) * 0.01f;
        if (random_float() >= chance || (kind->flags & (item_flag_unique | item_flag_trade_goods))) continue;
        if (Item* entry = next_empty_entry(target)) {
            *entry = Item();
            entry->set_kind(item.kind);
            pick_random_modifier(*entry, merchandise_copy_quality);
        }
    }
}

// Each false answer leaves the inventory untouched: no game, a kind out of range, no player
// record, or no slot to be had.
bool add_item_to_player(int kind, int modifier) {
    Game* game = current_game;
    if (!game || kind < 0 || kind >= item_kind_count) return false;
    Troop* player = const_cast<Troop*>(game->troop_record(game->player_troop));
    if (!player) return false;
    Item* entry = next_empty_entry(*player);
    if (!entry) {
        if (!(item_kinds[kind].flags & item_flag_unique)) return false;
        // A unique item (a quest item) must not be lost: it takes the place of the first ordinary one.
        const int n = inventory_size(*player);
        for (int i = 0; i < n && !entry; ++i)
            if (!(kind_flags(player->inventory[i]) & item_flag_unique)) entry = &player->inventory[i];
        if (!entry) {
            report_script_error("SCRIPT WARNING: All items in inventory are unique!");
            return false;
        }
    }
    *entry = Item();
    entry->set_kind(kind);
    entry->set_modifier(modifier);
    if (game->notifications_on) queue_notice("ui_got_item_value", {item_kind_name(kind)}, got_item_colour);
    return true;
}
