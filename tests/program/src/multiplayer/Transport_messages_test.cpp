/*
 * Checks how received packets become handled messages on each side, without sockets.
 * server_datagram builds a framed packet bit by bit, Client_side passes it to process_packet for
 * slot 0, and read_test_message, put in the reader table for one type, notes in order which
 * messages ran as new. The server test skips the framing and calls handle_server_message on single
 * messages. The reader table and order outlive a test, so the fixture gives the row back and
 * clears the list.
 */
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int test_type = 40;
// The rows the tests take over, given back afterwards.
Message_reader saved_readers[2] = {};
std::vector<std::uint32_t> order;

// Takes the id off the stream before looking at is_new, so a repeated message is still consumed
// and the next one starts at the right bit. A false return tells the caller that the stream ended
// too early.
bool read_test_message(Message_context& m) {
    const std::uint32_t id = m.stream.read_uint(16);
    if (m.stream.read_failed()) return false;
    if (m.is_new) order.push_back(id);
    return true;
}

struct Message_spec {
    int type;
    std::uint32_t age;
    std::uint32_t payload;
    int payload_bits;
};

// A server packet as a client receives it: serial, echo, message section, the no-agent player state
// and an empty replication section.
Bit_stream server_datagram(std::uint32_t serial, bool partial, const std::vector<Message_spec>& messages) {
    Bit_stream body;
    write_packet_serial(body, serial);
    write_packet_serial(body, 0);
    // The count byte is the number of messages plus one, which leaves 0 free to mark a partial
    // packet: two messages write 3, and a partial packet with one message writes 0 and then 2.
    if (partial) body.write_int(0, 8);
    body.write_int(static_cast<std::int32_t>(messages.size()) + 1, 8);
    body.write_int(3, 4); // age width 4
    for (const Message_spec& m : messages) {
        body.write_int(m.type, 6);
        // An age counts back from the packet's own serial: age 1 in packet 11 names packet 10.
        // Four bits limit it to 15.
        body.write_int(static_cast<std::int32_t>(m.age), 4);
        body.write_int(static_cast<std::int32_t>(m.payload), m.payload_bits);
    }
    body.write_varint64(0);
    body.write_int(0, 1);
    body.write_varint4(0);
    body.write_varint4(0);
    Bit_stream d;
    frame_datagram(body, 0, 7, d);
    return d;
}

class Client_side : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        net.session.reset();
        net.manager.mode = network_mode_client;
        net.session.client_mode = true;
        ASSERT_EQ(net.session.add_player_slot(7, 0x0100007F, 7240), 0);
        saved_readers[0] = client_message_reader(test_type);
        saved_readers[1] = server_message_reader(test_type);
        set_client_message_reader(test_type, read_test_message);
        order.clear();
    }
    void TearDown() override { set_client_message_reader(test_type, saved_readers[0]); }
    void receive(Bit_stream d) { Network_client(net).process_packet(0, d, true); }
    Network_context net;
};

TEST_F(Client_side, a_partial_packet_waits_then_runs_first_with_its_own_reference) {
    receive(server_datagram(9, false, {}));
    receive(server_datagram(10, true, {{test_type, 0, 1, 16}}));
    EXPECT_TRUE(order.empty()) << "held";
    EXPECT_EQ(net.session.slot(0).held_packets.size(), 1u);
    // Packet 11 carries message 1 again (age 1): not new against 10, but the held packet runs it.
    receive(server_datagram(11, false, {{test_type, 1, 1, 16}, {test_type, 0, 2, 16}}));
    // The held packet 10 runs message 1 first; the copy of it in packet 11 is then not new, and
    // only message 2 is added.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(net.session.slot(0).held_packets.empty());
    // A stale or repeated packet changes nothing.
    receive(server_datagram(11, false, {{test_type, 0, 3, 16}}));
    receive(server_datagram(8, false, {{test_type, 0, 4, 16}}));
    EXPECT_EQ(order.size(), 2u);
    // Packet 10 is acknowledged although it was held, and 11 once although it came twice; 8 is
    // older than 11 and is left out.
    EXPECT_EQ(net.session.slot(0).acks, (std::vector<std::uint32_t>{9, 10, 11}));
    EXPECT_EQ(net.manager.drops.malformed_packets + net.manager.drops.malformed_messages, 0);
}

TEST_F(Client_side, at_most_20_partial_packets_are_held) {
    for (std::uint32_t serial = 1; serial <= 25; ++serial)
        receive(server_datagram(serial, true, {{test_type, 0, serial, 16}}));
    EXPECT_EQ(net.session.slot(0).held_packets.size(), 20u);
    EXPECT_EQ(net.manager.drops.held_overflow, 5);
}

