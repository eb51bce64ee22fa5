// Division leaders: who may take a division from whom, and the division orders scripts read.
#include "program/src/combat/Team_relations.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "qor/core/Module_settings.h"

namespace {

// False between battles whatever the network role, because the mode is read from the current
// battle.
bool multiplayer() {
    return has_current_battle() && current_battle().is_multiplayer;
}

// Null covers three cases: no battle, no such agent, and an agent that is no longer alive.
// should_lead relies on this to treat a dead leader as a vacancy.
const Agent* living_agent(int id) {
    const Agent* a = has_current_battle() ? current_battle().agent_at(id) : nullptr;
    return a && a->life_state == life_alive ? a : nullptr;
}

// The hero bonus outweighs ordinary level differences: a level 20 hero scores 70, a level 30
// regular 30. An agent not run by the AI gains 1000 on top, and a troop number outside the table
// adds nothing.
int single_player_score(const Agent& a) {
    int score = 0;
    if (current_game && a.troop_no >= 0 && a.troop_no < current_game->troop_count) {
        const Troop& troop = current_game->troops[a.troop_no];
        score = troop.level + (troop.is_hero() ? 50 : 0);
    }
    if (a.controller != controller_ai) score += 1000;
    return score;
}

// An agent that belongs to a player slot scores that player's rank; the controller decides only
// for agents without a slot.
int multiplayer_score(const Agent& a) {
    Session_service& session = program_context().session();
    const int slot = session.find_player_by_agent(a.id);
    if (slot >= 0) return session.player_rank(slot);
    return a.controller == controller_ai ? 0 : 1000;
}

// Division 0 stands for any index the team does not have.
const Division* readable_division(int team_record, int division) {
    Team* team = battle_team(team_record);
    if (!team) return nullptr;
    // The limit is the default nine, not the team's own count, so index 9 reads division 0 even
    // when the team has a tenth division.
    if (division < 0 || division >= default_division_count) division = 0;
    return team->division_at(division);
}

} // namespace

bool is_team_record_active(int index) {
    // Scripts ask between battles too: the network role tells the modes apart then.
    if (!multiplayer() && current_network_role() == role_single_player)
        return index >= 0 && index < single_player_team_record_count;
    // The spare record is no player slot, so it is answered before the session is asked, and the
    // session only gets indices 0 to 249.
    if (index == spare_team_record) return true;
    return index >= 0 && index < spare_team_record && program_context().session().is_player_active(index);
}

Team* battle_team(int index) {
    if (!has_current_battle()) return nullptr;
    Battle_context& battle = current_battle();
    // A battle can be current without having any records, so the array is tested as well as the
    // index.
    if (!battle.team_records || index < 0 || index >= battle.team_record_count) return nullptr;
    return &battle.team_records[index];
}

Team* team_of(const Agent& agent) {
    return battle_team(agent.get_team_record_index());
}

bool advanced_formations() {
    return module_settings.use_advanced_formation != 0;
}

// The face is kept as a plain pointer that the division does not own, so it has to stay valid for
// as long as the order refers to it.
void Division::set_order_position(const qorVector& position, const AI_mesh_face* face,
                                  const qorVector& goal) {
    order_position = position;
    order_face = face;
    goal_vector = goal;
}

// The sum is clamped, not refused: with advanced formations a code of 4 and a delta of -2 give 2,
// raised to 3, while 4 and +5 give 9, lowered to 6. Even a delta of 0 lifts a code below the
// minimum.
void Division::change_spacing(int delta) {
    const int low = advanced_formations() ? 3 : 1;
    int value = spacing_code + delta;
    if (value < low) value = low;
    if (value > 6) value = 6;
    spacing_code = value;
}

// A vacant division is granted at once. Otherwise the candidate must beat the leader by more than
// a margin, which stops the lead from passing between agents of nearly equal score: in single
// player a leader with 30 stays against 40 and yields to 41. The leader itself never passes this
// test while alive.
bool Division::should_lead(int candidate) const {
    const Agent* current = living_agent(leader);
    if (!current) return true;
    const Agent* next = has_current_battle() ? current_battle().agent_at(candidate) : nullptr;
    if (!next) return false;
    if (multiplayer()) return multiplayer_score(*current) + 5 < multiplayer_score(*next);
    return single_player_score(*current) + 10 < single_player_score(*next);
}

// The other methods here change leaders through this one, so hosts announce each change. An
// unchanged leader returns early and sends nothing; -1 vacates the division.
void Team::set_division_leader(int d, int agent) {
    Division* division = division_at(d);
    if (!division || division->leader == agent) return;
    division->leader = agent;
    // Vacating leaves followed_agent at the last leader instead of clearing it.
    if (agent != -1) division->followed_agent = agent;
    if (is_host_role(current_network_role()) && number >= 0 && number < spare_team_record)
        program_context().host_messages().send_division_leader(number, d, agent);
}

