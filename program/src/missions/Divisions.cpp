/*
 * Groups agents into their teams' divisions, merges divisions ordered to the same spot and works
 * out each agent's formation place and each division's facing. update_divisions refreshes followed
 * positions on every call and does the rest once per interval, in passes whose order matters:
 * counts give ranks, order positions give merge links, links shift the ranks, and only then are
 * places and facings set. The passes hand results on through the divisions' own fields and each
 * agent's division_rank. The last pass recounts how many agents target each agent.
 */
#include "program/src/missions/Mission.h"

#include "program/src/combat/Team_relations.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t division_interval_ticks = 110000;
// Compared with a squared length, so order positions less than 1 apart merge.
constexpr float merge_distance_squared = 1.0f;
constexpr std::int64_t facing_settle_ticks = 10 * ticks_per_unit;

// Bounded by the size of teams too, so loops up to this count can index teams directly.
int visited_team_records(const Mission& mission) {
    return std::min(mission.is_multiplayer ? multiplayer_team_record_count : single_player_team_record_count,
                    static_cast<int>(mission.teams.size()));
}

// The division an agent holds a place in, null unless the agent is alive in a valid division.
Division* member_division(Mission& mission, const Agent& agent, int& team_record) {
    // An agent that isn't alive leaves team_record unwritten, so callers read it only after a
    // non-null result.
    if (agent.life_state != life_alive) return nullptr;
    team_record = agent.get_team_record_index();
    if (team_record < 0 || team_record >= static_cast<int>(mission.teams.size())) return nullptr;
    return mission.teams[team_record].division_at(agent.get_division());
}

// Follows merge links from a division to the root of its formation; a loop of links stops after the
// team's division count, where the chain would repeat. visit sees every division passed after start.
template <class Visit> Division& formation_root(Team& team, Division& start, Visit visit) {
    Division* d = &start;
    for (std::size_t steps = 0; steps < team.divisions.size(); ++steps) {
        Division* next = team.division_at(d->merge_link);
        if (!next) break;
        d = next;
        visit(*d);
    }
    return *d;
}

// Ranks outside formation_data read as no rider, so place_in_formation can ask about places that
// don't exist.
bool rider_flag(const Division& root, int rank) {
    return rank >= 0 && rank < division_formation_data_size && root.formation_data[rank] != 0;
}

// The number of consecutive ranks in one column. A result below 2, including 0 from rows, makes
// place_in_formation use a single line and so never divide by zero.
int formation_files(const Division& root) {
    if (module_settings.use_advanced_formation != 0) return root.rows;
    switch (root.spacing_code) {
    case 1:
        return 4;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 1;
    }
}

// Depth is a running sum in the root's depth_cursor, so call order matters: the rank that opens a
// column resets the cursor and those after it step back from there. With 3 per column and 7
// agents, rank 4 has q 1 and p 1, so its file is 3 - 3 = 0.
void place_in_formation(Agent& agent, Division& root, int total) {
    const int r = agent.division_rank;
    const int c = formation_files(root);
    if (c < 2) {
        // Four agents get files -2, -1, 0 and 1.
        agent.ai.formation_file = static_cast<float>(r) - static_cast<float>(total) * 0.5f;
        agent.ai.formation_rank = 0.0f;
        return;
    }
    const int q = r / c;
    const int m = r % c;
    // Columns stand two files apart and odd places shift by one, so successive rows are staggered.
    const int p = m % 2;
    const float rows = static_cast<float>(total) / static_cast<float>(c);
    const int k_rows = static_cast<int>(std::ceil(rows > 0.0f ? rows + 1e-8f : rows - 1e-8f));
    agent.ai.formation_file = static_cast<float>(p + 2 * q) - static_cast<float>(2 * k_rows) * 0.5f;
    if (m == 0) {
        agent.ai.formation_rank = 0.0f;
        root.depth_cursor = 0.0f;
        return;
    }
    float step = 1.0f;
    // With rank r - 1, this is the other place diagonally ahead: for c = 3, rank 5 looks at 4 and
    // 1, rank 4 at 3 and 6. A rider in either makes the step back 3 instead of 1.
    const int beside = p == 0 ? r - c - 1 : r + c - 1;
    if (c + r < division_formation_data_size && (rider_flag(root, r - 1) || rider_flag(root, beside)))
        step = 3.0f;
    root.depth_cursor -= step;
    agent.ai.formation_rank = root.depth_cursor;
}

} // namespace

void Mission::follow_division_agents() {
    const int records = visited_team_records(*this);
    for (int t = 0; t < records; ++t) {
        if (!is_team_record_active(t)) continue;
        for (Division& d : teams[t].divisions) {
            if (d.movement_order != order_follow) continue;
            Agent* followed = agent_at(d.followed_agent);
            if (!followed) continue;
            // Runs on every update, ahead of the timer test, so the order keeps up with the
            // followed agent between full passes.
            d.order_position = followed->position;
            clamp_to_scene_bounds(d.order_position);
            d.order_face = followed->update_ai_mesh_face();
            d.goal_vector = followed->movement_dir;
        }
    }
}

