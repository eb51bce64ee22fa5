// A party's decision on the campaign map: the parties it sees, their strength and its relation to
// them weighed into an attack or a flight, or its module-given behaviour.
#include "program/src/campaign/Campaign_steps.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// Picks a party's next move on the campaign map. think first gathers the parties in sight through
// collect_visible_parties, then sums friendly and hostile strength with party_strength, and only
// then scores each seen party for an attack and for a flight. The best score must beat a slightly
// random threshold, otherwise the party falls back on its default behaviour; either way
// apply_behaviour runs last, on the fields just written. Results of module scripts travel through
// the shared script_result(), which is preset before each call here.
constexpr int max_visible = 32;

// Clamped, a NaN taking the lower bound: a module answering 0 for a speed multiplier makes 0/0.
float clamp_finite(float value, float low, float high) {
    // Any comparison with a NaN is false, so the test is negated: written as value < low, it would
    // let a NaN fall through and be returned unchanged.
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

// The low four bits count in eighths: 4 gives 0.5, 8 gives 1.0, 15 gives 1.875. 0 stands for the
// normal 1.0, so the factor is never zero and think can divide by it.
float aggression_factor(const Party& p) {
    const int level = p.ai_bits & 15;
    return level ? static_cast<float>(level) * 0.125f : 1.0f;
}

// Bits 4-7 in eighths, but here 0 stays 0: such a party gains no desire from bad relations alone,
// and others do not flee from it in think.
float hostility_factor(const Party& p) {
    return static_cast<float>((p.ai_bits >> 4) & 15) * 0.125f;
}

// Only the low three bits matter for classes 2 to 6, so 10 (class 2) is land. Class 7 is land only
// when no higher bit is set: 7 is, 15 is not.
bool on_land(const Party& p) {
    const int terrain_class = p.terrain & 7;
    return (terrain_class >= 2 && terrain_class <= 6) || p.terrain == 7;
}

// The battle a party takes part in, or null.
const Map_event* event_of(const Game& game, const Party& p) {
    // The range test covers a negative index as well as one past the table; a slot inside the
    // table may still be unoccupied, hence in_use below.
    if (p.map_event < 0 || p.map_event >= game.map_events.slot_count) return nullptr;
    const Map_event& event = game.map_events.record_of_slot(p.map_event);
    return event.in_use ? &event : nullptr;
}

// Compares with root and the ids in its own attached list, without following their lists. An
// invalid root, such as a default target that no longer exists, gives false.
bool in_tree_of(const Game& game, int party, int root) {
    if (!game.parties.is_valid_id(root)) return false;
    const std::vector<std::int32_t>& attached = game.parties.get(root).attached;
    return party == root || std::find(attached.begin(), attached.end(), party) != attached.end();
}

} // namespace

// Adds up the party and those attached to it. A healthy soldier weighs (level + 12) squared / 100:
// at level 8 that is 4, so a stack of 10 with 3 wounded adds 28. Prisoners add nothing, and an
// invalid id gives 0.
float Game::party_strength(int party) const {
    if (!parties.is_valid_id(party)) return 0.0f;
    int ids[party_tree_max];
    int n = 0;
    collect_party_tree(party, ids, n);
    float strength = 0.0f;
    for (int k = 0; k < n; ++k) {
        if (!parties.is_valid_id(ids[k])) continue;
        const Party& p = parties.get(ids[k]);
        // The terrain bonus is a flat amount per party in the tree, independent of how many troops
        // it has.
        if (p.terrain == p.bonus_terrain) strength += static_cast<float>(p.terrain_bonus);
        for (int i = 0; i < p.stack_count; ++i) {
            const Troop_stack& stack = p.stacks[static_cast<std::size_t>(i)];
            if (is_prisoner_stack(stack)) continue;
            const Troop* troop = troop_record(stack.troop);
            const float level = static_cast<float>(troop ? troop->level : 0) + 12.0f;
            const float weight = level * level * 0.01f;
            // A hero's wounds belong to the troop, not to the stack's wounded count, so a hero
            // adds its weight once or not at all.
            if (is_hero_troop(stack.troop)) {
                if (!is_troop_wounded(stack.troop)) strength += weight;
            } else {
                strength += static_cast<float>(stack.count - stack.wounded) * weight;
            }
        }
    }
    return strength;
}

