// The fighting states of the order following. In melee the agent keeps its fight target fresh and
// a pressure value that rises while it is outnumbered or weak and sends it back toward its friends
// when it runs over; archers keep their distance or their formation place and shoot while the shot
// is clear; horse archers circle their target; riders ride at an enemy and on past it.
#include "program/src/combat/Ai_engagement.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Relation_by_team.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t flags_enemies_on_foot =
    target_refuse_allies | target_refuse_neutrals | target_refuse_horses;
// The same refusals as above plus the front-only bit, for riders who cannot turn on the spot.
constexpr std::uint32_t flags_enemies_ahead =
    target_only_in_front | target_refuse_horses | target_refuse_neutrals | target_refuse_allies;
// Seconds a forced decision's timer reads: the next tick decides.
constexpr float forced_decision_time = 10000.0f;
// The order followings' global scale.
constexpr float order_scale = 1.0f;

float distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length();
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

// The ground-plane unit direction from a to b; its length before normalising goes to length.
qorVector planar_direction(const qorVector& a, const qorVector& b, float& length) {
    // Height is dropped. When both points coincide the result is the zero vector with length 0, so
    // a caller's dot product with it gives 0 and not a NaN.
    qorVector d{b.x - a.x, b.y - a.y, 0.0f, 0.0f};
    length = std::hypot(d.x, d.y);
    if (length > 0.0f) d = d.scaled(1.0f / length);
    return d;
}

// Acts on the timer and leaves ai.decision_interval alone; other steps here get an early decision
// by setting that interval to 0 instead.
void force_decision(Agent& agent) {
    agent.ai.decision_timer.reset(forced_decision_time);
}

// The chance per order following that a troop looks around for a nearer enemy.
bool alert_draw(const Agent& agent) {
    // Level 20 gives 0.78 with reduce_combat_ai at 0, 0.52 at 1 and 0.26 at 2. At 3 the draw
    // cannot succeed.
    const float level = static_cast<float>(ai_troop_level(agent));
    return random_float() < level * 0.013f * static_cast<float>(3 - config.reduce_combat_ai);
}

// The movement order keeps the agent in formation: hold, or follow a leader other than itself.
bool keeps_formation(const Agent& agent, const Division* division) {
    return division && (division->movement_order == order_hold ||
                        (division->movement_order == order_follow && division->followed_agent != agent.id));
}

// Reads the horse's forward speed, because the horse does the moving; the agent's own speed serves
// when horse_id leads to no agent.
float mount_speed(const Agent& agent) {
    if (const Agent* horse = ai_agent_at(agent.horse_id)) return horse->speed[1];
    return agent.speed[1];
}

// Friends and enemies around the agent, each weighted by closeness.
struct Crowd {
    // The two directions are weighted sums and not unit vectors, so their lengths carry the
    // strength of each side. near_enemy is the last enemy found within 5 m, not the nearest, and
    // -1 when there is none.
    float friend_weight = 0.0f;
    float enemy_weight = 0.0f;
    qorVector friend_direction;
    qorVector enemy_direction;
    int near_enemies = 0;
    int near_enemy = -1;
};

// The others of one weighing, side by side: where they stand, then their distance, weight and pull
// toward them, worked out four at a time.
struct Crowd_lanes {
    // Separate arrays per component let four values load at once. Entries with the same index
    // belong to the same agent, and the sizes stay equal because make_room alone changes them.
    std::vector<float> x, y, z;          // offsets from the weighing agent
    std::vector<float> d, w, ax, ay, az; // distance, weight, the weighted unit offset
    std::vector<std::int32_t> id;
    std::vector<std::uint8_t> enemy;

    // Room for count others and the padding of the last four.
    void make_room(std::size_t count) {
        // Rounds up to a multiple of four: 5 others need 8 slots, 8 need 8. The arrays only grow,
        // so testing x alone is enough and later calls seldom allocate.
        const std::size_t padded = (count + 3) & ~std::size_t{3};
        if (x.size() >= padded) return;
        for (std::vector<float>* v : {&x, &y, &z, &d, &w, &ax, &ay, &az})
            v->resize(padded);
        id.resize(padded);
        enemy.resize(padded);
    }
};

