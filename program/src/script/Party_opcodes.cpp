// The troop stacks, names, flags, faction, AI values and attachments of campaign parties.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Achievement_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <climits>

// Carries out the script opcodes that read and change campaign parties. A body checks its ids
// before party_of fetches the record, and a refused id leaves the party unchanged. Many of the
// reading opcodes also have a second path, a read function that starts from party_read_in_use and
// returns false instead of reporting, which leaves the statement to the body. Body and read share
// one field type or helper, so both give the same value. Adding and removing troops answer in
// register 0, and register_party_opcodes ties the functions to their opcodes.
const Party* party_read_in_use(std::int64_t id) {
    const Game* const g = current_game;
    const std::int32_t party = static_cast<std::int32_t>(id);
    if (!g || static_cast<unsigned>(party) >= static_cast<unsigned>(g->parties.next_id)) return nullptr;
    const int slot = g->parties.find_slot(party);
    if (slot < 0) return nullptr;
    const Party& record = g->parties.record_of_slot(slot);
    return record.in_use == 1 ? &record : nullptr;
}

namespace {

constexpr int morale_achievement = 35;
constexpr int party_skill_count = 42;

Game& game() {
    return *current_game;
}

Party& party_of(std::int32_t id) {
    return game().parties.get(id);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- Fields

void set_extra_text(Opcode_call& call) { // 1605, 1669
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party) || !check_string_id(call.int_value(1), call.tag[1])) return;
    qorString text;
    // The text is expanded before the record is fetched. Two opcodes share this body, so the
    // opcode then picks the destination, and only the name opcode also raises name_set.
    app_globals.expand_template(text, string_tables.get_text(call.value[1], call.tag[1]).c_str());
    Party& record = party_of(party);
    if (call.op.opcode() == op_set_party_name) {
        record.name = text;
        record.name_set = 1;
    } else {
        record.extra_string = text;
    }
}

// Replaces one 4-bit part of ai_bits and keeps the rest. With shift 4, operand 20 is clamped to 15
// and bits 0x23 become 0xF3; with shift 0 the same operand gives 0x2F.
template <int shift> void set_ai_weight(Opcode_call& call) { // 1606, 1607
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    const std::int32_t weight = static_cast<std::int32_t>(std::clamp<std::int64_t>(call.value[1], 0, 15));
    std::int32_t& bits = party_of(party).ai_bits;
    bits = (bits & ~(0xF << shift)) | (weight << shift);
}

// dest = a field of the party (operand 1).
template <class Read> void store_field(Opcode_call& call, Read read) {
    // A refused party stores nothing, so the destination keeps its earlier value. Opcodes that
    // must store something even then, such as store_attached_to, have a body of their own.
    const std::int32_t party = call.int_value(1);
    if (check_party_id(party)) call.store(read(party_of(party)));
}

// A field of the party (operand 0) := f(value).
template <class Write> void set_field(Opcode_call& call, Write write) {
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party)) write(party_of(party), call.value[1]);
}

// The runner's read (Object_read) of one of a party's stacks (b), refusing every other index as
// store_stack does. Member stacks count from the first stack, prisoner stacks from the first
// prisoner one; the index is tested before the first is added, so no index can wrap.
template <bool prisoner, class Field>
bool read_stack_field(std::int64_t party, std::int64_t index, std::int64_t& value) {
    const Party* record = party_read_in_use(party);
    if (!record) return false;
    // Prisoner stacks lie behind the member stacks in one list. With 5 stacks of which 3 are
    // members, prisoner index 1 passes because 1 is below 2, and it reads stack 4; prisoner index
    // 2 is refused.
    const int first = prisoner ? record->count_member_stacks() : 0;
    if (index < 0 || index >= record->stack_count - first) return false;
    value = Field{}(record->stacks[static_cast<std::size_t>(first + index)]);
    return true;
}

// The way back from percent_ratio, as scripts handle whole percents: a ratio of 0.45 reads as 45.
std::int64_t percent_of(float ratio) {
    return round_to_int(ratio * 100.0f);
}

// The clamp comes before the division, so high is given in percent: 250 becomes 1.0 with a high of
// 100 and 2.5 with a high of 9999. Negative values become 0.
float percent_ratio(std::int64_t value, std::int64_t high) {
    return static_cast<float>(std::clamp<std::int64_t>(value, 0, high)) / 100.0f;
}

// ---- Stacks