// The share of an observer's range at which this party is noticed, 0.4 when empty and at most 1.
// Mounted troops and heroes count three times: 5 on foot give 0.5, 5 mounted give 0.7. Wounded and
// prisoners count too. A party in a map event is seen at full range.
float Party::spotting_size(const Game& game) const {
    if (map_event >= 0) return 1.0f;
    float mounted_or_heroes = 0.0f;
    float others = 0.0f;
    for (int i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        const Troop* troop = game.troop_record(stack.troop);
        if (game.is_hero_troop(stack.troop))
            mounted_or_heroes += 1.0f;
        else if (troop && (troop->flags & troop_flag_mounted))
            mounted_or_heroes += static_cast<float>(stack.count);
        else
            others += static_cast<float>(stack.count);
    }
    return std::clamp((3.0f * mounted_or_heroes + others) * 0.02f + 0.4f, 0.0f, 1.0f);
}

float Party::spotting_range(const Game& game) const {
    float seeing = module_settings.seeing_range;
    if (id == game.main_party_id) {
        // Cleared first so that an earlier script's result is not taken for a percentage. 0
        // afterwards leaves the module's range alone; 150 makes it half as large again.
        script_result() = 0;
        call_game_script_2(script_game_get_party_seeing_range, id, 0);
        if (script_result() != 0) seeing *= static_cast<float>(script_result()) * 0.01f;
    }
    float range = (static_cast<float>(get_skill_level(game, skill_spotting)) * 0.1f + 1.0f) * seeing;
    if (is_campaign_night()) range *= 0.5f;
    return range;
}

// Fills ids in table order, not by distance, and stops at max. The cheap tests on flags and
// distance come before the walk over the troops and the script call, since this runs over the
// whole party table.
int Party::collect_visible_parties(const Game& game, int* ids, int max) const {
    const float range = spotting_range(game);
    const bool own_land = on_land(*this);
    int count = 0;
    for (int q = game.parties.first_valid_id(); q != game.parties.next_id && count < max;
         game.parties.next_valid_id(q)) {
        if (q == id) continue;
        const Party& other = game.parties.get(q);
        if (other.attached_to >= 0 || (other.flags & party_flag_not_updatable) ||
            on_land(other) != own_land || (other.flags & party_flag_static) ||
            other.behaviour == behaviour_inside)
            continue;
        if (q == game.main_party_id && game.rest_hours > 0.0f && game.rest_protected) continue;
        // A party fighting against a static defender, or being that defender, is left out of
        // sight.
        if (const Map_event* event = event_of(game, other))
            if (game.parties.is_valid_id(event->defender) &&
                (game.parties.get(event->defender).flags & party_flag_static))
                continue;
        const float dx = other.position[0] - position[0];
        const float dy = other.position[1] - position[1];
        const float dz = other.position[2] - position[2];
        const float d_squared = dx * dx + dy * dy + dz * dz;
        // spotting_size never exceeds 1, so a party beyond the full range could not pass the finer
        // test below either.
        if (!(d_squared < range * range)) continue; // most of the table, without a root
        if (!(std::sqrt(d_squared) < other.spotting_size(game) * range)) continue;
        // Preset to 1, so the party counts as seen unless the result is 0 after the call.
        script_result() = 1;
        call_game_script_2(script_game_check_party_sees_party, id, q);
        if (script_result() == 0) continue;
        ids[count++] = q;
    }
    return count;
}

