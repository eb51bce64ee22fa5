// The battle as a whole for scripts: the spawn balance, entry points, relations between teams, the
// divisions of a team with their leaders and orders, and the playable area.
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

namespace {

constexpr int all_divisions = default_division_count;

bool is_relation_team(std::int64_t team) {
    return team >= 0 && team < mission_relation_team_count;
}

// Entry point n when it is 0-127 and a mission runs; null otherwise.
Entry_record* entry_point_at(std::int64_t n) {
    if (!has_current_mission() || n < 0 || n >= mission_entry_count) return nullptr;
    return &current_mission().entry_points[n];
}

// The entry point of operand i, as entry_point_at takes it.
Entry_record* entry_point(const Opcode_call& call, int i) {
    return entry_point_at(call.value[i]);
}

// Whether the scene placed the entry point, its body's and the runner's test alike.
struct Entry_point_placed {
    std::int64_t operator()(const Entry_record& entry) const { return entry.is_default != 0; }
};

// The runner's read (Object_read) of the entry point test; any other index leaves the result as the
// body does, unreported.
bool read_entry_point_placed(std::int64_t n, std::int64_t, std::int64_t& value) {
    const Entry_record* entry = entry_point_at(n);
    if (!entry) return false;
    value = Entry_point_placed{}(*entry);
    return true;
}

// An entry point far below the scene stands on nothing; it is lifted to the zero plane.
void lift_sunken(qorFrame& frame) {
    if (frame.o.z < -100.0f) frame.o.z = 0.0f;
}

void store_entry_point(Opcode_call& call) { // 1780
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    Entry_record* entry = entry_point(call, 1);
    if (!entry) return;
    lift_sunken(entry->placed);
    position_registers()[reg] = entry->placed;
}

void set_entry_point(Opcode_call& call) { // 1781
    const int reg = call.int_value(1);
    if (!check_register_id(reg)) return;
    Entry_record* entry = entry_point(call, 0);
    if (!entry) return;
    entry->placed = position_registers()[reg];
    lift_sunken(entry->placed);
}

// Whether team a holds b an enemy, the body's and the runner's answer; false (the body then holds the
// test) for a team outside the relations or without a mission.
bool teams_enemies(std::int64_t a, std::int64_t b, std::int64_t& value) {
    if (!is_relation_team(a) || !is_relation_team(b) || !has_current_mission()) return false;
    value = current_mission().team_relations[a].relation[b] < 0;
    return true;
}

void teams_are_enemies(Opcode_call& call) { // 1788
    std::int64_t enemies = 0;
    if (teams_enemies(call.value[0], call.value[1], enemies)) call.result = enemies != 0;
}

void set_team_relation(Opcode_call& call) { // 1796
    const std::int64_t a = call.value[0];
    const std::int64_t b = call.value[1];
    const std::int64_t relation = call.value[2];
    if (!is_relation_team(a) || !is_relation_team(b) || relation < -1 || relation > 1 ||
        !has_current_mission())
        return;
    Mission& mission = current_mission();
    mission.team_relations[a].relation[b] = static_cast<std::int32_t>(relation);
    mission.team_relations[b].relation[a] = static_cast<std::int32_t>(relation);
}

// The agent that acts for a team: in multiplayer the agent of the player whose slot is the team, in
// single player the player agent when it is on that team; -1 when there is none. The slot's agent, not
// the first pooled one of that player: a body from before a respawn stays in the pool a while.
int acting_agent(int team) {
    Mission& mission = current_mission();
    if (current_network_role() != role_single_player) {
        const int agent = program_context().session().player_agent(team);
        return mission.agent_at(agent) ? agent : -1;
    }
    const Agent* player = mission.agent_at(mission.player_agent);
    return player && player->get_team() == team ? player->id : -1;
}

void give_order(Opcode_call& call) { // 1790
    const int team = call.int_value(0);
    if (!check_group_id(team) || !has_current_mission()) return;
    const std::int64_t division = call.value[1];
    const std::int64_t order = call.value[2];
    if (order < 0 || order >= order_code_count || division < 0) return;
    const int code = static_cast<int>(order);
    const int agent = acting_agent(team);
    if (agent >= 0)
        announce_agent_order(team, static_cast<int>(std::min<std::int64_t>(division, all_divisions)), agent,
                             code);
    if (division >= all_divisions) {
        for (int d = 0; d < all_divisions; ++d)
            apply_order(team, d, code);
    } else {
        apply_order(team, static_cast<int>(division), code);
    }
}

Team* team_record(int team) {
    Mission& mission = current_mission();
    return team >= 0 && team < mission.team_record_count ? &mission.team_records[team] : nullptr;
}

// The values a team's store opcodes read, the body and the runner alike: Field(team, operand 2, value)
// sets value and answers true, or answers false where the body stores nothing. Both run it only for a
// group that passes the group check while a mission runs.
template <class Field> bool read_team_field(std::int64_t group, std::int64_t b, std::int64_t& value) {
    const int team = static_cast<std::int32_t>(group);
    return is_group_id(team) && has_current_mission() && Field{}(team, b, value);
}

// dest (operand 0) = Field of the team of operand 1 (with operand 2), by its body and inline; a group
// that fails the check is reported by the body.
template <class Field> void register_team_read(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            const int team = c.int_value(1);
            std::int64_t value = 0;
            if (check_group_id(team) && has_current_mission() && Field{}(team, c.value[2], value))
                c.store(value);
        },
        family, handler_read_object, read_team_field<Field>);
}

