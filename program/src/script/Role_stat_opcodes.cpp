// The statistics and achievements that scripts read and set, and the network role tests that need no
// session: the player slot count and which kind of side this program plays.
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Achievement_manager.h"

namespace {

constexpr int player_slot_count = 250;
constexpr int last_achievement = 80;

void store_stat(Opcode_call& call) { // 370
    call.store(achievement_manager.get_stat(call.int_value(1), call.int_value(2)));
}

void set_stat(Opcode_call& call) { // 371
    achievement_manager.set_stat(call.int_value(0), call.int_value(1), call.int_value(2));
}

void unlock_achievement(Opcode_call& call) { // 372
    const std::int64_t n = call.value[0];
    if (n >= 0 && n <= last_achievement) achievement_manager.unlock(static_cast<int>(n));
}

void store_player_slot_count(Opcode_call& call) { // 400
    call.store(player_slot_count);
}

void is_server(Opcode_call& call) { // 417
    const int role = script_network_role();
    call.result = role == 2 || role == 3;
}

void is_dedicated_server(Opcode_call& call) { // 418
    call.result = script_network_role() == 2;
}

void is_multiplayer(Opcode_call& call) { // 419
    call.result = script_network_role() != 0;
}

} // namespace

void register_role_stat_opcodes() {
    constexpr const char* family = "statistic and network role";
    register_opcode_body(op_store_stat, store_stat, family);
    register_opcode_body(op_set_stat, set_stat, family);
    register_opcode_body(op_unlock_achievement, unlock_achievement, family);
    register_opcode_body(op_store_player_slot_count, store_player_slot_count, family);
    // The network role: no id, read once rather than per object, so they keep their bodies.
    register_opcode_body(op_is_server, is_server, family);
    register_opcode_body(op_is_dedicated_server, is_dedicated_server, family);
    register_opcode_body(op_is_multiplayer, is_multiplayer, family);
}