void Party::think(Game& game) {
    if (behaviour == behaviour_in_battle || behaviour == behaviour_inside || map_event >= 0 ||
        (flags & party_flag_static))
        return;
    int visible[max_visible];
    const int n = collect_visible_parties(game, visible, max_visible);
    // Must come before own_speed is computed from speed_multiplier below.
    refresh_speed_multiplier();

    const float own_strength = game.party_strength(id);
    // The small addition keeps odds from becoming 0/0 when this party has no strength and no enemy
    // is in sight.
    float friendly = own_strength + 0.1f;
    float hostile = 0.0f;
    float relation[max_visible];
    float strength[max_visible];
    float partner_strength[max_visible];
    bool allowed[max_visible];
    for (int k = 0; k < n; ++k) {
        const Party& other = game.parties.get(visible[k]);
        relation[k] = game.party_relation(id, visible[k]);
        strength[k] = game.party_strength(visible[k]);
        partner_strength[k] = 0.0f;
        allowed[k] = true;
        const Map_event* event = event_of(game, other);
        if (event) {
            const int partner = event->defender == visible[k] ? event->attacker : event->defender;
            if (game.parties.is_valid_id(partner)) {
                partner_strength[k] = game.party_strength(partner);
                // Attacking a party in battle means siding with its opponent, so that is ruled out
                // when the opponent is hostile to this party.
                allowed[k] = game.party_relation(partner, id) >= 0.0f;
            }
        }
        const float counted = event ? strength[k] * 0.9f : strength[k];
        if (relation[k] < -0.01f)
            hostile += counted;
        else if (relation[k] > 0.01f)
            friendly += counted;
    }

    const float odds = friendly / hostile * 0.8f; // infinite with no enemy in sight
    const float aggression = aggression_factor(*this);
    const float own_speed = speed_multiplier * base_speed;
    // A negative elapsed time means that the truce is still running.
    const bool truce = truce_timer.get_elapsed_time() < 0.0f;
    int best = -1;
    float best_score = -10.0f;
    int best_action = 0;
    for (int k = 0; k < n; ++k) {
        const Party& other = game.parties.get(visible[k]);
        const Map_event* event = event_of(game, other);
        float score = 0.0f;
        int action = 0;
        const float q = own_strength / std::max(strength[k], 1.0f);
        // In an even fight q is 1 and odds about 0.8, so attack is 1 x (0.2 + 0.8) x 1.05 = 1.05
        // at normal aggression, just above the 1 / aggression needed below.
        float attack = clamp_finite(std::pow(q, 0.25f) * (0.2f * q + odds) * aggression * 1.05f, 0.2f, 5.0f);
        if (event) attack *= battle_join_factor;
        const float dx = other.position[0] - position[0];
        const float dy = other.position[1] - position[1];
        const float d = std::hypot(dx, dy);
        const float u[2] = {d > 0.0f ? dx / d : 0.0f, d > 0.0f ? dy / d : 1.0f};
        // Closeness: 1 at distance 3, 2 from 0.75 inwards, 0.6 from about 8.3 outwards. Distance 0
        // gives infinity, which the clamp turns into 2.
        const float near = clamp_finite(std::sqrt(3.0f / d), 0.6f, 2.0f);
        const float other_speed = other.speed_multiplier * other.base_speed;
        const float pace =
            clamp_finite(own_speed / (other.speed_multiplier * (other.base_speed + 0.01f)), 0.5f, 1.1f);
        // The minus sign turns a bad relation into a positive desire: near 1, attack 1.05,
        // relation -0.5, pace 1 and hostility 1 give 0.525.
        float desire = -near * attack * relation[k] * pace * hostility_factor(*this);
        if (relation[k] < 0.0f) {
            const float seeks = (ai_bits & 0x100) ? 1.0f : 0.0f;
            desire = std::max(desire, seeks * pace * near * attack * other.attraction);
        }
        // Less interest in a target whose opponent is already crushing it: strengths 10 against 40
        // halve the desire.
        if (partner_strength[k] > 3.0f * strength[k]) desire *= 2.0f * strength[k] / partner_strength[k];
        if (initiative < 0.51f && !event) desire *= 0.1f;
        if ((other.flags & party_flag_marked) && (flags & party_flag_ignores_marked)) desire = 0.0f;
        if (1.0f / aggression > attack || !allowed[k]) {
            desire = 0.0f;
        } else {
            if (visible[k] == game.main_party_id && truce) desire = 0.0f;
            if (other.truce_sensitive >= 1 && truce) desire = 0.0f;
        }
        if (other_speed > own_speed + 0.05f && desire > 0.01f && !event) {
            // Heading 0 faces +y. A faster party moving roughly away, within about 37 degrees of
            // the line of sight, is hardly worth chasing.
            const float facing[2] = {-std::sin(other.heading), std::cos(other.heading)};
            if (facing[0] * u[0] + facing[1] * u[1] > 0.8f) desire *= 0.1f;
        }
        const bool related = event && (in_tree_of(game, default_target, event->attacker) ||
                                       in_tree_of(game, default_target, event->defender));
        // Outside a battle of the default target, initiative scales the desire. By strength, it
        // weighs more the stronger this party is: with initiative 0.16, q 1 leaves the desire
        // whole, q 2 keeps 0.63, q 4 keeps 0.4 and q 5 keeps 0.16.
        if (!related) {
            float m = 1.0f;
            if (!initiative_by_strength)
                m = initiative;
            else if (q > 4.8f)
                m = initiative;
            else if (q > 3.6f)
                m = std::sqrt(initiative);
            else if (q > 1.8f)
                m = std::pow(initiative, 0.25f);
            desire *= m;
        }
        if (desire > score && own_strength > 0.0f) {
            score = desire;
            action = behaviour_attack;
        }
        float flight = 0.0f;
        if (relation[k] < -0.01f && q < 1.0f && hostility_factor(other) > 0.0f &&
            !(other.flags & party_flag_static) && !event && other.attached_to < 0) {
            // Grows steeply as the party is outmatched: relation -1, near 1 and q 0.5 give 2 /
            // 0.25 - 1 = 7. A distant, mildly hostile and nearly equal party gives a negative
            // value, so no flight.
            flight = (1.0f - relation[k]) * near / (q * q) - 1.0f;
            if (!related && !initiative_by_strength) flight *= initiative;
        }
        if (flight > score && own_strength > 0.0f) {
            score = flight;
            action = behaviour_flee;
        }
        if (score > best_score) {
            best_score = score;
            best = k;
            best_action = action;
        }
    }

    const float threshold = 0.15f + 0.05f * random_float();
    bool take_best = best >= 0 && best_score >= threshold && !(flags & party_flag_keeps_default);
    // An attacker whose default target is gone, attached, not updatable or inside somewhere must
    // not fall back on it, so the best choice is taken even below the threshold or with none in
    // sight.
    if (!take_best && default_behaviour == behaviour_attack) {
        const Party* target =
            game.parties.is_valid_id(default_target) ? &game.parties.get(default_target) : nullptr;
        take_best = !target || target->attached_to >= 0 || (target->flags & party_flag_not_updatable) ||
                    target->behaviour == behaviour_inside;
    }
    if (!take_best) {
        behaviour = default_behaviour;
        behaviour_target = default_target;
        behaviour_point[0] = default_point[0];
        behaviour_point[1] = default_point[1];
        // Now and then a patrol pauses until the next decision; default_behaviour itself is
        // unchanged.
        if ((behaviour == behaviour_patrol_point || behaviour == behaviour_patrol_party) &&
            random_float() < 0.25f)
            behaviour = behaviour_hold;
        apply_behaviour(game);
        return;
    }
    if (best < 0 || best_action == 0) {
        // Nothing worth doing in sight: patrol where it stands.
        behaviour = behaviour_patrol_point;
        behaviour_point[0] = position[0];
        behaviour_point[1] = position[1];
    } else {
        behaviour = best_action;
        behaviour_target = visible[best];
    }
    apply_behaviour(game);
}
