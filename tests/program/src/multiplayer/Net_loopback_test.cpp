#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Test_mission.h"
#include "tests/program/src/multiplayer/Session_game.h"

#include "program/src/multiplayer/Message_dispatch.h"

#include "qor/core/Engine_log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int test_type = 40;
// The rows the tests take over, given back afterwards.
Message_reader saved_readers[2] = {};

// What each side's dispatcher applied: (receiving context, sender slot, id) -> times.
std::map<std::tuple<const Network_context*, int, std::uint32_t>, int> applied;

bool read_test_message(Message_context& m) {
    const std::uint32_t id = m.stream.read_uint(16);
    if (m.stream.read_failed()) return false;
    if (m.is_new) ++applied[{&m.net, m.slot, id}];
    return true;
}

Network_message test_message(std::uint32_t id) {
    Network_message m;
    m.init();
    m.type = test_type;
    Bit_stream s;
    s.write_int(static_cast<std::int32_t>(id), 16);
    m.append_stream(s);
    return m;
}

// A socket of our own, for datagrams no client of ours would send.
struct Raw_peer {
    int fd;
    // Any address of 127.0.0.0/8 is local: a second one stands for another machine.
    explicit Raw_peer(std::uint32_t host_order_address = 0x7F000001u)
        : fd(platform::open_datagram_socket(htonl(host_order_address), 0)) {
        platform::set_socket_option(fd, platform::socket_option_non_blocking, 1);
    }
    ~Raw_peer() { platform::close_socket(fd); }
    void send(const Bit_stream& datagram, std::uint16_t port) const {
        platform::send_datagram(fd, datagram.data(), datagram.length_bytes(), platform::loopback_address(),
                                port);
    }
    void send_bytes(const std::vector<std::uint8_t>& bytes, std::uint16_t port) const {
        platform::send_datagram(fd, bytes.data(), static_cast<int>(bytes.size()),
                                platform::loopback_address(), port);
    }
    // Datagrams waiting for us.
    int drain() const {
        std::uint8_t buffer[4096];
        int n = 0;
        while (platform::receive_datagram(fd, buffer, sizeof buffer, nullptr, nullptr) > 0)
            ++n;
        return n;
    }
};

Bit_stream control_datagram(int slot_field, std::int32_t id, int extra_bits, int extra) {
    Bit_stream body;
    write_packet_serial(body, 0);
    if (extra_bits) body.write_int(extra, 1);
    Bit_stream d;
    frame_datagram(body, slot_field, id, d);
    return d;
}

class Loopback : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        set_network_clock(10.0);
        saved_readers[0] = client_message_reader(test_type);
        saved_readers[1] = server_message_reader(test_type);
        set_client_message_reader(test_type, read_test_message);
        set_server_message_reader(test_type, read_test_message);
        applied.clear();
        ASSERT_TRUE(host.start());
    }
    void TearDown() override {
        set_client_message_reader(test_type, saved_readers[0]);
        set_server_message_reader(test_type, saved_readers[1]);
        reset_clocks();
    }
    void step(double seconds) { set_network_clock(network_now() + seconds); }
    // Runs frames of 1/60 s on the host and the clients until done() or the frame limit.
    template <class Done>
    bool run(std::vector<Loopback_client*> clients, int frames, Done done, Lossy_relay* relay = nullptr) {
        for (int f = 0; f < frames; ++f) {
            step(1.0 / 60.0);
            for (Loopback_client* c : clients) {
                c->frame();
                c->thread_pass();
            }
            if (relay) relay->pump();
            host.frame();
            host.thread_pass();
            if (relay) relay->pump();
            if (done()) return true;
        }
        return false;
    }
    // Connects a client the way a join does: a first message, the peer-slot answer, the admission.
    int join(Loopback_client& c, std::int32_t id, std::uint16_t port = 0) {
        EXPECT_TRUE(c.connect(port ? port : host.port(), id));
        c.server_slot().queue_message(test_message(9000 + id));
        const bool linked = run({&c}, 120, [&] { return c.server_slot().peer_slot_number > 0; });
        EXPECT_TRUE(linked);
        const int slot = c.server_slot().peer_slot_number;
        Player_join_data data;
        data.name = "Client";
        EXPECT_TRUE(host.net.session.admit_player(1, data, slot));
        host.net.session.slot(slot).ready = 1;
        c.net.session.own_slot = slot;
        c.net.session.slot(slot).ready = 1;
        return slot;
    }
    Loopback_host host;
};

TEST_F(Loopback, a_join_is_answered_once_per_request_until_the_client_acknowledges) {
    Loopback_client c;
    const int slot = join(c, 77);
    ASSERT_GE(slot, 1);
    const Multiplayer_player& p = host.net.session.slot(slot);
    EXPECT_EQ(p.connection_id, 77);
    EXPECT_EQ(p.peer_port, c.port());
    run({&c}, 30, [] { return false; });
    EXPECT_TRUE(p.answered);
    EXPECT_EQ((applied[{&host.net, slot, 9077u}]), 1) << "the first message ran once";
    EXPECT_EQ(host.net.manager.drops.malformed_packets, 0);
    EXPECT_EQ(c.net.manager.drops.malformed_packets, 0);
}

