#include "program/src/multiplayer/Replication.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int client_slot = 1;

// A host and a client, each with its battle, holding the same agents by id.
class Replication : public ::testing::Test {
  protected:
    Network_context host;
    Network_context client;
    Battle_context host_battle;
    Battle_context client_battle;
    int saved_can_crouch = 0;

    void SetUp() override {
        reset_clocks();
        Random_seed = 1;
        saved_can_crouch = module_settings.can_crouch;
        module_settings.can_crouch = 1;
        for (Network_context* net : {&host, &client}) {
            net->session.reset();
            net->session.session_lock = &net->session_lock;
        }
        host.battle = &host_battle;
        client.battle = &client_battle;
        host.manager.mode = network_mode_server;
        client.manager.mode = network_mode_client;
        Multiplayer_player& p = host.session.slot(client_slot);
        p.set_state(slot_active);
        p.ready = 1;
        p.packet_budget = 1350;
        set_current_battle(&client_battle);
    }
    void TearDown() override {
        set_current_battle(nullptr);
        module_settings.can_crouch = saved_can_crouch;
    }

    int fields() const { return host.session.fields_per_object[0]; }

    // The same new agent in both battles; the id.
    int add_agent(bool horse = false) {
        int id = -1;
        for (Battle_context* b : {&host_battle, &client_battle}) {
            id = b->agents.allocate();
            Agent& a = *b->agents.record_at(id);
            a.in_use = 1;
            a.is_horse = horse ? 1 : 0;
            a.life_state = life_alive;
        }
        return id;
    }
    Agent& host_agent(int id) { return *host_battle.agents.record_at(id); }
    Agent& client_agent(int id) { return *client_battle.agents.record_at(id); }

    // One server frame and one packet to the client, read and acknowledged by the client (or lost);
    // the packet. Its sections follow lead bits of lead_pattern (as other parts of a packet go first).
    static constexpr std::uint32_t lead_pattern = 0x5A5A5u;
    Bit_stream exchange(bool read = true, int lead = 0) {
        Network_server server(host);
        server.detect_replicated_changes();
        Bit_stream packet;
        packet.write_int(static_cast<std::int32_t>(lead_pattern & ((1u << lead) - 1u)), lead);
        packet.packet_serial = static_cast<std::int32_t>(host.session.packet_counter);
        Sent_packet_record& record = host.session.slot(client_slot).sent_records.acquire();
        record.clear();
        record.serial = host.session.packet_counter;
        server.write_replication(client_slot, packet, record);
        if (read) {
            Bit_stream received(packet.data(), packet.length_bytes());
            received.packet_serial = packet.packet_serial;
            received.set_cursor(lead);
            EXPECT_TRUE(Network_client(client).read_replication(received));
            server.fields_acknowledged(client_slot, record);
        }
        return packet;
    }
    const Sent_packet_record& last_record() {
        const Sent_packet_pool& pool = host.session.slot(client_slot).sent_records;
        return pool[pool.size() - 1];
    }
    std::set<int> sent_indexes(int kind) {
        std::set<int> out;
        for (const Replicated_field_entry& e : last_record().fields)
            if (e.kind == kind) out.insert(e.index);
        return out;
    }
};

TEST(Replication_terms, staleness_and_view_factor) {
    Field_send_state state;
    state.last_sent_serial = 100;
    EXPECT_EQ(replication_staleness(state, 140, 140), 810000u); // changed 40 frames after: capped at 30
    EXPECT_EQ(replication_staleness(state, 103, 103), 81u);
    EXPECT_EQ(replication_staleness(state, 100, 101), 0u) << "sent in the frame it changed";
    EXPECT_EQ(replication_staleness(state, 90, 110), 10u * 7u * 7u);

    Battle_context battle;
    Multiplayer_session session;
    const int viewer = battle.agents.allocate();
    const int other = battle.agents.allocate();
    const int own = battle.agents.allocate();
    for (int id : {viewer, other, own})
        battle.agents.record_at(id)->in_use = 1;
    Agent& v = *battle.agents.record_at(viewer);
    Agent& o = *battle.agents.record_at(other);
    v.position = {100.0f, 100.0f, 0.0f, 0.0f};
    v.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    session.slot(3).agent = viewer;
    battle.player_agent = own;
    struct Case {
        float x, y, factor;
    } cases[] = {
        {100.0f, 105.0f, 1000.0f}, {100.0f, 95.0f, 1000.0f}, {100.0f, 160.0f, 4.0f}, {100.0f, 40.0f, 0.2f}};
    for (const Case& c : cases) {
        o.position = {c.x, c.y, 0.0f, 0.0f};
        EXPECT_NEAR(replication_view_factor(&battle, session, other, 3), c.factor, 1e-4f) << c.y;
    }
    EXPECT_EQ(replication_view_factor(&battle, session, own, 3), 10000.0f);
    EXPECT_EQ(replication_view_factor(&battle, session, 999, 3), 10.0f);
    // Without an agent: the slot's position record, no direction.
    session.slot(3).agent = -1;
    session.slot(3).position.v[0] = 100.0f;
    session.slot(3).position.v[1] = 220.0f;
    session.slot(3).position.v[2] = 0.0f;
    o.position = {100.0f, 160.0f, 0.0f, 0.0f};
    EXPECT_NEAR(replication_view_factor(&battle, session, other, 3), 1.0f, 1e-5f);
}