// The agent competes for each default division separately and may win only some of them. In single
// player it also gives up divisions 9 and above unless keep_extra is set.
void Team::assign_division_leaders(int agent, bool keep_extra) {
    const int led = multiplayer() ? multiplayer_led_divisions : default_division_count;
    for (int d = 0; d < led; ++d)
        if (Division* division = division_at(d); division && division->should_lead(agent))
            set_division_leader(d, agent);
    if (multiplayer() || keep_extra) return;
    for (int d = default_division_count; d < static_cast<int>(divisions.size()); ++d)
        if (divisions[d].leader == agent) set_division_leader(d, -1);
}

// The index selects the scope: a negative one gives up every division the agent leads, 9 or more
// competes for all the default ones, and 0 to 8 competes for that division alone.
void Team::update_agent_leadership(int agent, int d, bool keep) {
    if (d < 0) {
        release_agent(agent);
    } else if (d >= default_division_count) {
        assign_division_leaders(agent, false);
    } else {
        // Releasing first leaves the agent with at most this one division. It also vacates d
        // itself if the agent led it, so d is then contested like the others and a host can send
        // two changes for it.
        if (!keep) release_agent(agent);
        if (Division* division = division_at(d); division && division->should_lead(agent))
            set_division_leader(d, agent);
    }
}

// Covers divisions beyond the default nine too. No successor is chosen, so they stay without a
// leader until an agent is next assigned.
void Team::release_agent(int agent) {
    for (int d = 0; d < static_cast<int>(divisions.size()); ++d)
        if (divisions[d].leader == agent) set_division_leader(d, -1);
}

void Team::report_divisions_led_by(int agent, Order_message& message) const {
    const int all = multiplayer() ? multiplayer_led_divisions : default_division_count;
    const int size = static_cast<int>(divisions.size());
    // Starting from the size check keeps the loop below from indexing past a team with fewer
    // divisions than the mode expects.
    bool leads_all = size >= all;
    for (int d = 0; d < all && leads_all; ++d)
        leads_all = divisions[d].leader == agent;
    // A single -1 stands for all the divisions, so the separate indices are left out. An agent
    // leading only 0 and 2 adds 0 and 2 instead.
    if (leads_all) {
        message.add_division(-1);
        return;
    }
    // In multiplayer only the first three divisions count; in single player the extra ones are
    // listed too.
    const int last = multiplayer() ? (size < all ? size : all) : size;
    for (int d = 0; d < last; ++d)
        if (divisions[d].leader == agent) message.add_division(d);
}

// Scripts number the weapon orders differently from the division: any weapon, stored as 3, reads
// as 0, and blunt only, stored as 2, reads as 1.
int get_division_weapon_order(int team_record, int division) {
    const Division* d = readable_division(team_record, division);
    if (!d) return -1;
    switch (d->weapon_order) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        return -1;
    }
}

int get_division_fire_order(int team_record, int division) {
    const Division* d = readable_division(team_record, division);
    if (!d) return -1;
    // The two modes read different fields with opposite senses, and the inversion below brings
    // them to one scale: the defaults, fire_at_will 1 and hold_fire 0, both read as 0.
    const int value = advanced_formations() ? d->fire_at_will : d->hold_fire;
    if (value != 0 && value != 1) return -1;
    return advanced_formations() ? 1 - value : value;
}

int get_division_spacing(int team_record, int division) {
    const Division* d = readable_division(team_record, division);
    return d ? d->spacing_code : -1;
}

int division_movement_code(const Division& division) {
    switch (division.movement_order) {
    case order_charge:
        return order_code_charge;
    case order_hold:
        return order_code_hold_position;
    case order_follow:
        return order_code_follow_me;
    case order_stand_ground:
        return order_code_stand_ground;
    case order_retreat:
        return order_code_retreat;
    default:
        return -1;
    }
}

int get_division_movement_order(int team_record, int division) {
    const Division* d = readable_division(team_record, division);
    return d ? division_movement_code(*d) : -1;
}

int get_division_riding_order(int team_record, int division) {
    const Division* d = readable_division(team_record, division);
    if (!d) return -1;
    return d->riding_order >= 0 && d->riding_order <= 2 ? d->riding_order : -1;
}

// Divisions without a leader are skipped because fire_at_will starts at 1, so an unused division
// would otherwise make the answer true.
bool player_team_fires_at_will() {
    if (!has_current_battle()) return false;
    const Agent* player = current_battle().agent_at(current_battle().player_agent);
    if (!player) return false;
    const Team* team = team_of(*player);
    if (!team) return false;
    for (const Division& d : team->divisions)
        if (d.leader != -1 && d.fire_at_will) return true;
    return false;
}
