// The attack rules of the AI's think step: a state machine on the attack stage that draws, aims,
// shoots and reloads a ranged weapon, or readies, releases, parries and blocks with a melee weapon
// or bare hands. Its keys go into the delayed action word and reach the controls after the
// reaction delay of the AI tick.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Blocks.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// What the rules know of the fight target X (or, in a scripted charge, of the point charged).
struct Target_view {
    // Null when a scripted charge at a point has no fight target, so the ranged stages test it
    // before use.
    Agent* agent = nullptr;
    qorVector point;
    qorVector u;                       // horizontal unit direction to it
    float h = 0.0f;                    // horizontal distance
    float distance = 0.0f;             // D
    float dz = 0.0f;                   // its height above the agent
    bool rides = false;                // X rides
    float speed_squared = 0.0f;        // vs
    const Item_kind* weapon = nullptr; // X's right-hand item kind
    bool has_shield = false;           // X has a shield in hand 1
};

bool holds_shield(const Agent& agent) {
    const Item_kind* kind = agent.get_wielded_item(1).get_kind();
    return kind && kind->get_type() == item_type_shield;
}

// A fight target that resolves wins over the scripted point. With neither there is nothing to
// attack, and both rule sets return without touching the stage.
bool view_target(Agent& agent, Target_view& view) {
    const Agent_ai& ai = agent.ai;
    view.agent = ai_agent_at(ai.fight_target);
    if (view.agent) {
        view.point = view.agent->position;
        view.rides = view.agent->horse_id != -1;
        view.speed_squared = view.agent->smoothed_velocity.length_squared();
        view.weapon = view.agent->get_wielded_item(0).get_kind();
        view.has_shield = holds_shield(*view.agent);
    } else if (ai.scripted_mode == 5) {
        view.point = ai.scripted_destination_frame.o;
    } else {
        return false;
    }
    const float dx = view.point.x - agent.position.x;
    const float dy = view.point.y - agent.position.y;
    view.h = std::hypot(dx, dy);
    // Standing exactly on the target gives no direction, so a fixed unit vector replaces a
    // division by zero.
    view.u =
        view.h > 0.0f ? qorVector{dx / view.h, dy / view.h, 0.0f, 0.0f} : qorVector{0.0f, 1.0f, 0.0f, 0.0f};
    view.dz = view.point.z - agent.position.z;
    view.distance = view.point.subtract(agent.position).length();
    return true;
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

float horizontal_speed(const Agent& agent) {
    return std::hypot(agent.speed[0], agent.speed[1]);
}

// The forward speed of the horse a rider sits on (of a horse itself).
float mount_speed(const Agent& agent) {
    if (agent.horse_id != -1)
        if (const Agent* horse = ai_agent_at(agent.horse_id)) return horse->speed[1];
    // Also the fallback for a rider whose horse id no longer resolves to an agent.
    return agent.speed[1];
}

// ---- Shooting ----

bool is_bow_or_crossbow(int type) {
    return type == item_type_bow || type == item_type_crossbow;
}

// Gives up a drawn shot. The defend key is added to the keys already in the word, so from stage 1
// it goes out together with the thrust key.
void release_cancel(Agent_ai& ai) {
    ai.delayed_action_flags |= ai_defend_key;
    ai.attack_stage = 0;
}

// Crossbows shot as firearms are held at ranges their accuracy cannot reach.
void apply_crossbow_rule(Agent& agent, int type, float range, float effective, float h, const Item& item) {
    if (!module_settings.use_crossbow_as_firearm || type != item_type_crossbow || !(range > effective))
        return;
    const int a = item.get_accuracy(nullptr);
    // The lower the accuracy, the shorter the permitted distance: with accuracy 72 a target at 50
    // may be shot at, while one at 60 sends the agent to wait in stage 7.
    if ((a < 70 && h > 40.0f) || (a < 75 && h > 55.0f) || (a < 80 && h > 70.0f) || (a < 90 && h > 82.0f))
        agent.ai.attack_stage = 7;
}

// Stage 0 chooses what to do next: reload (4), wait (7), aim (1) or turn the horse (8). When a
// roll or an order holds it back the stage stays 0, and the choice is made again at a later think.
void ranged_stage_0(Agent& agent, const Think_step& step, Target_view& x, const Item_kind& kind,
                    const Item& item, float range, float effective, const Division* division) {
    Agent_ai& ai = agent.ai;
    // A used count equal to the maximum means nothing is loaded. Stage 4 reads the same equality
    // the other way round to see that the reload is done.
    if (kind.needs_loading() && item.get_used_count() == item.get_max_quantity()) {
        ai.attack_timer.restart();
        ai.attack_stage = 4;
        return;
    }
    if (effective >= range) {
        ai.attack_stage = 7;
        return;
    }
    // Level 0 starts with a threshold of 0.2 per think; from level 4 the threshold is 1.0 or more.
    if (!(random_float() < 0.2f * static_cast<float>(step.level) + 0.2f)) return;
    // With fire at will off, the agent shoots only while it stands practically still. Stage 1
    // applies the same test and cancels an aim once the agent moves.
    if (division && division->fire_at_will == 0 && horizontal_speed(agent) >= 0.1f) return;
    int ally = -1;
    const int c = agent.evaluate_target(x.agent ? x.agent->id : -1, ally);
    ai.last_target_evaluation = c;
    switch (c) {
    case 1: {
        ai.attack_stage = 1;
        // Aiming time grows with distance and shrinks with level. At h = 30 with a roll of 0.5 it
        // is 3.0 at level 0 and 1.5 at level 35; the distance factor stops growing at h = 50.
        float aim = (random_float() + 2.5f) * std::clamp((x.h + 70.0f) / 100.0f, 0.7f, 1.2f) * 35.0f /
                    (static_cast<float>(step.level) + 35.0f);
        if (kind.get_type() == item_type_thrown) aim *= 0.5f;
        // Timers here count up from a negative start, so the wait is over once the elapsed time
        // passes 0.
        ai.attack_timer.reset(-aim);
        break;
    }
    case 0: {
        // The present target is no use, so another one is sought. If found, the stage stays 0 and
        // the new target is evaluated at a later think before any aiming starts.
        const int other = agent.choose_ranked_target();
        if (other == -1)
            ai.attack_stage = 7;
        else
            ai.fight_target = other;
        break;
    }
    case 3:
        ai.attack_stage = 8;
        break;
    case 2:
        ai.ranged_penalty = 2;
        break;
    default:
        break;
    }
}

// Stage 1 holds the thrust key while the aim timer runs up to 0, then evaluates the target once
// more, since an ally may have stepped in or the target moved during the aim.
void ranged_stage_1(Agent& agent, Target_view& x, const Item_kind& kind, const Division* division) {
    Agent_ai& ai = agent.ai;
    ai.delayed_action_flags |= ai_thrust_key;
    const bool walking = division && division->fire_at_will == 0 && horizontal_speed(agent) >= 0.1f;
    const bool on_foot = !rides(agent);
    // 2.25 is a speed of 1.5 squared: a rider faster than that does not count as too close.
    if (on_foot && x.h < 2.0f && (!x.rides || x.speed_squared < 2.25f)) {
        // Too close for a bow: ask for a new decision at once.
        ai.attack_stage = 3;
        ai.decision_interval = 0.0f;
        ai.attack_timer.restart();
        return;
    }
    // The last 0.7 of the aim is spent standing, so the four movement keys are cleared for bows
    // and crossbows.
    if (on_foot && is_bow_or_crossbow(kind.get_type()) && ai.attack_timer.get_elapsed_time() > -0.7f)
        ai.control.movement_flags &= ~0xf;
    if (ai.attack_timer.get_elapsed_time() > 0.0f) {
        int ally = -1;
        if (agent.evaluate_target(x.agent ? x.agent->id : -1, ally) != 1) {
            release_cancel(ai);
        } else {
            // The thrust key is still in this think's word; the release comes from stage 3, which
            // does not set it. The -0.3 keeps stage 3 going that long before a new shot is
            // considered.
            ai.attack_timer.reset(-0.3f);
            ai.attack_stage = 3; // the key is let go and the shot goes off
        }
        return;
    }
    if (walking) release_cancel(ai);
}

// Stage 4 presses the thrust key for the first 1.0 to start the reload, then waits for the item's
// used count to drop. On foot it gives the reload up when an enemy closes in.
void ranged_stage_4(Agent& agent, const Target_view& x, const Item_kind& kind, const Item& item) {
    Agent_ai& ai = agent.ai;
    if (ai.attack_timer.get_elapsed_time() < 1.0f) ai.delayed_action_flags |= ai_thrust_key;
    const bool on_foot = !rides(agent);
    const qorSkeleton* skeleton = agent_body_skeleton(agent);
    if (on_foot && x.agent && (!x.rides || x.speed_squared < 2.25f) && skeleton && ai.scripted_mode != 5) {
        qorVector v{x.agent->smoothed_velocity.x, x.agent->smoothed_velocity.y, 0.0f, 0.0f};
        v.normalize();
        // Cosine between the enemy's course and the line towards the agent: 1 is straight at it,
        // and the 0.5 below admits courses within 60 degrees.
        const float c = -(x.u.x * v.x + x.u.y * v.y);
        if (c > 0.5f && skeleton->channels.size() > 1) {
            const Animation_channel& channel = skeleton->channels[1];
            const float left = (1.0f - channel.progress) * channel.duration;
            if (left > x.distance * x.distance / (x.speed_squared + 0.01f) / c - 0.5f) {
                // The reload would not finish before the enemy arrives.
                ai.attack_stage = 0;
                ai.decision_interval = 0.0f;
                ai.avoid_ranged = 1;
                return;
            }
        }
    }
    // The item flags are 64 bits wide, and the two masks below test bits of the upper half.
    const std::uint32_t second = static_cast<std::uint32_t>(kind.flags >> 32);
    if (!on_foot && (second & 0x100000u)) {
        ai.control.movement_flags &= ~ai_horse_faster;
        // Slowing is pressed only while the horse still moves forward, so the key is let go once
        // it stands.
        if (mount_speed(agent) > 0.0f) ai.control.movement_flags |= ai_horse_slower;
    }
    if (on_foot && ((second & 0x4000u) ||
                    (kind.get_type() == item_type_crossbow && module_settings.can_reload_while_moving == 0)))
        ai.control.movement_flags &= ~0xf;
    if (item.get_used_count() != item.get_max_quantity()) {
        ai.attack_stage = 0; // a shot is loaded
        return;
    }
    // The upper body has stopped playing an action but the weapon is still empty, so the reload
    // was interrupted. Stage 0 finds the used count still full and starts it afresh.
    if (agent.action_channels[upper_channel].action == -1 && ai.attack_timer.get_elapsed_time() > 1.0f) {
        ai.attack_stage = 0;
    }
}

// Stage 7 waits for a shot to become possible, behind the shield if the enemy holds a ranged
// weapon. It returns to stage 0 when the target is in range and visible, or when another target is
// picked.
void ranged_stage_7(Agent& agent, const Think_step& step, Target_view& x, float range, float effective) {
    Agent_ai& ai = agent.ai;
    if (holds_shield(agent) && x.weapon && x.weapon->is_ranged_weapon()) {
        ai.delayed_action_flags |= ai_defend_key;
        // Both bits must be set. The 0x20 bit is then dropped and the gaze is turned from the
        // agent's head to a point 0.2 below the top of the target's head height, keeping the w
        // component of the old direction.
        if ((ai.movement_mode & 0x22) == 0x22 && x.agent) {
            ai.movement_mode &= ~0x20;
            qorVector w = x.point;
            w.z += x.agent->get_head_height() - 0.2f;
            w = w.subtract(step.head);
            w.w = ai.desired_direction.w;
            ai.desired_direction = w;
        }
    }
    if (!(effective < range)) return;
    // A small chance per think to look for another target, so that agents do not wait endlessly on
    // a hidden one. The line of sight test is skipped in that think.
    if (random_float() < 0.03f) {
        const int other = agent.choose_ranked_target();
        if (other != -1) {
            ai.fight_target = other;
            ai.attack_stage = 0;
        }
        return;
    }
    if (!x.agent) return;
    const int entry = agent.find_nearest_enemy_entry(x.agent->id);
    const qorBody_part* blocker = entry >= 0 ? ai.nearest_enemies[entry].blocking_part : nullptr;
    if (agent.has_line_of_sight_to(x.agent->id, blocker)) ai.attack_stage = 0;
}

// Stage 8 turns a standing horse until the target lies to one side of it. It ends at once if the
// agent is on foot, has no body entity, or rides faster than 0.5.
void ranged_stage_8(Agent& agent, const Target_view& x) {
    Agent_ai& ai = agent.ai;
    if (!rides(agent) || mount_speed(agent) > 0.5f || !agent.body_entity) {
        ai.attack_stage = 0;
        return;
    }
    const qorVector& f = agent.body_entity->frame.y_axis;
    // Whether the target is ahead or behind, the chosen turn brings it to the same side of the
    // horse, the one where the cross product below is positive.
    ai.control.movement_flags |=
        x.u.x * f.x + x.u.y * f.y > 0.0f ? ai_horse_turn_clockwise : ai_horse_turn_anticlockwise;
    // 0.3 is the sine of about 17 degrees. Facing (0, 1) with the target towards (-0.5, 0.87)
    // gives 0.5, which ends the turn.
    if (f.x * x.u.y - f.y * x.u.x > 0.3f) ai.attack_stage = 0;
}

// ---- Melee ----

struct Melee_view {
    float timing = 0.0f;         // tf
    float facing_cos = 0.0f;     // cf
    // Distance once both have moved on for 1.0 to 1.2 at their present velocity.
    float short_distance = 0.0f; // Df
    float proficiency = 50.0f;   // P
    // Expected distance at the moment a blow started now would land; compared with both reaches.
    float at_hit = 0.0f;         // D'
    float reach = 0.0f;          // R
    float danger_reach = 0.0f;   // Rx
    bool danger = false;
    bool in_reach = false;
    bool lance_pass = false;
    bool couching = false;
    bool shield = false;            // the agent holds one
    const Item_kind* own = nullptr; // the agent's right-hand item kind
    bool x_faces = false;           // X faces the agent
};

float speed_rating_of(const Agent& agent) {
    const Item item = agent.get_wielded_item(0);
    // Kept at 1 or more because the callers divide by it.
    return static_cast<float>(std::max(item.get_speed_rating(agent_troop(agent)), 1));
}

// True while an action of priority 80 or more holds the agent. On the lower channel the action
// must also carry flag 0x400, read from the agent's own action set or else the shared one.
bool plays_high_priority(const Agent& agent) {
    if (agent.action_channels[upper_channel].held_priority() >= 80) return true;
    const Action_channel& lower = agent.action_channels[lower_channel];
    if (lower.held_priority() < 80 || lower.action < 0) return false;
    const Action_set* set = agent.action_set ? agent.action_set : &action_set;
    return lower.action < set->count && (set->actions[lower.action].flags & 0x400) != 0;
}

Melee_view view_melee(Agent& agent, const Think_step& step, const Target_view& x) {
    Melee_view m;
    const Agent& target = *x.agent;
    const float option = static_cast<float>(step.option);
    // A higher option widens the spread and so the misjudgement: 0.825 to 0.975 at option 0, 0.675
    // to 1.125 at option 2.
    m.timing = 0.9f + (random_float() - 0.5f) * 0.15f * (option + 1.0f);
    m.facing_cos = dot_product(agent.movement_dir, x.u);
    const float g = 1.0f + 0.2f * random_float();
    m.short_distance = target.position.add(target.world_velocity.scaled(g))
                           .subtract(agent.position.add(agent.world_velocity.scaled(g)))
                           .length();
    const Item item = agent.get_wielded_item(0);
    m.own = item.get_kind();
    m.shield = holds_shield(agent);
    // Bare hands, or an agent without a troop record, keep the default proficiency of 50.
    if (m.own && item.kind >= 1) {
        const int index = m.own->get_weapon_proficiency(agent.get_wielded_item(1).kind != -1);
        if (const Troop* troop = agent_troop(agent); troop && index >= 0 && index < troop_proficiency_count)
            m.proficiency = troop->proficiencies[index];
    }
    float swing = m.timing;
    // Slower weapons look further ahead: a timing of 0.9 at speed rating 90 becomes 1.0. A blow
    // already drawn in stage 3 needs only half of it.
    if (m.own && item.kind >= 1) swing = m.timing * 100.0f / speed_rating_of(agent);
    if (agent.ai.attack_stage == 3 && agent.weapon_action_state == 1) swing *= 0.5f;
    const qorVector predicted = target.position.add(target.world_velocity.scaled(swing));
    const float w = agent.world_velocity.length();
    const float apart = predicted.subtract(agent.position).length();
    // Takes the agent's whole movement as closing the gap, which the check for riders below
    // corrects.
    m.at_hit = apart - w * swing;
    // A rider cannot sidestep, so his course must close at least half of what his speed promises.
    // At speed 8 and swing 1 with a standing target 10 away, riding straight at it leaves 2, below
    // the limit of 6, so at_hit stays 2. Riding across leaves about 12.8, and the present distance
    // plus 0.2 is used.
    if (rides(agent) &&
        !(predicted.subtract(agent.position.add(agent.world_velocity.scaled(swing))).length() <
          apart - 0.5f * w * swing))
        m.at_hit = x.h + 0.2f;
    // A weapon of length 100 reaches 2.1, bare hands 2.5. For an enemy weapon of that length the
    // danger reach is 2.9 * 1.3 = 3.77, wider than a real reach so that defence starts early.
    m.reach = m.own ? static_cast<float>(m.own->weapon_length) * 0.01f + 1.1f : 2.5f;
    if (rides(agent)) m.reach -= 0.3f;
    if (x.rides) m.reach += 0.7f;
    m.danger_reach = (x.weapon ? static_cast<float>(x.weapon->weapon_length) * 0.01f + 1.9f : 2.5f) * 1.3f;
    m.x_faces = dot_product(target.movement_dir, x.u.scaled(-1.0f)) > 0.0f;
    m.danger = agent.ai.scripted_mode != 5 && m.x_faces && m.at_hit < m.danger_reach;
    m.in_reach = m.at_hit < m.reach;
    const std::uint32_t flags = m.own ? static_cast<std::uint32_t>(m.own->flags) : 0u;
    const Agent* horse = agent.horse_id != -1 ? ai_agent_at(agent.horse_id) : nullptr;
    m.lance_pass = (flags & 0x80000000u) && m.facing_cos > 0.2f && horse &&
                   horse->action_channels[lower_channel].action == 557 && m.short_distance < 25.0f &&
                   agent.couched_lance_mode == 1;
    m.couching = agent.is_couching_lance() && m.facing_cos > 0.4f && (rides(agent) || x.rides);
    return m;
}

// Blocks for 1.3 to 3.3; stage 7 ends when the timer passes 0.
void block_for_a_while(Agent_ai& ai) {
    ai.defence_timer.reset(-(2.0f * random_float() + 1.3f));
    ai.attack_stage = 7;
}

// False for an empty hand too, so callers that care about unarmed enemies test for null
// themselves.
bool is_melee(const Item_kind* kind) {
    return kind && kind->is_melee_weapon();
}

void yell(Agent& agent) {
    agent.play_skin_voice(true, 4);
}

bool no_kills_mission() {
    return (current_battle().mission_flags & 0x1) != 0;
}

// Stages 0 and 1: decides between attacking, blocking and parrying. The order matters, as an enemy
// in reach is attacked before any defence is considered, and the defence rolls come only when that
// attack roll fails or the enemy is too far.
void melee_ready(Agent& agent, const Think_step& step, const Target_view& x, const Melee_view& m) {
    Agent_ai& ai = agent.ai;
    const float level = static_cast<float>(step.level);
    const bool free_hands = !m.own;
    if (m.shield && x.weapon && !m.lance_pass && !m.couching) {
        // An agent with a weapon carrying this flag raises its shield only against ranged weapons.
        const bool couchable = m.own && (static_cast<std::uint32_t>(m.own->flags) & 0x80000000u);
        if (!couchable || x.weapon->is_ranged_weapon()) ai.delayed_action_flags |= ai_defend_key;
    }
    if (m.short_distance < 2.8f && step.level >= 20 && (m.shield || free_hands) && !m.lance_pass &&
        !m.couching)
        ai.delayed_action_flags |= ai_defend_key; // close guard
    if (plays_high_priority(agent)) {
        if (agent.horse_id == -1 && !agent.is_horse_agent())
            ai.control.movement_flags = (ai.control.movement_flags & ~0x3) | 0x2;
        // The agent cannot strike during such an action, so a shield bearer covers himself; others
        // stay in this stage.
        if (m.shield) block_for_a_while(ai);
        return;
    }
    // Proficiency 50 gives a threshold of 0.7 and 125 gives 1.0; riders skip the roll, as their
    // moment in reach is short.
    if (m.in_reach && !m.couching && (random_float() < m.proficiency * 0.004f + 0.5f || rides(agent))) {
        ai.attack_timer.restart();
        ai.attack_stage = 3;
        return;
    }
    const Agent& target = *x.agent;
    const bool defence_due = ai.defence_timer.get_elapsed_time() > 0.0f;
    if (m.shield && is_melee(x.weapon) && !m.couching && defence_due) {
        const int state = target.weapon_action_state;
        // Level shifts the reaction from state 1 to state 2: at level 10 the second threshold
        // reaches 1.0, at level 30 the first falls to 0.
        if ((state == 1 && random_float() < 0.3f - 0.01f * level) ||
            (state == 2 && random_float() < 0.5f + 0.05f * level)) {
            if (m.danger) {
                block_for_a_while(ai);
                return;
            }
        }
    }
    // Both sides unarmed: the same defence without a shield, judged by the short distance instead
    // of the distance at the hit.
    if (!x.weapon && free_hands && defence_due && m.x_faces) {
        const int state = target.weapon_action_state;
        if ((state == 1 && random_float() < 0.5f + 0.01f * level) ||
            (state == 2 && random_float() < 0.5f + 0.05f * level)) {
            if (m.short_distance < m.danger_reach) {
                block_for_a_while(ai);
                return;
            }
        }
    }
    // Parry with the weapon itself. The is_melee test must come before the flags are read, since
    // it also rules out a null kind.
    if (!m.shield && !m.couching && is_melee(m.own) &&
        (static_cast<std::uint32_t>(m.own->flags) & 0x4000u) == 0 && defence_due && is_melee(x.weapon) &&
        target.weapon_action_state != 0 && m.danger) {
        if (random_float() < m.proficiency * 0.01f + 0.1f) {
            // A parry lasts 0.6 to 1.1, shorter than a block. At proficiency 50 the threshold
            // above is 0.6.
            ai.defence_timer.reset(-(0.5f * random_float() + 0.6f));
            ai.attack_stage = 2;
            return;
        }
    }
    if (x.h < 15.0f && random_float() < 0.005f && !rides(agent) && !no_kills_mission() &&
        random_float() >= 0.2f && agent.skin_no != 1)
        yell(agent);
}

// Stage 2 holds the parry until its timer runs out, or usually drops it early once the enemy's
// weapon state is back to 0.
void melee_parrying(Agent& agent, const Target_view& x) {
    Agent_ai& ai = agent.ai;
    ai.delayed_action_flags |= ai_defend_key;
    if (ai.defence_timer.get_elapsed_time() > 0.0f) {
        ai.attack_stage = 0;
        return;
    }
    if (x.agent->weapon_action_state == 0 && random_float() < 0.9f) {
        if (random_float() < 0.4f) {
            // Stage 3 then draws for at least 0.2 before it may release.
            ai.attack_timer.reset(-0.2f); // counter-attack
            ai.attack_stage = 3;
        } else {
            ai.attack_stage = 0;
        }
    }
}

// Stage 3 holds an attack key until the blow is drawn and the enemy is in reach, then moves to
// stage 4, which sets no attack key and so lets the blow go.
void melee_readied(Agent& agent, const Think_step& step, const Melee_view& m) {
    Agent_ai& ai = agent.ai;
    if (random_float() < 0.02f && !rides(agent) && !no_kills_mission()) yell(agent);
    // Repeating the key of the previous think keeps the chosen direction; a fresh choice each time
    // could change it in mid-draw.
    if (step.previous_delayed & ai_attack_keys) {
        ai.delayed_action_flags |= step.previous_delayed & ai_attack_keys;
    } else {
        const int key = attack_direction_to_input_flag(agent.choose_attack_direction(0));
        if (key > 0) ai.delayed_action_flags |= key;
    }
    // Weapon state 1 is required because the release counts only once the attack is drawn. Out of
    // reach the blow is held, until 8.0 have passed or the enemy is beyond four times the reach.
    if (ai.attack_timer.get_elapsed_time() > 0.0f && agent.weapon_action_state == 1) {
        if (m.in_reach) {
            // A speed rating of 0 in module data must not stop the clock; bare hands swing at 100.
            const float speed = m.own ? speed_rating_of(agent) : 100.0f;
            // Time allowed for the blow before the next decision: at speed 100, level 9 and option
            // 1 it is 0.1 + 0.25 + 0.6 = 0.95, and speed 50 doubles it.
            const float wait = 100.0f / speed *
                               (4.9f / (static_cast<float>(step.level) + 40.0f) +
                                0.25f * static_cast<float>(step.option) + 0.6f);
            ai.attack_timer.reset(-wait);
            ai.attack_stage = 4;
        } else if (ai.attack_timer.get_elapsed_time() > 8.0f || m.at_hit > 4.0f * m.reach) {
            ai.delayed_action_flags |= ai_defend_key; // the swing is given up
            ai.attack_stage = 0;
        }
    }
    // Comes last so that it overrides whatever stage was chosen above.
    if (plays_high_priority(agent)) ai.attack_stage = 0;
}

// Stage 4 waits out the blow. It returns to stage 0 early when the attack was parried or looks
// likely to be stopped, which frees the agent to defend sooner.
void melee_released(Agent& agent, const Think_step& step, const Target_view& x, const Melee_view& m) {
    Agent_ai& ai = agent.ai;
    const Agent& target = *x.agent;
    if (ai.attack_timer.get_elapsed_time() > 0.0f) {
        ai.attack_stage = 0;
    } else if (is_parried_attack_action(agent.action_channels[upper_channel].action)) {
        ai.attack_stage = 0;
    } else if (x.has_shield && target.defence_state != 0 && m.x_faces) {
        if (random_float() < 0.03f || plays_high_priority(agent)) ai.attack_stage = 0;
    } else if (is_melee(x.weapon) && !x.has_shield && m.x_faces) {
        float extent = 0.0f;
        float recoil = 0.0f;
        const qorVector zero;
        // Asks whether the target's present guard would stop this attack; extent and recoil are
        // not used. With option 0 and proficiency 100 the threshold for reacting is 0.2, and
        // higher options lower it.
        if (check_block(agent.id, target.id, nullptr, zero, zero, agent.attack, extent, recoil) != 0 &&
            random_float() < (4.0f - static_cast<float>(step.option)) * m.proficiency * 0.0005f)
            ai.attack_stage = 0;
    }
    if (plays_high_priority(agent)) ai.attack_stage = 0;
}

// Stage 7 holds the guard. Against a melee or unarmed enemy it ends as soon as his weapon state is
// 0; against a ranged weapon only the timer ends it.
void melee_blocking(Agent& agent, const Target_view& x) {
    Agent_ai& ai = agent.ai;
    ai.delayed_action_flags |= ai_defend_key;
    if ((!x.weapon || is_melee(x.weapon)) && x.agent->weapon_action_state == 0) {
        // Clears the remaining negative time, which would otherwise keep melee_ready from
        // defending again until it ran out.
        ai.defence_timer.restart();
        if (random_float() < 0.4f) {
            ai.attack_timer.reset(-0.2f); // counter-attack
            ai.attack_stage = 3;
        } else {
            ai.attack_stage = 0;
        }
        return;
    }
    if (ai.defence_timer.get_elapsed_time() > 0.0f) ai.attack_stage = 0;
}

} // namespace