// A world bigger than one packet reaches a player that is not yet ready: its acknowledgements let
// the server move on from the part it resends in every packet, and the held partial packets run.
TEST_F(Loopback, a_joining_player_acknowledges_a_world_bigger_than_one_packet) {
    Loopback_client c;
    const int slot = join(c, 31);
    ASSERT_GE(slot, 1);
    run({&c}, 30, [] { return false; });
    c.net.session.slot(slot).ready = 0; // still joining: the player info that makes it ready is in the world
    for (std::uint32_t id = 0; id < 700; ++id)
        host.net.session.slot(slot).send_message(test_message(id));
    const auto all_arrived = [&] {
        for (std::uint32_t id = 0; id < 700; ++id)
            if (applied[{&c.net, 0, id}] != 1) return false;
        return true;
    };
    EXPECT_TRUE(run({&c}, 300, all_arrived)) << "the world never arrived whole";
    EXPECT_TRUE(host.net.session.slot(slot).outgoing.empty());
}

// A crowd that confirms its scene in the same frame: each newcomer is told of every ready player and
// every ready player of it, which the host spreads over frames. No frame's receive step queues much more
// than its share, every player becomes ready, and every client learns the name of every other.
TEST_F(Loopback, a_crowd_confirming_at_once_is_made_ready_over_frames_and_each_learns_every_name) {
    constexpr int crowd = 90; // about 12,000 messages in all: beyond one frame's share
    const Module_scenes scenes({"scn_plain", "scn_marsh_field"}); // every client has the host's map
    Test_module_identity host_module;
    host.net.manager.id_counts.factions = 1;
    // One address for all: lift the per-address guards a real host keeps.
    host.net.manager.max_connecting_per_address = multiplayer_slot_count;
    host.net.manager.max_unanswered_slots = multiplayer_slot_count;
    host.net.manager.opening_limiter.burst = 1000.0;
    host.net.session.player_limit[0] = host.net.session.player_limit[1] = multiplayer_slot_count;
    host.net.session.current_map = 1;
    host.net.session.current_map_type = 2;
    std::vector<std::unique_ptr<Loopback_client>> clients;
    for (int i = 0; i < crowd; ++i) {
        clients.push_back(std::make_unique<Loopback_client>());
        Loopback_client& c = *clients.back();
        c.net.manager.id_counts.factions = 1;
        ASSERT_TRUE(c.connect(host.port(), 500 + i));
        Player_join_data join;
        join.player_id = 0x2000 + i;
        const std::string name = "crowd" + std::to_string(i);
        join.name = name.c_str();
        Network_message request;
        request.init();
        Network_manager::build_c2s_join_request(request, join, "");
        c.server_slot().queue_message(request);
    }
    const auto ready_count = [&] {
        int n = 0;
        for (int slot = 1; slot < multiplayer_slot_count; ++slot)
            n += host.net.session.slot(slot).state == slot_active && host.net.session.slot(slot).ready == 1;
        return n;
    };
    std::vector<char> confirmed(crowd, 0);
    int frames_with_newly_ready = 0;
    for (int f = 0; f < 300 && ready_count() < crowd; ++f) {
        step(1.0 / 60.0);
        bool all_confirmed_before = true;
        for (int i = 0; i < crowd; ++i) {
            Loopback_client& c = *clients[static_cast<std::size_t>(i)];
            c.frame();
            c.thread_pass();
            // The clients confirm as soon as they are told the scene, all in the same frame here.
            if (!confirmed[static_cast<std::size_t>(i)] && c.net.manager.stage == 8) {
                c.net.session.reset_for_hosting(false);
                Network_manager::confirm_loaded_scene(c.net);
                confirmed[static_cast<std::size_t>(i)] = 1;
            }
            all_confirmed_before = all_confirmed_before && confirmed[static_cast<std::size_t>(i)];
        }
        const int ready_before = ready_count();
        const std::uint64_t queued_before = host.net.session.queued_messages;
        host.frame();
        host.thread_pass();
        // One confirmation more than the share at most: the team infos, two messages for each ready
        // player to the newcomer and the newcomer's information to each.
        EXPECT_LE(host.net.session.queued_messages - queued_before,
                  static_cast<std::uint64_t>(joining_messages_per_frame + 4 + 3 * crowd))
            << "frame " << f;
        if (ready_count() > ready_before) ++frames_with_newly_ready;
    }
    ASSERT_EQ(ready_count(), crowd);
    EXPECT_GE(frames_with_newly_ready, 3) << "the crowd was not spread";
    // A host slot's client is the one whose connection id it holds.
    const auto knows_everyone = [&] {
        for (const auto& c : clients)
            for (int slot = 1; slot <= crowd; ++slot) {
                const int i = host.net.session.slot(slot).connection_id - 500;
                if (c->net.session.slot(slot).name != ("crowd" + std::to_string(i)).c_str()) return false;
            }
        return true;
    };
    bool known = false;
    for (int f = 0; f < 600 && !known; ++f) {
        step(1.0 / 60.0);
        for (const auto& c : clients) {
            c->frame();
            c->thread_pass();
        }
        host.frame();
        host.thread_pass();
        known = knows_everyone();
    }
    EXPECT_TRUE(known) << "a client is missing a player's name";
}

