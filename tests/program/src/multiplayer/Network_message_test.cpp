/*
 * Checks how a network message is filled, copied, sized and erased from a queue. Fields are
 * written to a Bit_stream, and append_stream then packs the stream's bits behind those already in
 * the payload, advancing payload_bits and payload_cursor. The tests call init before they append,
 * since it zeroes both counters and takes the next serial. Serials come from a counter shared by
 * the messages, so tests compare them with one another, not with fixed numbers.
 */
#include "program/src/multiplayer/Network_message.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Rounds the bit count up to whole bytes: 0 bits give an empty vector, 9 give two bytes and 63
// give eight. Unused high bits of the last byte are included, so comparisons also cover the
// padding.
std::vector<std::uint8_t> payload_bytes(const Network_message& m) {
    return std::vector<std::uint8_t>(m.payload, m.payload + (m.payload_bits + 7) / 8);
}

// One message built the way every builder does, its bytes worked out by hand from the bit order:
// stream bit k is bit k mod 8 of byte k / 8.
TEST(Network_message, golden_bytes_of_a_built_message) {
    Network_message m;
    m.init();
    m.type = 17;
    Bit_stream s;
    s.write_int(5, agent_id_codec.bits, agent_id_codec.offset); // 6 in bits 0-9
    s.write_varint4(20);                                        // groups 0b1'0100, 0b0'0001 in bits 10-19
    s.write_float(2.51f, 8, 0.0f, 1.0f);                        // 3 in bits 20-27
    s.write_string(qorString("Hi"), short_text_limit);          // 2 in 28-43, 0x48 in 44-51, 0x69 in 52-59
    s.write_int(-1, 3);                                         // 0b111 in 60-62; bit 63 stays clear
    const std::vector<std::uint8_t> golden{0x06, 0xD0, 0x30, 0x20, 0x00, 0x80, 0x94, 0x76};
    EXPECT_EQ(std::vector<std::uint8_t>(s.data(), s.data() + s.length_bytes()), golden); // padding bit clear
    ASSERT_TRUE(m.append_stream(s));
    s.release();

    EXPECT_EQ(m.payload_bits, 63);
    // The packed cost is the payload bits plus a fixed 19, so an empty message still costs 19.
    EXPECT_EQ(m.packed_cost(), 63 + 19);
    EXPECT_EQ(payload_bytes(m), golden);

    // A receiver reads the same fields back from the bytes.
    Bit_stream r(m.payload, 8);
    // Reads must repeat the order and widths of the writes, because the 63 bits hold no field
    // tags.
    EXPECT_EQ(r.read_int(agent_id_codec.bits, agent_id_codec.offset), 5);
    EXPECT_EQ(r.read_varint4(), 20u);
    // The write rounded 2.51 to the stored integer 3, so the fraction is gone.
    EXPECT_EQ(r.read_float(8, 0.0f, 1.0f), 3.0f);
    char text[short_text_limit];
    EXPECT_TRUE(r.read_string(text, sizeof text));
    EXPECT_STREQ(text, "Hi");
    // The three bits 0b111 come back as -1, not 7, with the signed_32 offset.
    EXPECT_EQ(r.read_int(3, Bit_stream::signed_32), -1);
    EXPECT_FALSE(r.read_failed());
}

TEST(Network_message, init_takes_consecutive_serials_and_clears_the_bookkeeping) {
    Network_message a, b;
    a.init();
    b.init();
    EXPECT_EQ(b.serial, a.serial + 1);

    // Every field gets a value other than its reset value, so a reset that init skipped would show
    // below.
    a.type = 9;
    a.payload_bits = a.payload_cursor = 40;
    a.first_packet_serial = a.last_packet_serial = 12;
    a.resend_mode = 2;
    a.expiry_class = 3;
    a.first_send_time = 4.5;
    a.reserved = 1;
    a.init();
    EXPECT_EQ(a.serial, b.serial + 1);
    EXPECT_EQ(a.type, 9); // builders set the type
    EXPECT_EQ(a.payload_bits, 0);
    EXPECT_EQ(a.payload_cursor, 0);
    EXPECT_EQ(a.first_packet_serial, 0u);
    EXPECT_EQ(a.last_packet_serial, 0u);
    EXPECT_EQ(a.resend_mode, 0);
    EXPECT_EQ(a.expiry_class, 0);
    EXPECT_EQ(a.reserved, 0);
    EXPECT_EQ(a.first_send_time, -1.0);
    EXPECT_EQ(a.packed_cost(), 19);
}