// Each other's distance d, weight w = (2 / (d + 2))^2 and pull v * (w / d) (none at d = 0), by the
// same correctly rounded steps in the same order as one at a time: the sums over them stay bit for
// bit what a scalar loop gives.
void weigh_lanes(Crowd_lanes& lanes, std::size_t n) {
    // With n = 5 this clears slots 5, 6 and 7, so the last group of four does not compute on
    // leftovers of an earlier weighing. Their results are not summed.
    for (std::size_t i = n; i % 4 != 0; ++i)
        lanes.x[i] = lanes.y[i] = lanes.z[i] = 0.0f;
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    for (std::size_t i = 0; i < n; i += 4) {
        const __m128 vx = _mm_loadu_ps(&lanes.x[i]);
        const __m128 vy = _mm_loadu_ps(&lanes.y[i]);
        const __m128 vz = _mm_loadu_ps(&lanes.z[i]);
        const __m128 d =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
        // The weight is 1 at no distance, 0.25 at 2 m and 0.04 at 8 m, so those close by dominate
        // the sums.
        const __m128 q = _mm_div_ps(two, _mm_add_ps(d, two));
        const __m128 w = _mm_mul_ps(q, q);
        // At distance 0 the division below gives infinity, and infinity times a zero offset is
        // NaN. The mask turns that pull into 0, which would otherwise spoil the whole sum.
        const __m128 ahead = _mm_cmpgt_ps(d, zero);
        const __m128 s = _mm_div_ps(w, d);
        _mm_storeu_ps(&lanes.d[i], d);
        _mm_storeu_ps(&lanes.w[i], w);
        _mm_storeu_ps(&lanes.ax[i], _mm_and_ps(ahead, _mm_mul_ps(vx, s)));
        _mm_storeu_ps(&lanes.ay[i], _mm_and_ps(ahead, _mm_mul_ps(vy, s)));
        _mm_storeu_ps(&lanes.az[i], _mm_and_ps(ahead, _mm_mul_ps(vz, s)));
    }
}

// Works in three passes: gather the living others into the lanes, weigh them four at a time, then
// add them up per side. Neither the agent nor its target is counted, so a lone duel yields weights
// of 0 on both sides and no pressure from numbers.
Crowd weigh_crowd(const Agent& agent, const Agent& target) {
    Crowd crowd;
    const Battle_context& battle = current_battle();
    Relation_by_team enemies(agent, -1);
    // Ids of the two records left out: the pool hands every id its own record.
    const auto id_of = [&battle](const Agent& a) {
        // The id counts only when the pool holds this very object under it; otherwise -1, which
        // matches no scanned id, so no unrelated agent is left out by mistake.
        return a.id >= 0 && a.id < battle.agents.capacity && battle.agents.record_at(a.id) == &a ? a.id : -1;
    };
    const int own_id = id_of(agent);
    const int target_id = id_of(target);
    const qorVector& p = agent.position;
    // The main thread's think and order steps alone weigh crowds, never nested.
    thread_local Crowd_lanes lanes;
    // Must precede the data pointers below, since growing a vector moves its storage. The
    // gathering writes through those pointers without a bounds check and relies on room for every
    // agent. The max keeps a negative count from becoming a huge size.
    lanes.make_room(static_cast<std::size_t>(std::max(battle.agents.count, 0)));
    float* const x = lanes.x.data();
    float* const y = lanes.y.data();
    float* const z = lanes.z.data();
    std::int32_t* const ids = lanes.id.data();
    std::uint8_t* const enemy = lanes.enemy.data();
    // By team, a line's team bit answers (a team outside 0-7 is no enemy, as holds_team has it);
    // every bit means the relation is asked agent by agent.
    const std::uint16_t enemy_bits = enemies.team_bits();
    // Relations that differ between single agents cannot be read from a team bit, so they also
    // rule out the fast walk over the table below.
    const bool by_team = enemy_bits != every_team_bit;
    std::size_t n = 0;
    const auto take = [&](const Agent_scan_line& o, int id) __attribute__((always_inline)) {
        if (id == own_id || id == target_id) return;
        x[n] = o.x - p.x;
        y[n] = o.y - p.y;
        z[n] = o.z - p.z;
        ids[n] = id;
        enemy[n] =
            by_team ? (o.team_bit & enemy_bits) != 0 : enemies.holds_team(o.team, [&]() -> const Agent& {
                return *battle.agents.record_at(id); // read only for relation overrides
            });
        ++n;
    };
    if (battle.scan_table.active() && by_team) {
        // The table's lines straight, every living agent that is no horse (as scan_living_humans).
#ifndef NDEBUG
        battle.scan_table.verify(battle.agents);
#endif
        const int scan_count = std::min(battle.agents.count, battle.agents.capacity);
        const std::uint16_t* const bits = battle.scan_table.team_bits();
        // A line with no team bit is one the scan passes over, so reading the small bit array
        // first avoids touching the larger lines of the dead and of horses.
        for (int id = 0; id < scan_count; ++id)
            if (bits[id] != 0) take(battle.scan_table.line(id), id);
    } else {
        scan_living_humans(battle, every_team_bit, take);
    }
    weigh_lanes(lanes, n);
    // The sums in id order, as the scan found them.
    const float* const d = lanes.d.data();
    const float* const w = lanes.w.data();
    const float* const ax = lanes.ax.data();
    const float* const ay = lanes.ay.data();
    const float* const az = lanes.az.data();
    float enemy_weight = 0.0f, friend_weight = 0.0f;
    qorVector enemy_direction, friend_direction;
    int near_enemies = 0, near_enemy = -1;
    // Adding stays one at a time because floating-point sums depend on their order; adding by
    // fours would change the last bits.
    for (std::size_t i = 0; i < n; ++i) {
        const qorVector along{ax[i], ay[i], az[i], 0.0f};
        if (enemy[i]) {
            enemy_weight += w[i];
            enemy_direction = enemy_direction.add(along);
            if (d[i] < 5.0f) {
                ++near_enemies;
                near_enemy = ids[i];
            }
        } else {
            friend_weight += w[i];
            friend_direction = friend_direction.add(along);
        }
    }
    crowd.enemy_weight = enemy_weight;
    crowd.friend_weight = friend_weight;
    crowd.enemy_direction = enemy_direction;
    crowd.friend_direction = friend_direction;
    crowd.near_enemies = near_enemies;
    crowd.near_enemy = near_enemy;
    return crowd;
}

