// Who fights whom: the battle's team table, seen through a horse's rider and an agent's overrides.
#include "program/src/agents/Relation_by_team.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"

namespace {

// Team -1, which own_side gives a horse without a living rider, lies outside 0..7 and so matches
// no wanted relation. A battle with no team_relation function gives the same answer.
bool teams_relate(const Battle_context& battle, int own, int other, int wanted) {
    if (own < 0 || own > 7 || other < 0 || other > 7) return false;
    return battle.team_relation && battle.team_relation(battle, own, other) == wanted;
}

struct Side {
    const Agent* agent; // whose overrides answer; null for none
    int id;
    int team;
};

// A horse speaks for its living rider, or for nobody.
Side own_side(const Agent& a, const Battle_context& battle) {
    if (!a.is_horse_agent()) return {&a, a.id, a.team};
    const Agent* rider = battle.agent_at(a.rider_id);
    if (rider && rider->life_state == life_alive) return {rider, rider->id, rider->team};
    // With a null agent has_relation skips the overrides, and teams_relate refuses team -1, so
    // such a horse is neutral to everyone.
    return {nullptr, a.id, -1};
}

// As the other side, a horse counts as its rider's team even when the rider is dead.
Side other_side(const Agent& a, const Battle_context& battle) {
    if (!a.is_horse_agent()) return {&a, a.id, a.team};
    if (const Agent* rider = battle.agent_at(a.rider_id)) return {rider, rider->id, rider->team};
    // The horse keeps its own id here, so an override naming the horse can still match. Once a
    // rider is found, the override has to name the rider.
    return {&a, a.id, -1};
}

bool has_relation(const Agent& self, const Agent& other, int wanted) {
    const Battle_context& battle = current_battle();
    const Side own = own_side(self, battle);
    const Side them = other_side(other, battle);
    // Only self's overrides are read, so two agents can disagree about each other. The first entry
    // for the other's id settles the answer without the team table: a value of 0 for an agent of
    // an enemy team makes both is_enemy_of and is_ally_of false, hence neutral.
    if (own.agent && own.agent->has_relation_overrides) {
        const std::vector<std::int32_t>& ids = own.agent->relation_override_agents;
        const std::vector<std::int32_t>& values = own.agent->relation_override_values;
        for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i)
            if (ids[i] == them.id) return values[i] == wanted;
    }
    return teams_relate(battle, own.team, them.team, wanted);
}

} // namespace

bool Agent::is_enemy_of(const Agent& other) const {
    return has_relation(*this, other, -1);
}

bool Agent::is_ally_of(const Agent& other) const {
    return has_relation(*this, other, 1);
}

bool Agent::is_neutral_to(const Agent& other) const {
    return !is_enemy_of(other) && !is_ally_of(other);
}

void Agent::set_team(int value) {
    if (value >= -1 && value <= 7) team = value;
    // An active scan table keeps its own copy of the team; without this refresh the scans would go
    // on filtering the agent by its old team.
    note_agent_scan_fields(*this);
}

void Agent::set_relation_override(int other, int relation) {
    bool found = false;
    // An id already listed is overwritten in place, because has_relation stops at the first match
    // and a later duplicate would never be read.
    for (std::size_t i = 0; i < relation_override_agents.size() && i < relation_override_values.size(); ++i)
        if (relation_override_agents[i] == other) {
            relation_override_values[i] = relation;
            found = true;
        }
    if (!found) {
        relation_override_agents.push_back(other);
        relation_override_values.push_back(relation);
    }
    has_relation_overrides = 1;
}

void Agent::clear_relation_overrides() {
    has_relation_overrides = 0;
    relation_override_agents.clear();
    relation_override_values.clear();
}

// False also when either id has no agent, so false does not prove a relation. Only the first
// agent's overrides count.
bool are_agents_neutral(int a, int b) {
    if (!has_current_battle()) return false;
    const Battle_context& battle = current_battle();
    const Agent* first = battle.agent_at(a);
    const Agent* second = battle.agent_at(b);
    return first && second && first->is_neutral_to(*second);
}

// Own team and the presence of overrides are read once, here; holds_by_agent works both out afresh
// on each call.
Relation_by_team::Relation_by_team(const Agent& self, int wanted) : self_(self), wanted_(wanted) {
    const Side own = own_side(self, current_battle());
    own_team_ = own.team;
    by_team_ = !(own.agent && own.agent->has_relation_overrides);
}

bool Relation_by_team::holds_by_agent(const Agent& other) const {
    return has_relation(self_, other, wanted_);
}

void Relation_by_team::learn(int team) {
    known_[team] = teams_relate(current_battle(), own_team_, team, wanted_) ? 1 : 0;
}
