/*
 * Runs two background threads: a client's server browser and a host's reports to the master
 * server. start_browsing opens a socket and sets up the session before its thread starts; the
 * thread gathers addresses according to the kind of browse, gives each server a slot and polls the
 * socket while it waits for slots to come free. The host's thread makes a pass after each pause of
 * 100 ms, which removes the listing or reports bans and sends a heartbeat when due; a failure puts
 * later passes off. The threads share the Network_context under session_lock, which this code lets
 * go before it pauses, resolves a name or asks the master server.
 */
#include "program/src/multiplayer/Master_client.h"

#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "platform/net/Net_platform.h"
#include "program/src/data/Module_folders.h"

#include "qor/core/Engine_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr double heartbeat_interval = 300.0;
// A last_heartbeat_time that means no listing. It is compared with ==, so it must be exactly this
// value; being far in the past, it also makes the first heartbeat due at once.
constexpr double not_listed = -1000.0;
constexpr int addban_tries_per_entry = 3;
constexpr int list_fetch_tries = 3;
constexpr int browse_no_master_list = 10;
constexpr std::size_t browser_thread_stack = 262144;
constexpr double local_browse_period = 5.0;

// An empty reply is not counted as failed here; send_heartbeat tests for it separately after the
// ping.
bool failed(const std::string& reply) {
    return reply == fetch_failed_reply || reply == "-1";
}

