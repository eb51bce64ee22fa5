/*
 * Exercises the packet layer on one peer slot: queued messages are packed into packets, resent or
 * expired, read back, and taken off the queue when their packet is acknowledged. A slot's outgoing
 * queue and its sent records are the state these steps share, and the session's packet counter
 * numbers the packets. The fixture tests move the application clock by hand, so send intervals,
 * expiry and time-outs come out the same on each run. Further tests cover the wrapping serial
 * field, send rates and bandwidth, link limits, and the datagram header around a packet.
 */
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/missions/Battle_screen.h"
#include "tests/program/src/multiplayer/Test_mission.h"

#include "platform/net/Net_platform.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int test_type = 40;
// The rows the tests take over, given back afterwards.
Message_reader saved_readers[2] = {};

// Writes the application clock directly as ticks. Time then stands still until the next call, so
// two sends in a row happen at the same moment unless a test moves the clock between them.
void set_clock(double seconds) {
    Clocks[application_clock] = static_cast<std::int64_t>(seconds * ticks_per_unit);
}

// Ids the test reader was given as new messages, in arrival order. A message the duplicate filter
// holds back is still parsed but leaves no entry here, which is how the tests tell the two apart.
std::vector<std::uint32_t> seen_ids;
bool seen_new = false;

// Takes its 16 bits before looking at is_new, because a repeated message must be consumed as well:
// the next message in the packet starts right behind it.
bool read_test_message(Message_context& m) {
    const std::uint32_t id = m.stream.read_uint(16);
    if (m.stream.read_failed()) return false;
    seen_new = m.is_new;
    if (m.is_new) seen_ids.push_back(id);
    return true;
}

// Builds a message whose first 16 payload bits are the id and whose remaining bits are zero. The
// serial is left as the message got it; several tests rely on separately built messages having
// different serials, while a copy keeps the serial of its source.
Network_message test_message(std::uint32_t id, int payload_bits = 16, int mode = 0, int expiry = 0) {
    Network_message m;
    m.init();
    m.type = test_type;
    Bit_stream s;
    s.write_int(static_cast<std::int32_t>(id), 16);
    // Filler goes out in pieces of at most 32 bits: a 500-bit payload has 484 bits after the id,
    // written as 15 pieces of 32 and one of 4. Asking for fewer than 16 bits still gives 16.
    for (int extra = payload_bits - 16; extra > 0; extra -= 32)
        s.write_int(0, extra > 32 ? 32 : extra);
    m.append_stream(s);
    m.resend_mode = mode;
    m.expiry_class = expiry;
    return m;
}

// Gives each test a server-mode context with the host's own slot and one peer slot, and puts the
// test reader in both message tables. Tests of the client side switch the mode themselves.
class Packets : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        net.session.reset(); // every slot reusable from clock 0 on
        set_clock(50.0);
        net.manager.mode = network_mode_server;
        net.socket = Net_socket::create(platform::loopback_address(), 0);
        ASSERT_TRUE(net.socket);
        net.session.own_slot = net.session.add_player_slot(0, 0, 0); // the host's own slot 0
        slot = net.session.add_player_slot(5, 0x0100007F, 9000);
        // The reader tables outlive the fixture, so both rows are saved before they are replaced,
        // and TearDown puts them back for whatever runs next.
        saved_readers[0] = client_message_reader(test_type);
        saved_readers[1] = server_message_reader(test_type);
        set_client_message_reader(test_type, read_test_message);
        set_server_message_reader(test_type, read_test_message);
        seen_ids.clear();
        Engine_log.reset();
    }
    void TearDown() override {
        set_client_message_reader(test_type, saved_readers[0]);
        set_server_message_reader(test_type, saved_readers[1]);
        reset_clocks();
    }
    Multiplayer_player& p() { return net.session.slot(slot); }
    // Packs into a packet of the given serial; the packet's message section starts at bit 0.
    bool pack(std::uint32_t serial, Bit_stream& packet, int& packed, bool marker = true) {
        // Starts a new packet but keeps the queue, so calls with rising serials act like
        // consecutive packets to the same peer. The null argument means no sent record is kept.
        // The result is false when a message that was due found no room.
        packet = Bit_stream();
        packet.packet_serial = static_cast<std::int32_t>(serial);
        return pack_queued_messages(net, slot, packet, oldest_sent_serial(p(), serial), nullptr,
                                    network_now(), packed, marker);
    }
    Network_context net;
    int slot = -1;
};

TEST(Packet_serials, field_values_and_unwrapping) {
    struct Write_case {
        std::uint32_t serial, field;
    };
    // The 16-bit field counts 1 to 65500 and then starts again at 1, so 65501 is written as 1 and
    // 131000 as 65500. Field 0 belongs to serial 0 alone.
    for (const Write_case c :
         {Write_case{65500, 65500}, {65501, 1}, {1, 1}, {0, 0}, {131000, 65500}, {131001, 1}}) {
        Bit_stream s;
        write_packet_serial(s, c.serial);
        s.set_cursor(0);
        EXPECT_EQ(s.read_uint(16), c.field) << c.serial;
    }
    struct Read_case {
        std::uint32_t reference, field, serial;
    };
    // Of the serials that share a field value, the one nearest the reference is chosen: field 1
    // seen from 65500 is 65501, and field 34500 seen from 100000 is 34500 + 65500 = 100000. Near
    // the start there is no earlier round to fall back to, so field 65000 seen from 1 stays 65000.
    for (const Read_case c : {Read_case{65500, 1, 65501},
                              {0, 20, 20},
                              {5, 0, 0},
                              {65501, 65500, 65500},
                              {1, 65000, 65000},
                              {100000, 34500, 100000},
                              {140000, 9000, 140000}}) {
        EXPECT_EQ(unwrap_packet_serial(c.field, c.reference), c.serial) << c.reference << " " << c.field;
    }
}

