// Conditions on the campaign's parties and troops: room for members and prisoners, joining, arrival
// inside another party, and the troops' equipment, inventory and flags.
#include "program/src/data/Conversation.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_validators.h"

#include <algorithm>

namespace {

constexpr std::int32_t behaviour_inside_party = 8; // arrived inside another party, hidden
// Three bits, 8, 19 and 24; a party with any one of them set counts as inactive.
constexpr std::uint32_t inactive_party_flags = 0x1080100;
constexpr int troop_slot_8 = 8;

// The main party, null when the game has none in its table.
const Party* main_party() {
    const Game* game = current_game;
    // The game test comes first, so a non-null result also proves that current_game is set. The
    // callers rely on this when they dereference current_game after testing only the party.
    if (!game || !game->parties.is_valid_id(game->main_party_id)) return nullptr;
    return &game->parties.get(game->main_party_id);
}

// 101 and 102 measure the main party for party 0 only; any other valid party lets them hold.
template <bool prisoners> void party_has_room(Opcode_call& call) {
    const std::int32_t party = call.int_value(0);
    // Returning here leaves call.result as it came in, for an id that fails the check as well as
    // for a party other than 0.
    if (!check_party_id(party) || party != 0) return;
    const Party* main = main_party();
    // The strict comparison asks for at least one free place: with a limit of 30, 29 members pass
    // and 30 do not. Without a main party the condition fails.
    const bool room = main && (prisoners ? main->get_prisoner_limit(*current_game) > main->num_prisoners()
                                         : main->get_companion_limit(*current_game) > main->num_members());
    if (!room) call.result = false;
}

template <bool as_prisoners> void conversation_party_can_join(Opcode_call& call) { // 103, 104
    // A negative partner is ruled out before it can be used as a party id. The body only ever
    // clears the result, so a successful join test leaves it as it was.
    const int partner = conversation.partner_party;
    if (!current_game || partner < 0 ||
        !current_game->can_join_party(partner, current_game->main_party_id, as_prisoners))
        call.result = false;
}

template <bool prisoners> void main_party_has_room_for(Opcode_call& call) { // 105, 106
    const std::int64_t count = call.int_value(0);
    // A count of zero or less asks for no room, so the result stays as it came in, even when there
    // is no main party.
    if (count <= 0) return;
    const Party* main = main_party();
    // The 64-bit count makes the sum 64-bit too, so a count near the 32-bit limit cannot wrap and
    // seem to fit. Reaching the limit exactly is allowed: with 28 members and a limit of 30, a
    // count of 2 passes and 3 fails.
    const bool room =
        main && (prisoners ? main->num_prisoners() + count <= main->get_prisoner_limit(*current_game)
                           : main->num_members() + count <= main->get_companion_limit(*current_game));
    if (!room) call.result = false;
}

void party_can_join_party(Opcode_call& call) { // 107
    // Cleared before the id checks, so an invalid party fails the condition here, unlike in 101
    // and 102.
    call.result = false;
    const std::int32_t a = call.int_value(0);
    const std::int32_t b = call.int_value(1);
    if (!check_party_id(a) || !check_party_id(b)) return;
    // Any non-zero third operand asks about joining as prisoners, the same argument that 103 and
    // 104 fix at compile time.
    call.result = current_game->can_join_party(a, b, call.int_value(2) != 0);
}

void main_party_has_troop(Opcode_call& call) { // 110
    call.result = false;
    const Party* main = main_party();
    if (!main) return;
    const std::int32_t troop = call.int_value(0);
    // One stack with the troop is enough, whatever its size. The id is only compared, never used
    // as an index, so it needs no range check.
    for (int i = 0; i < main->stack_count; ++i)
        if (main->stack_troop(i) == troop) {
            call.result = true;
            return;
        }
}

bool is_inside(const Party& party, std::int32_t other) {
    // The target counts only together with the behaviour: a party whose target is the other one
    // but whose behaviour is not 8 is not inside it.
    return party.behaviour == behaviour_inside_party && party.behaviour_target == other;
}

void party_is_inside_party(Opcode_call& call) { // 130
    const std::int32_t a = call.int_value(0);
    // Only the first id is checked, because the second is merely compared with the target. If the
    // first fails its check, the result is left as it came in.
    if (check_party_id(a) && !is_inside(current_game->parties.get(a), call.int_value(1))) call.result = false;
}

// The runner's read of 130: party a inside party b (its low 32 bits), as the body compares them.
bool read_inside_party(std::int64_t a, std::int64_t b, std::int64_t& value) {
    const Party* party = party_read_in_use(a);
    // Returning false leaves value unwritten, so the caller must not use it.
    if (!party) return false;
    // The cast drops the high half: a b of 0x100000005 is compared as 5.
    value = is_inside(*party, static_cast<std::int32_t>(b));
    return true;
}

// Shared by the body of 131 and its inline read, so that a change to the test reaches both.
struct Party_inside_a_party { // 131
    std::int64_t operator()(const Party& p) const { return p.behaviour == behaviour_inside_party; }
};
struct Party_active { // 132, for a party in use
    std::int64_t operator()(const Party& p) const { return (p.flags & inactive_party_flags) == 0; }
};

void party_is_inside_a_party(Opcode_call& call) { // 131
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party) && !Party_inside_a_party{}(current_game->parties.get(party)))
        call.result = false;
}