// The party and troop operands of the add and remove rows.
bool check_party_troop(const Opcode_call& call) {
    return check_party_id(call.int_value(0)) && check_troop_id(call.int_value(1));
}

// Register 0 gets what add_troops_to_party returns, but only once the operands pass. After a
// refused id or a count of 0 or less it keeps what it held, unlike in remove_troops.
template <bool prisoners> void add_troops(Opcode_call& call) { // 1610, 1611
    if (!check_party_troop(call) || call.int_value(2) <= 0) return;
    game_session().registers[0] =
        game().add_troops_to_party(call.int_value(0), call.int_value(1), call.int_value(2), prisoners);
}

// Puts a fresh stack at index 0 and moves the others down by one. Party 0 is left alone, and a
// count operand of 0 or less still gives one soldier.
void insert_top_stack(Opcode_call& call) { // 1612
    if (!check_party_troop(call) || call.int_value(0) == 0) return;
    Party& record = party_of(call.int_value(0));
    // In a party that already has party_max_stacks stacks, n stops one short of the limit: the
    // list does not grow, and its last stack is overwritten by the one before it.
    const int n = std::min(record.stack_count, party_max_stacks - 1);
    record.set_stack_count(n + 1);
    // Copies from the end downwards, so no stack is overwritten before it has moved: with 3
    // stacks, 2 goes to 3, 1 to 2, then 0 to 1.
    for (int i = n; i > 0; --i)
        record.stacks[static_cast<std::size_t>(i)] = record.stacks[static_cast<std::size_t>(i - 1)];
    Troop_stack& top = record.stacks[0];
    top = Troop_stack();
    top.troop = call.int_value(1);
    top.count = std::max(call.int_value(2), 1);
}

// Adds a stack only if the searched part of the list has none of that troop; an existing one is
// left as it is, without adding the count. A stack_flags of 0 searches the member stacks, 1 the
// prisoner stacks behind them.
template <int stack_flags> void add_stack_if_absent(Opcode_call& call) { // 1613, 1614
    if (!check_party_troop(call) || call.int_value(2) <= 0) return;
    Party& record = party_of(call.int_value(0));
    const int first = stack_flags ? record.count_member_stacks() : 0;
    const int end = stack_flags ? record.stack_count : record.count_member_stacks();
    for (int i = first; i < end; ++i)
        if (record.stacks[static_cast<std::size_t>(i)].troop == call.int_value(1)) return;
    // The limit applies to the searched part alone: with 3 member and 4 prisoner stacks, adding a
    // prisoner stack compares 4, not 7.
    if (end - first >= party_max_member_stacks) return;
    record.add_new_stack(game(), call.int_value(1), call.int_value(2), stack_flags, 0);
}

template <bool prisoners, bool wounded_first> void remove_troops(Opcode_call& call) { // 1615, 1616, 1619
    // Cleared before the checks, so a script that reads register 0 after a refused operand finds 0
    // and not an older result.
    game_session().registers[0] = 0;
    if (!check_party_troop(call) || call.int_value(2) <= 0) return;
    game_session().registers[0] = game().remove_troops_from_party(
        call.int_value(0), call.int_value(1), call.int_value(2), prisoners, wounded_first);
}

void remove_all_stacks(Opcode_call& call) { // 1617
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    // The main party keeps its first stack. The min covers a main party without stacks, whose
    // count must stay 0 rather than grow to 1.
    record.set_stack_count(party == game().main_party_id ? std::min(record.stack_count, 1) : 0);
}

void wound_troops(Opcode_call& call) { // 1618
    if (!check_party_troop(call)) return;
    Party& record = party_of(call.int_value(0));
    // Only the first member stack of the troop is changed, then the search ends; prisoner stacks
    // are not looked at.
    for (int i = 0; i < record.count_member_stacks(); ++i) {
        Troop_stack& stack = record.stacks[static_cast<std::size_t>(i)];
        if (stack.troop != call.int_value(1)) continue;
        // The sum is made in 64 bits, so a large operand cannot overflow. With 10 soldiers and 4
        // wounded, an operand of 8 gives 10 and one of -6 heals down to 0. The max keeps the upper
        // bound from falling below the lower one, which std::clamp does not allow.
        stack.wounded = clamp32(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(stack.wounded) + call.int_value(2), 0, std::max(stack.count, 0)));
        return;
    }
}

