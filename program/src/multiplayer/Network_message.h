// The record every multiplayer message travels in, and the bit widths of the ids messages carry.
#pragma once

#include "program/src/multiplayer/Bit_stream.h"

#include <cstdint>
#include <vector>

// The bookkeeping first and the payload last, each record starting a cache line: the passes over a
// queue (packing, expiry, acknowledgements) read one line of each record besides the payload bits.
struct alignas(64) Network_message {
    static constexpr int payload_bytes = 508;
    static constexpr int max_payload_bits = payload_bytes * 8;
    static constexpr int type_bits = 6; // message types 0 to 63
    // What the packet layer budgets per message besides the payload: its type and age fields.
    static constexpr int packing_overhead_bits = 19;

    std::int32_t serial = 0;   // unique per initialisation, from a process-wide counter
    std::int32_t reserved = 0; // cleared by init, read by nothing
    std::uint16_t type = 0;
    std::int32_t payload_cursor = 0; // where the next appended bits go
    std::int32_t payload_bits = 0;
    std::uint32_t first_packet_serial = 0; // 0 until first sent
    std::uint32_t last_packet_serial = 0;
    std::int32_t resend_mode = 0; // 0 every packet until acknowledged, 1 after confirmation, 2+ once
    std::int32_t expiry_class =
        0; // 0 never; 1, 2, 3: 0.6 s, 0.3 s, 0.15 s after the first send; else at once
    double first_send_time = -1.0;       // seconds; -1.0 until first sent
    std::uint8_t payload[payload_bytes]; // zeroed by the default constructor

    // A copy for a queue: the bookkeeping and the payload bytes that hold bits, the rest of the
    // payload left unwritten (nothing reads past payload_bits). A message for every player costs each
    // queue a line or two of writes instead of the whole record.
    struct Queue_copy {};
    Network_message() noexcept;
    Network_message(const Network_message& from, Queue_copy) noexcept;
    Network_message(const Network_message&) = default;
    Network_message& operator=(const Network_message&) = default;

    // Takes the next serial and clears the bookkeeping (payload bits beyond payload_bits are never
    // read); the type is left to the builder.
    void init();
    // Copies all of the stream's bits to the payload cursor. A stream that does not fit is a builder's
    // fault: nothing is written, a warning is logged and the answer is false.
    bool append_stream(const Bit_stream& stream);
    int packed_cost() const { return payload_bits + packing_overhead_bits; }
};

// Removes queue[position], shifting the later records down; gives position, which now holds the next
// record (or is the end). A position outside the queue removes nothing.
int erase_message(std::vector<Network_message>& queue, int position);

// Widths that do not depend on the module.
constexpr int slot_id_width = bit_count(251);
constexpr int team_id_width = bit_count(5);
constexpr int ack_count_width = bit_count(30);
constexpr int message_count_width = bit_count(250); // per-packet message counts

// Codec parameters that several messages share.
struct Int_codec {
    int bits;
    std::int32_t offset;
};
struct Float_codec {
    int bits;
    float min;
    float step;
};
constexpr Int_codec agent_id_codec{10, -1};
constexpr Int_codec missile_id_codec{10, 0};
constexpr Int_codec mission_object_id_codec{14, 0};
constexpr Int_codec player_slot_codec{slot_id_width, -1};
constexpr Float_codec frame_origin_codec{17, -50.0f, 0.01f};
constexpr Float_codec frame_rotation_codec{12, -1.01f, 0.0005f};
constexpr int short_text_limit = 50;
constexpr int chat_text_limit = 300;
constexpr int long_text_limit = 400;

// The loaded module's table sizes that id widths follow.
struct Module_id_counts {
    int factions = 0;
    int troops = 0;
    int item_kinds = 0;
    int scene_prop_kinds = 0;
    int sounds = 0;
};

// Bit widths of module ids: a troop id costs as many bits as the module's troop count needs, so both
// peers must run the same module data. Recomputed whenever module data is loaded.
struct Id_bit_widths {
    int slot_id_bits = slot_id_width;
    int team_id_bits = team_id_width;
    int faction_id_bits = 0;
    int troop_id_bits = 0;     // carries troop ids with offset -1
    int item_kind_id_bits = 0; // room for one more than the count, like troop ids
    int scene_prop_id_bits = 0;
    int sound_id_bits = 0;
    int ack_count_bits = ack_count_width;

    void update_id_bit_widths(const Module_id_counts& counts);
};
