// Conditions on the campaign's parties and troops: room for members and prisoners, joining, arrival
// inside another party, and the troops' equipment, inventory and flags.
#include "program/src/data/Conversation.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_validators.h"

#include <algorithm>

namespace {

constexpr std::int32_t behaviour_inside_party = 8; // arrived inside another party, hidden
constexpr std::uint32_t inactive_party_flags = 0x1080100;
constexpr int troop_slot_8 = 8;

// The main party, null when the game has none in its table.
const Party* main_party() {
    const Game* game = current_game;
    if (!game || !game->parties.is_valid_id(game->main_party_id)) return nullptr;
    return &game->parties.get(game->main_party_id);
}

// 101 and 102 measure the main party for party 0 only; any other valid party lets them hold.
template <bool prisoners> void party_has_room(Opcode_call& call) {
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party) || party != 0) return;
    const Party* main = main_party();
    const bool room = main && (prisoners ? main->get_prisoner_limit(*current_game) > main->num_prisoners()
                                         : main->get_companion_limit(*current_game) > main->num_members());
    if (!room) call.result = false;
}

template <bool as_prisoners> void conversation_party_can_join(Opcode_call& call) { // 103, 104
    const int partner = conversation.partner_party;
    if (!current_game || partner < 0 ||
        !current_game->can_join_party(partner, current_game->main_party_id, as_prisoners))
        call.result = false;
}

template <bool prisoners> void main_party_has_room_for(Opcode_call& call) { // 105, 106
    const std::int64_t count = call.int_value(0);
    if (count <= 0) return;
    const Party* main = main_party();
    const bool room =
        main && (prisoners ? main->num_prisoners() + count <= main->get_prisoner_limit(*current_game)
                           : main->num_members() + count <= main->get_companion_limit(*current_game));
    if (!room) call.result = false;
}

void party_can_join_party(Opcode_call& call) { // 107
    call.result = false;
    const std::int32_t a = call.int_value(0);
    const std::int32_t b = call.int_value(1);
    if (!check_party_id(a) || !check_party_id(b)) return;
    call.result = current_game->can_join_party(a, b, call.int_value(2) != 0);
}

void main_party_has_troop(Opcode_call& call) { // 110
    call.result = false;
    const Party* main = main_party();
    if (!main) return;
    const std::int32_t troop = call.int_value(0);
    for (int i = 0; i < main->stack_count; ++i)
        if (main->stack_troop(i) == troop) {
            call.result = true;
            return;
        }
}

void party_is_inside_party(Opcode_call& call) { // 130
    const std::int32_t a = call.int_value(0);
    if (!check_party_id(a)) return;
    const Party& party = current_game->parties.get(a);
    if (party.behaviour != behaviour_inside_party || party.behaviour_target != call.int_value(1))
        call.result = false;
}

void party_is_inside_a_party(Opcode_call& call) { // 131
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    if (current_game->parties.get(party).behaviour != behaviour_inside_party) call.result = false;
}

void party_is_active(Opcode_call& call) { // 132
    const std::int32_t party = call.int_value(0);
    if (!is_party_in_use(party) || (current_game->parties.get(party).flags & inactive_party_flags))
        call.result = false;
}

void player_has_item(Opcode_call& call) { // 150
    call.result = false;
    const Troop* player = current_game ? current_game->troop_record(current_game->player_troop) : nullptr;
    if (!player) return;
    const std::int32_t kind = call.int_value(0);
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
    call.result = std::any_of(troop->equipment, troop->equipment + troop_equipment_size,
                              [kind](const Item& item) { return item.kind == kind; });
}

void troop_has_slot_8_item(Opcode_call& call) { // 152
    const Troop* troop = checked_troop(call);
    if (troop) call.result = troop->equipment[troop_slot_8].kind >= 0;
}

template <std::uint64_t flag> void troop_has_flag(Opcode_call& call) { // 153, 154
    const Troop* troop = checked_troop(call);
    if (troop) call.result = (troop->flags & flag) != 0;
}

} // namespace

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
    register_opcode_body(op_party_is_inside_party, party_is_inside_party, family);
    register_opcode_body(op_party_is_inside_a_party, party_is_inside_a_party, family);
    register_opcode_body(op_party_is_active, party_is_active, family);
    register_opcode_body(op_player_has_item, player_has_item, family);
    register_opcode_body(op_troop_has_item_equipped, troop_has_item_equipped, family);
    register_opcode_body(op_troop_has_slot_8_item, troop_has_slot_8_item, family);
    register_opcode_body(op_troop_has_flag_0x4000000, troop_has_flag<0x4000000>, family);
    register_opcode_body(op_troop_has_flag_0x1000000, troop_has_flag<0x1000000>, family);
}