void set_faction(Opcode_call& call) { // 1620
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party) || !check_faction_id(call.int_value(1))) return;
    party_of(party).faction = call.int_value(1);
    party_of(party).changed = 1;
}

void store_position(Opcode_call& call) { // 1625
    const std::int32_t reg = call.int_value(0);
    const std::int32_t party = call.int_value(1);
    if (!check_register_id(reg) || !check_party_id(party)) return;
    const Party& record = party_of(party);
    qorFrame& frame = position_registers()[reg];
    // The frame starts as the identity and takes only its y axis from the party's flat direction,
    // so orthonormalize must follow to bring the other axes square to it. The position is written
    // last.
    make_identity_frame(frame);
    frame.y_axis = qorVector{record.direction[0], record.direction[1], 0.0f, 0.0f};
    frame.orthonormalize();
    frame.o = qorVector{record.position[0], record.position[1], record.position[2], 1.0f};
}

// The soldiers of a troop in a party (both valid), the body's and the runner's read.
template <int kind> std::int64_t troop_count(std::int32_t party, std::int32_t troop) {
    std::int64_t n = 0;
    // Two separate tests instead of a choice: kind 0 passes both and adds the counts, so 12
    // members and 3 prisoners give 15, while kind 1 gives 12 and kind 2 gives 3.
    if (kind != 2) n += game().count_troops_of_kind(party, troop, false);
    if (kind != 1) n += game().count_troops_of_kind(party, troop, true);
    return n;
}

template <int kind> void store_troop_count(Opcode_call& call) { // 1630 both, 1631 members, 1632 prisoners
    const std::int32_t party = call.int_value(1);
    const std::int32_t troop = call.int_value(2);
    if (check_party_id(party) && check_troop_id(troop)) call.store(troop_count<kind>(party, troop));
}

// The runner's read of 1630-1632: the party and the troop must pass their checks, the party's first.
template <int kind> bool read_troop_count(std::int64_t party, std::int64_t troop, std::int64_t& value) {
    if (!party_read_in_use(party) || !troop_read(troop)) return false;
    value = troop_count<kind>(static_cast<std::int32_t>(party), static_cast<std::int32_t>(troop));
    return true;
}

void set_script_ai_target(Opcode_call& call) { // 1642
    const std::int32_t party = call.int_value(0);
    const std::int32_t reg = call.int_value(1);
    if (!check_party_id(party) || !check_register_id(reg)) return;
    party_of(party).default_point[0] = position_registers()[reg].o.x;
    party_of(party).default_point[1] = position_registers()[reg].o.y;
}

void set_script_ai_object(Opcode_call& call) { // 1641
    const std::int32_t party = call.int_value(0);
    const std::int32_t object = call.int_value(1);
    if (!check_party_id(party) || (object != -1 && !check_party_id(object))) return;
    party_of(party).default_target = object;
}

void set_script_ai_behaviour(Opcode_call& call) { // 1640
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    // Only these two behaviours are reset to 0; a party doing something else keeps its current
    // behaviour. The default behaviour and the timer are set in either case.
    if (record.behaviour == behaviour_in_battle || record.behaviour == behaviour_inside) record.behaviour = 0;
    record.default_behaviour = call.int_value(1);
    record.script_ai_timer = 0;
}

// A stack of the party (operand 1) by index (operand 2); prisoner stacks count from the first one.
template <bool prisoner, class Read> void store_stack(Opcode_call& call, Read read) {
    const std::int32_t party = call.int_value(1);
    if (!check_party_id(party)) return;
    const Party& record = party_of(party);
    // The offset is added first and the sum is then held against first, so a negative prisoner
    // index cannot reach the member stacks: with 3 of those, index -1 gives 2, which is below 3,
    // and nothing is stored.
    const std::int64_t index = call.value[2] + (prisoner ? record.count_member_stacks() : 0);
    const std::int64_t first = prisoner ? record.count_member_stacks() : 0;
    if (index < first || index >= record.stack_count) return;
    call.store(read(record.stacks[static_cast<std::size_t>(index)]));
}

// The appearance value of a stack's first soldier: the main party keeps a table for 32 stacks.
// False for a stack index out of range (nothing stored); the body's and the runner's read.
template <bool prisoner>
bool stack_seed(std::int32_t party, const Party& record, std::int64_t i, std::int64_t& value) {
    const std::int64_t index = i + (prisoner ? record.count_member_stacks() : 0);
    if (index < 0 || index >= soldier_seed_rows || (prisoner && index >= record.stack_count)) return false;
    const int stack = static_cast<int>(index);
    // The main party's value comes from the first column of the stack's table row. Other parties
    // have no such table, so party_stack_seed supplies theirs from the party id and the stack.
    value = party == game().main_party_id ? game().stack_random_table[stack][0]
                                          : game().party_stack_seed(party, stack, 0, 0);
    return true;
}