void Mission::update_divisions() {
    follow_division_agents();
    if (division_timer.get_elapsed_time() < 0.0f) return;
    // The start is set ahead of the clock, so the elapsed time stays negative until the interval
    // has passed.
    division_timer.start = Clocks[division_timer.clock_index] + division_interval_ticks;

    const int records = visited_team_records(*this);
    for (int t = 0; t < records; ++t) {
        if (!is_team_record_active(t)) continue;
        for (Division& d : teams[t].divisions) {
            d.member_count = 0;
            d.centre = {};
            d.merge_link = -1;
        }
    }

    int record = 0;
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        if (!agent.is_human()) continue;
        Division* d = member_division(*this, agent, record);
        if (!d) continue;
        // Zero-based, in pool order within the agent's own division.
        agent.division_rank = d->member_count++;
        d->centre.x += agent.position.x;
        d->centre.y += agent.position.y;
        d->centre.z += agent.position.z;
    }

    for (int t = 0; t < records; ++t) {
        if (!is_team_record_active(t)) continue;
        std::vector<Division>& divisions = teams[t].divisions;
        const int n = static_cast<int>(divisions.size());
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                // Only lower indices write a division's link, so i's link is settled when the
                // outer loop reaches it and links lead straight to a root. If 1 lies near 0 and 2
                // near 1, both end up linked to 0.
                const qorVector gap = divisions[i].order_position.subtract(divisions[j].order_position);
                if (gap.length_squared() < merge_distance_squared)
                    divisions[j].merge_link = divisions[i].merge_link == -1 ? i : divisions[i].merge_link;
            }
        for (Division& d : divisions)
            if (d.member_count > 0) {
                const float inverse = 1.0f / static_cast<float>(d.member_count);
                d.centre = {d.centre.x * inverse, d.centre.y * inverse, d.centre.z * inverse, 0.0f};
            }
    }

    // Needs the counts and links above. With 5 members in the root, ranks 0 and 1 of a division
    // linked to it become 5 and 6.
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        if (agent.is_horse_agent()) continue;
        Division* d = member_division(*this, agent, record);
        if (!d) continue;
        Division& root = formation_root(teams[record], *d, [&agent](const Division& passed) {
            agent.division_rank += passed.member_count;
        });
        const int rank = agent.division_rank;
        if (rank >= 0 && rank < division_formation_data_size)
            root.formation_data[rank] = agent_at(agent.horse_id) ? 1 : 0;
    }

    // A separate pass, because a place can depend on the rider flag of a higher rank.
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        if (agent.is_horse_agent()) continue;
        Division* d = member_division(*this, agent, record);
        if (!d) continue;
        int total = d->member_count;
        Division& root = formation_root(teams[record], *d,
                                        [&total](const Division& passed) { total += passed.member_count; });
        place_in_formation(agent, root, total);
    }

    face_divisions(records);

    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        agents.record_at(id)->attacker_count = 0;
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        if (Agent* target = agent_at(agents.record_at(id)->ai.target_agent)) ++target->attacker_count;
}

void Mission::face_divisions(int records) {
    for (int t = 0; t < records; ++t) {
        if (!is_team_record_active(t)) continue;
        int side = t;
        if (is_multiplayer) {
            if (t >= spare_team_record) continue;
            side = program_context().session().player_team(t);
            if (side != 0 && side != 1) continue;
        } else if (side >= mission_relation_team_count) {
            continue;
        }
        std::vector<Division>& divisions = teams[t].divisions;
        const int n = static_cast<int>(divisions.size());
        for (int di = 0; di < n; ++di) {
            Division& d = divisions[di];
            // Links point to a lower index, so the leader's facing has already been updated in
            // this loop.
            if (const Division* leader = teams[t].division_at(d.merge_link)) {
                d.order_direction = leader->order_direction;
                continue;
            }
            // An empty division still needs a facing when others link to it, since they copy it.
            if (d.member_count == 0 &&
                std::none_of(divisions.begin(), divisions.end(),
                             [di](const Division& other) { return other.merge_link == di; }))
                continue;
            qorVector v{};
            for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
                const Agent& enemy = *agents.record_at(id);
                if (enemy.life_state != life_alive || enemy.is_horse_agent()) continue;
                if (team_relations[side].relation[enemy.get_team()] != -1) continue;
                const qorVector to_enemy = enemy.position.subtract(d.order_position);
                // Between 2 and 400 enemies pull about equally whatever their distance; one at 1
                // pulls half as much, one at 800 twice.
                const float distance = std::clamp(to_enemy.length(), 2.0f, 400.0f);
                v.x += to_enemy.x / distance;
                v.y += to_enemy.y / distance;
            }
            qorVector& facing = d.order_direction;
            if (v.length() > 1e-11f) {
                qorVector dir = v;
                dir.normalize();
                if (facing.length_squared() < 0.5f)
                    facing = dir;
                else if (module_settings.can_crouch != 0) {
                    // More than about 18 degrees off, the facing swings past the new direction by
                    // half the difference: (1, 0) towards (0, 1) gives (-0.5, 1.5) before
                    // normalizing. Without this setting, a turn under about 72 degrees is blended
                    // in by a fifth per pass and a wider one is taken at once.
                    if (dot_product(facing, dir) < 0.95f) facing = dir.add(dir.subtract(facing).scaled(0.5f));
                } else if (dot_product(facing, dir) > 0.3f)
                    facing = dir.scaled(0.2f).add(facing.scaled(0.8f));
                else
                    facing = dir;
                facing.normalize();
            } else if (Clocks[mission_clock] > facing_settle_ticks && facing.length_squared() < 0.5f) {
                facing.normalize(); // a zero facing becomes (0, 1, 0)
            }
        }
    }
}
