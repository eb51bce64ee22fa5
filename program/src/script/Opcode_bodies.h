// The executor's dispatch table: one body per opcode 30-2767, indexed by opcode number. Opcode
// families register their bodies here; families that live in higher libraries register at start-up.
#pragma once

#include "program/src/data/Game_session.h"
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/App_globals.h"

#include <cstdint>

// What a body sees of its statement: the decoded operands (0 and tag 0 beyond operand_count), the
// run's locals and context, and the condition result, which starts true.
struct Opcode_call {
    // The executor points value and tag at the decoded operands itself; leaving them unset here
    // saves a clear per statement.
    Opcode_call(const Operation& statement, std::int64_t* run_locals, const Script_context& run_context)
        : op(statement), locals(run_locals), context(run_context) {}
    Opcode_call(const Opcode_call&) = delete;
    Opcode_call& operator=(const Opcode_call&) = delete;

    const Operation& op;
    std::int64_t* locals; // reached through operands only: a run clears just the locals they name
    const Script_context& context;
    bool result = true;
    // max_operands each: the record's own words (zero past operand_count) when no operand needed
    // decoding, else decoded_value and decoded_tag.
    const std::int64_t* value;
    const std::uint8_t* tag;
    std::int64_t decoded_value[max_operands];
    std::uint8_t decoded_tag[max_operands];

    // The low 32 bits of operand i, the form ids and counts take.
    std::int32_t int_value(int i) const { return static_cast<std::int32_t>(value[i]); }
    // Stores into dest (operand 0) with all 64 bits; locals and registers directly.
    void store(std::int64_t v) const {
        const std::int64_t dest = op.operands[0];
        const std::uint32_t n = static_cast<std::uint32_t>(dest);
        const std::int64_t kind = dest & ~std::int64_t{0xFFFFFFFF};
        if (kind == make_operand(tag_local_variable, 0) && n < local_variable_count)
            locals[n] = v;
        else if (kind == make_operand(tag_register, 0) && n < register_count)
            game_session().registers[n] = v;
        else
            op.store_to_lvalue(locals, v);
    }
};

using Opcode_body = void (*)(Opcode_call& call);

