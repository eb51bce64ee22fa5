#include "program/src/multiplayer/Player_spawn.h"

#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_validators.h"

#include "qor/core/qorClock.h"

#include <algorithm>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int spectator_team = 2;
constexpr int unplayed_team = 3;
constexpr int horse_equipment = spawn_equipment_count - 1;
// Every equipment slot and the horse come from the spawn list, none from the troop.
constexpr std::int32_t spawn_list_slots = 511;
static_assert(spawn_equipment_count < max_item_overrides, "the spawn list ends with -1");

bool may_spawn(const Multiplayer_player& p) {
    return p.state == slot_active && p.spawn_requested != 0 && p.ready == 1 && p.team != spectator_team &&
           p.team != unplayed_team && p.troop >= 0;
}

// The scene's entry point of entry e of the session's mission template; -1 when the template has no
// such entry.
int template_entry_point(const Multiplayer_session& session, int e) {
    const int type = session.current_map_type;
    if (type < 0 || type >= mission_template_count) return -1;
    const Mission_template& t = mission_templates[type];
    return e < t.group_count ? std::clamp(t.groups[e].entry_point, 0, mission_entry_count - 1) : -1;
}

// A player's body comes from troop 1 (gender 0) or troop 2 (gender 1), as on the clients.
int player_body_kind(int gender) {
    const Troop* body = current_game ? current_game->troop_record(gender + 1) : nullptr;
    return body ? body->get_flags_low_nibble() : 0;
}

} // namespace

void Mission::spawn_requested_player_agents() {
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    Multiplayer_session& session = net.session;
    for (int slot = 0; slot < multiplayer_slot_count; ++slot) {
        Multiplayer_player& p = session.slot(slot);
        if (!may_spawn(p)) continue;
        const int entry =
            template_entry_point(session, std::clamp(p.spawn_entry, 0, mission_entry_count - 1));
        int agent = -1;
        if (entry >= 0) {
            std::int32_t list[max_item_overrides];
            std::copy(std::begin(p.spawn_items), std::end(p.spawn_items), list);
            list[spawn_equipment_count] = -1;
            Agent_spawn spawn;
            spawn.frame = &entry_points[entry].current;
            spawn.entry = entry;
            spawn.from.troop = p.troop;
            spawn.from.team = p.team;
            spawn.from.team_record = slot;
            spawn.skin = player_body_kind(p.gender);
            spawn.from.face_seed = random_draw();
            spawn.alter_flags = spawn_list_slots;
            spawn.override_count = max_item_overrides;
            spawn.overrides = list;
            spawn.player_slot = slot;
            agent = spawn_agent_with_horse(spawn);
        }
        p.agent = agent;
        if (agent >= 0) advance_entry_spawn_position(entry);
        p.spawn_requested = 0;
        if (Agent* a = agent_at(agent)) {
            if (p.spawn_flag(horse_equipment))
                if (Agent* horse = agent_at(a->horse_id)) horse->horse_owner_id = -1;
            // What the troop gives for nothing is marked; bought items are not.
            for (int i = 0; i < horse_equipment; ++i)
                if (a->items[i].kind >= 0) a->item_usable[i] = p.spawn_flag(i) ? 0 : 1;
        }
        p.clear_spawn_equipment();
    }
}

namespace {

Multiplayer_player& player_of(Network_context& net, const Opcode_call& call) {
    return net.session.slot(call.int_value(0));
}

void set_team(Opcode_call& call) { // 403: player, team
    if (script_network_role() == 0 || !check_player_id(call.int_value(0))) return;
    const std::int64_t team = call.value[1];
    if (team < 0 || team > unplayed_team) return;
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    if (team != player_of(net, call).team)
        Network_server(net).set_player_team(call.int_value(0), static_cast<int>(team));
}

void set_troop(Opcode_call& call) { // 405: player, troop
    if (script_network_role() == 0 || !check_player_id(call.int_value(0))) return;
    const int troop = call.int_value(1);
    if (troop != -1 && !check_troop_id(troop)) return;
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    if (troop != player_of(net, call).troop) Network_server(net).set_player_troop(call.int_value(0), troop);
}

void request_spawn(Opcode_call& call) { // 409: player, entry
    if (!check_player_id(call.int_value(0))) return;
    const std::int64_t entry = call.value[1];
    if (entry < 0 || entry >= mission_entry_count) return;
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    Multiplayer_player& p = player_of(net, call);
    p.spawn_entry = static_cast<std::int32_t>(entry);
    p.spawn_requested = 1;
}

} // namespace

void register_player_spawn_opcodes() {
    // The program wires multiplayer more than once in a run (tests do); bodies go in once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    const char* family = "player spawn";
    register_opcode_body(op_player_set_team, set_team, family);
    register_opcode_body(op_player_set_troop, set_troop, family);
    register_opcode_body(op_player_request_spawn, request_spawn, family);
}