// One step of the press and fall-back cycle. In mode 0 pressure builds up and at 10 times the
// agent's scale switches to mode 1; in mode 1 it drains while friends outweigh enemies. Draining
// does not itself end the fall-back: here a ranged target does, and a new decision clears the mode
// as well.
void press_or_fall_back(Agent& agent, const Agent& target, const Crowd& crowd) {
    Agent_ai& ai = agent.ai;
    const float scale = ai.melee_pressure_scale;
    const bool target_ranged = ai_wields_ranged(target);
    const bool scripted_destination = ai.scripted_mode == 1 || ai.scripted_mode == 4;
    if (ai.melee_retreat_mode == 0) {
        if (ai.no_fallback == 0 && (current_battle().mission_flags & 0x1) == 0) {
            const float level = static_cast<float>(ai_troop_level(agent));
            const float option = static_cast<float>(config.reduce_combat_ai);
            // The floor of 0.05 lets pressure creep up even among friends, and the cap of 0.3
            // stops a crowd from breaking the agent at once.
            const float outnumbered = std::clamp(crowd.enemy_weight - crowd.friend_weight, 0.05f, 0.3f);
            // For level 20 with the option at 0 and heavily outnumbered, one call adds 0.24 plus
            // up to 6, so two calls can reach the limit of 10 at scale 1. Levels above 40 make the
            // flat part negative.
            ai.melee_pressure +=
                (40.0f - level) * 0.012f + 0.5f * option + random_float() * outnumbered * 20.0f * order_scale;
            ai.melee_pressure = std::clamp(ai.melee_pressure, 0.0f, 11.0f * scale);
        }
        // Comes after the build-up and before the limit test, so an agent with a scripted
        // destination, or one that may not fall back, does not reach the limit.
        if (scripted_destination || ai.no_fallback != 0) ai.melee_pressure = 0.0f;
        if (!target_ranged && ai.melee_pressure >= 10.0f * scale) {
            ai.melee_pressure = 10.0f * scale;
            if (ai.no_fallback == 0) ai.melee_retreat_mode = 1;
        }
        // A path is planned at once after a fresh decision or a change of mode. Otherwise chance
        // decides: 0.3 with no enemy near, 0.1 with four, and practically none from six on, so a
        // crowded fighter keeps its path.
        if (ai.previous_melee_retreat_mode != 0 ||
            random_float() < 0.3f - 0.05f * static_cast<float>(crowd.near_enemies)) {
            ai.previous_melee_retreat_mode = ai.melee_retreat_mode;
            if (scripted_destination)
                agent.find_random_position_near(ai.scripted_destination_frame.o, 0.2f);
            else
                agent.update_path_to_agent(ai.fight_target);
        }
        return;
    }
    // Friends count 1.3 times, so even numbers already bring relief. One call takes off at most 6,
    // and the floor of 0.01 lets the pressure ease slowly even when outnumbered.
    const float support = std::clamp(1.3f * crowd.friend_weight - crowd.enemy_weight, 0.01f, 0.3f);
    ai.melee_pressure -= random_float() * support * 20.0f * order_scale;
    ai.melee_pressure = std::clamp(ai.melee_pressure, 0.0f, 11.0f * scale);
    if (target_ranged) {
        ai.melee_pressure = 0.0f;
        ai.melee_retreat_mode = 0;
    }
    if (ai.previous_melee_retreat_mode != 1) {
        ai.previous_melee_retreat_mode = ai.melee_retreat_mode;
        // Friends pull four times as strongly as enemies push. When both sums cancel out, the
        // direction stays zero and the goal lies around the agent itself.
        qorVector away = crowd.friend_direction.scaled(4.0f).subtract(crowd.enemy_direction);
        const float length = away.length();
        if (length > 0.0f) away = away.scaled(1.0f / length);
        // Chosen once per fall-back: the stored previous mode blocks further picks, so the agent
        // does not change its way out at every step.
        agent.find_random_position_near(agent.position.add(away.scaled(15.0f)), 16.0f);
    }
}

