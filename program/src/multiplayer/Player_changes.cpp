// The host's changes of a player that the others must learn: team, troop, the player's flag and the
// server options, the kill of a player's agent, and the messages that only players nearby hear.
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Replication.h"

#include "program/src/agents/Battle_context.h"

#include "qor/core/qorClock.h"

#include <algorithm>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int last_team = 3;

} // namespace

// The squared distance is compared with the squared radius, so no square root is needed. With
// radius 10 the limit is 100, and a player 6 away on x and 8 on y gives 36 + 64 = 100 and still
// gets the message.
void Network_server::send_message_near(const Network_message& message, const qorVector& point, float radius) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    const float limit = radius * radius;
    for (int i = 1; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = s.slot(i);
        if (i == s.own_slot || p.state != slot_active || p.ready != 1) continue;
        const qorVector from = p.view_position();
        const float dx = from.x - point.x;
        const float dy = from.y - point.y;
        const float dz = from.z - point.z;
        if (dx * dx + dy * dy + dz * dz <= limit) p.send_message(message);
    }
}

void Network_server::set_player_troop(int slot, int troop) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_player& p = net_.session.slot(slot);
    // An unchanged troop stops here, so repeating a request sends nothing. With 20 troops in the
    // module, -1 and 0 to 19 pass and 20 is refused.
    if (troop == p.troop || troop < -1 || troop >= net_.manager.id_counts.troops) return;
    p.troop = troop;
    // A client only records the value; the broadcast below belongs to the other roles.
    if (net_.manager.is_client()) return;
    Network_message m;
    m.init();
    net_.manager.build_s2c_player_troop(m, slot, troop);
    broadcast_message(m);
}

void Network_server::set_player_team(int slot, int team) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_player& p = net_.session.slot(slot);
    // The team field carries no team below 0: such a team would reach the clients as another one.
    if (team == p.team || team < 0 || team > last_team) return;
    p.team = team;
    if (net_.manager.is_client()) return;
    Network_message m;
    m.init();
    net_.manager.build_s2c_player_team(m, slot, team);
    broadcast_message(m);
    // The kill comes last, once the new team is stored and its message handed to the broadcast. It
    // locks session_lock again, which works only because the mutex is recursive.
    kill_player_agent(slot);
}

void Network_server::kill_player_agent(int slot) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    const Battle_context* battle = battle_of(net_);
    // Without a battle there is no agent to look up, and the check below then ends the call.
    Agent* agent = battle ? battle->agent_at(net_.session.slot(slot).agent) : nullptr;
    if (!agent || agent->life_state != life_alive) return;
    // Must be cleared before die runs, or the agent could be knocked down instead of killed.
    agent->knock_down_only = 0;
    const std::int32_t nowhere[3] = {-10000, -10000, -10000};
    agent->die(-1, 0, nowhere, qorVector{});
}

void Network_server::write_player_state(int slot, Bit_stream& packet) {
    Lock lock(net_.session_lock);
    const Multiplayer_player& p = net_.session.slot(slot);
    const double now = static_cast<double>(Clocks[mission_clock]) / ticks_per_unit;
    // Clamped at 0 because a mission clock behind the stored one would give a negative value,
    // whose conversion to unsigned is undefined. A stamp of 5000 taken at 12.0 and read at 12.5
    // yields 5000 plus half of ticks_per_unit.
    const double since = std::max(now - p.mission_clock_at_stamp, 0.0);
    packet.write_varint64(p.client_clock_stamp + static_cast<std::uint64_t>(since * ticks_per_unit));
    // The flag written here tells the reader whether a position follows, so the block has two
    // lengths.
    if (!(p.agent >= 0 && agent_alive(p.agent))) {
        packet.write_int(0, 1);
        return;
    }
    const Position_record& r = p.position;
    packet.write_int(1, 1);
    // The stamp goes out unadvanced, unlike the estimate above, because the position belongs to
    // that moment.
    packet.write_varint64(p.client_clock_stamp);
    packet.write_vec3(r.v[0], r.v[1], r.v[2], 17, -50.0f, 0.01f);
    packet.write_float(r.speed[0], 8, -5.0f, 0.05f);
    packet.write_float(r.speed[1], 10, -5.0f, 0.05f);
    packet.write_float(r.direction, 10, -4.0f, 0.01f);
}

void Network_server::set_player_flag(int slot, int flag) {
    Lock lock(net_.session_lock);
    // Any non-zero flag is stored as 1, so 5 becomes 1.
    if (Multiplayer_session::valid_slot(slot)) net_.session.slot(slot).player_flag = flag != 0 ? 1 : 0;
}

void Network_manager::set_server_options(Network_context& net, std::int32_t option_6, std::int32_t option_1,
                                         std::int32_t option_8) {
    Lock lock(net.session_lock);
    std::int32_t* options = net.manager.server_options;
    // Option numbers count from 1 and the array from 0, so option 6 lands in index 5.
    options[5] = option_6;
    options[0] = option_1;
    options[7] = option_8;
    if (!net.manager.is_server()) return;
    Network_message m;
    m.init();
    build_s2c_server_options(m, option_6, option_1, option_8);
    Network_server(net).broadcast_message(m);
}