// A key pressed for one client frame (a jump, a kick) rides in one packet's action word; when that
// packet and the next, which no longer has it, reach the host in the same frame, the agent still
// gets it for that frame, and the frame after goes by the next packets alone.
TEST_F(Loopback, an_action_word_of_one_client_frame_survives_two_packets_in_one_host_frame) {
    // One mission holds both ends: the client's own agent, whose controls its packets carry, and the
    // agent the host gives the player, which those controls drive.
    Test_mission running;
    running.mission->player_agent = running.add_agent();
    Agent& own = running.agent(running.mission->player_agent);
    Loopback_client c;
    const int slot = join(c, 3);
    Multiplayer_player& p = host.net.session.slot(slot);
    p.agent = running.add_agent();
    Agent& steered = running.agent(p.agent);
    constexpr std::uint32_t jump = 0x10;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> client_frames; // the action word of each client frame
        std::uint32_t applied;                    // what the agent holds after the host's frame
    } cases[] = {
        {"pressed, then released", {jump, 0}, jump},
        {"a kick, then a jump, then neither", {0x10000000u, jump, 0}, 0x10000000u | jump},
    };
    for (const Case& k : cases) {
        // Each frame's word differs from the last: each client frame sends a packet at once.
        for (std::uint32_t word : k.client_frames) {
            own.control.action_flags = static_cast<std::int32_t>(word);
            step(1.0 / 60.0);
            c.frame();
        }
        host.frame();
        // The last packet was read in this frame, and the held word shows the earlier ones were too.
        ASSERT_EQ(p.last_received_serial, c.net.session.packet_counter)
            << k.name << ": all read in one frame";
        EXPECT_EQ(static_cast<std::uint32_t>(steered.control.action_flags), k.applied) << k.name;
        // The next packet, a tenth of a second on, has nothing pressed: nor has the agent.
        own.control.action_flags = 0;
        step(0.2);
        c.frame();
        host.frame();
        ASSERT_EQ(p.last_received_serial, c.net.session.packet_counter) << k.name;
        EXPECT_EQ(steered.control.action_flags, 0) << k.name;
    }
}

TEST_F(Loopback, keepalives_and_pings) {
    Loopback_client c;
    const int slot = join(c, 12);
    Multiplayer_player& hp = host.net.session.slot(slot);

    // The client does not know its own slot yet: no keep-alives however long it is idle.
    c.net.session.own_slot = -1;
    c.net.session.slot(slot).ready = 0;
    hp.ping_probe_time = network_now() + 100.0; // no pings meanwhile
    c.thread_pass();
    host.thread_pass();
    const double heard = hp.last_receive_time;
    for (int i = 0; i < 20; ++i) {
        step(0.1);
        c.thread_pass();
        flush_pending_datagrams(c.net);
    }
    host.thread_pass();
    EXPECT_EQ(hp.last_receive_time, heard);

    c.net.session.own_slot = slot;
    step(0.51);
    c.thread_pass();
    host.thread_pass();
    EXPECT_EQ(hp.last_receive_time, network_now()) << "a keep-alive after 0.5 s idle";

    // The host pings once a second and keeps an idle slot alive.
    const std::int64_t before = host.net.manager.bytes_sent;
    hp.ping_probe_time = network_now() - 0.5;
    hp.last_send_time = network_now() - 0.6;
    host.thread_pass();
    EXPECT_GT(host.net.manager.bytes_sent, before) << "keep-alive";
    const double kept = hp.last_send_time;
    EXPECT_EQ(kept, network_now());
    step(0.51);
    host.thread_pass();
    EXPECT_EQ(hp.ping_probe_time, network_now()) << "ping after a second";

    // The reply measured at once by the receive thread (m = 0)...
    const double probe = hp.ping_probe_time;
    c.thread_pass(); // answers the ping
    step(0.05);
    hp.ping_sum = hp.ping_samples = 0;
    poll_socket(host.net, false);
    EXPECT_EQ(hp.ping_samples, 1);
    EXPECT_EQ(hp.ping_sum, 50);
    // ... and by the frame step (m = 1) only at the next keep-alive pass.
    send_ping_request(host.net, slot, network_now());
    c.thread_pass();
    step(0.02);
    poll_socket(host.net, true);
    EXPECT_EQ(hp.ping_samples, 1);
    EXPECT_TRUE(hp.ping_reply_pending);
    step(0.01);
    send_keepalives_and_pings(host.net);
    EXPECT_EQ(hp.ping_samples, 2);
    EXPECT_NEAR(hp.ping_sum, 80, 1); // 50 + 30 ms, each cut to whole milliseconds
    EXPECT_NE(probe, 0.0);
}

TEST_F(Loopback, datagrams_from_another_port_or_with_another_id_are_dropped_and_counted) {
    Loopback_client c;
    const int slot = join(c, 33);
    Raw_peer raw;
    const double heard = host.net.session.slot(slot).last_receive_time;
    step(0.2);
    raw.send(control_datagram(slot, 33, 0, 0), host.port());           // the slot's id from another port
    raw.send(control_datagram(slot, 34, 0, 0), host.port());           // another id
    raw.send_bytes({0x05, 0x08, 0xFD, 0x10, 0x02, 0x00}, host.port()); // slot field 253: no such slot
    host.thread_pass();
    EXPECT_EQ(host.net.manager.drops.wrong_sender, 2);
    EXPECT_EQ(host.net.manager.drops.unknown_slot, 1);
    EXPECT_EQ(host.net.session.slot(slot).dropped_datagrams, 2);
    EXPECT_EQ(host.net.session.slot(slot).last_receive_time, heard)
        << "the player is not kept alive by others";
    EXPECT_EQ(host.net.session.slot(slot).peer_port, c.port()) << "nor handed to them";
}

