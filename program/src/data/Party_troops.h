// The questions that party arithmetic asks once per stack, inline for the hot loops. A troop
// outside the table is a regular without wounds.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <climits>

// Counts that scripts drive stop at the int32 limits instead of wrapping.
inline std::int32_t saturated_count(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

inline bool is_prisoner_stack(const Troop_stack& stack) {
    return (stack.flags & 1) != 0;
}

inline const Troop* party_troop(const Game& game, int troop) {
    return static_cast<unsigned>(troop) < static_cast<unsigned>(game.troop_count) ? &game.troops[troop]
                                                                                  : nullptr;
}

inline bool party_troop_is_hero(const Game& game, int troop) {
    const Troop* record = party_troop(game, troop);
    return record && record->is_hero();
}

// A hero's wounds live in its record: hit points below the threshold of the player or of heroes.
inline bool party_troop_is_wounded(const Game& game, int troop) {
    const Troop* record = party_troop(game, troop);
    if (!record) return false;
    return record->hit_points < (troop == game.player_troop ? module_settings.player_wounded_treshold
                                                            : module_settings.hero_wounded_treshold);
}