// Candidates of the given priorities and costs in position order; the chosen positions, sorted.
std::vector<int> select(const std::vector<std::pair<float, int>>& candidates, int budget) {
    Replication_scratch& s = replication_scratch();
    s.count = static_cast<int>(candidates.size());
    s.selected_count = 0;
    for (int i = 0; i < s.count; ++i) {
        s.candidates[i].priority = candidates[static_cast<std::size_t>(i)].first;
        s.candidates[i].cost_bits = candidates[static_cast<std::size_t>(i)].second;
        s.positions[i] = i;
    }
    select_replication_candidates(budget, 0, s.count);
    std::vector<int> out(s.selected, s.selected + s.selected_count);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Replication_selection, fills_by_priority_within_the_budget) {
    for (std::uint32_t seed : {1u, 77u, 12345u}) {
        Random_seed = seed;
        // The upper part costs 950, above L = 900: no recursion; the rest fills in order while the
        // total stays below 1000 (the third low one would fit, but the walk stopped at the second).
        EXPECT_EQ(select({{1.0f, 30}, {10.0f, 500}, {1.0f, 30}, {10.0f, 450}, {1.0f, 10}}, 1000),
                  (std::vector<int>{0, 1, 3}))
            << seed;
        // The upper part costs 850: the lower priorities are chosen among with the 150 bits left.
        EXPECT_EQ(select({{10.0f, 500}, {2.0f, 100}, {10.0f, 350}, {1.0f, 100}}, 1000),
                  (std::vector<int>{0, 1, 2}))
            << seed;
        // One priority that does not fit: the first ones in order while the total stays below.
        EXPECT_EQ(select({{7.0f, 300}, {7.0f, 300}, {7.0f, 300}, {7.0f, 300}, {7.0f, 300}}, 1000),
                  (std::vector<int>{0, 1, 2}))
            << seed;
        EXPECT_TRUE(select({}, 1000).empty());
    }
}

TEST(Replication_selection, draws_the_shared_generator) {
    Random_seed = 1;
    EXPECT_EQ(select({{1.0f, 10}, {2.0f, 10}}, 1000), (std::vector<int>{0, 1}));
    // One draw for the pivot of the two; a range of one candidate takes its first without a draw.
    EXPECT_EQ(Random_seed, 1u * 214013u + 2531011u);
}

// The selection as the plain recursive partition states it, swap by swap, on its own generator.
void plain_selection(std::vector<Replication_candidate>& c, std::vector<int>& positions,
                     std::vector<int>& out, std::uint32_t& seed, int budget, int first, int end) {
    if (first >= end) return;
    const int length = end - first;
    int pivot = positions[static_cast<std::size_t>(first)];
    if (length > 1) {
        seed = seed * 214013u + 2531011u;
        pivot = positions[static_cast<std::size_t>(first + static_cast<int>((seed >> 16) & 32767u) % length)];
    }
    const float p = c[static_cast<std::size_t>(pivot)].priority;
    int back = first;
    for (int i = first; i < end; ++i)
        if (c[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)])].priority < p)
            std::swap(positions[static_cast<std::size_t>(i)], positions[static_cast<std::size_t>(back++)]);
    std::int64_t sum = 0;
    bool all_equal = true;
    for (int i = back; i < end; ++i) {
        const Replication_candidate& k = c[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)])];
        sum += k.cost_bits;
        all_equal = all_equal && k.priority == p;
    }
    const auto take = [&](int from, int to, std::int64_t running) {
        for (int i = from; i < to; ++i) {
            running += c[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)])].cost_bits;
            if (running >= budget) return;
            out.push_back(positions[static_cast<std::size_t>(i)]);
        }
    };
    if (sum > budget) {
        if (all_equal && back == first)
            take(first, end, 0);
        else
            plain_selection(c, positions, out, seed, budget, back, end);
        return;
    }
    for (int i = back; i < end; ++i)
        out.push_back(positions[static_cast<std::size_t>(i)]);
    const int limit = std::min(static_cast<int>(static_cast<float>(budget) * 0.9f), budget - 100);
    if (sum < limit && length > 1)
        plain_selection(c, positions, out, seed, budget - static_cast<int>(sum), first, back);
    else
        take(first, back, sum);
}

// Whatever the mix of ties and sizes, the selection chooses the same candidates in the same order,
// leaves the positions in the same order and draws the generator as often as the plain partition.
TEST(Replication_selection, chooses_as_the_plain_partition_does) {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        const int n = static_cast<int>(random() % 400);
        const int distinct = 1 + static_cast<int>(random() % 40);
        std::vector<Replication_candidate> made(static_cast<std::size_t>(n));
        for (Replication_candidate& c : made) {
            c.priority = static_cast<float>(random() % static_cast<std::uint32_t>(distinct)) * 0.5f;
            c.cost_bits = 6 + static_cast<int>(random() % 34);
        }
        const int budget = 100 + static_cast<int>(random() % 3000);
        const std::uint32_t seed = static_cast<std::uint32_t>(random());
        std::vector<int> positions(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            positions[static_cast<std::size_t>(i)] = i;
        std::vector<int> expected;
        std::uint32_t expected_seed = seed;
        plain_selection(made, positions, expected, expected_seed, budget, 0, n);

        Replication_scratch& s = replication_scratch();
        std::copy(made.begin(), made.end(), s.candidates);
        for (int i = 0; i < n; ++i)
            s.positions[i] = i;
        s.count = n;
        s.selected_count = 0;
        Random_seed = seed;
        select_replication_candidates(budget, 0, n);
        EXPECT_EQ(std::vector<int>(s.selected, s.selected + s.selected_count), expected) << round;
        EXPECT_EQ(std::vector<int>(s.positions, s.positions + n), positions) << round;
        EXPECT_EQ(Random_seed, expected_seed) << round;
    }
}

