/*
 * Checks the bit-level format of Bit_stream by writing fields, moving the cursor back and reading
 * them again, comparing values, exact bit counts, cursor positions and the failure flag. Writing
 * and reading share one cursor, so a test has to call set_cursor between the two phases. Much of
 * the work is table-driven: a row holds lambdas that write or read, and a loop below the table
 * supplies the setup and the shared checks. Other tests cover malformed input, buffer growth, bulk
 * appends, copying and moving, and the arithmetic that turns floats into step counts.
 */
#include "program/src/multiplayer/Bit_stream.h"

#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// A stream holding exactly the given bits of another, read from its start.
Bit_stream first_bits(const Bit_stream& source, int n) {
    // The new stream's length is exactly n, so a read past bit n fails even where the source had
    // more bits. The cursor ends up behind the written bits, hence the rewind before returning.
    Bit_stream s;
    s.write_bits(source.data(), n);
    s.set_cursor(0);
    return s;
}

// Compares streams by stored content only; cursor, capacity and the packet fields play no part.
std::vector<std::uint8_t> bytes_of(const Bit_stream& s) {
    return std::vector<std::uint8_t>(s.data(), s.data() + s.length_bytes());
}

// One row of the table. The read lambda receives base because the loop puts 3 bits in front of the
// case, so a lambda that rewinds must go to base and not to 0. It must also leave the cursor at
// the end of the stream, which the loop checks afterwards.
struct Round_trip {
    const char* name;
    std::function<void(Bit_stream&)> write;
    int bits;
    std::function<void(Bit_stream&, int base)> read; // reads from base, to the end
};