// Without a report: any id that is not a party in use fails the test.
void party_is_active(Opcode_call& call) { // 132
    const std::int32_t party = call.int_value(0);
    // The in-use test must stay first, since it keeps an unusable id from reaching the party
    // lookup.
    if (!is_party_in_use(party) || !Party_active{}(current_game->parties.get(party))) call.result = false;
}

void player_has_item(Opcode_call& call) { // 150
    call.result = false;
    const Troop* player = current_game ? current_game->troop_record(current_game->player_troop) : nullptr;
    if (!player) return;
    const std::int32_t kind = call.int_value(0);
    // The capacity is capped at the array size to keep the scan inside the inventory. Items in
    // slots beyond the capacity are not found.
    const int n = std::min(player->get_inventory_capacity(), troop_inventory_size);
    call.result = std::any_of(player->inventory, player->inventory + n,
                              [kind](const Item& item) { return item.kind == kind; });
}

// The troop of operand 0 after its check, null when it failed (the result then stays false).
const Troop* checked_troop(Opcode_call& call) {
    call.result = false;
    const std::int32_t troop = call.int_value(0);
    return check_troop_id(troop) ? &current_game->troops[troop] : nullptr;
}

void troop_has_item_equipped(Opcode_call& call) { // 151
    const Troop* troop = checked_troop(call);
    if (!troop) return;
    const std::int32_t kind = call.int_value(1);
    // Every equipment slot is searched; the inventory is not.
    call.result = std::any_of(troop->equipment, troop->equipment + troop_equipment_size,
                              [kind](const Item& item) { return item.kind == kind; });
}

struct Troop_slot_8_item { // 152
    // A negative kind marks an empty slot, so kind 0 still counts as an item.
    std::int64_t operator()(const Troop& t) const { return t.equipment[troop_slot_8].kind >= 0; }
};
template <std::uint64_t flag> struct Troop_flag { // 153, 154
    std::int64_t operator()(const Troop& t) const { return (t.flags & flag) != 0; }
};

// A condition on the troop of operand 0, by its body (false for an invalid troop) and inline.
template <class Test> void test_troop(Opcode_call& call) {
    const Troop* troop = checked_troop(call);
    // For an invalid troop the false set by checked_troop stands.
    if (troop) call.result = Test{}(*troop) != 0;
}

// Passing the same Test to the body and to the inline read keeps the two in agreement for a valid
// troop.
template <class Test> void register_troop_test(int opcode, const char* family) {
    register_opcode_body(opcode, test_troop<Test>, family, handler_test_object, read_troop_field<Test>);
}

} // namespace

// Conditions that read one object's state also register handler_test_object and an inline read;
// the others have only a body. An opcode and its template argument must be changed together, since
// the argument alone separates members from prisoners or one flag from another.
void register_party_test_opcodes() {
    constexpr const char* family = "party test";
    register_opcode_body(op_party_has_member_room, party_has_room<false>, family);
    register_opcode_body(op_party_has_prisoner_room, party_has_room<true>, family);
    register_opcode_body(op_conversation_party_can_join, conversation_party_can_join<false>, family);
    register_opcode_body(op_conversation_party_can_join_as_prisoners, conversation_party_can_join<true>,
                         family);
    register_opcode_body(op_main_party_has_room_for, main_party_has_room_for<false>, family);
    register_opcode_body(op_main_party_has_prisoner_room_for, main_party_has_room_for<true>, family);
    register_opcode_body(op_party_can_join_party, party_can_join_party, family);
    register_opcode_body(op_main_party_has_troop, main_party_has_troop, family);
    // This condition needs its own read function because it compares two operands, where the field
    // reads of 131 and 132 test a single party.
    register_opcode_body(op_party_is_inside_party, party_is_inside_party, family, handler_test_object,
                         read_inside_party);
    register_opcode_body(op_party_is_inside_a_party, party_is_inside_a_party, family, handler_test_object,
                         read_party_field<Party_inside_a_party>);
    register_opcode_body(op_party_is_active, party_is_active, family, handler_test_object,
                         read_party_field<Party_active>);
    register_opcode_body(op_player_has_item, player_has_item, family);
    register_opcode_body(op_troop_has_item_equipped, troop_has_item_equipped, family);
    register_troop_test<Troop_slot_8_item>(op_troop_has_slot_8_item, family);
    register_troop_test<Troop_flag<0x4000000>>(op_troop_has_flag_0x4000000, family);
    register_troop_test<Troop_flag<0x1000000>>(op_troop_has_flag_0x1000000, family);
}
