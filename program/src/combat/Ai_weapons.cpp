// The AI's weapon choice: every carried weapon is rated for the distance to the fight target and
// the situation, the division's weapon-usage order and hold-fire flag are honoured, and the best
// of the winning class is wielded with a shield beside it. Also how far the AI shoots.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <cmath>

namespace {

// These values also index the wielded array in choose_weapon_for_situation, whose four entries
// leave index 0 unused, so a new mode needs that array to grow.
constexpr int mode_melee = 1;
constexpr int mode_ranged = 2;
constexpr int mode_polearm = 3;

constexpr std::uint32_t flag_rating_0x4 = 0x4;
constexpr std::uint32_t flag_no_reload_riding = 0x100000;
constexpr std::uint32_t flag_two_handed_grip = 0x200000;
constexpr std::uint32_t flag_right_hand = 0x400000;
constexpr std::uint32_t flag_not_on_horseback = 0x10000000;
constexpr std::uint32_t flag_alternate_mode = 0x20000000;

// Kind flags are wider than 32 bits; the cast keeps the low half, which is where all the flag
// constants above lie.
std::uint32_t flag_word(const Item_kind& kind) {
    return static_cast<std::uint32_t>(kind.flags);
}

// Goes by item type alone. Whether the weapon can be used for shooting right now, with ammunition
// left, is decided by candidate_for_mode.
bool is_ranged_type(int type) {
    return type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
           type == item_type_pistol || type == item_type_musket;
}

// The type sits in bits 8 and 9 of the damage word, so a word of 0x0214 gives type 2, the value
// treated as blunt below.
int damage_type(std::int32_t word) {
    return (word >> 8) & 0x3;
}

// Usable under the blunt-weapons order: every damage it does is blunt or at most 1.
bool is_blunt_usable(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return false;
    // Both damages must pass, so a weapon with a blunt swing and a thrust of 0 is usable, while
    // one with a blunt swing and a cutting thrust of 15 is not. An empty slot has already failed
    // above.
    return (damage_type(kind->swing_damage) == 2 || item.get_damage(false) <= 1) &&
           (damage_type(kind->thrust_damage) == 2 || item.get_damage(true) <= 1);
}

// The defaults restrict nothing: 3 is none of the orders tested here (0 no ranged, 1 no melee, 2
// blunt only). They stand when there is no battle, team record or division.
struct Orders_view {
    int weapon_order = 3;
    bool hold_fire = false;
};

Orders_view division_orders(const Agent& agent) {
    Orders_view view;
    if (!has_current_battle()) return view;
    Battle_context& battle = current_battle();
    const int record = agent.get_team_record_index();
    if (!battle.team_records || record >= battle.team_record_count) return view;
    Team& team = battle.team_records[record];
    if (Division* division = team.division_at(agent.get_division())) {
        // Orders are read from the head of the merge chain, so a division merged into another
        // follows that one's weapon orders and not its own.
        const Division& head = head_division(team, *division);
        view.weapon_order = head.weapon_order;
        view.hold_fire = head.hold_fire != 0;
    }
    return view;
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

bool has_ammo(const Agent& agent, int slot) {
    Item ammo;
    int remaining = 0, most = 0, ammo_slot = -1;
    // Only the remaining count matters here; the other outputs are required by the call and
    // dropped.
    agent.get_ammo_for_weapon(ammo, slot, remaining, most, ammo_slot);
    return remaining > 0;
}

// How a weapon slot counts for a mode: not at all, as it is, or through its alternate kind.
enum class Candidate { none, as_is, alternate };

// A slot can be a candidate in more than one mode: a polearm with the right-hand flag counts for
// both melee and polearm, and a thrown weapon with an alternate kind counts for both ranged and
// melee.
Candidate candidate_for_mode(const Agent& agent, int slot, int mode) {
    const Item_kind* kind = agent.items[slot].get_kind();
    if (!kind) return Candidate::none;
    const int type = kind->get_type();
    const std::uint32_t flags = flag_word(*kind);
    switch (mode) {
    case mode_melee:
        if ((type == item_type_one_handed || type == item_type_two_handed || type == item_type_polearm) &&
            (flags & flag_right_hand))
            return Candidate::as_is;
        // A weapon that is not itself a melee type can still fight through its alternate kind. A
        // thrown weapon does so only while it has ammunition, since with none left there is
        // nothing in the hand to fight with.
        if ((flags & flag_alternate_mode) && (flags & flag_right_hand) &&
            (type != item_type_thrown || has_ammo(agent, slot)))
            return Candidate::alternate;
        return Candidate::none;
    case mode_ranged:
        if (!kind->is_ranged_weapon() || !has_ammo(agent, slot)) return Candidate::none;
        // A rider gets no use from a crossbow that cannot be reloaded on horseback, even if it
        // still has ammunition.
        if (type == item_type_crossbow && (flags & flag_no_reload_riding) && rides(agent))
            return Candidate::none;
        return Candidate::as_is;
    case mode_polearm:
        return type == item_type_polearm ? Candidate::as_is : Candidate::none;
    default:
        return Candidate::none;
    }
}

// The item rated for a candidate: the next kind with the same modifier through the alternate.
Item rated_item(const Agent& agent, int slot, Candidate how) {
    Item item = agent.items[slot];
    // An alternate use is stored as the kind right after the weapon's own, so stepping the index
    // is enough. The bound keeps the last kind in the table from stepping past its end.
    if (how == Candidate::alternate && item.kind + 1 < item_kind_count) ++item.kind;
    return item;
}

// Both agents are moved on by one second of their present velocity, so the choice fits where the
// fight will be. With 30 m between them and a closing speed of 5 m/s the result is 25.
float distance_one_second_ahead(const Agent& agent, const Agent& target) {
    return target.position.add(target.world_velocity)
        .subtract(agent.position.add(agent.world_velocity))
        .length();
}

} // namespace

// Looks at every carried slot, not just the left hand, because rate_weapon asks what could be used
// beside a one-handed weapon.
bool Agent::has_usable_shield() const {
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = items[slot].get_kind();
        if (kind && kind->get_type() == item_type_shield && items[slot].get_hit_points() != 0) return true;
    }
    return false;
}