// Every way out of engage_in_melee ends here, after the goal has been chosen, because the distance
// depends on the kind of goal.
void set_arrival_after_melee(Agent& agent) {
    Agent_ai& ai = agent.ai;
    const bool chases = (ai.goal_kind & 0x2) != 0;
    ai.goal_kind |= 0x20;
    const Item_kind* weapon = agent.get_wielded_item(0).get_kind();
    // Someone chasing an agent stops within weapon reach: a weapon_length of 100 gives 1.9. For a
    // fixed point, or with no weapon in hand, 0.5 brings the agent right up to it.
    ai.arrival_distance = chases && weapon ? 0.9f + 0.01f * static_cast<float>(weapon->weapon_length) : 0.5f;
}

void check_ammunition(Agent& agent) {
    Item ammo;
    int remaining = 0, most = 0, slot = -1;
    agent.get_ammo_for_weapon(ammo, -1, remaining, most, slot);
    // Only asks for a new decision; the shooting state stays until that decision is made.
    if (remaining <= 0) force_decision(agent);
}

} // namespace

// Rates the list as last collected, without refreshing it, and draws no random factor. Distance
// dominates, since attackers are added to 7: at 4.5 m a free enemy scores 20 / 7 = 2.86 and one
// with three attackers 20 / 10 = 2. Gives -1 when nobody in the list is alive.
int Agent::choose_closest_threat() const {
    const Battle_context& battle = current_battle();
    float best = -100.0f;
    int found = -1;
    for (int i = 0; i < ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i) {
        const Agent* enemy = battle.agent_at(ai.nearest_enemies[i].agent);
        if (!ai_agent_alive(enemy)) continue;
        const float d = distance(enemy->position, position);
        const float score =
            std::min(100.0f / (d + 0.5f), 100.0f) / static_cast<float>(enemy->attacker_count + 7);
        if (score > best) {
            best = score;
            found = enemy->id;
        }
    }
    return found;
}