TEST(Network_message, appends_pack_contiguously) {
    Network_message m;
    m.init();
    EXPECT_TRUE(m.append_stream(Bit_stream()));
    EXPECT_EQ(m.payload_bits, 0);

    Bit_stream five, three;
    five.write_int(0b10110, 5);
    three.write_int(0b101, 3);
    EXPECT_TRUE(m.append_stream(five));
    EXPECT_TRUE(m.append_stream(three));
    EXPECT_EQ(m.payload_bits, 8);
    EXPECT_EQ(m.payload_cursor, 8);
    // The first stream takes the low five bits and the second starts at bit 5, with no alignment
    // to a byte between them.
    EXPECT_EQ(m.payload[0], 0b101'10110);
}

TEST(Network_message, a_queue_copy_keeps_the_bookkeeping_and_every_payload_bit) {
    // The sizes cover an empty payload, both sides of a byte boundary, a partly used last byte and
    // the full 4064 bits.
    for (int bits : {0, 1, 8, 9, 63, 4064}) {
        Network_message m;
        m.init();
        m.type = 25;
        m.resend_mode = 2;
        m.expiry_class = 3;
        m.first_packet_serial = 7;
        m.last_packet_serial = 9;
        m.first_send_time = 1.5;
        Bit_stream s;
        // Writes words of up to 32 bits, so 63 becomes 32 + 31. The factor k + 1 varies the words,
        // which would expose a chunk copied to the wrong place; the product is unsigned so that it
        // wraps instead of overflowing.
        for (int left = bits, k = 0; left > 0; left -= 32, ++k)
            s.write_int(static_cast<std::int32_t>(0x9E3779B9u * static_cast<std::uint32_t>(k + 1)),
                        std::min(left, 32));
        ASSERT_TRUE(m.append_stream(s));
        // Written over a queue slot that held a longer message.
        std::vector<Network_message> queue(1);
        std::memset(queue[0].payload, 0xA5, sizeof queue[0].payload);
        // The old object is destroyed before another is built in its storage; the vector later
        // destroys the new one as its own element. Any 0xA5 byte left within the copied length
        // would fail the payload comparison.
        queue[0].~Network_message();
        new (&queue[0]) Network_message(m, Network_message::Queue_copy{});
        const Network_message& q = queue[0];
        EXPECT_EQ(q.serial, m.serial);
        EXPECT_EQ(q.type, 25);
        EXPECT_EQ(q.payload_bits, bits);
        EXPECT_EQ(q.payload_cursor, bits);
        EXPECT_EQ(q.resend_mode, 2);
        EXPECT_EQ(q.expiry_class, 3);
        EXPECT_EQ(q.first_packet_serial, 7u);
        EXPECT_EQ(q.last_packet_serial, 9u);
        EXPECT_EQ(q.first_send_time, 1.5);
        EXPECT_EQ(payload_bytes(q), payload_bytes(m)) << bits << " bits";
    }
}

TEST(Network_message, an_append_past_the_payload_writes_nothing_and_is_logged) {
    Network_message m;
    m.init();
    m.type = 33;
    Bit_stream filler;
    // Fills 4063 bits, setting the odd positions, and leaves just bit 4063 free.
    for (int i = 0; i < Network_message::max_payload_bits - 1; ++i)
        filler.write_int(i & 1, 1);
    ASSERT_TRUE(m.append_stream(filler));
    Bit_stream two;
    two.write_int(3, 2);
    const std::vector<std::uint8_t> before = payload_bytes(m);

    Engine_log.clear();
    // Two bits would end at 4065, one past the limit. The append is all or nothing: had the first
    // bit been written, it would have set bit 4063, which lies in the last byte compared with the
    // earlier copy.
    EXPECT_FALSE(m.append_stream(two));
    EXPECT_EQ(m.payload_bits, Network_message::max_payload_bits - 1);
    EXPECT_EQ(m.payload_cursor, Network_message::max_payload_bits - 1);
    EXPECT_EQ(payload_bytes(m), before);
    // The text is copied out before the log is cleared, so it can still be searched and printed on
    // failure.
    const std::string log = Engine_log.buffer.c_str();
    Engine_log.clear();
    EXPECT_NE(
        log.find("qor_warning: Network message " + std::to_string(m.serial) + " of type 33: 2 payload bits"),
        std::string::npos)
        << log;

    // One bit still fits, exactly filling the payload.
    Bit_stream one;
    one.write_int(1, 1);
    EXPECT_TRUE(m.append_stream(one));
    EXPECT_EQ(m.payload_bits, 4064);
    EXPECT_EQ(m.packed_cost(), 4064 + 19);
    EXPECT_EQ(m.payload[507], 0x80 | 0x2A); // the filler's odd bits up to 4062, then the last 1
}

TEST(Network_message, id_widths_follow_the_module_counts) {
    struct Case {
        Module_id_counts counts;
        int factions, troops, item_kinds, scene_props, sounds;
    };
    // The rows sit on either side of powers of two. Faction, scene prop and sound widths are the
    // bits needed to write the count itself: 64 gives 7, 256 gives 9 and 0 gives 0. Troop and item
    // kind widths fit the count plus one: 254 troops give 8 but 255 give 9, and 0 item kinds still
    // give 1.
    const Case cases[] = {
        {{10, 300, 500, 64, 255}, 4, 9, 9, 7, 8},
        {{1, 255, 511, 65, 256}, 1, 9, 10, 7, 9},
        {{0, 254, 0, 0, 1}, 0, 8, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts.troops);
        Id_bit_widths w;
        w.update_id_bit_widths(c.counts);
        EXPECT_EQ(w.faction_id_bits, c.factions);
        EXPECT_EQ(w.troop_id_bits, c.troops);
        EXPECT_EQ(w.item_kind_id_bits, c.item_kinds);
        EXPECT_EQ(w.scene_prop_id_bits, c.scene_props);
        EXPECT_EQ(w.sound_id_bits, c.sounds);
        // These three widths stay the same whatever the counts are.
        EXPECT_EQ(w.slot_id_bits, 8);
        EXPECT_EQ(w.team_id_bits, 3);
        EXPECT_EQ(w.ack_count_bits, 5);
    }
    EXPECT_EQ(message_count_width, 8);
}

TEST(Network_message, erase_shifts_the_queue) {
    std::vector<Network_message> queue(3);
    for (Network_message& m : queue)
        m.init();
    const int first = queue[0].serial;
    // The returned index now holds the message that followed the erased one, so a loop can go on
    // from it without skipping any.
    EXPECT_EQ(erase_message(queue, 1), 1);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1].serial, first + 2);
    EXPECT_EQ(erase_message(queue, 1), 1);
    EXPECT_EQ(queue.size(), 1u); // the returned position is now the end
    // An index past the end erases nothing and is returned unchanged.
    EXPECT_EQ(erase_message(queue, 5), 5);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].serial, first);
}

} // namespace
