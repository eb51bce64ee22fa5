// A client's handlers of the agent fields its host replicates, by field index. The replication
// reader asks Agent::accepts_message_kind first and then hands each received value to the handler of
// its field (the handler column of replicated_agent_fields); a handler answers false when it dropped a
// value no host could have sent.
#pragma once

#include "program/src/agents/Replicated_agent_fields.h"

// The handler of the field; false for an index outside the table or a dropped value.
bool apply_agent_field(Agent& agent, int field, const Replicated_field_value& value);
