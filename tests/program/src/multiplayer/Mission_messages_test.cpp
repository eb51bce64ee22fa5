// The host's messages about agents, missiles, mission objects and effects, read by a client with a
// small mission; the client's creation of agents, missiles and objects; the mission part of the full
// state; and whom the host's sends reach.
#include "program/src/multiplayer/Client_creation.h"
#include "program/src/multiplayer/Creation_payloads.h"
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/missions/Battle_screen.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace spawn_test;

namespace {

// The marker is 1010100101 in binary and fills its 10 bits, so a reader that stops a bit early or
// late finds another value.
constexpr int marker = 0x2A5;
constexpr int marker_bits = 10;
constexpr int age_width = 4;
constexpr int prop_count = 4;

// The message as the dispatcher meets it in a packet, followed by a marker: true when the reader took
// it and stopped exactly at the marker.
bool deliver(Network_context& net, const Network_message& m, bool is_new = true) {
    // The stream is laid out as type, age, payload and marker, and the cursor then goes back to
    // the start for the reader.
    Bit_stream s;
    s.write_int(m.type, Network_message::type_bits);
    s.write_int(0, age_width);
    s.write_bits(m.payload, m.payload_bits);
    s.write_int(marker, marker_bits);
    s.set_cursor(0);
    // The packet has serial 100. Passing 50 to the dispatcher makes the message a new one, passing
    // 100 makes it one seen before, which is read past without being applied.
    s.packet_serial = 100;
    const bool ok = handle_client_message(net, 0, s, is_new ? 50 : 100, age_width);
    // A matching marker shows that the payload was read to its last bit, and no bits may be left
    // after it.
    return ok && s.read_uint(marker_bits) == static_cast<std::uint32_t>(marker) && s.remaining_bits() == 0;
}

template <class Fill> Network_message built(Fill fill) {
    // The message is initialised before fill runs, since the builders write their type and payload
    // into an existing message. The result is returned by value, so a row can outlive whatever
    // fill captured.
    Network_message m;
    m.init();
    fill(m);
    return m;
}

qorFrame frame_at(float x, float y, float z) {
    qorFrame f;
    f.o = {x, y, z, 1.0f};
    return f;
}

// Sets up a client whose one mission plays both peers: the tests build a message from its records,
// or write a payload from them, and read it back into the same mission. Creations therefore need
// an id that is still free, unless a test wants the clash.
class Mission_messages : public Spawn_fixture {
  protected:
    Network_context net;
    static inline Mission_messages* current = nullptr;

    void SetUp() override {
        Spawn_fixture::SetUp();
        current = this;
        fixture_role = role_client;
        net.session.reset();
        net.manager.mode = network_mode_client;
        net.session.client_mode = true;
        // The id widths are worked out from these counts, so the counts are set first. Builders
        // and readers both use the widths of this manager and so agree on the layout.
        net.manager.id_counts = Module_id_counts{2, troop_total, kind_total, prop_count, 20};
        net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
        // The tests add objects of sub kinds 0 to 2, so the table needs its rows before the first
        // object is added. It is global, and TearDown takes it away again together with its count.
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(prop_count);
        scene_prop_kind_count = prop_count;
        use_template({{0, 0}});
    }
    void TearDown() override {
        // The entity links are cleared for all ids up to the capacity, in use or not, while the
        // mission still exists and before the base fixture takes it down.
        for (int id = 0; id < mission->mission_objects.capacity; ++id)
            mission->mission_objects.record_at(id)->entity = nullptr;
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        current = nullptr;
        Spawn_fixture::TearDown();
    }