// Each agent field's row gives its width on the wire (the reader takes as many bits as the writer
// gave), the value a fresh entry holds, and its name in the debug print.
TEST(Replicated_agent_fields, rows_give_width_reset_value_and_name) {
    struct Case {
        int field;
        int width;
        std::int32_t reset;
        std::int32_t value; // the integer, or the float's bits, or the position's x
        const char* printed;
    };
    const Case cases[] = {
        {agent_field_position, 33, 0, 0, "position = (1.25, 0, 3.5)"},
        {agent_field_movement_dirf, 10, 0, std::bit_cast<std::int32_t>(1.5f), "movement_dirf = 1.5"},
        {agent_field_speed_y, 10, 0, std::bit_cast<std::int32_t>(2.5f), "speed_y = 2.5"},
        {agent_field_walk_state, 8, 1, 3, "walk_state = 3"},
        {agent_field_lower_action, 10, -2, 120, "lower_action = 120"},
        {agent_field_upper_action, 10, -2, -200, "upper_action = -200"},
        {agent_field_look_yaw, 10, 0, std::bit_cast<std::int32_t>(-2.0f), "look_yaw = -2"},
        {agent_field_look_pitch, 9, 0, std::bit_cast<std::int32_t>(0.5f), "look_pitch = 0.5"},
        {agent_field_wielded_right, 3, -1, 2, "wielded_right = 2"},
        {agent_field_wielded_left, 3, -1, -1, "wielded_left = -1"},
        {agent_field_acceleration_state, 2, 0, -1, "acceleration_state = -1"},
        {agent_field_strafe_state, 2, 0, 1, "strafe_state = 1"},
        {agent_field_horse_turn_state, 3, 0, -2, "horse_turn_state = -2"},
        {agent_field_hit_points, 11, 0, 57, "hit_points = 57"},
        {agent_field_item_flags_0 + 2, 32, 0, -7, "item_flags_2 = -7"},
        {agent_field_item_kind_0 + 3, 14, -1, 400, "item_kind_3 = 400"},
        {agent_field_alternate_0 + 1, 1, 0, 1, "alternate_1 = 1"},
        {agent_field_couched_lance, 1, 0, 1, "couched_lance = 1"},
        {agent_field_group_no, 8, -1, 4, "group_no = 4"},
        {agent_field_crouch_mode, 1, 0, 1, "crouch_mode = 1"},
    };
    for (const Case& c : cases) {
        Replicated_value fresh;
        fresh.words[0] = 99;
        reset_replicated_value(replicated_kind_agent, c.field, fresh);
        EXPECT_EQ(fresh.words[0], c.reset) << c.printed;

        Replicated_value v;
        if (c.field == agent_field_position) {
            v.vector[0] = 1.25f;
            v.vector[2] = 3.5f;
        } else if (replicated_agent_fields[c.field].codec.kind == Agent_field_codec_kind::real) {
            v.words[2] = c.value;
        } else {
            v.words[0] = c.value;
        }
        EXPECT_EQ(describe_replicated_value(replicated_kind_agent, c.field, v), c.printed);
        Bit_stream s;
        write_replicated_value(s, replicated_kind_agent, c.field, v);
        EXPECT_EQ(s.length_bits(), c.width) << c.printed;
        Bit_stream back(s.data(), s.length_bytes());
        Replicated_value q;
        read_replicated_value(back, replicated_kind_agent, c.field, q);
        EXPECT_FALSE(back.read_failed()) << c.printed;
        EXPECT_EQ(back.cursor(), c.width) << c.printed;
    }
    EXPECT_EQ(describe_replicated_value(1, 0, Replicated_value{}), "player 0 = 0");
}

TEST(Sent_packets, pool_reuses_records_in_order) {
    Sent_packet_pool pool;
    Sent_packet_record& a = pool.acquire();
    a.serial = 1;
    Sent_packet_record& b = pool.acquire();
    b.serial = 2;
    Sent_packet_record& c = pool.acquire();
    c.serial = 3;
    EXPECT_EQ(pool.release(b), 1u);
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool[0].serial, 1u);
    EXPECT_EQ(pool[1].serial, 3u);
    Sent_packet_record stranger;
    EXPECT_EQ(pool.release(stranger), 2u);
    Sent_packet_record& again = pool.acquire();
    EXPECT_EQ(&again, &b) << "the released record comes back as it was";
    EXPECT_EQ(again.serial, 2u);
    pool.release_all();
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(pool.free_count(), 3u);
    for (int i = 0; i < sent_record_field_limit; ++i)
        ASSERT_NE(again.add_field_entry(0, i), nullptr);
    EXPECT_EQ(again.add_field_entry(0, 0), nullptr);
    again.clear();
    EXPECT_TRUE(again.fields.empty());
}

TEST_F(Replication, nothing_pending_gives_two_empty_sections) {
    const Bit_stream packet = exchange();
    EXPECT_EQ(packet.length_bits(), 10);
    Bit_stream r(packet.data(), packet.length_bytes());
    EXPECT_EQ(r.read_varint4(), 0u);
    EXPECT_EQ(r.read_varint4(), 0u);
}

TEST_F(Replication, host_values_arrive_quantised_and_applied) {
    const int id = add_agent();
    Agent& h = host_agent(id);
    h.walk_state = -3;
    h.hit_points_int = 57;
    h.group_no = 4;
    h.crouch_mode = 1;
    h.strafe_state = -1;
    h.items[2].word = 0x01000005u;
    h.item_alternative_usages[1] = 1;
    const float offset[4] = {3.456f, 19.991f, 0.004f, 0.0f};
    host.session.set_replicated_vector(0, id, agent_field_position, offset, false);
    host.session.set_replicated_float(0, id, agent_field_movement_dirf, 1.234f, false);
    host.session.set_replicated_float(0, id, agent_field_look_pitch, -0.5f, false);
    client_agent(id).coarse_cell[0] = 2;
    exchange();
    const Agent& c = client_agent(id);
    EXPECT_EQ(c.walk_state, -3);
    EXPECT_EQ(c.hit_points_int, 57);
    EXPECT_EQ(c.group_no, 4);
    EXPECT_EQ(c.crouch_mode, 1);
    EXPECT_EQ(c.strafe_state, -1);
    EXPECT_EQ(c.item_alternative_usages[1], 1);
    EXPECT_NEAR(c.position.x, 40.0f + 3.45f, 1e-4f); // truncated to the 0.01 step, in its cell
    EXPECT_NEAR(c.position.y, 19.99f, 1e-4f);
    EXPECT_NEAR(c.movement_dirf, 1.23f, 1e-4f);
    EXPECT_NEAR(c.control.look_dir.z, -0.5f, 1e-6f);
    // Every field the client holds is the host's value in its codec.
    const int f = fields();
    for (int field = 0; field < f; ++field) {
        const Replicated_value& hv = host.session.replicated[0][static_cast<std::size_t>(id * f + field)];
        const Replicated_value& cv =
            client.session.client_replicated[0][static_cast<std::size_t>(id * f + field)];
        Bit_stream s;
        write_replicated_value(s, 0, field, hv);
        Bit_stream back(s.data(), s.length_bytes());
        Replicated_value q;
        read_replicated_value(back, 0, field, q);
        EXPECT_EQ(q.words[0], cv.words[0]) << describe_replicated_value(0, field, hv);
        EXPECT_EQ(q.words[2], cv.words[2]) << describe_replicated_value(0, field, hv);
        EXPECT_EQ(q.vector[0], cv.vector[0]) << describe_replicated_value(0, field, hv);
    }
}

