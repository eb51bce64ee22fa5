// The network modes' worker threads and the starting and ending of a session. The frame step on the
// main thread runs the packet layer; the workers poll the socket and keep links alive. Both meet at
// the session lock.
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Session_scripts.h"
#include "program/src/multiplayer/Server_messages.h"

#include "platform/net/Net_platform.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::size_t network_thread_stack = 262144;
constexpr double close_pump_seconds = 1.5;

void log_text(const char* text) {
    Engine_log.write_c_string(text);
}

void pause_one_ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool on_main_thread() {
    return current_thread_id() == static_cast<int>(getpid());
}

void keep_to_first_processor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void client_network_thread(void* argument) {
    Network_context& net = *static_cast<Network_context*>(argument);
    Network_manager& manager = net.manager;
    Multiplayer_session& session = net.session;
    if (net.single_threading) keep_to_first_processor();

    std::uint32_t address = 0;
    const bool resolved = platform::resolve_host(net.server_address.c_str(), &address);
    manager.stage = 1;
    if (!resolved) {
        // Nothing is sent to an address that means nothing.
        char text[320];
        std::snprintf(text, sizeof text, "Could not resolve the server address \"%s\".\n",
                      net.server_address.c_str());
        log_text(text);
        manager.active = false;
        manager.stage = 0;
        manager.result_code = 8;
    } else {
        manager.stage = 7;
        open_server_link(net, address, net.server_port);
        while (manager.active) {
            {
                Lock lock(net.session_lock);
                if (end_overdue_join(net)) break;
                if (session.slot(0).in_use()) {
                    poll_socket(net, true);
                    if (!session.browsing) send_keepalives_and_pings(net);
                } else if (!retry_refused_join(net)) {
                    end_countdown_now();
                    manager.active = false;
                    manager.stage = 0;
                    manager.result_code = manager.client.kicked ? 12 : 9;
                }
            }
            pause_one_ms();
        }
    }
    {
        Lock lock(net.session_lock);
        end_countdown_now();
        session.server_message = "";
    }
    Network_manager::close_session(net);
    net.typed_name.clear();
}

void host_receive_thread(void* argument) {
    Network_context& net = *static_cast<Network_context*>(argument);
    while (net.manager.active) {
        {
            Lock lock(net.session_lock);
            poll_socket(net, false);
            send_keepalives_and_pings(net);
        }
        pause_one_ms();
    }
    Network_manager::close_session(net);
}

// The close pump's clock: the main thread advances the application clock as a frame would; a worker
// leaves that clock to the main thread and times itself on a steady clock.
class Pump_clock {
  public:
    Pump_clock() : main_(on_main_thread()), start_(std::chrono::steady_clock::now()), last_(start_) {}
    double elapsed() const { return seconds(start_, std::chrono::steady_clock::now()); }
    bool drives_clock() const { return main_; }
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        const double step = seconds(last_, now);
        last_ = now;
        if (!main_) return;
        std::atomic_ref<std::int64_t>(Clocks[application_clock])
            .fetch_add(static_cast<std::int64_t>(step * ticks_per_unit), std::memory_order_relaxed);
        application_frame_time = static_cast<float>(step);
    }

  private:
    static double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }
    bool main_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

void start_worker(Network_context& net, Thread_function function, const char* name) {
    net.thread = start_thread(function, network_thread_stack, &net, name);
}

} // namespace

void open_server_link(Network_context& net, std::uint32_t address, std::uint16_t port) {
    Lock lock(net.session_lock);
    Multiplayer_session& session = net.session;
    Network_client_state& c = net.manager.client;
    Player_join_data join = local_join_data(net);
    join.player_id = net.player_id;
    if (!net.typed_name.empty() && App_globals::is_valid_name(net.typed_name.c_str()))
        join.name = net.typed_name.c_str();
    c.join_request.init();
    Network_manager::build_c2s_join_request(c.join_request, join, net.server_password.c_str());
    c.join_address = address;
    c.join_port = port;
    c.join_retry_time = 0.0;
    c.join_retries = 0;
    c.scene_confirmed = false;
    c.scene_mismatches = 0;
    c.mismatched_scene.clear();
    c.join_started_at = network_now();
    c.download_seconds = 0.0;
    session.add_player_slot(draw_connection_id(), address, port);
    session.slot(0).queue_message(c.join_request);
}

bool retry_refused_join(Network_context& net) {
    Lock lock(net.session_lock);
    Network_client_state& c = net.manager.client;
    if (c.join_retry_time <= 0.0) return false;
    if (network_now() < c.join_retry_time) return true;
    c.join_retry_time = 0.0;
    // A new connection id: the host's refusals of the last try, still on their way, miss this link.
    Multiplayer_player& server = net.session.slot(0);
    server.open(draw_connection_id(), c.join_address, c.join_port);
    Network_message m = c.join_request;
    m.first_packet_serial = 0;
    server.queue_message(m);
    return true;
}

bool end_overdue_join(Network_context& net) {
    Lock lock(net.session_lock);
    Network_client_state& c = net.manager.client;
    if (c.join_started_at < 0.0 || net.session.browsing) return false;
    const int own = net.session.own_slot;
    if (Multiplayer_session::valid_slot(own) && net.session.slot(own).ready == 1) {
        c.join_started_at = -1.0;
        return false;
    }
    // A running download is bounded by its own limit, and the whole join by the join's and one
    // download's, so that a server restarting the download again and again keeps no one joining.
    const double joining = network_now() - c.join_started_at;
    const bool whole_overdue = joining > join_whole_limit;
    if (!whole_overdue && (c.download_running || joining - c.download_seconds <= join_time_limit))
        return false;
    c.join_started_at = -1.0;
    char text[160];
    std::snprintf(text, sizeof text, "The server did not complete the join within %.0f s; it is left.\n",
                  whole_overdue ? join_whole_limit : join_time_limit);
    log_text(text);
    net.manager.active = false;
    net.manager.stage = 0;
    net.manager.result_code = join_timed_out_code;
    return true;
}

