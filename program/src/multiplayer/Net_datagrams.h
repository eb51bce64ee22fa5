// The datagram level of a link: framing, the pending-datagram flush, keep-alives, pings and the
// receive poll that matches datagrams to their player slots.
#pragma once

#include "program/src/multiplayer/Bit_stream.h"

#include <cstdint>

struct Network_context;

// Datagram header: 11-bit total length, slot flag, optional 8-bit slot + 1, 12-bit connection id.
constexpr int datagram_length_bits = 11;
constexpr int max_datagram_bytes = (1 << datagram_length_bits) - 1;
constexpr int connection_id_bits = 12;

// The datagram of a packet body: false (out untouched) when the body is too long for the length field.
// The bytes form writes at most max_datagram_bytes and gives the length, 0 for a body too long.
int frame_datagram_bytes(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                         std::uint8_t* out);
// The header alone into out (at most 4 bytes): its length, 0 for a body too long.
int frame_datagram_header(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                          std::uint8_t* out);
bool frame_datagram(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                    Bit_stream& out);
// The datagram at bytes, cursor after the length field. Empty when fewer than 2 bytes are given, or
// the length field exceeds count or is shorter than the header it announces.
Bit_stream unframe_datagram(const std::uint8_t* bytes, int count);
// Bit where a datagram's body starts (24 or 32); reads the slot flag from the stream's start.
int datagram_body_bit(const Bit_stream& datagram);

int flush_pending_datagrams(Network_context& net);
int send_keepalives_and_pings(Network_context& net);
void send_ping_request(Network_context& net, int slot, double now);
// -1 on a receive error, 0 when nothing waited, 1 after handling a buffer.
int receive_datagrams(Network_context& net, bool measure_later);
void poll_socket(Network_context& net, bool measure_later);
// A connection id 1..4000 for a new link of a worker thread.
std::int32_t draw_connection_id();
// Client: slot 0 opened for the server at the address and the join request queued on it (kept for a
// retry).
void open_server_link(Network_context& net, std::uint32_t address, std::uint16_t port);
// Client, while slot 0 is free: a join the host refused as busy is sent again on a new link once
// join_retry_interval has passed. True while such a retry waits or has just been made.
bool retry_refused_join(Network_context& net);
// Client: ends a join its server has not completed (this client's own slot not ready) within
// join_time_limit, its finished scene downloads not counted, or within join_whole_limit all told
// (a download running or not), with join_timed_out_code and a log line. True when it ended it.
bool end_overdue_join(Network_context& net);
// The walk over one received buffer from a source (the part of receive_datagrams after the receive).
void handle_received_buffer(Network_context& net, const std::uint8_t* bytes, int count, std::uint32_t address,
                            std::uint16_t port, bool measure_later, double now);