// The leader of the team's first division with an agent in use as its leader; -1 without one.
struct Team_leader {
    bool operator()(int team, std::int64_t, std::int64_t& value) const {
        value = -1;
        if (Team* record = team_record(team))
            for (int d = 0; d < all_divisions && value < 0; ++d)
                if (const Division* division = record->division_at(d);
                    division && is_agent_id(division->leader))
                    value = division->leader;
        return true;
    }
};

void leader_takes_divisions(Opcode_call& call) { // 1793
    const int team = call.int_value(0);
    if (!check_group_id(team)) return;
    Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    if (Team* record = team_record(team)) record->assign_division_leaders(agent->id, false);
}

void player_leads_division(Opcode_call& call) { // 1775
    const int team = call.int_value(0);
    if (!check_group_id(team) || !has_current_mission()) return;
    const std::int64_t division = call.value[1];
    if (division < 0 || division >= all_divisions) return;
    Mission& mission = current_mission();
    if (current_network_role() != role_single_player) {
        const Division* d =
            team_record(team) ? team_record(team)->division_at(static_cast<int>(division)) : nullptr;
        const int agent = acting_agent(team);
        call.result = d && agent >= 0 && d->leader == agent;
        return;
    }
    const Agent* player = mission.agent_at(mission.player_agent);
    const Team* own = player ? team_record(player->get_team()) : nullptr;
    const Division* d = own ? &own->divisions[static_cast<std::size_t>(division)] : nullptr;
    call.result = d && d->leader == player->id;
}

void player_takes_division(Opcode_call& call) { // 1795
    const int team = call.int_value(0);
    if (!check_group_id(team) || !has_current_mission()) return;
    const int agent = acting_agent(team);
    Team* record = team_record(team);
    if (agent < 0 || !record) return;
    const std::int64_t division = std::clamp<std::int64_t>(call.value[1], -1, all_divisions);
    record->update_agent_leadership(agent, static_cast<int>(division), call.value[2] != 0);
}

// A word of the division (division 0 for 9 or more) through Translate to script values; a negative
// division names no record and the row does nothing.
template <class Translate> struct Division_word {
    bool operator()(int team, std::int64_t division, std::int64_t& value) const {
        Team* record = team_record(team);
        if (!record || division < 0) return false;
        const Division* d = record->division_at(division >= all_divisions ? 0 : static_cast<int>(division));
        if (!d) return false;
        value = Translate{}(*d);
        return true;
    }
};
struct Movement_code {
    std::int64_t operator()(const Division& d) const { return division_movement_code(d); }
};
struct Riding_code {
    std::int64_t operator()(const Division& d) const {
        return d.riding_order >= 0 && d.riding_order <= 2 ? d.riding_order : -1;
    }
};

// An order of a division (9 or more standing for all) of a team with a record, as the script accessors
// give it: Order is get_division_fire_order, _weapon_order or _spacing. A negative division stores
// nothing.
template <int (*Order)(int, int)> struct Division_order {
    bool operator()(int team, std::int64_t division, std::int64_t& value) const {
        if (division < 0 || !team_record(team)) return false;
        value = Order(team, static_cast<int>(std::min<std::int64_t>(division, all_divisions)));
        return true;
    }
};

// A division operand of 9 or more stands for every division; a negative one for none.
template <class Each> void for_divisions(Team& team, std::int64_t division, Each each) {
    if (division < 0) return;
    const int first = division >= all_divisions ? 0 : static_cast<int>(division);
    const int last = division >= all_divisions ? all_divisions - 1 : first;
    for (int d = first; d <= last; ++d)
        if (Division* record = team.division_at(d)) each(*record);
}

void set_order_position(Opcode_call& call) { // 1791
    const int team = call.int_value(0);
    if (!check_group_id(team)) return;
    const int reg = call.int_value(2);
    if (!check_register_id(reg) || !has_current_mission()) return;
    Mission& mission = current_mission();
    const qorVector origin = position_registers()[reg].o;
    Team* record = team_record(team);
    if (!record || !mission.is_inside_scene_bounds(origin)) return;
    for_divisions(*record, call.value[1], [&](Division& d) {
        const AI_mesh_face* face = mission.scene ? mission.scene->find_ai_mesh_face(origin) : nullptr;
        qorVector point = origin;
        mission.clamp_to_scene_bounds(point);
        d.set_order_position(point, face, qorVector{});
    });
}