// Connection ids come from the system's random source: the shared generator's draws are part of
// the game's deterministic sequence, and a worker must not advance it behind the main thread's back.
std::int32_t draw_connection_id() {
    std::random_device source;
    return static_cast<std::int32_t>(source() % 4000u) + 1;
}

bool Network_manager::connect_to_server(Network_context& net, const char* address, std::uint16_t port,
                                        const char* password) {
    Network_manager& manager = net.manager;
    manager.client.kicked = false;
    manager.active = true;
    std::unique_ptr<Net_socket> socket = Net_socket::create(0, 0);
    if (!socket) {
        manager.active = false;
        return false;
    }
    {
        Lock lock(net.session_lock);
        net.socket = std::move(socket);
        manager.mode = network_mode_client;
        net.session.client_mode = true;
        net.session.reset();
        net.server_address = address ? address : "";
        net.server_port = port;
        net.server_password = password ? password : "";
    }
    start_worker(net, client_network_thread, "Network Thread");
    if (!net.thread.valid()) {
        manager.active = false;
        close_session(net);
        return false;
    }
    return true;
}

bool Network_manager::start_hosting(Network_context& net) {
    Network_manager& manager = net.manager;
    // The last session's reports end before this one's begin.
    if (net.heartbeat.valid()) wait_for_thread(net.heartbeat);
    manager.active = true;
    std::unique_ptr<Net_socket> socket = Net_socket::create(0, manager.server.game_port);
    if (!socket) {
        manager.active = false;
        return false;
    }
    Lock lock(net.session_lock);
    if (!platform::listen_stream_socket(socket->stream_socket, manager.server.game_port))
        log_text("The status listener could not listen on the game port.\n");
    net.socket = std::move(socket);
    if (!manager.is_server()) manager.mode = network_mode_server;
    Multiplayer_session& session = net.session;
    session.client_mode = false;
    session.reset();
    session.reset_for_hosting(true);
    const int own = session.add_player_slot(0, net.socket->bound_address, net.socket->local_port());
    session.own_slot = own;
    Player_join_data join = local_join_data(net);
    join.player_id = 0;
    session.admit_player(3, join, own);
    hosting_started(net, own);
    session.slot(own).ready = 1;
    start_worker(net, host_receive_thread, "Host Receive");
    if (!net.thread.valid()) {
        manager.active = false;
        close_session(net);
        return false;
    }
    // Without a master server there is nobody to report to.
    if (!master_server_address().empty())
        net.heartbeat = start_thread(host_heartbeat_thread, network_thread_stack, &net, "Host Heartbeat");
    return true;
}

void Network_manager::close_session(Network_context& net) {
    Network_manager& manager = net.manager;
    Multiplayer_session& session = net.session;
    bool client = false;
    bool any = false;
    {
        Lock lock(net.session_lock);
        // A browser is a client of every server it queries: it says goodbye to each of them.
        client = manager.is_client();
        const bool linked_client = client && !session.browsing;
        for (int i = linked_client ? 0 : 1; i < (linked_client ? 1 : multiplayer_slot_count); ++i)
            if (session.slot(i).in_use()) {
                session.send_disconnect(i, client);
                any = true;
            }
        any = any && net.socket;
    }
    if (any) {
        // The lock is let go between passes: the main thread's frame step, which advances the clock
        // the send passes read, must not wait 1.5 s behind a closing worker.
        Pump_clock clock;
        while (clock.elapsed() < close_pump_seconds) {
            {
                Lock lock(net.session_lock);
                // A worker cannot count on the clock moving (the main thread may be waiting for it to
                // end): the goodbye goes out on every pass instead of waiting for its send time.
                if (!clock.drives_clock())
                    for (int i = 0; i < multiplayer_slot_count; ++i)
                        session.slot(i).next_send_time = -1.0e9;
                poll_socket(net, client);
                if (client) {
                    Network_client c(net);
                    c.receive_step(false);
                    c.send_packets();
                } else {
                    // Each pass's packets carry a serial of their own: the frame step, which numbers
                    // them, no longer runs, and a packet under the last frame's serial is dropped by the
                    // peer as one it already has, goodbye and all.
                    ++session.packet_counter;
                    Network_server s(net);
                    s.receive_step();
                    s.expire_sent_packets();
                    s.send_packets();
                }
                flush_pending_datagrams(net);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            clock.tick();
        }
    }
    close_network(net);
}

void Network_manager::signal_stop(Network_context& net) {
    net.manager.active = false;
    net.session.browsing = false;
}

void Network_manager::clear_active(Network_context& net) {
    net.manager.active = false;
}

bool Network_manager::is_thread_running(Network_context& net) {
    return net.thread.valid() && wait_for_thread(net.thread, 0) != Wait_result::signalled;
}

void Network_manager::build_c2s_join_request(Network_message& m, const Player_join_data& join,
                                             const char* password) {
    m.type = c2s_join_request;
    Bit_stream s;
    write_raw64(s, join.player_id);
    s.write_string(join.name.c_str(), short_text_limit);
    s.write_string(password ? password : "", short_text_limit);
    s.write_int(join.gender != 0 ? 1 : 0, 1);
    s.write_int(join.banner, 10, -1);
    for (std::int64_t code : join.face_code)
        write_raw64(s, code);
    s.write_int(join.blood_stain_level, 2);
    s.write_int(join.particles != 0 ? 1 : 0, 1);
    m.append_stream(s);
}