// Settles the fight target first, then weighs the crowd around it, and lets the formation order
// overrule the fight before any pressing or falling back. The order matters: the crowd is measured
// against the target, and its result can still redirect the agent to a closer enemy.
void engage_in_melee(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    e.weapon_check = true;
    // This mode ties the agent to its scripted place, so no target is looked for and no pressure
    // is counted.
    if (ai.scripted_mode == 5) {
        ai.goal_position = ai.scripted_destination_frame.o;
        ai.movement_mode = 1;
        agent.find_random_position_near(ai.scripted_destination_frame.o, 0.2f);
        set_arrival_after_melee(agent);
        return;
    }
    // A living target is kept. Otherwise the latest attacker comes first, then a search among
    // enemies on foot, and last the target of the decision.
    if (!ai_agent_alive(ai_agent_at(ai.fight_target))) {
        if (ai_agent_alive(ai_agent_at(e.attacker))) {
            ai.fight_target = e.attacker;
        } else {
            ai.fight_target = agent.choose_target_by_flags(flags_enemies_on_foot, 300.0f);
            if (ai.fight_target == -1 && ai_agent_alive(ai_agent_at(ai.target_agent)))
                ai.fight_target = ai.target_agent;
        }
    }
    if (alert_draw(agent)) {
        const Agent* current = ai_agent_at(ai.fight_target);
        const float d2 = current ? current->position.subtract(agent.position).length_squared() : 0.0f;
        const float u = current && d2 > 0.0f ? 200.0f / d2 : 0.0f;
        const int c = agent.choose_target();
        if (const Agent* other = ai_agent_at(c); other && c != ai.fight_target) {
            const float c2 = other->position.subtract(agent.position).length_squared();
            // The newcomer must be within 10 m and at less than half the squared distance, about
            // 0.71 of the distance. With the current target at 10 m, an enemy at 6 m takes over
            // and one at 8 m does not, which prevents flipping between two equals. With no current
            // target u is 0 and any within 10 m will do.
            if (c2 < 100.0f && u < 100.0f / c2) ai.fight_target = c;
        }
    }
    Agent* target = ai_agent_at(ai.fight_target);
    if (!target) {
        agent.ai_charge_if_enemies_remain();
        ai.movement_mode = 0;
        set_arrival_after_melee(agent);
        return;
    }
    // Nothing is planned against a fallen target; the check at the top of the next call picks
    // another.
    if (target->life_state != life_alive) {
        set_arrival_after_melee(agent);
        return;
    }
    const float d = distance(target->position, agent.position);
    ai.movement_mode = 2;
    if (!ai_wields_ranged(*target) && d > 15.0f && !rides(agent)) ai.movement_mode = 0;
    ai.melee_pressure = std::clamp(ai.melee_pressure, 0.0f, 30.0f * ai.melee_pressure_scale);
    const Crowd crowd = weigh_crowd(agent, *target);
    if (d > 10.0f && crowd.near_enemy != -1) {
        const Agent& near = *ai_agent_at(crowd.near_enemy);
        qorVector toward = near.position.subtract(agent.position);
        const float length = toward.length();
        if (length > 0.0f) toward = toward.scaled(1.0f / length);
        // A cosine above -0.3 admits enemies up to about 107 degrees off the wanted direction, so
        // only those well behind are ignored. The local target stays the old one for the rest of
        // this call, while path updates already use the new fight_target.
        if (dot_product(toward, ai.desired_direction) > -0.3f) ai.fight_target = crowd.near_enemy;
    }
    const Division* division = ai_division_of(agent);
    qorVector place = agent.position;
    if (keeps_formation(agent, division)) agent.get_formation_position(place);
    // Without a formation order the place is the agent's own position, the distance is 0, and
    // neither branch below applies.
    const float to_place = distance(place, agent.position);
    if (division && division->movement_order == order_hold && to_place > 5.0f) {
        // Written directly and not through set_ai_state, so weapon and decision interval stay as
        // they are during the walk back.
        ai.state = 1;
        agent.set_goal_near_point_for_division(place, 0.2f);
    } else if (division && division->movement_order == order_follow && division->followed_agent != agent.id &&
               to_place > 8.0f) {
        // A follower gets 8 m of slack against 5 m under a hold order, since its place moves with
        // the leader.
        ai.state = 9;
    } else {
        press_or_fall_back(agent, *target, crowd);
    }
    set_arrival_after_melee(agent);
}