// Which order bars a mode depends on the module setting: with advanced formations weapon order 0
// bars ranged and 1 bars melee, without them only the hold-fire flag bars ranged. The blunt order
// then filters slot by slot in either case.
bool Agent::has_weapon_for_mode(int mode) {
    const Orders_view orders = division_orders(*this);
    const bool advanced = module_settings.use_advanced_formation != 0;
    if (mode == mode_ranged && ((advanced && orders.weapon_order == 0) || (!advanced && orders.hold_fire)))
        return false;
    if (mode == mode_melee && advanced && orders.weapon_order == 1) return false;
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        if (orders.weapon_order == 2 && !is_blunt_usable(items[slot])) continue;
        if (candidate_for_mode(*this, slot, mode) != Candidate::none) return true;
    }
    return false;
}

// The result is a relative score for comparing weapons, not a damage figure. An item without a
// kind, or one that is neither a melee nor a ranged weapon, scores a flat 1.
float Agent::rate_weapon(const Item& item, float distance, bool target_rides, bool blunt_only) const {
    const Item_kind* kind = item.get_kind();
    if (!kind) return 1.0f;
    const Troop* troop = agent_troop(*this);
    auto weigh = [&](bool thrust) {
        float d = static_cast<float>(item.get_damage(thrust, troop));
        const int type = damage_type(thrust ? kind->thrust_damage : kind->swing_damage);
        // Under the blunt order a non-blunt damage above 1 counts as nothing. Otherwise types 1
        // and 2 gain 30 percent, so 20 points of either weigh as 26.
        if (blunt_only && type != 2 && d > 1.0f)
            d = 0.0f;
        else if (type == 1 || type == 2)
            d *= 1.3f;
        return d;
    };
    const float best = std::max(weigh(false), weigh(true));
    const float speed = static_cast<float>(item.get_speed_rating(troop));
    const int type = kind->get_type();
    const std::uint32_t flags = flag_word(*kind);
    if (type == item_type_one_handed || type == item_type_two_handed || type == item_type_polearm) {
        float m = speed * best;
        // Reach matters once either side rides: a length of 100 gives (1.0 + 0.5) x 0.75 = 1.125,
        // a length of 50 only 0.75.
        if (target_rides || rides(*this))
            m *= (0.01f * static_cast<float>(kind->weapon_length) + 0.5f) * 0.75f;
        // With a shield at hand, a two-handed grip drops to 30 percent while the enemy is far off:
        // beyond 20 m when both are on foot, beyond 40 m when either rides. Closer in, the weapon
        // competes at its full rating.
        if ((flags & flag_two_handed_grip) &&
            ((!target_rides && !rides(*this) && distance > 20.0f) || distance > 40.0f) && has_usable_shield())
            m *= 0.3f;
        // Weapons with this flag triple against a rider and halve when both sides are on foot; a
        // rider facing a target on foot leaves the rating as it was.
        if (flags & flag_rating_0x4) {
            if (target_rides)
                m *= 3.0f;
            else if (!rides(*this))
                m *= 0.5f;
        }
        return m;
    }
    if (is_ranged_type(type)) return speed * best;
    return 1.0f;
}