// The writer puts each gap and value out as one run of bits and quantises floats by the step's
// reciprocal: the sections must be bit for bit what the field writers give, for values on, beside
// and halfway between the codecs' steps, out of their range, and not numbers at all.
TEST_F(Replication, sections_are_bit_for_bit_what_the_field_writers_give) {
    std::mt19937 random(3);
    const auto tricky = [&](float min, float step) {
        const float k = static_cast<float>(static_cast<int>(random() % 900));
        float v = 0.0f;
        switch (random() % 7) {
        case 0:
            v = min + k * step;
            break;
        case 1:
            v = min + (k + 0.5f) * step;
            break;
        case 2:
            v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(min + k * step) + 1u);
            break;
        case 3:
            v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(min + (k + 0.5f) * step) - 1u);
            break;
        case 4:
            v = static_cast<float>(static_cast<int>(random() % 2000) - 1000) * 1e5f;
            break;
        case 5:
            v = std::numeric_limits<float>::quiet_NaN();
            break;
        default:
            v = min + static_cast<float>(random() % 100000) * 1e-4f;
            break;
        }
        return v;
    };
    Network_server server(host);
    for (int i = 0; i < 40; ++i)
        add_agent();
    host.session.slot(client_slot).packet_budget = 300; // several packets, partly filled
    for (int round = 0; round < 20; ++round) {
        for (int id = 0; id < 40; ++id) {
            Multiplayer_session& s = host.session;
            const float position[4] = {tricky(-0.2f, 0.01f), tricky(-0.2f, 0.01f), tricky(-0.2f, 0.01f),
                                       0.0f};
            s.set_replicated_vector(0, id, agent_field_position, position, true);
            s.set_replicated_float(0, id, agent_field_movement_dirf, tricky(-4.0f, 0.01f), true);
            s.set_replicated_float(0, id, agent_field_look_yaw, tricky(-4.0f, 0.01f), true);
            s.set_replicated_float(0, id, agent_field_speed_y, tricky(-5.0f, 0.05f), true);
            s.set_replicated_float(0, id, agent_field_look_pitch, tricky(-1.01f, 0.005f), true);
            s.set_replicated_int(0, id, agent_field_upper_action, static_cast<int>(random() % 2000) - 1000,
                                 true);
            host_agent(id).hit_points_int = static_cast<int>(random() % 5000) - 100;
            host_agent(id).items[1].word = static_cast<std::uint32_t>(random());
            host_agent(id).group_no = static_cast<int>(random() % 600) - 300;
        }
        host.session.slot(3).counters[0] = static_cast<std::int16_t>(random());
        host.session.slot(3).ping = static_cast<std::uint16_t>(random() % 3000);
        for (int packet_no = 0; packet_no < 3; ++packet_no) {
            if (packet_no == 2) { // polled values change with no setter called in between
                for (int id = 0; id < 40; ++id)
                    host_agent(id).hit_points_int = static_cast<int>(random() % 5000) - 100;
            }
            // The sections start anywhere within a byte, or a few bytes on.
            const int lead = (round * 3 + packet_no) % 19;
            const Bit_stream packet = exchange(packet_no != 1, lead);
            Bit_stream expected;
            expected.write_int(static_cast<std::int32_t>(lead_pattern & ((1u << lead) - 1u)), lead);
            int kind = 0;
            std::int64_t previous = -1;
            for (const Replicated_field_entry& e : last_record().fields) {
                if (e.kind != kind) {
                    expected.write_varint4(0);
                    kind = e.kind;
                    previous = -1;
                }
                expected.write_varint4(static_cast<std::uint32_t>(e.index - previous) & 0xFFFFu);
                const int per_object = kind == 0 ? fields() : replicated_player_fields;
                write_replicated_value(expected, kind, e.index % per_object,
                                       host.session.replicated[kind][static_cast<std::size_t>(e.index)]);
                previous = e.index;
            }
            for (; kind < 2; ++kind)
                expected.write_varint4(0);
            ASSERT_EQ(packet.length_bits(), expected.length_bits()) << round << " " << packet_no;
            for (int b = 0; b < packet.length_bytes(); ++b)
                ASSERT_EQ(packet.data()[b], expected.data()[b]) << round << " " << packet_no << " byte " << b;
        }
    }
}