template <bool prisoner> void store_stack_seed(Opcode_call& call) { // 1655, 1658
    const std::int32_t party = call.int_value(1);
    std::int64_t value = 0;
    if (check_party_id(party) && stack_seed<prisoner>(party, party_of(party), call.value[2], value))
        call.store(value);
}

template <bool prisoner> bool read_stack_seed(std::int64_t party, std::int64_t i, std::int64_t& value) {
    const Party* record = party_read_in_use(party);
    return record && stack_seed<prisoner>(static_cast<std::int32_t>(party), *record, i, value);
}

// ---- Attachments

void attach(Opcode_call& call) { // 1660
    const std::int32_t party = call.int_value(0);
    const std::int32_t other = call.int_value(1);
    if (!check_party_id(party) || !check_party_id(other)) return;
    // The party leaves its present attachment before it gets the new one. The escort mark is
    // cleared last, so it ends at 0 whatever the two calls did to it.
    game().detach_party(party);
    game().attach_party(party, other);
    party_of(party).attached_as_escort = 0;
}

void copy_troops(Opcode_call& call) { // 1662
    const std::int32_t party = call.int_value(0);
    const std::int32_t other = call.int_value(1);
    if (!check_party_id(party) || !check_party_id(other)) return;
    Party& target = party_of(other);
    // Emptied before the copy, so the target's own stacks are replaced and not added to. Operand 0
    // is the source here and operand 1 the target.
    target.set_stack_count(0);
    game().copy_party_tree_troops(party, target);
}

void attach_to_special(Opcode_call& call) { // 1663
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party)) game().attach_to_special_party(party, call.int_value(1));
}

// The fields of 1694 and 1695, the body's and the runner's read (which leaves an invalid party to the
// body: reported, then -1 or 0 stored).
struct Party_attached_to {
    std::int64_t operator()(const Party& p) const { return p.attached_to; }
};
struct Party_attached_count {
    std::int64_t operator()(const Party& p) const { return static_cast<std::int64_t>(p.attached.size()); }
};

void store_attached_to(Opcode_call& call) { // 1694
    const std::int32_t party = call.int_value(1);
    // Stores on both paths, so a script never reads an old value from the destination after a
    // refused party, as it could with store_field.
    call.store(check_party_id(party) ? Party_attached_to{}(party_of(party)) : -1);
}

void store_attached_count(Opcode_call& call) { // 1695
    const std::int32_t party = call.int_value(1);
    call.store(check_party_id(party) ? Party_attached_count{}(party_of(party)) : 0);
}

// The party attached to p at index i, -1 past them; the body's and the runner's read.
std::int64_t attached_party(const Party& p, std::int64_t i) {
    const std::vector<std::int32_t>& attached = p.attached;
    // Both ends are tested in 64 bits before the cast, so a negative index gives -1 and not a huge
    // position. With 2 attached parties, index 1 reads the second and index 2 gives -1.
    return i >= 0 && i < static_cast<std::int64_t>(attached.size()) ? attached[static_cast<std::size_t>(i)]
                                                                    : -1;
}

void store_attached_party(Opcode_call& call) { // 1696
    const std::int32_t party = call.int_value(1);
    call.store(check_party_id(party) ? attached_party(party_of(party), call.value[2]) : -1);
}

// The runner's read of 1696, which leaves a party not in use to the body: reported, then -1 stored.
bool read_attached_party(std::int64_t party, std::int64_t i, std::int64_t& value) {
    const Party* record = party_read_in_use(party);
    if (!record) return false;
    value = attached_party(*record, i);
    return true;
}

// ---- Upgrades and morale