TEST(Bit_stream, every_writer_round_trips_with_its_exact_bit_count) {
    const std::string sixty(60, 'x');
    const std::string three_hundred(300, 'y');
    const std::uint8_t raw[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A varint4 group is 4 value bits plus a continue bit, so 15 costs 5 bits, 16 costs 10 and a
    // full 32-bit value costs 8 groups, 40 bits. A varint64 first loses its 6 low bits and then
    // travels in groups of 23 value bits plus a continue bit. For example, 2^29 + 127 becomes 2^23
    // + 1, which needs two groups (48 bits) and reads back as 2^29 + 64.
    const std::vector<Round_trip> cases = {
        {"varint4 of 0 is one group", [](Bit_stream& s) { s.write_varint4(0); }, 5,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint4(), 0u); }},
        {"varint4 of 15 is one group", [](Bit_stream& s) { s.write_varint4(15); }, 5,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint4(), 15u); }},
        {"varint4 of 16 is two groups", [](Bit_stream& s) { s.write_varint4(16); }, 10,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint4(), 16u); }},
        {"varint4 of the largest value", [](Bit_stream& s) { s.write_varint4(0xFFFFFFFFu); }, 40,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint4(), 0xFFFFFFFFu); }},
        {"varint64 drops the 6 low bits", [](Bit_stream& s) { s.write_varint64(63); }, 24,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint64(), 0u); }},
        {"varint64 of 64", [](Bit_stream& s) { s.write_varint64(64); }, 24,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint64(), 64u); }},
        {"varint64 needing a second group", [](Bit_stream& s) { s.write_varint64((1ull << 29) + 127); }, 48,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint64(), (1ull << 29) + 64); }},
        {"varint64 of the largest value", [](Bit_stream& s) { s.write_varint64(~0ull); }, 72,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_varint64(), ~0ull << 6); }},
        {"offset -1 sends -1 as 0",
         [](Bit_stream& s) {
             // The offset is subtracted before storing: -1 becomes 0 and 1022 becomes 1023, the
             // two ends of what 10 bits can hold.
             s.write_int(-1, 10, -1);
             s.write_int(1022, 10, -1);
         },
         20,
         [](Bit_stream& s, int base) {
             // Reading without the offset first shows the stored number itself, before the rewind
             // and the reads that add the offset back.
             EXPECT_EQ(s.read_uint(10), 0u);
             s.set_cursor(base);
             EXPECT_EQ(s.read_int(10, -1), -1);
             EXPECT_EQ(s.read_int(10, -1), 1022);
         }},
        {"the same 3 bits read signed and unsigned", [](Bit_stream& s) { s.write_int(-1, 3); }, 3,
         [](Bit_stream& s, int base) {
             // Passing signed_32 as the offset asks for two's-complement reading rather than an
             // added number. The stored bits are 111: read_int extends the sign to -1 only with
             // signed_32 and gives 7 without it, while read_uint gives 7 even with it.
             EXPECT_EQ(s.read_uint(3, Bit_stream::signed_32), 7u);
             s.set_cursor(base);
             EXPECT_EQ(s.read_int(3, Bit_stream::signed_32), -1);
             s.set_cursor(base);
             EXPECT_EQ(s.read_int(3), 7);
         }},
        {"13-bit signed 16-bit field", [](Bit_stream& s) { s.write_s16(-5, 13); }, 13,
         [](Bit_stream& s, int base) {
             // In 13 bits -5 is stored as 8192 - 5 = 8187, or 0x1FFB, which is what the unsigned
             // read below returns.
             EXPECT_EQ(s.read_s16(13, Bit_stream::signed_16), -5);
             s.set_cursor(base);
             EXPECT_EQ(s.read_u16(13), 0x1FFB);
         }},
        {"16-bit fields with offsets",
         [](Bit_stream& s) {
             s.write_u16(65535, 16);
             // Stored as 10 - 5 = 5, which fits the 4 bits.
             s.write_u16(10, 4, 5);
             s.write_s16(-32768, 16);
         },
         36,
         [](Bit_stream& s, int) {
             EXPECT_EQ(s.read_u16(16), 65535);
             EXPECT_EQ(s.read_u16(4, 5), 10);
             EXPECT_EQ(s.read_s16(16, Bit_stream::signed_16), -32768);
         }},
        {"8-bit fields",
         [](Bit_stream& s) {
             s.write_s8(-3, 7);
             s.write_s8(-100, 8);
             // 100 would fit 7 unsigned bits but not 7 signed ones; with the offset it is stored
             // as 50, and the read adds 50 back.
             s.write_s8(100, 7, 50);
         },
         22,
         [](Bit_stream& s, int) {
             EXPECT_EQ(s.read_s8(7, Bit_stream::signed_8), -3);
             EXPECT_EQ(s.read_s8(8, Bit_stream::signed_8), -100);
             EXPECT_EQ(s.read_s8(7, 50), 100);
         }},
        {"a 32-bit field on a word boundary, then 1 bit",
         [](Bit_stream& s) {
             s.write_int(static_cast<std::int32_t>(0xDEADBEEFu), 32);
             s.write_int(1, 1);
         },
         33,
         [](Bit_stream& s, int) {
             EXPECT_EQ(s.read_uint(32), 0xDEADBEEFu);
             EXPECT_EQ(s.read_uint(1), 1u);
         }},
        {"32-bit fields across words",
         [](Bit_stream& s) {
             s.write_int(5, 3);
             // With the 3 leading bits of the loop and the 3 above, this field covers bits 6 to 37
             // and the next one bits 38 to 66, so they straddle bit 32 and bit 64.
             s.write_int(INT32_MIN, 32);
             s.write_int(0x12345678, 29);
         },
         64,
         [](Bit_stream& s, int) {
             EXPECT_EQ(s.read_uint(3), 5u);
             EXPECT_EQ(s.read_int(32, Bit_stream::signed_32), INT32_MIN);
             EXPECT_EQ(s.read_uint(29), 0x12345678u & 0x1FFFFFFFu);
         }},
        {"raw bits and 64-bit reads", [&raw](Bit_stream& s) { s.write_bits(raw, 67); }, 67,
         [](Bit_stream& s, int base) {
             // Bytes fill the stream low bits first, so raw[0] ends up as the lowest byte of the
             // result. The 3 bits after it are the low bits of 0x5A, binary 010, which is 2.
             EXPECT_EQ(s.read_bits64(64), 0xEFCDAB8967452301ull);
             EXPECT_EQ(s.read_bits64(3), 2u);
             s.set_cursor(base + 4);
             // Skipping 4 bits and taking 36 gives 0x896745230, whose top bit is set, so the
             // signed read fills the upper 28 bits with ones.
             EXPECT_EQ(s.read_bits64_signed(36), static_cast<std::int64_t>(0xFFFFFFF896745230ull));
             // These 27 bits are the last three whole bytes, 0xEFCDAB, with the 3 bits of value 2
             // above them.
             EXPECT_EQ(s.read_bits64(27), 0x02EFCDABu);
         }},
        {"float rounds, an exact half down",
         [](Bit_stream& s) {
             // The stored number is (value - min) / step, rounded. 2.5 is an exact half and goes
             // down to 2, 2.51 goes up to 3, and (-0.75 + 1) / 0.5 = 0.5 goes down to 0, which
             // reads back as the minimum, -1.
             s.write_float(2.5f, 8, 0.0f, 1.0f);
             s.write_float(2.51f, 8, 0.0f, 1.0f);
             s.write_float(-0.75f, 8, -1.0f, 0.5f);
         },
         24,
         [](Bit_stream& s, int) {
             EXPECT_EQ(s.read_uint(8), 2u);
             EXPECT_EQ(s.read_float(8, 0.0f, 1.0f), 3.0f);
             EXPECT_EQ(s.read_float(8, -1.0f, 0.5f), -1.0f); // 0.5 exactly: rounds down
         }},
        {"float below the range wraps, it is not clamped",
         [](Bit_stream& s) { s.write_float(-1.0f, 4, 0.0f, 1.0f); }, 4,
         [](Bit_stream& s, int) { EXPECT_EQ(s.read_uint(4), 15u); }},
        {"32-bit float keeps its bits, NaN included",
         [nan](Bit_stream& s) {
             // At a width of 32 the float's own bit pattern is stored and min and step are
             // ignored, which is why the second read below may pass a different pair. NaN is
             // compared as an integer because it never equals itself as a float.
             s.write_float(nan, 32, 0.0f, 1.0f);
             s.write_float(-1.5e-40f, 32, 0.0f, 1.0f);
         },
         64,
         [nan](Bit_stream& s, int) {
             EXPECT_EQ(std::bit_cast<std::uint32_t>(s.read_float(32, 0.0f, 1.0f)),
                       std::bit_cast<std::uint32_t>(nan));
             EXPECT_EQ(s.read_float(32, 5.0f, 2.0f), -1.5e-40f);
         }},
        {"vectors truncate their components",
         [](Bit_stream& s) {
             // Unlike write_float, the vector writers drop the fraction: 2.9 is stored as 2, and
             // for the second vector (1.99 + 1) / 0.5 = 5.98 is stored as 5, which reads back as
             // -1 + 5 * 0.5 = 1.5.
             s.write_vec3(2.9f, 0.5f, 7.99f, 4, 0.0f, 1.0f);
             s.write_vec2(-0.9f, 1.99f, 5, -1.0f, 0.5f);
         },
         22,
         [](Bit_stream& s, int) {
             const qorVector v = s.read_vec3(4, 0.0f, 1.0f);
             EXPECT_EQ(v.x, 2.0f);
             EXPECT_EQ(v.y, 0.0f);
             EXPECT_EQ(v.z, 7.0f);
             const qorVector_2d w = s.read_vec2(5, -1.0f, 0.5f);
             EXPECT_EQ(w.x, -1.0f);
             EXPECT_EQ(w.y, 1.5f);
         }},
        {"raw vector components",
         [](Bit_stream& s) {
             // Only x, y and z are sent, 3 * 32 bits; the fourth component, 9, is not part of the
             // 96.
             s.write_vec3(qorVector{1.25f, -3e7f, 0.1f, 9.0f}, 32, 0, 0);
         },
         96,
         [](Bit_stream& s, int) {
             const qorVector v = s.read_vec3(32, 0.0f, 0.0f);
             EXPECT_EQ(v.x, 1.25f);
             EXPECT_EQ(v.y, -3e7f);
             EXPECT_EQ(v.z, 0.1f);
         }},
        {"unit vector rebuilds z and its sign",
         [](Bit_stream& s) {
             // Sends x and y at 4 bits each plus one bit for the sign of z, 9 bits per vector.
             // Here x is stored as 6, from (0.6 + 1) / 0.25 = 6.4, and reads back as 0.5. The
             // reader works out z from that quantised x, so its size is sqrt(1 - 0.25) and not the
             // 0.8 that was written.
             s.write_unit_vector(0.6f, 0.0f, -0.8f, 4, -1.0f, 0.25f);
             s.write_unit_vector(1.0f, 0.5f, 0.0f, 4, -1.0f, 0.25f);
         },
         18,
         [](Bit_stream& s, int) {
             const qorVector a = s.read_unit_vector(4, -1.0f, 0.25f);
             EXPECT_EQ(a.x, 0.5f);
             EXPECT_EQ(a.y, 0.0f);
             EXPECT_FLOAT_EQ(a.z, -std::sqrt(0.75f));
             // (1, 0.5) lies outside the unit circle: z is 0 and x, y are normalised.
             const qorVector b = s.read_unit_vector(4, -1.0f, 0.25f);
             EXPECT_FLOAT_EQ(b.x, 1.0f / std::sqrt(1.25f));
             EXPECT_FLOAT_EQ(b.y, 0.5f / std::sqrt(1.25f));
             EXPECT_EQ(b.z, 0.0f);
         }},
        {"string below its limit", [](Bit_stream& s) { s.write_string(qorString("Hi"), 50); }, 32,
         [](Bit_stream& s, int) {
             // Three bytes is the smallest buffer that holds "Hi" and its terminator. On the wire
             // the string is a 16-bit length and two 8-bit characters, with no terminator.
             char buffer[3] = {'?', '?', '?'};
             EXPECT_TRUE(s.read_string(buffer, 3));
             EXPECT_STREQ(buffer, "Hi");
         }},
        {"strings at or over their limit are cut to limit - 1",
         [&sixty](Bit_stream& s) {
             // Limit 50 keeps 49 characters. The next call shows that a string exactly as long as
             // its limit also loses one: 60 becomes 59.
             s.write_string(qorString(sixty.c_str()), 50);
             s.write_string(qorString(sixty.c_str()), 60);
         },
         16 + 49 * 8 + 16 + 59 * 8,
         [&sixty](Bit_stream& s, int) {
             char buffer[64];
             EXPECT_TRUE(s.read_string(buffer, 64));
             EXPECT_EQ(std::string(buffer), sixty.substr(0, 49));
             EXPECT_TRUE(s.read_string(buffer, 64));
             EXPECT_EQ(std::string(buffer), sixty.substr(0, 59));
         }},
        {"string longer than the reader's buffer",
         [&three_hundred](Bit_stream& s) {
             s.write_string(qorString(three_hundred.c_str()), 400);
             s.write_int(9, 4);
         },
         16 + 300 * 8 + 4,
         [](Bit_stream& s, int base) {
             // 300 characters plus the terminator need 301 bytes, so this buffer is one too small.
             // The reader has consumed the 16-bit length by then, but it leaves the text unread
             // and the buffer untouched.
             char buffer[300];
             std::memset(buffer, 'z', sizeof buffer);
             EXPECT_FALSE(s.read_string(buffer, 300));
             EXPECT_EQ(s.cursor(), base + 16);
             EXPECT_TRUE(s.read_failed());
             EXPECT_EQ(std::string(buffer, 300), std::string(300, 'z'));
             // A caller can still step over the refused text by hand; the failure flag does not
             // stop later reads from working.
             s.set_cursor(base + 16 + 300 * 8);
             EXPECT_EQ(s.read_uint(4), 9u);
         }},
        {"byte block", [&raw](Bit_stream& s) { s.write_byte_block(raw, 3); }, 34,
         [&raw](Bit_stream& s, int base) {
             // A block is a 10-bit count followed by its bytes, 10 + 24 = 34 bits. When the count
             // exceeds the buffer, the count stays consumed, 0 is returned and nothing is copied.
             std::uint8_t small[2] = {7, 7};
             EXPECT_EQ(s.read_byte_block(small, 2), 0);
             EXPECT_EQ(s.cursor(), base + 10);
             EXPECT_EQ(small[0], 7);
             s.set_cursor(base);
             std::uint8_t out[3] = {};
             EXPECT_EQ(s.read_byte_block(out, 3), 3);
             EXPECT_EQ(std::memcmp(out, raw, 3), 0);
         }},
    };
    for (const Round_trip& c : cases) {
        SCOPED_TRACE(c.name);
        Bit_stream s;
        s.write_int(5, 3); // every case starts off any byte or word boundary
        c.write(s);
        EXPECT_EQ(s.length_bits(), 3 + c.bits);
        EXPECT_EQ(s.cursor(), 3 + c.bits);
        // Reading from a copy cut to the written length, not from the writing stream, makes the
        // outcome depend on the transferred bits alone.
        Bit_stream r = first_bits(s, s.length_bits());
        r.set_cursor(3);
        c.read(r, 3);
        // A reader that took too few or too many bits would be caught here even if its values
        // happened to match.
        EXPECT_EQ(r.cursor(), r.length_bits());
    }
}