// The writer takes the view factors of all agents at once and the staleness of four candidates at
// a time (where it can): every candidate's priority must be exactly the product of the terms as
// replication_view_factor, the weight and replication_staleness give them, from a viewer with and
// without an agent, and for send states of every age.
TEST_F(Replication, candidate_priorities_are_exactly_the_product_of_the_terms) {
    std::mt19937 random(9);
    const int viewer = add_agent();
    host_agent(viewer).position = {500.0f, 500.0f, 3.0f, 0.0f};
    host_agent(viewer).control.look_dir = {0.6f, 0.8f, 0.0f, 0.0f};
    for (int i = 0; i < 37; ++i) {
        const int id = add_agent();
        Agent& a = host_agent(id);
        const float distances[] = {0.0f, 9.999f, 10.0f, 10.001f, 35.0f, 60.0f, 300.0f};
        const float d = distances[random() % 7];
        const float angle = static_cast<float>(random() % 360) * 0.0174533f;
        a.position = {500.0f + d * std::cos(angle), 500.0f + d * std::sin(angle),
                      3.0f + static_cast<float>(random() % 5) - 2.0f, 0.0f};
    }
    const int gone = add_agent();
    host_battle.agents.record_at(gone)->in_use = 0;
    host_battle.player_agent = 5;
    Network_server server(host);
    for (int id = 0; id <= gone; ++id)
        host.session.set_replicated_int(0, id, agent_field_upper_action, 7, true);
    // Last the send states and stamps of every case of the staleness: a change 1, 29, 30 and 31 or
    // more frames after the last send, none since; a send 0-3, 4, 102, 103 and more frames before
    // this one, one not yet made (a serial past the counter), 199, 200 and more frames after the
    // change.
    struct Ages {
        std::uint32_t stamp, last_sent;
    };
    const std::uint32_t now = 5000;
    const Ages ages[] = {{now, now - 1},
                         {now, now - 29},
                         {now, now - 30},
                         {now, now - 31},
                         {now, 3},
                         {now, now},
                         {now - 10, now},
                         {now - 10, now - 2},
                         {now - 50, now - 3},
                         {now - 300, now - 4},
                         {now - 300, now - 102},
                         {now - 300, now - 103},
                         {now - 300, now - 250},
                         {now - 400, now - 201},
                         {now - 400, now - 200},
                         {now - 400, now - 199},
                         {now - 5, now + 7},
                         {1, now - 4000},
                         {now - 1, 0xFFFFFFF0u},
                         {2, 1}};
    for (int viewer_agent : {viewer, -1, -2}) {
        Multiplayer_player& p = host.session.slot(client_slot);
        if (viewer_agent == -2) {
            host.session.packet_counter = now - 1;
            viewer_agent = viewer;
        }
        p.agent = viewer_agent;
        p.position.v[0] = 480.0f;
        p.position.v[1] = 530.0f;
        p.position.v[2] = 0.0f;
        server.detect_replicated_changes();
        p.grow_field_send_table(0, static_cast<int>(host.session.replicated[0].size()));
        if (host.session.packet_counter == now) {
            for (int id = 0; id <= gone; ++id) {
                const Ages& a = ages[static_cast<std::size_t>(id) % std::size(ages)];
                host.session.replicated_entry(0, id, agent_field_upper_action)->change_stamp = a.stamp;
                Field_send_state& state =
                    p.field_send[0][static_cast<std::size_t>(id * fields() + agent_field_upper_action)];
                state.last_sent_serial = a.last_sent;
                state.acked_serial = 0;
            }
        }
        std::vector<Field_send_state> before;
        for (int id = 0; id <= gone; ++id)
            before.push_back(
                p.field_send[0][static_cast<std::size_t>(id * fields() + agent_field_upper_action)]);
        Bit_stream packet;
        Sent_packet_record& record = p.sent_records.acquire();
        record.clear();
        server.write_replication(client_slot, packet, record);
        const Replication_scratch& x = replication_scratch();
        ASSERT_EQ(x.count, gone + 1);
        for (int i = 0; i < x.count; ++i) {
            const Replication_candidate& c = x.candidates[i];
            const int id = c.index / fields();
            const float expected =
                replication_view_factor(&host_battle, host.session, id, client_slot) *
                static_cast<float>(replicated_field_spec(0, agent_field_upper_action).weight) *
                static_cast<float>(replication_staleness(
                    before[static_cast<std::size_t>(id)],
                    host.session.replicated[0][static_cast<std::size_t>(c.index)].change_stamp,
                    host.session.packet_counter));
            EXPECT_EQ(c.priority, expected) << "agent " << id << " viewer " << viewer_agent;
        }
    }
}