// Gives an empty string for other modules, so callers can append the result without a test.
std::string gametype_parameter() {
    return std::strcmp(current_module_name.c_str(), gametype_module_name) == 0 ? "&gametype=hf" : "";
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The ban reports waiting: each "addban" is repeated while the master server cannot be reached, at
// most three times the number of reports in all. False when one of them failed.
bool report_bans(Network_context& net, const std::string& suffix) {
    std::vector<std::int64_t> ids;
    std::vector<bool> temporary;
    {
        // The queues are swapped out under the lock, so the slow requests run without it and
        // reports that come in meanwhile wait for the next pass.
        Lock lock(net.session_lock);
        if (net.session.ban_queue.empty()) return true;
        ids.swap(net.session.ban_queue);
        temporary.swap(net.session.ban_temporary);
    }
    // A report without a flag of its own counts as temporary, and the index below stays in range.
    temporary.resize(ids.size(), true);
    int budget = addban_tries_per_entry * static_cast<int>(ids.size());
    std::size_t next = 0;
    bool all = true;
    // The tries are shared by all the reports: two reports have six, and if the first takes five,
    // one is left for the second.
    while (next < ids.size() && budget-- > 0) {
        const std::string query =
            "&key=" + std::to_string(ids[next]) + "&temp=" + (temporary[next] ? "1" : "0") + suffix;
        // Any reply at all counts as delivered, a refusal too; the same report is tried again only
        // when nothing could be fetched.
        if (master_server_request("addban", query) != fetch_failed_reply)
            ++next;
        else
            all = false;
    }
    return all;
}

// The outcome of a pass's reports: a failure puts the next pass off (doubling the wait each time in a
// row) and is logged with what the master server said, made safe for the log.
void note_master_outcome(Network_context& net, bool ok, const char* what, const std::string& reply) {
    double delay = 0.0;
    {
        Lock lock(net.session_lock);
        Network_server_state& server = net.manager.server;
        if (ok) {
            server.master_retry_time = 0.0;
            server.master_retry_delay = 0.0;
            return;
        }
        // A success sets both fields to 0, so the next failure starts again from the first wait;
        // the doubling ends at the longest one.
        delay = server.master_retry_delay <= 0.0
                    ? master_first_retry
                    : std::min(server.master_retry_delay * 2.0, master_longest_retry);
        server.master_retry_delay = delay;
        server.master_retry_time = network_now() + delay;
    }
    // Written after the lock is released; snprintf cuts a long reply to fit the line.
    char line[400];
    std::snprintf(line, sizeof line,
                  "The master server did not take the %s (reply \"%s\"); asking again in %.1f s.\n", what,
                  log_safe_text(reply).c_str(), delay);
    Engine_log.write_c_string(line);
}

// False, with the reply that failed, when the master server did not confirm the heartbeat.
bool send_heartbeat(Network_context& net, const std::string& suffix, std::string& reply) {
    const std::string gametype = gametype_parameter();
    reply = master_server_request("ping", gametype + suffix);
    if (reply.empty() || failed(reply)) return false;
    // The part before the first bar is the number: "1234|x" gives "1234", and a reply without a
    // bar is taken whole.
    const std::string number = reply.substr(0, reply.find('|'));
    // The number goes into the next request as it is: it must be a number and nothing more.
    if (!is_confirmation_number(number)) return false;
    reply = master_server_request("confirmping", suffix + gametype + "&rand=" + number);
    if (failed(reply)) return false;
    // The time moves on only after both requests succeeded, so a failed heartbeat stays due.
    Lock lock(net.session_lock);
    net.manager.server.last_heartbeat_time = network_now();
    return true;
}

// Polls the socket until at most limit slots are in use, or the browse is called off.
void wait_for_slots(Network_context& net, int limit) {
    // The lock is taken anew for each poll and released for the pause, so other threads get their
    // turn. The browser thread holds a slot itself, so a limit of 1 waits until the queried
    // servers' slots are free.
    for (;;) {
        {
            Lock lock(net.session_lock);
            if (net.session.in_use_count <= limit || !net.session.browsing) return;
            poll_socket(net, true);
        }
        pause_ms(1);
    }
}

// A ping and a server-information request to a server, on a slot of its own.
void query_server(Network_context& net, const std::string& host, std::uint16_t port) {
    // With 50 connections allowed, this waits until at most 49 slots are in use, so that the new
    // one makes 50.
    wait_for_slots(net, std::max(1, net.browser.max_connections) - 1);
    std::uint32_t address = 0;
    // A name that resolves to nothing is not queried at all: address 0 would be this machine.
    if (!net.session.browsing || !platform::resolve_host(host.c_str(), &address)) return;
    Lock lock(net.session_lock);
    const int slot = net.session.add_player_slot(draw_connection_id(), address, port);
    // Without a free slot the server is left out.
    if (slot < 0) return;
    send_ping_request(net, slot, network_now());
    Network_message m;
    m.init();
    Network_manager::build_c2s_server_info_request(m, slot);
    net.session.slot(slot).queue_message(m);
}

void query_list(Network_context& net, const std::vector<Master_list_address>& list) {
    for (const Master_list_address& a : list) {
        if (!net.session.browsing) return;
        query_server(net, a.host, a.port);
    }
}

void set_server_count(Network_context& net, std::size_t count) {
    Lock lock(net.session_lock);
    net.manager.server_count = static_cast<std::int32_t>(count);
}

void run_master_list_browse(Network_context& net) {
    // The stage is 4 while the list is fetched and 5 once its servers are queried; a failed fetch
    // sets it to 0.
    net.manager.stage = 4;
    {
        Lock lock(net.session_lock);
        net.manager.server_list.clear();
        net.browser.query_list.clear();
    }
    const std::string query = gametype_parameter();
    std::string reply = fetch_failed_reply;
    // Only a failed fetch is tried again; any other reply, "-1" included, ends the loop and goes
    // to the parser.
    for (int i = 0; i < list_fetch_tries && reply == fetch_failed_reply && net.session.browsing; ++i)
        reply = master_server_request("list", query);
    if (reply == fetch_failed_reply) {
        net.manager.result_code = browse_no_master_list;
        net.manager.stage = 0;
        return;
    }
    const std::vector<Master_list_address> list = parse_master_list(reply);
    // An empty list is not cached, so a later refresh falls back on the servers in query_list.
    if (!list.empty()) {
        Lock lock(net.session_lock);
        net.browser.cached_master_reply = reply;
    }
    net.manager.stage = 5;
    set_server_count(net, list.size());
    query_list(net, list);
}

// Every interface's broadcast address on the game port, every 5 s, until the browse is called off.
void run_local_network_browse(Network_context& net) {
    net.manager.stage = 3;
    {
        Lock lock(net.session_lock);
        net.manager.server_list.clear();
        net.browser.query_list.clear();
    }
    constexpr int max_interfaces = 20;
    std::uint32_t addresses[max_interfaces];
    std::uint32_t masks[max_interfaces];
    // Read once before the passes, so an interface that comes up later is not seen by this browse.
    const int count = platform::get_local_interface_addresses(addresses, masks, max_interfaces);
    while (net.session.browsing) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && net.session.browsing; ++i) {
            const std::string text = format_dotted_address(addresses[i]);
            // Loopback addresses are passed over unless the browse is to look on this machine.
            if (text.starts_with("127") && !net.browser.look_on_this_machine) continue;
            // Setting the bits outside the mask gives the broadcast address: with a mask of 24
            // bits the last byte becomes 255. It goes on as text because query_server takes a host
            // name.
            query_server(net, format_dotted_address(addresses[i] | ~masks[i]), default_game_port);
        }
        wait_for_slots(net, 1);
        {
            Lock lock(net.session_lock);
            // The flag is cleared after the queries and awaited below, so the list is copied only
            // once a receive pass has been noted since then.
            net.session.receive_pass = false;
        }
        for (;;) {
            {
                Lock lock(net.session_lock);
                if (net.session.receive_pass || !net.session.browsing) break;
            }
            pause_ms(1);
        }
        {
            // The pass's copy replaces the last one: the server list already holds every server heard
            // (each once), and appending it again each pass listed every server once more every 5 s.
            Lock lock(net.session_lock);
            net.browser.query_list.clear();
            for (const Server_entry& e : net.manager.server_list) {
                net.browser.query_list.emplace_back();
                net.browser.query_list.back().assign(e);
            }
            // Raised under the same lock as the copy, so whoever sees the new count under the lock
            // sees the new list too.
            ++net.browser.browse_passes;
        }
        // The period counts from the pass's start: a pass of 3 s waits 2 s more, one longer than 5
        // s none. The short pauses let a called-off browse end soon.
        while (net.session.browsing &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
                   local_browse_period)
            pause_ms(50);
    }
}