// First checks whether an enemy is too close for shooting, then settles the target, then plans
// where to stand. With a destination or the like scripted (modes 1, 3 and 4) only the first check
// and the ammunition check take place.
void shoot_on_foot(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    e.weapon_check = true;
    int r_agent = -1;
    float x = 500.0f;
    const Agent* attacker = ai_agent_at(e.attacker);
    // 16 is 4 m squared. The agent still finishes this step as a shooter; the next tick decides.
    if (ai_agent_alive(attacker) && attacker->position.subtract(agent.position).length_squared() < 16.0f) {
        force_decision(agent);
    } else if (alert_draw(agent)) {
        r_agent = agent.choose_closest_threat();
        const Agent* threat = ai_agent_at(r_agent);
        // A mounted enemy this close does not force the decision, only one on foot.
        if (threat && distance(threat->position, agent.position) < 5.0f && !rides(*threat))
            force_decision(agent);
    }
    if (ai.scripted_mode != 1 && ai.scripted_mode != 3 && ai.scripted_mode != 4) {
        const float range = get_ranged_attack_range(agent.get_wielded_item(0), agent);
        if (r_agent == -1) {
            r_agent = agent.choose_closest_threat();
            if (const Agent* threat = ai_agent_at(r_agent)) x = distance(threat->position, agent.position);
        }
        if (const Agent* t = ai_agent_at(ai.fight_target); t && t->life_state != life_alive)
            ai.fight_target = -1;
        if (!ai_agent_at(ai.fight_target) && ai_agent_alive(ai_agent_at(ai.target_agent)))
            ai.fight_target = ai.target_agent;
        const Agent* current = ai_agent_at(ai.fight_target);
        const float d = current ? distance(current->position, agent.position) : 500.0f;
        // A threat takes over when it is within 8 m and at less than half the distance of the
        // current target: at 6 m it replaces one at 13 m but not one at 11 m.
        if ((x < 8.0f && 2.0f * x < d) || !current) ai.fight_target = r_agent;
        if (!ai_agent_alive(ai_agent_at(ai.fight_target))) {
            agent.collect_nearest_enemies();
            if (ai.nearest_enemy_count > 0) {
                const Nearest_enemy_entry& first = ai.nearest_enemies[0];
                int found = first.agent;
                // 12.25 is 3.5 m squared: an enemy that close is taken without ranking, a farther
                // or dead one gives way to the ranked choice.
                if (first.distance_squared >= 12.25f || !ai_agent_alive(ai_agent_at(found)))
                    found = agent.choose_ranked_target();
                if (found != -1) ai.target_agent = ai.fight_target = found;
            }
        }
        Agent* target = ai_agent_at(ai.fight_target);
        if (ai_agent_alive(target)) {
            const float dt = distance(target->position, agent.position);
            ai.movement_mode = 34;
            // With the target inside 1.5 to 2.5 m, depending on the draw, the current decision is
            // cut short.
            if (random_float() + 1.5f > dt) ai.decision_interval = 0.0f;
            // Shooting uphill counts as farther: a target at 40 m standing 10 m higher is treated
            // as 47 m away. A lower one counts as nearer, but not below 1.
            const float effective = std::max(dt + 0.7f * (target->position.z - agent.position.z), 1.0f);
            const Division* division = ai_division_of(agent);
            const bool formation = keeps_formation(agent, division);
            const int order = division ? division->movement_order : -1;
            qorVector place = agent.position;
            if (formation) agent.get_formation_position(place);
            const float to_place = distance(place, agent.position);
            enum { approach, clear_shot_check, hold_point } plan = clear_shot_check;
            // The limit is 0.7 of the weapon's range and at most 30 m: a range of 60 gives 30, a
            // range of 30 gives 21. Agents bound to a formation or told to stand their ground do
            // not close in.
            if (std::min(30.0f, 0.7f * range) < effective && !formation && order != order_stand_ground)
                plan = approach;
            else if (formation)
                plan = to_place >= 3.0f ? hold_point : clear_shot_check;
            else if (ai.no_fallback != 0)
                plan = order != order_stand_ground ? approach : clear_shot_check;
            bool new_goal = true;
            if (plan == clear_shot_check) {
                int ally = -1;
                // The shot is evaluated only when the division may fire at will. If it is clear,
                // the path is dropped so the agent stands and shoots; in every other case the plan
                // goes on as hold_point.
                if (division && division->fire_at_will && agent.evaluate_target(target->id, ally) == 1) {
                    agent.clear_ai_path();
                    new_goal = false;
                }
                plan = hold_point;
            }
            // About three calls in ten set a new goal; the others keep the old one, so the archer
            // is not sent somewhere else at each step.
            if (new_goal && random_float() < 0.3f) {
                if (plan == approach) {
                    agent.set_goal_near_point(target->position, 1.0f, target->update_ai_mesh_face(), 2);
                } else if (formation) {
                    agent.set_goal_near_point_for_division(place, 2.0f);
                } else {
                    // Without a formation the agent shifts about a point 0.7 m toward the target,
                    // a small step that may open a blocked line.
                    qorVector toward = target->position.subtract(agent.position);
                    const float length = toward.length();
                    if (length > 0.0f) toward = toward.scaled(1.0f / length);
                    agent.find_random_position_near(agent.position.add(toward.scaled(0.7f)), 1.8f);
                }
            }
            ai.goal_kind |= 0x20;
            ai.arrival_distance = 1.5f;
        }
    }
    check_ammunition(agent);
}

