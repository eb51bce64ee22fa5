// Characters and horses that tableau blocks draw into the tableau scene (portraits, horse pictures),
// posed by an action and dressed by the scene's equipment choices.
#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Tableau_manager.h"

namespace {

void add_tableau_troop(Opcode_call& call) { // 1995
    const int troop = call.int_value(0);
    const int reg = call.int_value(1);
    const int action = call.int_value(2);
    // The register id must pass before it indexes the position registers below. These checks come
    // ahead of the tableau test, so a bad id is caught even when no tableau is current.
    if (!check_troop_id(troop) || !check_register_id(reg) || !check_animation_id(action)) return;
    if (!tableau_manager.current()) return;
    // Zero and negative operands both collapse to -1: 3 stays 3, while 0 and -4 give -1.
    const int variant = call.value[3] > 0 ? call.int_value(3) : -1;
    create_character_entity_for_script(troop, -1, position_registers()[reg], action, variant);
}

void add_tableau_horse(Opcode_call& call) { // 1996
    const int item_kind = call.int_value(0);
    const int reg = call.int_value(1);
    const int action = call.int_value(2);
    if (!check_item_kind_id(item_kind) || !check_register_id(reg) || !check_animation_id(action)) return;
    if (!tableau_manager.current()) return;
    // Mirrors the troop call with the first two arguments swapped in role: -1 fills the troop
    // place, and the variant is fixed at -1.
    create_character_entity_for_script(-1, item_kind, position_registers()[reg], action, -1);
}

} // namespace

// Both bodies have internal linkage, so other files reach them only through this registration.
void register_tableau_figure_opcodes() {
    constexpr const char* family = "tableau figures";
    register_opcode_body(op_add_tableau_troop, add_tableau_troop, family);
    register_opcode_body(op_add_tableau_horse, add_tableau_horse, family);
}
