#include "program/src/script/Operation_execute.h"
#include "program/src/script/Plain_text_copy.h"
#include "program/src/data/Game_session.h"
#include "program/src/script/Script_arithmetic.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/data/Script.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Slot_lookup.h"
#include "program/src/script/Troop_slot_read.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorError.h"
#include "program/src/services/Program_context.h"

#include <cstring>
#include <utility>

namespace {

bool opens_block(std::int32_t word) {
    switch (word) {
    case op_try_begin:
    case op_loop_range:
    case op_loop_range_backwards:
    case op_loop_parties:
    case op_loop_agents:
    case op_loop_attached_parties:
    case op_loop_prop_instances:
        return true;
    default:
        return false;
    }
}

std::int32_t low_word(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int64_t operand(const Operation& op, const std::int64_t* locals, int i) {
    std::int32_t tag = 0;
    return decode_operand(op.operands[i], locals, tag);
}

int agent_count() {
    return program_context().mission().agent_count();
}

// The next value of a loop over the parties or the agents in use (a radius-less loop_agents) after
// `value` (-1: the first) into `value`, false when there is none: what first_loop_value or
// next_loop_value and loop_continues make of it.
bool next_object_in_use(bool parties, std::int32_t& value) {
    if (parties) {
        value = next_party_in_use(value);
        return value < party_id_count();
    }
    int agent = value;
    const bool more = program_context().mission().next_agent_in_use(agent);
    value = agent;
    return more;
}

int mission_object_count() {
    return program_context().mission().mission_object_count();
}

// The next agent in use after `after`, within `radius` (fixed point) of position register `reg`'s
// origin, the register valid; the pool count when there is none.
int next_agent_within_radius(int reg, std::int64_t radius, int after) {
    const int end = agent_count();
    const qorVector centre = position_registers()[reg].o;
    const float r = static_cast<float>(radius) / static_cast<float>(fixed_point_multiplier());
    const float radius_squared = r * r;
    Mission_service& mission = program_context().mission();
    for (std::int64_t id = static_cast<std::int64_t>(after) + 1; id < end; ++id) {
        const int agent = static_cast<int>(id);
        if (!mission.is_agent_in_use(agent)) continue;
        const qorVector p = mission.agent_position(agent);
        const float dx = p.x - centre.x;
        const float dy = p.y - centre.y;
        const float dz = p.z - centre.z;
        const float distance_squared = dx * dx + dy * dy + dz * dz;
        if (distance_squared <= radius_squared) return agent;
    }
    return end;
}

// The next agent in use after `after`, optionally within a radius of a position register's origin;
// the pool count when there is none. A bad register ends the walk, so the loop cannot repeat an agent.
int next_agent(const Operation& op, const std::int64_t* locals, int after) {
    if (op.operand_count > 1) {
        const int reg = low_word(operand(op, locals, 1));
        if (vm_operand_fault || !check_register_id(reg)) return agent_count();
        return next_agent_within_radius(reg, operand(op, locals, 2), after);
    }
    const int end = agent_count();
    Mission_service& mission = program_context().mission();
    for (std::int64_t id = static_cast<std::int64_t>(after) + 1; id < end; ++id) {
        const int agent = static_cast<int>(id);
        if (mission.is_agent_in_use(agent)) return agent;
    }
    return end;
}

// The next mission object in use after `after`, only of scene prop kind `kind` when it is above 0; the
// count when there is none.
int next_mission_object_of_kind(std::int64_t kind, int after) {
    const int end = mission_object_count();
    Mission_service& mission = program_context().mission();
    for (std::int64_t id = static_cast<std::int64_t>(after) + 1; id < end; ++id) {
        const int object = static_cast<int>(id);
        if (!mission.is_mission_object_in_use(object)) continue;
        if (kind > 0 && mission.mission_object_kind(object) != kind) continue;
        return object;
    }
    return end;
}

// The next mission object in use after `after`, optionally only of the scene prop kind in operand 1.
int next_mission_object(const Operation& op, const std::int64_t* locals, int after) {
    std::int64_t kind = 0;
    if (op.operand_count > 1) kind = operand(op, locals, 1);
    return next_mission_object_of_kind(kind, after);
}

// The kind of an operand word when it is plain: a value or a cell whose number is in range. False
// for a cell whose use would report an error (the Operation's path reports it).
bool decode_plain_operand(std::int64_t word, std::uint8_t& kind, std::int64_t& value) {
    const int tag = operand_tag(word);
    const std::int32_t n = static_cast<std::int32_t>(word);
    switch (tag) {
    case tag_literal:
        kind = operand_value;
        value = word;
        return true;
    case tag_register:
        if (static_cast<std::uint32_t>(n) >= static_cast<std::uint32_t>(register_count)) return false;
        kind = operand_register;
        value = n;
        return true;
    case tag_local_variable:
        if (static_cast<std::uint32_t>(n) >= static_cast<std::uint32_t>(local_variable_count)) return false;
        kind = operand_local;
        value = n;
        return true;
    case tag_global_variable:
        // Reads of any number are plain (0 outside the array); a store needs a number it accepts.
        if (n < 0 || n > max_slot_index) return false;
        kind = operand_global;
        value = n;
        return true;
    default:
        kind = operand_value;
        value = operand_payload(word);
        return true;
    }
}

// The highest local variable a statement names, -1 for none.
int highest_local(const Operation& op) {
    int highest = -1;
    const int n = op.operand_count < max_operands ? op.operand_count : max_operands;
    for (int k = 0; k < n; ++k) {
        const std::int64_t word = op.operands[k];
        const std::int32_t number = static_cast<std::int32_t>(word);
        if (operand_tag(word) == tag_local_variable && number >= 0 && number < local_variable_count &&
            number > highest)
            highest = number;
    }
    return highest;
}

// A call whose script and parameters are all plain: the parameters go to the block's list.
Statement_handler choose_call(const Operation& op, Decoded_statement& d,
                              std::vector<Decoded_operand>& parameters) {
    // With no operands the record's operand 0 reads as the literal 0, as the runner's path reads it.
    if (!decode_plain_operand(op.operands[0], d.kind[0], d.operand[0])) return handler_operation;
    const int count = op.operand_count > 1 ? op.operand_count - 1 : 0;
    const std::size_t first = parameters.size();
    for (int k = 0; k < count; ++k) {
        Decoded_operand p;
        if (!decode_plain_operand(op.operands[k + 1], p.kind, p.value)) {
            parameters.resize(first);
            return handler_operation;
        }
        parameters.push_back(p);
    }
    d.operand[1] = static_cast<std::int64_t>(first);
    d.detail = static_cast<std::uint8_t>(count);
    return handler_call_script;
}

// The object kind of a slot statement's opcode; 0 for any other handler.
std::uint8_t slot_kind_of(Statement_handler handler, int opcode) {
    switch (handler) {
    case handler_set_slot:
        return static_cast<std::uint8_t>(opcode - op_troop_set_slot);
    case handler_get_slot:
        return static_cast<std::uint8_t>(opcode - op_troop_get_slot);
    case handler_slot_equal:
        return static_cast<std::uint8_t>(opcode - op_troop_slot_eq);
    case handler_slot_at_least:
        return static_cast<std::uint8_t>(opcode - op_troop_slot_ge);
    default:
        return 0;
    }
}

// Whether a member of an "or" chain takes its test: the conditions whose test runs whole or refuses.
bool tests_or_member(Statement_handler handler) {
    switch (handler) {
    case handler_greater_or_equal:
    case handler_equal:
    case handler_greater:
    case handler_in_range:
    case handler_slot_equal:
    case handler_slot_at_least:
    case handler_test_object:
    case handler_string_empty:
        return true;
    default:
        return false;
    }
}

// Whether a decoded statement of this handler is an executed one, which an open "or" chain skips (its
// handler runs the statement as its Operation would); any other runs through its Operation or itself.
constexpr bool skipped_in_chain(int handler) {
    return (handler >= first_storing_handler && handler <= handler_set_slot &&
            handler != handler_store_parameter) ||
           handler == handler_or_member || handler == handler_or_compare;
}

// The orderings of a comparison's operands under which it holds (bit 0: less, 1: equal, 2: greater),
// 0 for any other handler.
constexpr std::uint8_t orderings_holding(int handler) {
    switch (handler) {
    case handler_greater_or_equal:
        return 0b110;
    case handler_equal:
        return 0b010;
    case handler_greater:
        return 0b100;
    default:
        return 0;
    }
}

// The step of a statement that rewrites its destination in place (handler_reshape).
std::uint8_t reshaping_of(int opcode) {
    switch (opcode) {
    case op_shift_left:
        return script_arithmetic::reshape_shift_left;
    case op_shift_right:
        return script_arithmetic::reshape_shift_right;
    case op_clamp:
        return script_arithmetic::reshape_clamp;
    case op_to_fixed_point:
        return script_arithmetic::reshape_to_fixed_point;
    default:
        return script_arithmetic::reshape_absolute;
    }
}

// The runner handler of one statement, or handler_operation when it cannot take it inline.
Statement_handler choose_handler(const Operation& op, Decoded_statement& d,
                                 std::vector<Decoded_operand>& parameters) {
    const std::int32_t word = op.opcode_word;
    const int opcode = op.opcode();
    Statement_handler handler = handler_operation;
    bool chain_member = false;
    if (opcode == op_try_begin)
        return handler_try_begin;
    else if (opcode == op_try_end)
        return handler_try_end;
    else if (opcode == op_else_try)
        return handler_else_try;
    else if (opcode == op_call_script)
        return choose_call(op, d, parameters);
    else if (opcode == op_loop_range)
        handler = handler_loop_range;
    else if (opcode == op_loop_range_backwards)
        handler = handler_loop_down;
    else if (word == op_loop_parties && op.operand_count == 1)
        handler = handler_loop_parties;
    else if (word == op_loop_agents && op.operand_count == 1) // not the form within a radius
        handler = handler_loop_agents;
    else if (word == op_loop_agents)
        handler = handler_loop_agents_near;
    else if (opcode == op_loop_prop_instances)
        handler = handler_loop_props;
    else if (opcode == op_loop_attached_parties)
        handler = handler_loop_attached;
    else if (opcode >= op_store_parameter_1 && opcode <= op_store_parameter)
        handler = handler_store_parameter;
    else if (opcode >= first_executed_opcode && opcode != op_store_block_position) {
        handler = opcode_handler(opcode);
        // Control statements ignore the flag; an executed statement it marks is an "or" chain's member.
        chain_member = (word & or_next_flag) != 0;
    }
    if (handler == handler_operation || op.operand_count > 3) return handler_operation;
    for (int k = 0; k < 3; ++k) {
        if (k >= op.operand_count) continue; // reads as the literal 0
        if (!decode_plain_operand(op.operands[k], d.kind[k], d.operand[k])) return handler_operation;
    }
    const bool stores = handler == handler_loop_range || handler == handler_loop_down ||
                        handler == handler_loop_parties || handler == handler_loop_agents ||
                        handler == handler_loop_props || handler == handler_loop_attached ||
                        handler == handler_loop_agents_near ||
                        (handler >= first_storing_handler && handler < first_condition_handler);
    if (stores && d.kind[0] == operand_value) return handler_operation; // "Illegal lvalue"
    // A loop over attached parties reads its party before and after storing its counter: one whose
    // counter is the party's own cell is left to the Operation.
    if (handler == handler_loop_attached && d.kind[0] == d.kind[1] && d.operand[0] == d.operand[1])
        return handler_operation;
    // The string steps inline take registers named by literals in range; the others read their numbers
    // and test them as the object test does.
    if (handler >= handler_string_empty && handler <= handler_string_copy) {
        const int named = handler == handler_string_copy ? 2 : 1;
        for (int k = 0; k < named; ++k)
            if (d.kind[k] != operand_value || static_cast<std::uint64_t>(d.operand[k]) >= register_count)
                handler = handler_test_object;
    }
    // A negated store stores and then fails; rare enough that the inline stores need not test it.
    if (handler >= first_storing_handler && handler <= handler_slot_item && (word & negate_flag))
        return handler_operation;
    if (handler == handler_store_parameter)
        d.detail = static_cast<std::uint8_t>(opcode - op_store_parameter_1); // 2: the number in operand 1
    else if (handler == handler_reshape)
        d.detail = reshaping_of(opcode);
    else
        d.detail = slot_kind_of(handler, opcode);
    // A flagged member of an "or" chain runs inline when it is a condition the runner tests itself;
    // any other runs through its Operation.
    if (chain_member) {
        if (!tests_or_member(handler)) return handler_operation;
        // A comparison tests its operands' ordering in the runner's loop, its negation settled here.
        if (const std::uint8_t holding = orderings_holding(handler)) {
            d.chained = (word & negate_flag) ? holding ^ 0b111 : holding;
            return handler_or_compare;
        }
        d.chained = handler;
        return handler_or_member;
    }
    return handler;
}

// The cells a run reads besides its locals: the current game session's registers and global
// variables. A run keeps the session at hand, null until a register or global is first named and
// again after a statement that could have made another session current (one through its Operation,
// a script call that did not run in this loop), so that a run naming none never asks for it.
[[gnu::always_inline]] inline Game_session& session_at_hand(Game_session*& session) {
    if (!session) [[unlikely]]
        session = &game_session();
    return *session;
}

[[gnu::always_inline]] inline std::int64_t read_cell(std::uint8_t kind, std::int64_t v,
                                                     const std::int64_t* locals, Game_session*& session) {
    if (kind == operand_local) [[likely]]
        return locals[v];
    if (kind == operand_value) return v;
    if (kind == operand_register) return session_at_hand(session).registers[v];
    return session_at_hand(session).global_variables.get(v);
}

[[gnu::always_inline]] inline std::int64_t read_plain(const Decoded_statement& d, int k,
                                                      const std::int64_t* locals, Game_session*& session) {
    return read_cell(d.kind[k], d.operand[k], locals, session);
}

[[gnu::always_inline]] inline void store_plain(const Decoded_statement& d, std::int64_t* locals,
                                               Game_session*& session, std::int64_t value) {
    const std::int64_t n = d.operand[0];
    const std::uint8_t kind = d.kind[0];
    if (kind == operand_local) [[likely]]
        locals[n] = value;
    else if (kind == operand_register)
        session_at_hand(session).registers[n] = value;
    else
        session_at_hand(session).global_variables.set(n, value); // the number was checked when decoding
}

// The test of a member of an "or" chain, by the condition handler it was decoded from, before its
// negation: 1 when it holds, 0 when not, -1 for a case its Operation runs (an object or slot array the
// body reports). Its operands are plain. Out of the runner's loop, with its own session at hand, so
// that the loop keeps its cells as they were.
[[gnu::noinline]] int or_member_holds(const Decoded_statement& d, const std::int64_t* locals) {
    Game_session* session = nullptr;
    const std::int64_t a = read_plain(d, 0, locals, session);
    const std::int64_t b = read_plain(d, 1, locals, session);
    switch (d.chained) { // the comparisons run in the loop (handler_or_compare)
    case handler_in_range:
        return b <= a && a < read_plain(d, 2, locals, session);
    case handler_slot_equal:
    case handler_slot_at_least: {
        const Slot_array* slots = find_object_slots_inline(d.detail, low_word(a));
        if (!slots) return -1; // the validator reports
        if (!is_slot_number(b)) return 0;
        const std::int64_t value = slots->get(b);
        const std::int64_t c = read_plain(d, 2, locals, session);
        return d.chained == handler_slot_equal ? value == c : value >= c;
    }
    case handler_test_object: {
        std::int64_t value = 0;
        if (!object_reads[d.opcode_word & opcode_mask](a, b, value)) return -1;
        return value != 0;
    }
    default: // handler_string_empty
        return session_at_hand(session).string_registers[d.operand[0]].is_empty();
    }
}

// The next prop instance of a loop over them after `value` (-1: the first) into `value`, of the scene
// prop kind its head's operand 1 names (read anew each time), false when there is none: the lookup
// and the test the loop's Operation and try_end make.
[[gnu::noinline]] bool next_prop_instance(const Decoded_statement& head, const std::int64_t* locals,
                                          std::int32_t& value) {
    Game_session* session = nullptr;
    value = next_mission_object_of_kind(read_plain(head, 1, locals, session), value);
    return value < mission_object_count();
}

// A loop over the parties attached to the party its head's operand 1 names: whether that party is in
// use (any other is reported by the loop's Operation and try_end), read anew each time.
[[gnu::noinline]] bool attached_loop_party_in_use(const Decoded_statement& head, const std::int64_t* locals) {
    Game_session* session = nullptr;
    return is_party_in_use(low_word(read_plain(head, 1, locals, session)));
}

// The start of such a loop, its party in use: the first attached party's id stored (0 when there is
// none), and whether there is one.
[[gnu::noinline]] bool start_attached_loop(const Decoded_statement& head, std::int64_t* locals) {
    Game_session* session = nullptr;
    const std::int32_t party = low_word(read_plain(head, 1, locals, session));
    const bool some = attached_party_count(party) > 0;
    store_plain(head, locals, session, some ? attached_party_id(party, 0) : 0);
    return some;
}

// A step of such a loop, its party in use, to attached party `index`: its id stored while there is one.
[[gnu::noinline]] bool next_attached_party(const Decoded_statement& head, std::int64_t* locals,
                                           std::int32_t index) {
    Game_session* session = nullptr;
    const std::int32_t party = low_word(read_plain(head, 1, locals, session));
    if (index >= attached_party_count(party)) return false;
    store_plain(head, locals, session, attached_party_id(party, index));
    return true;
}

// A loop over the agents within a radius of the position register its head's operand 1 names: whether
// that register is valid (any other is reported by the loop's Operation and try_end), read anew each time.
[[gnu::noinline]] bool agent_loop_register_valid(const Decoded_statement& head, const std::int64_t* locals) {
    Game_session* session = nullptr;
    const std::int32_t reg = low_word(read_plain(head, 1, locals, session));
    return reg >= 0 && reg < register_count;
}

// The next agent of such a loop, its register valid, after `value` (-1: the first) into `value`, within
// the radius its head's operand 2 names (the register and the radius read anew each time), false when
// there is none: the lookup and the test the loop's Operation and try_end make.
[[gnu::noinline]] bool next_agent_near(const Decoded_statement& head, const std::int64_t* locals,
                                       std::int32_t& value) {
    Game_session* session = nullptr;
    const int reg = low_word(read_plain(head, 1, locals, session));
    value = next_agent_within_radius(reg, read_plain(head, 2, locals, session), value);
    return value < agent_count();
}

// A statement's destination rewritten in place by the step decoding chose (a shift, clamp, absolute
// value or fixed-point scaling), from its own value, operands 1 and 2 (0 past the statement's operands,
// as the body reads them) and the fixed-point multiplier as it stands now (an earlier statement of the
// block may have set it). Out of the runner's loop: inline, its reads and store changed the registers of
// other handlers.
[[gnu::noinline]] void reshape_in_place(const Decoded_statement& d, std::int64_t* locals) {
    Game_session* session = nullptr;
    const std::int64_t value = script_arithmetic::reshape(
        d.detail, read_plain(d, 0, locals, session), read_plain(d, 1, locals, session),
        read_plain(d, 2, locals, session), game_session().fixed_point_multiplier);
    store_plain(d, locals, session, value);
}

// The next object in use of a loop over the parties, the agents or the prop instances in use.
[[gnu::always_inline]] inline bool next_object_in_use(const Decoded_statement& head,
                                                      const std::int64_t* locals, std::int32_t& value) {
    if (head.handler == handler_loop_props) [[unlikely]]
        return next_prop_instance(head, locals, value);
    return next_object_in_use(head.handler == handler_loop_parties, value);
}

// After a runner label: the handler is laid out apart from the hot ones (gcc takes a label's cold
// attribute; other compilers place it as it comes).
#if defined(__GNUC__) && !defined(__clang__)
#define COLD_HANDLER __attribute__((cold))
#else
#define COLD_HANDLER
#endif

// Where statement d's jump lands.
[[gnu::always_inline]] inline const Decoded_statement* jumped(const Decoded_statement* d) {
    return reinterpret_cast<const Decoded_statement*>(reinterpret_cast<const char*>(d) + d->jump_target);
}

// A script call's parameter list, read from the call statement's operands.
[[gnu::always_inline]] inline void read_parameters(const Decoded_operand* parameter, int count,
                                                   std::int64_t* values, const std::int64_t* locals,
                                                   Game_session*& session) {
    for (int k = 0; k < count; ++k)
        values[k] = read_cell(parameter[k].kind, parameter[k].value, locals, session);
}

// The slot arrays a run has found since its last statement through an Operation or script call, by
// kind and id. Only those statements add, remove or move objects; the runner's own statements change
// slot values at most, which leaves every record where it is. So a loop over a few objects' slots
// looks each up once, not once per statement, whatever its kind's lookup costs.
class Slot_cache {
  public:
    [[gnu::always_inline]] Slot_array* find(int kind, std::int32_t id) {
        const std::uint64_t key = (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(id);
        if (!live) [[unlikely]]
            clear();
        Entry& entry =
            entries[(static_cast<std::uint32_t>(id) + static_cast<std::uint32_t>(kind) * 4) % entry_count];
        if (entry.key == key) [[likely]]
            return entry.slots;
        return find_and_keep(entry, kind, id, key);
    }
    // After anything that may have changed which objects exist.
    void forget() { live = false; }

  private:
    static constexpr int entry_count = 16;
    static constexpr std::uint64_t no_key = ~std::uint64_t{0}; // no kind reaches 2^32
    struct Entry {
        std::uint64_t key;
        Slot_array* slots;
    };
    Entry entries[entry_count];
    bool live = false;

    [[gnu::noinline]] void clear() {
        for (Entry& entry : entries)
            entry.key = no_key;
        live = true;
    }
    [[gnu::noinline]] static Slot_array* find_and_keep(Entry& entry, int kind, std::int32_t id,
                                                       std::uint64_t key) {
        Slot_array* slots = find_object_slots_inline(kind, id);
        if (slots) entry = {key, slots}; // a refused id is refused again, with its report
        return slots;
    }
};

// A run's frame: its locals and, for a script called in its caller's loop, the callee's context and
// parameters and the caller's state while it waits.
struct Call_frame {
    std::int64_t cells[local_variable_count]; // the run's locals
    Script_context context;                   // the callee's
    std::int32_t parameter_count = 0;
    std::int64_t parameters[max_operands - 1];
    Statement_block* block;
    const Decoded_statement* code; // the caller's decoded statements
    const Decoded_statement* call; // the call statement
    std::int64_t* locals;
    const Script_context* caller_context;
    bool else_flag;
    int open_blocks;
    Loop_stack::Entry open[loop_stack_capacity];

    Call_frame() {
        context.parameter_count = &parameter_count;
        context.parameters = parameters;
    }
};

// Frames of the runs in progress, innermost last. Each run takes a frame of all 128 cells and clears
// only those its statements name, so a script call allocates and clears no kilobyte of its own and
// the runner's machine frame stays small. Runs nested deeper than the frames reach (engine hooks
// inside calls at the depth limit) take theirs from the machine stack.
constexpr int local_frame_count = max_script_call_depth + 2;
Call_frame call_frames[local_frame_count];
Call_frame* next_free_frame = call_frames;
Call_frame* const frames_end = call_frames + local_frame_count;

// Frames taken above this one by script calls run in the same loop are given back with it, also when
// a fatal error's exception leaves the loop.
struct Local_frame {
    std::int64_t* cells = nullptr;
    Call_frame* taken = nullptr;

    Local_frame() {
        taken = next_free_frame;
        if (taken != frames_end) {
            cells = taken->cells;
            next_free_frame = taken + 1;
        }
    }
    ~Local_frame() {
        if (cells) next_free_frame = taken;
    }
    Local_frame(const Local_frame&) = delete;
    Local_frame& operator=(const Local_frame&) = delete;
};

// A call frame's copy of its caller's open blocks, or their return. The first few go as one fixed
// copy, which needs no call of memcpy: most callers have one or two open.
constexpr int open_blocks_copied_whole = 4;
[[gnu::noinline]] void keep_more_open_blocks(Loop_stack::Entry* to, const Loop_stack::Entry* from,
                                             int depth) {
    std::memcpy(to + open_blocks_copied_whole, from + open_blocks_copied_whole,
                static_cast<std::size_t>(depth - open_blocks_copied_whole) * sizeof *to);
}
[[gnu::always_inline]] inline void keep_open_blocks(Loop_stack::Entry* to, const Loop_stack::Entry* from,
                                                    int depth) {
    std::memcpy(to, from, open_blocks_copied_whole * sizeof *to);
    if (depth > open_blocks_copied_whole) [[unlikely]]
        keep_more_open_blocks(to, from, depth);
}

// Most blocks name a few locals: the first eight are cleared by plain stores, without a call. They
// are written out, not looped over: a loop becomes a string store (rep stos) once inlined into the
// script call, which costs more than the call it saves.
void clear_locals(std::int64_t* locals, int extent) {
    constexpr int always = 8;
    locals[0] = 0;
    locals[1] = 0;
    locals[2] = 0;
    locals[3] = 0;
    locals[4] = 0;
    locals[5] = 0;
    locals[6] = 0;
    locals[7] = 0;
    if (extent > always)
        std::memset(locals + always, 0, static_cast<std::size_t>(extent - always) * sizeof *locals);
}

// The interpreter words as the inline handlers leave them: written out only when something could
// read them (a statement through its Operation, an "At" line, the end of the run), so the hot loop
// stores nothing but the script's own values and which statement ran last. The statement whose words
// are owed and what is owed share one word (a decoded statement's address has its low bits clear), so
// that an executed statement sets both in one step.
struct Deferred_words {
    enum : std::uintptr_t {
        control_opcode = 1, // the opcode without its flags, as control statements leave it
        error_cleared = 2,  // an executed statement ran: the error flag is 0
        fault_cleared = 4,
        owed_bits = 7,
    };
    static_assert(alignof(Decoded_statement) > owed_bits);
    std::uintptr_t word = 0; // the statement's address plus the owed bits; 0 for none

    static std::uintptr_t address(const Decoded_statement* d) { return reinterpret_cast<std::uintptr_t>(d); }
    const Decoded_statement* at() const {
        return reinterpret_cast<const Decoded_statement*>(word & ~owed_bits);
    }
    void executed(const Decoded_statement* d) { word = address(d) + (error_cleared | fault_cleared); }
    // The control statement's opcode replaces the one owed; the flags stay owed.
    void control(const Decoded_statement* d) {
        word = address(d) + (word & (error_cleared | fault_cleared)) + control_opcode;
    }
    // A control statement whose operands cannot fault: it clears the fault flag too.
    void control_clearing_fault(const Decoded_statement* d) {
        word = address(d) + (word & error_cleared) + (control_opcode | fault_cleared);
    }
    void clear_fault() { word |= fault_cleared; }
    // A control statement whose operands cannot fault, right after an executed statement: both flags
    // stay cleared, so that no error can be flagged after it.
    void control_after_executed(const Decoded_statement* d) {
        word = address(d) + (control_opcode | error_cleared | fault_cleared);
    }
    // The words of a run whose leading statements bound its parameters, the last of them d.
    void bound(const Decoded_statement* d) { word = address(d) + (control_opcode | fault_cleared); }
    std::int32_t error_flag() const { return word & error_cleared ? 0 : vm_error_flag; }
    // The flags alone, for a statement that writes the statement and opcode words itself next.
    void flush_flags() {
        if (word & error_cleared) vm_error_flag = 0;
        if (word & fault_cleared) vm_operand_fault = 0;
        word = 0;
    }
    void flush(const Decoded_statement* code) {
        if (!word) return;
        const Decoded_statement* const d = at();
        vm_current_statement = static_cast<std::int32_t>(d - code);
        vm_current_opcode = word & control_opcode ? d->opcode_word & opcode_mask : d->opcode_word;
        flush_flags();
    }
};

} // namespace

void Statement_block::decode() {
    // One statement more than the block: the runner's end, so that stepping past the last statement
    // or jumping to the end needs no test of the index.
    if (!decoded || decoded_count != count) {
        decoded = std::make_unique<Decoded_statement[]>(static_cast<std::size_t>(count) + 1);
        decoded_count = count;
    }
    decoded[count] = Decoded_statement{};
    decoded[count].handler = handler_end;
    const bool reference = reference_decoding();
    call_parameters.clear();
    int highest = -1;
    for (int i = 0; i < count; ++i) {
        const Operation& op = operations[i];
        Decoded_statement d;
        d.opcode_word = op.opcode_word;
        d.jump_target = op.jump_target;
        if (!reference) d.handler = choose_handler(op, d, call_parameters);
        if (d.handler == handler_operation) d = Decoded_statement{op.opcode_word, op.jump_target};
        if (d.handler == handler_try_begin) d.operand[0] = i; // what it pushes, without a division
        decoded[i] = d;
        const int h = highest_local(op);
        if (h > highest) highest = h;
    }
    local_extent = reference ? local_variable_count : highest + 1;
    find_bound_parameters();
    constants.clear();
    if (!reference) decode_local_forms();
    // Jumps as the runner takes them: in bytes from the statement, so that one add makes the next.
    for (int i = 0; i < count; ++i)
        decoded[i].jump_target = static_cast<std::int32_t>((decoded[i].jump_target - i) *
                                                           static_cast<int>(sizeof(Decoded_statement)));
    // Whether a run of the block can push onto the loop stack (a flagged opener pushes too).
    pushes_open_blocks = false;
    for (int i = 0; i < count; ++i)
        if (opens_block(operations[i].opcode()) && decoded[i].handler != handler_try_open)
            pushes_open_blocks = true;
    decoded_for = opcode_table_generation();
}

void Statement_block::find_bound_parameters() {
    bound_statements = 0;
    bound_parameters_needed = 0;
    binds_every_parameter = false;
    for (int i = 0; i < count && decoded[i].handler == handler_store_parameter; ++i) {
        const Decoded_statement& d = decoded[i];
        if (d.kind[0] != operand_local) return;
        int n = d.detail;
        if (d.detail == op_store_parameter - op_store_parameter_1) {
            if (d.kind[1] != operand_value) return; // a number read from a cell: only the handler knows it
            n = wrapping_add(low_word(d.operand[1]), -1);
            if (n < 0) return;
        }
        bound_statements = i + 1;
        if (n + 1 > bound_parameters_needed) bound_parameters_needed = n + 1;
    }
    // A bound statement keeps the parameter it stores in its operand 2, which its handler never reads.
    for (int i = 0; i < bound_statements; ++i) {
        Decoded_statement& d = decoded[i];
        d.operand[2] = d.detail == op_store_parameter - op_store_parameter_1
                           ? wrapping_add(low_word(d.operand[1]), -1)
                           : d.detail;
    }
    binds_every_parameter = bound_statements > 0;
    for (int i = bound_statements; i < count; ++i) {
        const int opcode = operations[i].opcode();
        if (opcode >= op_store_parameter_1 && opcode <= op_store_parameter) binds_every_parameter = false;
    }
}

void Statement_block::decode_local_forms() {
    // The cell holding a literal: one per distinct value, after the block's own locals.
    auto constant_cell = [this](std::int64_t value) {
        for (std::size_t k = 0; k < constants.size(); ++k)
            if (constants[k] == value) return local_extent + static_cast<int>(k);
        if (local_extent + static_cast<int>(constants.size()) >= local_variable_count) return -1;
        constants.push_back(value);
        return local_extent + static_cast<int>(constants.size()) - 1;
    };
    for (int i = 0; i < count; ++i) {
        Decoded_statement d = decoded[i];
        const int reads = handler_local_reads[d.handler];
        bool cells_only = reads > 0;
        for (int k = 0; k < reads; ++k)
            if (d.kind[k] != operand_local && d.kind[k] != operand_value) cells_only = false;
        for (int k = 0; k < reads && cells_only; ++k) {
            if (d.kind[k] == operand_local) continue;
            const int cell = constant_cell(d.operand[k]);
            cells_only = cell >= 0;
            d.kind[k] = operand_local;
            d.operand[k] = cell;
        }
        if (!cells_only) continue;
        // The local forms of the ordering tests read no negation flag: a negated one is the other
        // test with its operands swapped (not a >= b is b > a, not a > b is b >= a).
        if ((d.handler == handler_greater_or_equal || d.handler == handler_greater) &&
            (d.opcode_word & negate_flag)) {
            d.handler = d.handler == handler_greater ? handler_greater_or_equal : handler_greater;
            std::swap(d.kind[0], d.kind[1]);
            std::swap(d.operand[0], d.operand[1]);
        }
        d.handler = static_cast<std::uint8_t>(d.handler + local_form);
        decoded[i] = d;
    }
    // A try_end closing a try block pops it when it is the innermost one (try_close, the try_begin's
    // statement in operand 0). A try_end closing a counting loop whose counter is a local and whose limit a
    // local or a literal (in a cell of its own) steps the loop from its own operands: the head's statement
    // (operand 0), the counter (1) and the limit (2). The blocks open when it runs are those its position
    // says unless flagged statements or failure jumps made them others: it checks that the innermost one is
    // its head and otherwise runs as any try_end.
    std::vector<int> open;
    for (int i = 0; i < count; ++i) {
        const int opcode = operations[i].opcode();
        if (opens_block(opcode)) {
            open.push_back(i);
            continue;
        }
        if (opcode != op_try_end || open.empty()) continue;
        const int head_index = open.back();
        open.pop_back();
        const Decoded_statement& head = decoded[head_index];
        if (head.handler == handler_try_begin) {
            decoded[i].handler = handler_try_close;
            decoded[i].operand[0] = head_index;
            continue;
        }
        if (head.handler == handler_loop_down) {
            // A loop counting down steps from its head's operands, read anew each pass.
            decoded[i].jump_target = head_index + 1;
            decoded[i].handler = handler_loop_down_step;
            decoded[i].operand[0] = head_index;
            continue;
        }
        if (head.handler != handler_loop_range) continue;
        Decoded_statement& d = decoded[i];
        d.jump_target = head_index + 1; // where the loop goes on
        const bool local_cells =
            head.kind[0] == operand_local && (head.kind[2] == operand_value || head.kind[2] == operand_local);
        const std::int64_t limit = !local_cells                    ? -1
                                   : head.kind[2] == operand_value ? constant_cell(head.operand[2])
                                                                   : head.operand[2];
        if (limit < 0) {
            // Other cells, or no cell left for the literal: the step reads the head's operands.
            d.handler = handler_loop_step;
            d.operand[0] = head_index;
            continue;
        }
        d.handler = handler_loop_next;
        d.operand[0] = head_index;
        d.operand[1] = head.operand[0];
        d.operand[2] = limit;
    }
    // A test over local cells whose failure lands on such a try_end steps the loop itself when it fails,
    // as the try_end would, while that loop is the innermost open block; otherwise it fails as any test.
    for (int i = 0; i < count; ++i) {
        Decoded_statement& d = decoded[i];
        const int target = d.jump_target;
        if (target <= i || target >= count || decoded[target].handler != handler_loop_next) continue;
        if (d.handler == handler_greater_or_equal + local_form)
            d.handler = handler_at_least_or_step;
        else if (d.handler == handler_greater + local_form)
            d.handler = handler_greater_or_step;
        else if (d.handler == handler_equal + local_form)
            d.handler = handler_equal_or_step;
    }
    // A try block whose statements are executed ones the runner runs itself and else_trys, none of them
    // flagged but the members of "or" chains it tests itself, and whose jumps all land inside it, can only be
    // left through its own try_end (or by the run ending): it needs no entry on the loop stack. The runner
    // marks it open instead, so that a failure inside it at the top level jumps as inside any block.
    for (int i = 0; i < count; ++i) {
        if (decoded[i].handler != handler_try_close) continue;
        const int head_index = static_cast<int>(decoded[i].operand[0]);
        if (operations[head_index].opcode_word != op_try_begin || operations[i].opcode_word != op_try_end)
            continue;
        bool plain = true;
        for (int k = head_index + 1; k < i && plain; ++k) {
            const Decoded_statement& s = decoded[k];
            const bool executed = s.handler >= local_form ||
                                  (s.handler >= first_storing_handler && s.handler <= handler_set_slot &&
                                   s.handler != handler_store_parameter) ||
                                  s.handler == handler_or_member ||
                                  s.handler == handler_or_compare; // a chain's member never fails
            const bool branch = s.handler == handler_else_try && operations[k].opcode_word == op_else_try;
            plain = (executed || branch) && s.jump_target > head_index && s.jump_target <= i;
        }
        if (!plain) continue;
        decoded[head_index].handler = handler_try_open;
        decoded[i].handler = handler_try_shut;
    }
}

// Runs at every script call: defined here, where all its callers are, so that it is inlined.
[[gnu::always_inline]] inline void Statement_block::start_locals(std::int64_t* locals) const {
    clear_locals(locals, local_extent);
    if (!constants.empty())
        std::memcpy(locals + local_extent, constants.data(), constants.size() * sizeof *locals);
}

int Statement_block::first_loop_value(std::int64_t* locals, const Operation& op) {
    switch (op.opcode()) {
    case op_loop_range:
        return low_word(operand(op, locals, 1));
    case op_loop_range_backwards:
        return wrapping_add(low_word(operand(op, locals, 2)), -1);
    case op_loop_parties:
        return next_party_in_use(-1);
    case op_loop_agents:
        return next_agent(op, locals, -1);
    case op_loop_prop_instances:
        return next_mission_object(op, locals, -1);
    default: // attached parties: an index into the list
        return 0;
    }
}

int Statement_block::next_loop_value(std::int64_t* locals, const Operation& op, int value) {
    switch (op.opcode()) {
    case op_loop_range_backwards:
        return wrapping_add(value, -1);
    case op_loop_parties:
        return next_party_in_use(value);
    case op_loop_agents:
        return next_agent(op, locals, value);
    case op_loop_prop_instances:
        return next_mission_object(op, locals, value);
    default: // ranges counting up and attached-party indices
        return wrapping_add(value, 1);
    }
}

void Statement_block::store_loop_value(std::int64_t* locals, const Operation& op, int value) {
    if (op.opcode() == op_loop_attached_parties) {
        const int party = low_word(operand(op, locals, 1));
        const bool listed = !vm_operand_fault && value >= 0 && value < attached_party_count(party);
        op.store_to_lvalue(locals, listed ? attached_party_id(party, value) : 0);
        return;
    }
    op.store_to_lvalue(locals, value);
}

bool Statement_block::loop_continues(std::int64_t* locals, const Loop_stack& stack) {
    if (stack.depth == 0) return false;
    const Loop_stack::Entry& top = stack.entries[stack.depth - 1];
    const Operation& op = operations[top.statement];
    const std::int32_t v = top.value;
    vm_operand_fault = 0;
    bool continues = false;
    switch (op.opcode()) {
    case op_loop_range:
        continues = v < low_word(operand(op, locals, 2));
        break;
    case op_loop_range_backwards:
        continues = v >= low_word(operand(op, locals, 1));
        break;
    case op_loop_parties:
        continues = v < party_id_count();
        break;
    case op_loop_agents:
        continues = v < agent_count();
        break;
    case op_loop_prop_instances:
        continues = v < mission_object_count();
        break;
    case op_loop_attached_parties: {
        const int party = low_word(operand(op, locals, 1));
        continues = !vm_operand_fault && check_party_id(party) && v < attached_party_count(party);
        break;
    }
    default:
        break;
    }
    return continues && !vm_operand_fault;
}

void Statement_block::end_try(std::int64_t* locals, Loop_stack& stack, int& i) {
    ++i;
    if (stack.depth == 0) return; // an unmatched try_end
    Loop_stack::Entry& top = stack.entries[stack.depth - 1];
    const Operation& op = operations[top.statement];
    if (op.opcode() == op_try_begin) {
        --stack.depth;
        return;
    }
    top.value = next_loop_value(locals, op, top.value);
    if (loop_continues(locals, stack)) {
        store_loop_value(locals, op, top.value);
        if (!vm_operand_fault) {
            i = top.statement + 1;
            return;
        }
    }
    --stack.depth;
}

void Statement_block::resolve_jumps() {
    if (resolved) return;
    decoded_for = 0;
    struct Open_block {
        int opening;
        int marker;
    };
    Open_block open[max_open_blocks];
    int depth = 0;
    int too_deep_at = -1; // the first statement opening a block beyond the loop stack
    for (int i = 0; i < count; ++i) {
        Operation& op = operations[i];
        const std::int32_t word = op.opcode_word;
        vm_current_statement = i;
        if (opens_block(word)) {
            if (depth < max_open_blocks) open[depth] = {i, i};
            ++depth;
            if (depth > loop_stack_capacity && too_deep_at < 0) too_deep_at = i;
        } else if (word == op_else_try) {
            if (depth == 0) {
                report_script_error("Warning: Unmatched else_try.");
            } else if (depth <= max_open_blocks) {
                Open_block& block = open[depth - 1];
                for (int k = block.marker + 1; k < i; ++k)
                    if (operations[k].jump_target == -1) operations[k].jump_target = i;
                block.marker = i;
            }
        } else if (word == op_try_end) {
            if (depth == 0) {
                if (config.enable_edit_mode) report_script_error("Warning: Unmatched try_end");
            } else {
                if (depth <= max_open_blocks) {
                    const Open_block& block = open[depth - 1];
                    for (int k = block.opening; k < i; ++k)
                        if (operations[k].jump_target == -1) operations[k].jump_target = i;
                }
                --depth;
            }
        }
    }
    for (int i = 0; i < count; ++i)
        if (operations[i].jump_target == -1) operations[i].jump_target = count;
    // The runner's loop stack holds 128 open blocks; deeper blocks would close the wrong ones.
    nesting_refused = too_deep_at >= 0;
    if (nesting_refused) {
        vm_current_statement = too_deep_at;
        report_script_error_format(
            "SCRIPT ERROR: try blocks and loops nested more than %d deep; block not run",
            loop_stack_capacity);
    }
    resolved = true;
}

bool Statement_block::run(int id) {
    static const std::int32_t no_parameters = 0;
    Script_context context;
    context.id_word = id;
    context.parameter_count = &no_parameters;
    return run_with_context(context);
}

bool Statement_block::run_with_context(const Script_context& context) {
    if (vm_game_left) [[unlikely]]
        return false;
    vm_error_flag = 0;
    if (!resolved) {
        resolve_jumps();
        if (vm_error_flag > 0) report_block_name(name);
    }
    vm_error_flag = 0;
    vm_or_chain = 0;
    if (nesting_refused) return false;
    if (decoded_for != opcode_table_generation()) decode();
    Local_frame frame;
    if (!frame.cells) [[unlikely]]
        return run_on_machine_stack(context);
    if (context.breakpoint != -1) [[unlikely]] {
        start_locals(frame.cells);
        return run_debugged(context, frame.cells);
    }
    start_locals(frame.cells);
    Game_session* session = nullptr;
    return run_statements(this, context, frame.cells, session);
}

bool Statement_block::run_on_machine_stack(const Script_context& context) {
    std::int64_t locals[local_variable_count];
    start_locals(locals);
    if (context.breakpoint != -1) return run_debugged(context, locals);
    Game_session* session = nullptr;
    return run_statements(this, context, locals, session);
}

bool Statement_block::execute_operation(std::int64_t* locals, int i, const Script_context& context) {
    int error = 0;
    const bool result = execute_statement(operations[i], locals, context, error);
    if (error > 0) [[unlikely]]
        report_block_name(name);
    return result;
}

// Dispatch jumps from each handler straight to the next one (computed goto), so each handler has a
// branch of its own to predict. A handler runs what the executor would for the statement (decode,
// body, negation, the failure jump) and then what the loop does after every statement.
bool Statement_block::run_statements(Statement_block* block, const Script_context& context,
                                     std::int64_t* locals, Game_session*& caller_session) {
    namespace arithmetic = script_arithmetic;
    // Both tables come from the one list of handlers: the plain forms, then the local forms at
    // handler + local_form. While an "or" chain is open, the executed statements are skipped (those
    // decoded to a handler here, the others by their Operation); control statements run whatever the
    // chain holds.
#define LOCAL_FORM_ENTRY_0(label) &&through_operation
#define LOCAL_FORM_ENTRY_2(label) &&label##_local
#define LOCAL_FORM_ENTRY_3(label) &&label##_local
#define CHAIN_ENTRY_own(label, name) &&label
#define CHAIN_ENTRY_through(label, name)                                                                     \
    (skipped_in_chain(handler_##name) ? &&chain_skip : &&through_operation)
#define PLAIN_ENTRY(name, label, reads, chain) &&label,
#define LOCAL_ENTRY(name, label, reads, chain) LOCAL_FORM_ENTRY_##reads(label),
#define CHAIN_ENTRY(name, label, reads, chain) CHAIN_ENTRY_##chain(label, name),
#define CHAIN_LOCAL_ENTRY(name, label, reads, chain) &&chain_skip,
    static const void* const handlers[] = {SORV_STATEMENT_HANDLERS(PLAIN_ENTRY)
                                               SORV_STATEMENT_HANDLERS(LOCAL_ENTRY)};
    // Every local form is an executed statement, skipped in its chain as its Operation would skip it.
    static const void* const chain_handlers[] = {SORV_STATEMENT_HANDLERS(CHAIN_ENTRY)
                                                     SORV_STATEMENT_HANDLERS(CHAIN_LOCAL_ENTRY)};
#undef LOCAL_FORM_ENTRY_0
#undef LOCAL_FORM_ENTRY_2
#undef LOCAL_FORM_ENTRY_3
#undef CHAIN_ENTRY_own
#undef CHAIN_ENTRY_through
#undef PLAIN_ENTRY
#undef LOCAL_ENTRY
#undef CHAIN_ENTRY
#undef CHAIN_LOCAL_ENTRY
    static_assert(sizeof handlers / sizeof handlers[0] == 2 * handler_count);
    static_assert(sizeof chain_handlers / sizeof chain_handlers[0] == 2 * handler_count);

    Loop_stack stack;
    // The innermost open block is kept out of the stack's memory while this loop runs it: its
    // statement (-1 when none is open, so that one compare answers both "is a block open" and "is it
    // this one") and its loop value, which its memory entry holds only after STORE_OPEN. Anything else
    // that reads or changes the stack gets it written back first and is read again after (LOAD_OPEN).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    // gcc gives the statement a register of its own (a placement hint only: the variable is an ordinary
    // one wherever it lives), so that a loop's step reaches the body from it and the next statement waits
    // on no load through the one running.
    register std::int64_t open_head asm("r15") = -1;
#else
    std::int64_t open_head = -1;
#endif
    std::int32_t open_value = 0;
    // Whether a try block kept without the loop stack is open (at most one is): 0 when one is, -1 (every
    // bit set) when none is, so that open_head & no_plain_try is negative exactly when no block is open.
    std::int64_t no_plain_try = -1;
    bool block_result; // set where the run ends: a run goes on only while its result is true
    // In memory (volatile): it is only ever stored on the hot paths, so the registers go to values read.
    volatile bool else_flag = true;
    const Decoded_statement* code = block->decoded.get();
    const Decoded_statement* d = code; // the statement running; code[count] ends the run
    Deferred_words words;
    // Only statements through their Operation, script calls, the chain members tested here and the
    // statements skipped in a chain open or close one; every run starts with none open (its caller
    // clears the chain before it).
    const void* const* table = handlers;
    std::int64_t parameters[max_operands - 1]; // of a script this run calls through run_with_context
    Game_session* session = caller_session;    // kept in a register; the caller's again at the end
    Slot_cache slot_cache;
    // The soldier whose record the last item read over local cells found, by the low word of its troop
    // cell (none kept: a key no low word makes). Forgotten with the slot cache: only statements through
    // an Operation or a script call change the game, its troops or whether a troop is a hero.
    constexpr std::uint64_t no_item_troop = ~std::uint64_t{0};
    std::uint64_t item_troop = no_item_troop;
    const Troop* item_record = nullptr;
    // A ready callee runs in this loop: its caller's state waits in a call frame, and the block, the
    // statements, the locals, the context and the loop stack become the callee's until it ends.
    const Script_context* run_context = &context; // another while a callee runs
    bool called = false;                          // the result of the script call that just ended

#define NEXT() goto* table[d->handler]
#define INDEX() static_cast<int>(d - code)
#define STORE_OPEN()                                                                                         \
    do {                                                                                                     \
        if (stack.depth > 0) stack.entries[stack.depth - 1].value = open_value;                              \
    } while (0)
#define LOAD_OPEN()                                                                                          \
    do {                                                                                                     \
        if (stack.depth > 0) {                                                                               \
            open_head = stack.entries[stack.depth - 1].statement;                                            \
            open_value = stack.entries[stack.depth - 1].value;                                               \
        } else {                                                                                             \
            open_head = -1;                                                                                  \
        }                                                                                                    \
    } while (0)
// A push onto a full stack is ignored, as Loop_stack::push ignores it.
#define PUSH_OPEN(statement, value)                                                                          \
    do {                                                                                                     \
        if (stack.depth < loop_stack_capacity) {                                                             \
            STORE_OPEN();                                                                                    \
            open_head = (statement);                                                                         \
            open_value = (value);                                                                            \
            stack.entries[stack.depth++] = {static_cast<std::int32_t>(open_head), open_value};               \
        }                                                                                                    \
    } while (0)
#define POP_OPEN()                                                                                           \
    do {                                                                                                     \
        --stack.depth;                                                                                       \
        LOAD_OPEN();                                                                                         \
    } while (0)
// Whether no try block or loop is open: a statement failing then ends the block.
#define NO_BLOCK_OPEN() ((open_head & no_plain_try) < 0)
// The statement failed: the else flag drops, and outside any try block or loop the block ends.
#define FAILED()                                                                                             \
    do {                                                                                                     \
        else_flag = false;                                                                                   \
        if (NO_BLOCK_OPEN()) goto failed;                                                                    \
        d = jumped(d);                                                                                       \
    } while (0)
// An executed statement: the executor's words, the negation, then success or the failure jump.
#define EXECUTED(holds)                                                                                      \
    do {                                                                                                     \
        words.executed(d);                                                                                   \
        if ((holds) != (d->opcode_word < 0))                                                                 \
            ++d;                                                                                             \
        else                                                                                                 \
            FAILED();                                                                                        \
        NEXT();                                                                                              \
    } while (0)
// A store that holds: negated stores were left to their Operation when decoding.
#define STORING(expression)                                                                                  \
    do {                                                                                                     \
        STORE(expression);                                                                                   \
        words.executed(d);                                                                                   \
        ++d;                                                                                                 \
        NEXT();                                                                                              \
    } while (0)
#define CONDITION(expression) EXECUTED(expression)
// A test whose negation was settled when decoding.
#define HOLDING(holds)                                                                                       \
    do {                                                                                                     \
        words.executed(d);                                                                                   \
        if (holds)                                                                                           \
            ++d;                                                                                             \
        else                                                                                                 \
            FAILED();                                                                                        \
        NEXT();                                                                                              \
    } while (0)
// A member of an "or" chain tested here: one that holds, negation applied, opens the chain (its
// remaining members are skipped until the last closes it); one that does not goes on, as its Operation
// would.
#define CHAIN_MEMBER(opens)                                                                                  \
    do {                                                                                                     \
        words.executed(d);                                                                                   \
        if (opens) {                                                                                         \
            vm_or_chain = 1;                                                                                 \
            table = chain_handlers;                                                                          \
        }                                                                                                    \
        ++d;                                                                                                 \
        NEXT();                                                                                              \
    } while (0)
// After a statement run through its Operation or a script call: the block's name for an error it
// flagged, and the block's end when it failed outside any open block (ends) or the game was left.
// Every other way on leaves the block's result true: a run goes on only while it is.
#define STATEMENT_ENDED(ends)                                                                                \
    do {                                                                                                     \
        if (vm_error_flag > 0) [[unlikely]]                                                                  \
            report_block_name(block->name);                                                                  \
        if ((ends) || vm_game_left) goto failed;                                                             \
        NEXT();                                                                                              \
    } while (0)
// After a control statement: the "At" line for an error still flagged, as after any statement.
#define CONTROL_DONE()                                                                                       \
    do {                                                                                                     \
        if (words.error_flag() > 0) [[unlikely]] {                                                           \
            words.flush(code);                                                                               \
            report_block_name(block->name);                                                                  \
        }                                                                                                    \
        NEXT();                                                                                              \
    } while (0)

    // A called script taking its parameters first binds them before dispatch starts, as its
    // store_parameter statements would one by one (the same stores and interpreter words); one whose
    // parameter is missing stops the binding there and runs through its handler, which reports.
    // Given every parameter its leading stores name, with no error flagged (every entry clears it,
    // and a store into a local flags none), they are bound in one step.
    // A call that bound them itself leaves their interpreter words to the run; it binds them only
    // when no other statement reads a parameter, so no parameter store follows.
    if (context.parameters_bound) [[likely]] {
        d = code + block->bound_statements;
        words.bound(d - 1);
        NEXT();
    }
parameters_given:
    if (block->bound_statements > 0) {
        const int parameter_count = run_context->parameter_count ? *run_context->parameter_count : 0;
        if (parameter_count >= block->bound_parameters_needed && vm_error_flag <= 0) [[likely]] {
            const int bound = block->bound_statements;
            for (int k = 0; k < bound; ++k)
                locals[code[k].operand[0]] = run_context->parameters[code[k].operand[2]];
            d = code + bound;
            words.bound(d - 1);
        }
    }
    if (d->handler == handler_store_parameter) {
        const int parameter_count = run_context->parameter_count ? *run_context->parameter_count : 0;
        do {
            const int n = d->detail == op_store_parameter - op_store_parameter_1
                              ? wrapping_add(low_word(read_plain(*d, 1, locals, session)), -1)
                              : d->detail;
            if (n < 0 || n >= parameter_count) break;
            store_plain(*d, locals, session, run_context->parameters[n]);
            words.control_clearing_fault(d);
            ++d;
            if (words.error_flag() > 0) [[unlikely]] {
                words.flush(code);
                report_block_name(block->name);
            }
        } while (d->handler == handler_store_parameter);
    }
    NEXT();

try_begin:
    words.control(d);
    else_flag = true;
    PUSH_OPEN(d->operand[0], 0);
    ++d;
    CONTROL_DONE();

// A try block kept without the loop stack: the same words and else flag as try_begin. A full stack
// ignores the push of any try_begin, whose try_end then closes what is open: the plain try_begin goes
// that way too.
try_open:
    if (stack.depth >= loop_stack_capacity) [[unlikely]]
        goto try_begin;
    words.control(d);
    else_flag = true;
    no_plain_try = 0;
    ++d;
    CONTROL_DONE();

try_shut:
    if (no_plain_try) [[unlikely]]
        goto try_close;
    words.control(d);
    else_flag = true;
    no_plain_try = -1;
    ++d;
    CONTROL_DONE();

// The try_end of a try block, when the block open is the one it closes by position; any other block
// (flagged statements and failure jumps can make it so) goes to try_end.
try_close:
    if (open_head != d->operand[0]) [[unlikely]]
        goto try_end;
    words.control(d);
    else_flag = true;
    POP_OPEN();
    ++d;
    CONTROL_DONE();

// A branch after one that ran to its end is skipped; otherwise the else flag rises and it runs.
else_try:
    words.control(d);
    if (else_flag) {
        d = jumped(d);
    } else {
        else_flag = true;
        ++d;
    }
    CONTROL_DONE();

// A counting loop over plain cells: its first value stored, then the body or, when the range is
// empty, the try_end that closes it (which steps past the end and pops it). The cells were plain when
// decoded, so no operand can fault; a full stack is left to the Operation's path.
loop_range : {
    if (stack.depth >= loop_stack_capacity) [[unlikely]]
        goto through_operation;
    words.control_clearing_fault(d);
    else_flag = true;
    const std::int32_t first = low_word(read_plain(*d, 1, locals, session));
    PUSH_OPEN(INDEX(), first);
    store_plain(*d, locals, session, first);
    if (first < low_word(read_plain(*d, 2, locals, session)))
        ++d;
    else
        d = jumped(d);
    CONTROL_DONE();
}

try_end:
    words.control(d);
    else_flag = true;
    if (open_head < 0) { // an unmatched try_end
        ++d;
        CONTROL_DONE();
    } else {
        const Decoded_statement& head = code[open_head];
        if (head.handler == handler_try_begin || head.handler == handler_try_open) {
            POP_OPEN();
            ++d;
        } else if (head.handler == handler_loop_range) {
            // The loop's cells were plain when decoded: no operand can fault.
            words.clear_fault();
            open_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(open_value) + 1);
            if (open_value < static_cast<std::int32_t>(read_plain(head, 2, locals, session))) {
                store_plain(head, locals, session, open_value);
                d = &head + 1;
            } else {
                POP_OPEN();
                ++d;
            }
        } else if (head.handler == handler_loop_parties || head.handler == handler_loop_agents ||
                   head.handler == handler_loop_props) {
            // The next object in use while there is one, stored into a plain cell: no operand can fault.
            words.clear_fault();
            std::int32_t next = open_value; // a copy, so that the loop's own stays in a register
            if (next_object_in_use(head, locals, next)) {
                open_value = next;
                store_plain(head, locals, session, next);
                d = &head + 1;
            } else {
                POP_OPEN();
                ++d;
            }
        } else if (head.handler == handler_loop_attached && attached_loop_party_in_use(head, locals)) {
            // The next attached party while there is one, stored into a plain cell: no operand can fault.
            words.clear_fault();
            const std::int32_t next = wrapping_add(open_value, 1);
            if (next_attached_party(head, locals, next)) {
                open_value = next;
                d = &head + 1;
            } else {
                POP_OPEN();
                ++d;
            }
        } else if (head.handler == handler_loop_agents_near && agent_loop_register_valid(head, locals)) {
            // The next agent within the radius while there is one, stored into a plain cell: no operand
            // can fault.
            words.clear_fault();
            std::int32_t next = open_value;
            if (next_agent_near(head, locals, next)) {
                open_value = next;
                store_plain(head, locals, session, next);
                d = &head + 1;
            } else {
                POP_OPEN();
                ++d;
            }
        } else {
            words.flush(code);
            int next = INDEX();
            vm_current_statement = next;
            STORE_OPEN();
            block->end_try(locals, stack, next);
            LOAD_OPEN();
            d = code + next;
        }
        CONTROL_DONE();
    }

// The try_end of a counting loop over local cells, when the innermost open block is its head: the
// step needs no stack memory while the loop goes on.
loop_next : {
    if (open_head != d->operand[0]) [[unlikely]]
        goto try_end;
    words.control_clearing_fault(d); // the loop's cells are locals: no operand can fault
    else_flag = true;
    open_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(open_value) + 1);
    if (open_value < static_cast<std::int32_t>(locals[d->operand[2]])) {
        locals[d->operand[1]] = open_value;
        d = code + open_head + 1; // the body, as jumped(d), without a load through d
    } else {
        POP_OPEN();
        ++d;
    }
    CONTROL_DONE();
}

// The handlers with a local form, written once over the operands they read (A, B, C), the store
// into operand 0 (STORE) and the ordering tests (ORDERED: its local form reads no negation flag, which
// decoding settled); each runs once over plain cells and once over local cells only.
#define LOCAL_FORM_HANDLERS(X)                                                                               \
    X(assign, STORING(B))                                                                                    \
    X(add, STORING(arithmetic::add(A, B)))                                                                   \
    X(subtract, STORING(arithmetic::subtract(A, B)))                                                         \
    X(multiply, STORING(arithmetic::multiply(A, B)))                                                         \
    X(divide, {                                                                                              \
        const std::int64_t b = B;                                                                            \
        if (b == 0) goto through_operation; /* the body stores its stand-in and warns */                     \
        STORING(arithmetic::divide(A, b));                                                                   \
    })                                                                                                       \
    X(modulo, {                                                                                              \
        const std::int64_t b = B;                                                                            \
        if (b == 0) goto through_operation;                                                                  \
        STORING(arithmetic::remainder(A, b));                                                                \
    })                                                                                                       \
    X(minimum, STORING(arithmetic::minimum(A, B)))                                                           \
    X(maximum, STORING(arithmetic::maximum(A, B)))                                                           \
    X(bit_or, STORING(A | B))                                                                                \
    X(bit_and, STORING(A& B))                                                                                \
    X(add_of, STORING(arithmetic::add(B, C)))                                                                \
    X(subtract_of, STORING(arithmetic::subtract(B, C)))                                                      \
    X(multiply_of, STORING(arithmetic::multiply(B, C)))                                                      \
    X(divide_of, {                                                                                           \
        const std::int64_t c = C;                                                                            \
        if (c == 0) goto through_operation;                                                                  \
        STORING(arithmetic::divide(B, c));                                                                   \
    })                                                                                                       \
    X(modulo_of, {                                                                                           \
        const std::int64_t c = C;                                                                            \
        if (c <= 0) goto through_operation; /* no result: the destination keeps its value */                 \
        STORING(B % c);                                                                                      \
    })                                                                                                       \
    X(or_of, STORING(B | C))                                                                                 \
    X(and_of, STORING(B& C))                                                                                 \
    X(greater_or_equal, ORDERED(A >= B))                                                                     \
    X(equal, CONDITION(A == B))                                                                              \
    X(greater, ORDERED(A > B))                                                                               \
    X(in_range, {                                                                                            \
        const std::int64_t value = A;                                                                        \
        CONDITION(B <= value && value < C);                                                                  \
    })                                                                                                       \
    X(get_slot, {                                                                                            \
        const Slot_array* slots = slot_cache.find(d->detail, low_word(B));                                   \
        if (!slots) goto through_operation; /* the validator reports */                                      \
        STORING(slots->get(C));                                                                              \
    })                                                                                                       \
    X(slot_equal, {                                                                                          \
        const Slot_array* slots = slot_cache.find(d->detail, low_word(A));                                   \
        if (!slots) goto through_operation;                                                                  \
        const std::int64_t slot = B;                                                                         \
        EXECUTED(is_slot_number(slot) && slots->get(slot) == C);                                             \
    })                                                                                                       \
    X(slot_at_least, {                                                                                       \
        const Slot_array* slots = slot_cache.find(d->detail, low_word(A));                                   \
        if (!slots) goto through_operation;                                                                  \
        const std::int64_t slot = B;                                                                         \
        EXECUTED(is_slot_number(slot) && slots->get(slot) >= C);                                             \
    })                                                                                                       \
    X(set_slot, {                                                                                            \
        Slot_array* slots = slot_cache.find(d->detail, low_word(A));                                         \
        if (!slots) goto through_operation;                                                                  \
        slots->set(B, C); /* a slot number out of range changes nothing */                                   \
        EXECUTED(true);                                                                                      \
    })                                                                                                       \
    X(or_compare, {                                                                                          \
        const std::int64_t a = A;                                                                            \
        const std::int64_t b = B;                                                                            \
        CHAIN_MEMBER((d->chained >> ((a > b) - (a < b) + 1)) & 1);                                           \
    })
#define PLAIN_FORM(label, body)                                                                              \
    label : { body; }
#define LOCAL_FORM(label, body)                                                                              \
    label##_local : {                                                                                        \
        body;                                                                                                \
    }
#define A read_plain(*d, 0, locals, session)
#define B read_plain(*d, 1, locals, session)
#define C read_plain(*d, 2, locals, session)
#define STORE(value) store_plain(*d, locals, session, (value))
#define ORDERED(expression) CONDITION(expression)
    LOCAL_FORM_HANDLERS(PLAIN_FORM)
#undef A
#undef B
#undef C
#undef STORE
#undef ORDERED
#define A locals[d->operand[0]]
#define B locals[d->operand[1]]
#define C locals[d->operand[2]]
#define STORE(value) (locals[d->operand[0]] = (value))
#define ORDERED(expression) HOLDING(expression)
    LOCAL_FORM_HANDLERS(LOCAL_FORM)
#undef ORDERED

// Control statements: they run whatever the "or" chain holds.
#undef A
#undef B
#undef C
#undef STORE
#undef LOCAL_FORM_HANDLERS
#undef PLAIN_FORM
#undef LOCAL_FORM
store_parameter : {
    const int n = d->detail == op_store_parameter - op_store_parameter_1
                      ? wrapping_add(low_word(read_plain(*d, 1, locals, session)), -1)
                      : d->detail;
    const int parameter_count = run_context->parameter_count ? *run_context->parameter_count : 0;
    if (n < 0 || n >= parameter_count) goto through_operation; // the check reports
    words.control_clearing_fault(d);
    store_plain(*d, locals, session, run_context->parameters[n]);
    ++d;
    CONTROL_DONE();
}
through_operation : {
    words.flush(code);
    slot_cache.forget();
    item_troop = no_item_troop;
    int i = INDEX();
    vm_current_statement = i;
    // A plain copy: the statement takes the flag by reference, and the runner's own is volatile.
    bool else_copy = else_flag;
    STORE_OPEN();
    const bool statement_result = block->run_statement(*run_context, locals, stack, i, else_copy);
    LOAD_OPEN();
    else_flag = else_copy;
    table = vm_or_chain ? chain_handlers : handlers;
    session = nullptr;
    d = code + i;
    STATEMENT_ENDED(!statement_result && NO_BLOCK_OPEN());
}

// The run's end: past its last statement (its result true) or by a failure that ends it.
failed:
    block_result = false;
    goto finished;
done:
    block_result = true;
finished:
    words.flush(code);
    if (run_context != &context) goto return_to_caller;
    caller_session = session;
    return block_result;

// A callee run in this loop ended: its caller's state back, then the end of the call statement.
return_to_caller : {
    called = block_result;
    const Call_frame& frame = *--next_free_frame;
    stack.depth = frame.open_blocks;
    if (block->pushes_open_blocks) keep_open_blocks(stack.entries, frame.open, frame.open_blocks);
    LOAD_OPEN();
    block = frame.block;
    code = frame.code;
    d = frame.call;
    locals = frame.locals;
    run_context = frame.caller_context;
    else_flag = frame.else_flag;
    no_plain_try = -1;
    goto call_ended;
}

// The words of the call statement, which a callee binding its parameters in this loop replaces with its
// own before anything reads them.
#define CALL_WORDS()                                                                                         \
    do {                                                                                                     \
        vm_current_statement = INDEX();                                                                      \
        vm_current_opcode = op_call_script;                                                                  \
    } while (0)
// The caller's state handed over to a callee that runs in this loop, with its result true and no block
// open.
#define ENTER_CALLEE()                                                                                       \
    do {                                                                                                     \
        block = &callee_block;                                                                               \
        locals = cells;                                                                                      \
        run_context = &frame->context;                                                                       \
        stack.depth = 0;                                                                                     \
        open_head = -1;                                                                                      \
        else_flag = true;                                                                                    \
        no_plain_try = -1;                                                                                   \
        table = handlers;                                                                                    \
    } while (0)
call_script : {
    words.flush_flags();
    slot_cache.forget();
    item_troop = no_item_troop;
    vm_operand_fault = 0;
    const std::int64_t script = read_plain(*d, 0, locals, session);
    called = false; // a script that does not exist or a call too deep fails silently
    if (static_cast<std::uint64_t>(script) < static_cast<std::uint64_t>(script_table.count) &&
        run_context->depth < max_script_call_depth) {
        const std::int32_t parameter_count = d->detail;
        const Decoded_operand* parameter = block->call_parameters.data() + d->operand[1];
        // script_call_breakpoint's answer, without its call while nobody debugs.
        const Game* const game = current_game;
        const std::int32_t breakpoint = step_into_call || (game && game->script_debugging)
                                            ? script_call_breakpoint(static_cast<int>(script))
                                            : -1;
        Statement_block& callee_block = script_table.scripts[script].block;
        // run_with_context's steps for a callee that is ready to run (resolved, decoded, a frame
        // free, no breakpoint), and then the callee's first statement in this loop; any other goes
        // through run_with_context. Only a block that runs is decoded, so a block decoded since its
        // jumps were resolved is not one refused for nesting too deep.
        Call_frame* const frame = next_free_frame;
        if (breakpoint == -1 && callee_block.resolved &&
            callee_block.decoded_for == opcode_table_generation() && frame != frames_end && !vm_game_left)
            [[likely]] {
            vm_error_flag = 0;
            vm_or_chain = 0;
            next_free_frame = frame + 1;
            std::int64_t* const cells = frame->cells;
            callee_block.start_locals(cells);
            frame->context.id_word = run_context->id_word;
            frame->context.depth = run_context->depth + 1;
            const bool binds =
                callee_block.binds_every_parameter && parameter_count >= callee_block.bound_parameters_needed;
            frame->context.parameters_bound = binds;
            // A call runs with the block's result true and no try block kept off the loop stack open
            // (those hold executed statements only): both are so again at the return.
            frame->block = block;
            frame->code = code;
            frame->call = d;
            frame->locals = locals;
            frame->caller_context = run_context;
            frame->else_flag = else_flag;
            // A callee that pushes no block leaves the caller's open ones where they are.
            STORE_OPEN();
            frame->open_blocks = stack.depth;
            if (callee_block.pushes_open_blocks) keep_open_blocks(frame->open, stack.entries, stack.depth);
            code = callee_block.decoded.get();
            if (binds) [[likely]] {
                // The callee reads its parameters only in its leading stores: their cells take the
                // values from this statement's operands, and no parameter list is made.
                const Decoded_statement* bound = code;
                const Decoded_statement* const bound_end =
                    code + callee_block.bound_statements; // one or more
                do {
                    const Decoded_operand& p = parameter[bound->operand[2]];
                    cells[bound->operand[0]] = read_cell(p.kind, p.value, locals, session);
                } while (++bound != bound_end);
                ENTER_CALLEE();
                d = bound_end;
                words.bound(d - 1);
                NEXT();
            }
            frame->parameter_count = parameter_count;
            read_parameters(parameter, parameter_count, frame->parameters, locals, session);
            CALL_WORDS();
            ENTER_CALLEE();
            d = code;
            goto parameters_given;
        }
        CALL_WORDS();
        Script_context callee;
        callee.id_word = run_context->id_word;
        callee.depth = run_context->depth + 1;
        callee.parameter_count = &parameter_count;
        callee.parameters = parameters;
        callee.breakpoint = breakpoint;
        read_parameters(parameter, parameter_count, parameters, locals, session);
        called = callee_block.run_with_context(callee);
        session = nullptr;
    } else {
        CALL_WORDS();
    }
    table = vm_or_chain ? chain_handlers : handlers;
}
#undef CALL_WORDS
#undef ENTER_CALLEE
// The dispatch table follows the "or" chain wherever it changes (a statement through its Operation, a
// script call), so a callee run in this loop hands back the one the chain it left needs.
call_ended:
    if (called) {
        ++d;
    } else {
        else_flag = false;
        d = jumped(d);
    }
    STATEMENT_ENDED(!called && open_head < 0);

// The handlers below sit after the run's end, so that adding them moves none of the code above.

// A loop over the objects in use: the first one (the count when there is none) on the stack and in the
// plain cell, then the body or, when there is none, the try_end that closes it. A full stack is left
// to the Operation's path.
loop_parties:
loop_agents:
loop_props : {
    if (stack.depth >= loop_stack_capacity) [[unlikely]]
        goto through_operation;
    words.control_clearing_fault(d);
    else_flag = true;
    std::int32_t first = -1;
    const bool some = next_object_in_use(*d, locals, first);
    PUSH_OPEN(INDEX(), first);
    store_plain(*d, locals, session, first);
    if (some)
        ++d;
    else
        d = jumped(d);
    CONTROL_DONE();
}

// A loop counting down over plain cells: its first value (the upper bound less one) stored, then the
// body or, when that value is under the lower bound, the try_end that closes it. The lower bound is
// read after the store, as the Operation reads it. Neither it nor its step is marked cold: gcc then
// moved the deferred words of every handler out of their register.
loop_down : {
    if (stack.depth >= loop_stack_capacity) [[unlikely]]
        goto through_operation;
    words.control_clearing_fault(d);
    else_flag = true;
    const std::int32_t first = wrapping_add(low_word(read_plain(*d, 2, locals, session)), -1);
    PUSH_OPEN(INDEX(), first);
    store_plain(*d, locals, session, first);
    if (first >= low_word(read_plain(*d, 1, locals, session)))
        ++d;
    else
        d = jumped(d);
    CONTROL_DONE();
}

// The try_end of a loop counting down, when the innermost open block is its head: the value one less,
// tested against the head's lower bound read anew, stored while the loop goes on.
loop_down_step : {
    if (open_head != d->operand[0]) [[unlikely]]
        goto try_end;
    words.control_clearing_fault(d); // the loop's cells were plain when decoded: no operand can fault
    else_flag = true;
    const Decoded_statement* const body = jumped(d);
    open_value = wrapping_add(open_value, -1);
    if (open_value >= low_word(read_plain(body[-1], 1, locals, session))) {
        store_plain(body[-1], locals, session, open_value);
        d = body;
    } else {
        POP_OPEN();
        ++d;
    }
    CONTROL_DONE();
}

// A loop over the parties attached to a party in use: the index 0 on the stack, the first one's id (0
// when there is none) in the plain cell, then the body or the try_end that closes it. A party not in
// use, and a full stack, are left to the Operation's path.
loop_attached : {
    if (stack.depth >= loop_stack_capacity || !attached_loop_party_in_use(*d, locals)) [[unlikely]]
        goto through_operation;
    words.control_clearing_fault(d);
    else_flag = true;
    PUSH_OPEN(INDEX(), 0);
    if (start_attached_loop(*d, locals))
        ++d;
    else
        d = jumped(d);
    CONTROL_DONE();
}

// A loop over the agents within a radius of a valid position register: the first one (the count when
// there is none) on the stack and in the plain cell, then the body or the try_end that closes it. An
// invalid register, and a full stack, are left to the Operation's path.
loop_agents_near : {
    if (stack.depth >= loop_stack_capacity || !agent_loop_register_valid(*d, locals)) [[unlikely]]
        goto through_operation;
    words.control_clearing_fault(d);
    else_flag = true;
    std::int32_t first = -1;
    const bool some = next_agent_near(*d, locals, first);
    PUSH_OPEN(INDEX(), first);
    store_plain(*d, locals, session, first);
    if (some)
        ++d;
    else
        d = jumped(d);
    CONTROL_DONE();
}

// An object's field into a plain cell, or a test of an object, by the opcode's read; any case but
// the plain one (the read refuses it) runs the body, which reports it.
read_object : {
    std::int64_t value = 0;
    const Object_read read = object_reads[d->opcode_word & opcode_mask];
    if (!read(read_plain(*d, 1, locals, session), read_plain(*d, 2, locals, session), value)) [[unlikely]]
        goto through_operation;
    store_plain(*d, locals, session, value);
    words.executed(d);
    ++d;
    NEXT();
}
test_object : {
    std::int64_t value = 0;
    const Object_read read = object_reads[d->opcode_word & opcode_mask];
    if (!read(read_plain(*d, 0, locals, session), read_plain(*d, 1, locals, session), value)) [[unlikely]]
        goto through_operation;
    EXECUTED(value != 0);
}

// The same over local cells only (a literal in a cell of its own).
read_object_local : {
    const Object_read read = object_reads[d->opcode_word & opcode_mask];
    if (!read(locals[d->operand[1]], locals[d->operand[2]], locals[d->operand[0]])) [[unlikely]]
        goto through_operation;
    words.executed(d);
    ++d;
    NEXT();
}
test_object_local : {
    std::int64_t value = 0;
    const Object_read read = object_reads[d->opcode_word & opcode_mask];
    if (!read(locals[d->operand[0]], locals[d->operand[1]], value)) [[unlikely]]
        goto through_operation;
    EXECUTED(value != 0);
}

// The try_end of a counting loop over other plain cells, when the innermost open block is its head: the
// head's operands read anew each pass, as try_end reads them.
loop_step : {
    if (open_head != d->operand[0]) [[unlikely]]
        goto try_end;
    words.control_clearing_fault(d); // the loop's cells were plain when decoded: no operand can fault
    else_flag = true;
    const Decoded_statement* const body = jumped(d);
    open_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(open_value) + 1);
    if (open_value < static_cast<std::int32_t>(read_plain(body[-1], 2, locals, session))) {
        store_plain(body[-1], locals, session, open_value);
        d = body;
    } else {
        POP_OPEN();
        ++d;
    }
    CONTROL_DONE();
}

// A troop's item kind by slot, read in place; an invalid troop runs the body, which reports it.
slot_item : {
    std::int64_t value = 0;
    if (!read_troop_slot_item(read_plain(*d, 1, locals, session), read_plain(*d, 2, locals, session), value))
        [[unlikely]]
        goto through_operation;
    store_plain(*d, locals, session, value);
    words.executed(d);
    ++d;
    NEXT();
}
slot_item_local : {
    if (static_cast<std::uint32_t>(locals[d->operand[1]]) != item_troop) [[unlikely]]
        goto slot_item_finding;
    locals[d->operand[0]] = soldier_slot_item(*item_record, locals[d->operand[2]]);
    words.executed(d);
    ++d;
    NEXT();
}
// The same for a troop other than the one kept: its record is kept for the next reads when a soldier's.
slot_item_finding : {
    const std::int64_t troop = locals[d->operand[1]];
    if (!read_troop_slot_item(troop, locals[d->operand[2]], locals[d->operand[0]])) [[unlikely]]
        goto through_operation;
    const Troop& record = current_game->troops[static_cast<std::uint32_t>(troop)];
    if (!record.is_hero()) {
        item_troop = static_cast<std::uint32_t>(troop);
        item_record = &record;
    }
    words.executed(d);
    ++d;
    NEXT();
}

// Tests over local cells whose failure lands on the try_end stepping a counting loop (loop_next): a
// failure while that loop is the innermost open block goes straight on to its step, which raises the
// else flag again; any other failure is the test's own.
at_least_or_step:
    words.executed(d);
    if (locals[d->operand[0]] >= locals[d->operand[1]]) {
        ++d;
        NEXT();
    }
    goto failed_to_step;
greater_or_step:
    words.executed(d);
    if (locals[d->operand[0]] > locals[d->operand[1]]) {
        ++d;
        NEXT();
    }
    goto failed_to_step;
equal_or_step:
    words.executed(d);
    if ((locals[d->operand[0]] == locals[d->operand[1]]) != (d->opcode_word < 0)) {
        ++d;
        NEXT();
    }
failed_to_step : {
    const Decoded_statement* const step = jumped(d);
    if (open_head != step->operand[0]) [[unlikely]] {
        FAILED();
        NEXT();
    }
    // The step as loop_next makes it while the loop goes on; its last step is loop_next's own. The test
    // ran as an executed statement: the error flag stays cleared and no "At" line can be owed.
    const std::int32_t next = static_cast<std::int32_t>(static_cast<std::uint32_t>(open_value) + 1);
    if (next >= static_cast<std::int32_t>(locals[step->operand[2]])) [[unlikely]] {
        d = step;
        NEXT();
    }
    words.control_after_executed(step);
    else_flag = true;
    open_value = next;
    locals[step->operand[1]] = next;
    d = code + open_head + 1; // the body, as jumped(step), without a load through step
    NEXT();
}

// A string register's steps, its registers literals in range: the emptiness test and the clear, and the
// copy of a short text that expands to itself; any other copy goes to the object test's path. They are
// laid out apart from the hot handlers (cold), so that adding them moves none of those.
string_empty:
    COLD_HANDLER;
    EXECUTED(session_at_hand(session).string_registers[d->operand[0]].is_empty());
string_clear:
    COLD_HANDLER;
    session_at_hand(session).string_registers[d->operand[0]].clear();
    EXECUTED(true);
string_copy:
    COLD_HANDLER;
    {
        qorString* const texts = session_at_hand(session).string_registers;
        if (!copy_short_plain_text(texts[d->operand[0]], texts[d->operand[1]])) [[unlikely]]
            goto test_object;
        EXECUTED(true);
    }

// An executed statement met while an "or" chain is open: skipped, its words as its Operation leaves
// them (the fault flag as it was); an unflagged one closes the chain.
chain_skip:
    words.flush(code);
    vm_current_statement = INDEX();
    vm_current_opcode = d->opcode_word;
    vm_error_flag = 0;
    if (!(d->opcode_word & or_next_flag)) {
        vm_or_chain = 0;
        table = handlers;
    }
    ++d;
    NEXT();

// A member of an "or" chain tested out of the loop, the negation applied to its answer; a case its test
// cannot say runs the Operation.
or_member : {
    const int holds = or_member_holds(*d, locals);
    if (holds < 0) [[unlikely]]
        goto through_operation;
    CHAIN_MEMBER((holds != 0) != (d->opcode_word < 0));
}

// The destination rewritten in place (a shift, clamp, absolute value or fixed-point scaling): the local
// form's operands are local cells, which the plain reads take as well.
reshape:
reshape_local:
    reshape_in_place(*d, locals);
    words.executed(d);
    ++d;
    NEXT();

#undef COLD_HANDLER
#undef NEXT
#undef INDEX
#undef STATEMENT_ENDED
#undef STORE_OPEN
#undef LOAD_OPEN
#undef PUSH_OPEN
#undef POP_OPEN
#undef FAILED
#undef NO_BLOCK_OPEN
#undef EXECUTED
#undef STORING
#undef CONDITION
#undef HOLDING
#undef CHAIN_MEMBER
#undef CONTROL_DONE
}

