/*
 * Checks the bit layout of the payloads that describe an agent, a missile and a mission object.
 * Each test fills a record in a battle's pool, has the writer put it in a bit stream, and reads
 * the bytes back field by field with the widths and ranges expected. Fields have no tags in the
 * stream, so one wrong width or a swapped pair spoils what follows. Id widths come from the
 * module's counts, and both directions must use the same ones.
 */
#include "program/src/multiplayer/Creation_payloads.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Bit_stream.h"
#include "program/src/multiplayer/Network_message.h"

#include <gtest/gtest.h>

namespace {

Id_bit_widths widths() {
    Id_bit_widths w;
    Module_id_counts counts;
    counts.troops = 40;
    counts.item_kinds = 300;
    counts.scene_prop_kinds = 70;
    w.update_id_bit_widths(counts);
    return w;
}

TEST(Creation_payloads, agent_fields_in_wire_order) {
    Battle_context battle;
    const Id_bit_widths w = widths();
    const int id = battle.agents.allocate();
    Agent& a = *battle.agents.record_at(id);
    a.in_use = 1;
    a.player_no = 7;
    a.troop_no = 12;
    a.team = 1;
    a.group_no = 9;
    a.face_variant = -123456;
    // One empty slot, -1, sits among the filled ones, so a writer that left out empty slots would
    // shift the rest.
    for (int i = 0; i < agent_item_slots; ++i)
        a.items[i].kind = i == 3 ? -1 : 100 + i;
    a.horse_item.kind = 250;
    a.horse_id = 33;
    a.rider_id = -1;
    a.position = {412.345f, 77.5f, 3.25f, 0.0f};
    a.movement_dirf = -1.57f;
    a.coarse_cell[0] = 20;
    a.coarse_cell[1] = 3;
    a.coarse_cell[2] = -1;
    a.life_state = life_killed;
    Bit_stream s;
    write_agent_payload(battle, w, id, s);
    Bit_stream r(s.data(), s.length_bytes());
    EXPECT_EQ(r.read_int(w.slot_id_bits, -1), 7);
    EXPECT_EQ(r.read_int(w.troop_id_bits, -1), 12);
    EXPECT_EQ(r.read_int(w.team_id_bits, -1), 1);
    EXPECT_EQ(r.read_int(w.slot_id_bits, -1), 9);
    EXPECT_EQ(r.read_int(32, Bit_stream::signed_32), -123456);
    for (int i = 0; i < agent_item_slots; ++i)
        EXPECT_EQ(r.read_int(w.item_kind_id_bits, -1), i == 3 ? -1 : 100 + i);
    EXPECT_EQ(r.read_int(w.item_kind_id_bits, -1), 250);
    EXPECT_EQ(r.read_int(10, -1), 33);
    EXPECT_EQ(r.read_int(10, -1), -1);
    // With 17 bits in steps of 0.01 from -50, a coordinate can reach about 1260. Rounding costs up
    // to half a step, 0.005, hence the tolerance of 0.006.
    const qorVector p = r.read_vec3(17, -50.0f, 0.01f);
    EXPECT_NEAR(p.x, 412.34f, 0.006f);
    EXPECT_NEAR(p.z, 3.25f, 0.006f);
    EXPECT_NEAR(r.read_float(10, -4.0f, 0.01f), -1.57f, 0.006f);
    EXPECT_EQ(r.read_int(7, -3), 20);
    EXPECT_EQ(r.read_int(7, -3), 3);
    EXPECT_EQ(r.read_int(7, -3), -1);
    EXPECT_EQ(r.read_int(1), 1) << "not alive";
    EXPECT_FALSE(r.read_failed());
    // The reader gets whole bytes, so up to 7 padding bits may be left; a full byte would mean a
    // field not read.
    EXPECT_LT(r.remaining_bits(), 8);

    Bit_stream none;
    // The next record was never allocated, and a record not in use writes no bits.
    write_agent_payload(battle, w, id + 1, none);
    EXPECT_EQ(none.length_bits(), 0);
}

TEST(Creation_payloads, missile_and_mission_object) {
    Battle_context battle;
    const Id_bit_widths w = widths();
    const int m = battle.missiles.allocate();
    Missile& missile = *battle.missiles.record_at(m);
    missile.in_use = 1;
    missile.position = {10.0f, 20.0f, 2.0f, 0.0f};
    missile.launch_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    missile.launch_speed = 55.0f;
    missile.shooter = 4;
    missile.launcher = Item{17, 0x01000000u};
    // All 32 bits set: the item's second word must travel whole, top bits included.
    missile.ammo = Item{18, 0xFFFFFFFFu};
    Bit_stream s;
    write_missile_payload(battle, w, m, s);
    Bit_stream r(s.data(), s.length_bytes());
    EXPECT_NEAR(r.read_vec3(17, -50.0f, 0.01f).y, 20.0f, 0.006f);
    // A direction needs little range: 9 bits in steps of 0.005 from -1.01 reach about 1.5.
    EXPECT_NEAR(r.read_vec3(9, -1.01f, 0.005f).y, 1.0f, 0.006f);
    EXPECT_NEAR(r.read_float(12, 0.0f, 0.05f), 55.0f, 0.03f);
    EXPECT_EQ(r.read_int(10, -1), 4);
    EXPECT_EQ(r.read_int(w.item_kind_id_bits, -1), 17);
    EXPECT_EQ(r.read_uint(32), 0x01000000u);
    EXPECT_EQ(r.read_int(w.item_kind_id_bits, -1), 18);
    EXPECT_EQ(r.read_uint(32), 0xFFFFFFFFu);
    EXPECT_LT(r.remaining_bits(), 8);

    const int o = battle.mission_objects.allocate();
    Mission_object_record& object = *battle.mission_objects.record_at(o);
    object.in_use = 1;
    object.meta_type = 2;
    object.sub_kind_id = 65;
    object.variation_id = -7;
    object.frame.o = {100.0f, 200.0f, 5.0f, 1.0f};
    Bit_stream t;
    // The last argument is 3 on purpose, to show that a nonzero flag is reduced to 1.
    write_mission_object_payload(battle, w, o, t, 3);
    Bit_stream q(t.data(), t.length_bytes());
    EXPECT_EQ(q.read_int(4, -1), 2);
    EXPECT_EQ(q.read_int(w.scene_prop_id_bits), 65);
    EXPECT_EQ(q.read_int(32, Bit_stream::signed_32), -7);
    EXPECT_EQ(q.read_uint(32), 1u) << "the prune flag travels as 0 or 1";
    qorFrame frame;
    ASSERT_TRUE(q.read_frame(frame, 17, -50.0f, 0.01f, 12, -1.01f, 0.0005f));
    EXPECT_NEAR(frame.o.y, 200.0f, 0.006f);
    EXPECT_LT(q.remaining_bits(), 8);
}

} // namespace