TEST(Packet_serials, received_serials_grow_and_acknowledgements_come_back_across_two_wraps) {
    // The field wraps after 65500 and after 131000, so 140000 serials cross both. The three
    // readings put the reference just below the serial, 300 above it and exactly on it.
    for (std::uint32_t serial = 1; serial <= 140000; ++serial) {
        Bit_stream s;
        write_packet_serial(s, serial);
        s.set_cursor(0);
        ASSERT_EQ(read_packet_serial(s, serial - 1), serial) << "received after " << serial - 1;
        s.set_cursor(0);
        // An acknowledgement read against the own counter, which has moved on since.
        ASSERT_EQ(read_packet_serial(s, serial + 300), serial) << "acknowledged " << serial;
        s.set_cursor(0);
        ASSERT_EQ(read_packet_serial(s, serial), serial) << "echo of the newest";
    }
}

TEST_F(Packets, an_empty_queue_gives_count_one_and_age_width_zero) {
    Bit_stream packet;
    int packed = -1;
    EXPECT_TRUE(pack(7, packet, packed));
    EXPECT_EQ(packed, 0);
    // The section is an 8-bit count stored plus one and a 4-bit age width stored minus one. With
    // no messages that is 1 and 0, 12 bits in total, and no partial marker is written because
    // nothing was left behind.
    ASSERT_EQ(packet.length_bits(), 12);
    packet.set_cursor(0);
    EXPECT_EQ(packet.read_uint(8), 1u);
    EXPECT_EQ(packet.read_uint(4), 0u);
}

TEST_F(Packets, age_and_the_duplicate_filter) {
    p().outgoing.push_back(test_message(77));
    Bit_stream packet;
    int packed = 0;
    pack(100, packet, packed);
    for (std::uint32_t serial = 101; serial <= 105; ++serial)
        pack(serial, packet, packed);
    // A mode 0 message rides in each packet until it is acknowledged. Its first serial stays at
    // 100 through the resends and only the last one moves; the age sent along is the difference,
    // 105 - 100 = 5.
    EXPECT_EQ(p().outgoing[0].first_packet_serial, 100u);
    EXPECT_EQ(p().outgoing[0].last_packet_serial, 105u);
    struct Case {
        std::uint32_t reference;
        bool applied;
    };
    // The receiver subtracts the age from the packet serial to find the packet that first carried
    // the message, here 100. The message is new only if that lies above the reference: 99 lets it
    // through, while 100 and 102 mark it as a repeat.
    for (const Case c : {Case{102, false}, {99, true}, {100, false}}) {
        packet.set_cursor(0);
        packet.packet_serial = 105;
        ASSERT_EQ(packet.read_uint(8), 2u);
        const int width = static_cast<int>(packet.read_uint(4)) + 1;
        EXPECT_EQ(width, 3); // bit count of 5
        seen_ids.clear();
        EXPECT_TRUE(handle_client_message(net, slot, packet, c.reference, width));
        EXPECT_EQ(seen_ids.size(), c.applied ? 1u : 0u) << "reference " << c.reference;
        EXPECT_EQ(packet.remaining_bits(), 0) << "read to its end either way";
    }
    // An age above the packet serial stops the walk.
    packet.set_cursor(12);
    // Age 5 in packet 4 would put the first send before serial 0, so the message is rejected. Bit
    // 12 is where the first message starts, behind the 8-bit count and the 4-bit width.
    packet.packet_serial = 4;
    EXPECT_FALSE(handle_client_message(net, slot, packet, 0, 3));
}

TEST_F(Packets, expiry_classes) {
    struct Case {
        int expiry;
        double delay;
    };
    // The limits count from the first time the message was packed, and a message exactly at its
    // limit is still sent. Class 4 therefore survives a second pack at the same clock reading and
    // is gone 10 ms later.
    for (const Case c : {Case{1, 0.6}, {2, 0.3}, {3, 0.15}, {4, 0.0}}) {
        p().outgoing.clear();
        set_clock(50.0);
        p().outgoing.push_back(test_message(1, 16, 0, c.expiry));
        Bit_stream packet;
        int packed = 0;
        pack(10, packet, packed);
        set_clock(50.0 + c.delay);
        pack(11, packet, packed);
        EXPECT_EQ(p().outgoing.size(), 1u) << "class " << c.expiry << " kept at its limit";
        set_clock(50.0 + c.delay + 0.01);
        pack(12, packet, packed);
        EXPECT_TRUE(p().outgoing.empty()) << "class " << c.expiry << " expired";
    }
    // The loop leaves the queue empty, so this message is alone in it. Its second pack comes about
    // 450 s after its first.
    p().outgoing.push_back(test_message(1, 16, 0, 0));
    Bit_stream packet;
    int packed = 0;
    pack(13, packet, packed);
    set_clock(500.0);
    pack(14, packet, packed);
    EXPECT_EQ(p().outgoing.size(), 1u) << "class 0 never expires";
}

