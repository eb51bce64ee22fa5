// Scans over every agent record of a battle, in id order, for the AI and combat code that weighs every
// agent against one: records tens of kilobytes apart lie in different pages, which no hardware
// prefetcher crosses, so the scan asks for the next chunk's first two lines (the record's head and
// its placement: in use, horse, life state, team, position, crouch, velocity) while this one is read.
#pragma once

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Id_pool.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

// Visits every record below the pool's count as visit(record, id); records not in use are visited
// too, and the caller tests in_use. A visit that answers bool ends the scan by answering false.
// head_too false asks ahead for the placement line alone (a scan that mostly stops at the position).
template <class Visit>
void scan_agent_records(const Id_pool<Agent>& pool, Visit&& visit, bool head_too = true) {
    // Ids at or past the capacity have no record (and are no agents).
    const int scan_count = std::min(pool.count, pool.capacity);
    for (int first = 0; first < scan_count; first += id_pool_chunk_size) {
        const Agent* chunk = pool.record_at(first);
        const int in_chunk = std::min(id_pool_chunk_size, scan_count - first);
        if (first + id_pool_chunk_size < scan_count) {
            const Agent* next = pool.record_at(first + id_pool_chunk_size);
            const int ahead = std::min(id_pool_chunk_size, scan_count - first - id_pool_chunk_size);
            for (int k = 0; k < ahead; ++k) {
                if (head_too) __builtin_prefetch(&next[k]);
                __builtin_prefetch(&next[k].position);
            }
        }
        for (int k = 0; k < in_chunk; ++k) {
            if constexpr (std::is_same_v<decltype(visit(chunk[k], first + k)), bool>) {
                if (!visit(chunk[k], first + k)) return;
            } else {
                visit(chunk[k], first + k);
            }
        }
    }
}

// Every team of a scan line's team_bit.
constexpr std::uint16_t every_team_bit = 0x1ff;

// Visits every agent in use, alive and no horse whose team's bit is in teams (a Relation_by_team's
// team_bits, or every_team_bit), in id order, as visit(line, id): from the battle's scan table while
// it is active (no record is read), else from the records.
template <class Visit>
void scan_living_humans(const Battle_context& battle, std::uint16_t teams, Visit&& visit) {
    const Id_pool<Agent>& pool = battle.agents;
    const int scan_count = std::min(pool.count, pool.capacity);
    const Agent_scan_table& table = battle.scan_table;
    if (table.active()) {
#ifndef NDEBUG
        table.verify(pool);
#endif
        const std::uint16_t* const bits = table.team_bits();
        for (int id = 0; id < scan_count; ++id)
            if (bits[id] & teams) visit(table.line(id), id);
        return;
    }
    scan_agent_records(pool, [&](const Agent& x, int id) {
        if (x.in_use == 0 || x.life_state != life_alive || x.is_horse == 1) return;
        const Agent_scan_line line = Agent_scan_line::of(x);
        if (line.team_bit & teams) visit(line, id);
    });
}

// Asks for the lines of an agent record that an agent's update reads: the record up to the AI's path
// and from the end of the path on (the path arrays, most of the record, are read only along a path).
inline void prefetch_agent_record(const Agent& agent) {
    const char* const start = reinterpret_cast<const char*>(&agent);
    const char* const path = reinterpret_cast<const char*>(&agent.ai.path_faces);
    const char* const after_path = reinterpret_cast<const char*>(&agent.ai.path_valid);
    const char* const end = reinterpret_cast<const char*>(&agent + 1);
    for (const char* line = start; line < path; line += 64)
        __builtin_prefetch(line, 1, 2);
    for (const char* line = after_path; line < end; line += 64)
        __builtin_prefetch(line, 1, 2);
}