TEST_F(Loopback, spoofed_openings_are_bounded_and_unanswered_slots_freed) {
    Raw_peer raw;
    // Ten would-be peers from one address: four connecting slots at most.
    for (int id = 1; id <= 10; ++id)
        raw.send(control_datagram(0, id, 1, 1), host.port()); // ping requests
    host.thread_pass();
    EXPECT_EQ(host.net.session.in_use_count, 1 + 4);
    EXPECT_EQ(host.net.manager.drops.refused_openings, 6);
    EXPECT_EQ(raw.drain(), 4) << "one ping reply per request of an opened slot";
    host.frame();
    host.thread_pass();
    EXPECT_EQ(raw.drain(), 0) << "no packet, keep-alive or ping they did not ask for";

    // Another address keeps sending packets but never acknowledges: one reply per packet, and its
    // slot is freed after the connecting time-out although it was never silent.
    Raw_peer other(0x7F000002u);
    int sent = 0, received = 0, opened_for_other = -1;
    for (int f = 0; f < 34; ++f) {
        step(0.1);
        Bit_stream body;
        write_packet_serial(body, static_cast<std::uint32_t>(f + 1));
        body.write_int(0, 5); // no acknowledgements
        body.write_int(1, 8); // no messages
        body.write_int(0, 4);
        Bit_stream d;
        frame_datagram(body, 0, 1, d);
        other.send(d, host.port());
        ++sent;
        host.thread_pass();
        host.frame();
        received += other.drain();
        for (int i = 1; i < multiplayer_slot_count && opened_for_other < 0; ++i)
            if (host.net.session.slot(i).peer_address == htonl(0x7F000002u)) opened_for_other = i;
    }
    ASSERT_GE(opened_for_other, 1);
    EXPECT_GE(received, 1);
    EXPECT_LE(received, sent);
    EXPECT_EQ(host.net.manager.drops.unanswered_freed, 5);
    EXPECT_EQ(raw.drain(), 0);
}

TEST_F(Loopback, unanswered_slots_are_capped_over_all_addresses) {
    host.net.manager.max_unanswered_slots = 2;
    Raw_peer a(0x7F000003u), b(0x7F000004u), c(0x7F000005u);
    for (const Raw_peer* peer : {&a, &b, &c})
        peer->send(control_datagram(0, 8, 1, 1), host.port());
    host.thread_pass();
    EXPECT_EQ(host.net.session.in_use_count, 1 + 2);
    EXPECT_EQ(host.net.manager.drops.refused_openings, 1);
    EXPECT_EQ(c.drain(), 0);
}

TEST(Slot_opening_limiter, allowance_per_address_in_a_bounded_table) {
    Slot_opening_limiter limiter;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(limiter.take(1, 0.0));
    EXPECT_FALSE(limiter.take(1, 0.0));
    EXPECT_FALSE(limiter.take(1, 0.5));
    EXPECT_TRUE(limiter.take(1, 1.1)) << "one more a second";
    EXPECT_FALSE(limiter.take(1, 1.2));
    EXPECT_TRUE(limiter.take(2, 1.2)) << "other addresses have their own";
    // Many addresses: the table stays at its size and the oldest entry gives way.
    for (std::uint32_t a = 100; a < 1000; ++a)
        EXPECT_TRUE(limiter.take(a, 2.0));
    EXPECT_TRUE(limiter.take(1, 2.0));
}

TEST_F(Loopback, a_datagram_too_short_for_its_serial_opens_no_slot) {
    Raw_peer raw;
    // Slot 0 and connection id 0x309 with an empty body, and with one byte of body.
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{0x03, 0x90, 0x30}, std::vector<std::uint8_t>{0x04, 0x90, 0x30, 0x00}})
        raw.send_bytes(bytes, host.port());
    host.thread_pass();
    EXPECT_EQ(host.net.manager.drops.malformed_packets, 2);
    EXPECT_EQ(host.net.session.in_use_count, 1) << "no connecting slot was opened";
    EXPECT_EQ(host.net.manager.drops.refused_openings, 0);
    EXPECT_EQ(raw.drain(), 0);
    // A whole control datagram from the same sender still opens one.
    raw.send(control_datagram(0, 0x309, 1, 1), host.port());
    host.thread_pass();
    EXPECT_EQ(host.net.session.in_use_count, 2);
}

TEST_F(Loopback, an_oversized_datagram_is_counted_and_the_pass_goes_on) {
    Loopback_client c;
    const int slot = join(c, 21);
    Raw_peer raw;
    const std::vector<std::uint8_t> big(net_receive_buffer_bytes + 1, 0x41);
    raw.send_bytes(big, host.port());
    raw.send_bytes(big, host.port());
    // Behind them, a ping request from the client: answered in the same pass.
    const Bit_stream ping = control_datagram(slot, 21, 1, 1);
    platform::send_datagram(c.net.socket->datagram_socket, ping.data(), ping.length_bytes(),
                            platform::loopback_address(), host.port());
    const double heard = host.net.session.slot(slot).last_receive_time;
    step(0.1);
    host.thread_pass();
    EXPECT_EQ(host.net.manager.drops.oversized_datagrams, 2);
    EXPECT_GT(host.net.session.slot(slot).last_receive_time, heard) << "the datagram behind them was read";
}