TEST_F(Packets, resend_modes) {
    p().outgoing.push_back(test_message(0, 16, 0));
    p().outgoing.push_back(test_message(1, 16, 1));
    p().outgoing.push_back(test_message(2, 16, 2));
    Bit_stream packet;
    int packed = 0;
    pack(10, packet, packed);
    EXPECT_EQ(packed, 3) << "every new message goes out once, whatever its mode";
    pack(11, packet, packed);
    EXPECT_EQ(packed, 1) << "mode 0 only, mode 1 waits for confirmation of packet 10";
    // Packet 10 was the last to carry the mode 1 message, so confirming serial 10 releases it.
    // Packet 12 then becomes its last carrier, and with the confirmed serial still at 10 it is
    // held back from packet 13.
    p().confirmed_serial = 10;
    pack(12, packet, packed);
    EXPECT_EQ(packed, 2);
    EXPECT_EQ(p().outgoing[1].first_packet_serial, 12u) << "mode 1 rides again as a new message";
    pack(13, packet, packed);
    EXPECT_EQ(packed, 1) << "and waits again";
    EXPECT_EQ(p().outgoing.size(), 3u) << "mode 2 waits in the queue for its acknowledgement";
}

// A packet is closed by whichever limit is reached first, 250 messages or the bit budget. The two
// halves of the test use small and large payloads to reach each limit separately.
TEST_F(Packets, message_count_and_bit_budget_limits) {
    for (std::uint32_t i = 0; i < 300; ++i)
        p().outgoing.push_back(test_message(i));
    Bit_stream packet;
    int packed = 0;
    EXPECT_FALSE(pack(10, packet, packed));
    EXPECT_EQ(packed, 250);
    packet.set_cursor(0);
    // The count is stored plus one and so is at least 1. A leading zero byte can therefore not be
    // mistaken for a count, and the real count, 251 for 250 messages, follows it.
    EXPECT_EQ(packet.read_uint(8), 0u) << "partial marker";
    EXPECT_EQ(packet.read_uint(8), 251u);
    EXPECT_FALSE(pack(11, packet, packed, false));
    packet.set_cursor(0);
    EXPECT_EQ(packet.read_uint(8), 251u) << "a client writes no marker";

    p().outgoing.clear();
    // 4000-bit payloads cost 4019 bits each: two fit under 10400, the third does not.
    for (std::uint32_t i = 0; i < 3; ++i)
        p().outgoing.push_back(test_message(i, 4000));
    EXPECT_FALSE(pack(12, packet, packed));
    EXPECT_EQ(packed, 2);
    p().outgoing.pop_back();
    // With the third message gone the remaining two are both resent and nothing is left behind, so
    // the same number of packed messages now gives true.
    EXPECT_TRUE(pack(13, packet, packed));
    EXPECT_EQ(packed, 2);
}

// The message section as the plain field writers put it: the count, the age width, then each
// picked message's type, age and payload bits.
struct Reference_message {
    int type;
    std::uint32_t age;
    // Points into the test's copy of the queue. That copy must stay alive and unchanged in size
    // while the expected section is built and its serials are compared.
    const Network_message* m;
};

// Writes the expected section one field at a time, as a yardstick for the bits that
// pack_queued_messages produces. The prefix alternates 0 and 1 and must match the bits the test
// puts in front of the real section, since the comparison starts at the beginning of the buffer.
Bit_stream reference_section(int prefix_bits, bool marker, const std::vector<Reference_message>& picked,
                             int width) {
    Bit_stream s;
    for (int b = 0; b < prefix_bits; ++b)
        s.write_int(b & 1, 1);
    if (marker) s.write_int(0, 8);
    s.write_int(static_cast<std::int32_t>(picked.size()) + 1, 8);
    s.write_int(width - 1, 4);
    for (const Reference_message& r : picked) {
        s.write_int(r.type, Network_message::type_bits);
        s.write_int(static_cast<std::int32_t>(r.age), width);
        s.write_bits(r.m->payload, r.m->payload_bits);
    }
    return s;
}