TEST(Bit_stream, a_read_short_of_bits_consumes_nothing_and_gives_zero) {
    // One row per reader. needed is the number of bits the reader asks for in one piece, so for
    // strings and byte blocks it is just the length or count in front. Rows with an offset or a
    // non-zero minimum show that a failed read gives plain 0 and not the offset or minimum: u16
    // must give 0, not 3.
    struct Short_read {
        const char* name;
        int needed;
        std::function<bool(Bit_stream&)> read_is_zero;
    };
    const std::vector<Short_read> reads = {
        {"u16", 9, [](Bit_stream& s) { return s.read_u16(9, 3) == 0; }},
        {"s16", 16, [](Bit_stream& s) { return s.read_s16(16, Bit_stream::signed_16) == 0; }},
        {"s8", 8, [](Bit_stream& s) { return s.read_s8(8) == 0; }},
        {"uint", 32, [](Bit_stream& s) { return s.read_uint(32, 7) == 0; }},
        {"int", 17, [](Bit_stream& s) { return s.read_int(17, -1) == 0; }},
        {"bits64", 64, [](Bit_stream& s) { return s.read_bits64(64) == 0; }},
        {"bits64 signed", 40, [](Bit_stream& s) { return s.read_bits64_signed(40) == 0; }},
        {"float", 12, [](Bit_stream& s) { return s.read_float(12, -5.0f, 1.0f) == 0.0f; }},
        {"raw float", 32, [](Bit_stream& s) { return s.read_float(32, 0, 0) == 0.0f; }},
        {"vec2", 24,
         [](Bit_stream& s) {
             // 23 bits are there, enough for x alone, yet the vector is refused as a whole and the
             // cursor does not move past x. The vec3, unit vector and frame rows check the same
             // thing.
             const qorVector_2d v = s.read_vec2(12, -5.0f, 1.0f);
             return v.x == 0.0f && v.y == 0.0f;
         }},
        {"vec3", 36,
         [](Bit_stream& s) {
             const qorVector v = s.read_vec3(12, -5.0f, 1.0f);
             return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
         }},
        {"unit vector", 25,
         [](Bit_stream& s) {
             const qorVector v = s.read_unit_vector(12, -5.0f, 1.0f);
             return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
         }},
        {"frame", 3 * 17 + 4 * 12,
         [](Bit_stream& s) {
             qorFrame f;
             // Marks the frame with known values, so the check below can tell that a failed read
             // leaves the caller's frame as it was.
             f.o.set(1, 2, 3);
             return !s.read_frame(f, 17, -50.0f, 0.01f, 12, -1.01f, 0.0005f) && f.o.x == 1 && f.x_axis.x == 1;
         }},
        {"string length", 16,
         [](Bit_stream& s) {
             char b[4] = "abc";
             return !s.read_string(b, 4) && std::string(b) == "abc";
         }},
        {"byte block count", 10,
         [](Bit_stream& s) {
             std::uint8_t b[1] = {};
             return s.read_byte_block(b, 1) == 0;
         }},
        {"varint4", 5, [](Bit_stream& s) { return s.read_varint4() == 0; }},
        {"varint64", 24, [](Bit_stream& s) { return s.read_varint64() == 0; }},
    };
    const std::uint8_t ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const Short_read& r : reads) {
        SCOPED_TRACE(r.name);
        Bit_stream s;
        s.write_int(0, 2); // the read starts at bit 2
        // One bit short of what the reader needs. Ones rather than zeros, so that a reader which
        // used the partial bits would give something visibly different from 0.
        s.write_bits(ones, r.needed - 1);
        s.set_cursor(2);
        EXPECT_TRUE(r.read_is_zero(s));
        EXPECT_EQ(s.cursor(), 2);
        EXPECT_TRUE(s.read_failed());
    }
}