TEST_F(Loopback, malformed_datagrams_and_packets_are_dropped_and_counted) {
    Loopback_client c;
    const int slot = join(c, 5);
    Raw_peer raw;
    // A length field of 0 and one below the header end the walk instead of looping.
    raw.send_bytes({0x00, 0x00, 0x00, 0x00}, host.port());
    raw.send_bytes({0x02, 0x00, 0x00}, host.port());
    raw.send_bytes({0x05}, host.port());
    host.thread_pass();
    EXPECT_EQ(host.net.manager.drops.short_datagrams, 3);

    // Packets from the client's own address: craft them on the client's socket.
    auto send_body = [&](const Bit_stream& body) {
        Bit_stream d;
        frame_datagram(body, slot, 5, d);
        platform::send_datagram(c.net.socket->datagram_socket, d.data(), d.length_bytes(),
                                platform::loopback_address(), host.port());
        host.frame();
    };
    struct Case {
        const char* what;
        int count_field;
        int type;
        float look_x;
        bool cut;
    };
    std::uint32_t serial = 5000;
    const std::int64_t before =
        host.net.manager.drops.malformed_packets + host.net.manager.drops.malformed_messages;
    int expected = 0;
    for (const Case k :
         {Case{"partial marker", 0, test_type, 0.0f, false},
          Case{"count above 250", 255, test_type, 0.0f, false}, Case{"unknown type", 2, 62, 0.0f, false},
          Case{"non-finite look", 1, test_type, std::numeric_limits<float>::quiet_NaN(), false},
          Case{"cut trailer", 1, test_type, 0.0f, true}}) {
        Bit_stream body;
        write_packet_serial(body, ++serial);
        body.write_int(0, 5);
        body.write_int(k.count_field, 8);
        body.write_int(0, 4);
        if (k.count_field > 1) {
            body.write_int(k.type, 6);
            body.write_int(0, 1);
            body.write_int(1, 16);
        }
        if (!k.cut) {
            body.write_varint64(0);
            body.write_float(k.look_x, 32, 0, 1);
            body.write_float(1.0f, 32, 0, 1);
            body.write_float(0.0f, 32, 0, 1);
            body.write_int(0, 32);
            body.write_int(0, 1);
            body.write_int(0, 10);
        }
        send_body(body);
        ++expected;
        EXPECT_EQ(host.net.manager.drops.malformed_packets + host.net.manager.drops.malformed_messages,
                  before + expected)
            << k.what;
    }
    EXPECT_EQ(host.net.session.slot(slot).malformed, expected);
    EXPECT_TRUE(host.net.session.slot(slot).in_use()) << "the player stays";
}

// A datagram forged from a player's own address and port, with its slot and connection id, whose
// body decodes only in part: none of it is applied (not the script message, not the disconnect that
// precedes the garbage, not its serial), it is counted, and the player plays on.
TEST_F(Loopback, a_broken_body_forged_from_a_players_address_is_dropped_whole_and_the_player_stays) {
    Loopback_client a, b;
    const int slot_a = join(a, 51);
    const int slot_b = join(b, 52);
    // The game's own traffic first: events from both players.
    for (std::uint32_t id = 1; id <= 40; ++id) {
        a.server_slot().queue_message(test_message(id));
        b.server_slot().queue_message(test_message(id));
    }
    ASSERT_TRUE(run({&a, &b}, 600, [&] {
        return applied[{&host.net, slot_a, 40}] == 1 && applied[{&host.net, slot_b, 40}] == 1;
    }));
    Multiplayer_player& p = host.net.session.slot(slot_a);
    const std::uint32_t serial_before = p.last_received_serial;
    const std::uint32_t confirmed_before = p.confirmed_serial;

    auto message = [](Bit_stream& body, int type, std::uint32_t payload, int bits) {
        body.write_int(type, 6);
        body.write_int(0, 1); // age 0
        if (bits) body.write_int(static_cast<std::int32_t>(payload), bits);
    };
    auto trailer = [](Bit_stream& body) {
        body.write_varint64(0);
        body.write_float(0.0f, 32, 0, 1);
        body.write_float(1.0f, 32, 0, 1);
        body.write_float(0.0f, 32, 0, 1);
        body.write_int(0, 32);
        body.write_int(0, 1);
        body.write_int(0, 10);
    };
    struct Case {
        const char* what;
        std::function<void(Bit_stream&)> section; // count, width and messages
        bool with_trailer;
    };
    const Case cases[] = {
        {"an event and a disconnect, then an unknown type",
         [&](Bit_stream& body) {
             body.write_int(4, 8);
             body.write_int(0, 4);
             message(body, test_type, 777, 16);
             message(body, c2s_disconnect, 0, 0);
             message(body, 62, 0, 0);
         },
         true},
        {"an event and a disconnect, then the trailer cut off",
         [&](Bit_stream& body) {
             body.write_int(3, 8);
             body.write_int(0, 4);
             message(body, test_type, 778, 16);
             message(body, c2s_disconnect, 0, 0);
         },
         false},
        {"a disconnect, then an event cut short",
         [&](Bit_stream& body) {
             body.write_int(3, 8);
             body.write_int(0, 4);
             message(body, c2s_disconnect, 0, 0);
             message(body, test_type, 0x3, 2);
         },
         false},
        {"more messages announced than there are",
         [&](Bit_stream& body) {
             body.write_int(40, 8);
             body.write_int(0, 4);
             message(body, c2s_disconnect, 0, 0);
             message(body, test_type, 779, 16);
         },
         true},
    };
    const std::int64_t drops_before =
        host.net.manager.drops.malformed_packets + host.net.manager.drops.malformed_messages;
    int sent = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bit_stream body;
        write_packet_serial(body, serial_before + 50); // far enough ahead to make real packets look old
        body.write_int(1, 5);
        write_packet_serial(body, host.net.session.packet_counter); // acknowledges the newest packet
        k.section(body);
        if (k.with_trailer) trailer(body);
        Bit_stream d;
        ASSERT_TRUE(frame_datagram(body, slot_a, 51, d));
        platform::send_datagram(a.net.socket->datagram_socket, d.data(), d.length_bytes(),
                                platform::loopback_address(), host.port());
        ++sent;
        host.thread_pass();
        host.frame();
        EXPECT_EQ(host.net.manager.drops.malformed_packets + host.net.manager.drops.malformed_messages,
                  drops_before + sent);
        EXPECT_EQ(p.last_received_serial, serial_before) << "the serial did not move";
        EXPECT_EQ(p.confirmed_serial, confirmed_before) << "nor the acknowledgements";
        EXPECT_FALSE(p.leaving);
        EXPECT_TRUE(host.net.session.kick_list.empty());
        for (const Network_message& m : p.outgoing) {
            EXPECT_NE(m.type, s2c_kick);
            EXPECT_NE(m.type, s2c_disconnect);
        }
    }
    for (std::uint32_t id : {777u, 778u, 779u})
        EXPECT_EQ((applied[{&host.net, slot_a, id}]), 0) << id;
    EXPECT_EQ(p.malformed, sent);

    // Both players play on: their next messages are applied, and neither link ends.
    a.server_slot().queue_message(test_message(41));
    b.server_slot().queue_message(test_message(41));
    EXPECT_TRUE(run({&a, &b}, 600, [&] {
        return applied[{&host.net, slot_a, 41}] == 1 && applied[{&host.net, slot_b, 41}] == 1;
    }));
    run({&a, &b}, 180, [] { return false; });
    for (Loopback_client* c : {&a, &b}) {
        EXPECT_TRUE(c->server_slot().in_use());
        EXPECT_FALSE(c->server_slot().leaving);
        EXPECT_FALSE(c->net.manager.client.kicked);
        EXPECT_EQ(c->net.manager.result_code, 0);
    }
    EXPECT_EQ(host.net.session.active_count, 3);
}

