// Arbitrary datagram bytes through every bit stream reader: each reader alone over the whole input,
// then a mix whose choice of reader and widths comes from the input itself. Whatever a reader accepts
// must also survive a round trip through its writer.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Bit_stream.h"
#include "program/src/multiplayer/Network_message.h"

#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int reader_count = 18;
constexpr int buffer_size = 64; // above every width the targets pass (at most 55)

void check_varint_round_trip(bool wide, std::uint64_t v, int bits_read) {
    Bit_stream echo;
    if (wide) {
        echo.write_varint64(v);
    } else {
        echo.write_varint4(static_cast<std::uint32_t>(v));
    }
    echo.set_cursor(0);
    FUZZ_CHECK((wide ? echo.read_varint64() : echo.read_varint4()) == v);
    FUZZ_CHECK(echo.length_bits() <= bits_read); // the shortest encoding never exceeds an accepted one
}

// Runs reader `which` once with width n; results are folded into sink so nothing is optimised away.
void run_reader(Bit_stream& s, int which, int n, std::uint64_t& sink) {
    char text[buffer_size];
    std::uint8_t block[buffer_size];
    qorFrame frame;
    const int before = s.cursor();
    switch (which) {
    case 0:
        sink += s.read_u16(n, -1);
        break;
    case 1:
        sink += static_cast<std::uint16_t>(s.read_s16(n, Bit_stream::signed_16));
        break;
    case 2:
        sink += static_cast<std::uint8_t>(s.read_s8(n, Bit_stream::signed_8));
        break;
    case 3:
        sink += s.read_uint(n, 3);
        break;
    case 4:
        sink += static_cast<std::uint32_t>(s.read_int(n, Bit_stream::signed_32));
        break;
    case 5:
        sink += s.read_bits64(n * 2);
        break;
    case 6:
        sink += static_cast<std::uint64_t>(s.read_bits64_signed(n * 2));
        break;
    case 7:
        sink += static_cast<std::uint64_t>(s.read_float(n, -50.0f, 0.01f) != 0.0f);
        break;
    case 8:
        sink += static_cast<std::uint64_t>(s.read_vec2(n, -1.0f, 0.5f).x != 0.0f);
        break;
    case 9:
        sink += static_cast<std::uint64_t>(s.read_vec3(n, -1.0f, 0.5f).y != 0.0f);
        break;
    case 10:
        sink += static_cast<std::uint64_t>(s.read_unit_vector(n, -1.01f, 0.0005f).z != 0.0f);
        break;
    case 11:
        sink += s.read_frame(frame, n, -50.0f, 0.01f, n / 2, -1.01f, 0.0005f);
        break;
    case 12:
        if (s.read_string(text, n + 1)) {
            // Texts stop at a zero byte once they are engine strings.
            const qorString string(text);
            Bit_stream echo;
            echo.write_string(string, buffer_size);
            echo.set_cursor(0);
            char back[buffer_size];
            FUZZ_CHECK(echo.read_string(back, buffer_size) && std::strcmp(back, text) == 0);
            sink += static_cast<std::uint64_t>(string.length());
        }
        break;
    case 13: {
        const int count = s.read_byte_block(block, n);
        FUZZ_CHECK(count >= 0 && count <= (n > 0 ? n : 0));
        sink += static_cast<std::uint64_t>(count);
        break;
    }
    case 14:
    case 15: {
        const std::uint64_t v = which == 14 ? s.read_varint4() : s.read_varint64();
        if (s.cursor() != before) check_varint_round_trip(which == 15, v, s.cursor() - before);
        sink += v;
        break;
    }
    case 16: {
        // Byte fields of every width the input picks, in and out of 1-8; what is read goes back out
        // and in again unchanged.
        const int bits = n % 10;
        const std::int32_t offset = (n & 1) != 0 ? Bit_stream::signed_8 : n;
        const std::uint8_t v = s.read_byte_field(bits, offset);
        if (s.cursor() != before) {
            FUZZ_CHECK(s.cursor() - before == bits && bits >= 1 && bits <= 8);
            Bit_stream echo;
            echo.write_byte_field(v, bits, offset);
            echo.set_cursor(0);
            FUZZ_CHECK(echo.read_byte_field(bits, offset) == v);
        } else {
            FUZZ_CHECK(v == 0);
        }
        sink += v;
        break;
    }
    default:
        s.set_cursor(s.cursor() + n * 64); // clamped to the written bits
        break;
    }
    FUZZ_CHECK(s.cursor() >= 0 && s.cursor() <= s.length_bits());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const int count = static_cast<int>(size);
    std::uint64_t sink = 0;

    // Each reader alone until it stops making progress.
    for (int which = 0; which < reader_count; ++which) {
        Bit_stream s(data, count);
        for (int n : {1, 7, 13, 24, 32, 33}) {
            for (int guard = 0; guard < 2000; ++guard) {
                const int before = s.cursor();
                run_reader(s, which, n, sink);
                if (s.cursor() <= before) break;
            }
        }
    }

    // A mix: the input picks each reader and its width (out of range ones included).
    Bit_stream s(data, count);
    for (int step = 0; step < 20000 && s.remaining_bits() >= 11; ++step) {
        const int which = static_cast<int>(s.read_uint(5) % reader_count);
        const int n = static_cast<int>(s.read_uint(6)) - 8;
        run_reader(s, which, n, sink);
    }

    // Copies, and the message record with any stream that fits its payload.
    Bit_stream copy(s);
    FUZZ_CHECK(copy.length_bits() == count * 8 && std::memcmp(copy.data(), data, size) == 0);
    Network_message m;
    m.init();
    const int part = count < Network_message::payload_bytes ? count : Network_message::payload_bytes;
    FUZZ_CHECK(m.append_stream(Bit_stream(data, part)));
    FUZZ_CHECK(m.payload_bits == part * 8 &&
               std::memcmp(m.payload, data, static_cast<std::size_t>(part)) == 0);

    volatile std::uint64_t keep = sink;
    (void)keep;
    return 0;
}
