// Random picks of quests, parties, troops and item kinds for scripts, and the casualty test of the
// campaign battles. Every draw steps the shared generator in the order the scripts rely on.
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Troop.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"

#include <algorithm>

namespace {

constexpr std::uint32_t quest_started = 0x100;
constexpr int max_upgrade_steps = 31;
constexpr int item_pick_try_limit = 1000000;

// first + a draw in [0, end - first); first without a draw for a range of one or none.
int draw_in_range(int first, int end) {
    const std::int64_t span = static_cast<std::int64_t>(end) - first;
    if (span <= 1) return first;
    return first + random_int(static_cast<int>(std::min<std::int64_t>(span, INT32_MAX)));
}

} // namespace

int Game::random_unstarted_quest(int first, int end) const {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int q = draw_in_range(first, end);
        if (q < 0 || q >= quest_count) continue;
        const Quest& quest = quests[q];
        if ((quest.flags & quest_flag_repeatable) && !(quest.state_words[0] & quest_started)) return q;
    }
    return -1;
}

int Game::random_index_except_encounter(int first, int end) const {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const int q = draw_in_range(first, end);
        if (q != -1 && q != encounter_party) return q;
    }
    return 0;
}

int Game::random_upgrade_of_troop(int troop) const {
    int chain[max_upgrade_steps + 1] = {troop};
    int n = 0;
    for (const Troop* record = troop_record(troop);
         record && record->upgrade_troop_1 != 0 && n < max_upgrade_steps; record = troop_record(chain[n])) {
        chain[++n] = record->upgrade_troop_1;
    }
    const Troop* player = troop_record(player_troop);
    const int k = (player ? player->level : 0) / 3 + 1;
    const int steps = (k <= 1 ? 0 : random_int(k)) + 1;
    return chain[std::min(steps, n)];
}

int Game::random_item_kind_of_types(const int (&types)[4]) const {
    const Troop* player = troop_record(player_troop);
    const float level_part = static_cast<float>((player ? player->level : 0) * 30 + 200);
    // The weight of a kind that may be taken, 0 for one that may not.
    const auto weight_of = [&](int k) {
        const Item_kind& kind = item_kinds[k];
        if (!(kind.flags & item_flag_merchandise) || kind.has_type_flag_0x1000()) return 0.0f;
        const int type = kind.get_type();
        if (std::find(std::begin(types), std::end(types), type) == std::end(types)) return 0.0f;
        float weight = level_part / static_cast<float>(kind.price + 200);
        if (type >= item_type_head_armor && type <= item_type_hand_armor) {
            if (std::max({kind.head_armor, kind.body_armor, kind.leg_armor}) <= 4) weight = 0.0f;
        } else if (type >= item_type_one_handed && type <= item_type_polearm) {
            Item item;
            item.kind = k;
            if (std::max(item.get_damage(true), item.get_damage(false)) <= 10) weight = 0.0f;
        }
        return weight;
    };
    // A module without any kind that can be taken would keep the loop below going for ever.
    bool any = false;
    for (int k = 0; k < item_kind_count && !any; ++k)
        any = weight_of(k) > 0.0f;
    if (!any) {
        Engine_log.write_c_string("\nWARNING: no item kind of the requested types can be picked\n");
        return -1;
    }
    for (int attempt = 0; attempt < item_pick_try_limit; ++attempt) {
        const int k = item_kind_count > 1 ? random_int(item_kind_count) : 0;
        const float weight = weight_of(k);
        const float u = random_float();
        if (weight > u) return k;
    }
    return -1;
}

int Game::get_troop_class(int troop) const {
    const Troop* record = troop_record(troop);
    return record ? record->troop_class : 0;
}