// What the block runner does in its own loop, without a call per statement, for a statement whose
// operands are all plain (values and cells in range; at most three, any number for a script call).
// Each does exactly what its opcode's body or the runner's control step does; a rarer case (a
// division by zero, an invalid object or parameter) goes on to that path, which reports it.
//
// The one list of the handlers, in their number order, from which the enum and the runner's dispatch
// tables are made: X(name, label, reads, chain) is handler_<name>, run at the runner's label <label>;
// reads is 2 or 3 when it has a form over local cells only (<label>_local, at handler + local_form)
// that reads that many operands from operand 0, 0 when it has none; chain is own when it runs itself
// while an "or" chain is open (control statements), through when its Operation runs it then.
#define SORV_STATEMENT_HANDLERS(X)                                                                           \
    X(operation, through_operation, 0, through) /* the body table or the runner's own switch */              \
    X(try_begin, try_begin, 0, own)                                                                          \
    X(try_end, try_end, 0, own)                                                                              \
    /* a try_end closing the try block it was decoded with, whose try_begin is operand 0 */                  \
    X(try_close, try_close, 0, own)                                                                          \
    /* a try_begin whose block holds executed statements and else_trys alone, and the try_end closing it: */ \
    /* the runner keeps it open without the loop stack */                                                    \
    X(try_open, try_open, 0, own)                                                                            \
    X(try_shut, try_shut, 0, own)                                                                            \
    /* a try_end closing the counting loop it was decoded with, its counter and limit local cells */         \
    X(loop_next, loop_next, 0, own)                                                                          \
    /* a try_end closing the counting loop it was decoded with, over other plain cells */                    \
    X(loop_step, loop_step, 0, own)                                                                          \
    X(else_try, else_try, 0, own)                                                                            \
    X(loop_range, loop_range, 0, through) /* started here or by its Operation, stepped by try_end */         \
    /* loops over the campaign's parties in use, the battle's agents in use and its prop instances in use */ \
    /* (of one scene prop kind or all), likewise */                                                          \
    X(loop_parties, loop_parties, 0, through)                                                                \
    X(loop_agents, loop_agents, 0, through)                                                                  \
    X(loop_props, loop_props, 0, through)                                                                    \
    /* a loop over the parties attached to a party in use, likewise */                                       \
    X(loop_attached, loop_attached, 0, through)                                                              \
    /* a loop over the agents in use within a radius of a valid position register, likewise */               \
    X(loop_agents_near, loop_agents_near, 0, through)                                                        \
    /* a counting-down loop over plain cells, and the try_end closing it that it was decoded with */         \
    X(loop_down, loop_down, 0, through)                                                                      \
    X(loop_down_step, loop_down_step, 0, own)                                                                \
    /* dest = f(dest, value) */                                                                              \
    X(assign, assign, 2, through)                                                                            \
    X(add, add, 2, through)                                                                                  \
    X(subtract, subtract, 2, through)                                                                        \
    X(multiply, multiply, 2, through)                                                                        \
    X(divide, divide, 2, through)                                                                            \
    X(modulo, modulo, 2, through)                                                                            \
    X(minimum, minimum, 2, through)                                                                          \
    X(maximum, maximum, 2, through)                                                                          \
    X(or, bit_or, 2, through)                                                                                \
    X(and, bit_and, 2, through)                                                                              \
    /* dest = f(a, b) */                                                                                     \
    X(add_of, add_of, 3, through)                                                                            \
    X(subtract_of, subtract_of, 3, through)                                                                  \
    X(multiply_of, multiply_of, 3, through)                                                                  \
    X(divide_of, divide_of, 3, through)                                                                      \
    X(modulo_of, modulo_of, 3, through)                                                                      \
    X(or_of, or_of, 3, through)                                                                              \
    X(and_of, and_of, 3, through)                                                                            \
    /* dest = f(dest, a, b): the shifts, clamp and absolute, the step settled when decoding (detail) */      \
    X(reshape, reshape, 3, through)                                                                          \
    /* dest = a value kept elsewhere */                                                                      \
    X(get_slot, get_slot, 3, through)                                                                        \
    /* dest = a field of an object, read by the opcode's Object_read */                                      \
    X(read_object, read_object, 3, through)                                                                  \
    /* dest = the item kind in a troop's slot, read in place */                                              \
    X(slot_item, slot_item, 3, through)                                                                      \
    X(store_parameter, store_parameter, 0, own)                                                              \
    /* conditions */                                                                                         \
    X(greater_or_equal, greater_or_equal, 2, through)                                                        \
    X(equal, equal, 2, through)                                                                              \
    X(greater, greater, 2, through)                                                                          \
    X(in_range, in_range, 3, through)                                                                        \
    X(slot_equal, slot_equal, 3, through)                                                                    \
    X(slot_at_least, slot_at_least, 3, through)                                                              \
    /* a local form of >=, > or == whose failure lands on a loop_next: it steps that loop itself */          \
    X(at_least_or_step, at_least_or_step, 0, through)                                                        \
    X(greater_or_step, greater_or_step, 0, through)                                                          \
    X(equal_or_step, equal_or_step, 0, through)                                                              \
    /* a test of an object or a string register's step, made by the opcode's Object_read */                  \
    X(test_object, test_object, 2, through)                                                                  \
    /* a string register's emptiness test, clear and copy, its registers literals in range */                \
    X(string_empty, string_empty, 0, through)                                                                \
    X(string_clear, string_clear, 0, through)                                                                \
    X(string_copy, string_copy, 0, through)                                                                  \
    /* actions that leave operand 0 alone */                                                                 \
    X(set_slot, set_slot, 3, through)                                                                        \
    X(call_script, call_script, 0, own)                                                                      \
    /* a condition above flagged to open an "or" chain, its own handler in the statement's `chained` */      \
    X(or_member, or_member, 0, through)                                                                      \
    /* a comparison (>=, > or ==) flagged so, the orderings of its operands that open the chain in */        \
    /* `chained`, its negation settled */                                                                    \
    X(or_compare, or_compare, 2, through)                                                                    \
    X(end, done, 0, own) /* past the last statement: the run is over */