// A client moves agents by their movement states; one that stands blocked while it means to move,
// or has just stopped meaning to, keeps its position here and would not be told it again for 3 s.
// Its unchanged position is stamped again every 3 frames while it means to move and for 60 frames
// after; an agent at rest, a rider and a field with no value yet are left alone.
TEST_F(Replication, a_standing_agent_that_means_to_move_has_its_position_stamped_again) {
    const int pressing = add_agent();
    const int resting = add_agent();
    const int horse = add_agent(true);
    const int rider = add_agent();
    const int unplaced = add_agent();
    host_agent(rider).horse_id = horse;
    host_agent(horse).rider_id = rider;
    Multiplayer_session& s = host.session;
    const float offset[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    for (int id : {pressing, resting, horse, rider})
        s.set_replicated_vector(0, id, agent_field_position, offset, false);
    s.set_replicated_float(0, horse, agent_field_speed_y, 3.0f, false);
    host_agent(rider).acceleration_state = 1;
    host_agent(unplaced).strafe_state = 1;
    Network_server server(host);
    std::map<int, std::vector<int>> stamped; // agent -> frames whose pass stamped its position again
    for (int frame = 0; frame < 200; ++frame) {
        host_agent(pressing).acceleration_state = frame < 30 ? 1 : 0;
        if (frame == 100) s.set_replicated_float(0, horse, agent_field_speed_y, 0.0f, false);
        server.detect_replicated_changes();
        for (int id : {pressing, resting, horse, rider, unplaced})
            if (frame > 0 &&
                s.replicated_entry(0, id, agent_field_position)->change_stamp == s.packet_counter)
                stamped[id].push_back(frame);
    }
    // Pressing until frame 30, its acceleration state changed at 30: every 3 frames until 89.
    std::vector<int> expected;
    for (int frame = 3; frame < 90; frame += 3)
        expected.push_back(frame);
    EXPECT_EQ(stamped[pressing], expected);
    // The horse moves until 100 and settles until 159.
    expected.clear();
    for (int frame = 3; frame < 160; frame += 3)
        expected.push_back(frame);
    EXPECT_EQ(stamped[horse], expected);
    EXPECT_TRUE(stamped[resting].empty());
    EXPECT_TRUE(stamped[rider].empty());
    EXPECT_TRUE(stamped[unplaced].empty());

    // The client is sent the standing position again: it arrives and is applied where it stands.
    host_agent(pressing).acceleration_state = 1;
    for (int frame = 0; frame < 4; ++frame)
        exchange();
    client_agent(pressing).position.x += 0.5f; // the client's copy walked on
    for (int frame = 0; frame < 3; ++frame)
        exchange();
    EXPECT_NEAR(client_agent(pressing).position.x, 1.0f, 0.011f);
}

// A client's send states and pending fields outlive a new battle whose module has fewer fields an
// agent: what was owed under the old numbering must name nothing past the new fields.
TEST_F(Replication, a_new_battle_with_fewer_fields_an_agent_starts_the_numbering_afresh) {
    // Two agents side by side by id: the lower one's field 28 is what the higher one's field 0 becomes.
    const int a = add_agent();
    const int b = add_agent();
    const int low = std::min(a, b), high = std::max(a, b);
    ASSERT_EQ(high, low + 1);
    host_agent(low).crouch_mode = 1; // field 28, owed and never acknowledged
    host_agent(low).hit_points_int = 40;
    exchange(false);
    ASSERT_EQ(fields(), 29);
    module_settings.can_crouch = 0;
    host.session.reset_for_hosting(true);
    client.session.reset_for_hosting(false);
    ASSERT_EQ(fields(), 28);
    host_agent(low).hit_points_int = 55;
    const float offset[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    host.session.set_replicated_vector(0, high, agent_field_position, offset, false);
    exchange();
    for (const Replicated_field_entry& e : last_record().fields)
        EXPECT_LT(e.index, static_cast<int>(host_battle.agents.capacity) * 28);
    EXPECT_EQ(client_agent(low).hit_points_int, 55);
    EXPECT_NEAR(client_agent(high).position.y, 2.0f, 0.011f);
}

TEST_F(Replication, own_agent_and_its_horse_skip_the_predicted_fields) {
    const int rider = add_agent();
    const int horse = add_agent(true);
    const int other = add_agent();
    host_agent(rider).horse_id = horse;
    host_agent(horse).rider_id = rider;
    host.session.slot(client_slot).agent = rider;
    for (int id : {rider, horse, other}) {
        for (int field = 0; field < fields(); ++field)
            host.session.replicated_entry(0, id, field)->change_stamp = 1;
    }
    host.session.slot(client_slot).packet_budget = 5000;
    exchange(false);
    const std::set<int> sent = sent_indexes(0);
    const std::set<int> skipped = {0, 1, 2, 3, 6, 7, 10, 11, 12};
    for (int id : {rider, horse, other}) {
        for (int field = 0; field < fields(); ++field) {
            const bool expected = id == other || skipped.count(field) == 0;
            EXPECT_EQ(sent.count(id * fields() + field) != 0, expected) << id << " field " << field;
        }
    }
}

TEST_F(Replication, sections_start_with_index_plus_one_by_the_crouch_setting) {
    for (int count : {28, 29}) {
        module_settings.can_crouch = count == 29 ? 1 : 0;
        host.session.reset();
        Multiplayer_player& p = host.session.slot(client_slot);
        p.set_state(slot_active);
        p.ready = 1;
        while (host_battle.agents.capacity < 2 || !host_battle.agents.is_valid(1))
            add_agent();
        ASSERT_EQ(host.session.fields_per_object[0], count);
        const float offset[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        host.session.set_replicated_vector(0, 1, agent_field_position, offset, false);
        Bit_stream packet = exchange(false);
        Bit_stream r(packet.data(), packet.length_bytes());
        EXPECT_EQ(r.read_varint4(), static_cast<std::uint32_t>(count + 1)) << "agent 1 starts at " << count;
    }
}

TEST_F(Replication, scores_and_pings_in_their_widths) {
    struct Case {
        int slot;
        std::int16_t score;
        std::uint16_t ping;
        std::int16_t score_out;
        std::uint16_t ping_out;
    } cases[] = {{4, -5, 1023, -5, 1023}, {5, 4095, 1024, 4095, 0}, {6, -4096, 0, -4096, 0}};
    for (const Case& c : cases) {
        host.session.slot(c.slot).counters[0] = c.score;
        host.session.slot(c.slot).ping = c.ping;
    }
    exchange();
    for (const Case& c : cases) {
        EXPECT_EQ(client.session.slot(c.slot).counters[0], c.score_out) << c.slot;
        EXPECT_EQ(client.session.slot(c.slot).ping, c.ping_out) << c.slot;
    }
}

TEST_F(Replication, writing_stops_at_the_section_limit) {
    for (int i = 0; i < 300; ++i)
        add_agent();
    for (int id = 0; id < 300; ++id)
        host_agent(id).items[0].word = 0x7FFFFFFFu - static_cast<std::uint32_t>(id); // 37 bits each
    host.session.slot(7).counters[0] = 9;
    host.session.slot(client_slot).packet_budget = 4000;
    const Bit_stream packet = exchange(false);
    Bit_stream r(packet.data(), packet.length_bytes());
    int last_start = 0;
    int fields_read = 0;
    std::int64_t p = -1;
    for (;;) {
        const int start = r.cursor();
        const std::uint32_t gap = r.read_varint4();
        if (gap == 0) break;
        last_start = start;
        p += gap;
        Replicated_value v;
        read_replicated_value(r, 0, static_cast<int>(p % fields()), v);
        ++fields_read;
    }
    const int agent_end = r.cursor() - 5;
    EXPECT_LT(last_start, replication_section_stop_bits);
    EXPECT_GE(agent_end, replication_section_stop_bits);
    EXPECT_LT(fields_read, 300);
    EXPECT_EQ(static_cast<int>(last_record().fields.size()), fields_read + 1);
    // The player section still starts, and writes its one field.
    EXPECT_EQ(r.read_varint4(), 7u * 2 + 1);
}

TEST_F(Replication, lost_fields_go_again_and_acknowledged_ones_do_not) {
    const int id = add_agent();
    host_agent(id).hit_points_int = 80;
    Network_server server(host);
    exchange(false);
    const int u = id * fields() + agent_field_hit_points;
    ASSERT_EQ(sent_indexes(0).count(u), 1u);
    const std::uint32_t lost = last_record().serial;
    exchange(false);
    EXPECT_EQ(sent_indexes(0).count(u), 1u) << "unacknowledged: sent again";
    server.fields_acknowledged(client_slot, last_record());
    exchange(false);
    EXPECT_EQ(sent_indexes(0).count(u), 0u);
    EXPECT_GT(host.session.slot(client_slot).field_send[0][static_cast<std::size_t>(u)].acked_serial, lost);
}

TEST_F(Replication, client_reapplies_positions_on_their_period) {
    const int walker = add_agent();
    const int horse = add_agent(true);
    const int rider = add_agent();
    client_agent(rider).horse_id = horse;
    const float offset[4] = {5.0f, 5.0f, 0.0f, 0.0f};
    for (int id : {walker, rider})
        host.session.set_replicated_vector(0, id, agent_field_position, offset, false);
    exchange();
    EXPECT_EQ(client_agent(walker).position.x, 5.0f);
    EXPECT_EQ(client_agent(rider).position.x, 0.0f) << "a rider follows its horse";
    for (int id : {walker, rider, horse})
        client_agent(id).position.x = 9.0f;
    Clocks[mission_clock] += 2 * ticks_per_unit;
    exchange();
    EXPECT_EQ(client_agent(walker).position.x, 9.0f) << "2 s: not yet";
    Clocks[mission_clock] += ticks_per_unit + 1;
    exchange();
    EXPECT_EQ(client_agent(walker).position.x, 5.0f);
    EXPECT_EQ(client_agent(rider).position.x, 9.0f);
    EXPECT_EQ(client_agent(horse).position.x, 9.0f) << "never from stamp 0";
}

TEST_F(Replication, hostile_sections_stop_at_the_id_limit) {
    const int id = add_agent();
    const std::int64_t limit = static_cast<std::int64_t>(replicated_agent_limit) * fields();
    struct Case {
        std::vector<std::uint32_t> gaps;
        bool ok;
    } cases[] = {
        {{static_cast<std::uint32_t>(limit)}, true},      // index limit - 1: the last valid one
        {{static_cast<std::uint32_t>(limit + 1)}, false}, // one past
        {{0xFFFFFFFFu, 0xFFFFFFFFu}, false},              // an index far past the limit
    };
    for (const Case& c : cases) {
        Bit_stream s;
        for (std::uint32_t g : c.gaps) {
            s.write_varint4(g);
            s.write_int(1, 1); // the last field's one bit
        }
        s.write_varint4(0);
        s.write_varint4(0);
        Bit_stream r(s.data(), s.length_bytes());
        r.packet_serial = 5;
        EXPECT_EQ(Network_client(client).read_replication(r), c.ok);
        EXPECT_LE(static_cast<std::int64_t>(client.session.client_replicated[0].size()), limit);
    }
    // A value cut off by the end of the packet changes nothing.
    const int hit_points = id * fields() + agent_field_hit_points;
    client_agent(id).hit_points_int = 40;
    client.session.client_replicated[0][static_cast<std::size_t>(hit_points)].change_stamp = 0;
    Bit_stream cut;
    cut.write_varint4(static_cast<std::uint32_t>(hit_points + 1));
    // The gap, then fewer than the value's 11 bits (the byte's padding).
    Bit_stream cut_read(cut.data(), cut.length_bytes());
    cut_read.packet_serial = 6;
    EXPECT_FALSE(Network_client(client).read_replication(cut_read));
    EXPECT_EQ(client_agent(id).hit_points_int, 40);
    EXPECT_EQ(client.session.client_replicated[0][static_cast<std::size_t>(hit_points)].change_stamp, 0u);

    Bit_stream players;
    players.write_varint4(0);
    players.write_varint4(replicated_player_entries + 1);
    Bit_stream r(players.data(), players.length_bytes());
    EXPECT_FALSE(Network_client(client).read_replication(r));
    EXPECT_EQ(client.session.client_replicated[1].size(),
              static_cast<std::size_t>(replicated_player_entries));
}

TEST_F(Replication, a_full_candidate_list_resumes_where_it_stopped) {
    for (int i = 0; i < 400; ++i)
        add_agent();
    for (int id = 0; id < 400; ++id)
        for (int field = 0; field < fields(); ++field)
            host.session.replicated_entry(0, id, field)->change_stamp = 1;
    exchange(false);
    const Replication_scratch& s = replication_scratch();
    EXPECT_LE(s.count, replication_candidate_limit);
    const int resume = host.session.slot(client_slot).replication_resume;
    EXPECT_GT(resume, 0);
    EXPECT_LT(resume, 400);
    exchange(false);
    bool last_agent_seen = false;
    for (int i = 0; i < s.count; ++i)
        last_agent_seen =
            last_agent_seen || (s.candidates[i].kind == 0 && s.candidates[i].index / fields() == 399);
    EXPECT_TRUE(last_agent_seen);
}

} // namespace

namespace {

// A change within one step of a field's codec goes out as the same field: the host keeps the value
// but stamps nothing; any change of the field sent, a forced set and other kinds stamp as before.
TEST(Replication_stamps, floats_are_stamped_when_their_field_on_the_wire_changes) {
    struct Case {
        int kind, field;
        float before, after;
        bool force, stamped;
    };
    const Case cases[] = {
        {0, agent_field_look_yaw, 0.5f, 0.503f, false, false}, // 450.3 rounds to 450 as 450 does
        {0, agent_field_look_yaw, 0.5f, 0.506f, false, true},  // 450.6 rounds to 451
        {0, agent_field_look_yaw, 0.5f, 0.503f, true, true},   // forced
        {0, agent_field_speed_y, 1.0f, 1.02f, false, false},   // step 0.05
        {0, agent_field_speed_y, 1.0f, 1.03f, false, true},
        {0, agent_field_look_pitch, 0.1f, 0.102f, false, false}, // step 0.005
        {0, agent_field_movement_dirf, -1.0f, -1.0f + 0.011f, false, true},
        {1, 0, 0.5f, 0.503f, false, true},                      // no codec: compared exactly
        {0, agent_field_hit_points, 0.5f, 0.503f, false, true}, // an integer field's word 2
    };
    for (const Case& c : cases) {
        Multiplayer_session s;
        s.packet_counter = 10;
        s.set_replicated_float(c.kind, 3, c.field, c.before, false);
        ASSERT_EQ(s.replicated_entry(c.kind, 3, c.field)->change_stamp, 11u);
        s.packet_counter = 20;
        s.set_replicated_float(c.kind, 3, c.field, c.after, c.force);
        const Replicated_value& e = *s.replicated_entry(c.kind, 3, c.field);
        EXPECT_EQ(e.change_stamp, c.stamped ? 21u : 11u) << c.kind << " " << c.field << " " << c.after;
        EXPECT_EQ(std::bit_cast<float>(e.words[2]), c.after) << "the value is kept either way";
    }

    // The position offset is truncated per component, step 0.01 from -0.2.
    struct Position_case {
        float after[4];
        bool stamped;
    };
    const Position_case positions[] = {
        {{1.234f, 5.0f, 0.0f, 0.0f}, false},
        {{1.238f, 5.004f, 0.003f, 7.0f}, false}, // 143.8, 520.4, 20.3 truncate as before; w is not compared
        {{1.241f, 5.0f, 0.0f, 0.0f}, true},
        {{1.234f, 5.0f, -0.011f, 0.0f}, true},
        {{1.234f, 25.0f, 0.0f, 0.0f}, true}, // a 20 m cell step
    };
    for (const Position_case& c : positions) {
        Multiplayer_session s;
        const float before[4] = {1.234f, 5.0f, 0.0f, 0.0f};
        s.packet_counter = 10;
        s.set_replicated_vector(0, 2, agent_field_position, before, false);
        s.packet_counter = 20;
        s.set_replicated_vector(0, 2, agent_field_position, c.after, false);
        const Replicated_value& e = *s.replicated_entry(0, 2, agent_field_position);
        EXPECT_EQ(e.change_stamp, c.stamped ? 21u : 11u)
            << c.after[0] << " " << c.after[1] << " " << c.after[2];
        EXPECT_EQ(e.vector[3], c.after[3]);
    }
}

// The writer visits only the fields its change log marked for a client. Whatever happens between
// two packets (changes by setters and polling, forced stamps, resets of fields, lost and late
// acknowledgements, a client that is reset, one that stops reading for a while, new agents, a new
// own agent), the candidates of every packet are exactly the fields a full look over the tables
// finds: stamped, newer than the client acknowledged, and not a skipped field of its own agent.
TEST_F(Replication, every_pending_field_and_no_other_is_a_candidate) {
    constexpr int second_slot = 2;
    Multiplayer_player& second = host.session.slot(second_slot);
    second.set_state(slot_active);
    second.ready = 1;
    second.packet_budget = 300;
    host.session.slot(client_slot).packet_budget = 300;
    for (int i = 0; i < 8; ++i)
        add_agent(i == 7);
    host_agent(2).horse_id = 7;
    std::mt19937 random(5);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    Network_server server(host);
    for (int frame = 0; frame < 600; ++frame) {
        Multiplayer_session& s = host.session;
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
            const int id = static_cast<int>(random() % 8);
            switch (random() % 4) {
            case 0: {
                const float v[4] = {static_cast<float>(random() % 300) * 0.004f, 1.0f, 0.0f, 0.0f};
                s.set_replicated_vector(0, id, agent_field_position, v, chance(5));
                break;
            }
            case 1:
                s.set_replicated_float(0, id, agent_field_look_yaw,
                                       static_cast<float>(random() % 100) * 0.004f, chance(5));
                break;
            case 2:
                s.set_replicated_int(0, id, agent_field_upper_action, static_cast<int>(random() % 3),
                                     chance(5));
                break;
            default:
                host_agent(id).hit_points_int = static_cast<int>(random() % 4);
                break;
            }
        }
        if (chance(3)) server.reset_replicated_field(0, static_cast<int>(random() % (8u * 29u)));
        if (chance(2)) s.slot(client_slot).counters[0] = static_cast<std::int16_t>(random() % 5);
        if (frame == 200) { // the tables grow
            for (int i = 0; i < 16; ++i)
                add_agent();
        }
        if (chance(2)) s.slot(client_slot).agent = static_cast<int>(random() % 9) - 1;
        server.detect_replicated_changes();
        const int agents = static_cast<int>(host_battle.agents.capacity);
        for (int slot : {client_slot, second_slot}) {
            Multiplayer_player& p = s.slot(slot);
            if (slot == second_slot && frame == 300) { // reset, then back after a while
                p.reset();
            }
            if (slot == second_slot && frame >= 300 && frame < 340) continue;
            if (slot == second_slot && frame == 340) {
                p.set_state(slot_active);
                p.ready = 1;
                p.packet_budget = 300;
            }
            if (slot == client_slot && frame >= 450 && frame < 470) { // not ready: the log moves on
                p.ready = 0;
                continue;
            }
            p.ready = 1;
            if (chance(30)) continue; // no packet due this frame

            // What a full look over the tables finds.
            std::set<std::pair<int, int>> expected;
            const Agent* own = host_battle.agent_at(p.agent);
            for (int kind = 0; kind < 2; ++kind) {
                const std::vector<Replicated_value>& table = s.replicated[kind];
                const std::size_t limit = kind == 0 ? static_cast<std::size_t>(agents * fields())
                                                    : std::size_t{replicated_player_entries};
                for (std::size_t u = 0; u < std::min(limit, table.size()); ++u) {
                    const std::uint32_t acked =
                        u < p.field_send[kind].size() ? p.field_send[kind][u].acked_serial : 0;
                    if (table[u].change_stamp == 0 || acked >= table[u].change_stamp) continue;
                    if (kind == 0) {
                        const int id = static_cast<int>(u) / fields();
                        const bool own_agent = own && (id == own->id || id == own->horse_id);
                        if (own_agent && replicated_field_spec(0, static_cast<int>(u) % fields()).skip_own)
                            continue;
                    }
                    expected.insert({kind, static_cast<int>(u)});
                }
            }
            Bit_stream packet;
            Sent_packet_record& record = p.sent_records.acquire();
            record.clear();
            record.serial = s.packet_counter;
            server.write_replication(slot, packet, record);
            const Replication_scratch& x = replication_scratch();
            std::set<std::pair<int, int>> found;
            for (int i = 0; i < x.count; ++i)
                found.insert({x.candidates[i].kind, x.candidates[i].index});
            ASSERT_EQ(found, expected) << "frame " << frame << " slot " << slot;

            // Acknowledge some of what is outstanding, in any order; some packets are lost for good.
            for (std::size_t i = 0; i < p.sent_records.size();) {
                if (chance(40)) {
                    if (chance(85)) server.fields_acknowledged(slot, p.sent_records[i]);
                    p.sent_records.release_at(i);
                } else {
                    ++i;
                }
            }
        }
    }
}

} // namespace