void store_division_position(Opcode_call& call) { // 1794
    const int reg = call.int_value(0);
    const int team = call.int_value(1);
    if (!check_group_id(team) || !check_register_id(reg) || !has_current_mission()) return;
    const std::int64_t division = call.value[2];
    Team* record = team_record(team);
    const qorVector* position =
        record && division >= 0
            ? record->get_division_position(static_cast<int>(std::min<std::int64_t>(division, all_divisions)))
            : nullptr;
    if (!position) return;
    position_registers()[reg].o = *position;
    position_registers()[reg].o.w = 1.0f;
}

// The weather kind is the battle's rain kind; a strong one sets the weather state.
void set_weather(Opcode_call& call) { // 1797
    if (!has_current_mission()) return;
    Battle_environment& env = current_mission().environment;
    env.rain_kind = call.int_value(0);
    env.rain_strength = static_cast<float>(call.value[1]) * 0.01f;
    if (call.value[0] != 0 && call.value[1] >= 51) env.weather_state = 3;
}

// A colour of 0 keeps the skybox's fog colour; another stays with the skybox for later battles.
void set_fog(Opcode_call& call) { // 1798
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    const float distance = static_cast<float>(call.value[0]);
    const auto colour = static_cast<std::uint32_t>(call.value[1]);
    if (current_game) {
        current_game->environment_overrides.fog_distance = distance;
        current_game->environment_overrides.fog_colour = colour;
    }
    mission.environment.fog_distance = distance;
    const int skybox = mission.environment.skybox;
    Skybox* sky = skybox >= 0 && skybox < skybox_table.count ? &skybox_table.skyboxes[skybox] : nullptr;
    if (sky && colour != 0) sky->last_word = static_cast<std::int32_t>(colour);
    if (mission.scene)
        set_scene_fog(*mission.scene, 1.0f, distance,
                      sky ? static_cast<std::uint32_t>(sky->last_word) : colour);
}

void store_playable_area(Opcode_call& call) { // 1799
    const int a = call.int_value(0);
    const int b = call.int_value(1);
    if (!check_register_id(a) || !check_register_id(b) || !has_current_mission()) return;
    const Mission& mission = current_mission();
    make_identity_frame(position_registers()[a]);
    make_identity_frame(position_registers()[b]);
    position_registers()[a].o = {mission.playable_min_x, mission.playable_min_y, 0.0f, 1.0f};
    position_registers()[b].o = {mission.playable_max_x, mission.playable_max_y, 0.0f, 1.0f};
}

// The spawn balance; the body's and the runner's read.
std::int64_t spawn_balance() {
    return meta_mission.spawn_balance;
}

} // namespace

void register_team_opcodes() {
    constexpr const char* family = "team";
    register_value_read<spawn_balance>(op_store_spawn_balance, family);
    register_opcode_body(
        op_set_spawn_balance,
        [](Opcode_call& c) {
            meta_mission.spawn_balance =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(c.value[0], -32, 5));
        },
        family);
    register_opcode_body(op_store_entry_point, store_entry_point, family);
    register_opcode_body(
        op_start_order_flag_placement, [](Opcode_call&) { start_order_flag_placement(); }, family);
    register_opcode_body(op_set_entry_point, set_entry_point, family);
    register_opcode_body(
        op_set_agent_division,
        [](Opcode_call& c) {
            if (Agent* a = checked_agent(c, 0)) a->set_division(c.int_value(1));
        },
        family);
    register_opcode_body(
        op_entry_point_present,
        [](Opcode_call& c) {
            if (const Entry_record* entry = entry_point(c, 0)) c.result = Entry_point_placed{}(*entry) != 0;
        },
        family, handler_test_object, read_entry_point_placed);
    register_team_read<Division_order<get_division_fire_order>>(op_store_division_formation, family);
    register_team_read<Division_order<get_division_weapon_order>>(op_store_division_third_state, family);
    register_team_read<Division_order<get_division_spacing>>(op_store_division_word, family);
    register_opcode_body(op_set_division_order_position, set_order_position, family);
    register_opcode_body(op_store_division_position, store_division_position, family);
    register_opcode_body(op_teams_are_enemies, teams_are_enemies, family, handler_test_object, teams_enemies);
    register_opcode_body(op_give_division_order, give_order, family);
    register_team_read<Team_leader>(op_store_team_leader, family);
    register_opcode_body(op_team_leader_takes_divisions, leader_takes_divisions, family);
    register_opcode_body(op_set_team_relation, set_team_relation, family);
    register_opcode_body(op_store_playable_area, store_playable_area, family);
    register_opcode_body(op_set_weather, set_weather, family);
    register_opcode_body(op_set_fog, set_fog, family);
    // Reports a bad team id, then tests operand 1's division by the network role (the team's acting agent
    // on a session, the player agent's own team alone): two operands and two branches, more than a read
    // of one object's field. It stays with its body.
    register_opcode_body(op_team_leader_is_player, player_leads_division, family);
    register_opcode_body(op_team_player_leads_division, player_takes_division, family);
    register_team_read<Division_word<Movement_code>>(op_store_division_movement, family);
    register_team_read<Division_word<Riding_code>>(op_store_division_riding, family);
}
