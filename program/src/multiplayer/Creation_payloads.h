// The payloads of the host's creation messages: what a client needs to build the same agent,
// missile or mission object with the host's id. The fields and their order are the wire's.
#pragma once

#include <cstdint>

class Bit_stream;
struct Battle_context;
struct Id_bit_widths;

// Each appends the payload of the record of the id; nothing for an id not in use.
void write_mission_object_payload(const Battle_context& battle, const Id_bit_widths& widths, int object,
                                  Bit_stream& stream, std::uint8_t prune);
void write_missile_payload(const Battle_context& battle, const Id_bit_widths& widths, int missile,
                           Bit_stream& stream);
void write_agent_payload(const Battle_context& battle, const Id_bit_widths& widths, int agent,
                         Bit_stream& stream);