// Returns the best rating for the mode and reports whether that weapon is already in hand in the
// right usage. When nothing rates above zero the report stays true, so the caller does not force a
// switch.
float Agent::find_best_weapon_for_mode(int mode, float distance, bool target_rides, bool blunt_only,
                                       bool& already_wielded) {
    already_wielded = true;
    float best = 0.0f;
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Candidate how = candidate_for_mode(*this, slot, mode);
        if (how == Candidate::none) continue;
        const float rating = rate_weapon(rated_item(*this, slot, how), distance, target_rides, blunt_only);
        if (rating > best) {
            best = rating;
            const bool alternate = item_alternative_usages[slot] != 0;
            // The same slot in the other usage does not count as wielded, so the caller forces the
            // switch that toggles it.
            already_wielded = slot == wielded_item[0] && alternate == (how == Candidate::alternate);
        }
    }
    // A scripted weapon in the right hand is reported as the best one, which keeps the caller from
    // forcing it out while the mode stays the same.
    if (!already_wielded && ai.scripted_weapon_slot >= 0 && ai.scripted_weapon_slot == wielded_item[0])
        already_wielded = true;
    return best;
}

// Does nothing when the mode is unchanged, a weapon is in hand and the caller does not force it.
// Otherwise it picks the weapon again under the orders, and adds checks that has_weapon_for_mode
// lacks, such as weapons barred on horseback.
void Agent::switch_to_weapon_for_mode(int mode, float distance, bool target_rides, bool force) {
    if (ai_weapon_mode == mode && wielded_item[0] >= 0 && !force) return;
    const Orders_view orders = division_orders(*this);
    const bool advanced = module_settings.use_advanced_formation != 0;
    int best_slot = -1;
    Candidate best_how = Candidate::none;
    float best = 0.0f;
    int shield_slot = -1;
    for (int slot = agent_weapon_slots - 1; slot >= 0; --slot) {
        const Item_kind* kind = items[slot].get_kind();
        if (!kind) continue;
        // The shield is noted before the filters below, so no weapon order or horseback rule can
        // keep it from being taken up.
        if (kind->get_type() == item_type_shield && items[slot].get_hit_points() > 1) shield_slot = slot;
        if (orders.weapon_order == 2 && !is_blunt_usable(items[slot])) continue;
        if (is_ranged_type(kind->get_type()) && orders.hold_fire && !advanced) continue;
        if (rides(*this) && (flag_word(*kind) & flag_not_on_horseback)) continue;
        const Candidate how = candidate_for_mode(*this, slot, mode);
        if (how == Candidate::none) continue;
        const float rating =
            rate_weapon(rated_item(*this, slot, how), distance, target_rides, orders.weapon_order == 2);
        if (rating > best) {
            best = rating;
            best_slot = slot;
            best_how = how;
        }
    }
    if (best_slot >= 0) {
        if (best_slot != wielded_item[0]) reset_wielded_item_mesh_animation();
        set_wielded_slot(0, best_slot);
        const bool alternate = item_alternative_usages[best_slot] != 0;
        // The usage can only be changed by a toggle, so it is requested when the wanted usage
        // differs from the present one. In the other case a request left from an earlier call in
        // the same tick is withdrawn, as it would flip the weapon the wrong way.
        if ((best_how == Candidate::alternate) != alternate)
            ai.immediate_action_flags |= action_toggle_alternate;
        else
            ai.immediate_action_flags &= ~action_toggle_alternate;
    } else if (mode == mode_melee) {
        // Without any melee candidate the right hand is emptied to fight unarmed. In the other
        // modes it keeps what it holds.
        set_wielded_slot(0, -1);
    }
    if (shield_slot >= 0) set_wielded_slot(1, shield_slot);
    // The defend key goes into the delayed word, so it reaches the controls only after the
    // reaction delay set in Ai_tick.cpp, unlike the toggle above.
    ai.delayed_action_flags |= ai_defend_key;
    ai_weapon_mode = mode;
    ai.attack_stage = 0;
    refresh_wielded_items();
}

