// A message's payload through its table's reader, as the packet layer's dispatcher hands it over: the
// handlers of one side of the link without the packets around them.
#pragma once

#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Network_manager.h"

// A new message from the slot; to_server chooses the server's table (with a control record for the
// sender), else the client's. False when the type has no reader or the payload is malformed.
inline bool deliver_message(Network_context& net, int slot, const Network_message& m, bool to_server) {
    Bit_stream s;
    s.write_bits(m.payload, m.payload_bits);
    s.set_cursor(0);
    Control_record control;
    Message_context context{net, slot, s, true, to_server ? &control : nullptr};
    const Message_reader reader = to_server ? server_message_reader(m.type) : client_message_reader(m.type);
    return reader && reader(context);
}
