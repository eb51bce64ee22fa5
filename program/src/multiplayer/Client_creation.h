// A client's creation of the host's agents, missiles and mission objects, with the host's ids, from
// the payloads of the three creation messages. Each step reads its whole payload (the next message
// starts after it) and creates only for a new message whose values name things the client has.
#pragma once

class Bit_stream;
class Mission;
struct Network_context;

// Each answers false when the payload was cut short (the rest of the packet is unusable). A mission
// null, an old message, or values outside the tables: read and dropped, nothing made. An id already
// in use is a client out of step with its host: the warning is logged and nothing is made.
bool create_agent_from_message(Network_context& net, Mission* mission, int agent, Bit_stream& stream,
                               bool is_new);
bool create_missile_from_message(Network_context& net, Mission* mission, int missile, Bit_stream& stream,
                                 bool is_new);
bool create_mission_object_from_message(Network_context& net, Mission* mission, int object, int linked,
                                        int agent, Bit_stream& stream, bool is_new);