void run_saved_list_browse(Network_context& net) {
    net.manager.stage = 5;
    std::vector<Master_list_address> list;
    {
        Lock lock(net.session_lock);
        Multiplayer_session& session = net.session;
        // A profile index outside the list leaves no addresses, and the browse then queries
        // nothing.
        if (session.current_profile >= 0 &&
            session.current_profile < static_cast<int>(session.profiles.size())) {
            for (Server_entry& e :
                 session.profiles[static_cast<std::size_t>(session.current_profile)].favourites) {
                ++e.query_count;
                // Checked before the cast to 16 bits, which would turn 65537 into port 1. The
                // query count above goes up even for an entry left out here.
                if (e.port >= 1 && e.port <= 65535)
                    list.push_back({e.address.c_str(), static_cast<std::uint16_t>(e.port)});
            }
        }
    }
    set_server_count(net, list.size());
    query_list(net, list);
}

void run_refresh_browse(Network_context& net) {
    net.manager.stage = 5;
    std::vector<Master_list_address> list;
    {
        Lock lock(net.session_lock);
        // The master server's cached reply is preferred; without one, the servers of the last
        // query_list are asked again.
        if (net.browser.cached_master_reply.empty()) {
            for (const Server_entry& e : net.browser.query_list)
                if (e.port >= 1 && e.port <= 65535)
                    list.push_back({e.address.c_str(), static_cast<std::uint16_t>(e.port)});
        } else {
            list = parse_master_list(net.browser.cached_master_reply);
        }
        // Cleared after the addresses were taken from it, as it may have been their source.
        net.browser.query_list.clear();
    }
    set_server_count(net, list.size());
    query_list(net, list);
}

void run_one_address_browse(Network_context& net) {
    net.manager.stage = 5;
    set_server_count(net, 1);
    const std::string& typed = net.browser.typed_address;
    // Without a colon the whole text is the host and the port keeps the default of
    // Master_list_address.
    const std::size_t colon = typed.find(':');
    Master_list_address a;
    a.host = typed.substr(0, colon);
    if (colon != std::string::npos) {
        const long port = std::strtol(typed.c_str() + colon + 1, nullptr, 10);
        // Text that is no number reads as 0 and is turned down here along with ports out of range.
        if (port < 1 || port > 65535) return;
        a.port = static_cast<std::uint16_t>(port);
    }
    query_server(net, a.host, a.port);
}

} // namespace

void server_browser_thread(void* context) {
    Network_context& net = *static_cast<Network_context*>(context);
    const int kind = net.browser.kind;
    {
        Lock lock(net.session_lock);
        // The thread's own slot, added before any server's and marked active; the waits for one
        // slot in use count on it.
        const int own = net.session.add_player_slot(0, 0, 0);
        if (own >= 0) net.session.slot(own).set_state(slot_active);
        net.browser.browse_passes = 0;
        // A refresh is the one kind that still needs the cached reply.
        if (kind != browse_refresh) net.browser.cached_master_reply.clear();
    }
    switch (kind) {
    case browse_internet:
        run_master_list_browse(net);
        break;
    case browse_local_network:
        run_local_network_browse(net);
        break;
    case browse_saved_list:
        run_saved_list_browse(net);
        break;
    case browse_refresh:
        run_refresh_browse(net);
        break;
    default:
        run_one_address_browse(net);
        break;
    }
    // The local browse waits and counts after each of its passes; the other kinds make one pass
    // and do both here.
    if (kind != browse_local_network) {
        wait_for_slots(net, 1);
        Lock lock(net.session_lock);
        ++net.browser.browse_passes;
    }
    {
        Lock lock(net.session_lock);
        // Peers still in use are reset while the session is open; slot 0 is left out.
        for (int i = 1; i < multiplayer_slot_count; ++i)
            if (net.session.slot(i).in_use()) Network_client(net).reset_peer(i);
    }
    Network_manager::close_session(net);
    // The flags fall after the session is closed, and active is the last thing the thread writes.
    net.session.browsing = false;
    net.manager.active = false;
}