TEST(Bit_stream, text_that_is_not_all_there_is_refused) {
    Bit_stream s;
    s.write_string(qorString("abcdef"), 50);
    // Keeps the 16-bit length and all but the last bit of the six characters. The length still
    // reads, so the cursor stops at 16, but no character may reach the buffer.
    Bit_stream cut = first_bits(s, 16 + 8 * 6 - 1);
    char buffer[8] = "-------";
    EXPECT_FALSE(cut.read_string(buffer, 8));
    EXPECT_STREQ(buffer, "-------");
    EXPECT_EQ(cut.cursor(), 16);

    Bit_stream block;
    block.write_byte_block("abc", 3);
    // Three bytes need 24 bits after the 10-bit count, and only 23 are kept.
    Bit_stream cut_block = first_bits(block, 10 + 23);
    EXPECT_EQ(cut_block.read_byte_block(buffer, 8), 0);
    EXPECT_EQ(cut_block.cursor(), 10);
}

// Every packet a peer sends reaches the varint readers: overlong or unterminated encodings are malformed.
TEST(Bit_stream, varint_readers_refuse_encodings_no_value_needs) {
    // wide selects the reader in the loop below: read_varint64 when true, read_varint4 when false.
    // The refusals share one contract: value 0, cursor back at the start of the encoding and the
    // failure flag set.
    struct Crafted {
        const char* name;
        std::function<void(Bit_stream&)> write;
        bool wide;
    };
    const std::vector<Crafted> crafted = {
        {"nine 4-bit groups",
         [](Bit_stream& s) {
             // Bit 4 of a group (0x10) says that another follows. Eight groups already carry 32
             // bits, so a ninth is refused although it ends the sequence properly.
             for (int i = 0; i < 9; ++i)
                 s.write_int(i < 8 ? 0x1F : 0x0F, 5);
         },
         false},
        {"eight groups all continued",
         [](Bit_stream& s) {
             // Here the eighth group, the last one allowed, still announces another.
             for (int i = 0; i < 8; ++i)
                 s.write_int(0x1F, 5);
         },
         false},
        {"a continued 4-bit group at the end", [](Bit_stream& s) { s.write_int(0x13, 5); }, false},
        {"a group cut short",
         [](Bit_stream& s) {
             // The first group is complete and continued, but only 4 of the next group's 5 bits
             // exist. The reader has to give back the first group as well.
             s.write_int(0x11, 5);
             s.write_int(1, 4);
         },
         false},
        {"four 23-bit groups",
         [](Bit_stream& s) {
             // 0x800000 is the continue bit of a 24-bit group with no value bits set. Three groups
             // are enough for the 58 bits that remain of a 64-bit value, so a fourth is refused.
             for (int i = 0; i < 4; ++i)
                 s.write_int(i < 3 ? 0x800000 : 1, 24);
         },
         true},
        {"a third group wider than 64 bits",
         [](Bit_stream& s) {
             s.write_int(0x800000, 24);
             s.write_int(0x800000, 24);
             // The third group starts at value bit 46, so its bit 12 is value bit 58. Shifted back
             // up by the 6 dropped bits that would be bit 64, one past the top.
             s.write_int(1 << 12, 24);
         },
         true},
        {"a continued 23-bit group at the end", [](Bit_stream& s) { s.write_int(0x800001, 24); }, true},
    };
    for (const Crafted& c : crafted) {
        SCOPED_TRACE(c.name);
        Bit_stream s;
        s.write_int(3, 2);
        c.write(s);
        s.set_cursor(2);
        if (c.wide) {
            EXPECT_EQ(s.read_varint64(), 0u);
        } else {
            EXPECT_EQ(s.read_varint4(), 0u);
        }
        EXPECT_EQ(s.cursor(), 2);
        EXPECT_TRUE(s.read_failed());
    }

    // The longest valid encodings still read.
    Bit_stream s;
    for (int i = 0; i < 7; ++i)
        s.write_int(0x1F, 5);
    s.write_int(0x0F, 5);
    s.write_int(0x800000, 24);
    s.write_int(0x800000, 24);
    // Twelve bits are the most a third group may carry: value bits 46 to 57, which the reader
    // returns as bits 52 to 63.
    s.write_int(0xFFF, 24);
    s.set_cursor(0);
    EXPECT_EQ(s.read_varint4(), 0xFFFFFFFFu);
    EXPECT_EQ(s.read_varint64(), 0xFFFull << 52);
    EXPECT_FALSE(s.read_failed());
}

