// Order following: about once a second an AI agent turns its state and its division's orders into
// a destination, an arrival distance and the fight target that its think step turns to; and the
// place of an agent in its division's formation. The fighting states' rules are in Ai_engagement.cpp.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Ai_engagement.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

constexpr std::int32_t cheer_key = 0x100000;
constexpr std::uint32_t flags_enemies_on_foot =
    target_refuse_allies | target_refuse_neutrals | target_refuse_horses;

float distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length();
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

// Multiplies the gaps between ranks and files in get_formation_position(). Code 4 and unknown
// codes give the plain spacing of 1.
float spacing_factor(int code) {
    switch (code) {
    case 1:
    case 2:
    case 3:
        return 0.7f;
    case 5:
        return 1.65f;
    case 6:
        return 2.5f;
    default:
        return 1.0f;
    }
}

// Also clears movement_mode, so a rule that wants a mode of its own has to set it after this call.
void empty_path(Agent_ai& ai) {
    ai.goal_kind = 0;
    ai.path_failed = 0;
    ai.path_count = 0;
    ai.path_valid = 0;
    ai.path_request = 0;
    ai.movement_mode = 0;
}

// The point some metres ahead along the agent's facing.
qorVector ahead(const Agent& agent, float metres) {
    return agent.position.add(agent.movement_dir.scaled(metres));
}

// Without alarm bit 1 the agent just travels: no turning to a target and no weapon check. With it,
// the agent keeps its destination but may turn to an enemy on the way.
void go_to_position(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    if (!(ai.alarm_flags & 1)) {
        ai.goal_kind |= 0x20;
        ai.movement_mode = 0;
        return;
    }
    const Agent* target = ai_agent_at(ai.fight_target);
    // A missing or dead target is always replaced, a living one in about one call out of ten,
    // unless scripted mode 4 is on. The new choice is made in the closing steps of
    // follow_orders(), which then set the movement mode again.
    if ((!ai_agent_alive(target) || random_float() < 0.1f) && ai.scripted_mode != 4) e.rechoose = true;
    if (ai.scripted_mode == 4) {
        ai.goal_kind |= 0x20;
        ai.movement_mode = 0;
        e.weapon_check = true;
        return;
    }
    if (target) {
        const Item_kind* own = agent.get_wielded_item(0).get_kind();
        const Item_kind* theirs = target->get_wielded_item(0).get_kind();
        const float d = distance(target->position, agent.position);
        // A rider, a nearly still agent (a squared speed below 0.7 is about 0.84), or one with a
        // near or shooting target turns to that target. If no condition holds, movement_mode stays
        // as it was.
        if (rides(agent) || ai_world_movement(agent).length_squared() < 0.7f || d < 15.0f ||
            (d < 100.0f && agent.ai_weapon_mode == 2) || (theirs && theirs->is_ranged_weapon()))
            ai.movement_mode = own && own->is_ranged_weapon() ? 34 : 2;
    }
    ai.goal_kind |= 0x20;
    e.weapon_check = true;
}

// Approaches the horse in two stages and mounts once within 0.99 m. A dead or missing horse leaves
// the orders unchanged.
void get_on_horse(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    if (rides(agent)) {
        // Already mounted, the agent has nothing left to do in this state, so the wait for its
        // next decision is capped at 1.
        if (ai.decision_interval > 1.0f) ai.decision_interval = 1.0f;
        return;
    }
    const Agent* horse = ai_agent_at(ai.target_agent);
    if (!ai_agent_alive(horse)) return;
    const float d = distance(horse->position, agent.position);
    if (d > 0.99f) {
        e.rechoose = true;
        // Beyond 2 m the goal is a full side axis away from the horse, which brings the agent to
        // its flank; closer in, only a fifth of that. Without a body entity the offset is zero and
        // the goal is the horse's own position.
        const qorVector offset = horse->body_entity ? horse->body_entity->frame.x_axis : qorVector{};
        const bool far = d > 2.0f;
        const qorVector point = horse->position.subtract(far ? offset : offset.scaled(0.2f));
        agent.find_random_position_near(point, 0.0f);
        ai.goal_kind = far ? 0x21 : 1;
        ai.arrival_distance = 0.15f;
        return;
    }
    ai.immediate_action_flags |= action_get_on_horse;
    ai.arrival_distance = 0.15f;
    // The horse becomes the fight target so that the agent turns to it; a new choice of target in
    // the closing steps would overwrite it.
    e.rechoose = false;
    ai.fight_target = horse->id;
    ai.movement_mode = 2;
}