// A well-formed packet with no messages and the given control flags, from the client's own socket with
// its slot and connection id, acknowledging the host's newest packet.
bool send_forged_controls(Loopback_client& c, int slot, std::int32_t id, std::uint32_t serial,
                          std::uint32_t flags, const Loopback_host& to) {
    Bit_stream body;
    write_packet_serial(body, serial);
    body.write_int(1, 5);
    write_packet_serial(body, to.net.session.packet_counter);
    body.write_int(1, 8); // no messages
    body.write_int(0, 4);
    body.write_varint64(0); // the trailer
    body.write_float(0.0f, 32, 0, 1);
    body.write_float(1.0f, 32, 0, 1);
    body.write_float(0.0f, 32, 0, 1);
    body.write_int(static_cast<std::int32_t>(flags), 32);
    body.write_int(0, 1);
    body.write_int(0, 10);
    Bit_stream d;
    if (!frame_datagram(body, slot, id, d)) return false;
    platform::send_datagram(c.net.socket->datagram_socket, d.data(), d.length_bytes(),
                            platform::loopback_address(), to.port());
    return true;
}

// A well-formed packet forged from a player's own socket with a serial far ahead of hers would make
// every real packet of hers look old, her controls unapplied, until her client gave up. The host takes
// a serial only as far ahead as a client could have come since its last packet: the forged one is
// dropped and counted, and her next packets steer her agent. A serial within reach is a real client's.
TEST_F(Loopback, a_serial_forged_far_ahead_from_a_players_socket_is_dropped_and_her_controls_apply) {
    // Her own agent on her client and the one the host gives her, in the one mission of this process.
    Test_mission running;
    running.mission->player_agent = running.add_agent();
    Agent& own = running.agent(running.mission->player_agent);
    Loopback_client a;
    const int slot = join(a, 61);
    Multiplayer_player& p = host.net.session.slot(slot);
    p.agent = running.add_agent();
    Agent& steered = running.agent(p.agent);
    run({&a}, 60, [] { return false; });

    struct Case {
        const char* what;
        std::uint32_t ahead; // of the last serial the host took
        bool taken;
    } cases[] = {{"30,000 ahead", 30000, false},
                 {"past the base reach", serial_jump_base + 30, false},
                 {"within reach", 20, true}};
    std::uint32_t forged_flags = 0x100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::uint32_t before = p.last_received_serial;
        const std::int64_t drops_before = host.net.manager.drops.serial_jumps;
        ASSERT_TRUE(send_forged_controls(a, slot, 61, before + k.ahead, forged_flags, host));
        host.thread_pass();
        steered.control.movement_flags = 0;
        host.frame();
        EXPECT_EQ(static_cast<std::uint32_t>(steered.control.movement_flags), k.taken ? forged_flags : 0u);
        EXPECT_EQ(p.last_received_serial, k.taken ? before + k.ahead : before);
        EXPECT_EQ(host.net.manager.drops.serial_jumps, drops_before + (k.taken ? 0 : 1));

        // Her next packets, each with new controls, steer her agent within a few frames.
        bool reached = false;
        for (int f = 0; f < 40 && !reached; ++f) {
            own.control.movement_flags = 0x20 + f % 2;
            step(1.0 / 60.0);
            a.frame();
            a.thread_pass();
            host.thread_pass();
            steered.control.movement_flags = 0;
            host.frame();
            reached = steered.control.movement_flags == own.control.movement_flags;
        }
        if (!k.taken) {
            EXPECT_TRUE(reached) << "her real packets were taken as old";
        }
        ++forged_flags;
    }
    EXPECT_TRUE(p.in_use());
    EXPECT_FALSE(p.leaving);
}