TEST(Bit_stream, growth_doubles_the_capacity_and_keeps_the_bytes) {
    Bit_stream s;
    EXPECT_EQ(s.capacity_bits(), 12000);
    EXPECT_FALSE(s.uses_heap());
    s.write_int(1, 3); // keeps every later word off its boundary
    std::uint32_t x = 12345;
    // Stops at 3 + 937 * 32 = 29987 bits. That exceeds 12000 and also 24000, so the capacity has
    // to double twice, to 48000.
    while (s.length_bits() + 32 <= 30000) {
        x = x * 1664525u + 1013904223u;
        s.write_int(static_cast<std::int32_t>(x), 32);
    }
    EXPECT_EQ(s.capacity_bits(), 48000);
    EXPECT_TRUE(s.uses_heap());

    s.set_cursor(0);
    EXPECT_EQ(s.read_uint(3), 1u);
    // Restarting the generator from the same seed replays the written sequence, so no copy of the
    // values is kept.
    x = 12345;
    while (s.remaining_bits() >= 32) {
        x = x * 1664525u + 1013904223u;
        ASSERT_EQ(s.read_uint(32), x);
    }
    EXPECT_FALSE(s.read_failed());
}

// A run appended in one step, alone or by an appender in a row of them, is what writing its two
// halves gives, at every offset in a word, near the end of the inline buffer and on into a grown
// one, and from a cursor set back.
TEST(Bit_stream, appended_runs_are_what_the_writers_give) {
    // The starts are an empty stream, an unaligned one, and two that sit 200 and 10 bits before
    // the initial capacity of 12000, so that growth happens partway through the runs.
    for (int start : {0, 11, 11800, 11990}) {
        SCOPED_TRACE(start);
        Bit_stream appended;
        Bit_stream written;
        Bit_stream in_a_row;
        for (Bit_stream* s : {&appended, &written, &in_a_row}) {
            for (int i = 0; i + 7 <= start; i += 7)
                s->write_int(i * 37, 7);
            // Adds the remainder after the 7-bit fields: 11 is one field of 7 and then 4 bits. For
            // a start of 0 the width is 0, which writes nothing.
            s->write_int(1, start % 7);
        }
        std::uint64_t x = 99;
        std::vector<std::pair<std::uint64_t, int>> runs;
        for (int i = 0; i < 400; ++i) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            // Widths run from 0 to 57, so empty runs are covered too. The value is masked to its
            // width on the next line, leaving no stray bits above it.
            const int n = static_cast<int>((x >> 20) % 58);
            runs.emplace_back(n == 0 ? 0 : (x >> 7) & ((std::uint64_t{1} << n) - 1), n);
        }
        for (const auto& [bits, n] : runs) {
            appended.append_bits(bits, n);
            // write_int takes at most 32 bits, so a longer run is written as its low 32 bits and
            // then the rest. For n up to 32 the second call has width 0 and adds nothing.
            const int low = std::min(n, 32);
            written.write_int(static_cast<std::int32_t>(bits), low);
            written.write_int(static_cast<std::int32_t>(bits >> 32), n - low);
            ASSERT_EQ(appended.length_bits(), written.length_bits());
        }
        {
            // Every other run into room made for it first.
            Bit_stream::Appender appender(in_a_row);
            // Counted by hand and compared with the appender's own length, because the stream gets
            // its length back only when the appender goes out of scope.
            int length = in_a_row.length_bits();
            bool in_room = false;
            for (const auto& [bits, n] : runs) {
                // append_in_room is called only right after make_room has returned true for the
                // same width; otherwise the run goes through append. Alternating the two checks
                // that they can follow one another on one appender.
                if (in_room && appender.make_room(n))
                    appender.append_in_room(bits, n);
                else
                    appender.append(bits, n);
                in_room = !in_room;
                length += n;
                ASSERT_EQ(appender.length_bits(), length);
            }
        } // the appender hands the length back
        ASSERT_EQ(appended.uses_heap(), written.uses_heap());
        for (const Bit_stream* s : {&appended, &in_a_row}) {
            ASSERT_EQ(s->length_bits(), written.length_bits());
            for (int b = 0; b < written.length_bytes(); ++b)
                ASSERT_EQ(s->data()[b], written.data()[b]) << "byte " << b;
        }
    }
    // From a cursor set back, over bits already written.
    for (bool in_a_row : {false, true}) {
        Bit_stream over;
        over.write_int(-1, 32);
        over.write_int(-1, 32);
        // The length stays 64 while the cursor goes back to 8, so the append must replace bits 8
        // to 15 and keep their neighbours: all ones become 0xFFFF5AFF.
        over.set_cursor(8);
        if (in_a_row) {
            Bit_stream::Appender appender(over);
            EXPECT_FALSE(appender.make_room(8)) << "no room to fill without a check behind the length";
            appender.append(0x5A, 8);
        } else {
            over.append_bits(0x5A, 8);
        }
        over.set_cursor(0);
        EXPECT_EQ(over.read_uint(32), 0xFFFF5AFFu);
    }
}

