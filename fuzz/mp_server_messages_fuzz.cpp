// Arbitrary message sections and player-state blocks of a server packet into a joined client with a
// small mission: every row of the client's table (session, scene, player, chat and script rows, and
// the agent, missile, mission-object and effect rows with the three creation payloads) reads its
// fields to the end and applies only ids it can hold. Nothing may crash, read out of bounds or grow a
// list past its limit.
#include "fuzz/fuzz_support.h"

#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "platform/system/User_folders.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/qorClock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The messages are a server's to a client.
class Client_network : public Null_network_service {
  public:
    int network_role() override { return 1; }
};

// The mission the messages act on: a few agents, a missile and objects, as after a full state.
Mission& small_mission() {
    static Mission* mission = [] {
        static Client_network client;
        program_context().set_network(client);
        auto* m = new Mission;
        set_current_mission(m);
        return m;
    }();
    Mission& m = *mission;
    for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id))
        m.remove_agent(id, false);
    for (int id = m.missiles.first_used(); id < m.missiles.count; m.missiles.next_used(id))
        m.missiles.free(id);
    for (int id = m.mission_objects.first_used(); id < m.mission_objects.count;
         m.mission_objects.next_used(id))
        m.remove_mission_object(id, false);
    qorFrame frame;
    for (int i = 0; i < 3; ++i) {
        Agent_spawn spawn;
        spawn.frame = &frame;
        spawn.from.team = i % 2;
        Item none;
        m.spawn_agent(spawn, none, -1);
        m.add_mission_object(i == 2 ? 10 : 0, 1, 0, frame, 0);
    }
    Item launcher;
    m.add_missile(false, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                  launcher, launcher, 0, 30.0f, -1);
    m.player_agent = 0;
    return m;
}

// Scene downloads land in the scene folder of a home of the run's own, never the user's.
bool use_scratch_home() {
    char folder[] = "/tmp/mp_server_messages_fuzz_XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    ::setenv(platform::home_override_variable, folder, 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2048) return 0;
    static const bool scratch_home = use_scratch_home();
    (void)scratch_home;
    Clocks[application_clock] = 1000 * ticks_per_unit;
    // One context for the whole run (building 250 slots per input would dominate), reset per input.
    static Network_context net;
    net.manager.mode = network_mode_client;
    net.manager.active = true;
    net.manager.drops = Net_drop_counters{};
    net.manager.server_list.clear();
    net.manager.shown_servers.clear();
    net.manager.servers_copied = 0;
    net.manager.id_counts = Module_id_counts{3, 40, 200, 20, 20};
    net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
    net.session.reset();
    net.session.client_mode = true;
    net.session.browsing = (data[0] & 1) != 0;
    net.session.own_slot = data[0] >> 1 & 1 ? 7 : -1;
    if (net.session.add_player_slot(0x123, 0x0100007F, 7240) != 0) return 0;
    // The scene-file chunk row: with a download running, chunks 0 to 16 and the record text asked.
    net.manager.client.download_running = false;
    if (data[0] >> 2 & 1) {
        begin_scene_download(net, "scn_fuzz");
        std::vector<int> asked;
        Network_client(net).collect_scene_file_requests(asked);
    }

    Mission& mission = small_mission();

    // The serials, then the fuzzer's bytes as the rest of the body: count, age width, messages, the
    // player-state block and whatever follows.
    Bit_stream body;
    write_packet_serial(body, 1 + data[1]);
    write_packet_serial(body, 0);
    body.write_bits(data + 2, static_cast<int>(size - 2) * 8);
    Bit_stream datagram;
    if (!frame_datagram(body, 0, 0x123, datagram)) return 0;
    Network_client(net).process_packet(0, datagram, true);

    FUZZ_CHECK(net.session.own_slot >= -1 && net.session.own_slot < multiplayer_slot_count);
    FUZZ_CHECK(net.session.kick_list.size() <= static_cast<std::size_t>(multiplayer_slot_count));
    FUZZ_CHECK(net.session.in_use_count <= multiplayer_slot_count);
    FUZZ_CHECK(net.manager.server_list.size() <= 250);
    for (const Server_entry& e : net.manager.server_list)
        FUZZ_CHECK(e.module_settings.size() <= static_cast<std::size_t>(max_module_settings));
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        FUZZ_CHECK(p.team >= -1 && p.team <= 3);
        FUZZ_CHECK(p.troop >= -1 && p.troop < 40);
    }
    const Scene_download& download = net.manager.client.download;
    FUZZ_CHECK(download.received.size() <= static_cast<std::size_t>(17 * scene_chunk_bytes));
    FUZZ_CHECK(download.chunk_request_times.size() <= static_cast<std::size_t>(scene_requests_open));
    for (const Team_record& t : net.session.teams)
        FUZZ_CHECK(t.faction >= -1 && t.faction < 3);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        FUZZ_CHECK(a.troop_no >= -1 && a.troop_no < 40);
        FUZZ_CHECK(a.team >= -1 && a.team <= 7);
        for (const std::int32_t kind : a.overrides)
            FUZZ_CHECK(kind >= -1 && kind < 200);
    }
    FUZZ_CHECK(mission.agents.count <= 1024 && mission.missiles.count <= 1024);
    return 0;
}
