/*
 * Walks the divisions of the battle's team records and nulls the matching order_face pointers,
 * doing nothing when the battle has no records.
 */
#include "program/src/combat/Division_faces.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Team.h"

void forget_division_face(Battle_context& battle, const AI_mesh_face* face) {
    if (!battle.team_records) return;
    for (int t = 0; t < battle.team_record_count; ++t)
        for (Division& division : battle.team_records[t].divisions)
            if (!face || division.order_face == face) division.order_face = nullptr;
}