TEST_F(Packets, the_message_section_holds_the_plain_writers_bits_at_any_offset) {
    // Payload lengths around the 56-bit steps and the byte edges, with set bits past each payload's
    // end that must not travel; messages of every mode, sent before or not, one expired.
    const int lengths[] = {0, 1, 7, 8, 9, 55, 56, 57, 63, 64, 65, 112, 113, 500, 4000, 4064, 3000, 1};
    // The prefix shifts the whole section: 0 and 64 leave it byte-aligned, 3 and 13 do not. It
    // also uses up part of the bit budget, which the expected cost below takes into account.
    for (int prefix : {0, 3, 13, 64}) {
        p().outgoing.clear();
        p().confirmed_serial = 40;
        set_clock(50.0);
        std::uint32_t pattern = 0x9E3779B9u;
        for (std::size_t k = 0; k < std::size(lengths); ++k) {
            Network_message m;
            m.init();
            m.type = static_cast<std::uint16_t>(k * 5 % 64);
            Bit_stream bits;
            for (int left = lengths[k]; left > 0; left -= 32) {
                // A linear congruential step on unsigned 32-bit values, which wrap. The payload
                // bits look irregular, so a misplaced copy shows, yet they are the same on each
                // run.
                pattern = pattern * 1664525u + 1013904223u;
                bits.write_int(static_cast<std::int32_t>(pattern), std::min(left, 32));
            }
            m.append_stream(bits);
            // Payload bits fill a byte from its low end. For 9 bits this sets bits 1 to 7 of
            // payload[1], just past the last valid one; a length divisible by 8 has no partly
            // filled byte to spoil.
            if (lengths[k] % 8 != 0)
                m.payload[lengths[k] / 8] |= static_cast<std::uint8_t>(0xFF << (lengths[k] % 8));
            m.resend_mode = static_cast<int>(k % 3);
            // Messages 1, 5, 9, 13 and 17 count as sent before, in packets 31, 35, 39, 43 and 47.
            // With serial 40 confirmed, message 1 (mode 1) goes again as new, 9 (mode 0) goes with
            // age 44 - 39 = 5, 13 (mode 1) still waits because 43 is above 40, and 5 and 17 (mode
            // 2) wait for an acknowledgement.
            if (k % 4 == 1) {
                m.first_packet_serial = m.last_packet_serial = 30 + static_cast<std::uint32_t>(k);
                m.first_send_time = 49.9;
            }
            p().outgoing.push_back(m);
        }
        // Sent long ago with a 0.15 s expiry: it leaves the queue.
        Network_message expired = test_message(9, 20, 0, 3);
        // Placed in the middle of the queue, so dropping it makes the messages behind it move up,
        // and the order check further down covers that move.
        expired.first_packet_serial = expired.last_packet_serial = 35;
        expired.first_send_time = 40.0;
        p().outgoing.insert(p().outgoing.begin() + 3, expired);

        // Packing changes the queue and the serials in it, so the expectations are worked out from
        // a copy taken beforehand.
        const std::vector<Network_message> before = p().outgoing;
        const std::uint32_t serial = 44;
        const std::uint32_t oldest = oldest_sent_serial(p(), serial);
        // The width must lie between 1 and 16 because it is stored minus one in 4 bits. It is
        // shared by all messages of the packet and has to hold the largest age.
        const int width = std::clamp(bit_count(serial - oldest), 1, 16);
        std::vector<Reference_message> expected;
        std::vector<std::int32_t> kept_serials;
        int cost = 0;
        bool fitted = true;
        for (const Network_message& m : before) {
            if (m.serial == expired.serial) continue;
            kept_serials.push_back(m.serial);
            const bool sent = m.first_packet_serial != 0;
            const bool eligible = !sent || m.resend_mode == 0 ||
                                  (m.resend_mode == 1 && p().confirmed_serial >= m.last_packet_serial);
            if (!eligible) continue;
            // The cost keeps growing after a message fails to fit, so whatever follows is left out
            // too, however small. With 19 bits of overhead each, the messages up to the 4064-bit
            // one add up to 8885 bits, and the 3000-bit one brings that to 11904, above the 10400
            // budget even without a prefix.
            cost += m.payload_bits + Network_message::packing_overhead_bits;
            if (cost >= packet_message_budget_bits - prefix) {
                fitted = false;
                continue;
            }
            // Only a mode 0 resend keeps its first serial and travels with an age. A new message,
            // or a mode 1 message released by a confirmation, starts over at this packet with age
            // 0.
            const std::uint32_t first = sent && m.resend_mode == 0 ? m.first_packet_serial : serial;
            expected.push_back({m.type, serial - first, &m});
        }
        ASSERT_FALSE(fitted) << "the 3000-bit message and the one after it stay for the next packet";

        Bit_stream packet;
        for (int b = 0; b < prefix; ++b)
            packet.write_int(b & 1, 1);
        packet.packet_serial = static_cast<std::int32_t>(serial);
        // The record must list the carried serials in packet order, because an acknowledgement
        // later uses it to find the messages to remove.
        Sent_packet_record record;
        int packed = 0;
        EXPECT_EQ(pack_queued_messages(net, slot, packet, oldest, &record, network_now(), packed, true),
                  fitted);
        const Bit_stream want = reference_section(prefix, !fitted, expected, width);
        ASSERT_EQ(packet.length_bits(), want.length_bits()) << "prefix " << prefix;
        EXPECT_EQ(std::memcmp(packet.data(), want.data(), static_cast<std::size_t>(want.length_bytes())), 0)
            << "prefix " << prefix;
        EXPECT_EQ(packed, static_cast<int>(expected.size()));
        ASSERT_EQ(record.message_serials.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(record.message_serials[k], expected[k].m->serial);
        // The queue keeps its order and payloads; what went out carries this packet's serial.
        ASSERT_EQ(p().outgoing.size(), kept_serials.size());
        for (std::size_t k = 0; k < kept_serials.size(); ++k) {
            const Network_message& m = p().outgoing[k];
            EXPECT_EQ(m.serial, kept_serials[k]);
            const auto was = std::find_if(before.begin(), before.end(),
                                          [&](const Network_message& b) { return b.serial == m.serial; });
            // Compares whole bytes only; bits in a partly filled last byte are left out here.
            EXPECT_EQ(std::memcmp(m.payload, was->payload, static_cast<std::size_t>(m.payload_bits / 8)), 0);
            const bool carried =
                std::any_of(expected.begin(), expected.end(),
                            [&](const Reference_message& r) { return r.m->serial == m.serial; });
            // A message that was held back or did not fit keeps its former last serial, so a later
            // confirmation is judged against the packet that really carried it.
            EXPECT_EQ(m.last_packet_serial, carried ? serial : was->last_packet_serial);
        }
    }
}

TEST_F(Packets, rate_control) {
    Multiplayer_player& q = p();
    q.smoothed_packet_bits = 200;
    q.bandwidth = 100000;
    q.update_send_rate();
    EXPECT_FLOAT_EQ(q.send_interval, 1.0f / 30.0f);
    EXPECT_EQ(q.packet_budget, 1350);
    q.bandwidth = 3000; // budget 300 at 0.1 s is 3000 bytes a second: not above the bandwidth
    q.update_send_rate();
    EXPECT_FLOAT_EQ(q.send_interval, 0.1f);
    EXPECT_EQ(q.packet_budget, 300);
    q.smoothed_packet_bits = 9000; // max(1425, 2250) / 3000 > 0.1, budget 1350: interval 1350 / 3000
    q.update_send_rate();
    EXPECT_EQ(q.packet_budget, 1350);
    EXPECT_FLOAT_EQ(q.send_interval, 0.45f);

    struct Case {
        int bandwidth, sent_last, lost, bytes;
        int expected;
    };
    // Losses are weighed against the packets sent in the second before: 4 lost of 10 cut the
    // bandwidth by a tenth, 3 of 10 leave it alone. A cut stops at 3000, since 3200 would
    // otherwise drop to 2880. Sending 80001 bytes on 100000 raises it by 1000, while 80000 does
    // not, and with no packets sent in the previous second the 5 losses are ignored.
    for (const Case c :
         {Case{100000, 10, 4, 0, 90000}, Case{3200, 10, 4, 0, 3000}, Case{100000, 10, 3, 0, 100000},
          Case{100000, 10, 0, 80001, 101000}, Case{100000, 0, 5, 80000, 100000}}) {
        net.session.slot(2).set_state(slot_active);
        Multiplayer_player& a = net.session.slot(2);
        a.bandwidth = c.bandwidth;
        a.packets_sent_last_second = c.sent_last;
        a.packets_sent_this_second = 7;
        a.packets_lost_this_second = c.lost;
        a.bytes_sent_this_second = c.bytes;
        // Puts the last update a full second back, so the call below is due although the clock has
        // not moved.
        net.manager.last_bandwidth_tick = network_now() - 1.0;
        update_bandwidth(net);
        EXPECT_EQ(a.bandwidth, c.expected)
            << c.bandwidth << " " << c.lost << "/" << c.sent_last << " " << c.bytes;
        EXPECT_EQ(a.packets_sent_last_second, 7);
        EXPECT_EQ(a.packets_lost_this_second, 0);
    }
    // Not again within the second.
    net.session.slot(2).packets_lost_this_second = 9;
    // The same clock reading as the update before, so the call must leave the running counters
    // alone; the 9 losses are still there afterwards.
    update_bandwidth(net);
    EXPECT_EQ(net.session.slot(2).packets_lost_this_second, 9);
    // Left at 9, the losses would outweigh the 7 packets of the previous second and cut slot 2 at
    // the next update, which would change the total that the cap is measured against.
    net.session.slot(2).packets_lost_this_second = 0;

    // The upload cap scales every active slot, to at least 3000.
    for (int i = 3; i < 13; ++i) {
        net.session.slot(i).set_state(slot_active);
        net.session.slot(i).bandwidth = 100000;
    }
    net.session.slot(2).bandwidth = 100000;
    net.manager.server.upload_limit = 550000;
    // Slots 2 to 12 are eleven slots at 100000 each, 1100000 together. A cap of 550000 halves them
    // all to 50000.
    set_clock(60.0);
    update_bandwidth(net);
    EXPECT_EQ(net.session.slot(5).bandwidth, 50000);
    net.manager.server.upload_limit = 1000;
    // A cap of 1000 would leave each slot far less than the floor, so they end at 3000 and their
    // sum is allowed to exceed the cap.
    set_clock(70.0);
    update_bandwidth(net);
    EXPECT_EQ(net.session.slot(5).bandwidth, 3000);
}

// The slot's normal interval is about 33 ms, so the 70 ms measured here come from the partial
// state and the ping. Sends are recognised by a new sent record.
TEST_F(Packets, a_partial_slot_with_ping_100_is_served_every_70_ms) {
    Multiplayer_player& q = p();
    q.set_state(slot_active);
    q.partial = true;
    q.ping = 100;
    q.send_interval = 1.0f / 30.0f;
    net.session.packet_counter = 5;
    q.next_send_time = 0.0;
    Network_server server(net);
    std::vector<double> sends;
    for (int step = 0; step <= 100; ++step) {
        set_clock(50.0 + step * 0.005);
        const std::size_t before = q.sent_records.size();
        server.send_packets();
        // Set again after each step so that the slot is still partial at the next one, whatever
        // the send did to the flag.
        q.partial = true;
        if (q.sent_records.size() > before) sends.push_back(network_now());
    }
    ASSERT_GE(sends.size(), 5u);
    // The first gap is skipped, because the first send was due at once through next_send_time 0.
    // The clock moves in 5 ms steps, so a send can come up to one step late, and the tolerance is
    // just over that.
    for (std::size_t i = 2; i < sends.size(); ++i)
        EXPECT_NEAR(sends[i] - sends[i - 1], 0.07, 0.0051) << i;
}

TEST_F(Packets, time_outs) {
    struct Case {
        int state;
        bool leaving;
        double silent;
        double since_leave;
        bool kept;
    };
    // An active slot is given 20 s of silence and a connecting one 3 s. A leaving slot goes after
    // about 1 s of silence, or 3 s after it began to leave even if the peer is still heard, as in
    // the last case.
    for (const Case c : {Case{slot_active, false, 19.9, 0, true},
                         {slot_active, false, 20.1, 0, false},
                         {slot_connecting, false, 2.9, 0, true},
                         {slot_connecting, false, 3.1, 0, false},
                         {slot_active, true, 0.9, 2.9, true},
                         {slot_active, true, 1.1, 1.2, false},
                         {slot_active, true, 0.5, 3.0, false}}) {
        set_clock(50.0);
        net.session.reset();
        const int s = net.session.add_player_slot(3, 1, 1);
        if (c.state == slot_active) net.session.slot(s).set_state(slot_active);
        if (c.leaving) net.session.start_leave_timer(s);
        // For a leaving slot the clock ends at 50 + since_leave, so this gives exactly the wanted
        // silence: with 2.9 and 0.9 the peer was last heard at 52.0 and the check runs at 52.9.
        // The leave timer has to be started while the clock still reads 50.
        net.session.slot(s).last_receive_time = 50.0 + c.since_leave - c.silent;
        set_clock(50.0 + std::max(c.silent, c.since_leave));
        if (!c.leaving) net.session.slot(s).last_receive_time = network_now() - c.silent;
        EXPECT_EQ(check_slot_timeout(net, s, network_now()), c.kept)
            << c.state << " leaving " << c.leaving << " silent " << c.silent;
        EXPECT_EQ(net.session.slot(s).in_use(), c.kept);
        if (!c.kept) {
            EXPECT_GT(net.session.slot(s).reuse_start, Clocks[application_clock]) << "not reusable at once";
        }
    }
}

TEST_F(Packets, a_server_removes_a_player_whose_messages_wait_8000_packets) {
    p().set_state(slot_active);
    p().outgoing.push_back(test_message(1));
    p().outgoing[0].first_packet_serial = 100;
    // The first send was packet 100, so counter 8099 makes 7999 packets of waiting and 8100 makes
    // the full 8000. The resend at 8099 does not restart the count, because a mode 0 message keeps
    // its first serial.
    net.session.packet_counter = 8099;
    Network_server(net).send_packets();
    EXPECT_TRUE(p().in_use());
    // The send above set a later next_send_time and the clock stands still, so without this the
    // slot would not be due and the limit would not be looked at.
    p().next_send_time = 0;
    net.session.packet_counter = 8100;
    Network_server(net).send_packets();
    EXPECT_FALSE(p().in_use());
}

TEST_F(Packets, client_link_ends_at_the_8000_and_10000_limits) {
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    Network_client client(net);
    Client_trailer_state trailer;
    p().peer_slot_number = 3;
    p().outgoing.push_back(test_message(1));
    p().outgoing[0].first_packet_serial = 100;
    net.session.packet_counter = 8100;
    EXPECT_FALSE(client.send_packet_to_peer(slot, trailer)) << "8000 packets unconfirmed";
    p().outgoing.clear();
    // A message that has not been sent yet replaces the old one, which takes the 8000 limit out of
    // play. What remains is the distance to the confirmed serial 50: 9999 at counter 10049, 10000
    // at 10050.
    p().outgoing.push_back(test_message(2));
    p().confirmed_serial = 50;
    net.session.packet_counter = 10049;
    p().next_send_time = 0;
    EXPECT_TRUE(client.send_packet_to_peer(slot, trailer));
    net.session.packet_counter = 10050;
    p().next_send_time = 0;
    EXPECT_FALSE(client.send_packet_to_peer(slot, trailer)) << "no echo for 10000 packets";
}

TEST_F(Packets, a_client_sends_only_with_something_to_say_and_no_scene_change_pending) {
    // The battle screen of a running mission (its screen state is the mission's) changes the scene.
    auto running = std::make_unique<Test_mission>();
    battle_screen_globals().scene_change_pending = 1;
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    Network_client client(net);
    const Client_trailer_state trailer;
    // Makes the slot due, moves to a new packet number and tells from the byte counter whether
    // something went out. The call itself must return true in both cases: holding a packet back
    // does not end the link.
    auto sent = [&] {
        const std::int64_t before = net.manager.bytes_sent;
        p().next_send_time = 0;
        ++net.session.packet_counter;
        EXPECT_TRUE(client.send_packet_to_peer(slot, trailer));
        return net.manager.bytes_sent > before;
    };
    EXPECT_FALSE(sent()) << "nothing queued, not ready";
    // A mode 0 message without expiry stays queued after it is sent, so from here on the client
    // has something to say and only the scene change decides.
    p().outgoing.push_back(test_message(1));
    EXPECT_FALSE(sent()) << "scene change pending";
    net.manager.client.download_running = true;
    EXPECT_TRUE(sent()) << "a download lets packets out";
    net.manager.client.download_running = false;
    battle_screen_globals().scene_change_pending = 0;
    EXPECT_TRUE(sent());
    battle_screen_globals().scene_change_pending = 1;
    EXPECT_FALSE(sent());
    running.reset();
    EXPECT_TRUE(sent()) << "no mission, no scene change";
}

TEST_F(Packets, oversized_packets_are_logged_with_their_size) {
    struct Case {
        int bytes;
        bool logged;
    };
    for (const Case c : {Case{1399, false}, Case{1400, false}, Case{1401, true}, Case{2000, true}}) {
        Engine_log.clear();
        Bit_stream packet;
        for (int i = 0; i < c.bytes; ++i)
            packet.write_int(i & 0xFF, 8);
        log_oversized_packet(packet);
        const std::string log = Engine_log.buffer.c_str();
        const std::string line = "Packet size exceeded 1400 bytes: " + std::to_string(c.bytes) + "\n";
        // The log was just cleared, so a reported packet puts its line at position 0. Exactly 1400
        // bytes is still within the limit.
        EXPECT_EQ(log.find(c.logged ? line : "Packet size"), c.logged ? 0u : std::string::npos) << c.bytes;
    }
}

// Message 1 rides in packet 10 and again in 11, together with message 2. Acknowledging 11 alone
// therefore empties the queue, and serial 9, which has no record, is passed over.
TEST_F(Packets, acknowledgements_remove_what_their_packet_carried) {
    p().set_state(slot_active);
    Network_server server(net);
    p().outgoing.push_back(test_message(1));
    net.session.packet_counter = 10;
    server.send_packets();
    p().outgoing.push_back(test_message(2));
    net.session.packet_counter = 11;
    p().next_send_time = 0;
    server.send_packets();
    ASSERT_EQ(p().sent_records.size(), 2u);
    ASSERT_EQ(p().sent_records[1].message_serials.size(), 2u);
    const std::uint32_t acks[] = {9, 11};
    server.apply_acknowledgements(slot, acks, 2);
    EXPECT_TRUE(p().outgoing.empty());
    ASSERT_EQ(p().sent_records.size(), 1u) << "record 10 was not acknowledged";
    EXPECT_EQ(p().sent_records[0].serial, 10u);
    // Packet 10 went out at 50.0 and is still unacknowledged 3.1 s later, so its record is dropped
    // and counted as lost. Packet 11 lost its record through the acknowledgement and does not
    // count.
    set_clock(53.1);
    server.expire_sent_packets();
    EXPECT_TRUE(p().sent_records.empty());
    EXPECT_EQ(p().packets_lost_this_second, 1);
}

// Acknowledged packets take out exactly the messages they carried, each serial its first queued copy,
// and the messages between keep their order.
TEST_F(Packets, acknowledgements_remove_the_first_copy_of_each_carried_serial_and_keep_the_order) {
    p().set_state(slot_active);
    // Queued twice as copies with one serial. Packet 20 takes out the first copy and packet 21 the
    // second, so of the queue 1, 7, 2, 7, 3, 4 only 2 and 4 remain.
    const Network_message twice = test_message(7);
    std::vector<Network_message> queued = {test_message(1), twice,           test_message(2),
                                           twice,           test_message(3), test_message(4)};
    p().outgoing = queued;
    // Two packets: one carried messages 1 and the first copy of 7, the other 3 and 7 again (a resend of
    // the same serial); a third, not acknowledged, carried 4.
    const auto record = [&](std::uint32_t serial, std::initializer_list<std::int32_t> serials) {
        // Cleared before it is filled, so the test does not depend on what acquire() hands back.
        Sent_packet_record& r = p().sent_records.acquire();
        r.clear();
        r.serial = serial;
        r.message_serials.assign(serials);
    };
    record(20, {queued[0].serial, twice.serial});
    record(21, {queued[4].serial, twice.serial});
    record(22, {queued[5].serial});
    const std::uint32_t acks[] = {20, 21};
    Network_server(net).apply_acknowledgements(slot, acks, 2);
    ASSERT_EQ(p().outgoing.size(), 2u);
    EXPECT_EQ(p().outgoing[0].serial, queued[2].serial);
    EXPECT_EQ(p().outgoing[1].serial, queued[5].serial);
    ASSERT_EQ(p().sent_records.size(), 1u);
    EXPECT_EQ(p().sent_records[0].serial, 22u);
}

} // namespace

