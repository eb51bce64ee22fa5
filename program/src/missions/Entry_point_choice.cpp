/*
 * Scores an entry point as a product of separate factors, so one poor factor pulls down the whole
 * score and a zero rules the point out. Both public functions first copy the living agents into a
 * list, and the terms read that list instead of walking the pool for each entry.
 * choose_entry_point adds random sampling and a small random factor, while entry_point_terms gives
 * the plain product. Distances are mostly kept squared, so the limits in the terms are squares
 * too.
 */
#include "program/src/missions/Entry_point_choice.h"

#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int sampled_entry_points = 64;
constexpr int read_markers = 10;
// A squared distance, 500 on a side; it stands for "nobody there".
constexpr float far_distance = 250000.0f;

struct Taking_part {
    qorVector position;
    std::int64_t team;
};

float distance_squared(const qorVector& a, const qorVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Reads the current frame, which advance_entry_spawn_position moves as spawns are handed out. The
// index isn't checked here.
const qorVector& entry_origin(const Mission& mission, int i) {
    return mission.entry_points[i].current.o;
}

// Agents that count: living humans, in pool order.
void collect_agents(const Mission& mission, std::vector<Taking_part>& out) {
    out.clear();
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& agent = *mission.agents.record_at(id);
        if (agent.is_horse_agent() || agent.life_state != life_alive) continue;
        out.push_back({agent.position, agent.team});
    }
}

// Loses up to 0.2 as the nearest own marker goes from 40 to 170 away, and up to 0.6 as the nearest
// other marker comes closer than 130. An own marker at 105 and no other gives 1 - 0.5 * 0.2 = 0.9.
// With no own marker the -1 ends up clamped to 40, which costs nothing.
float marker_term(const Mission& mission, const qorVector& p, std::int64_t team) {
    const int own_kind = team == 0 || team == 1 ? mission.team_marker_kinds[team] : -1;
    float own = -1.0f;
    float enemy = far_distance;
    if (mission.team_marker_kinds[0] >= 0 || mission.team_marker_kinds[1] >= 0) {
        for (int i = 0; i < read_markers && mission.team_markers[i] >= 0; ++i) {
            const Mission_object_record* marker =
                mission.mission_objects.checked_record_at(mission.team_markers[i]);
            if (!marker || !marker->in_use) continue;
            const float d = distance_squared(marker->frame.o, p);
            if (marker->sub_kind_id == own_kind) {
                if (own < 0.0f || d < own) own = d;
            } else if (d < enemy) {
                enemy = d;
            }
        }
    }
    const float c = std::clamp(std::sqrt(std::fabs(own)), 40.0f, 170.0f);
    const float e = std::min(enemy, 16900.0f);
    return 1.0f - (c - 40.0f) / 130.0f * 0.2f - (1.0f - e / 16900.0f) * 0.6f;
}

// Steps at 3, 4, 6 and 8 from the closest enemy, given squared.
float crowding_class(float en1) {
    if (en1 < 9.0f) return 0.2f;
    if (en1 < 16.0f) return 0.4f;
    if (en1 < 36.0f) return 0.6f;
    if (en1 < 64.0f) return 0.8f;
    return 1.0f;
}

// Terms B and C from the agents around p.
void agent_terms(const std::vector<Taking_part>& agents, const qorVector& p, std::int64_t team,
                 std::uint32_t flags, float& b_term, float& c_term) {
    float b = 1.0f;
    bool blocked = false;
    float own1 = far_distance, own2 = far_distance, en1 = far_distance, en2 = far_distance;
    const bool all_enemies = (flags & entry_all_enemies) != 0;
    for (const Taking_part& a : agents) {
        const float d = distance_squared(a.position, p);
        // With entry_all_enemies set, teammates take the enemy branch, so own1 and own2 stay at
        // far_distance. An agent close enough to block isn't entered in the kept distances.
        if (!all_enemies && a.team == team) {
            if (d < 0.64f) {
                blocked = true;
                b = 0.12f;
            } else if (d < own1) {
                own2 = own1;
                own1 = d;
            }
        } else if (d < 4.0f) {
            blocked = true;
            b = 0.0f;
        } else if (d < en1) {
            en2 = en1;
            en1 = d;
        }
    }
    const float cls = crowding_class(en1);
    b *= cls;
    if (!blocked) {
        const bool half = (flags & entry_half_crowding) != 0;
        const float w1 = half ? 0.1f : 0.2f;
        const float w2 = half ? 0.06f : 0.12f;
        // Enemies cost more the closer they are within 30, teammates the farther they are from 30
        // up to 50. With no agents at all the enemy parts are 0 and the teammate parts full: 1 -
        // 0.2 - 0.12 = 0.68, or 0.84 with entry_half_crowding.
        b -= cls * w1 * (900.0f - std::min(en1, 900.0f)) / 900.0f;
        b -= cls * w2 * (900.0f - std::min(en2, 900.0f)) / 900.0f;
        b -= cls * w1 * std::min(1.0f, (std::max(own1, 900.0f) - 900.0f) / 1600.0f);
        b -= cls * w2 * std::min(1.0f, (std::max(own2, 900.0f) - 900.0f) / 1600.0f);
    }
    float c = 1.0f;
    // Starts at 30 and is full at about 153, where c is down to 0.3.
    if (flags & entry_far_enemy_penalty)
        c = 1.0f - 0.42f * std::min(1.0f, (std::max(en1, 900.0f) - 900.0f) / 22500.0f) -
            0.28f * std::min(1.0f, (std::max(en2, 900.0f) - 900.0f) / 22500.0f);
    b_term = b;
    c_term = c;
}

