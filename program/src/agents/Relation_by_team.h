// One agent's relation to agents that are no horses, asked of the battle's relation table once per
// team: scans over every agent would otherwise ask it the same few questions hundreds of times.
// Valid while no team or relation changes (one scan).
#pragma once

#include "program/src/agents/Agent.h"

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

  private:
    bool holds_by_agent(const Agent& other) const;
    void learn(int team);

    const Agent& self_;
    int wanted_;
    int own_team_ = -1;
    bool by_team_ = false;
    signed char known_[relation_team_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