// Rates three classes for the expected distance and switches to the winner. The AI state first
// rules classes out, then weapon orders 0 and 1 override that with exactly one side, ranged or
// melee.
void Agent::choose_weapon_for_situation() {
    const int before[2] = {wielded_item[0], wielded_item[1]};
    const Orders_view orders = division_orders(*this);
    bool rate_melee = ai.state != 5 && ai.state != 6;
    bool rate_ranged = ai.state != 4 && ai.state != 7 && ai.state != 8;
    if (orders.weapon_order == 0) {
        rate_ranged = false;
        rate_melee = true;
    } else if (orders.weapon_order == 1) {
        rate_ranged = true;
        rate_melee = false;
    }
    // Without a fight target the weapons are rated as if an enemy on foot stood 20 m away.
    float d = 20.0f;
    bool target_rides = false;
    if (const Agent* target = ai_agent_at(ai.fight_target)) {
        d = distance_one_second_ahead(*this, *target);
        target_rides = target->horse_id != -1;
    }
    const bool blunt = orders.weapon_order == 2;

    // True means no forced switch, so a class that is not rated forces nothing.
    bool wielded[4] = {true, true, true, true};
    float ranged = 0.0f;
    if (rate_ranged) {
        float minimum = 3.0f;
        // A rider whose troop has horse archery below 2 shoots only beyond 15 m; everyone else
        // beyond 3 m.
        if (rides(*this) && current_game && troop_no >= 0 && troop_no < current_game->troop_count &&
            current_game->get_troop_skill_level(troop_no, skill_horse_archery, true) < 2)
            minimum = 15.0f;
        // The ranged rating grows with distance: at 30 m it is multiplied by 10, at 6 m by 2.
        ranged = d > minimum && has_weapon_for_mode(mode_ranged)
                     ? find_best_weapon_for_mode(mode_ranged, d, target_rides, blunt, wielded[mode_ranged]) *
                           d / 3.0f
                     : 0.0001f;
    }
    float polearm = 0.0f;
    float melee = 0.0f;
    if (rate_melee) {
        if (has_weapon_for_mode(mode_polearm)) {
            // Below 5 m a polearm loses value in proportion, to 0.4 of its rating at 2 m. A rider
            // doubles it when moving faster than 1 m/s and halves it when slower.
            polearm = find_best_weapon_for_mode(mode_polearm, d, target_rides, blunt, wielded[mode_polearm]) *
                      (d < 5.0f ? 0.2f * d : 1.0f);
            if (rides(*this)) polearm *= world_velocity.length() > 1.0f ? 2.0f : 0.5f;
        }
        // Melee gains what polearms lose up close: the factor is 1 at 5 m, about 2.5 at 2 m and
        // about 5 at 1 m. The added 0.01 keeps the division defined at distance 0.
        if (has_weapon_for_mode(mode_melee))
            melee = find_best_weapon_for_mode(mode_melee, d, target_rides, blunt, wielded[mode_melee]) *
                    (d < 5.0f ? 5.01f / (d + 0.01f) : 1.0f);
    }
    // The 0.0001 that stands for no ranged weapon stays below this threshold, so an agent with
    // nothing to rate ends in melee mode.
    if (ranged + polearm + melee < 0.01f) melee = 1.0f;
    // A polearm must beat both other classes outright; on a tie with melee, as for the same weapon
    // on foot beyond 5 m, the melee or ranged branch decides.
    if (polearm > melee && ranged < polearm)
        switch_to_weapon_for_mode(mode_polearm, d, target_rides, !wielded[mode_polearm]);
    else if (ranged > melee)
        switch_to_weapon_for_mode(mode_ranged, d, target_rides, !wielded[mode_ranged]);
    else if (melee > 0.0f)
        switch_to_weapon_for_mode(mode_melee, d, target_rides, !wielded[mode_melee]);
    if (wielded_item[0] != before[0] || wielded_item[1] != before[1]) {
        // The next situation check waits 10 to 30 s.
        const float u = static_cast<float>(random_draw()) / 32767.0f;
        ai.weapon_choice_timer.reset(-(30.0f - 20.0f * u));
    }
}

// The base is twice the missile speed in metres, cut by riding, weapon type and accuracy. A bow at
// missile speed 50 reaches 2 x 50 x 0.9 = 90 m on foot and 81 m from a horse. An item without a
// kind has no range.
float get_ranged_attack_range(const Item& item, const Agent& agent) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return 0.0f;
    float p = 2.0f * agent.get_missile_speed();
    if (agent.horse_id != -1) p *= 0.9f;
    switch (kind->get_type()) {
    case item_type_bow:
        p *= 0.9f;
        break;
    case item_type_crossbow:
    case item_type_pistol:
    case item_type_musket: {
        const float multiplier = Game_variables.get_float("ai_gun_range_multiplier");
        // A variable of 0 selects the built-in 0.55, so it cannot be used to set the range to
        // nothing.
        p *= multiplier == 0.0f ? 0.55f : multiplier;
        break;
    }
    case item_type_thrown:
        p *= 0.65f;
        break;
    default:
        break;
    }
    const float accuracy = static_cast<float>(item.get_accuracy(agent_troop(agent)));
    // Accuracy counts squared and is capped at 1: 90 gives 0.81 of the range, and 100 or more
    // gives all of it.
    return p * std::min(1.0f, accuracy * accuracy * 0.0001f);
}