// The troop stack upgrade of 1668: in place when the whole stack goes and no stack of the target
// exists, else soldier by soldier with their wounds and appearance values.
void upgrade_stack(Opcode_call& call) { // 1668
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    const std::int32_t stack = call.int_value(1);
    const std::int32_t count = call.int_value(2);
    if (stack < 0 || stack >= record.stack_count || count <= 0) return;
    Troop_stack& source = record.stacks[static_cast<std::size_t>(stack)];
    const int source_troop = source.troop;
    const Troop* troop = game().troop_record(source_troop);
    if (!troop) return;
    const int target = call.int_value(3) == 0 ? troop->upgrade_troop_1 : troop->upgrade_troop_2;
    // No more soldiers move than are ready: a count of 8 with 3 ready gives 3.
    const int n = std::min(count, source.upgrade_ready);
    const int members = record.count_member_stacks();
    bool target_present = false;
    for (int i = 0; i < members; ++i)
        target_present |= record.stacks[static_cast<std::size_t>(i)].troop == target;
    // Changing the troop in place keeps the stack's count and wounded, so no soldier has to move.
    // A member stack of 5 with 5 ready and a count of 5 qualifies; with 3 ready, or with a member
    // stack of the target present, the loop below runs. Prisoner stacks go through the loop as
    // well.
    if (!target_present && stack < members && n >= source.count) {
        source.troop = target;
        source.upgrade_ready = 0;
        source.xp = 0;
        return;
    }
    const bool main = party == game().main_party_id;
    for (int k = 0; k < n; ++k) {
        // Looked up anew in each round, because removing and adding soldiers changes the stack
        // list. The test after it ends the loop if this index has come to hold another troop or an
        // empty stack.
        Troop_stack& from = record.stacks[static_cast<std::size_t>(stack)];
        if (from.troop != source_troop || from.count <= 0) break;
        --from.upgrade_ready;
        const int before_count = from.count;
        const int before_wounded = from.wounded;
        const int last = before_count - 1;
        std::int32_t seed = 0;
        // Must be read before the removal, which is handed the same table. The soldier taken is
        // treated as the last of the stack, so one of 5 soldiers gives column 4. Beyond the
        // table's rows or columns there is no stored value, and a new one is drawn.
        if (main)
            seed = stack < soldier_seed_rows && last < soldier_seed_rows
                       ? game().stack_random_table[stack][last]
                       : random_draw();
        const bool emptied =
            record.remove_troops_from_stack(stack, 1, main ? &game().stack_random_table : nullptr, false);
        // The removal does not say whether it took a wounded soldier, so this is worked out from
        // the counts: the wounded fell, say from 2 to 1, or the only soldier left was wounded. An
        // emptied stack is not read again, as its place may no longer be its own.
        const bool wounded =
            (before_count == 1 && before_wounded > 0) || (!emptied && from.wounded < before_wounded);
        const int to = record.add_troops(game(), target, 1, 0, 0, true);
        if (to < 0) break;
        Troop_stack& into = record.stacks[static_cast<std::size_t>(to)];
        if (wounded) into.wounded = std::min(into.wounded + 1, into.count);
        // The new soldier is the last of the target stack, so the value kept from the old stack
        // goes there: with 4 soldiers after the add, it is column 3. This keeps the soldier's
        // appearance through the upgrade.
        if (main && to < soldier_seed_rows && into.count - 1 < soldier_seed_rows)
            game().stack_random_table[to][into.count - 1] = seed;
        // Once the source stack is gone, its index no longer names it, so no further round may use
        // it.
        if (emptied) break;
    }
}

// The morale the party screen shows, the hourly food and hunger move and the party's speed reads: a
// module's own rules (a lost battle, a feast) move it here, and the save keeps it.
void set_morale(Opcode_call& call) { // 1672
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    // Limited to whole percents from 0 to 100 and kept as a ratio: 45 is stored as 0.45, and 130
    // as 1.0.
    const std::int64_t percent = std::clamp<std::int64_t>(call.value[1], 0, 100);
    record.morale = static_cast<float>(percent) * 0.01f;
    // What follows only concerns the achievement. The morale is already set by now, so other
    // parties, and a main party with fewer than 2 member stacks, are finished here.
    if (party != game().main_party_id || record.count_member_stacks() < 2) return;
    // The script answers in register 0, and any nonzero answer keeps the achievement untouched. A
    // script that uses this opcode on the main party must therefore not count on register 0
    // keeping its value.
    call_game_script_2(script_game_get_cheat_mode, 0, 0);
    if (game_session().registers[0] != 0) return;
    // A fall below 30 is remembered in the stat, and a later rise to 90 or more unlocks the
    // achievement. Morale of 25, then 60, then 92 unlocks it at 92; the 60 changes nothing.
    if (percent < 30) achievement_manager.set_stat(morale_achievement, 0, 1);
    if (percent >= 90 && achievement_manager.get_stat(morale_achievement, 0) != 0)
        achievement_manager.unlock(morale_achievement);
}

