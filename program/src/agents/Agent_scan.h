// Scans over every agent record of a battle, in id order, for the AI and combat code that weighs every
// agent against one: records tens of kilobytes apart lie in different pages, which no hardware
// prefetcher crosses, so the scan asks for the next chunk's first two lines (the record's head and
// its placement: in use, horse, life state, team, position, crouch, velocity) while this one is read.
#pragma once

#include "program/src/agents/Agent.h"
#include "program/src/agents/Id_pool.h"

#include <algorithm>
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

// Asks for the lines of an agent record that an agent's frame reads: the record up to the AI's path
// and from the end of the path on (the path arrays, most of the record, are read only along a path).
// The frame's agent loop asks for the next agent's while it updates one: each agent's update reads
// scattered lines of a record far from the last, and would otherwise wait for each in turn.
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

// The agent loop's look-ahead: the next record in use after id that is a horse when horses is set,
// else a human, has its lines asked for. Reads only records' heads.
inline void prefetch_next_agent_to_update(const Id_pool<Agent>& pool, int id, bool horses) {
    const int scan_count = std::min(pool.count, pool.capacity);
    for (int next = id + 1; next < scan_count; ++next) {
        const Agent& agent = *pool.record_at(next);
        if (agent.in_use == 0 || agent.is_horse_agent() != horses) continue;
        prefetch_agent_record(agent);
        return;
    }
}
