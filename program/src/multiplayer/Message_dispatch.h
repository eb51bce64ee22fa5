// The dispatchers of both sides: they walk the messages of a packet through one table of per-type
// payload readers. A reader reads its message to the end and applies it only when it is new.
#pragma once

#include "program/src/multiplayer/Bit_stream.h"

#include <cstdint>

struct Network_context;
struct Control_record;

struct Message_context {
    Network_context& net;
    int slot;                // the slot the packet came from
    Bit_stream& stream;      // positioned at the payload
    bool is_new;             // apply only when set
    Control_record* control; // server side: the sender's control record; null on a client
};

// False when the payload was malformed: the rest of the packet is dropped.
using Message_reader = bool (*)(Message_context& message);

// Rows of the two tables; a null reader makes the type unknown.
void set_client_message_reader(int type, Message_reader reader);
void set_server_message_reader(int type, Message_reader reader);
Message_reader client_message_reader(int type);
Message_reader server_message_reader(int type);

// One message of a packet, stream at its type. False when the packet cannot be read further (unknown
// type, a malformed payload, an age above the packet serial).
bool handle_client_message(Network_context& net, int slot, Bit_stream& stream, std::uint32_t reference,
                           int age_width);
bool handle_server_message(Network_context& net, int slot, Bit_stream& stream, std::uint32_t reference,
                           int age_width, Control_record& control);
// The same walk without applying anything: false where the handlers above would stop. A packet is
// decoded whole this way before any of it is applied.
bool decode_client_message(Network_context& net, int slot, Bit_stream& stream, int age_width);
bool decode_server_message(Network_context& net, int slot, Bit_stream& stream, int age_width);
