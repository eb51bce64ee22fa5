/*
 * Builds message records for the send queues and works out how wide module ids are on the wire. A
 * record is started with init, then filled by append_stream, which puts each stream right behind
 * the last by moving the cursor and the bit count on together. A reused record needs init first,
 * or new bits land after the old ones. The id widths are independent of the records and follow the
 * module's table counts alone.
 */
#include "program/src/multiplayer/Network_message.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {
// Messages are built on the frame step and on the network threads.
std::atomic<std::int32_t> next_message_serial{0};

// Negative counts are treated as zero, so the cast never turns one into a huge unsigned value.
int count_bits(int count) {
    return bit_count(count > 0 ? static_cast<std::uint32_t>(count) : 0u);
}
} // namespace

Network_message::Network_message() noexcept {
    std::memset(payload, 0, sizeof payload);
}

Network_message::Network_message(const Network_message& from, Queue_copy) noexcept {
    static_assert(std::is_trivially_copyable_v<Network_message> &&
                  std::is_standard_layout_v<Network_message>);
    // Rounds up to whole bytes: 13 bits give (13 + 7) / 8 = 2. The clamp keeps a bad bit count
    // from reaching outside the payload.
    const std::size_t used =
        static_cast<std::size_t>(std::clamp((from.payload_bits + 7) / 8, 0, payload_bytes));
    // One copy takes bookkeeping and payload together, which works only while payload stays the
    // last member.
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&from),
                offsetof(Network_message, payload) + used);
}

void Network_message::init() {
    // Relaxed order is enough, as the serial only has to be unique and publishes no other data.
    serial = next_message_serial.fetch_add(1, std::memory_order_relaxed);
    reserved = 0;
    payload_cursor = 0;
    payload_bits = 0;
    first_packet_serial = 0;
    last_packet_serial = 0;
    resend_mode = 0;
    expiry_class = 0;
    first_send_time = -1.0;
}

bool Network_message::append_stream(const Bit_stream& stream) {
    const int n = stream.length_bits();
    // Subtracting from the limit avoids overflow in the sum; a 100-bit stream fits up to cursor
    // 3964.
    const bool fits = payload_cursor >= 0 && payload_bits >= 0 && payload_cursor <= max_payload_bits - n &&
                      payload_bits <= max_payload_bits - n;
    if (!fits) {
        // A builder's fault, not the peer's: log it and send the message without the fields.
        char text[200];
        format_text(text, sizeof text,
                    "\nqor_warning: Network message %d of type %d: %d payload bits do not fit after bit %d "
                    "(at most %d); nothing appended",
                    serial, type, n, payload_cursor, max_payload_bits);
        Engine_log.write_c_string(text);
        return false;
    }
    copy_bits(payload, static_cast<std::size_t>(payload_cursor), stream.data(), 0,
              static_cast<std::size_t>(n));
    payload_cursor += n;
    payload_bits += n;
    return true;
}

// Later records move, so references to them go stale; an erasing loop continues at the returned
// position without advancing.
int erase_message(std::vector<Network_message>& queue, int position) {
    if (position >= 0 && static_cast<std::size_t>(position) < queue.size())
        queue.erase(queue.begin() + position);
    return position;
}

void Id_bit_widths::update_id_bit_widths(const Module_id_counts& counts) {
    faction_id_bits = count_bits(counts.factions);
    // One more than the count: the id travels with offset -1, so -1 takes the field's zero.
    troop_id_bits = bit_count(static_cast<std::uint32_t>(counts.troops > 0 ? counts.troops : 0) + 1u);
    item_kind_id_bits =
        bit_count(static_cast<std::uint32_t>(counts.item_kinds > 0 ? counts.item_kinds : 0) + 1u);
    scene_prop_id_bits = count_bits(counts.scene_prop_kinds);
    sound_id_bits = count_bits(counts.sounds);
}