// A run of forged packets, each within reach of the one before, would walk her serial far ahead one
// step at a time. The host bounds the serial's whole advance over time: 15 frames of 20 forged packets
// (as many as a slot queues a frame), each 100 ahead of the last, move it by no more than a client
// could have come in that time, and her real packets steer her agent again once they catch up.
TEST_F(Loopback, a_run_of_forged_serials_each_within_reach_moves_hers_no_further_than_time_allows) {
    // Her own agent on her client and the one the host gives her, in the one mission of this process.
    Test_mission running;
    running.mission->player_agent = running.add_agent();
    Agent& own = running.agent(running.mission->player_agent);
    Loopback_client a;
    const int slot = join(a, 61);
    Multiplayer_player& p = host.net.session.slot(slot);
    p.agent = running.add_agent();
    Agent& steered = running.agent(p.agent);
    run({&a}, 60, [] { return false; });

    const std::uint32_t before = p.last_received_serial;
    const double since = p.last_serial_time; // when her own serial last moved
    const std::int64_t drops_before = host.net.manager.drops.serial_jumps;
    std::uint32_t forged = before;
    constexpr int frames = 15;
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < max_slot_datagrams; ++k) {
            forged += serial_jump_base;
            ASSERT_TRUE(send_forged_controls(a, slot, 61, forged, 0x100, host));
        }
        host.thread_pass();
        host.frame();
        step(1.0 / 60.0);
    }
    const std::uint32_t advance = p.last_received_serial - before;
    const double allowed = serial_jump_base + max_client_packet_rate * (network_now() - since);
    EXPECT_GT(advance, 0u) << "a packet within reach is taken";
    EXPECT_LE(advance, allowed) << "the serial went " << advance << " ahead";
    EXPECT_LT(advance, 3000u) << "the forged run walked her serial ahead";
    EXPECT_GT(host.net.manager.drops.serial_jumps, drops_before + frames * max_slot_datagrams / 2);

    // She sends one packet a frame: her packets steer her agent once her serial has passed the forged
    // ones, within as many frames as the forged run took it ahead.
    int steered_at = -1;
    const int limit = static_cast<int>(advance) + 20;
    for (int f = 0; f < limit && steered_at < 0; ++f) {
        own.control.movement_flags = 0x20 + f % 2;
        step(1.0 / 60.0);
        a.frame();
        a.thread_pass();
        host.thread_pass();
        steered.control.movement_flags = 0;
        host.frame();
        if (steered.control.movement_flags == own.control.movement_flags) steered_at = f;
    }
    EXPECT_GE(steered_at, 0) << "her real packets were still taken as old after " << limit << " frames";
    EXPECT_TRUE(p.in_use());
    EXPECT_FALSE(p.leaving);
}

// The host writes a line for each player who goes, and says why; a player that asks to go is
// answered with a goodbye, so it is never told that it was kicked.
TEST_F(Loopback, the_host_logs_players_who_leave_time_out_or_are_kicked) {
    Loopback_client a, b, c;
    const int slot_a = join(a, 61);
    const int slot_b = join(b, 62);
    const int slot_c = join(c, 63);
    for (int slot : {slot_a, slot_b, slot_c})
        host.net.session.slot(slot).name = ("P" + std::to_string(slot)).c_str();
    Engine_log.clear();
    a.net.session.send_disconnect(0, true);
    host.net.session.kick_player(slot_b, false);
    ASSERT_TRUE(run({&a, &b, &c}, 600, [&] {
        return !host.net.session.slot(slot_a).in_use() && !host.net.session.slot(slot_b).in_use() &&
               !a.server_slot().in_use() && !b.server_slot().in_use();
    }));
    EXPECT_FALSE(a.net.manager.client.kicked) << "a player that asked to go was not kicked";
    EXPECT_TRUE(b.net.manager.client.kicked);
    // Then the last one falls silent.
    step(21.0);
    host.frame();
    EXPECT_FALSE(host.net.session.slot(slot_c).in_use());
    const std::string log = Engine_log.buffer.c_str();
    const std::string left =
        "Player P" + std::to_string(slot_a) + " (slot " + std::to_string(slot_a) + ") left the server.\n";
    const std::string kicked =
        "Player P" + std::to_string(slot_b) + " (slot " + std::to_string(slot_b) + ") was kicked.\n";
    const std::string silent =
        "Player P" + std::to_string(slot_c) + " (slot " + std::to_string(slot_c) + ") timed out.\n";
    for (const std::string& line : {left, kicked, silent}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
        EXPECT_EQ(log.find(line), log.rfind(line)) << "once: " << line;
    }
    Engine_log.clear();
}

