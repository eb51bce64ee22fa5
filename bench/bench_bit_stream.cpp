/*
 * Times the bit stream on packets of up to 1,400 bytes: writing them, reading them back, and
 * copying raw bits to a position off the byte boundary. Records are derived from a running index,
 * so the data is the same on every run. The writer and the reader must agree on the order and
 * width of each field, since the reader finds its place only by what it has read so far.
 */
#include "program/src/multiplayer/Bit_stream.h"
#include "program/src/multiplayer/Network_message.h"

#include "qor/core/qorString.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int packet_bytes = 1400;

// One agent-like record of mixed fields: ids with offsets, a varint, a quantised position, a float,
// a flag, a signed value and now and then a short name. At most 170 bits.
struct Record {
    std::int32_t id;
    std::uint32_t count;
    float x, y, z, speed;
    std::int16_t turn;
    bool named;
};

const qorString& name() {
    static const qorString text("Sergeant_Olvar");
    return text;
}

Record make_record(std::uint32_t i) {
    const float f = static_cast<float>(i % 997);
    // The id runs from -1 to 998, hence the codec's offset. The product wraps as unsigned and is
    // shifted by 0 to 28 bits, so the varint gets both large and small values. The turn stays
    // within -1000 to 999, which fits 11 signed bits; i = 1 gives 37 - 1000 = -963.
    return {static_cast<std::int32_t>(i % 1000) - 1,
            i * 2654435761u >> (i % 29),
            f * 0.05f - 25.0f,
            12.0f - f * 0.01f,
            f * 0.003f,
            f * 0.02f,
            static_cast<std::int16_t>(i * 37 % 2000 - 1000),
            i % 16 == 0};
}

// The worst case, in the order id, varint, position, speed, flag, turn, then the name as 16 bits
// plus 14 characters: 253 bits in all.
constexpr int max_record_bits = 10 + 40 + 3 * 17 + 12 + 1 + 11 + 16 + 8 * 14;

void write_record(Bit_stream& s, const Record& r) {
    s.write_int(r.id, agent_id_codec.bits, agent_id_codec.offset);
    s.write_varint4(r.count);
    s.write_vec3(r.x, r.y, r.z, frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    // Speeds reach 19.92, or 1,992 steps of 0.01, well under the 4,095 that 12 bits hold.
    s.write_float(r.speed, 12, 0.0f, 0.01f);
    s.write_int(r.named ? 1 : 0, 1);
    s.write_s16(r.turn, 11);
    if (r.named) s.write_string(name(), short_text_limit);
}

void read_record(Bit_stream& s, std::uint64_t& sink, char (&text)[short_text_limit]) {
    sink += static_cast<std::uint32_t>(s.read_int(agent_id_codec.bits, agent_id_codec.offset));
    sink += s.read_varint4();
    const qorVector p = s.read_vec3(frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    // Compared rather than converted, because x can be negative and turning a negative float into
    // an unsigned integer is undefined.
    sink += static_cast<std::uint64_t>(p.x > p.y);
    sink += static_cast<std::uint64_t>(s.read_float(12, 0.0f, 0.01f) > 1.0f);
    const bool named = s.read_uint(1) != 0;
    sink += static_cast<std::uint16_t>(s.read_s16(11, Bit_stream::signed_16));
    if (named) sink += s.read_string(text, sizeof text);
}

// Fills one packet with records; gives the number written.
int fill_packet(Bit_stream& s, std::uint32_t first) {
    int records = 0;
    // Stops while a worst-case record would still fit, so no record is cut off at the packet's
    // end.
    while (s.length_bits() + max_record_bits <= packet_bytes * 8)
        write_record(s, make_record(first + records++));
    return records;
}

void BM_write_packet(benchmark::State& state) {
    std::uint32_t first = 0;
    for (auto _ : state) {
        Bit_stream s;
        // Moves on by the records just written, so the next packet continues the sequence.
        first += static_cast<std::uint32_t>(fill_packet(s, first));
        benchmark::DoNotOptimize(s.data()[s.length_bytes() - 1]);
    }
    state.SetBytesProcessed(state.iterations() * packet_bytes);
}
BENCHMARK(BM_write_packet);

void BM_read_packet(benchmark::State& state) {
    Bit_stream packet;
    const int records = fill_packet(packet, 0);
    std::uint64_t sink = 0;
    char text[short_text_limit];
    for (auto _ : state) {
        Bit_stream s(packet.data(), packet.length_bytes());
        // The count comes from the writer, as nothing in the packet marks its last record.
        for (int i = 0; i < records; ++i)
            read_record(s, sink, text);
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(state.iterations() * packet_bytes);
}
BENCHMARK(BM_read_packet);

// Raw bits at an odd position, as the packet layer copies message payloads into a datagram.
void BM_copy_payload_bits(benchmark::State& state) {
    Bit_stream payload;
    while (payload.length_bits() + 8 <= Network_message::max_payload_bits - 3)
        payload.write_int(0x5A, 8);
    for (auto _ : state) {
        Bit_stream s;
        // Three bits put the first copy at bit 3. The payload is whole bytes, so the second copy
        // is off the boundary by 3 as well.
        s.write_int(5, 3);
        for (int i = 0; i < 2; ++i)
            s.write_bits(payload.data(), payload.length_bits());
        benchmark::DoNotOptimize(s.data()[10]);
    }
    state.SetBytesProcessed(state.iterations() * 2 * payload.length_bytes());
}
BENCHMARK(BM_copy_payload_bits);

} // namespace
