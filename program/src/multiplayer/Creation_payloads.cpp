/*
 * Packs the state of one mission object, missile or agent into a bit stream. Each function looks
 * the record up by its id and writes its fields one after the other at fixed widths, without tags
 * or counts, so a reader must take them in the same order and with the same Id_bit_widths.
 */
#include "program/src/multiplayer/Creation_payloads.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Bit_stream.h"
#include "program/src/multiplayer/Network_message.h"

namespace {

constexpr int meta_type_bits = 4;
constexpr int cell_bits = 7;
constexpr std::int32_t cell_offset = -3;

void write_item_kind(Bit_stream& s, const Id_bit_widths& w, int kind) {
    s.write_int(kind, w.item_kind_id_bits, -1);
}

void write_agent_id(Bit_stream& s, int agent) {
    s.write_int(agent, agent_id_codec.bits, agent_id_codec.offset);
}

void write_world_position(Bit_stream& s, const qorVector& p) {
    s.write_vec3(p, frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
}

} // namespace

void write_mission_object_payload(const Battle_context& battle, const Id_bit_widths& w, int object,
                                  Bit_stream& s, std::uint8_t prune) {
    // Checked first because the record's pointer is used below without a test.
    if (!battle.mission_objects.is_valid(object)) return;
    const Mission_object_record& o = *battle.mission_objects.record_at(object);
    s.write_int(o.meta_type, meta_type_bits, -1);
    s.write_int(o.sub_kind_id, w.scene_prop_id_bits);
    s.write_int(o.variation_id, 32);
    // Whatever non-zero value prune has, 1 is sent, though the field takes 32 bits.
    s.write_int(prune != 0 ? 1 : 0, 32);
    s.write_frame(o.frame, frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step,
                  frame_rotation_codec.bits, frame_rotation_codec.min, frame_rotation_codec.step);
}

void write_missile_payload(const Battle_context& battle, const Id_bit_widths& w, int missile, Bit_stream& s) {
    if (!battle.missiles.is_valid(missile)) return;
    const Missile& m = *battle.missiles.record_at(missile);
    write_world_position(s, m.position);
    s.write_vec3(m.launch_direction, 9, -1.01f, 0.005f);
    // Twelve bits in steps of 0.05 from 0 reach 4095 * 0.05 = 204.75.
    s.write_float(m.launch_speed, 12, 0.0f, 0.05f);
    write_agent_id(s, m.shooter);
    // The launcher goes before the ammunition, each as a kind followed by its 32-bit word.
    for (const Item* item : {&m.launcher, &m.ammo}) {
        write_item_kind(s, w, item->kind);
        s.write_int(static_cast<std::int32_t>(item->word), 32);
    }
}

void write_agent_payload(const Battle_context& battle, const Id_bit_widths& w, int agent, Bit_stream& s) {
    const Agent* a = battle.agent_at(agent);
    if (!a) return;
    s.write_int(a->player_no, w.slot_id_bits, -1);
    s.write_int(a->troop_no, w.troop_id_bits, -1);
    s.write_int(a->team, w.team_id_bits, -1);
    s.write_int(a->group_no, w.slot_id_bits, -1);
    s.write_int(a->face_variant, 32);
    // Every item slot is written and no count is sent, so both ends must agree on the number of
    // slots.
    for (const Item& item : a->items)
        write_item_kind(s, w, item.kind);
    write_item_kind(s, w, a->horse_item.kind);
    write_agent_id(s, a->horse_id);
    write_agent_id(s, a->rider_id);
    write_world_position(s, a->position);
    // Ten bits in steps of 0.01 from -4.0 reach 6.23, which covers a yaw from -pi to pi.
    s.write_float(a->movement_dirf, 10, -4.0f, 0.01f);
    for (int axis = 0; axis < 3; ++axis)
        s.write_int(a->coarse_cell[axis], cell_bits, cell_offset);
    // One bit: every life state other than life_alive is sent as 1.
    s.write_int(a->life_state != life_alive ? 1 : 0, 1);
}
