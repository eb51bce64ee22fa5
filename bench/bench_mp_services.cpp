// The host's services to clients and tools: a scene download over loopback sockets, the status
// document, and the profiles file read at start.
#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Scene_download.h"
#include "program/src/multiplayer/Status_listener.h"

#include "platform/system/User_folders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string bench_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/bench_mp_services_XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string f = made ? made : "/tmp";
        setenv(platform::home_override_variable, f.c_str(), 1);
        return f;
    }();
    return folder;
}

// A 256 KB scene from a host to a client over loopback, the frame step at 60 Hz (packets at most at
// 30 Hz) on a simulated clock: the counter gives the rate in that clock's seconds, the time the CPU
// both sides spend. As in a real join, the timed download starts once the host has admitted the player
// (a request before that is refused and asked again only 3 s later); a first download only makes the
// client talk until then.
void BM_scene_download_256_kb_loopback(benchmark::State& state) {
    bench_folder();
    const std::size_t size = 256 * 1024;
    // The module's scene 0, which the client fetches into its own scene folder.
    Module_scenes scenes({"scn_bench"}, size);
    Test_module_identity host_module;
    double simulated = 0.0;
    for (auto _ : state) {
        reset_clocks();
        set_network_clock(10.0);
        Test_module_identity client_module;
        Loopback_host host;
        if (!host.start()) state.SkipWithError("no loopback socket");
        Loopback_client client;
        client.connect(host.port(), 5);
        client.net.session.next_map = 0;
        begin_scene_download(client.net, "scn_bench");
        const auto step = [&] {
            set_network_clock(network_now() + 1.0 / 60.0);
            client.frame();
            client.thread_pass();
            host.frame();
            host.thread_pass();
        };
        int slot = 0;
        for (int frame = 0; frame < 1000 && slot <= 0; ++frame) {
            step();
            slot = client.server_slot().peer_slot_number;
        }
        if (slot <= 0) {
            state.SkipWithError("the host gave no slot");
            break;
        }
        Player_join_data join;
        host.net.session.admit_player(1, join, slot);
        for (int frame = 0; frame < 1000 && !host.net.session.slot(slot).answered; ++frame)
            step();
        begin_scene_download(client.net, "scn_bench");
        const double start = network_now();
        for (int frame = 0; frame < 100000 && client.net.manager.client.download_running; ++frame)
            step();
        if (client.net.manager.client.download_running) state.SkipWithError("the download did not finish");
        simulated += network_now() - start;
    }
    state.counters["simulated_KB_per_s"] =
        static_cast<double>(size) / 1024.0 * static_cast<double>(state.iterations()) / simulated;
}
BENCHMARK(BM_scene_download_256_kb_loopback)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_status_document(benchmark::State& state) {
    Test_module_identity module;
    Session_module_scripts scripts; // the map names and eight module settings
    scripts.settings = {1, 2, 3, 4, 5, 6, 7, 8};
    Network_context net;
    net.session.server_name() = "A & B's server";
    net.session.current_map = 4;
    net.session.current_map_type = 2;
    for (auto _ : state) {
        std::string doc;
        write_server_stats(net, doc);
        benchmark::DoNotOptimize(doc.data());
    }
}
BENCHMARK(BM_status_document)->Unit(benchmark::kMicrosecond);

// Ten profiles, each with 500 favourites and 500 servers shown last time.
std::vector<Multiplayer_profile> ten_full_profiles() {
    std::vector<Multiplayer_profile> profiles(10);
    for (Multiplayer_profile& p : profiles) {
        p.profile_name = "Bench player";
        Server_entry e;
        e.address = "192.168.100.200";
        e.port = 7240;
        e.server_name = "A server with a long name";
        e.module_name = "Duzeza";
        e.map_name = "The ford";
        e.map_type_name = "Battle";
        e.module_settings = {1, 2, 3, 4, 5, 6};
        p.favourites.assign(500, e);
        p.last_shown.assign(500, e);
    }
    return profiles;
}

void BM_profiles_file_read_10_profiles_500_servers(benchmark::State& state) {
    const std::string bytes = write_profiles_bytes(ten_full_profiles(), 3);
    for (auto _ : state) {
        std::vector<Multiplayer_profile> read;
        std::int32_t current = -1;
        benchmark::DoNotOptimize(read_profiles(bytes, read, current));
    }
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_profiles_file_read_10_profiles_500_servers)->Unit(benchmark::kMillisecond);

// The whole file written as the profile screens write it: through a temporary file and a rename.
void BM_profiles_file_write_10_profiles_500_servers(benchmark::State& state) {
    const std::vector<Multiplayer_profile> profiles = ten_full_profiles();
    const std::string path = bench_folder() + "/profiles.dat";
    for (auto _ : state)
        if (!write_profiles_file(profiles, 3, path)) state.SkipWithError("the file was not written");
}
BENCHMARK(BM_profiles_file_write_10_profiles_500_servers)->Unit(benchmark::kMillisecond);

} // namespace