void add_stack_xp(Opcode_call& call) { // 1670
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    const std::int32_t stack = call.int_value(1);
    if (stack < 0 || stack >= party_of(party).stack_count || call.int_value(2) <= 0) return;
    party_of(party).add_xp_to_stack(game(), stack, call.int_value(2));
}

void give_xp_and_upgrade(Opcode_call& call) { // 1673
    const std::int32_t party = call.int_value(0);
    const std::int32_t path = call.int_value(2);
    if (check_party_id(party) && call.int_value(1) > 0 && path >= 0 && path <= 2)
        game().train_party(party, call.int_value(1), path);
}

void distribute_xp(Opcode_call& call) { // 1674
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party) && call.int_value(1) > 0)
        game().share_party_experience(party, call.int_value(1));
}

void add_template(Opcode_call& call) { // 1675
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party) || !check_party_template_id(call.int_value(1))) return;
    game().add_template_troops(party, call.int_value(1), call.int_value(2) != 0);
}

void store_skill_level(Opcode_call& call) { // 1685
    const std::int32_t party = call.int_value(1);
    const std::int32_t skill = call.int_value(2);
    // Kept apart from the skill test so the party check runs whatever the skill is. A skill
    // outside 0 to 41 gives 0 without a report from here, and the destination is written in every
    // case.
    const bool valid = check_party_id(party);
    call.store(valid && skill >= 0 && skill < party_skill_count
                   ? party_of(party).get_skill_level(game(), skill)
                   : 0);
}

void distribute(Opcode_call& call) { // 1698
    const std::int32_t party = call.int_value(0);
    const std::int32_t other = call.int_value(1);
    if (check_party_id(party) && check_party_id(other)) game().distribute_troops(party_of(party), other);
}

// ---- Reads the runner makes itself: each body and its read share one field

struct Party_members {
    std::int64_t operator()(const Party& p) const { return p.num_members(); }
};
struct Party_prisoners {
    std::int64_t operator()(const Party& p) const { return p.num_prisoners(); }
};
struct Party_terrain {
    std::int64_t operator()(const Party& p) const { return p.terrain; }
};
struct Party_value_a {
    std::int64_t operator()(const Party& p) const { return p.value_a; }
};
struct Party_ratio_c {
    std::int64_t operator()(const Party& p) const { return percent_of(p.ratio_c); }
};
struct Party_ratio_d {
    std::int64_t operator()(const Party& p) const { return percent_of(p.ratio_d); }
};
struct Party_third_script_value {
    std::int64_t operator()(const Party& p) const { return p.script_values[2]; }
};
struct Party_member_stacks {
    std::int64_t operator()(const Party& p) const { return p.count_member_stacks(); }
};
struct Party_prisoner_stacks {
    std::int64_t operator()(const Party& p) const { return p.num_prisoner_stacks(); }
};
struct Party_visit_target {
    // behaviour_target is taken as the place visited only while the party is inside it; under
    // another behaviour the result is -1.
    std::int64_t operator()(const Party& p) const {
        return p.behaviour == behaviour_inside ? p.behaviour_target : -1;
    }
};
struct Party_morale {
    std::int64_t operator()(const Party& p) const { return percent_of(p.morale); }
};
struct Party_icon {
    // Only the low byte of the flags is the icon: flags of 0x1234 give 0x34, which is 52.
    std::int64_t operator()(const Party& p) const { return static_cast<std::int64_t>(p.flags & 0xFF); }
};

struct Stack_troop {
    std::int64_t operator()(const Troop_stack& s) const { return s.troop; }
};
struct Stack_count {
    std::int64_t operator()(const Troop_stack& s) const { return s.count; }
};
struct Stack_wounded {
    std::int64_t operator()(const Troop_stack& s) const { return s.wounded; }
};
struct Stack_xp {
    std::int64_t operator()(const Troop_stack& s) const { return static_cast<std::int64_t>(s.xp); }
};
struct Stack_upgrade_ready {
    std::int64_t operator()(const Troop_stack& s) const { return s.upgrade_ready; }
};

