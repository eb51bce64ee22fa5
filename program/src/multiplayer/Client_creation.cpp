/*
 * Decodes the three creation payloads and builds the matching agent, missile or mission object in
 * the client's mission. Each of the three functions pulls its fields off the stream in the order
 * they were sent, and only then looks at read failure, the age of the message, the mission and the
 * ids, so a rejected message still leaves the stream at the next one. A rejection for bad ids is
 * counted in the manager's drops and answers true, while false is kept for a payload that ended
 * early. Id widths and table sizes come from the network manager, so both ends must hold the same
 * tables for the bits to line up.
 */
#include "program/src/multiplayer/Client_creation.h"

#include "program/src/agents/Agent_scan_table.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorEntity.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"

#include <string>

namespace {

// The negative offset below lets a cell be sent as an unsigned field and still hold small negative
// numbers.
constexpr int cell_bits = 7;
constexpr std::int32_t cell_offset = -3;
constexpr int meta_type_bits = 4;
constexpr int team_record_limit = 250;               // the multiplayer Team records 0-250
constexpr std::uint32_t carrier_mesh_flag = 0x40000; // a mesh that carries objects spawned on it
// Keeps the low four bits: a flags word of 0x12 gives 2.
constexpr int body_kind_mask = 0xF;

// Answers true so that a caller can return it directly: the payload has been read whole by then
// and the packet stays usable.
bool drop_bad_ids(Network_context& net) {
    ++net.manager.drops.bad_ids;
    return true;
}

void warn(const char* text) {
    std::string line = "WARNING: ";
    line += text;
    line += "\n";
    Engine_log.write_c_string(line.c_str());
}

// The offset of -1 leaves room for "no item", which the callers test with kind >= 0.
int read_item_kind(Bit_stream& s, const Id_bit_widths& w) {
    return static_cast<int>(s.read_uint(w.item_kind_id_bits, -1));
}

int read_agent_id(Bit_stream& s) {
    return static_cast<int>(s.read_uint(agent_id_codec.bits, agent_id_codec.offset));
}

// A host's creation for an id this client uses: its world is out of step; the message is dropped.
bool recreated(Network_context& net, const char* what, int id) {
    char text[160];
    format_text(text, sizeof text,
                "Synchronization with server failed: trying to recreate existing %s (id: %d)", what, id);
    warn(text);
    return drop_bad_ids(net);
}

// -1 passes as "no item"; the upper bound is exclusive, so with 10 kinds 9 passes and 10 does not.
bool item_ok(const Network_manager& m, int kind) {
    return kind >= -1 && kind < m.id_counts.item_kinds;
}

// The low bits of a troop's flags word; 0 for a troop outside the table.
int body_kind_of(int troop) {
    const Troop* t = current_game ? current_game->troop_record(troop) : nullptr;
    return t ? static_cast<int>(t->flags & body_kind_mask) : 0;
}

} // namespace