TEST(Bit_stream, copies_own_their_bytes) {
    // 4 words make 129 bits, within the initial 12000; 500 words make 16001 and force the heap.
    for (int words : {4, 500}) { // inline and heap
        SCOPED_TRACE(words);
        Bit_stream s;
        for (int i = 0; i < words; ++i)
            s.write_int(i, 32);
        s.write_int(1, 1);
        s.packet_serial = 77;
        s.receive_time = 2.5;
        Bit_stream copy(s);
        EXPECT_EQ(copy.uses_heap(), s.uses_heap());
        EXPECT_EQ(copy.capacity_bits(), s.capacity_bits());
        EXPECT_EQ(copy.packet_serial, 77);
        EXPECT_EQ(copy.receive_time, 2.5);
        EXPECT_EQ(bytes_of(copy), bytes_of(s));
        copy.set_cursor(0);
        // The first word written was 0, so byte 0 of the original would turn to 0xFF if the two
        // streams shared storage.
        copy.write_int(-1, 32);
        EXPECT_EQ(s.data()[0], 0);

        Bit_stream assigned;
        // Gives the target content of its own first, so the assignment has to replace something.
        assigned.write_int(-1, 32);
        assigned = s;
        EXPECT_EQ(bytes_of(assigned), bytes_of(s));
        Bit_stream moved(std::move(assigned));
        EXPECT_EQ(bytes_of(moved), bytes_of(s));
        EXPECT_EQ(moved.cursor(), s.cursor());
    }

    std::vector<Bit_stream> queue(3);
    queue[1].write_int(42, 7);
    // Erasing the front element moves the later ones down by assignment, so the 42 written to
    // queue[1] must arrive in queue[0] with its bits intact.
    queue.erase(queue.begin());
    queue[0].set_cursor(0);
    EXPECT_EQ(queue[0].read_uint(7), 42u);
}

