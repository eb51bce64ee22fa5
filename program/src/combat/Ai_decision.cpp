// The periodic AI decision: every state the agent could be in gets a score from its situation
// (enemies, weapons, its division's orders, horses free to take), each score is shaken by a random
// factor, and the best one wins with its own target and the interval until the next decision.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>

namespace {

// The length of the parallel arrays in Scores. Their index is the number stored in ai.state, so a
// state numbered 16 or above needs this raised first.
constexpr int state_count = 16;
constexpr int mode_melee = 1;
constexpr int mode_ranged = 2;
constexpr int mode_polearm = 3;

constexpr std::uint64_t troop_flags_mounts = troop_flag_hero | troop_flag_guarantee_horse;

// One decision's working table, indexed by state. A state that no rule touches keeps score 0, and
// since the random factor only multiplies, it stays at 0 and loses to any positive score.
struct Scores {
    float score[state_count] = {};
    std::int32_t target[state_count];
    qorVector where[state_count];

    // Agent ids start at 0, so an unset target has to be -1 and cannot be left at zero.
    Scores() { std::fill(std::begin(target), std::end(target), -1); }
};

float distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length();
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

// The weapon class of a state: 1 melee (4, 7, 8), 2 ranged (5, 6), 0 none.
int weapon_class(int state) {
    if (state == 4 || state == 7 || state == 8) return 1;
    if (state == 5 || state == 6) return 2;
    return 0;
}

// The middle of the interval that set_ai_state draws: it scales this by 0.75 to 1.25, so state 4
// lasts 6 to 10 seconds and state 8 only 1.5 to 2.5.
float decision_base(int state) {
    switch (state) {
    case 4:
        return 8.0f;
    case 5:
    case 6:
    case 11:
    case 13:
    case 14:
        return 10.0f;
    case 7:
        return 9.0f;
    case 8:
        return 2.0f;
    default:
        return 5.0f;
    }
}

// The range test comes first because the team is used to ask the mission about it; a team outside
// 0 to 7 may not charge.
bool auto_charge_allowed(const Agent& agent) {
    const int team = agent.get_team();
    return team >= 0 && team < 8 && program_context().battle_mission().auto_charge_allowed(team);
}

// Grows with the distance from the place: 1.15 up to 0.6 m, 3 at 8 m and 5 from 16 m on. The cap
// keeps a far straggler's score comparable with the fight scores.
float formation_score(float distance_to_place) {
    return std::clamp(0.25f * distance_to_place, 0.15f, 4.0f) + 1.0f;
}

// Exactly one state gets 10000 while the rest stay at 0, so the random factor cannot change a
// horse's choice. A scripted destination goes before retreating.
void score_horse(Agent& agent, Scores& s) {
    const Agent_ai& ai = agent.ai;
    if (ai.scripted_mode == 1 || ai.scripted_mode == 4) {
        s.score[1] = 10000.0f;
        s.where[1] = ai.scripted_destination_frame.o;
    } else if (agent.is_retreating) {
        s.score[14] = 10000.0f;
    } else if (module_settings.horses_try_running_away != 0 && agent.rider_id == -1 &&
               ai_mission_seconds() - agent.rider_left_time > 60.0f + 60.0f * random_float()) {
        // Setting the flag makes the choice last: later decisions take the retreat branch above
        // and no longer draw a waiting time, which is 60 to 120 seconds and drawn anew each time.
        agent.is_retreating = 1;
        s.score[14] = 10000.0f;
    } else {
        s.score[13] = 10000.0f;
    }
}

// The best enemy of the list to ride at (state 7), -1 when none scores.
int best_rider_target(Agent& agent, float& best) {
    const Battle_context& battle = current_battle();
    best = -100.0f;
    int found = -1;
    for (int i = 0; i < agent.ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i) {
        Nearest_enemy_entry& e = agent.ai.nearest_enemies[i];
        const Agent* enemy = battle.agent_at(e.agent);
        if (!enemy) continue;
        // Closeness is 1 up to 10 m and then falls, for example to 0.5 at 25 m.
        float s = std::min(15.0f / (std::sqrt(e.distance_squared) + 5.0f), 1.0f);
        // The first attacker is free: a count of 0 or 1 divides by 1, a count of 3 by 3. This
        // spreads riders over several enemies.
        s /= static_cast<float>(std::max(enemy->attacker_count - 1, 0) + 1);
        const float c = dot_product(e.get_direction().direction, agent.movement_dir);
        if (c > 0.0f) {
            if (!rides(*enemy)) {
                // An enemy on foot dead ahead counts 21 times, one at a cosine of 0.5 still 6
                // times; enemies abeam or behind get no bonus.
                s *= 20.0f * c * c + 1.0f;
            } else {
                // For a mounted enemy the bonus also depends on how squarely it rides toward the
                // agent. The floor of 0.1 leaves one riding the same way a factor of up to 3.
                const float f = std::max(-dot_product(agent.movement_dir, enemy->movement_dir), 0.1f);
                s *= 20.0f * c * c * f + 1.0f;
            }
        }
        s *= (random_float() + 0.25f) * 0.5f;
        if (enemy->stance_flags & 0x30) s *= 1.5f;
        if (s > best) {
            best = s;
            found = e.agent;
        }
    }
    return found;
}

// The nearest riderless horse the agent is skilled enough to ride, within 60 m; -1 none.
int nearest_free_horse(const Agent& agent) {
    const Troop* troop = agent_troop(agent);
    if (!troop) return -1;
    const int skill = troop->get_skill_level(skill_riding) + troop->derived_values[troop_riding_check_bonus];
    const Battle_context& battle = current_battle();
    float best = 10000.0f;
    int found = -1;
    for (int id = 0; id < battle.agents.count; ++id) {
        const Agent* horse = battle.agent_at(id);
        if (!horse || !horse->is_horse_agent() || horse->rider_id != -1 ||
            horse->body_state != body_state_active)
            continue;
        if (horse->horse_item.get_difficulty() > skill) continue;
        const float d = distance(horse->position, agent.position);
        if (d < best) {
            best = d;
            found = id;
        }
    }
    return best < 60.0f ? found : -1;
}

// Must run after score_fight, because it takes back a score given there: state 7 drops to 0 when
// the target is over 10 m away and the order binds the agent to a place. Without a division the
// fight scores stand.
void score_orders(Agent& agent, const Division* division, int target, float d, Scores& s) {
    if (!division) return;
    const int order = division->movement_order;
    const int leader = division->followed_agent;
    // The followed agent itself is not bound by the follow order, or it would be sent to a place
    // measured from itself.
    const bool follows_other = order == order_follow && leader != agent.id;
    if (order == order_hold || follows_other) {
        if (target != -1 && d > 10.0f) s.score[7] = 0.0f;
        qorVector place = agent.position;
        agent.get_formation_position(place);
        const float to_place = distance(place, agent.position);
        const Agent* followed = follows_other ? ai_agent_at(leader) : nullptr;
        if (followed) {
            s.score[9] = formation_score(to_place);
            // State 1 gets the place too, because the crouch rule below can make it win under a
            // follow order.
            s.where[1] = s.where[9] = followed->position;
        } else {
            s.score[1] = formation_score(to_place);
            s.where[1] = place;
        }
        s.target[1] = s.target[9] = target;
    } else if (order == order_stand_ground) {
        s.score[1] = 1.5f;
        s.where[1] = agent.position;
        s.target[1] = target;
    }
    // 100 outweighs every other score an ordered agent can have here except the 1000 of state 12,
    // even after the random factor.
    if ((order == order_hold || follows_other || order == order_stand_ground) && agent.crouch_mode)
        s.score[1] = 100.0f;
    if (division->riding_order == 1 && !rides(agent)) {
        const Troop* troop = agent_troop(agent);
        if (troop && (troop->flags & troop_flags_mounts)) {
            const int horse = nearest_free_horse(agent);
            if (horse != -1) {
                s.score[2] = 2.2f;
                s.target[2] = horse;
            }
        }
    }
    if (division->riding_order == 2 && rides(agent) && d > 5.0f) s.score[3] = 50.0f;
}

// Rates the fighting states from the target's distance and the weapons carried. With no enemy in
// the list only state 12 can score, and only where the team may charge. The rider block comes last
// because it scales down what the ranged block has set.
void score_fight(Agent& agent, int target, float d, bool target_rides, bool target_ranged, int attacker,
                 Scores& s) {
    Agent_ai& ai = agent.ai;
    if (ai.nearest_enemy_count == 0) {
        if (auto_charge_allowed(agent)) s.score[12] = 1000.0f;
        return;
    }
    // 1 at 7 m, and 5 from 1.4 m down; the clamp also catches the infinite quotient at distance 0.
    s.score[4] = std::clamp(7.0f / d, 0.0f, 5.0f);
    s.target[4] = target;
    if (!agent.has_weapon_for_mode(mode_melee) && !agent.has_weapon_for_mode(mode_polearm))
        s.score[4] *= 0.1f;
    if (agent.has_weapon_for_mode(mode_ranged)) {
        // State 5 starts at 1 and halves at 15 m. State 6 starts at 1.5 and falls faster, to 0.6
        // at the same distance.
        s.score[5] = 15.0f / (d + 15.0f);
        s.score[6] = 1.5f * 10.0f / (d + 10.0f);
        const Troop* troop = agent_troop(agent);
        if (troop && (troop->flags & troop_flag_guarantee_ranged)) {
            s.score[5] *= 1.5f;
            s.score[6] *= 2.5f;
        }
        if (!rides(agent)) {
            s.score[6] = 0.0f;
            const Agent* p = ai_agent_at(attacker);
            if (p && !rides(*p) && !ai_wields_ranged(*p) &&
                p->position.subtract(agent.position).length_squared() < 25.0f)
                s.score[5] *= 0.2f;
            if (ai.avoid_ranged) s.score[5] *= 0.001f;
            // A bonus of 1.2 to 2.2 for the weapon mode already in use, so that near-equal scores
            // do not make the agent swap weapons at each decision.
            if (agent.ai_weapon_mode == mode_ranged) s.score[5] *= random_float() + 1.2f;
            if (target_rides && target_ranged) s.score[5] *= 2.5f;
        } else if (agent.ai_weapon_mode == mode_ranged) {
            s.score[6] *= 2.0f * random_float() + 3.5f;
        } else if (ai.retreat_measure < -0.5f) {
            s.score[6] *= 5.5f * random_float() + 6.0f;
        }
        s.target[5] = s.target[6] = target;
    }
    if (rides(agent)) {
        s.score[4] = 0.0f;
        s.score[5] *= 0.2f;
        if (agent.has_weapon_for_mode(mode_polearm) || agent.has_weapon_for_mode(mode_melee)) {
            float best = 0.0f;
            const int enemy = best_rider_target(agent, best);
            if (enemy != -1) {
                s.score[7] = best;
                s.target[7] = enemy;
            }
        }
    }
}

} // namespace

