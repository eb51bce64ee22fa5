/*
 * Keeps a compact copy of the agent fields that scans read, so that a scan need not touch the
 * large records. activate builds every line from the pool, and after that note_agent_scan_fields
 * passes each reported write on to refresh, which rebuilds one line. Both derive the line through
 * Agent_scan_line::of, and first_out_of_step repeats that derivation to find a line whose record
 * changed without a report. The team bits are stored twice, in the line and in an array of their
 * own, and the two must agree.
 */
#include "program/src/agents/Agent_scan_table.h"

#include "program/src/agents/Battle_context.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bit for bit (a position or velocity gone NaN is still the same line).
bool same_bits(const Agent_scan_line& a, const Agent_scan_line& b) {
    // memcmp would also compare padding bytes, whose values are not defined: four floats, two
    // single bytes and one 16-bit field make exactly 20.
    static_assert(sizeof(Agent_scan_line) == 20, "no padding between the fields");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

Agent_scan_line Agent_scan_line::of(const Agent& agent) {
    Agent_scan_line line;
    line.x = agent.position.x;
    line.y = agent.position.y;
    line.z = agent.position.z;
    const qorVector& v = agent.smoothed_velocity;
    line.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The clamp keeps the shift below within bits 0 to 8: team 3 gives 0x10, and team -1 gives 1,
    // so a living human without a team is still nonzero.
    line.team = static_cast<std::int8_t>(agent.team >= -1 && agent.team <= 7 ? agent.team : -1);
    const bool living_human = agent.in_use != 0 && agent.life_state == life_alive && agent.is_horse != 1;
    line.team_bit = living_human ? static_cast<std::uint16_t>(1u << (line.team + 1)) : 0;
    line.crouch = agent.crouch_mode;
    return line;
}

// Lines from the count up to the capacity stay blank with team bit 0, ready for agents added
// later.
void Agent_scan_table::activate(const Id_pool<Agent>& pool) {
    lines_.assign(static_cast<std::size_t>(pool.capacity), Agent_scan_line{});
    team_bits_.assign(static_cast<std::size_t>(pool.capacity), 0);
    const int count = std::min(pool.count, pool.capacity);
    for (int id = 0; id < count; ++id) {
        const Agent_scan_line line = Agent_scan_line::of(*pool.record_at(id));
        lines_[static_cast<std::size_t>(id)] = line;
        team_bits_[static_cast<std::size_t>(id)] = line.team_bit;
    }
    active_ = true;
}

void Agent_scan_table::refresh(const Agent& agent) {
    const auto at = static_cast<std::size_t>(agent.id);
    if (at >= lines_.size()) {
        // Growing may move both arrays, which invalidates references from line() and the pointer
        // from team_bits().
        lines_.resize(at + 1);
        team_bits_.resize(at + 1, 0);
    }
    lines_[at] = Agent_scan_line::of(agent);
    team_bits_[at] = lines_[at].team_bit;
}

int Agent_scan_table::first_out_of_step(const Id_pool<Agent>& pool) const {
    const int count = std::min(pool.count, pool.capacity);
    for (int id = 0; id < count; ++id)
        if (static_cast<std::size_t>(id) >= lines_.size() ||
            !same_bits(line(id), Agent_scan_line::of(*pool.record_at(id))) ||
            team_bits_[static_cast<std::size_t>(id)] != line(id).team_bit)
            return id;
    return -1;
}

void Agent_scan_table::verify(const Id_pool<Agent>& pool) const {
    if (const int id = first_out_of_step(pool); id >= 0) {
        std::fprintf(stderr, "The scan table's line of agent %d is out of step with its record.\n", id);
        std::abort();
    }
}

void note_agent_scan_fields(const Agent& agent) {
    if (!has_current_battle()) return;
    Battle_context& battle = current_battle();
    // Only a record of this battle's pool has a line (a second battle's agent, a test's own record).
    if (battle.scan_table.active() && agent.id >= 0 && agent.id < battle.agents.capacity &&
        battle.agents.record_at(agent.id) == &agent)
        battle.scan_table.refresh(agent);
}