    // Returns the new agent's id. A slot of -1 makes an agent without a player; a slot such as 4
    // ends up as its player_no.
    int spawn(int troop, int slot = -1) {
        Agent_spawn s;
        qorFrame f = frame_at(3.0f, 4.0f, 0.0f);
        s.frame = &f;
        s.from.troop = troop;
        s.from.team = 0;
        s.player_slot = slot;
        Item none;
        return mission->spawn_agent(s, none, -1);
    }
    Missile& missile(int id) { return *mission->missiles.record_at(id); }
    // Makes a missile 2 above the origin that flies along y with speed 40, and returns its id. The
    // creation test further down compares a copy with these numbers.
    int add_missile() {
        Item launcher, ammo;
        launcher.set_kind(bow);
        ammo.set_kind(arrows);
        return mission->add_missile(false, {0.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                    {0.0f, 1.0f, 0.0f, 0.0f}, launcher, ammo, -1, 40.0f, -1);
    }
    // New objects get entities of a scene of the mission's own.
    void give_objects_entities() {
        // An object gets its entity while it is being added, so this has to run before
        // add_mission_object in tests that look at entities. A second call keeps the scene already
        // there.
        if (!mission->scene) mission->scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
    }
};

// ---- every row reads to its end

TEST_F(Mission_messages, EveryRowIsReadToItsEndWhetherNewOrOld) {
    // Builds the messages once, then hands each to the reader as old, as new and cut short. The
    // agent, the object and the missile made here exist so that the three creation rows have
    // something to be built from.
    const int agent = spawn(footman);
    const Network_manager& mgr = net.manager;
    const qorFrame f = frame_at(1.0f, 2.0f, 3.0f);
    const qorVector v{0.5f, -0.5f, 1.0f, 0.0f};
    Agent_killed_message killed;
    killed.victim = 900; // nobody: read, nothing applied
    killed.horse_has_rider = 1;
    const std::int32_t cells[3] = {1, 2, 3};
    const int object = mission->add_mission_object(10, 1, 0, f, 0);
    const int missile_id = add_missile();
    // Agent 900 stands for nobody in these rows. A message about an unknown agent must still be
    // read to its end, or the next message in the packet would start at the wrong bit.
    std::vector<Network_message> rows = {
        built([&](Network_message& m) { mgr.build_s2c_create_agent(m, *mission, agent); }),
        built([&](Network_message& m) { mgr.build_s2c_create_missile(m, *mission, missile_id); }),
        built([&](Network_message& m) { mgr.build_s2c_create_mission_object(m, *mission, object, 3, 7, 1); }),
        built([&](Network_message& m) { Network_manager::build_s2c_missile_stuck_in_ground(m, 3, f); }),
        built(
            [&](Network_message& m) { Network_manager::build_s2c_missile_stuck_in_agent(m, 3, 900, 5, f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_missile_stuck_in_object(m, 3, 9, f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_missile_stuck_in_shield(m, 3, 900, f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_remove_missile(m, 3); }),
        built([&](Network_message& m) { Network_manager::build_s2c_remove_mission_object(m, 9); }),
        built([&](Network_message& m) { Network_manager::build_s2c_remove_agent(m, 900); }),
        built([&](Network_message& m) { Network_manager::build_s2c_fade_out_agent(m, 900); }),
        built([&](Network_message& m) { mgr.build_s2c_agent_sound(m, 900, 7, 3, v, 1.0f, 4); }),
        built([&](Network_message& m) { mgr.build_s2c_agent_sound_2(m, 900, 7, 3, v, 1.0f, 4); }),
        built([&](Network_message& m) { Network_manager::build_s2c_knockback(m, v); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_jump(m, 900); }),
        built([&](Network_message& m) { Network_manager::build_s2c_horse_vector(m, 1.0f, -1.0f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_cell_step_x(m, 900, true); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_cell_step_y(m, 900, false); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_cell_step_z(m, 900, true); }),
        built([&](Network_message& m) {
            Network_manager::build_s2c_hit_effect(m, 900, 901, v, v, v, 20.0f, 1);
        }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_rider_change(m, 900, -1, cells); }),
        built([&](Network_message& m) { Network_manager::build_s2c_set_agent_rider_link(m, 900, 3); }),
        built([&](Network_message& m) { Network_manager::build_s2c_use_mission_object(m, 9); }),
        built([&](Network_message& m) {
            Network_manager::build_s2c_animate_mission_object(m, 9, f, 2.0f, 90.0f);
        }),
        built([&](Network_message& m) {
            // The same message as the row above but with 0 instead of 90 as its last argument, so
            // both cases are read to their end.
            Network_manager::build_s2c_animate_mission_object(m, 9, f, 2.0f, 0.0f);
        }),
        built([&](Network_message& m) {
            Network_manager::build_s2c_mission_object_motion(m, 9, f, f, 1.0f, 5.0f);
        }),
        built([&](Network_message& m) { Network_manager::build_s2c_stop_mission_object(m, 9); }),
        built([&](Network_message& m) { Network_manager::build_s2c_mission_object_frame(m, 9, f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_particle_system(m, 3, f, 2.5f); }),
        built([&](Network_message& m) {
            Network_manager::build_s2c_mission_object_hit(m, 9, 900, f, 50, true);
        }),
        built([&](Network_message& m) { Network_manager::build_s2c_arrow_hit_target_sound(m); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_multiplier(m, 900, 3, 1.5f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_set_division_leader(m, 2, 900); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_kick(m, 900); }),
        built([&](Network_message& m) { Network_manager::build_s2c_shift_agent_clock(m, 0.5f); }),
        built([&](Network_message& m) { Network_manager::build_s2c_agent_landed(m, 900, true); }),
    };
    // The death is built for kinds 0 to 3. The lambda holds killed by reference, but built runs it
    // at once, so each row keeps the kind of its own round.
    for (int kind = 0; kind < 4; ++kind) {
        killed.kind = kind;
        rows.push_back(
            built([&](Network_message& m) { Network_manager::build_s2c_agent_killed(m, killed); }));
    }
    // Both peers run the module with the same object-sound setting, which decides the sound rows' form.
    for (bool objects_sound : {false, true}) {
        // The setting is changed before the sound rows are built, because builder and reader both
        // go by it. A row built under one value and read under the other could not be expected to
        // fit.
        module_settings.can_objects_make_sound = objects_sound ? 1 : 0;
        std::vector<Network_message> with_sounds = rows;
        with_sounds.push_back(
            built([&](Network_message& m) { mgr.build_s2c_sound_at_position(m, 7, 3, v, 1.0f, 2); }));
        // The object sound joins the rows only while objects may make sounds.
        if (objects_sound)
            with_sounds.push_back(
                built([&](Network_message& m) { mgr.build_s2c_mission_object_sound(m, 9, 7, 3); }));
        for (const Network_message& m : with_sounds) {
            EXPECT_TRUE(deliver(net, m, false)) << "old type " << m.type;
            EXPECT_TRUE(deliver(net, m, true)) << "new type " << m.type;
            // Cut short by a bit, the message is malformed.
            if (m.payload_bits == 0) continue;
            // The copy loses its last bit; the row itself stays whole for the second round of the
            // outer loop.
            Network_message cut = m;
            --cut.payload_bits;
            Bit_stream s;
            s.write_int(cut.type, Network_message::type_bits);
            s.write_int(0, age_width);
            // No marker follows here. With one behind it, the reader would take the marker's first
            // bit for the missing one and the message would pass as complete.
            s.write_bits(cut.payload, cut.payload_bits);
            s.set_cursor(0);
            s.packet_serial = 100;
            EXPECT_FALSE(handle_client_message(net, 0, s, 50, age_width)) << "cut type " << m.type;
        }
    }
    // The module settings outlast the test, so the value is put back for the tests that follow.
    module_settings.can_objects_make_sound = 0;
    // Read on the mission that holds them: each new creation names an id in use (3 x 2), and the
    // particle kind lies past the empty particle table (2).
    EXPECT_EQ(net.manager.drops.bad_ids, 8);
}

// ---- missiles

TEST_F(Mission_messages, StuckBuildersFallBackToTheRemovalWhenTheFrameCannotTravel) {
    // The limits themselves are already refused: a ground frame at z -50 falls back while -49.99
    // travels, an agent or shield frame needs coordinates below 10 in size, and an object frame
    // below 40. The sign does not matter for the last three, as the -10 cases show.
    const struct {
        int type;
        float x, y, z;
        bool sent;
    } cases[] = {
        {s2c_missile_stuck_in_ground, 0.0f, 0.0f, -50.0f, false},
        {s2c_missile_stuck_in_ground, 0.0f, 0.0f, -49.99f, true},
        {s2c_missile_stuck_in_ground, 200.0f, 0.0f, 0.0f, true}, // only the lower bound is refused
        {s2c_missile_stuck_in_agent, 9.99f, 0.0f, 0.0f, true},
        {s2c_missile_stuck_in_agent, 10.0f, 0.0f, 0.0f, false},
        {s2c_missile_stuck_in_agent, 0.0f, -10.0f, 0.0f, false},
        {s2c_missile_stuck_in_shield, 0.0f, 0.0f, 9.9f, true},
        {s2c_missile_stuck_in_shield, 0.0f, 0.0f, -10.0f, false},
        {s2c_missile_stuck_in_object, 39.99f, 0.0f, 0.0f, true},
        {s2c_missile_stuck_in_object, 0.0f, 40.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        const qorFrame f = frame_at(c.x, c.y, c.z);
        Network_message m;
        m.init();
        switch (c.type) {
        case s2c_missile_stuck_in_ground:
            Network_manager::build_s2c_missile_stuck_in_ground(m, 7, f);
            break;
        case s2c_missile_stuck_in_agent:
            Network_manager::build_s2c_missile_stuck_in_agent(m, 7, 2, 3, f);
            break;
        case s2c_missile_stuck_in_shield:
            Network_manager::build_s2c_missile_stuck_in_shield(m, 7, 2, f);
            break;
        default:
            Network_manager::build_s2c_missile_stuck_in_object(m, 7, 2, f);
            break;
        }
        // The builder settles the type itself. The caller asks for a stuck missile and may get a
        // removal, so the client is told in either case that the flight is over.
        EXPECT_EQ(m.type, c.sent ? c.type : s2c_remove_missile)
            << c.type << " " << c.x << " " << c.y << " " << c.z;
        if (!c.sent) {
            // The stream takes whole bytes, so the bits are rounded up: the 10 bits of a removal
            // give (10 + 7) / 8 = 2 bytes.
            Bit_stream s(m.payload, (m.payload_bits + 7) / 8);
            EXPECT_EQ(m.payload_bits, 10);
            EXPECT_EQ(s.read_uint(10), 7u) << "the removal names the missile";
        }
    }
}

// Sends the same message for two missiles. The kept one has already stuck on this client at x 1
// and ignores the host's x 5; the flying one takes the host's frame.
TEST_F(Mission_messages, AStuckMissileKeepsItsOwnFrameAndItsFlightEndsEitherWay) {
    const int kept = add_missile();
    ASSERT_GE(kept, 0);
    missile(kept).state = missile_stuck_in_ground;
    missile(kept).stuck_frame = frame_at(1.0f, 1.0f, 0.0f);
    const int flying = add_missile();
    ASSERT_GE(flying, 0);
    const qorFrame host = frame_at(5.0f, 6.0f, 0.5f);
    for (int id : {kept, flying})
        ASSERT_TRUE(deliver(net, built([&](Network_message& m) {
                                Network_manager::build_s2c_missile_stuck_in_ground(m, id, host);
                            })));
    EXPECT_FLOAT_EQ(missile(kept).stuck_frame.o.x, 1.0f) << "already stuck: its own frame";
    // The records are still read here although their ids have been given back; freeing an id
    // leaves the record's contents in place. The tolerance allows for the packed coordinates.
    EXPECT_NEAR(missile(flying).stuck_frame.o.x, 5.0f, 0.01f);
    EXPECT_NEAR(missile(flying).stuck_frame.o.z, 0.5f, 0.01f);
    EXPECT_EQ(missile(flying).state, missile_stuck_in_ground);
    // A client's ended flight gives the id back.
    EXPECT_FALSE(mission->missiles.is_valid(kept));
    EXPECT_FALSE(mission->missiles.is_valid(flying));
}

// ---- agents

TEST_F(Mission_messages, ARagdollDeathPlaysAsAFallOnceTheRagdollsAreUsedUp) {
    // The limit and the count of active ragdolls are shared beyond this test. They are saved here
    // and put back at the end, which is reached even after a failed check because the loop uses
    // EXPECT and not ASSERT.
    const int limit_before = config.ragdoll_limit;
    const int count_before = physics_manager().ragdoll_count;
    config.ragdoll_limit = 2;
    // With a limit of 2, one active ragdoll still leaves room, so kind 3 and its bone 7 stay. At 2
    // or 3 active the death becomes kind 2 and the bone is reset to -1. Kinds 1 and 2 use no
    // ragdoll and pass unchanged even with 5 active.
    const struct {
        int kind;
        int active;
        int kind_after;
        int bone_after;
    } cases[] = {{3, 1, 3, 7}, {3, 2, 2, -1}, {3, 3, 2, -1}, {2, 5, 2, -1}, {1, 5, 1, -1}};
    for (const auto& c : cases) {
        physics_manager().ragdoll_count = c.active;
        Agent_killed_message k;
        k.kind = c.kind;
        k.shot_bone = c.kind == 3 ? 7 : -1;
        limit_received_ragdoll(k);
        EXPECT_EQ(k.kind, c.kind_after) << c.kind << " with " << c.active;
        EXPECT_EQ(k.shot_bone, c.bone_after);
    }
    config.ragdoll_limit = limit_before;
    physics_manager().ragdoll_count = count_before;
}

TEST_F(Mission_messages, AReceivedDeathKillsTheAgentEvenWhenItWouldOnlyBeKnockedDown) {
    const int agent = spawn(footman);
    ASSERT_GE(agent, 0);
    // On its own this flag would turn a death into a knock-down. The host has already decided, so
    // the client must apply the death as received, or the two would disagree about who is alive.
    mission->agents.record_at(agent)->knock_down_only = 1;
    Agent_killed_message k;
    k.victim = agent;
    k.kind = 2;
    k.fall_action = -1;
    ASSERT_TRUE(
        deliver(net, built([&](Network_message& m) { Network_manager::build_s2c_agent_killed(m, k); })));
    EXPECT_NE(mission->agents.record_at(agent)->life_state, life_alive);
}

// Shows the difference between the two endings: a faded agent keeps its id and record and changes
// its life state, while a removed one gives up its id, which may then be used again.
TEST_F(Mission_messages, AFadedBodyLeavesTheBattleAndARemovedAgentItsId) {
    const int faded = spawn(footman);
    const int removed = spawn(archer);
    ASSERT_TRUE(deliver(
        net, built([&](Network_message& m) { Network_manager::build_s2c_fade_out_agent(m, faded); })));
    ASSERT_TRUE(deliver(
        net, built([&](Network_message& m) { Network_manager::build_s2c_remove_agent(m, removed); })));
    EXPECT_EQ(mission->agents.record_at(faded)->life_state, life_left_battle);
    EXPECT_FALSE(mission->agents.is_valid(removed));
    EXPECT_TRUE(mission->agents.is_valid(faded));
}

TEST_F(Mission_messages, CellStepsMoveTheCellAndTheReplicatedOffsetTogether) {
    const int agent = spawn(footman);
    Agent& a = *mission->agents.record_at(agent);
    const int cell = a.coarse_cell[0];
    // The replicated fields of all agents lie in one array, 29 to an agent, so those of this agent
    // start at agent * 29. The array is sized to include its whole block before the offset is
    // written.
    net.session.fields_per_object[replicated_kind_agent] = 29;
    net.session.resize_client_replication(replicated_kind_agent, (agent + 1) * 29);
    net.session.client_replicated[replicated_kind_agent][static_cast<std::size_t>(agent * 29)].vector[0] =
        7.0f;
    // Two steps up and one down leave the cell one higher. Each step up takes 20 from the offset
    // and each step down adds 20, so 7 - 20 - 20 + 20 = -13. The place stays the same: cell c with
    // offset 7 is the point of cell c + 1 with offset -13. Moving one without the other would make
    // the agent jump by a cell.
    for (bool negative : {false, false, true})
        ASSERT_TRUE(deliver(net, built([&](Network_message& m) {
                                Network_manager::build_s2c_agent_cell_step_x(m, agent, negative);
                            })));
    EXPECT_EQ(a.coarse_cell[0], cell + 1);
    EXPECT_FLOAT_EQ(
        net.session.client_replicated[replicated_kind_agent][static_cast<std::size_t>(agent * 29)].vector[0],
        -13.0f);
}

TEST_F(Mission_messages, TheShiftedClockSubtractsThePingAndIgnoresSmallDelays) {
    const int agent = spawn(footman);
    mission->player_agent = agent;
    // The client takes the ping of its own slot, so the cases below set it on slot 3.
    net.session.own_slot = 3;
    // The figures agree with a delay of the 0.05 s sent less 0.8 of the ping: 20 ms leave 0.05 -
    // 0.016 = 0.034, and no ping leaves the full 0.05. At 60 ms just 0.002 would remain, which
    // counts as nothing, and at 100 ms the result would be negative.
    const struct {
        int ping;
        float delayed; // 0: nothing
    } cases[] = {{100, 0.0f}, {20, 0.034f}, {0, 0.05f}, {60, 0.0f}};
    for (const auto& c : cases) {
        Agent& a = *mission->agents.record_at(agent);
        // Set back for each case. A case that expects no delay leaves the timer alone and would
        // otherwise still show the 0.05 of the case before it.
        a.action_delay_timer.reset(0.0f);
        net.session.slot(3).ping = static_cast<std::uint16_t>(c.ping);
        ASSERT_TRUE(deliver(
            net, built([](Network_message& m) { Network_manager::build_s2c_shift_agent_clock(m, 0.05f); })));
        // A delay sets the timer ahead of the clock, so its elapsed time is negative until the
        // delay has passed; hence the minus sign.
        EXPECT_NEAR(-a.action_delay_timer.get_elapsed_time(), c.delayed, 0.002f) << "ping " << c.ping;
    }
}

// ---- mission objects

TEST_F(Mission_messages, ObjectHitPointsTravelWithAnOffsetIn14Bits) {
    scene_prop_kinds[1].flags = 0x8000;
    const int object = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    Mission_object_record& o = *mission->mission_objects.record_at(object);
    o.hit_points_max = 100.0f;
    mission->prop_health_fraction = 0.5f; // a bar is shown
    // The wire value is the hit points plus 1000, so 40 goes as 1040 and -1000 as 0. The 14 bits
    // end at 16383, which stands for 15383; one more makes 16384, which comes out as 0 and arrives
    // as -1000.
    const struct {
        int sent;
        std::uint32_t wire;
        float arrived;
    } cases[] = {{-1000, 0, -1000.0f}, {15384, 0, -1000.0f}, {40, 1040, 40.0f}};
    for (const auto& c : cases) {
        const Network_message m = built([&](Network_message& m) {
            Network_manager::build_s2c_mission_object_hit(m, object, -1, frame_at(0, 0, 0), c.sent, false);
        });
        Bit_stream s(m.payload, (m.payload_bits + 7) / 8);
        // The hit points come after the two ids, 14 + 10 bits, and the frame, three coordinates of
        // 17 bits and four values of 12. That puts them at bit 24 + 51 + 48 = 123.
        s.set_cursor(14 + 10 + 3 * 17 + 4 * 12);
        EXPECT_EQ(s.read_uint(14), c.wire) << c.sent;
        ASSERT_TRUE(deliver(net, m));
        EXPECT_FLOAT_EQ(o.hit_points, c.arrived);
    }
    // The last case leaves 40 of 100 hit points, hence 0.4. The order of the cases matters for
    // this check.
    EXPECT_FLOAT_EQ(mission->prop_health_fraction, 0.4f) << "the shown bar follows";
    // The hit also leaves the object's id as the first trigger parameter.
    EXPECT_EQ(trigger_parameters()[0], object);
}

TEST_F(Mission_messages, AUseStartsOnlyWhenThisClientAskedForIt) {
    const int agent = spawn(footman);
    mission->player_agent = agent;
    scene_prop_kinds[2].flags = std::uint64_t{3} << 28; // 3 s to use
    const int object = mission->add_mission_object(0, 2, 0, frame_at(0, 0, 0), 0);
    // The same message is delivered twice. The difference between the two rounds is use_requested,
    // so the outcome shows what that flag decides.
    const Network_message m =
        built([&](Network_message& m) { Network_manager::build_s2c_use_mission_object(m, object); });
    battle_screen_globals().use_requested = 0;
    ASSERT_TRUE(deliver(net, m));
    EXPECT_EQ(mission->agents.record_at(agent)->used_mission_object, -1);
    // A progress of -1 means that no use is under way; 0 is one that has just begun.
    EXPECT_FLOAT_EQ(mission->use_progress, -1.0f);

    battle_screen_globals().use_requested = 1;
    ASSERT_TRUE(deliver(net, m));
    EXPECT_EQ(mission->agents.record_at(agent)->used_mission_object, object);
    EXPECT_FLOAT_EQ(mission->use_progress, 0.0f);
    // The timer starts 3 seconds below zero, so it reaches zero when the time needed for the use
    // has passed.
    EXPECT_NEAR(mission->agents.record_at(agent)->use_timer.get_elapsed_time(), -3.0f, 0.001f);
    // The start uses the request up, so the next such message needs a new one.
    EXPECT_EQ(battle_screen_globals().use_requested, 0);
}

TEST_F(Mission_messages, IdsPastTheTablesAreDroppedAndCounted) {
    const int agent = spawn(footman);
    const int object = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    const qorVector v{};
    module_settings.can_objects_make_sound = 1;
    // Two particle systems make 0 and 1 the valid ids, so the 3 sent below lies past the table.
    particle_system_table.count = 2;
    net.session.own_slot = 0;
    // Each message is well formed but names an id out of range, such as sounds 25 and 21 where the
    // module counts 20. Delivery still succeeds, since the packet can be read on; the bad id is
    // noted in the drop count.
    const std::vector<Network_message> bad = {
        built([&](Network_message& m) { net.manager.build_s2c_agent_sound(m, agent, 25, 0, v, 1.0f, 0); }),
        built([&](Network_message& m) { net.manager.build_s2c_mission_object_sound(m, object, 21, 0); }),
        built([&](Network_message& m) {
            Network_manager::build_s2c_particle_system(m, 3, frame_at(0, 0, 0), 1.0f);
        }),
        built([&](Network_message& m) { Network_manager::build_s2c_set_division_leader(m, 100, agent); }),
    };
    for (const Network_message& m : bad)
        EXPECT_TRUE(deliver(net, m)) << m.type;
    EXPECT_EQ(net.manager.drops.bad_ids, 4);

    // Creations naming team 4 or a player slot past 249 make nothing.
    for (const auto& [team, slot] : {std::pair{4, -1}, std::pair{0, 252}}) {
        // The bad values are written into the host's own record so that the real payload writer
        // sends them. Both fields are set in each round, which keeps the team of 4 from spilling
        // over into the slot case.
        Agent& host_agent = *mission->agents.record_at(agent);
        host_agent.team = team;
        host_agent.player_no = slot;
        Bit_stream payload;
        write_agent_payload(*mission, net.manager.id_widths, agent, payload);
        payload.set_cursor(0);
        // True says that the payload was read, not that an agent was made; the check after it
        // looks at the id itself.
        EXPECT_TRUE(create_agent_from_message(net, mission.get(), 50, payload, true));
        EXPECT_FALSE(mission->agents.is_valid(50)) << team << " " << slot;
    }
    EXPECT_EQ(net.manager.drops.bad_ids, 6);
    // The particle table and the settings are global and go back to their empty state for later
    // tests.
    particle_system_table.count = 0;
    module_settings.can_objects_make_sound = 0;
}

// ---- creation

TEST_F(Mission_messages, AnAgentCreatedFromItsPayloadMatchesTheHostsAgent) {
    // The body kind sits in the low bits of the troop's flags and is set before the spawn. The
    // created agent shows it as its skin_no of 3.
    game->troops[footman].flags |= 0x3; // body kind 3
    const int host_agent = spawn(footman);
    Agent& h = *mission->agents.record_at(host_agent);
    // These fields get values a fresh agent would hardly have, so one that was left out of the
    // payload would show up as a difference in the copy.
    h.face_variant = 12345;
    h.group_no = 17;
    h.coarse_cell[0] = 2;
    Bit_stream payload;
    write_agent_payload(*mission, net.manager.id_widths, host_agent, payload);
    payload.set_cursor(0);
    // Host and client share this mission, so the copy needs an id of its own next to the host's
    // agent.
    const int id = 40;
    ASSERT_TRUE(create_agent_from_message(net, mission.get(), id, payload, true));
    ASSERT_TRUE(mission->agents.is_valid(id));
    const Agent& c = *mission->agents.record_at(id);
    EXPECT_EQ(c.troop_no, footman);
    EXPECT_EQ(c.team, 0);
    EXPECT_EQ(c.group_no, 17);
    EXPECT_EQ(c.face_variant, 12345);
    EXPECT_EQ(c.skin_no, 3);
    EXPECT_EQ(c.coarse_cell[0], 2);
    EXPECT_NEAR(c.position.x, h.position.x, 0.1f) << "placed on the ground near the host's point";
    EXPECT_EQ(c.life_state, life_alive);
    // The host's item kinds arrive as the copy's overrides, slot by slot; they decide its
    // equipment in place of a choice made on the client.
    for (int slot = 0; slot < agent_item_slots; ++slot)
        EXPECT_EQ(c.overrides[slot], h.items[slot].kind) << slot;
    // The payload must be used up, since in a packet the next message follows directly.
    EXPECT_EQ(payload.remaining_bits(), 0);
}

TEST_F(Mission_messages, PlayersBodiesDeadAgentsAndLateHorses) {
    // The low four bits are cleared before the new kind is set, because a plain or could mix it
    // with the old one. Troops 1, 2 and the rider get 4, 6 and 9, all different, so the skin of
    // the created agent tells which troop it came from.
    game->troops[1].flags = (game->troops[1].flags & ~0xFull) | 4;
    game->troops[2].flags = (game->troops[2].flags & ~0xFull) | 6;
    game->troops[rider].flags = (game->troops[rider].flags & ~0xFull) | 9;
    net.session.slot(4).gender = 1;
    // The agent belongs to slot 4, so its body follows that player's gender: 6 from troop 2 and
    // not 9 from the rider's own troop.
    const int host_agent = spawn(rider, 4);
    Agent& h = *mission->agents.record_at(host_agent);
    h.horse_id = 70; // a horse the client has not seen yet
    h.life_state = life_killed;
    Bit_stream payload;
    write_agent_payload(*mission, net.manager.id_widths, host_agent, payload);
    payload.set_cursor(0);
    ASSERT_TRUE(create_agent_from_message(net, mission.get(), 60, payload, true));
    const Agent& c = *mission->agents.record_at(60);
    EXPECT_EQ(c.skin_no, 6) << "gender 1: the body of troop 2";
    EXPECT_EQ(c.life_state, life_killed);
    // An agent that arrives dead is marked as having its body handed over and holds no body
    // entity.
    EXPECT_EQ(c.body_state, body_state_handed_over);
    EXPECT_EQ(c.body_entity, nullptr);
    EXPECT_EQ(c.horse_id, 70) << "the link holds though the horse comes later";
    EXPECT_EQ(c.player_no, 4);
}

TEST_F(Mission_messages, ACreationForAnIdInUseIsLoggedAndDropped) {
    // The log is shared, so it is emptied first; the line found below can then come from this
    // creation alone.
    Engine_log.clear();
    const int object = mission->add_mission_object(0, 1, 5, frame_at(0, 0, 0), 0);
    Bit_stream payload;
    Mission_object_record& o = *mission->mission_objects.record_at(object);
    o.variation_id = 5;
    // The payload asks for do_prune 1 while the record holds 0. If the creation were applied in
    // spite of the clash, the record would show it.
    write_mission_object_payload(*mission, net.manager.id_widths, object, payload, 1);
    // The marker follows the payload to show that a dropped creation is still read in full.
    payload.write_int(marker, marker_bits);
    payload.set_cursor(0);
    ASSERT_TRUE(create_mission_object_from_message(net, mission.get(), object, -1, -1, payload, true));
    EXPECT_EQ(payload.read_uint(marker_bits), static_cast<std::uint32_t>(marker)) << "read to its end";
    const std::string expected =
        "WARNING: Synchronization with server failed: trying to recreate existing object (id: " +
        std::to_string(object) +
        ", meta_type: 0, sub_kind_id: 1, variation_id: 5) with meta_type: 0, sub_kind_id: 1, "
        "variation_id: 5, do_prune: 1\n";
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find(expected), std::string::npos)
        << std::string(Engine_log.buffer.c_str());
    EXPECT_EQ(net.manager.drops.bad_ids, 1);
    EXPECT_EQ(o.do_prune, 0) << "the object in use is left alone";

    // Agents follow the same rule: the creation names the id of a living agent, is read, and
    // raises the drop count from 1 to 2.
    const int agent = spawn(footman);
    Bit_stream agent_payload;
    write_agent_payload(*mission, net.manager.id_widths, agent, agent_payload);
    agent_payload.set_cursor(0);
    EXPECT_TRUE(create_agent_from_message(net, mission.get(), agent, agent_payload, true));
    EXPECT_EQ(net.manager.drops.bad_ids, 2);
}

// Creates the same kind of object four times with different links. A link that cannot be used does
// not stop the creation; the object is made and just has no carrier.
TEST_F(Mission_messages, ARunTimeObjectLinksUnderACarrierMesh) {
    give_objects_entities();
    const int deck = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    const int plain = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    auto* carrier_mesh = new qorMesh;
    // This flag is what sets the deck apart from the plain object, whose mesh is left without it.
    carrier_mesh->flags = 0x40000;
    mission->mission_objects.record_at(deck)->entity->meshes.push_back(carrier_mesh);
    mission->mission_objects.record_at(plain)->entity->meshes.push_back(new qorMesh);
    // The deck carries. The plain object exists but has no flagged mesh, -1 names no object, and
    // 500 is an id without one.
    const struct {
        int linked;
        bool carried;
    } cases[] = {{deck, true}, {plain, false}, {-1, false}, {500, false}};
    int id = 20;
    for (const auto& c : cases) {
        // A new host object is added for each case and written out, then read back under the next
        // id from 20 on, so that no creation meets an id in use.
        const int host_object = mission->add_mission_object(10, 2, 3, frame_at(4, 5, 6), 0);
        Bit_stream payload;
        write_mission_object_payload(*mission, net.manager.id_widths, host_object, payload, 0);
        payload.set_cursor(0);
        ASSERT_TRUE(create_mission_object_from_message(net, mission.get(), id, c.linked, -1, payload, true));
        const Mission_object_record& made = *mission->mission_objects.record_at(id);
        EXPECT_EQ(made.meta_type, 10);
        EXPECT_EQ(made.sub_kind_id, 2);
        EXPECT_EQ(made.variation_id, 3);
        EXPECT_NEAR(made.frame.o.y, 5.0f, 0.01f);
        // The carrier belongs to the strategic entity, so the cast must succeed before it can be
        // compared.
        const auto* e = dynamic_cast<const qorStrategic_entity*>(made.entity);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->carrier, c.carried ? mission->mission_objects.record_at(deck)->entity : nullptr)
            << c.linked;
        ++id;
    }
}

TEST_F(Mission_messages, AMissileCreatedFromItsPayloadFliesLikeTheHosts) {
    const int shooter = spawn(archer);
    const int host_missile = add_missile();
    // Shooter and ammunition word are changed after launch and must arrive exactly, since they
    // travel as whole numbers. Speed and direction are compared with a tolerance.
    missile(host_missile).shooter = shooter;
    missile(host_missile).ammo.word = 0x1234;
    Bit_stream payload;
    write_missile_payload(*mission, net.manager.id_widths, host_missile, payload);
    payload.set_cursor(0);
    ASSERT_TRUE(create_missile_from_message(net, mission.get(), 30, payload, true));
    ASSERT_TRUE(mission->missiles.is_valid(30));
    const Missile& c = missile(30);
    EXPECT_EQ(c.shooter, shooter);
    EXPECT_EQ(c.ammo.kind, arrows);
    EXPECT_EQ(c.ammo.word, 0x1234u);
    EXPECT_NEAR(c.launch_speed, 40.0f, 0.05f);
    EXPECT_NEAR(c.launch_direction.y, 1.0f, 0.01f);
}

// ---- the host side

class Host_sends : public Mission_messages {
  protected:
    // Turns the client fixture into a host with four active slots. Slots 0 to 2 are ready and slot
    // 3 is not, which lets a test see who is passed over. The base set-up runs first because it
    // puts the session into client mode.
    void SetUp() override {
        Mission_messages::SetUp();
        fixture_role = 2;
        net.manager.mode = network_mode_server;
        net.session.client_mode = false;
        for (int slot : {0, 1, 2, 3}) {
            net.session.slot(slot).set_state(slot_active);
            net.session.slot(slot).ready = slot == 3 ? 0 : 1;
        }
    }
    // Lists the types of the messages waiting for a slot in the order they were queued. The queue
    // is left as it is, so it can be checked again or delivered afterwards.
    std::vector<int> queued_types(int slot) {
        std::vector<int> types;
        for (const Network_message& m : net.session.slot(slot).outgoing)
            types.push_back(m.type);
        return types;
    }
    void clear_queues() {
        for (int slot = 0; slot < 4; ++slot)
            net.session.slot(slot).outgoing.clear();
    }
};

TEST_F(Host_sends, EachSendReachesItsRowsRecipients) {
    const int agent = spawn(footman, 2);
    // The slot is tied to the agent as well as the agent to the slot, so that the sender can
    // recognise the agent's own player.
    net.session.slot(2).agent = agent;
    Mission_message_sender host{net, *mission};
    host.agent_jump(agent);
    EXPECT_EQ(queued_types(1), std::vector<int>{s2c_agent_jump});
    EXPECT_TRUE(queued_types(2).empty()) << "not to the agent's own player";
    EXPECT_TRUE(queued_types(0).empty()) << "broadcasts start at slot 1";
    EXPECT_TRUE(queued_types(3).empty()) << "not ready";
    clear_queues();
    // Unlike the jump, the kick also goes to the player whose agent it is.
    host.agent_kick(agent);
    EXPECT_EQ(queued_types(1), std::vector<int>{s2c_agent_kick});
    EXPECT_EQ(queued_types(2), std::vector<int>{s2c_agent_kick});
    clear_queues();
    // These two are addressed to one slot, so slot 1 gets nothing, and slot 2 gets them in the
    // order of the calls.
    host.knock_back(2, {1.0f, 0.0f, 0.0f, 0.0f});
    host.action_delay(2, 0.3f);
    EXPECT_TRUE(queued_types(1).empty());
    EXPECT_EQ(queued_types(2), (std::vector<int>{s2c_knockback, s2c_shift_agent_clock}));
    clear_queues();
    // The queues were emptied just before, so anything found after the switch to client mode would
    // come from these two calls.
    net.manager.mode = network_mode_client;
    host.agent_kick(agent);
    host.remove_agent(agent);
    EXPECT_TRUE(queued_types(1).empty()) << "a client sends none of these";
}

// Builds one of each case the full state tells apart, checks the queued types and then plays the
// queue into a second, empty mission to see that the result matches.
TEST_F(Host_sends, TheFullStateCarriesAgentsMissilesAndObjectsInOrder) {
    const int first = spawn(footman);
    const int second = spawn(archer);
    // The scene comes after the agents: with a scene, a spawn would also build their bodies.
    give_objects_entities();
    // The first agent keeps its multipliers at 1, so just one multiplier message is due, and it
    // must follow the creation of the agent it names.
    mission->agents.record_at(second)->reload_speed_multiplier = 1.5f;
    const int flying = add_missile();
    const int finished = add_missile();
    // A missile that is already counting down to its removal is left out of the state.
    missile(finished).removal_countdown = 2;
    // The placed object has not changed since it was added and causes no message. The moved one
    // needs its frame, the moving one its motion, and the spawned one, of type 10, a creation.
    const int placed = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    const int moved = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    mission->mission_objects.record_at(moved)->frame.o.x = 3.0f;
    const int moving = mission->add_mission_object(0, 1, 0, frame_at(0, 0, 0), 0);
    mission->mission_objects.record_at(moving)->animate_to_frame(frame_at(9, 0, 0), 4.0f, 0, 0.0f);
    const int spawned = mission->add_mission_object(10, 2, 0, frame_at(1, 1, 1), 0);
    auto* carrier_mesh = new qorMesh;
    carrier_mesh->flags = 0x40000;
    mission->mission_objects.record_at(placed)->entity->meshes.push_back(carrier_mesh);
    auto* spawned_entity =
        dynamic_cast<qorStrategic_entity*>(mission->mission_objects.record_at(spawned)->entity);
    ASSERT_NE(spawned_entity, nullptr);
    // The carrier link is set by hand here, so the creation of the spawned object has a link to
    // carry.
    spawned_entity->carrier = mission->mission_objects.record_at(placed)->entity;
    // New ids come from the top of a fresh chunk down: the later agent and object have the lower ids.
    ASSERT_LT(second, first);
    ASSERT_LT(moving, moved);

    send_mission_state(net, *mission, 2);
    // The later agent has the lower id and comes first, followed by its multiplier. Of the objects
    // the spawned one was added last and has the lowest id, then come the moving and the moved
    // one.
    EXPECT_EQ(queued_types(2), (std::vector<int>{s2c_create_agent, s2c_agent_multiplier, s2c_create_agent,
                                                 s2c_create_missile, s2c_create_mission_object,
                                                 s2c_mission_object_motion, s2c_mission_object_frame}))
        << "in id order; only the multiplier other than 1";
    EXPECT_EQ(queued_types(1), (std::vector<int>{s2c_mission_object_motion, s2c_mission_object_frame}))
        << "the object messages go to every player";

    // The second player's client builds the same world from them.
    {
        auto client = std::make_unique<Mission>();
        // The reader applies messages to the current mission, so the client's own must take its
        // place before the first delivery.
        set_current_mission(client.get());
        fixture_role = role_client;
        Network_context client_net;
        client_net.manager.mode = network_mode_client;
        client_net.session.client_mode = true;
        // The client takes over the host's counts and widths. With other widths the ids would be
        // cut at the wrong bits and the payloads misread.
        client_net.manager.id_counts = net.manager.id_counts;
        client_net.manager.id_widths = net.manager.id_widths;
        for (const Network_message& m : net.session.slot(2).outgoing)
            EXPECT_TRUE(deliver(client_net, m)) << m.type;
        // The agents keep the host's ids on the client, which lets later messages name them by the
        // same number.
        EXPECT_TRUE(client->agents.is_valid(first));
        EXPECT_FLOAT_EQ(client->agents.record_at(second)->reload_speed_multiplier, 1.5f);
        EXPECT_TRUE(client->missiles.is_valid(flying));
        EXPECT_FALSE(client->missiles.is_valid(finished));
        ASSERT_TRUE(client->mission_objects.is_valid(spawned));
        EXPECT_EQ(client_net.manager.drops.bad_ids, 0);
        // The same clearing of links as in TearDown, done here because the fixture knows nothing
        // of this second mission.
        for (int id = 0; id < client->mission_objects.capacity; ++id)
            client->mission_objects.record_at(id)->entity = nullptr;
        // The fixture's mission becomes current again before the client's is destroyed at the end
        // of the block; otherwise the current mission would point to a destroyed one during
        // TearDown.
        set_current_mission(mission.get());
    }
}

} // namespace
