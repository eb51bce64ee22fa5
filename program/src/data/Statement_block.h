// Module logic in executable form: operations with encoded operands, grouped into statement blocks
// that the block runner executes. Module files carry blocks as runs of numbers (text or binary form).
// The records and their loading belong to the module data; running them (run, execute and the
// operand access) is the script engine's, defined in program/src/script.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Game_session;
class qorIO_Stream;

constexpr int max_operands = 16;
constexpr int local_variable_count = 128;
constexpr int loop_stack_capacity = 128;
constexpr int max_open_blocks = 256; // nesting the jump resolver follows
constexpr int max_script_call_depth = 256;

// Opcode word: bits 0-27 the opcode, bit 30 joins the next statement in an "or" chain, bit 31 negates.
constexpr std::int32_t opcode_mask = 0x0FFFFFFF;
constexpr std::int32_t or_next_flag = 0x40000000;
constexpr std::int32_t negate_flag = static_cast<std::int32_t>(0x80000000u);

// Operand tags (bits 56-62); every other tag is an object id whose payload is the id.
constexpr int tag_literal = 0;
constexpr int tag_register = 1;
constexpr int tag_global_variable = 2;
constexpr int tag_game_string = 3;
constexpr int tag_local_variable = 17;
constexpr int tag_quick_string = 22;

constexpr int operand_tag(std::int64_t operand) {
    return operand < 0 ? tag_literal : static_cast<int>((operand >> 56) & 0x7F);
}
constexpr std::int64_t operand_payload(std::int64_t operand) {
    return operand & 0x00FFFFFFFFFFFFFFLL;
}
constexpr std::int64_t make_operand(int tag, std::int64_t payload) {
    return (static_cast<std::int64_t>(tag) << 56) | operand_payload(payload);
}

// Who asked for a run; passed by value, so a called script sees its own depth and parameters.
struct Script_context {
    std::int32_t id_word = 0; // event id, trigger check id, or the caller code (opcode 37 tests it)
    std::int32_t depth = 0;   // 0 for a top-level run; a called script runs one deeper
    const std::int32_t* parameter_count = nullptr;
    const std::int64_t* parameters = nullptr; // parameter 1 is element 0
    std::int32_t breakpoint = -1;             // (script << 16) + statement, -1 for none
    bool parameters_bound = false; // the caller has run the block's leading parameter stores already
};

// One statement.
struct Operation {
    std::int32_t opcode_word = 0;
    std::int32_t operand_count = 0;
    std::int64_t operands[max_operands] = {};
    std::int32_t jump_target = -1; // where a failure or a skipped branch continues; -1 until resolved

    int opcode() const { return opcode_word & opcode_mask; }

    // Decodes operand i: literals as they are, cells (register, global, local) by their contents, any
    // other tag as its payload. A cell number outside its array reads 0, reports a script error and
    // makes the statement fail (vm_operand_fault).
    std::int64_t get_operand(const std::int64_t* locals, int i, int& tag) const;
    // Stores into the cell that operand 0 names; anything else is reported and stores nothing.
    void store_to_lvalue(std::int64_t* locals, std::int64_t value) const;
    // Runs a statement of opcode 30 or more: decode, body, then the negate and or-next flags. error
    // receives vm_error_flag unless an "or" chain skipped the statement.
    bool execute(std::int64_t* locals, const Script_context& context, int& error) const;
};

// A statement as the runner keeps it once decoded: which handler runs it and its first three operands
// split into kind and value, so the hot loop reads no tag. The Operation keeps the original words
// for everything that reports or writes them. A statement no handler takes this way (more operands
// in use outside a script call, a cell number out of range, an "or" chain, a body a test replaced)
// runs from its Operation.
enum Operand_kind : std::uint8_t {
    operand_value,    // a literal, or the payload of an object id
    operand_local,    // a local variable number in range
    operand_register, // a register number in range
    operand_global,   // a global variable number a store accepts
};

struct Decoded_statement {
    std::int32_t opcode_word = 0;
    std::int32_t jump_target = 0; // in bytes from this statement; a try_end stepping its loop: to the body
    std::uint8_t handler = 0;     // 0: through the Operation
    std::uint8_t kind[3] = {};
    std::uint8_t detail = 0; // the object kind of a slot statement, the parameter count of a call
    // A member of an "or" chain run inline: the condition handler it tests by, or for a comparison the
    // orderings of its operands that open the chain (bit 0: less, 1: equal, 2: greater).
    std::uint8_t chained = 0;
    // The value or the cell number; a call's operand 1 is the index of its first parameter among
    // the block's call_parameters.
    std::int64_t operand[3] = {};
};

