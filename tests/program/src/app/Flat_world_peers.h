// What the tests that run a host and its clients as processes of their own share: the program's module and
// hooks with a mission on flat ground in each process, their common clock stepped by frames, and the pipe
// that carries the test's commands and the processes' reports whole.
#pragma once

#include "program/src/missions/Mission.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "tests/program/src/app/Bundled_module_session.h"
#include "tests/program/src/missions/Bundled_battle_support.h"
#include "tests/support/Loopback_peers.h"

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace flat_world_peers {

// Every process steps 60 frames a second of the same clock.
constexpr float frame_seconds = 1.0f / 60.0f;

inline void set_clocks(int frame) {
    set_network_clock(10.0 + frame * static_cast<double>(frame_seconds));
}

// The frame step's stages after the mission's frame, as the program's driver runs them for a host and
// for a client (without its locks: each process here steps alone).
inline void host_send_stages(Network_context& net) {
    process_kick_list(net);
    process_drop_list(net);
    Network_server(net).detect_replicated_changes();
    Network_server(net).send_packets();
    update_bandwidth(net);
    watch_command_line_session();
}

inline void client_send_stages(Network_context& net) {
    process_kick_list(net);
    process_drop_list(net);
    Network_client(net).send_packets();
    update_bandwidth(net);
    watch_command_line_session();
}

// The whole of the bytes, or false once the other end has gone.
inline bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The program's hooks and module, and a mission of its own on flat ground, in this process.
struct Flat_world {
    Bundled_module_session session;
    std::unique_ptr<Mission> mission;

    bool open() {
        session.install_hooks();
        if (!session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) return false;
        mission = std::make_unique<Mission>();
        make_flat_battlefield(*mission, 150.0f);
        return true;
    }
    ~Flat_world() {
        if (mission) {
            mission->clear();
            set_current_mission(nullptr);
        }
    }
};

} // namespace flat_world_peers