// Returns to the formation place, except that a melee fighter close to that place may go for an
// enemy who comes near. It picks its own target and leaves rechoose unset, so the choice made here
// stands.
void keep_formation_behind_leader(Agent& agent, Engagement& e) {
    Agent_ai& ai = agent.ai;
    e.weapon_check = true;
    // get_formation_position() leaves its argument alone when it fails, so an agent without a
    // division takes its present position as its place.
    qorVector place = agent.position;
    agent.get_formation_position(place);
    ai.target_position = place;
    const Item_kind* weapon = ai_wielded_kind(agent);
    const bool ranged = weapon && weapon->is_ranged_weapon();
    if (!ai_agent_alive(ai_agent_at(ai.fight_target)) || random_float() < 0.2f)
        ai.fight_target = ranged ? agent.choose_ranked_target() : agent.choose_target();
    const Agent* target = ai_agent_at(ai.fight_target);
    // The agent breaks away only within 7 m of its place and 4 m of the target, which limits how
    // far it can be drawn out. A rider with a couched lance does not break away for a mounted
    // target.
    if (!ranged && target && distance(place, agent.position) < 7.0f &&
        distance(target->position, agent.position) < 4.0f &&
        (!agent.is_couching_lance() || !rides(*target))) {
        agent.update_path_to_agent(target->id);
        return;
    }
    agent.set_goal_near_point_for_division(place, 0.2f);
    ai.goal_kind |= 0x20;
    ai.arrival_distance = rides(agent) ? 3.5f : 2.5f;
}

// Turns to the player within 1.2 m and otherwise to nobody. The player may be a friend here:
// is_ai_engaging() still asks for an enemy, so this target alone does not count as engaging.
void idle(Agent& agent) {
    Agent_ai& ai = agent.ai;
    const Battle_context& battle = current_battle();
    const Agent* player = ai_agent_at(battle.player_agent);
    if (player && player != &agent && distance(player->position, agent.position) < 1.2f) {
        ai.fight_target = player->id;
        ai.movement_mode = 2;
    } else {
        ai.movement_mode = 0;
        ai.fight_target = -1;
    }
}

void riderless_horse(Agent& agent, bool hit) {
    Agent_ai& ai = agent.ai;
    ai.movement_mode = 0;
    ai.fight_target = -1;
    ai.arrival_distance = 3.0f;
    // A hit sends the horse off at once; otherwise the chance is 1 in 2000 per call. The goal is
    // chosen around a point 10 m ahead, so the horse tends to run on the way it faces.
    if (random_float() < 0.0005f || hit) agent.find_random_position_near(ahead(agent, 10.0f), 15.0f);
}

// In about 5% of calls the horse wanders on ahead, and in about 1% of the others it heads for the
// nearest edge of the scene. In the remaining calls it keeps the goal it has.
void leaving_horse(Agent& agent) {
    Agent_ai& ai = agent.ai;
    ai.movement_mode = 0;
    ai.fight_target = -1;
    ai.arrival_distance = 3.0f;
    if (random_float() < 0.05f) {
        agent.find_random_position_near(ahead(agent, 20.0f), 15.0f);
        return;
    }
    if (random_float() >= 0.01f) return;
    const Battle_context& battle = current_battle();
    const qorVector& p = agent.position;
    // The distances and the directions below share one order (low x, high x, low y, high y),
    // because the index found in one is used in the other.
    const float to_edge[4] = {p.x - battle.scene_min_x, battle.scene_max_x - p.x, p.y - battle.scene_min_y,
                              battle.scene_max_y - p.y};
    const qorVector directions[4] = {{-1.0f, 0.0f, 0.0f, 0.0f},
                                     {1.0f, 0.0f, 0.0f, 0.0f},
                                     {0.0f, -1.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f, 0.0f}};
    int best = 0;
    // Equal distances go to the later edge: with 40, 12, 30 and 12 the result is the high y edge.
    // The goal then lies 25 m that way, 13 m past the edge.
    for (int edge = 1; edge < 4; ++edge)
        if (to_edge[edge] <= to_edge[best]) best = edge;
    agent.find_random_position_near(p.add(directions[best].scaled(25.0f)), 5.0f);
}