namespace {

// Each serial an acknowledged packet carried removes the first queued message bearing it, once;
// the rest of the queue keeps its order.
TEST_F(Packets, an_acknowledgement_removes_each_carried_message_once_and_keeps_the_order) {
    p().set_state(slot_active);
    const std::int32_t serials[] = {5, 7, 7, 9, 11, 12};
    for (int i = 0; i < 6; ++i) {
        Network_message m = test_message(static_cast<std::uint32_t>(i));
        m.serial = serials[i];
        p().outgoing.push_back(m);
    }
    Sent_packet_record& record = p().sent_records.acquire();
    record.clear();
    record.serial = 40;
    // The list is out of queue order on purpose. Serial 3 matches nothing, and the second 12 finds
    // its only message already gone; neither may take out something else. One 7 removes one of the
    // two queued.
    record.message_serials = {11, 7, 3, 12, 12};
    const std::uint32_t acks[] = {40};
    Network_server(net).apply_acknowledgements(slot, acks, 1);
    std::vector<std::int32_t> left;
    std::vector<std::int32_t> ids; // the first 16 payload bits: which of the two 7s stayed
    for (const Network_message& m : p().outgoing) {
        left.push_back(m.serial);
        // Low byte first gives back the id from test_message, which equals the original queue
        // position. Id 2 among the rest shows that the second 7 stayed.
        ids.push_back(static_cast<std::int32_t>(m.payload[0] | (m.payload[1] << 8)));
    }
    EXPECT_EQ(left, (std::vector<std::int32_t>{5, 7, 9}));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_TRUE(p().sent_records.empty());
}

// The messages that stay move up the queue with every bit of their payloads, up to a full one, and
// all of their bookkeeping.
TEST_F(Packets, messages_left_by_an_acknowledgement_keep_their_payloads_and_bookkeeping) {
    p().set_state(slot_active);
    // Sizes that are whole bytes, one bit over, three bits over and the full payload, so a move
    // that rounds the length down would lose bits.
    const int payload_bits[] = {16, 17, 803, Network_message::max_payload_bits, 40};
    std::vector<Network_message> kept;
    for (int i = 0; i < 5; ++i) {
        Network_message m;
        m.init();
        m.type = static_cast<std::uint16_t>(10 + i);
        Bit_stream bits;
        for (int b = 0; b < payload_bits[i]; b += 8)
            bits.write_int((i * 37 + b * 11) & 0xFF, std::min(8, payload_bits[i] - b));
        ASSERT_TRUE(m.append_stream(bits));
        m.resend_mode = i % 3;
        m.expiry_class = i;
        m.first_packet_serial = 100u + static_cast<std::uint32_t>(i);
        m.last_packet_serial = 200u + static_cast<std::uint32_t>(i);
        m.first_send_time = 1.5 * i;
        // Messages to remove and to keep alternate, so kept message i moves from index 2i + 1 to
        // i: the first by one place, the last from 9 to 4. Each survivor is thus copied over a
        // different distance.
        p().outgoing.push_back(test_message(90 + static_cast<std::uint32_t>(i), 500)); // goes
        p().outgoing.push_back(m);
        kept.push_back(m);
    }
    Sent_packet_record& record = p().sent_records.acquire();
    record.clear();
    record.serial = 40;
    for (int i = 0; i < 5; ++i)
        record.message_serials.push_back(p().outgoing[static_cast<std::size_t>(2 * i)].serial);
    const std::uint32_t acks[] = {40};
    Network_server(net).apply_acknowledgements(slot, acks, 1);
    ASSERT_EQ(p().outgoing.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Network_message& m = p().outgoing[i];
        const Network_message& e = kept[i];
        EXPECT_EQ(m.serial, e.serial);
        EXPECT_EQ(m.type, e.type);
        EXPECT_EQ(m.payload_bits, e.payload_bits);
        EXPECT_EQ(m.payload_cursor, e.payload_cursor);
        // The length is rounded up so that the partly filled last byte counts as well: 803 bits
        // are compared as 101 bytes.
        EXPECT_EQ(std::memcmp(m.payload, e.payload, static_cast<std::size_t>((e.payload_bits + 7) / 8)), 0)
            << i;
        EXPECT_EQ(m.resend_mode, e.resend_mode);
        EXPECT_EQ(m.expiry_class, e.expiry_class);
        EXPECT_EQ(m.first_packet_serial, e.first_packet_serial);
        EXPECT_EQ(m.last_packet_serial, e.last_packet_serial);
        EXPECT_EQ(m.first_send_time, e.first_send_time);
    }
}

TEST(Datagram_framing, headers_and_the_length_limit) {
    Bit_stream body;
    body.write_int(0xABCD, 16);
    body.write_int(1, 1);
    struct Case {
        int peer_slot;
        int body_bit;
        int expected_slot;
    };
    // The header is an 11-bit length, a flag and a 12-bit value, 24 bits together; a slot from 1
    // to 249 adds 8 bits holding the number plus one. Slot 0 and the out-of-range 250 are both
    // framed without it. The 17-bit body takes 3 bytes, so the datagrams are 6 or 7 bytes long.
    for (const Case c : {Case{0, 24, 0}, Case{7, 32, 7}, Case{249, 32, 249}, Case{250, 24, 0}}) {
        Bit_stream d;
        ASSERT_TRUE(frame_datagram(body, c.peer_slot, 0xFED, d));
        EXPECT_EQ(d.length_bytes(), c.body_bit / 8 + 3);
        EXPECT_EQ(datagram_body_bit(d), c.body_bit);
        Bit_stream u = unframe_datagram(d.data(), d.length_bytes());
        ASSERT_EQ(u.length_bytes(), d.length_bytes());
        // Unframing has already consumed the 11-bit length, so reading goes on at the flag.
        EXPECT_EQ(u.cursor(), 11);
        const bool flag = u.read_uint(1) != 0;
        EXPECT_EQ(flag ? static_cast<int>(u.read_uint(8)) - 1 : 0, c.expected_slot);
        EXPECT_EQ(u.read_uint(12), 0xFEDu);
        EXPECT_EQ(u.read_uint(16), 0xABCDu);
        EXPECT_EQ(u.read_uint(1), 1u);
    }
    // The 11-bit length holds 2047 bytes: a longer body is never framed.
    Bit_stream big;
    // 2044 body bytes and the 3-byte header make exactly 2047. With a slot number the header is 4
    // bytes, so the longest body shrinks to 2043.
    for (int i = 0; i < 2044; ++i)
        big.write_int(i, 8);
    Bit_stream d;
    EXPECT_TRUE(frame_datagram(big, 0, 1, d));
    big.write_int(0, 8);
    EXPECT_FALSE(frame_datagram(big, 0, 1, d));
    EXPECT_TRUE(frame_datagram(Bit_stream(big.data(), 2043), 3, 1, d));
    EXPECT_FALSE(frame_datagram(Bit_stream(big.data(), 2044), 3, 1, d));
    // Unframing: fewer than 2 bytes, a length beyond the bytes, a length inside its own header.
    const std::uint8_t cut[] = {0x09, 0x00, 0x00};
    // The first 11 bits, low end first, announce 9 bytes while at most 3 are given. An empty
    // stream is the answer to each malformed datagram here.
    EXPECT_EQ(unframe_datagram(cut, 1).length_bits(), 0);
    EXPECT_EQ(unframe_datagram(cut, 3).length_bits(), 0);
    // Read low end first, these bytes give length 3 with the slot flag set, and the flag calls for
    // a 4-byte header.
    const std::uint8_t inside[] = {0x03, 0x08, 0x00, 0x00};
    EXPECT_EQ(unframe_datagram(inside, 4).length_bits(), 0) << "3 bytes cannot hold a 4-byte header";
}

} // namespace
