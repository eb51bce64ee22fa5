// Flight: an agent leaves the battle toward a given point or, without one, toward the scene edge
// that is near and free of enemies; once fleeing it stays in state 15 and keeps running.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Ai_targets.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

// The values index both score and to_edge in Agent::flee, so the initialiser of to_edge must keep
// this order.
enum Edge { south, north, west, east, edge_count };

// The edge scores of the enemies near the agent: each enemy weighs against the edge on its side.
void weigh_enemies(const Agent& agent, const Battle_context& battle, float (&score)[edge_count]) {
    for (int id = 0; id < battle.agents.count; ++id) {
        const Agent* a = battle.agent_at(id);
        if (!a || a == &agent || a->is_horse_agent() || a->life_state != life_alive || !agent.is_enemy_of(*a))
            continue;
        float d = a->position.subtract(agent.position).length();
        // A mounted enemy counts at half its distance and a mounted fleer doubles it: an enemy
        // rider 100 away weighs as if at 50, or at 100 again when the fleer rides too.
        if (a->horse_id != -1) d *= 0.5f;
        if (agent.horse_id != -1) d *= 2.0f;
        if (!(d < 80.0f)) continue;
        // Full weight up to 40, then a linear fade to nothing at 80: 60 gives 0.5.
        const float weight = d <= 40.0f ? 1.0f : 1.0f - (d - 40.0f) / 40.0f;
        const float dx = a->position.x - agent.position.x;
        const float dy = a->position.y - agent.position.y;
        // The larger offset picks the axis, and a tie goes to north or south.
        if (std::fabs(dy) >= std::fabs(dx))
            score[dy > 0.0f ? north : south] -= weight;
        else
            score[dx > 0.0f ? east : west] -= weight;
    }
}

} // namespace

void Agent::flee(const qorVector& point) {
    Battle_context& battle = current_battle();
    // An all-zero point means no destination, so the scene's origin cannot be asked for.
    if (point.x != 0.0f || point.y != 0.0f || point.z != 0.0f) {
        ai.state = ai_state_fleeing;
        is_retreating = 1;
        ai.saved_destination = point;
        find_random_position_near(point, 0.0f);
    } else {
        // Only the edge search is refused to the player's agent and to one already fleeing; a
        // given point sets a new course even then.
        if (id == battle.player_agent || ai.state == ai_state_fleeing) return;
        ai.state = ai_state_fleeing;
        is_retreating = 1;
        float score[edge_count] = {};
        weigh_enemies(*this, battle, score);
        const float extent = battle.scene_max_y - battle.scene_min_y;
        const float to_edge[edge_count] = {position.y - battle.scene_min_y, battle.scene_max_y - position.y,
                                           position.x - battle.scene_min_x, battle.scene_max_x - position.x};
        int best = south;
        float best_total = 0.0f;
        for (int e = south; e < edge_count; ++e) {
            // Nearness and enemies make one whole number: with an extent of 200, an edge 50 away
            // and a score of -2.5, 6 - 2.5 is cut to 3. Equal totals keep the earlier edge.
            const float total = std::trunc(0.04f * (extent - to_edge[e]) + score[e]);
            // South is taken unconditionally, since the totals may all be negative.
            if (e == south || total > best_total) {
                best = e;
                best_total = total;
            }
        }
        qorVector target = position;
        switch (best) {
        case south:
            target.y = battle.scene_min_y;
            break;
        case north:
            target.y = battle.scene_max_y;
            break;
        case west:
            target.x = battle.scene_min_x;
            break;
        default:
            target.x = battle.scene_max_x;
            break;
        }
        if (battle.scene) {
            const float ground = battle.scene->get_ground_height_at(target);
            if (ground != no_ground_height) target.z = ground;
        }
        ai.saved_destination = target;
        find_random_position_near(target, 0.0f);
    }
    ai.movement_mode = 1;
    // A start burst.
    speed[0] *= 1.333f;
    speed[1] *= 1.333f;
    ai.goal_kind |= 0x20;
}
