// The client's readers of the server's session, scene, player, chat and script messages, and the raw
// 64-bit field they share with the builders.
#pragma once

#include "program/src/multiplayer/Message_dispatch.h"

#include <cstdint>

inline void write_raw64(Bit_stream& s, std::int64_t value) {
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    s.write_bits(&bits, 64);
}

inline std::int64_t read_raw64(Bit_stream& s) {
    return static_cast<std::int64_t>(s.read_bits64(64));
}

// Fills the client table's rows of these messages.
void install_server_message_readers(Message_reader (&client)[64]);