// dest = a field of the party (operand 1), by its body and inline.
template <class Field> void register_party_read(int opcode, const char* family) {
    // The lambda captures nothing, so it converts to a plain function for the table; that is why
    // the field is a type made on the spot and not an argument. handler_read_object needs the read
    // beside it, as register_opcode_body stops with a fatal error without one.
    register_opcode_body(
        opcode, [](Opcode_call& c) { store_field(c, Field{}); }, family, handler_read_object,
        read_party_field<Field>);
}

// dest = a field of the party's (operand 1) stack (operand 2), by its body and inline.
template <bool prisoner, class Field> void register_stack_read(int opcode, const char* family) {
    register_opcode_body(
        opcode, [](Opcode_call& c) { store_stack<prisoner>(c, Field{}); }, family, handler_read_object,
        read_stack_field<prisoner, Field>);
}

} // namespace

void register_party_opcodes() {
    constexpr const char* family = "party";
    register_party_read<Party_members>(op_store_party_members, family);
    register_party_read<Party_prisoners>(op_store_party_prisoners, family);
    register_opcode_body(
        op_set_party_value_b,
        [](Opcode_call& c) {
            set_field(c, [](Party& p, std::int64_t v) { p.value_b = static_cast<std::int32_t>(v); });
        },
        family);
    register_opcode_body(op_set_party_extra_text, set_extra_text, family);
    // The two weights share the low byte of ai_bits: this one has bits 4 to 7, the next row bits 0
    // to 3.
    register_opcode_body(op_set_party_ai_weight_a, set_ai_weight<4>, family);
    register_opcode_body(op_set_party_ai_weight_b, set_ai_weight<0>, family);
    register_party_read<Party_terrain>(op_store_party_terrain, family);
    register_party_read<Party_value_a>(op_store_party_value_a, family);
    register_opcode_body(op_add_party_troops, add_troops<false>, family);
    register_opcode_body(op_add_party_prisoners, add_troops<true>, family);
    register_opcode_body(op_insert_party_top_stack, insert_top_stack, family);
    register_opcode_body(op_add_party_stack_if_absent, add_stack_if_absent<0>, family);
    register_opcode_body(op_add_party_prisoner_stack_if_absent, add_stack_if_absent<1>, family);
    register_opcode_body(op_remove_party_troops, remove_troops<false, false>, family);
    register_opcode_body(op_remove_party_prisoners, remove_troops<true, false>, family);
    register_opcode_body(op_remove_party_stacks, remove_all_stacks, family);
    register_opcode_body(op_wound_party_troops, wound_troops, family);
    register_opcode_body(op_remove_party_wounded_first, remove_troops<false, true>, family);
    register_opcode_body(op_set_party_faction, set_faction, family);
    register_opcode_body(op_store_party_position, store_position, family);
    register_opcode_body(op_store_party_troop_count, store_troop_count<0>, family, handler_read_object,
                         read_troop_count<0>);
    register_opcode_body(op_store_party_troop_members, store_troop_count<1>, family, handler_read_object,
                         read_troop_count<1>);
    register_opcode_body(op_store_party_troop_prisoners, store_troop_count<2>, family, handler_read_object,
                         read_troop_count<2>);
    // The rooms ask the module's game scripts for the party's limits; an inline read must not run a
    // script, so both stay with their bodies.
    register_opcode_body(
        op_store_party_member_room,
        [](Opcode_call& c) {
            store_field(c, [](const Party& p) {
                // Never below 0: with a limit of 10 and 12 members the script gets 0, not -2. The
                // prisoner room below has no such floor.
                return std::max<std::int64_t>(0, p.get_companion_limit(game()) - p.num_members());
            });
        },
        family);
    register_opcode_body(
        op_store_party_prisoner_room,
        [](Opcode_call& c) {
            store_field(c, [](const Party& p) { return p.get_prisoner_limit(game()) - p.num_prisoners(); });
        },
        family);
    register_opcode_body(
        op_set_party_script_values,
        [](Opcode_call& c) {
            const std::int32_t party = c.int_value(0);
            if (!check_party_id(party)) return;
            // The operands go in crosswise: operand 2 into the first value and operand 1 into the
            // second. The third value has an opcode of its own.
            party_of(party).script_values[0] = c.int_value(2);
            party_of(party).script_values[1] = c.int_value(1);
        },
        family);
    register_party_read<Party_ratio_c>(op_store_party_ratio_c, family);
    register_opcode_body(
        op_set_party_ratio_c,
        [](Opcode_call& c) {
            set_field(c, [](Party& p, std::int64_t v) { p.ratio_c = percent_ratio(v, 100); });
        },
        family);
    register_opcode_body(op_set_party_script_ai_behaviour, set_script_ai_behaviour, family);
    register_opcode_body(op_set_party_script_ai_object, set_script_ai_object, family);
    register_opcode_body(op_set_party_script_ai_target, set_script_ai_target, family);
    register_opcode_body(
        op_set_party_script_ai_value,
        [](Opcode_call& c) {
            set_field(c, [](Party& p, std::int64_t v) { p.script_ai_value = static_cast<float>(v); });
        },
        family);
    register_opcode_body(
        op_set_party_ratio_a,
        [](Opcode_call& c) {
            // Not clamped, unlike ratio_c and ratio_d: 250 is stored as 2.5 and -50 as -0.5.
            set_field(c, [](Party& p, std::int64_t v) { p.ratio_a = static_cast<float>(v) / 100.0f; });
        },
        family);
    register_party_read<Party_ratio_d>(op_store_party_ratio_d, family);
    register_opcode_body(
        op_set_party_ratio_d,
        [](Opcode_call& c) {
            set_field(c, [](Party& p, std::int64_t v) { p.ratio_d = percent_ratio(v, 9999); });
        },
        family);
    register_opcode_body(
        op_set_party_third_script_value,
        [](Opcode_call& c) {
            set_field(c, [](Party& p, std::int64_t v) { p.script_values[2] = static_cast<std::int32_t>(v); });
        },
        family);
    register_party_read<Party_third_script_value>(op_store_party_third_script_value, family);
    register_party_read<Party_member_stacks>(op_store_party_member_stacks, family);
    register_party_read<Party_prisoner_stacks>(op_store_party_prisoner_stacks, family);
    register_stack_read<false, Stack_troop>(op_store_stack_troop, family);
    register_stack_read<false, Stack_count>(op_store_stack_count, family);
    register_stack_read<false, Stack_wounded>(op_store_stack_wounded, family);
    // Not a register_stack_read row, because the value depends on the party id and the stack's
    // index, and a stack field type sees only the Troop_stack.
    register_opcode_body(op_store_stack_seed, store_stack_seed<false>, family, handler_read_object,
                         read_stack_seed<false>);
    register_stack_read<true, Stack_troop>(op_store_prisoner_stack_troop, family);
    register_stack_read<true, Stack_count>(op_store_prisoner_stack_count, family);
    register_opcode_body(op_store_prisoner_stack_seed, store_stack_seed<true>, family, handler_read_object,
                         read_stack_seed<true>);
    register_stack_read<false, Stack_xp>(op_store_stack_xp, family);
    register_opcode_body(op_attach_party, attach, family);
    register_opcode_body(
        op_detach_party,
        [](Opcode_call& c) {
            if (check_party_id(c.int_value(0))) game().detach_party(c.int_value(0));
        },
        family);
    register_opcode_body(op_copy_party_troops, copy_troops, family);
    register_opcode_body(op_attach_to_special_party, attach_to_special, family);
    register_stack_read<false, Stack_upgrade_ready>(op_store_stack_upgrade_ready, family);
    register_party_read<Party_visit_target>(op_store_party_visit_target, family);
    register_opcode_body(op_upgrade_party_stack, upgrade_stack, family);
    register_opcode_body(op_set_party_name, set_extra_text, family);
    register_opcode_body(op_add_party_stack_xp, add_stack_xp, family);
    register_party_read<Party_morale>(op_store_party_morale, family);
    register_opcode_body(op_set_party_morale, set_morale, family);
    register_opcode_body(op_give_party_xp_and_upgrade, give_xp_and_upgrade, family);
    register_opcode_body(op_distribute_party_xp, distribute_xp, family);
    register_opcode_body(op_add_party_template_troops, add_template, family);
    register_party_read<Party_icon>(op_store_party_icon, family);
    // May run the module's skill modifier script (for the player's troop among the heroes): it stays with its
    // body.
    register_opcode_body(op_store_party_skill_level, store_skill_level, family);
    register_opcode_body(op_store_attached_to, store_attached_to, family, handler_read_object,
                         read_party_field<Party_attached_to>);
    register_opcode_body(op_store_attached_count, store_attached_count, family, handler_read_object,
                         read_party_field<Party_attached_count>);
    register_opcode_body(op_store_attached_party, store_attached_party, family, handler_read_object,
                         read_attached_party);
    register_opcode_body(op_distribute_party_troops, distribute, family);
}
