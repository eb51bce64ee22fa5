/*
 * Turns players' spawn requests into agents and carries their equipment from one life to the next.
 * A script opcode stores the entry and a request flag in the player's slot; the mission later
 * walks the slots, spawns an agent for each eligible request from the slot's item choices, and
 * clears both request and choices. While that agent lives, its kept equipment can be written back
 * into the slot as the choices for the next spawn, or its cost added up. The slots are the shared
 * state, and the spawn pass and the opcodes change them under session_lock.
 */
#include "program/src/multiplayer/Player_spawn.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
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

// Teams 2 and 3 keep a slot from spawning, though set_team accepts both as valid values.
constexpr int spectator_team = 2;
constexpr int unplayed_team = 3;
// The horse takes the last entry of the spawn list; the entries below it match the agent's item
// slots by index.
constexpr int horse_equipment = spawn_equipment_count - 1;
// Every equipment slot and the horse come from the spawn list, none from the troop.
constexpr std::int32_t spawn_list_slots = 511;
// The spawn pass copies spawn_equipment_count entries and writes -1 right after them, so the array
// needs at least one place more.
static_assert(spawn_equipment_count < max_item_overrides, "the spawn list ends with -1");

// A troop of -1, which set_troop accepts, holds the player back until a troop is chosen.
bool may_spawn(const Multiplayer_player& p) {
    return p.state == slot_active && p.spawn_requested != 0 && p.ready == 1 && p.team != spectator_team &&
           p.team != unplayed_team && p.troop >= 0;
}

// The scene's entry point of entry e of the session's mission template; -1 when the template has no
// such entry.
int template_entry_point(const Multiplayer_session& session, int e) {
    // The caller clamps e to 0 or more, so just the upper bound is tested below. The result is
    // clamped as well, so any value but -1 is a valid index into entry_points.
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

// Ammunition is refilled by the troop's own, never kept for the next spawn.
bool is_ammunition(int type) {
    return type == item_type_arrows || type == item_type_bolts || type == item_type_bullets;
}

// A missing agent and a dead one both give null, so callers need a single test.
const Agent* living_agent(const Mission& mission, int agent) {
    const Agent* a = mission.agent_at(agent);
    return a && a->life_state == life_alive ? a : nullptr;
}

// The troop's ten equipment entries or its inventory hold the item kind.
bool troop_carries_item(const Troop& troop, int kind) {
    for (const Item& item : troop.equipment)
        if (item.kind == kind) return true;
    for (const Item& item : troop.inventory)
        if (item.kind == kind) return true;
    return false;
}

// A kind without a record costs 0, so an empty slot can be priced without a test of its own.
int item_price(int kind) {
    const Item_kind* k = Item{kind}.get_kind();
    return k ? k->price : 0;
}

} // namespace

// The slot is cleared before anything is checked, so a player whose agent is dead or gone ends
// with no kept equipment.
void record_player_equipment(const Mission& mission, Multiplayer_player& player) {
    player.clear_spawn_equipment();
    const Agent* a = living_agent(mission, player.agent);
    const Troop* troop = current_game ? current_game->troop_record(player.troop) : nullptr;
    if (!a || !troop) return;
    for (int i = 0; i < horse_equipment; ++i) {
        const Item& item = a->items[i];
        const Item_kind* kind = item.get_kind();
        // A nonzero mark is set at spawn on items that did not come from the player's choices;
        // those are not kept.
        if (!kind || a->item_usable[i] != 0) continue;
        if (troop->meets_item_difficulty(item) && !is_ammunition(kind->get_type()))
            player.set_spawn_item(i, item.kind);
    }
    const Agent* horse = living_agent(mission, a->horse_id);
    if (!horse || !horse->horse_item.get_kind()) return;
    // A negative owner lets any rider keep the horse; otherwise the owner must be this agent.
    if (horse->horse_owner_id >= 0 && horse->horse_owner_id != a->id) return;
    if (troop->meets_item_difficulty(horse->horse_item))
        player.set_spawn_item(horse_equipment, horse->horse_item.kind);
}

int player_equipment_cost(const Mission& mission, const Multiplayer_player& player) {
    const Agent* a = living_agent(mission, player.agent);
    const Troop* troop = current_game ? current_game->troop_record(player.troop) : nullptr;
    if (!a) return 0;
    int cost = 0;
    for (int i = 0; i < horse_equipment; ++i) {
        const int kind = a->items[i].kind;
        if (kind < 0 || a->item_usable[i] == 0) continue;
        // Without a troop record nothing counts as the troop's own, so the price is added.
        if (!troop || !troop_carries_item(*troop, kind)) cost += item_price(kind);
    }
    if (const Agent* horse = living_agent(mission, a->horse_id)) cost += item_price(horse->horse_item.kind);
    return cost;
}

// Each eligible request gets one attempt: the flag and the choices are cleared even when no agent
// came of it, and the slot's agent is then -1.
void Mission::spawn_requested_player_agents() {
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    Multiplayer_session& session = net.session;
    for (int slot = 0; slot < multiplayer_slot_count; ++slot) {
        Multiplayer_player& p = session.slot(slot);
        if (!may_spawn(p)) continue;
        // spawn_entry is a position in the template's list, not a scene entry. If group 4 of the
        // template has entry point 12, a request for 4 spawns at 12.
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
        // The entry moves on after a successful spawn, once the agent has been placed from its
        // current frame.
        if (agent >= 0) advance_entry_spawn_position(entry);
        p.spawn_requested = 0;
        if (Agent* a = agent_at(agent)) {
            // A chosen horse gets no owner, which is what lets record_player_equipment keep it
            // later.
            if (p.spawn_flag(horse_equipment))
                if (Agent* horse = agent_at(a->horse_id)) horse->horse_owner_id = -1;
            // What the troop gives for nothing is marked; bought items are not.
            for (int i = 0; i < horse_equipment; ++i)
                if (a->items[i].kind >= 0) a->item_usable[i] = p.spawn_flag(i) ? 0 : 1;
        }
        // Clearing has to wait until here because the marks above are worked out from the slot's
        // spawn flags.
        p.clear_spawn_equipment();
    }
}

namespace {

// The id is not checked here; the opcodes run check_player_id first.
Multiplayer_player& player_of(Network_context& net, const Opcode_call& call) {
    return net.session.slot(call.int_value(0));
}

void set_team(Opcode_call& call) { // 403: player, team
    if (script_network_role() == 0 || !check_player_id(call.int_value(0))) return;
    // The whole 64-bit value is tested before it is narrowed, so 4294967296 is refused instead of
    // turning into team 0.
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
    // -1 means no troop and skips the troop check, which would otherwise have to accept it.
    if (troop != -1 && !check_troop_id(troop)) return;
    Network_context& net = network_context();
    Lock lock(net.session_lock);
    if (troop != player_of(net, call).troop) Network_server(net).set_player_troop(call.int_value(0), troop);
}

// Just records the wish; spawn_requested_player_agents acts on it later. A second request before
// then replaces the entry and still gives one spawn.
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
