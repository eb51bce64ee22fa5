/*
 * Keeps the dispatch tables of the script executor, indexed by opcode, and runs single statements
 * through them. The constructor of built_in_families fills the tables during static
 * initialization, as each family's function calls register_opcode_body. Operation::execute then
 * goes through execute_statement, which loads the body from opcode_bodies and calls it. A change
 * to a table or to the decoding mode steps opcode_body_generation.
 */
#include "program/src/script/Operation_execute.h"

#include "qor/core/qorError.h"

// Dense by opcode number, so dispatch is one load and one indirect call. Opcodes below 30 stay
// empty: the runner handles them.
Opcode_body opcode_bodies[last_executed_opcode + 1] = {};
// Starts at 1 and skips 0 when it wraps, so 0 never stands for a state of the tables.
std::uint32_t opcode_body_generation = 1;
Object_read object_reads[last_executed_opcode + 1] = {};

namespace {

// Which family registered each body, for the error of a second registration; apart from the bodies so
// dispatch reads nothing more.
const char* opcode_families[last_executed_opcode + 1] = {};
Statement_handler opcode_handlers[last_executed_opcode + 1] = {};
bool reference_mode = false;

struct Built_in_families {
    Built_in_families() {
        register_comparison_opcodes();
        register_game_flag_opcodes();
        register_input_opcodes();
        register_arithmetic_opcodes();
        register_slot_opcodes();
        register_subject_effect_opcodes();
        register_tableau_opcodes();
        register_event_decoration_opcodes();
        register_quest_option_opcodes();
        register_party_test_opcodes();
        register_note_wait_opcodes();
        register_note_message_opcodes();
        register_presentation_opcodes();
        register_position_register_opcodes();
        register_trigger_parameter_opcodes();
        register_membership_quest_opcodes();
        register_troop_inventory_opcodes();
        register_party_opcodes();
        register_string_register_opcodes();
        register_campaign_query_opcodes();
        register_item_kind_query_opcodes();
        register_face_key_opcodes();
        register_sound_opcodes();
        register_screen_opcodes();
        register_mission_setup_opcodes();
        register_role_stat_opcodes();
    }
} built_in_families;

} // namespace

void register_opcode_body(int opcode, Opcode_body body, const char* family, Statement_handler handler,
                          Object_read read) {
    if (opcode < first_executed_opcode || opcode > last_executed_opcode) return;
    // Tested before anything is written, so the message can still name the first family. A body
    // put into an empty opcode by replace_opcode_body has no family and is named as a test.
    if (opcode_bodies[opcode])
        fatal_error("Opcode %d registered twice: by %s and by %s", opcode,
                    opcode_families[opcode] ? opcode_families[opcode] : "a test", family);
    opcode_bodies[opcode] = body;
    opcode_families[opcode] = family;
    // The range test depends on the order of the Statement_handler values: the string handlers
    // must stay together from handler_string_empty to handler_string_copy.
    const bool reads = handler == handler_read_object || handler == handler_test_object ||
                       (handler >= handler_string_empty && handler <= handler_string_copy);
    if (reads && !read) fatal_error("Opcode %d of %s: an object handler without its read", opcode, family);
    opcode_handlers[opcode] = body ? handler : handler_operation;
    object_reads[opcode] = body && reads ? read : nullptr;
    if (++opcode_body_generation == 0) opcode_body_generation = 1;
}

Opcode_body replace_opcode_body(int opcode, Opcode_body body) {
    if (opcode < first_executed_opcode || opcode > last_executed_opcode) return nullptr;
    const Opcode_body previous = opcode_bodies[opcode];
    opcode_bodies[opcode] = body;
    if (!body) opcode_families[opcode] = nullptr;
    // The old handler and read belong to the old body, so they are dropped with it. Putting the
    // returned body back later restores the body alone; the opcode stays on handler_operation.
    opcode_handlers[opcode] = handler_operation;
    object_reads[opcode] = nullptr;
    if (++opcode_body_generation == 0) opcode_body_generation = 1;
    return previous;
}

Statement_handler opcode_handler(int opcode) {
    if (opcode < first_executed_opcode || opcode > last_executed_opcode) return handler_operation;
    return opcode_handlers[opcode];
}

void set_reference_decoding(bool on) {
    // Setting the mode it already has leaves the generation alone.
    if (reference_mode == on) return;
    reference_mode = on;
    if (++opcode_body_generation == 0) opcode_body_generation = 1;
}

bool reference_decoding() {
    return reference_mode;
}

Opcode_body find_opcode_body(int opcode) {
    if (opcode < first_executed_opcode || opcode > last_executed_opcode) return nullptr;
    return opcode_bodies[opcode];
}

void report_unrecognized_opcode(std::int32_t opcode_word) {
    report_script_error_format("Unrecognized opcode %d.", opcode_word);
}

bool Operation::execute(std::int64_t* locals, const Script_context& context, int& error) const {
    return execute_statement(*this, locals, context, error);
}
