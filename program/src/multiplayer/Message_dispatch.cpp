/*
 * Reads one message at a time from a packet and passes it to the reader its type selects, in one
 * table for a client and one for the server. dispatch takes the type and age, works out whether
 * the message is new, and lets the reader consume the payload either way, so the stream ends up at
 * the next message. The decode functions take the same path with nothing marked new, which lets a
 * caller check a packet before applying it. The tables are built on first use and rows can be
 * replaced afterwards.
 */
#include "program/src/multiplayer/Message_dispatch.h"

#include "program/src/multiplayer/Client_messages.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Server_messages.h"

#include <algorithm>

namespace {

void add_to_list(std::vector<std::int32_t>& list, int slot) {
    // One entry per slot: a peer repeating the message cannot grow the list.
    if (std::find(list.begin(), list.end(), slot) == list.end()) list.push_back(slot);
}

// Slot 0 is accepted but not stored; a slot outside the session's range makes the message
// malformed.
bool read_peer_slot(Message_context& m) {
    const int slot = static_cast<int>(m.stream.read_uint(player_slot_codec.bits, player_slot_codec.offset));
    if (m.stream.read_failed() || slot < 0 || slot >= multiplayer_slot_count) return false;
    if (m.is_new && slot > 0) m.net.session.slot(m.slot).peer_slot_number = static_cast<std::uint16_t>(slot);
    return true;
}

bool read_server_disconnect(Message_context& m) {
    if (m.is_new) add_to_list(m.net.session.kick_list, m.slot);
    return true;
}

// Ends the connection through the kick list just as a disconnect does, and also sets the flag that
// tells the client it was kicked.
bool read_kick(Message_context& m) {
    if (m.is_new) {
        add_to_list(m.net.session.kick_list, m.slot);
        m.net.manager.client.kicked = true;
    }
    return true;
}

bool read_action_flags(Message_context& m) {
    // Read before the newness check, because an old message must still be consumed for the next
    // one to be found.
    const std::uint32_t flags = m.stream.read_uint(32);
    if (m.stream.read_failed()) return false;
    if (m.is_new && m.control && m.net.session.slot(m.slot).state == slot_active)
        m.control->action_word |= flags;
    return true;
}

// The player asked to go: it is answered with a goodbye, not a kick, so that a request it never made
// (one forged from its address) cannot tell it that it was kicked.
bool read_client_disconnect(Message_context& m) {
    if (!m.is_new) return true;
    Multiplayer_session& s = m.net.session;
    // A repeated request is answered again, but the exit is not logged again once the slot is
    // leaving.
    if (!s.slot(m.slot).leaving) s.log_player_exit(m.slot, "left the server");
    s.send_disconnect(m.slot, false);
    return true;
}

struct Message_tables {
    Message_reader client[64] = {};
    Message_reader server[64] = {};
    // The installers are handed the arrays themselves. Going through set_client_message_reader
    // here would enter tables() while its static object is still being built. Rows left null stay
    // unknown types.
    Message_tables() {
        client[s2c_peer_slot] = read_peer_slot;
        client[s2c_disconnect] = read_server_disconnect;
        client[s2c_kick] = read_kick;
        install_server_message_readers(client);
        install_mission_message_readers(client);
        install_client_message_handlers(server);
        install_scene_download_handlers(client, server);
        server[c2s_action_flags] = read_action_flags;
        server[c2s_disconnect] = read_client_disconnect;
    }
};

Message_tables& tables() {
    static Message_tables t;
    return t;
}

bool dispatch(Message_reader const* table, Network_context& net, int slot, Bit_stream& s,
              std::uint32_t reference, int age_width, Control_record* control, bool decode_only = false) {
    const int type = s.read_u16(Network_message::type_bits);
    const std::uint32_t age = s.read_uint(age_width);
    if (s.read_failed()) return false;
    const std::uint32_t packet = static_cast<std::uint32_t>(s.packet_serial);
    // Without this check packet - age would wrap around to a huge number and pass as new.
    if (age > packet) return false;
    Message_reader reader = table[type & 63];
    if (!reader) return false;
    // Decoding alone: every reader reads its whole message and applies nothing that is not new.
    Message_context m{net, slot, s, !decode_only && reference < packet - age, control};
    const bool whole = reader(m) && !s.read_failed();
    // Repeats, malformed messages and decode-only passes are left out of the count.
    if (whole && m.is_new) ++net.manager.messages_read[type & 63];
    return whole;
}

} // namespace

void set_client_message_reader(int type, Message_reader reader) {
    if (type >= 0 && type < 64) tables().client[type] = reader;
}

void set_server_message_reader(int type, Message_reader reader) {
    if (type >= 0 && type < 64) tables().server[type] = reader;
}

Message_reader client_message_reader(int type) {
    return type >= 0 && type < 64 ? tables().client[type] : nullptr;
}

Message_reader server_message_reader(int type) {
    return type >= 0 && type < 64 ? tables().server[type] : nullptr;
}

bool handle_client_message(Network_context& net, int slot, Bit_stream& stream, std::uint32_t reference,
                           int age_width) {
    return dispatch(tables().client, net, slot, stream, reference, age_width, nullptr);
}

bool handle_server_message(Network_context& net, int slot, Bit_stream& stream, std::uint32_t reference,
                           int age_width, Control_record& control) {
    return dispatch(tables().server, net, slot, stream, reference, age_width, &control);
}

// The reference of 0 has no effect here, since decode_only alone already makes the message not
// new.
bool decode_client_message(Network_context& net, int slot, Bit_stream& stream, int age_width) {
    return dispatch(tables().client, net, slot, stream, 0, age_width, nullptr, true);
}

bool decode_server_message(Network_context& net, int slot, Bit_stream& stream, int age_width) {
    // A scratch record gives the readers a valid control pointer while the sender's real record
    // stays out of reach.
    Control_record control;
    return dispatch(tables().server, net, slot, stream, 0, age_width, &control, true);
}