// The attacker rule: the agent turns on whoever hit it unless its target is nearer; answers the
// attacker when it is a living agent, else -1.
int take_attacker(Agent& agent) {
    Agent_ai& ai = agent.ai;
    const Agent* m = ai_agent_at(ai.last_attacker);
    if (!ai_agent_alive(m)) return -1;
    const Agent* target = ai_agent_at(ai.fight_target);
    // The attacker must be more than 1 m nearer than the present target to take its place, which
    // stops the agent switching between two equally close enemies. With the target at 6 m, an
    // attacker at 5 m is not taken, one at 4 m is.
    const bool keep =
        target && distance(m->position, agent.position) + 1.0f >= distance(target->position, agent.position);
    if (!keep && agent.is_enemy_of(*m)) ai.fight_target = m->id;
    // The attacker is answered even if the target was kept or it is no enemy, since
    // riderless_horse() needs to know of any hit and rechoose_fight_target() favours the attacker
    // in its scores.
    return m->id;
}

// The living enemy of the nearest-enemy list the agent is best placed to fight; -1 none.
int rechoose_fight_target(Agent& agent, int attacker) {
    Agent_ai& ai = agent.ai;
    const Battle_context& battle = current_battle();
    const Item_kind* weapon = ai_wielded_kind(agent);
    const bool ranged = weapon && weapon->is_ranged_weapon();
    const float range = ranged ? get_ranged_attack_range(agent.get_wielded_item(0), agent) : 30.0f;
    int candidate = -1;
    if (ai.nearest_enemy_count > 0 && ai_agent_alive(battle.agent_at(ai.nearest_enemies[0].agent)))
        candidate = ai.nearest_enemies[0].agent;
    if (ranged) return agent.choose_ranked_target();

    const qorVector forward = agent.body_entity ? agent.body_entity->frame.y_axis : agent.movement_dir;
    const Division* head = ai_head_division_of(agent);
    const qorVector order_direction = head ? head->order_direction : qorVector{};
    const Item_kind* left = agent.get_wielded_item(1).get_kind();
    const bool shielded = !rides(agent) && left && left->get_type() == item_type_shield;
    float best = 0.0f;
    for (int i = 0; i < ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i) {
        Nearest_enemy_entry& entry = ai.nearest_enemies[i];
        const Agent* enemy = battle.agent_at(entry.agent);
        // A dead or missing enemy keeps this negative score, which the factors below cannot lift
        // above the starting best of 0.
        float score = -0.01f;
        if (ai_agent_alive(enemy)) {
            // The stored entry is brought up to date as well, and its direction is marked stale
            // because it belonged to the old offset.
            entry.offset = enemy->position.subtract(agent.position);
            entry.distance_squared = entry.offset.length_squared();
            entry.direction_valid = 0;
            const float d = std::sqrt(entry.distance_squared);
            const Item_kind* theirs = enemy->get_wielded_item(0).get_kind();
            if (entry.distance_squared < range * range) {
                // Closeness and lying ahead both count. At 4 m an enemy straight ahead scores 2 +
                // 0.4 = 2.4, one straight behind 2 - 0.4 = 1.6.
                score = 10.0f / (d + 1.0f) + 0.1f * dot_product(forward, entry.offset);
            } else if (agent.crouch_mode) {
                // Beyond the range a crouching agent looks out for riders first: at 40 m a rider
                // scores 0.125 and a man on foot 0.02.
                score = rides(*enemy) ? 10.0f / (d + 40.0f) : 1.0f / (d + 10.0f);
                const float c = dot_product(entry.offset, order_direction);
                if (c > 0.0f) score *= 5.0f * std::pow(c, 8.0f) + 1.0f;
            } else if (shielded && theirs && theirs->is_ranged_weapon()) {
                // An agent on foot with a shield also heeds distant shooters, up to 2.1 times
                // their missile speed, so 105 m for a speed of 50. At 30 m the score is 2.5 / 40,
                // about 0.06, which is well below that of a nearby enemy ahead.
                const float reach = static_cast<float>(theirs->missile_speed) * 2.1f;
                if (reach * reach > entry.distance_squared) score = 2.5f * std::min(1.0f, 1.0f / (d + 10.0f));
            }
        }
        // The bonus for the present target makes the choice stick: another enemy has to score more
        // than half as much again. A target that is also the attacker gets both factors, three
        // times its score.
        if (entry.agent == ai.fight_target) score *= 1.5f;
        if (entry.agent == attacker) score *= 2.0f;
        if (score > best) {
            best = score;
            candidate = entry.agent;
        }
    }
    return candidate;
}

} // namespace