bool Statement_block::run_statement(const Script_context& context, std::int64_t* locals, Loop_stack& stack,
                                    int& i, bool& else_flag) {
    const Operation& op = operations[i];
    const int opcode = op.opcode();
    if (opcode >= first_executed_opcode && opcode != op_store_block_position) {
        const bool result = execute_operation(locals, i, context);
        if (result) {
            ++i;
        } else {
            else_flag = false;
            i = op.jump_target;
        }
        return result;
    }
    vm_current_opcode = opcode;
    bool result = true;
    run_control_statement(op, context, locals, stack, i, result, else_flag);
    return result;
}

void Statement_block::run_control_statement(const Operation& op, const Script_context& context,
                                            std::int64_t* locals, Loop_stack& stack, int& i,
                                            bool& statement_result, bool& else_flag) {
    const int opcode = op.opcode();
    auto fail = [&] {
        statement_result = false;
        else_flag = false;
        i = op.jump_target;
    };
    switch (opcode) {
    case op_try_end:
        else_flag = true;
        end_try(locals, stack, i);
        return;
    case op_try_begin:
        else_flag = true;
        stack.push(i, 0);
        ++i;
        return;
    case op_else_try:
        if (else_flag) {
            i = op.jump_target; // the branch before ran to its end
        } else {
            else_flag = true;
            ++i;
        }
        return;
    case op_loop_range:
    case op_loop_range_backwards:
    case op_loop_parties:
    case op_loop_agents:
    case op_loop_attached_parties:
    case op_loop_prop_instances: {
        else_flag = true;
        vm_operand_fault = 0;
        const int value = first_loop_value(locals, op);
        stack.push(i, value);
        if (!vm_operand_fault) store_loop_value(locals, op, value);
        if (vm_operand_fault)
            fail(); // the try_end finds the same fault and closes the loop
        else if (loop_continues(locals, stack))
            ++i;
        else
            i = op.jump_target;
        return;
    }
    case op_call_script:
        call_script(op, context, locals, i, statement_result, else_flag);
        return;
    case op_store_parameter_1:
    case op_store_parameter_2:
    case op_store_parameter: {
        vm_operand_fault = 0;
        int n = opcode - op_store_parameter_1;
        if (opcode == op_store_parameter) n = wrapping_add(low_word(operand(op, locals, 1)), -1);
        const int parameter_count = context.parameter_count ? *context.parameter_count : 0;
        if (!vm_operand_fault && check_script_parameter_id(n, parameter_count))
            op.store_to_lvalue(locals, context.parameters[n]);
        if (vm_operand_fault)
            fail();
        else
            ++i;
        return;
    }
    case op_store_block_position: {
        vm_operand_fault = 0;
        const int reg = low_word(operand(op, locals, 0));
        if (vm_operand_fault || !check_string_id(reg, tag_literal)) {
            fail();
            return;
        }
        // Built in the register itself, whose buffer a loop reuses.
        qorString& text = game_session().string_registers[reg];
        text = name;
        text.append_c_string(" line: ").append_int(i + 1);
        ++i;
        return;
    }
    default:
        if (opcode >= op_first_no_op && opcode <= op_last_no_op) {
            ++i;
            return;
        }
        fatal_error("invalid opcode %d", opcode);
    }
}

void Statement_block::call_script(const Operation& op, const Script_context& context, std::int64_t* locals,
                                  int& i, bool& statement_result, bool& else_flag) {
    vm_operand_fault = 0;
    const std::int64_t script = operand(op, locals, 0);
    if (vm_operand_fault || script < 0 || script >= script_table.count ||
        context.depth >= max_script_call_depth) {
        statement_result = false;
        else_flag = false;
        i = op.jump_target;
        return;
    }
    std::int32_t parameter_count = op.operand_count > 1 ? op.operand_count - 1 : 0;
    std::int64_t parameters[max_operands - 1];
    for (int k = 0; k < parameter_count; ++k)
        parameters[k] = operand(op, locals, k + 1);
    if (vm_operand_fault) {
        statement_result = false;
        else_flag = false;
        i = op.jump_target;
        return;
    }
    Script_context callee;
    callee.id_word = context.id_word;
    callee.depth = context.depth + 1;
    callee.parameter_count = &parameter_count;
    callee.parameters = parameters;
    callee.breakpoint = script_call_breakpoint(static_cast<int>(script));
    statement_result = script_table.scripts[script].block.run_with_context(callee);
    if (statement_result) {
        ++i;
    } else {
        else_flag = false;
        i = op.jump_target;
    }
}
