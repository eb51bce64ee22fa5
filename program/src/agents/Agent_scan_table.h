// What the scans over every agent (the AI's target choices, its crowd weighing, its check of allies in
// a shot's path) read of each agent, one 20-byte line an id, side by side: the records themselves lie
// tens of kilobytes apart, and such a scan would wait on two cache lines of each.
//
// The table answers for the records only while the mission's agent loop runs (it is refreshed whole
// when the loop starts); every write of a field it copies refreshes the agent's line
// (note_agent_scan_fields), and outside the loop the scans read the records. Builds with assertions
// compare every line a scan reads with its record.
#pragma once

#include "program/src/agents/Agent.h"
#include "program/src/agents/Id_pool.h"

#include <cstdint>
#include <vector>

struct Agent_scan_line {
    float x = 0.0f, y = 0.0f, z = 0.0f; // position
    float speed = 0.0f;                 // the length of smoothed_velocity
    std::int8_t team = -1;              // -1..7; -1 for a team outside them
    std::uint8_t crouch = 0;            // crouch_mode
    // For an agent in use, alive and no horse (the agents every scan weighs) bit team + 1; else 0.
    std::uint16_t team_bit = 0;

    bool living_human() const { return team_bit != 0; }

    static Agent_scan_line of(const Agent& agent);
};

class Agent_scan_table {
  public:
    bool active() const { return active_; }
    // Every line from its record, then active.
    void activate(const Id_pool<Agent>& pool);
    void deactivate() { active_ = false; }
    // The agent's line from its record (the table grows to its id).
    void refresh(const Agent& agent);
    // The line of an id below the pool's count; valid while active.
    const Agent_scan_line& line(int id) const { return lines_[static_cast<std::size_t>(id)]; }
    // The lines' team bits by id, side by side again: a scan tests these and reads only the lines
    // of the agents it weighs.
    const std::uint16_t* team_bits() const { return team_bits_.data(); }
    // The first id below the pool's count whose line differs from its record; -1 for none.
    int first_out_of_step(const Id_pool<Agent>& pool) const;
    // Aborts naming the first line that differs from its record (builds with assertions).
    void verify(const Id_pool<Agent>& pool) const;

  private:
    std::vector<Agent_scan_line> lines_;
    std::vector<std::uint16_t> team_bits_; // lines_[id].team_bit
    bool active_ = false;
};

// After a write of an agent's position, smoothed velocity, team, life state, horse flag, crouch or use:
// refreshes its
// line in the current battle's table while that is active.
void note_agent_scan_fields(const Agent& agent);