bool Network_manager::start_browsing(Network_context& net, int kind) {
    Network_manager& manager = net.manager;
    if (!manager.winsock_started) {
        platform::init_winsock();
        manager.winsock_started = true;
    }
    // Made before any session state is touched, so a failure here leaves the session as it was.
    std::unique_ptr<Net_socket> socket = Net_socket::create(0, 0);
    if (!socket) return false;
    {
        Lock lock(net.session_lock);
        net.socket = std::move(socket);
        manager.mode = network_mode_client;
        net.session.client_mode = true;
        // The reset, the kind and the flags must be in place before the thread starts, since it
        // reads them as soon as it runs.
        net.session.reset();
        net.browser.kind = kind;
        manager.active = true;
        net.session.browsing = true;
    }
    net.thread = start_thread(server_browser_thread, browser_thread_stack, &net, "Server Browser");
    // No thread will close what was opened above, so it is undone here.
    if (!net.thread.valid()) {
        Network_manager::signal_stop(net);
        close_network(net);
        return false;
    }
    return true;
}

// The default port is left out of the request, and the empty string can be appended as it is.
std::string host_port_suffix(std::uint16_t game_port) {
    return game_port == default_game_port ? std::string() : "&port=" + std::to_string(game_port);
}

bool host_master_removal(Network_context& net) {
    Network_server_state& server = net.manager.server;
    // A host that is not listed makes no request, so a pass may call this again and again.
    if (server.last_heartbeat_time == not_listed) return true;
    const std::string reply = master_server_request("remove", host_port_suffix(server.game_port));
    // Any reply counts as a removal; only a failed fetch keeps the listing and puts off the next
    // try.
    if (reply == fetch_failed_reply) {
        note_master_outcome(net, false, "removal", reply);
        return false;
    }
    Lock lock(net.session_lock);
    server.reset_master_state();
    return true;
}

void host_heartbeat_pass(Network_context& net) {
    Network_manager& manager = net.manager;
    {
        Lock lock(net.session_lock);
        // The wait after a failure holds back the whole pass: removal, ban reports and heartbeat
        // alike.
        if (network_now() < manager.server.master_retry_time) return;
    }
    if (manager.server_options[listed_option_word] == 0) {
        host_master_removal(net);
        return;
    }
    const std::string suffix = host_port_suffix(manager.server.game_port);
    // Bans go first, and when one fails the heartbeat waits for a later pass.
    if (!report_bans(net, suffix)) {
        note_master_outcome(net, false, "ban reports", fetch_failed_reply);
        return;
    }
    double last = 0.0;
    {
        Lock lock(net.session_lock);
        last = manager.server.last_heartbeat_time;
    }
    // At time 350 a heartbeat from time 100 is 250 s old and not yet due. An unlisted host at time
    // 5 gets 5 + 1000 = 1005 and sends one at once.
    if (network_now() - last <= heartbeat_interval) return;
    std::string reply;
    const bool ok = send_heartbeat(net, suffix, reply);
    note_master_outcome(net, ok, "heartbeat", reply);
}

void host_heartbeat_thread(void* context) {
    Network_context& net = *static_cast<Network_context*>(context);
    bool listed = false;
    while (net.manager.active) {
        pause_ms(100);
        // The session may have ended during the pause, and no pass should start then.
        if (!net.manager.active) break;
        host_heartbeat_pass(net);
        Lock lock(net.session_lock);
        // Noted after each pass under the lock, which is released before the next pause.
        listed = net.manager.server.last_heartbeat_time != not_listed;
    }
    // The session's end may have forgotten the listing already: the thread's own view decides.
    if (listed) master_server_request("remove", host_port_suffix(net.manager.server.game_port));
}