// Targets are settled before the horse is checked, so an agent that has lost its mount leaves with
// a target and an immediate new decision, but without a goal.
void shoot_from_horseback(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    e.weapon_check = true;
    const int threat = agent.choose_closest_threat();
    const Agent* r = ai_agent_at(threat);
    // Distances are compared squared here, and 250000 stands for 500 m when there is nobody.
    const float x2 = r ? r->position.subtract(agent.position).length_squared() : 250000.0f;
    const Agent* current = ai_agent_at(ai.fight_target);
    const float d2 = current ? current->position.subtract(agent.position).length_squared() : 250000.0f;
    // Twice the distance is four times the square: a threat at 5 m (25) replaces a target at 11 m
    // (121) but not one at 9 m (81).
    if (x2 < 64.0f && d2 > 4.0f * x2) ai.fight_target = threat;
    if (!ai_agent_alive(ai_agent_at(ai.fight_target))) {
        agent.collect_nearest_enemies();
        if (ai.nearest_enemy_count > 0) {
            const int found = agent.choose_ranked_target();
            if (found != -1) ai.target_agent = ai.fight_target = found;
        }
        if (!ai_agent_alive(ai_agent_at(ai.fight_target))) ai.fight_target = ai.target_agent;
    }
    if (!rides(agent)) {
        ai.decision_interval = 0.0f;
        return;
    }
    Agent* target = ai_agent_at(ai.fight_target);
    if (ai_agent_alive(target)) {
        ai.movement_mode = 34;
        const Division* division = ai_division_of(agent);
        const int order = division ? division->movement_order : -1;
        if (order == order_hold || order == order_follow) {
            // The place is renewed in about one call out of five, so riders under these orders
            // drift with the formation between shots.
            if (random_float() < 0.2f) {
                qorVector place = agent.position;
                agent.get_formation_position(place);
                agent.set_goal_near_point_for_division(place, 2.0f);
            }
        } else if (order != order_stand_ground && random_float() < 0.5f) {
            float length = 0.0f;
            const qorVector n = planar_direction(agent.position, target->position, length);
            // The point lies 20 m short of the target and 13 m to the right of the line to it.
            // From (0, 0) toward a target at (100, 0) it is (80, -13). As the line turns with each
            // new pick, the rider ends up circling at about 24 m.
            const qorVector point{target->position.x - 20.0f * n.x + 13.0f * n.y,
                                  target->position.y - 20.0f * n.y - 13.0f * n.x, agent.position.z + 100.0f,
                                  0.0f};
            agent.find_random_position_near(point, 10.0f);
        }
    } else if (target) {
        // A fallen target is dropped and the decision brought forward, so the next one starts from
        // a living enemy.
        ai.fight_target = -1;
        ai.decision_interval = 0.0f;
    }
    ai.goal_kind |= 0x20;
    ai.arrival_distance = 1.5f;
    check_ammunition(agent);
}

