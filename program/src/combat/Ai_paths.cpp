// Movement goals and the agent's path: whether a new goal still fits the path followed, the path
// build (joining another agent's path toward nearly the same place, or a search of the navigation
// mesh), and the cursor that moves along the path as the agent walks.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Team.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Goal setters, a path builder and a cursor share the path fields in the agent's ai record.
// Setting a goal first weighs it against the old one, which raises path_request or clears
// path_valid, and only then overwrites the goal fields. compute_path fills path_faces and
// path_slots, either from another agent's path or from the mesh search, and reports success by its
// return value without touching those two flags. advance_path_cursor then moves at most one slot
// per call and clears path_valid once the path is used up.
float distance(const qorVector& a, const qorVector& b) {
    const qorVector d = a.subtract(b);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

float planar_distance(const qorVector& a, const qorVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

qorVector slot_point(const Path_slot& slot) {
    return {slot.x, slot.y, slot.z, 0.0f};
}

// Horses and riders search with the horseback costs and join only each other's paths.
bool on_horseback(const Agent& agent) {
    return agent.is_horse == 1 || agent.horse_id >= 0;
}

// The path stays when its end still serves the new goal; otherwise a new one is asked for.
// also_keep: the caller's own reason to keep it.
void keep_or_drop_path(Agent& agent, const qorVector& goal, const AI_mesh_face* face, bool also_keep) {
    Agent_ai& ai = agent.ai;
    // Two null faces compare equal too, so an agent and a goal that both lack a face also take
    // this branch.
    if (face == agent.update_ai_mesh_face()) {
        ai.path_valid = 0; // walks straight there
        return;
    }
    if (ai.path_valid == 0) {
        ai.path_request = 1;
        return;
    }
    // These defaults make the distance test below fail (1 < 0), so with a path_count out of range
    // only an unchanged goal face or also_keep can save the path.
    float from_end = 1.0f;
    float from_agent = 0.0f;
    if (ai.path_count >= 1 && ai.path_count <= ai_path_capacity) {
        from_end = distance(slot_point(ai.path_slots[ai.path_count - 1]), goal);
        from_agent = distance(agent.position, goal);
    }
    // The tolerance grows with the distance still to go: 50 from the goal the path may end up to 6
    // away from it, at 5 only 0.6. ai.goal_face must still be the former goal's face here.
    if (from_end < 0.12f * from_agent || face == ai.goal_face || also_keep) {
        ai.path_request = 0;
    } else {
        ai.path_request = 1;
        ai.path_valid = 0;
    }
}

// The best place to join another agent's path toward nearly the same goal: a path slot within reach
// that the agent can walk to in a straight line.
struct Join {
    const Agent* donor = nullptr;
    int start = 0;
};

Join find_path_to_join(Agent& agent, Battle_context& battle, float goal_distance) {
    const Agent_ai& ai = agent.ai;
    // For a goal 100 away, reach is 12.5 and budget 11.25. reach bounds how far the donor's path
    // may end from the goal, budget what getting onto that path may cost.
    const float reach = 0.1f * goal_distance + 2.5f;
    const float budget = 0.3f * reach + 7.5f;
    const AI_mesh_face* own = agent.update_ai_mesh_face();
    const float own_to_goal = planar_distance(agent.position, ai.goal_position);
    float best = 0.0f;
    Join join;
    // Records lie tens of kilobytes apart: the use flag and the path's count of the ones some ids on
    // are asked for while this one is read, and the last path slot of the ones a third as far on
    // (most records are passed over at once, so the distances are long).
    constexpr int ahead = 24;
    // The look-ahead reads records without asking is_valid, so it is held to the capacity as well
    // as the count.
    const int scan_count = std::min(battle.agents.count, battle.agents.capacity);
    for (int id = 0; id < battle.agents.count; ++id) {
        if (id + ahead < scan_count) {
            const Agent& next = *battle.agents.record_at(id + ahead);
            __builtin_prefetch(&next.in_use);
            __builtin_prefetch(&next.ai.path_valid);
            __builtin_prefetch(&next.ai.path_count);
        }
        if (id + ahead / 3 < scan_count) {
            const Agent_ai& next = battle.agents.record_at(id + ahead / 3)->ai;
            // The count is checked before it is used as an index, since the record ahead may hold
            // no usable path.
            if (next.path_valid != 0 && next.path_count >= 3 && next.path_count <= ai_path_capacity)
                __builtin_prefetch(&next.path_slots[next.path_count - 1]);
        }
        if (!battle.agents.is_valid(id)) continue;
        const Agent& q = *battle.agents.record_at(id);
        const Agent_ai& path = q.ai;
        const int w = path.path_count;
        if (path.path_valid == 0 || w < 3 || w > ai_path_capacity) continue;
        const float end_to_goal = distance(slot_point(path.path_slots[w - 1]), ai.goal_position);
        if (!(end_to_goal < reach)) continue;
        if (&q == &agent || on_horseback(q) != on_horseback(agent)) continue;
        const float q_to_goal = planar_distance(q.position, ai.goal_position);
        // Only a donor farther from the goal than this agent adds cost: 60 against 50 gives 10,
        // while a donor nearer the goal gives 0.
        const float behind = q_to_goal > own_to_goal ? q_to_goal - own_to_goal : 0.0f;
        // The last start leaves three slots to copy: with w = 5, i runs from 0 to 2. This is why
        // paths shorter than three were passed over above.
        for (int i = 0; i <= w - 3; ++i) {
            const qorVector point = slot_point(path.path_slots[i]);
            const float climb = std::fabs(agent.position.z - point.z);
            const float away = distance(agent.position, point);
            // Height counts double on top of its share in the distance. With a budget of 11.25, a
            // slot 4 away with a climb of 1 and a donor 2 behind costs 8 and passes.
            if (!(away + behind + 2.0f * climb < budget)) continue;
            const float score = (reach - end_to_goal) + 2.0f * (budget - away + behind + 2.0f * climb);
            // The mesh walk is tested only for a slot that would beat the best so far. On equal
            // scores the earlier one stays.
            if (score > best &&
                battle.ai_mesh.is_straight_walk(own, agent.position, path.path_faces[i], point, 10)) {
                best = score;
                join.donor = &q;
                join.start = i;
            }
        }
    }
    return join;
}

// Whether more than limit agents are in use: the count stops there.
bool more_agents_in_use_than(const Battle_context& battle, int limit) {
    int n = 0;
    for (int id = 0; id < battle.agents.count && n <= limit; ++id)
        n += battle.agents.is_valid(id) ? 1 : 0;
    return n > limit;
}

} // namespace

// Spreads agents across an edge by their formation file, keeping the result from 0.2 to 0.8, clear
// of the edge's ends. File 3 gives 103 * 0.09 = 9.27, whose fraction 0.27 becomes 0.362; the next
// file lies 0.054 farther on until the fraction wraps.
float Agent::get_lane_fraction() const {
    const float v = std::fabs(ai.formation_file + 100.0f) * 0.09f;
    return 0.2f + 0.6f * (v - std::floor(v));
}

void Agent::set_movement_goal(const qorVector& position, const AI_mesh_face* face) {
    // Must come before the assignments below, because it compares the new face with the goal_face
    // still stored from the former goal.
    keep_or_drop_path(*this, position, face, false);
    ai.goal_agent = -1;
    ai.goal_position = position;
    ai.goal_velocity = {};
    ai.goal_face = face;
    ai.goal_kind = 1;
    ai.path_failed = 0;
}

void Agent::update_path_to_agent(int agent) {
    Battle_context& battle = current_battle();
    Agent* chased = battle.agent_at(agent);
    if (!chased) return;
    const AI_mesh_face* face = chased->update_ai_mesh_face();
    // The reference position is kept in the battle, not in the agent: compute_path writes it
    // whenever any agent builds a path toward another agent. The path is kept while the chased
    // agent stands within 12% of the current distance from that point.
    const bool near_last_build = distance(chased->position, battle.last_path_goal_agent_position) <
                                 0.12f * distance(position, chased->position);
    keep_or_drop_path(*this, chased->position, face, near_last_build);
    ai.goal_agent = agent;
    ai.goal_position = chased->position;
    ai.goal_velocity = chased->smoothed_velocity;
    ai.goal_face = face;
    ai.goal_kind = 2;
    ai.path_failed = 0;
}

void Agent::find_random_position_near(const qorVector& centre, float radius) {
    const Battle_context& battle = current_battle();
    qorVector candidate = centre;
    for (int attempt = 0; attempt < 32; ++attempt) {
        // Draws from a square around the centre: with radius 10, a random_float() of 0.75 shifts
        // the axis by 5. The height stays that of the centre.
        candidate.x = centre.x + radius * 2.0f * (random_float() - 0.5f);
        candidate.y = centre.y + radius * 2.0f * (random_float() - 0.5f);
        if (candidate.x >= battle.playable_min_x && candidate.x < battle.playable_max_x &&
            candidate.y >= battle.playable_min_y && candidate.y < battle.playable_max_y)
            break;
        // Each miss of the playable area narrows the square, drawing later tries toward the
        // centre. If all 32 miss, the last candidate is used as it is.
        radius *= 0.9f;
    }
    const qorVector moved = candidate.subtract(ai.goal_position);
    // A point within 0.001 of the present goal changes only goal_kind, so the path and its flags
    // are left alone.
    if (moved.x * moved.x + moved.y * moved.y + moved.z * moved.z < 0.000001f) {
        ai.goal_kind = 1;
        return;
    }
    const AI_mesh_face* face = nullptr;
    // The former goal's face is tried first, then find_face_near from that face, and the scene's
    // search only when both give nothing. The face may still be null when it is handed on.
    if (ai.goal_face && ai.goal_face->holds_point(candidate)) {
        face = ai.goal_face;
    } else {
        if (ai.goal_face) face = current_battle().ai_mesh.find_face_near(candidate, ai.goal_face, 2);
        if (!face && battle.scene) face = battle.scene->find_ai_mesh_face(candidate);
    }
    set_movement_goal(candidate, face);
}

void Agent::set_goal_near_point(const qorVector& centre, float radius, const AI_mesh_face* reference,
                                int step_limit) {
    qorVector c = centre;
    AI_mesh& mesh = current_battle().ai_mesh;
    for (int attempt = 0; attempt < 8; ++attempt) {
        find_random_position_near(c, radius);
        // Each try has already set a full goal through set_movement_goal, so returning here simply
        // accepts it. Without a reference or a goal face there is nothing to measure, and the
        // first try stands.
        if (!reference || !ai.goal_face || mesh.is_reachable_within(reference, ai.goal_face, step_limit))
            return;
        if (attempt == 7) return; // the last goal stands
        const qorVector& r = reference->centre;
        // Pulls the centre toward the reference face: a random_float() of 0.5 gives a factor of
        // 0.75, so a centre 20 away moves to 15. The radius starts afresh each time, since the
        // shrinking above works on a copy.
        c = r.add(c.subtract(r).scaled(0.7f + 0.1f * random_float()));
    }
}

void Agent::set_goal_near_point_for_division(const qorVector& centre, float radius) {
    Battle_context& battle = current_battle();
    const int record = get_team_record_index();
    const Division* division = battle.team_records && record < battle.team_record_count
                                   ? battle.team_records[record].division_at(get_division())
                                   : nullptr;
    // Without a division the reference is null, so the first random goal is accepted.
    set_goal_near_point(centre, radius, division ? division->order_face : nullptr, 7);
    // Has to follow the call above, because set_movement_goal clears goal_velocity.
    ai.goal_velocity = division ? division->goal_vector : qorVector{};
}

bool Agent::compute_path() {
    Battle_context& battle = current_battle();
    if (const Agent* chased = battle.agent_at(ai.goal_agent))
        battle.last_path_goal_agent_position = chased->position;
    const float goal_distance = distance(position, ai.goal_position);
    const float lane = get_lane_fraction();
    // Joining is tried only for goals more than 20 away with at least 13 agents in use; the
    // distance comes first, so near goals skip the count.
    if (goal_distance > 20.0f && more_agents_in_use_than(battle, 12)) {
        const Join join = find_path_to_join(*this, battle, goal_distance);
        if (join.donor) {
            const Agent_ai& donor = join.donor->ai;
            const int count = donor.path_count - join.start;
            for (int k = 0; k < count; ++k) {
                ai.path_faces[k] = donor.path_faces[join.start + k];
                Path_slot slot = donor.path_slots[join.start + k];
                // A slot on an edge is moved to this agent's own lane, so that joined agents do
                // not all walk the donor's line: an edge from x = 10 to x = 20 with lane 0.362
                // gives 13.62. A slot without a complete edge keeps the donor's point.
                if (slot.edge && slot.edge->vertex_a && slot.edge->vertex_b) {
                    const qorVector& a = slot.edge->vertex_a->position;
                    const qorVector& b = slot.edge->vertex_b->position;
                    slot.x = a.x + (b.x - a.x) * lane;
                    slot.y = a.y + (b.y - a.y) * lane;
                    slot.z = a.z + (b.z - a.z) * lane;
                }
                ai.path_slots[k] = slot;
            }
            ai.path_cursor = 0;
            ai.path_count = count;
            return count > 0;
        }
    }
    // Cleared first so that a missing start or goal face, which skips the search, ends as a failed
    // path and not as the old one.
    ai.path_count = 0;
    const AI_mesh_face* own = update_ai_mesh_face();
    if (own && ai.goal_face)
        battle.ai_mesh.find_path(own, ai.goal_face, ai.path_faces, ai.path_slots, ai.path_count,
                                 ai.search_expansions, on_horseback(*this) ? 1 : 0, lane);
    ai.path_cursor = 0;
    ai.path_failed = ai.path_count < 1 ? 1 : 0;
    ai.path_goal_face = ai.goal_face;
    return ai.path_count > 0;
}

void Agent::advance_path_cursor(bool near_mode) {
    const int kind = ai.goal_kind & 0x3;
    if (ai.path_valid == 0 || (kind != 1 && kind != 2)) return;
    // Guards the index path_count - 1 below.
    if (ai.path_count < 1 || ai.path_count > ai_path_capacity) return;
    const AI_mesh_face* own = update_ai_mesh_face();
    // Standing on the path's last face ends the path, whatever the cursor says.
    if (own == ai.path_faces[ai.path_count - 1]) {
        ai.path_request = 0;
        ai.path_valid = 0;
        return;
    }
    if (own && own->holds_point(position)) {
        // Past the last slot the goal itself is the next point: with four slots and the cursor at
        // 3, next is 4 and the walk is tested against goal_position and goal_face.
        const int next = ai.path_cursor + 1;
        qorVector point = ai.goal_position;
        const AI_mesh_face* face = ai.goal_face;
        if (next < ai.path_count) {
            point = slot_point(ai.path_slots[next]);
            face = ai.path_faces[next];
        }
        const float reach = near_mode ? 16.0f : 50.0f;
        const float away = distance(position, point);
        const float climb = std::fabs(position.z - point.z);
        bool beside = face == own;
        for (int i = 0; i < own->num_vertices && i < 4; ++i)
            beside = beside || (face && own->neighbours[i] == face);
        // Climb weighs tenfold: in near mode a point 5 away and 1 higher counts 15 and is within
        // 16, but at 1.2 higher it counts 17 and is not. A next face that is the agent's own or a
        // neighbour waives the distance, never the straight walk.
        if ((reach > away + 10.0f * climb || beside) &&
            current_battle().ai_mesh.is_straight_walk(own, position, face, point, 10))
            ++ai.path_cursor;
    }
    // Reached when the step above was the one toward the goal itself. The cursor goes back to 0 so
    // that it does not stay past the end of the path.
    if (ai.path_cursor >= ai.path_count) {
        ai.path_cursor = 0;
        ai.path_request = 0;
        ai.path_valid = 0;
    }
}
