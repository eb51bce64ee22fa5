// Agent state replication: the host ranks every field a client has not acknowledged by priority,
// picks what fits the packet with a randomised selection and writes it as a delta list; the client
// decodes the list into its own table, applies it to its agents and re-applies a few fields on a
// timer so that a value lost with a packet cannot stay wrong for long.
#pragma once

#include "program/src/multiplayer/Multiplayer_session.h"

#include <cstdint>
#include <string>

struct Battle_context;
struct Field_send_state;
struct Network_context;

constexpr int replication_candidate_limit = 10000;
constexpr int replication_section_stop_bits = 10800;
constexpr int replicated_player_fields = 2;
constexpr int replicated_player_entries = multiplayer_slot_count * replicated_player_fields;
// Agent ids a packet may name (10 bits on the wire).
constexpr int replicated_agent_limit = 1024;

// The battle whose agents the context's session follows: its own, else the current one; null when
// no battle runs.
Battle_context* battle_of(Network_context& net);

// One field of a replicated table as the selection and the codecs see it.
struct Replicated_field_spec {
    std::int32_t weight = 0;
    std::int32_t cost_bits = 0;
    bool skip_own = false;        // never sent to a client about its own agent or the horse it rides
    float reapply_seconds = 0.0f; // a client's re-application period; 0 none
};
const Replicated_field_spec& replicated_field_spec(int kind, int field);

struct Replication_candidate {
    float priority = 0.0f;
    std::int32_t cost_bits = 0;
    std::int32_t kind = 0;
    std::int32_t index = 0;
};

// Process-wide scratch of one packet's selection: the candidates, the positions the selection
// reorders and the chosen positions. Rebuilt for every packet.
struct Replication_scratch {
    Replication_candidate candidates[replication_candidate_limit];
    std::int32_t positions[replication_candidate_limit];
    std::int32_t selected[replication_candidate_limit];
    std::uint8_t chosen[replication_candidate_limit]; // by candidate, for the writer
    std::int32_t count = 0;
    std::int32_t selected_count = 0;
};
Replication_scratch& replication_scratch();

// Chooses among the candidate positions first..end what fits the budget in bits, best priorities
// first (an expected linear-time randomised partition on the shared generator); appends the chosen
// candidates to the scratch's selection.
void select_replication_candidates(int budget, int first, int end);
// How stale a client's copy of a field is: d^4 for a change d frames (at most 30) after the last
// send, else the unacknowledged send's age term.
std::uint32_t replication_staleness(const Field_send_state& state, std::uint32_t change_stamp,
                                    std::uint32_t counter);
// How much the agent matters to the client of the slot: its distance and direction from the
// client's viewpoint; 10000 for the host's own player agent, 10 for an id not in use.
float replication_view_factor(const Battle_context* battle, const Multiplayer_session& session, int agent,
                              int slot);

// Whether a new value goes out as another field than the old one (an agent field's codec; other
// kinds compare exactly): what the host stamps as a change.
bool replicated_float_changed(int kind, int field, float before, float after);
bool replicated_vector_changed(int kind, int field, const float before[3], const float after[3]);

// The value a reset gives a field; stamp 0.
void reset_replicated_value(int kind, int field, Replicated_value& value);
// A field's value in its codec.
void write_replicated_value(Bit_stream& stream, int kind, int field, const Replicated_value& value);
void read_replicated_value(Bit_stream& stream, int kind, int field, Replicated_value& value);
// A field's value for a debug print: "<name> = <value>" for an agent field ("position = (1.5, 0, 2)",
// "speed_y = 1.25", "walk_state = 3"), "player <field> = <value>" for a player field.
std::string describe_replicated_value(int kind, int field, const Replicated_value& value);
