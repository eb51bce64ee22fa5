// Arbitrary replication sections into a client's reader, with a few agents (a rider on its horse
// among them) to apply them to. Whatever arrives, nothing may crash, read out of bounds, grow the
// tables past the ids the wire can name or leave an agent with an impossible equipment value.
#include "fuzz/fuzz_support.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Replication.h"

#include "qor/core/qorClock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    static Network_context net;
    static Battle_context battle;
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 4; ++i) {
            Agent& a = *battle.agents.record_at(battle.agents.allocate());
            a.in_use = 1;
            a.is_horse = i == 1 ? 1 : 0;
            a.life_state = life_alive;
        }
        battle.agents.record_at(0)->horse_id = 1;
        battle.agents.record_at(1)->rider_id = 0;
        net.battle = &battle;
        net.manager.mode = network_mode_client;
        ready = true;
    }
    set_current_battle(&battle);
    net.session.fields_per_object[0] = (data[0] & 1) ? 29 : 28;
    for (auto& table : net.session.client_replicated)
        table.clear();
    Clocks[mission_clock] += ticks_per_unit;
    Bit_stream stream(data + 1, static_cast<int>(size - 1));
    stream.packet_serial = data[0] >> 1;
    Network_client(net).read_replication(stream);
    const std::int64_t agent_limit =
        static_cast<std::int64_t>(replicated_agent_limit) * net.session.fields_per_object[0];
    FUZZ_CHECK(static_cast<std::int64_t>(net.session.client_replicated[0].size()) <= agent_limit);
    FUZZ_CHECK(net.session.client_replicated[1].size() <=
               static_cast<std::size_t>(replicated_player_entries));
    for (int id = 0; id < 4; ++id) {
        const Agent& a = *battle.agents.record_at(id);
        for (int hand = 0; hand < 2; ++hand)
            FUZZ_CHECK(a.wielded_item[hand] >= -1 && a.wielded_item[hand] < agent_weapon_slots);
    }
    set_current_battle(nullptr);
    return 0;
}