// The weapon is chosen again only when the weapon class changes or a new choice was asked for:
// going from 7 to 8 keeps it, from 5 to 4 does not. The target is left alone, so the caller has to
// set it.
void Agent::set_ai_state(int state) {
    const int old_class = weapon_class(ai.state);
    ai.state = state;
    if (weapon_class(state) != old_class || ai.rechoose_weapon) {
        ai.rechoose_weapon = 0;
        choose_weapon_for_situation();
    }
    ai.decision_interval = (0.75f + 0.5f * random_float()) * decision_base(state);
}

// Writing state 4 first gets a fleeing agent past the early return in decide_ai_state. The
// decision that follows may still pick another state.
void Agent::force_charge_decision() {
    ai.state = 4;
    decide_ai_state();
}

// Writes the state directly, so neither the weapon nor the decision interval changes. Only the
// team's permission is tested here.
void Agent::ai_charge_if_enemies_remain() {
    if (!auto_charge_allowed(*this)) return;
    ai.state = 12;
    ai.movement_mode = 0;
}

void Agent::decide_ai_state() {
    const Division* division = ai_division_of(*this);
    ai.arrival_distance = 1.5f;
    const int attacker = ai.last_attacker;
    // Cleared once read, so a blow influences a single decision.
    ai.last_attacker = -1;
    Scores s;

    if (is_horse_agent()) {
        score_horse(*this, s);
    } else if (!(ai.alarm_flags & 1)) {
        if (ai.scripted_mode == 1 || ai.scripted_mode == 4) {
            s.score[1] = 10.0f;
            s.where[1] = ai.scripted_destination_frame.o;
        }
        s.score[11] = 0.3f + 0.15f * random_float();
    } else {
        // Has to come before score_fight, which reads the list and its count.
        collect_nearest_enemies();
        const int target = choose_target();
        const Agent* t = ai_agent_at(target);
        // With no target, 1000 m makes state 4 nearly worthless and passes the distance tests of
        // score_orders.
        const float d = t ? distance(t->position, position) : 1000.0f;
        const bool target_rides = t && rides(*t);
        const bool target_ranged = t && ai_wields_ranged(*t);
        if (ai.scripted_mode == 1 || ai.scripted_mode == 4) {
            s.score[1] = 10.0f;
            s.where[1] = ai.scripted_destination_frame.o;
        } else if (ai.scripted_mode == 5) {
            // State 5 is forced only on an agent whose sole weapon is ranged; anyone else gets
            // state 4.
            if (!has_weapon_for_mode(mode_ranged) || has_weapon_for_mode(mode_melee) ||
                has_weapon_for_mode(mode_polearm))
                s.score[4] = 10.0f;
            else
                s.score[5] = 10.0f;
        } else {
            score_fight(*this, target, d, target_rides, target_ranged, attacker, s);
            score_orders(*this, division, target, d, s);
        }
    }

    ai.avoid_ranged = 0;
    // A factor of 0.9 to 1.1, so a lower score can win only when the higher one is less than about
    // 1.22 times as large.
    for (float& score : s.score)
        score *= 0.9f + 0.2f * random_float();
    if (ai.ranged_penalty == 2) {
        s.score[5] *= 0.7f;
        s.score[6] *= 0.7f;
    }
    // A fleeing agent keeps its state, target and interval, although its last attacker and
    // avoid_ranged are already cleared.
    if (ai.state == ai_state_fleeing) return;

    int chosen = 0;
    // The comparison is strict: a tie goes to the lower number, and state 0 stays when nothing
    // scored above 0.
    for (int i = 1; i < state_count; ++i)
        if (s.score[i] > s.score[chosen]) chosen = i;
    const int before = ai.state;
    set_ai_state(chosen);
    ai.target_agent = s.target[chosen];
    ai.target_position = s.where[chosen];
    ai.melee_retreat_mode = 0;
    // -1 equals neither mode, so the first press_or_fall_back after a decision plans a fresh path.
    ai.previous_melee_retreat_mode = -1;

    if (chosen == 1) {
        const int order = division ? division->movement_order : -1;
        const bool follows_other = order == order_follow && division->followed_agent != id;
        if (order == order_hold || follows_other) {
            set_goal_near_point_for_division(ai.target_position, 0.0f);
        } else if (order == order_stand_ground && ai.scripted_mode != 1 && ai.scripted_mode != 4) {
            if (ai.last_target_evaluation == 0) {
                const qorVector forward = body_entity ? body_entity->frame.y_axis : movement_dir;
                set_goal_near_point(position.add(forward), 2.0f, update_ai_mesh_face(), 2);
            }
        } else {
            find_random_position_near(ai.target_position, 0.0f);
        }
        ai.goal_kind |= 0x20;
        if (rides(*this) || is_horse_agent())
            ai.arrival_distance = 3.0f;
        else
            ai.arrival_distance = ai.scripted_mode == 0 ? 1.0f : scripted_approach_distance;
    }
    if (chosen == 5 || chosen == 6) {
        // Shooters replace the general target with a ranked one; on -1 the target scored above
        // stays.
        const int ranked = choose_ranked_target();
        if (ranked != -1) ai.target_agent = ranked;
    }
    ai.ranged_penalty = 0;
    if (ai.state != before) ai.order_interval = 0.0f;
}
