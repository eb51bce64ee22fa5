// One agent's relation to agents that are no horses, asked of the battle's relation table once per
// team: scans over every agent would otherwise ask it the same few questions hundreds of times.
// Valid while no team or relation changes (one scan).
#pragma once

#include "program/src/agents/Agent.h"

#include <cstdint>

constexpr int relation_team_count = 8;

class Relation_by_team {
  public:
    // wanted: -1 enemies (is_enemy_of), 1 allies (is_ally_of).
    Relation_by_team(const Agent& self, int wanted);
    // other must not be a horse: a horse relates through its rider. Inline: scans ask it per agent.
    bool holds(const Agent& other) {
        if (!by_team_) return holds_by_agent(other);
        const int team = other.team;
        if (team < 0 || team >= relation_team_count) return false;
        if (known_[team] < 0) learn(team);
        return known_[team] != 0;
    }

    // holds for a living agent that is no horse, of the given team (a scan table's line); record()
    // gives its record, read only when self's relation overrides name agents.
    template <class Record> bool holds_team(int team, Record&& record) {
        if (!by_team_) return holds_by_agent(record());
        if (team < 0 || team >= relation_team_count) return false;
        if (known_[team] < 0) learn(team);
        return known_[team] != 0;
    }

    // The scan lines' team bits (bit team + 1) of the teams holds_team answers true for; every bit
    // when the answer is asked of each agent.
    std::uint16_t team_bits() {
        if (!by_team_) return 0x1ff;
        std::uint16_t bits = 0;
        for (int team = 0; team < relation_team_count; ++team) {
            if (known_[team] < 0) learn(team);
            if (known_[team] != 0) bits |= static_cast<std::uint16_t>(1u << (team + 1));
        }
        return bits;
    }

  private:
    bool holds_by_agent(const Agent& other) const;
    void learn(int team);

    const Agent& self_;
    int wanted_;
    int own_team_ = -1;
    bool by_team_ = false;
    signed char known_[relation_team_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