TEST_F(Client_side, transport_messages) {
    // The slot number travels plus one, so 13 means slot 12 and the 255 below would mean 254.
    receive(server_datagram(1, false, {{s2c_peer_slot, 0, 13, 8}}));
    EXPECT_EQ(net.session.slot(0).peer_slot_number, 12);
    receive(server_datagram(2, false, {{s2c_peer_slot, 0, 255, 8}, {test_type, 0, 5, 16}}));
    EXPECT_EQ(net.session.slot(0).peer_slot_number, 12) << "slot 254 is no slot";
    EXPECT_TRUE(order.empty()) << "the rest of the packet is dropped";
    EXPECT_EQ(net.manager.drops.malformed_messages, 1);
    // Every type has a reader once the whole protocol is built: one is taken out for the test.
    const Message_reader reader = client_message_reader(62);
    set_client_message_reader(62, nullptr);
    receive(server_datagram(3, false, {{62, 0, 0, 0}}));
    set_client_message_reader(62, reader);
    EXPECT_EQ(net.manager.drops.malformed_messages, 2) << "unknown type";

    // Two goodbyes in one packet enter slot 0 in the kick list once, and they leave the kicked
    // flag alone; the kick message below sets it.
    receive(server_datagram(4, false, {{s2c_disconnect, 0, 0, 0}, {s2c_disconnect, 0, 0, 0}}));
    EXPECT_EQ(net.session.kick_list, std::vector<std::int32_t>{0});
    EXPECT_FALSE(net.manager.client.kicked);
    receive(server_datagram(5, false, {{s2c_kick, 0, 0, 0}}));
    EXPECT_TRUE(net.manager.client.kicked);
    process_kick_list(net);
    EXPECT_TRUE(net.session.kick_list.empty());
    EXPECT_TRUE(net.session.slot(0).leaving);
    EXPECT_TRUE(net.session.slot(0).outgoing.empty()) << "a client sends no kick message";
}

TEST(Server_side, action_flags_and_disconnect) {
    reset_clocks();
    Network_context net;
    net.manager.mode = network_mode_server;
    const int slot = net.session.add_player_slot(3, 1, 1);
    // Builds one message as the handler meets it: type, one age bit of 0, payload, and the cursor
    // back at the start. With serial 5 and age 0 it counts as new after 0 and as old after 5, the
    // fourth argument of the calls below.
    auto message = [](int type, std::uint32_t value, int bits) {
        Bit_stream s;
        s.write_int(type, 6);
        s.write_int(0, 1);
        s.write_int(static_cast<std::int32_t>(value), bits);
        s.set_cursor(0);
        s.packet_serial = 5;
        return s;
    };
    Control_record control;
    Bit_stream a = message(c2s_action_flags, 0x10, 32);
    EXPECT_TRUE(handle_server_message(net, slot, a, 0, 1, control));
    EXPECT_EQ(control.action_word, 0u) << "only from an active slot";
    net.session.slot(slot).set_state(slot_active);
    Bit_stream b = message(c2s_action_flags, 0x10, 32);
    EXPECT_TRUE(handle_server_message(net, slot, b, 0, 1, control));
    Bit_stream c = message(c2s_action_flags, 0x3, 32);
    EXPECT_TRUE(handle_server_message(net, slot, c, 0, 1, control));
    // The control record is kept across the calls, so 0x10 and 0x3 gather to 0x13.
    EXPECT_EQ(control.action_word, 0x13u);
    Bit_stream old = message(c2s_action_flags, 0x100, 32);
    EXPECT_TRUE(handle_server_message(net, slot, old, 5, 1, control));
    EXPECT_EQ(control.action_word, 0x13u) << "an old message is read, not applied";
    // Twenty bits where the handler reads 32: the read runs out, and the result is false.
    Bit_stream cut = message(c2s_action_flags, 0x100, 20);
    EXPECT_FALSE(handle_server_message(net, slot, cut, 0, 1, control));

    // A player that asks to go is answered with a goodbye, never a kick.
    Bit_stream d = message(c2s_disconnect, 0, 0);
    EXPECT_TRUE(handle_server_message(net, slot, d, 0, 1, control));
    EXPECT_TRUE(net.session.kick_list.empty());
    ASSERT_EQ(net.session.slot(slot).outgoing.size(), 1u);
    EXPECT_EQ(net.session.slot(slot).outgoing[0].type, s2c_disconnect);
    EXPECT_TRUE(net.session.slot(slot).leaving);
}

} // namespace
