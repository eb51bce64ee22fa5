// The texts script operations show: string operands after template expansion and the localised
// names of troops, parties, factions and item kinds. Ids must be valid, except where said.
#pragma once

#include "qor/core/qorString.h"

struct Opcode_call;

// The expanded text of string operand i (one that passed check_string_id).
qorString operand_text(const Opcode_call& call, int i);
// The same into out, read from its start; out keeps its buffer, and the operand may be out itself.
void store_operand_text(qorString& out, const Opcode_call& call, int i);
// The troop's name (its translation unless renamed in play) and plural name; empty outside the table.
qorString troop_name(int troop);
qorString troop_plural_name(int troop);
// The party's id text when the module shows ids, else its own name once set in play, else its
// translated name; empty for an id outside the table.
qorString party_display_name(int party);
// A renamed faction keeps the name it was given.
qorString faction_display_name(int faction);
qorString item_kind_name(int kind);
qorString item_kind_plural_name(int kind);