// Places the agent by rank along the order direction and by file to the right of it. It answers
// false, with out untouched, when there is no battle or no division.
bool Agent::get_formation_position(qorVector& out) const {
    if (!has_current_battle()) return false;
    Division* division = ai_head_division_of(*this);
    if (!division) return false;
    float f = spacing_factor(division->spacing_code);
    // Riders need wider gaps, on top of the division's spacing: code 5 on horseback gives 1.65 *
    // 1.6 = 2.64.
    if (horse_id != -1) f *= 1.6f;
    const qorVector& o = division->order_position;
    const float dx = division->order_direction.x;
    const float dy = division->order_direction.y;
    const float rank = ai.formation_rank;
    const float file = ai.formation_file;
    // For the direction (0, 1) and a factor of 2.64, rank -1 and file 2 lie 5.28 to the right of
    // the order position and 2.64 behind it. The jitter grows with the same factor, so loose
    // formations also look less regular.
    out.x = o.x + rank * dx * f + file * dy * f + ai.formation_jitter_x * 0.1f * f;
    out.y = o.y + rank * dy * f - file * dx * f + ai.formation_jitter_y * 0.1f * f;
    out.w = o.w;
    out.z = o.z;
    if (const qorScene* scene = current_battle().scene) {
        const float ground = scene->get_ground_height_at(out);
        // Where the scene has no ground at the point, the height of the order position stays in
        // use.
        if (ground != no_ground_height) out.z = ground;
    }
    return true;
}

// The attacker is dealt with first, so the state rules already see the new fight target. The rules
// then set the goal and raise wishes in the Engagement, which are carried out after the switch,
// once the conversation has had its say.
void Agent::follow_orders() {
    Engagement e;
    const int attacker = take_attacker(*this);
    e.attacker = attacker;
    switch (ai.state) {
    case 1:
        go_to_position(*this, e);
        break;
    case 2:
        get_on_horse(*this, e);
        break;
    case 3:
        clear_ai_path();
        // The rider gets off only when almost at a standstill; until then the emptied path gives
        // the horse nowhere to go.
        if (speed[1] < 0.5f && horse_id != -1) ai.immediate_action_flags |= action_get_off_horse;
        break;
    case 4:
        engage_in_melee(*this, e);
        break;
    case 5:
        shoot_on_foot(*this, e);
        break;
    case 6:
        shoot_from_horseback(*this, e);
        break;
    case 7:
        ride_at_enemy(*this, e);
        break;
    case 8:
        ride_on(*this, e);
        break;
    case 9:
        keep_formation_behind_leader(*this, e);
        break;
    case 11:
        idle(*this);
        break;
    case 13:
        riderless_horse(*this, attacker != -1);
        break;
    case 14:
        leaving_horse(*this);
        break;
    case ai_state_fleeing:
        ai.movement_mode = 1;
        // The goal is saved on every call, so the saved destination follows the present one while
        // the agent flees.
        ai.saved_destination = ai.goal_position;
        ai.fight_target = -1;
        break;
    default:
        break;
    }
    const Battle_context& battle = current_battle();
    // Talking to the player overrides whatever the state rule decided. State 0 empties the path
    // just below, and clearing rechoose keeps the player as the target.
    if (battle.conversation_running && battle.conversation_partner == id) {
        ai.state = 0;
        ai.fight_target = battle.player_agent;
        ai.movement_mode = 2;
        e.rechoose = false;
    }
    if (ai.state == 0) {
        empty_path(ai);
    } else if (ai.state == 12) {
        empty_path(ai);
        ai.fight_target = -1;
        // The target is dropped on each call and an enemy within 300 is looked for in one call out
        // of five. Finding one sets the decision interval to zero, so the next decision need not
        // wait.
        if (random_float() < 0.2f) {
            const int enemy = choose_target_by_flags(flags_enemies_on_foot, 300.0f);
            if (enemy != -1) {
                ai.fight_target = enemy;
                ai.decision_interval = 0.0f;
            }
        }
        if (random_float() < 0.4f) ai.immediate_movement_flags |= cheer_key;
    }
    if (e.rechoose && !is_horse_agent()) {
        // Runs after the conversation has had the chance to cancel it. If no enemy is found the
        // movement mode falls back to 0, but mode 1, which the fleeing state uses, is left alone.
        ai.fight_target = rechoose_fight_target(*this, attacker);
        if (ai.fight_target != -1)
            ai.movement_mode = 2;
        else if (ai.movement_mode != 1)
            ai.movement_mode = 0;
    }
    // Comes after the target choice so that the weapon suits the new enemy. A target that is no
    // enemy, such as the horse to be mounted, causes no change of weapon.
    if (e.weapon_check && !is_horse_agent() && ai.weapon_choice_timer.get_elapsed_time() >= 0.0f) {
        const Agent* target = ai_agent_at(ai.fight_target);
        if (target && is_enemy_of(*target)) choose_weapon_for_situation();
    }
    // A zero interval lets the next think step act on the new orders without waiting out the old
    // one.
    ai.think_interval = 0.0f;
}