// The stages of asking ahead for an agent's update, each reading only what the one before asked for:
// the record's lines; its body entity; the entity's skeleton; the skeleton's channels and bone frames.
// Beside them the right-hand item's meta mesh: its level lists, their arrays, their meshes; the AI's
// first queued reaction; the physics proxy and its collision object.
namespace agent_lookahead {

inline void prefetch_lines(const void* start, std::size_t bytes) {
    const char* const first = static_cast<const char*>(start);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(first + offset, 1, 2);
}
inline void prefetch_entity(const Agent& agent) {
    if (agent.body_entity) prefetch_lines(agent.body_entity, sizeof(qorStrategic_entity));
}
inline const qorSkeleton* skeleton_of(const Agent& agent) {
    if (!agent.body_entity || agent.body_entity->get_type_id() != entity_type_strategic) return nullptr;
    return static_cast<const qorStrategic_entity*>(agent.body_entity)->skeleton;
}
inline void prefetch_skeleton(const Agent& agent) {
    if (const qorSkeleton* skeleton = skeleton_of(agent)) prefetch_lines(skeleton, sizeof(qorSkeleton));
}
inline void prefetch_channels_and_bones(const Agent& agent) {
    const qorSkeleton* skeleton = skeleton_of(agent);
    if (!skeleton) return;
    prefetch_lines(skeleton->channels.data(), skeleton->channels.size() * sizeof(Animation_channel));
    // The bones' skeleton-space frames, read by the weapon, the eyes and the body's capsules.
    for (const qorBone& bone : skeleton->bones)
        prefetch_lines(&bone.skeleton_frame, sizeof(qorFrame));
}

// The right-hand item's meta mesh, whose meshes an upper-body action marks (Agent::set_action).
inline const qorMeta_mesh* right_hand_mesh(const Agent& agent) {
    const int slot = agent.wielded_item[0];
    if (slot < 0 || slot >= agent_item_slots) return nullptr;
    const int index = weapon_slot_to_mesh_index(slot);
    return index >= 0 ? agent.body_meshes[index] : nullptr;
}
inline void prefetch_right_hand_levels(const Agent& agent) {
    if (const qorMeta_mesh* meta = right_hand_mesh(agent)) prefetch_lines(&meta->levels, sizeof meta->levels);
}
inline void prefetch_right_hand_lists(const Agent& agent) {
    if (const qorMeta_mesh* meta = right_hand_mesh(agent))
        for (const std::vector<qorMesh*>& level : meta->levels)
            if (!level.empty()) prefetch_lines(level.data(), level.size() * sizeof(qorMesh*));
}
inline void prefetch_right_hand_meshes(const Agent& agent) {
    if (const qorMeta_mesh* meta = right_hand_mesh(agent))
        for (const std::vector<qorMesh*>& level : meta->levels)
            for (const qorMesh* mesh : level)
                __builtin_prefetch(&mesh->anim_time, 1, 2);
}

// The AI's first queued reaction, which applying its input reads on every update (a queue block of
// its own).
inline void prefetch_first_reaction(const Agent& agent) {
    if (!agent.ai.reactions.empty()) __builtin_prefetch(&agent.ai.reactions.front(), 1, 2);
}

} // namespace agent_lookahead

// The agent loop's look-ahead. An agent's update starts by reading its body entity, the entity's
// skeleton and the skeleton's channels, each found through the last: asked for one agent at a time,
// each would be waited for in turn. Before each update the loop asks, for the agents of its kind
// that come next, for one level more of each: the record of the fourth, the body entity of the third
// (its record asked for one update ago), the skeleton of the second, the channels and bones of the
// next. Only ids are kept between updates: every pointer is read afresh from records asked for before.
class Agent_update_lookahead {
  public:
    Agent_update_lookahead(const Id_pool<Agent>& pool, bool horses) : pool_(pool), horses_(horses) {}

    // Before the update of agent id; ids come in ascending order.
    void before_update(int id) {
        // The agents that come next were found one update ago: when the loop reaches the first of
        // them, only the last is new; any other id finds them afresh.
        if (id >= 0 && id == next_[0]) {
            for (int k = 0; k + 1 < stages; ++k)
                next_[k] = next_[k + 1];
            next_[stages - 1] = next_[stages - 2] < 0 ? -1 : next_of_kind(next_[stages - 2]);
        } else {
            int at = id;
            for (int& n : next_)
                at = n = at < 0 ? -1 : next_of_kind(at);
        }
        using namespace agent_lookahead;
        if (next_[3] >= 0) {
            prefetch_agent_record(*pool_.record_at(next_[3]));
            // The heads the next search reads.
            const int scan_count = std::min(pool_.count, pool_.capacity);
            for (int k = next_[3] + 1; k <= next_[3] + 2 && k < scan_count; ++k)
                __builtin_prefetch(pool_.record_at(k), 0, 2);
        }
        if (next_[2] >= 0) {
            prefetch_entity(*pool_.record_at(next_[2]));
            prefetch_right_hand_levels(*pool_.record_at(next_[2]));
            if (const qorCharacter_proxy* proxy = pool_.record_at(next_[2])->character_proxy)
                __builtin_prefetch(proxy, 0, 2);
        }
        // Found some updates ago: an update on the way may have ended or changed one, so each is
        // asked again before its pointers are followed.
        if (next_[1] >= 0 && of_kind(*pool_.record_at(next_[1]))) {
            prefetch_skeleton(*pool_.record_at(next_[1]));
            prefetch_right_hand_lists(*pool_.record_at(next_[1]));
            prefetch_first_reaction(*pool_.record_at(next_[1]));
            if (const qorCharacter_proxy* proxy = pool_.record_at(next_[1])->character_proxy)
                proxy->prefetch_placement(0);
        }
        if (next_[0] >= 0 && of_kind(*pool_.record_at(next_[0]))) {
            prefetch_channels_and_bones(*pool_.record_at(next_[0]));
            prefetch_right_hand_meshes(*pool_.record_at(next_[0]));
            if (const qorCharacter_proxy* proxy = pool_.record_at(next_[0])->character_proxy)
                proxy->prefetch_placement(1);
        }
    }

  private:
    static constexpr int stages = 4;

    bool of_kind(const Agent& agent) const { return agent.in_use != 0 && agent.is_horse_agent() == horses_; }
    // The next record in use after id of the loop's kind; -1 for none.
    int next_of_kind(int id) const {
        const int scan_count = std::min(pool_.count, pool_.capacity);
        for (int next = id + 1; next < scan_count; ++next)
            if (of_kind(*pool_.record_at(next))) return next;
        return -1;
    }
    int next_[stages] = {-2, -2, -2, -2};
    const Id_pool<Agent>& pool_;
    bool horses_;
};