// Reads the agent's fields, checks the ids against the tables, then spawns through the mission and
// patches the new record with what the spawn does not take: cells, death and horse.
bool create_agent_from_message(Network_context& net, Mission* mission, int id, Bit_stream& s, bool is_new) {
    const Network_manager& mgr = net.manager;
    const Id_bit_widths& w = mgr.id_widths;
    const int slot = static_cast<int>(s.read_uint(w.slot_id_bits, -1));
    const int troop = static_cast<int>(s.read_uint(w.troop_id_bits, -1));
    const int team = static_cast<int>(s.read_uint(w.team_id_bits, -1));
    // Sent with the slot's width, not the team's.
    const int team_record = static_cast<int>(s.read_uint(w.slot_id_bits, -1));
    const std::int32_t seed = s.read_int(32);
    std::int32_t items[agent_item_slots];
    for (std::int32_t& item : items)
        item = read_item_kind(s, w);
    const int agent_item = read_item_kind(s, w);
    const int horse = read_agent_id(s);
    const int rider = read_agent_id(s);
    const qorVector position =
        s.read_vec3(frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    // Ten bits in steps of 0.01 from -4 reach 6.23, enough for a turn counted from either -pi or
    // 0.
    const float yaw = s.read_float(10, -4.0f, 0.01f);
    std::int32_t cells[3];
    for (std::int32_t& c : cells)
        c = static_cast<std::int32_t>(s.read_uint(cell_bits, cell_offset));
    const bool dead = s.read_uint(1) != 0;
    // One check covers all the reads above; none of the values is used before it.
    if (s.read_failed()) return false;
    if (!is_new || !mission) return true;
    // -1 means none for the slot, team, team record, troop and item. The slot must pass here
    // before it indexes the session below.
    bool ids_ok = slot >= -1 && slot < multiplayer_slot_count && team >= -1 && team <= 3 &&
                  team_record >= -1 && team_record <= team_record_limit && troop >= -1 &&
                  troop < mgr.id_counts.troops && item_ok(mgr, agent_item);
    for (std::int32_t item : items)
        ids_ok = ids_ok && item_ok(mgr, item);
    if (!ids_ok) return drop_bad_ids(net);
    // Checked before the spawn, so the agent already holding the id is left as it is.
    if (mission->agents.is_valid(id)) return recreated(net, "agent", id);

    qorFrame frame;
    frame.o = position;
    frame.o.w = 1.0f;
    frame.rotate_about_z(yaw);
    // A player's body follows the player's gender (troops 1 and 2), whatever troop it fights as.
    int body_troop = troop;
    // Gender 0 gives troop 1, any other gives troop 2. An agent without a player (slot -1) keeps
    // its own troop.
    if (slot >= 0) body_troop = (net.session.slot(slot).gender != 0 ? 1 : 0) + 1;
    Agent_spawn spawn;
    // The spawn holds pointers to this frame and, below, to the items array; both are locals and
    // last until the call ends.
    spawn.frame = &frame;
    spawn.entry = -1;
    spawn.from.troop = troop;
    spawn.from.team = team;
    spawn.from.team_record = team_record;
    spawn.from.face_seed = seed;
    // Only the body comes from body_troop; the agent's troop stays the one that was sent.
    spawn.skin = body_kind_of(body_troop);
    spawn.alter_flags = 511;
    spawn.ai_flags = 0;
    spawn.override_count = agent_item_slots;
    spawn.overrides = items;
    spawn.player_slot = slot;
    spawn.id = id;
    Item item;
    if (agent_item >= 0) item.set_kind(agent_item);
    // The host's id must be the one given out, since later messages name the agent by it.
    if (mission->spawn_agent(spawn, item, rider) != id) return drop_bad_ids(net);
    Agent& agent = *mission->agents.record_at(id);
    // The record exists only after the spawn, so the cells read earlier are copied in now.
    std::copy(std::begin(cells), std::end(cells), agent.coarse_cell);
    if (dead) {
        // Set before the scan fields are noted, so that the call is handed an agent already marked
        // as killed.
        agent.life_state = life_killed;
        note_agent_scan_fields(agent);
        agent.body_state = body_state_handed_over;
        agent.body_state_timer.restart();
        // The entity's id is read from body_entity, so the removal from the scene comes before the
        // detach.
        if (agent.body_entity && mission->scene) mission->scene->remove_entity(agent.body_entity->id);
        agent.detach_body_entity();
    }
    // Set after the spawn: the horse may come in a later message.
    agent.horse_id = horse;
    return true;
}

// Reads position, direction, speed, shooter and two items, then hands the missile to the mission
// with its velocity split into a unit direction and a length.
bool create_missile_from_message(Network_context& net, Mission* mission, int id, Bit_stream& s, bool is_new) {
    const Network_manager& mgr = net.manager;
    const qorVector position =
        s.read_vec3(frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    // Nine bits in steps of 0.005 from -1.01 cover -1 to 1 with a little to spare. The speed below
    // reaches 4095 * 0.05 = 204.75.
    const qorVector direction = s.read_vec3(9, -1.01f, 0.005f);
    const float speed = s.read_float(12, 0.0f, 0.05f);
    const int shooter = read_agent_id(s);
    Item items[2];
    int kinds[2];
    for (int i = 0; i < 2; ++i) {
        kinds[i] = read_item_kind(s, mgr.id_widths);
        items[i].word = s.read_uint(32);
    }
    if (s.read_failed()) return false;
    if (!is_new || !mission) return true;
    if (!item_ok(mgr, kinds[0]) || !item_ok(mgr, kinds[1])) return drop_bad_ids(net);
    if (mission->missiles.is_valid(id)) return recreated(net, "missile", id);
    for (int i = 0; i < 2; ++i) {
        // The word sent by the host must stand whatever set_kind does to it, so it is kept aside
        // and put back afterwards.
        const std::uint32_t word = items[i].word;
        if (kinds[i] >= 0) items[i].set_kind(kinds[i]);
        items[i].word = word;
    }
    qorVector velocity = direction.scaled(speed);
    velocity.w = 0.0f;
    // Leaves velocity with length one and gives its former length: direction (1, 0, 0) at speed 40
    // becomes (1, 0, 0) and 40. The direction was rounded for sending, so the length can differ
    // slightly from the speed.
    const float length = velocity.normalize();
    mission->add_missile(false, position, velocity, direction, items[0], items[1], shooter, length, id);
    return true;
}

// Reads the object's type, kind, variation, prune word and frame, adds it under the host's id,
// then ties its entity to the carrier named by linked.
bool create_mission_object_from_message(Network_context& net, Mission* mission, int id, int linked, int agent,
                                        Bit_stream& s, bool is_new) {
    const Network_manager& mgr = net.manager;
    const int meta_type = static_cast<int>(s.read_uint(meta_type_bits, -1));
    const int kind = static_cast<int>(s.read_uint(mgr.id_widths.scene_prop_id_bits));
    const std::int32_t variation = s.read_int(32);
    const std::uint32_t prune = s.read_uint(32);
    qorFrame frame;
    if (!s.read_frame(frame, frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step,
                      frame_rotation_codec.bits, frame_rotation_codec.min, frame_rotation_codec.step))
        return false;
    if (s.read_failed()) return false;
    if (!is_new || !mission) return true;
    // The meta type decides which table bounds the kind: with type 7 the kind must lie below the
    // item count, with type 10 below the scene prop count.
    const bool prop = meta_type == 0 || meta_type == 10;
    const bool item = meta_type == 2 || (meta_type >= 6 && meta_type <= 9);
    if ((prop && kind >= mgr.id_counts.scene_prop_kinds) || (item && kind >= mgr.id_counts.item_kinds))
        return drop_bad_ids(net);
    // A record can exist without being in use; such an id is free for the new object.
    if (const Mission_object_record* existing = mission->mission_objects.checked_record_at(id);
        existing && existing->in_use) {
        // The host would stop here: this client's objects no longer match its host's. The message is
        // dropped and the game goes on.
        char text[max_message_length + 1];
        format_text(
            text, sizeof text,
            "Synchronization with server failed: trying to recreate existing object (id: %d, meta_type: "
            "%d, sub_kind_id: %d, variation_id: %d) with meta_type: %d, sub_kind_id: %d, variation_id: "
            "%d, do_prune: %d",
            id, existing->meta_type, existing->sub_kind_id, existing->variation_id, meta_type, kind,
            variation, static_cast<int>(prune));
        warn(text);
        return drop_bad_ids(net);
    }
    if (mission->add_mission_object(meta_type, kind, variation, frame, agent, id) != id)
        return drop_bad_ids(net);
    Mission_object_record& object = *mission->mission_objects.record_at(id);
    // Any nonzero word becomes 1; zero leaves the field as the add set it.
    if (prune != 0) object.do_prune = 1;

    // The cast gives null both for no entity and for one of another class. The object itself is
    // made by then, so the answer is still true.
    auto* entity = dynamic_cast<qorStrategic_entity*>(object.entity);
    if (!entity) return true;
    if (linked == -1) {
        entity->carrier = nullptr;
        return true;
    }
    const Mission_object_record* carrier = mission->mission_objects.checked_record_at(linked);
    // The link is made only to a live object whose first mesh has the carrier flag; otherwise the
    // new object stays and its carrier is not touched.
    if (carrier && carrier->in_use && carrier->entity && !carrier->entity->meshes.empty() &&
        carrier->entity->meshes[0] && (carrier->entity->meshes[0]->flags & carrier_mesh_flag) != 0)
        entity->carrier = carrier->entity;
    return true;
}