// A script call's parameter as decoded: its kind and value (or cell number).
struct Decoded_operand {
    std::int64_t value = 0;
    std::uint8_t kind = 0;
};

// Open try blocks and loops of one run: (statement index, loop value) pairs.
struct Loop_stack {
    struct Entry {
        std::int32_t statement;
        std::int32_t value;
    };
    Entry entries[loop_stack_capacity];
    int depth = 0;

    // A push onto a full stack is ignored.
    void push(int statement, int value) {
        if (depth < loop_stack_capacity) entries[depth++] = {statement, value};
    }
};

class Statement_block {
  public:
    std::unique_ptr<Operation[]> operations; // null when the block is empty
    std::int32_t count = 0;
    bool resolved = false; // jump targets and the decoded form made since the last load (reset it
                           // after changing operations by hand)
    qorString name;        // "At %s." reports and the debugger

    Statement_block() = default;
    Statement_block(Statement_block&&) = default;
    Statement_block& operator=(Statement_block&&) = default;

    // Replaces the block with one read from either stream form. With block_name the block is named
    // first, so that a fatal error about its contents can name it. More than 16 operands is fatal.
    void load(qorIO_Stream& stream, const char* block_name = nullptr);

    // Computes every jump target once per load (also done by the first run).
    void resolve_jumps();
    // Runs the block at the top level with the caller id; the block's result.
    bool run(int id);
    bool run_with_context(const Script_context& context);
    // Runs statement i through the executor and adds "At %s." when it reported an error.
    bool execute_operation(std::int64_t* locals, int i, const Script_context& context);
    // try_end at statement i: closes a try block or advances the innermost loop; sets the next index.
    void end_try(std::int64_t* locals, Loop_stack& stack, int& i);
    // Whether the innermost loop has a value left to run.
    bool loop_continues(std::int64_t* locals, const Loop_stack& stack);
    // The debugger's trace of statement i: its text from the module's statement file with the values of
    // its arguments; start and end receive where it lies in that text. Empty when it is not there.
    std::string format_trace_line(int i, const std::int64_t* locals, int& start, int& end) const;
    // The runner handler statement i was decoded to by the last run, 0 (through its Operation) before
    // any (tests).
    std::uint8_t decoded_handler(int i) const {
        return decoded && i < decoded_count ? decoded[i].handler : 0;
    }

  private:
    bool nesting_refused = false; // nested deeper than the loop stack holds: the block does not run
    std::unique_ptr<Decoded_statement[]> decoded;
    std::int32_t decoded_count = 0;
    std::vector<Decoded_operand> call_parameters; // of the calls decoded inline, in statement order
    std::uint32_t decoded_for = 0;                // the handler generation decoded was made for, 0 when stale
    std::int32_t local_extent = 0;                // locals the statements name (a run clears only those)
    // The leading statements that store a parameter of a fixed number into a local: a run given the
    // parameters they need binds them in one step.
    std::int32_t bound_statements = 0;
    std::int32_t bound_parameters_needed = 0;
    bool binds_every_parameter = false; // no other statement reads a parameter
    bool pushes_open_blocks = false;    // a run of the block can push onto the loop stack
    // Literal operands of the statements decoded to read cells only: a run starts with them in the
    // cells after local_extent, which no statement names.
    std::vector<std::int64_t> constants;

    void decode();
    void decode_local_forms();
    void find_bound_parameters();
    void start_locals(std::int64_t* locals) const;

    // session: the current game session, as the caller had it and as the run leaves it. The scripts
    // the block calls run in the same loop, each block in turn the running one.
    static bool run_statements(Statement_block* block, const Script_context& context, std::int64_t* locals,
                               Game_session*& session);
    bool run_on_machine_stack(const Script_context& context);
    bool run_debugged(const Script_context& context, std::int64_t* locals);
    // Runs statement i from its Operation (executor or control statement) and moves i on; its result.
    bool run_statement(const Script_context& context, std::int64_t* locals, Loop_stack& stack, int& i,
                       bool& else_flag);
    void run_control_statement(const Operation& op, const Script_context& context, std::int64_t* locals,
                               Loop_stack& stack, int& i, bool& statement_result, bool& else_flag);
    void call_script(const Operation& op, const Script_context& context, std::int64_t* locals, int& i,
                     bool& statement_result, bool& else_flag);
    int first_loop_value(std::int64_t* locals, const Operation& op);
    int next_loop_value(std::int64_t* locals, const Operation& op, int value);
    void store_loop_value(std::int64_t* locals, const Operation& op, int value);
    void report_block_position() const;
};