TEST(Bit_stream, frames_travel_as_origin_and_quaternion) {
    qorFrame f;
    f.rotate_about_z(0.7f);
    f.rotate_about_x(-1.2f);
    f.o.set(12.345f, -49.99f, 3.0f);
    // The quantised codec allows a position error of one 0.01 step plus a little for float
    // arithmetic. With 32-bit fields the origin must come back exactly, while the axes keep a
    // small tolerance because they are rebuilt from a quaternion.
    struct Codec {
        int n_pos, n_rot;
        float position_error, axis_error;
    };
    const Codec codecs[] = {{17, 12, 0.0101f, 0.005f}, {32, 32, 0.0f, 1e-5f}};
    Bit_stream s;
    // Both frames go into one stream back to back, 99 bits and then 224, so the second starts off
    // a byte boundary. The stream does not describe its fields: the reads must use the same
    // widths, minimums and steps in the same order.
    for (const Codec& c : codecs)
        s.write_frame(f, c.n_pos, -50.0f, 0.01f, c.n_rot, -1.01f, 0.0005f);
    EXPECT_EQ(s.length_bits(), (3 * 17 + 4 * 12) + (3 * 32 + 4 * 32));
    s.set_cursor(0);
    for (const Codec& c : codecs) {
        SCOPED_TRACE(c.n_pos);
        qorFrame g;
        ASSERT_TRUE(s.read_frame(g, c.n_pos, -50.0f, 0.01f, c.n_rot, -1.01f, 0.0005f));
        const qorVector* want[] = {&f.x_axis, &f.y_axis, &f.z_axis, &f.o};
        const qorVector* got[] = {&g.x_axis, &g.y_axis, &g.z_axis, &g.o};
        for (int a = 0; a < 4; ++a) {
            const float e = a < 3 ? c.axis_error : c.position_error;
            EXPECT_NEAR(got[a]->x, want[a]->x, e);
            EXPECT_NEAR(got[a]->y, want[a]->y, e);
            EXPECT_NEAR(got[a]->z, want[a]->z, e);
        }
    }
    EXPECT_EQ(s.remaining_bits(), 0);
}

TEST(Bit_stream, bit_count_and_copy_bits) {
    EXPECT_EQ(bit_count(0), 0);
    EXPECT_EQ(bit_count(1), 1);
    EXPECT_EQ(bit_count(250), 8);
    EXPECT_EQ(bit_count(256), 9);
    EXPECT_EQ(bit_count(0xFFFFFFFFu), 32);

    // Only the target bits change, whatever the alignment and length.
    std::vector<std::uint8_t> src(40);
    // Varies from byte to byte, so a copy taken from the wrong offset shows up.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::vector<std::uint8_t> background(40, 0xA5);
    for (std::size_t dst_bit : {0u, 3u, 8u, 13u}) {
        for (std::size_t src_bit : {0u, 5u, 16u}) {
            // Lengths on and beside 8 and 64 cover partial units, exact ones and one bit over. The
            // furthest bit touched is 13 + 200 = 213, well inside the 320 bits of either buffer.
            for (std::size_t n : {1u, 7u, 8u, 63u, 64u, 65u, 200u}) {
                std::vector<std::uint8_t> dst(40, 0xA5);
                copy_bits(dst.data(), dst_bit, src.data(), src_bit, n);
                for (std::size_t k = 0; k < dst.size() * 8; ++k) {
                    const bool in = k >= dst_bit && k < dst_bit + n;
                    // Bit k is bit k % 8 of byte k / 8, lowest first. Inside the target range the
                    // expected bit comes from the source, outside it from the untouched
                    // background.
                    const std::size_t from = in ? src_bit + k - dst_bit : k;
                    const std::vector<std::uint8_t>& bytes = in ? src : background;
                    ASSERT_EQ((dst[k / 8] >> (k % 8)) & 1, (bytes[from / 8] >> (from % 8)) & 1)
                        << dst_bit << " " << src_bit << " " << n << " bit " << k;
                }
            }
        }
    }
}

} // namespace