float height_term(const Mission& mission, const qorVector& p, std::int64_t team, std::uint32_t flags) {
    const Terrain_height_grid* grid = mission.scene ? mission.scene->terrain_height_grid : nullptr;
    const float h = p.z - (grid ? grid->sample(p.x, p.y) : 0.0f);
    // Returns before the low-ground flags are looked at, so this flag overrides them. The loss is
    // half a point per unit above 0.1, stopping at 0.001.
    if (flags & entry_height_above_ground)
        return h > 0.1f ? 1.0f - std::min(0.999f, (h - 0.1f) * 0.5f) : 1.0f;
    const bool guard_low =
        (team == 0 && (flags & entry_team_0_not_low)) || (team == 1 && (flags & entry_team_1_not_low));
    // At height 1.5 the factor is 0.75, on the ground 0.5.
    return guard_low && h < 3.0f ? 1.0f - (3.0f - h) / 3.0f * 0.5f : 1.0f;
}

// Term E: distance from one fixed entry point, at least the floor.
float far_term(const Mission& mission, const qorVector& p, int reference, float floor) {
    // With a floor of 4225 the term is 0 up to 65 from the reference and 1 from 85 on.
    const float d = std::min(distance_squared(p, entry_origin(mission, reference)), 7225.0f);
    const float v = d < floor ? floor : d;
    return 1.0f - (7225.0f - v) / 3000.0f;
}

float distance_term(const Mission& mission, const qorVector& p, std::int64_t team, std::uint32_t flags) {
    // The first matching flag wins: a team 1 call with both of its flags set measures from entry
    // 66 only.
    if (team == 0 && (flags & entry_team_0_far_from_32)) return far_term(mission, p, 32, 4252.0f);
    if (team == 1 && (flags & entry_team_1_far_from_66)) return far_term(mission, p, 66, 4225.0f);
    if (team == 1 && (flags & entry_team_1_far_from_0)) return far_term(mission, p, 0, 4225.0f);
    return 1.0f;
}

float near_term(const Mission& mission, const qorVector& p, std::int64_t team, std::uint32_t flags) {
    auto clamped = [&](int reference, float high) {
        return std::clamp(distance_squared(p, entry_origin(mission, reference)), 2500.0f, high);
    };
    // Full score within 50 of the reference, falling to 0.2 at 80; the entry 66 case falls to 0.05
    // at 75.
    if (team == 0 && (flags & entry_team_0_near_0))
        return 1.0f - (clamped(0, 6400.0f) - 2500.0f) * 0.8f / 3900.0f;
    if (team == 0 && (flags & entry_team_0_near_66))
        return 1.0f - (clamped(66, 5625.0f) - 2500.0f) * 0.95f / 3125.0f;
    if (team == 1 && (flags & entry_team_1_near_32))
        return 1.0f - (clamped(32, 6400.0f) - 2500.0f) * 0.8f / 3900.0f;
    return 1.0f;
}

// The product of the terms in the order the score multiplies them, after the random factor.
float terms(const Mission& mission, const std::vector<Taking_part>& agents, int entry, std::int64_t team,
            std::uint32_t flags, float factor) {
    const qorVector& p = entry_origin(mission, entry);
    float b = 1.0f, c = 1.0f;
    agent_terms(agents, p, team, flags, b, c);
    return factor * b * c * distance_term(mission, p, team, flags) * near_term(mission, p, team, flags) *
           height_term(mission, p, team, flags) * marker_term(mission, p, team);
}

} // namespace

float entry_point_terms(const Mission& mission, int entry, std::int64_t team, std::uint32_t flags) {
    std::vector<Taking_part> agents;
    collect_agents(mission, agents);
    return terms(mission, agents, entry, team, flags, 1.0f);
}

int choose_entry_point(const Mission& mission, std::int64_t team, std::uint32_t flags) {
    // Kept between calls to reuse its storage; collect_agents empties it first.
    static thread_local std::vector<Taking_part> agents;
    collect_agents(mission, agents);
    const std::size_t n = agents.size();
    // Each entry is scored with a chance of one in k, so more agents mean fewer entries tried:
    // about 32 per pass below 8 agents, about 11 from 64 on.
    const int k = n < 8 ? 2 : n < 16 ? 3 : n < 32 ? 4 : n < 64 ? 5 : 6;
    float best_score = -1000000.0f;
    int best = -1;
    for (int pass = 0; pass < 2; ++pass) {
        // A second sample is drawn only when the first found nothing scoring 0.2 or more. It keeps
        // the best so far, which a new entry must beat outright.
        if (pass == 1 && best_score >= 0.2f) break;
        for (int i = 0; i < sampled_entry_points; ++i) {
            if (i == best || random_int(k) != 0) continue;
            const float score = terms(mission, agents, i, team, flags, 1.0f - 0.1f * random_float());
            if (score > best_score) {
                best_score = score;
                best = i;
            }
        }
    }
    return best;
}