void run_ai_ranged_rules(Agent& agent, Think_step& step) {
    Target_view x;
    if (!view_target(agent, x)) return;
    const Item item = agent.get_wielded_item(0);
    const Item_kind* kind = ai_wielded_kind(agent);
    if (!kind) return;
    const float range = get_ranged_attack_range(item, agent);
    // Height counts as extra distance: at h = 50 a target 10 higher is rated 57 and one 10 lower
    // 43. The floor of 1 keeps steep shots downwards from giving zero or less.
    const float effective = std::max(x.h + 0.7f * x.dz, 1.0f);
    const Division* division = ai_head_division_of(agent);
    const int type = kind->get_type();
    Agent_ai& ai = agent.ai;
    switch (ai.attack_stage) {
    case 0:
        ranged_stage_0(agent, step, x, *kind, item, range, effective, division);
        break;
    case 1:
        ranged_stage_1(agent, x, *kind, division);
        break;
    case 3:
        // After the shot the limits differ from those of stage 1: 2.5 in distance, and a rider
        // counts only below speed 1.0.
        if (!rides(agent) && x.h < 2.5f && (!x.rides || x.speed_squared < 1.0f)) {
            ai.attack_stage = 0;
            ai.decision_interval = 0.0f;
            break;
        }
        if (!rides(agent) && is_bow_or_crossbow(type)) ai.control.movement_flags &= ~0xf;
        if (ai.attack_timer.get_elapsed_time() >= 0.0f) {
            ai.attack_stage = 0;
            break;
        }
        apply_crossbow_rule(agent, type, range, effective, x.h, item);
        break;
    case 4:
        ranged_stage_4(agent, x, *kind, item);
        // Applied only if the reload goes on, or it could overwrite the stage 0 that
        // ranged_stage_4 has just set.
        if (ai.attack_stage == 4) apply_crossbow_rule(agent, type, range, effective, x.h, item);
        break;
    case 7:
        ranged_stage_7(agent, step, x, range, effective);
        break;
    case 8:
        ranged_stage_8(agent, x);
        break;
    default:
        ai.attack_stage = 0; // a melee stage left over from a weapon the agent no longer holds
        break;
    }
}

// Needs a living target record, so a scripted charge at a bare point does nothing here. The view
// is built once per think because it contains random rolls, and every rule must judge by the same
// ones.
void run_ai_melee_rules(Agent& agent, Think_step& step) {
    Target_view x;
    if (!view_target(agent, x) || !x.agent) return;
    const Melee_view m = view_melee(agent, step, x);
    switch (agent.ai.attack_stage) {
    case 0:
    // Stage 1 is set only by the shooting rules; after a change of weapon it is treated as ready.
    case 1:
        melee_ready(agent, step, x, m);
        break;
    case 2:
        melee_parrying(agent, x);
        break;
    case 3:
        melee_readied(agent, step, m);
        break;
    case 4:
        melee_released(agent, step, x, m);
        break;
    case 7:
        melee_blocking(agent, x);
        break;
    default:
        agent.ai.attack_stage = 0;
        break;
    }
}