enum Statement_handler : std::uint8_t {
#define SORV_HANDLER_ENUM(name, label, reads, chain) handler_##name,
    SORV_STATEMENT_HANDLERS(SORV_HANDLER_ENUM)
#undef SORV_HANDLER_ENUM
        handler_count
};
// Handler h + local_form is h with every operand it reads a local cell (a literal in a cell of its
// own), so that it reads no operand kind; only the storing, condition and slot handlers have one.
constexpr int local_form = handler_count;
// How many operands each handler's local form reads, 0 for a handler without one.
constexpr std::uint8_t handler_local_reads[handler_count] = {
#define SORV_HANDLER_READS(name, label, reads, chain) reads,
    SORV_STATEMENT_HANDLERS(SORV_HANDLER_READS)
#undef SORV_HANDLER_READS
};
constexpr int first_storing_handler = handler_assign;
constexpr int first_condition_handler = handler_greater_or_equal;
constexpr int first_action_handler = handler_set_slot;

// A read of one object's field or state that the runner makes in its own loop for handler_read_object
// (dest = the value) and handler_test_object (the condition holds when the value is not 0): a and b
// are the operands after the destination of a store, operands 0 and 1 of a test. It answers false,
// touching nothing, for any case but the plain one (an invalid object, an index out of range), which
// the body then runs and reports as it always does.
// The string-register steps run as tests the same way: a is the register, b the copy's source, and
// the plain case (registers in range, a copy whose text expands to itself) is done whole, its value 1
// or the emptiness test's answer. Their string handlers take registers named by literals in range
// inline and any other through handler_test_object, so they name their read too.
using Object_read = bool (*)(std::int64_t a, std::int64_t b, std::int64_t& value);

// Installs the body of an opcode in the executor's range for a family (named in errors); other numbers
// are ignored. An opcode that has a body already is a fatal error naming both families. A body that
// a runner handler mirrors names it, so that decoded blocks run the statement inline; the object
// handlers take the read they make too.
void register_opcode_body(int opcode, Opcode_body body, const char* family,
                          Statement_handler handler = handler_operation, Object_read read = nullptr);
// The read of handler_read_object / handler_test_object by opcode number, null elsewhere.
extern Object_read object_reads[last_executed_opcode + 1]; // process-wide: filled once at start
// Puts body (null: none) in place of whatever the opcode had and gives back the body it had (tests).
// The opcode loses its runner handler, and blocks decode again before their next run.
Opcode_body replace_opcode_body(int opcode, Opcode_body body);
// The runner handler of an executed opcode, handler_operation when it has none.
Statement_handler opcode_handler(int opcode);
// Grows with every change of the body table (never 0); a decoded block is redone when it differs.
extern std::uint32_t opcode_body_generation; // process-wide: with the opcode table
inline std::uint32_t opcode_table_generation() {
    return opcode_body_generation;
}
// With reference decoding on, blocks decode every statement to handler_operation and every operand
// from its word, as before pre-decoding (the differential tests compare the two).
void set_reference_decoding(bool on);
bool reference_decoding();
// The body of an opcode, or null when it has none.
Opcode_body find_opcode_body(int opcode);

// Families built into this library.
void register_comparison_opcodes();
void register_game_flag_opcodes();
void register_input_opcodes();
void register_arithmetic_opcodes();
void register_slot_opcodes();
void register_subject_effect_opcodes();
void register_tableau_opcodes();
void register_event_decoration_opcodes();
void register_quest_option_opcodes();
void register_party_test_opcodes();
void register_note_wait_opcodes();
void register_note_message_opcodes();
void register_screen_opcodes();
void register_mission_setup_opcodes();
void register_presentation_opcodes();
void register_position_register_opcodes();
void register_trigger_parameter_opcodes();
void register_membership_quest_opcodes();
void register_troop_inventory_opcodes();
void register_party_opcodes();
void register_string_register_opcodes();
void register_campaign_query_opcodes();
void register_item_kind_query_opcodes();
void register_face_key_opcodes();
void register_sound_opcodes();
void register_role_stat_opcodes();