// Looks for an enemy ahead at each call, then either passes on to state 8 or sets a path to that
// enemy. Every early return comes before the goal is touched.
void ride_at_enemy(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    if (!rides(agent)) {
        ai.decision_interval = 0.0f;
        return;
    }
    e.weapon_check = true;
    ai.fight_target = agent.choose_target_by_flags(flags_enemies_ahead, 150.0f);
    if (ai.fight_target == -1) ai.fight_target = ai.target_agent;
    const Agent* target = ai_agent_at(ai.fight_target);
    if (!target) {
        // Nobody to ride at: decide again at once.
        ai.decision_interval = 0.0f;
        return;
    }
    float r = 0.0f;
    const qorVector toward = planar_direction(agent.position, target->position, r);
    // The cosine between the heading and the enemy: 1 dead ahead, 0 abeam, negative once the enemy
    // is behind.
    const float c = agent.movement_dir.x * toward.x + agent.movement_dir.y * toward.y;
    const bool target_on_foot = !rides(*target);
    // Three reasons to ride on. The enemy is behind within 10 m, which always counts for one on
    // foot and one time in five for a rider. The agent is nearly stopped within 2 m. Or it fights
    // in weapon mode 3 and the enemy is more than about 72 degrees off its heading within 10 m.
    bool pass_over = r < 10.0f && c < 0.0f && (target_on_foot || random_float() < 0.2f);
    pass_over = pass_over || (r < 2.0f && agent.speed[1] < 1.0f);
    pass_over = pass_over || (agent.ai_weapon_mode == 3 && c < 0.3f && r < 10.0f);
    if (pass_over) {
        // States 7 and 8 share a weapon class, so the weapon normally stays in hand. The short
        // interval of state 8 brings the next decision in 1.5 to 2.5 seconds.
        agent.set_ai_state(8);
        return;
    }
    ai.goal_agent = ai.fight_target;
    agent.update_path_to_agent(ai.fight_target);
    const Division* division = ai_division_of(agent);
    if (!division || division->movement_order != order_stand_ground) {
        // Mode 0 is for the moment of contact: fast enough, and either close to an enemy on foot
        // or with a couched lance roughly on line. At other times the rider has mode 1, and a
        // stand-ground order leaves the mode unchanged.
        if (agent.speed[1] > 2.0f &&
            ((target_on_foot && r < 11.0f) || (agent.is_couching_lance() && c > 0.2f))) {
            ai.melee_retreat_mode = 0;
        } else {
            // The drawn value is not used, so the call matters only for what drawing itself does,
            // such as moving the random sequence on.
            if (ai.melee_retreat_mode == 1) random_draw();
            ai.melee_retreat_mode = 1;
        }
    }
    ai.goal_kind |= 0x20;
    if (ai.goal_kind & 0x2) {
        ai.goal_kind |= 0x80;
        // Within 20 m the enemy may be up to 53 degrees off the heading, farther away only 37.
        if ((r < 20.0f && c > 0.6f) || c > 0.8f) ai.goal_kind |= 0x200;
    }
    ai.movement_mode = 2;
}

// Carries the rider beyond the enemy until the short interval of state 8 runs out. The rechoose
// request is made even when the horse is gone.
void ride_on(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    e.weapon_check = true;
    e.rechoose = true;
    if (!rides(agent)) {
        ai.decision_interval = 0.0f;
        return;
    }
    const Division* division = ai_division_of(agent);
    const float horse_speed = mount_speed(agent);
    if (!division || division->movement_order != order_stand_ground) {
        // A goal is kept while it is valid, the horse is moving and the path still leads to the
        // goal's face. Picking a new one at each call would push the point ahead of the rider
        // without end.
        if ((ai.goal_kind & 0x1) == 0 || horse_speed < 1.0f ||
            (ai.goal_face && ai.goal_face != ai.path_goal_face)) {
            // A horse already moving gets a farther point, 25 m against 20, straight along its
            // heading.
            const float on = horse_speed > 2.0f ? 25.0f : 20.0f;
            agent.find_random_position_near(agent.position.add(agent.movement_dir.scaled(on)), 10.0f);
        }
    }
    // Outside the order test above, so a rider whose path failed gets a way out of a wide area
    // around itself even when told to stand its ground.
    if (ai.path_failed) agent.find_random_position_near(agent.position, 50.0f);
}