TEST(Bit_stream, byte_fields_round_trip_every_value_of_their_width) {
    for (int bits = 1; bits <= 8; ++bits) {
        // Unsigned with no offset and with an offset, and two's-complement with the signed sentinel.
        for (int v = 0; v < (1 << bits); ++v) {
            Bit_stream s;
            s.write_byte_field(static_cast<std::uint8_t>(v), bits);
            // The sum may wrap in 8 bits and must still come back: for v = 250 it is 14, stored as
            // 14 - 20 = -6, whose low 8 bits are 250, and reading adds 20 and wraps to 14 again.
            s.write_byte_field(static_cast<std::uint8_t>(v + 20), bits, 20);
            EXPECT_EQ(s.length_bits(), 2 * bits);
            s.set_cursor(0);
            EXPECT_EQ(s.read_byte_field(bits), v) << bits;
            EXPECT_EQ(s.read_byte_field(bits, 20), static_cast<std::uint8_t>(v + 20)) << bits;
        }
        // Covers the two's-complement range of the width, for example -4 to 3 for 3 bits and -1 to
        // 0 for a single bit.
        for (int v = -(1 << (bits - 1)); v < (1 << (bits - 1)); ++v) {
            Bit_stream s;
            s.write_byte_field(static_cast<std::uint8_t>(v), bits, Bit_stream::signed_8);
            s.set_cursor(0);
            EXPECT_EQ(static_cast<std::int8_t>(s.read_byte_field(bits, Bit_stream::signed_8)), v) << bits;
            EXPECT_FALSE(s.read_failed());
        }
    }
}

TEST(Bit_stream, byte_fields_refuse_bad_widths_and_missing_bits) {
    Bit_stream s;
    s.write_byte_field(0xAB, 0);
    s.write_byte_field(0xAB, 9);
    EXPECT_EQ(s.length_bits(), 0) << "widths outside 1-8 write nothing";
    s.write_byte_field(0x5, 3);
    s.set_cursor(0);
    const struct {
        int bits;
        // Three rows have a width outside 1 to 8; the last two have a legal width but ask for more
        // than the 3 bits present. Either way the result is 0 and the cursor stays, so the 3-bit
        // field can still be read afterwards.
        std::int32_t offset;
    } refused[] = {{0, 0}, {9, 0}, {-1, 0}, {4, 0}, {8, Bit_stream::signed_8}};
    for (const auto& r : refused) {
        EXPECT_EQ(s.read_byte_field(r.bits, r.offset), 0) << r.bits;
        EXPECT_EQ(s.cursor(), 0) << r.bits;
    }
    EXPECT_TRUE(s.read_failed());
    EXPECT_EQ(s.read_byte_field(3), 5);
}

// Quantised fields take the step count of the extended-precision quotient: rounded for single values,
// truncated toward zero for vectors. Values on and beside whole and half steps, negative quotients and
// a spread of random ones all give the field that quotient gives.
TEST(Bit_stream, quantised_fields_follow_the_extended_precision_quotient) {
    // Rounds to the nearest step with an exact half going down, also for negative quotients: -0.5
    // gives -1. The cast goes through a signed 64-bit integer because converting a negative
    // floating value straight to unsigned is undefined; the second cast then wraps it.
    const auto rounded = [](float v, float min, float step) {
        const long double q = (static_cast<long double>(v) - min) / step;
        const long double i = std::floor(q);
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(q - i > 0.5L ? i + 1.0L : i));
    };
    // The integer cast drops the fraction toward zero, so -0.5 gives 0 here where the rounded form
    // gives -1.
    const auto truncated = [](float v, float min, float step) {
        return static_cast<std::uint32_t>(
            static_cast<std::int64_t>((static_cast<long double>(v) - min) / step));
    };
    struct Scale {
        float min, step;
    };
    const Scale scales[] = {{0.0f, 0.01f}, {-20.0f, 0.01f},  {-3.1415927f, 0.0061359233f},
                            {0.0f, 1.0f},  {-1000.0f, 0.1f}, {0.0f, 0.00390625f}};
    std::vector<float> values;
    for (const Scale& sc : scales)
        for (int k = -300; k <= 300; ++k)
            for (float half : {0.0f, 0.5f})
                for (int ulps = -2; ulps <= 2; ++ulps) {
                    // Lands on a whole or half step of this scale; the loop below then nudges it
                    // by up to two representable floats either way, where a less precise quotient
                    // could fall on the wrong side.
                    float v = sc.min + (static_cast<float>(k) + half) * sc.step;
                    for (int u = 0; u < std::abs(ulps); ++u)
                        v = std::nextafter(v, ulps < 0 ? -1e30f : 1e30f);
                    values.push_back(v);
                }
    std::uint32_t seed = 85;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Reading the seed as signed spreads the values over about -2147 to 2147.
        values.push_back(static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-6f);
    }
    // Values built around one scale's steps are tried on the other scales as well.
    for (const Scale& sc : scales)
        for (float v : values) {
            Bit_stream s;
            s.write_float(v, 24, sc.min, sc.step);
            s.write_vec3(v, -v, v * 0.5f, 24, sc.min, sc.step);
            s.set_cursor(0);
            // A field keeps only its low 24 bits, so a negative step count is expected in wrapped
            // form: -1 becomes 0xFFFFFF.
            const std::uint32_t mask = (1u << 24) - 1u;
            ASSERT_EQ(s.read_uint(24), rounded(v, sc.min, sc.step) & mask) << v << " " << sc.step;
            ASSERT_EQ(s.read_uint(24), truncated(v, sc.min, sc.step) & mask) << v;
            ASSERT_EQ(s.read_uint(24), truncated(-v, sc.min, sc.step) & mask) << -v;
            ASSERT_EQ(s.read_uint(24), truncated(v * 0.5f, sc.min, sc.step) & mask) << v * 0.5f;
        }
}