// Twelve players behind one address join at once: the host's per-address allowance lets some in,
// tells the others it is busy, and they come back after its interval until every one is in.
TEST_F(Loopback, a_burst_of_joins_from_one_address_is_told_to_wait_and_every_one_gets_in) {
    const Module_scenes scenes({"scn_plain", "scn_marsh_field"}); // every player has the host's map
    host.net.session.current_map = 1;
    Test_module_identity module;
    constexpr int players = 12;
    std::vector<std::unique_ptr<Loopback_client>> clients;
    std::vector<Loopback_client*> all;
    for (int i = 0; i < players; ++i) {
        clients.push_back(std::make_unique<Loopback_client>());
        Loopback_client& c = *clients.back();
        ASSERT_TRUE(c.start());
        c.net.manager.id_counts.factions = 1; // the module's, for the factions the reply names
        c.net.typed_name = "Joiner" + std::to_string(i);
        open_server_link(c.net, platform::loopback_address(), host.port());
        all.push_back(&c);
    }
    auto joined = [&] {
        for (Loopback_client* c : all)
            if (c->net.session.own_slot <= 0) return false;
        return true;
    };
    EXPECT_TRUE(run(all, 60 * 30, joined)) << "every player is in within 30 s";
    EXPECT_GT(host.net.manager.drops.refused_openings, 0);
    int retried = 0;
    for (Loopback_client* c : all) {
        retried += c->net.manager.client.join_retries > 0 ? 1 : 0;
        EXPECT_EQ(c->net.manager.result_code, 0);
        EXPECT_TRUE(c->net.manager.active);
    }
    EXPECT_GE(retried, players - 4) << "the allowance is 4 at once";
    EXPECT_EQ(host.net.session.active_count, 1 + players);
}

// A host that never has room: the client is told so each time, tries join_retry_limit times after
// the interval, then gives up with the busy code (the screens' text says why).
TEST_F(Loopback, a_join_refused_as_busy_every_time_gives_up_with_the_busy_code) {
    host.net.manager.max_connecting_per_address = 0;
    Test_module_identity module;
    Loopback_client c;
    ASSERT_TRUE(c.start());
    c.net.typed_name = "Patient";
    open_server_link(c.net, platform::loopback_address(), host.port());
    const double start = network_now();
    EXPECT_TRUE(run({&c}, 60 * 60, [&] { return !c.net.manager.active; }));
    EXPECT_EQ(c.net.manager.result_code, join_refused_busy);
    EXPECT_EQ(c.net.manager.client.join_retries, join_retry_limit);
    EXPECT_GE(network_now() - start, join_retry_limit * join_retry_interval);
    EXPECT_EQ(host.net.session.in_use_count, 1) << "no slot was opened for it";
}

TEST_F(Loopback, soak_through_loss_repeats_and_reordering_runs_every_message_once) {
    Lossy_relay relay(host.port(), 0.3, 0.15, 12345);
    Loopback_client clients[3];
    int slots[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clients[i].connect(relay.port(), 100 + i));
        clients[i].server_slot().queue_message(test_message(60000 + i));
    }
    std::vector<Loopback_client*> all{&clients[0], &clients[1], &clients[2]};
    ASSERT_TRUE(run(
        all, 600,
        [&] {
            for (Loopback_client& c : clients)
                if (c.server_slot().peer_slot_number == 0) return false;
            return true;
        },
        &relay));
    for (int i = 0; i < 3; ++i) {
        slots[i] = clients[i].server_slot().peer_slot_number;
        Player_join_data data;
        ASSERT_TRUE(host.net.session.admit_player(1, data, slots[i]));
        host.net.session.slot(slots[i]).ready = 1;
        clients[i].net.session.own_slot = slots[i];
        clients[i].net.session.slot(slots[i]).ready = 1;
    }
    constexpr std::uint32_t per_side = 300;
    std::uint32_t next_id = 0;
    auto delivered = [&] {
        for (int i = 0; i < 3; ++i)
            if (!host.net.session.slot(slots[i]).outgoing.empty() ||
                !clients[i].server_slot().outgoing.empty())
                return false;
        return next_id >= per_side;
    };
    bool done = false;
    for (int round = 0; round < 3000 && !done; ++round) {
        // A few new messages each frame both ways, as a game would queue them.
        for (int k = 0; k < 2 && next_id < per_side; ++k, ++next_id)
            for (int i = 0; i < 3; ++i) {
                host.net.session.slot(slots[i]).queue_message(test_message(next_id));
                clients[i].server_slot().queue_message(test_message(next_id));
            }
        done = run(all, 1, delivered, &relay);
    }
    ASSERT_TRUE(done) << "every queue drained";
    EXPECT_GT(relay.dropped, 100);
    EXPECT_GT(relay.repeated, 20);
    for (int i = 0; i < 3; ++i)
        for (std::uint32_t id = 0; id < per_side; ++id) {
            ASSERT_EQ((applied[{&host.net, slots[i], id}]), 1) << "host from client " << i << " id " << id;
            ASSERT_EQ((applied[{&clients[i].net, 0, id}]), 1) << "client " << i << " id " << id;
        }
    for (Loopback_client& c : clients)
        EXPECT_EQ(c.net.manager.drops.malformed_packets + c.net.manager.drops.malformed_messages, 0);
    EXPECT_EQ(host.net.manager.drops.malformed_packets + host.net.manager.drops.malformed_messages, 0);
}

} // namespace
