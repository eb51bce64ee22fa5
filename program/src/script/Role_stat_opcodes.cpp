// The statistics and achievements that scripts read and set, and the network role tests that need no
// session: the player slot count and which kind of side this program plays.
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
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

std::int64_t slot_count() { // 400
    return player_slot_count;
}

// The sides each network role test holds on (0 single player, 1 client, 2 dedicated host, 3 host).
struct Server_role { // 417
    bool operator()(int role) const { return role == 2 || role == 3; }
};
struct Dedicated_server_role { // 418
    bool operator()(int role) const { return role == 2; }
};
struct Multiplayer_role { // 419
    bool operator()(int role) const { return role != 0; }
};

template <class Role> void role_test(Opcode_call& call) {
    call.result = Role{}(script_network_role());
}

// The runner's test: the same role, with no case to refuse.
template <class Role> bool read_role(std::int64_t, std::int64_t, std::int64_t& value) {
    value = Role{}(script_network_role());
    return true;
}

template <class Role> void register_role_test(int opcode, const char* family) {
    register_opcode_body(opcode, role_test<Role>, family, handler_test_object, read_role<Role>);
}

} // namespace

void register_role_stat_opcodes() {
    constexpr const char* family = "statistic and network role";
    // The statistic is the achievement service's, a call out of the script's state: it stays with its
    // body.
    register_opcode_body(op_store_stat, store_stat, family);
    register_opcode_body(op_set_stat, set_stat, family);
    register_opcode_body(op_unlock_achievement, unlock_achievement, family);
    register_value_read<slot_count>(op_store_player_slot_count, family);
    register_role_test<Server_role>(op_is_server, family);
    register_role_test<Dedicated_server_role>(op_is_dedicated_server, family);
    register_role_test<Multiplayer_role>(op_is_multiplayer, family);
}
