// A host and its clients as network contexts in one process, on 127.0.0.1, and a relay between them
// that loses, repeats and reorders datagrams. Shared by the multiplayer tests and benchmarks.
#pragma once

#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "platform/net/Net_platform.h"
#include "qor/core/qorClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// As the frame step does it: the network threads read the clock meanwhile.
inline void set_network_clock(double seconds) {
    std::atomic_ref<std::int64_t>(Clocks[application_clock])
        .store(static_cast<std::int64_t>(seconds * ticks_per_unit), std::memory_order_relaxed);
}

// A hosting session of the given mode on a socket of its own on 127.0.0.1 (a port the system gives), with
// the host's own slot admitted and ready as "Host"; false when no socket can be had.
inline bool host_on_loopback(Network_context& net, int mode) {
    net.manager.mode = mode;
    net.session.client_mode = false;
    net.socket = Net_socket::create(platform::loopback_address(), 0);
    if (!net.socket) return false;
    net.session.reset();
    net.session.reset_for_hosting(true);
    const int own = net.session.add_player_slot(0, platform::loopback_address(), net.socket->local_port());
    Player_join_data join;
    join.name = "Host";
    net.session.admit_player(3, join, own);
    net.session.own_slot = own;
    net.session.slot(own).ready = 1;
    net.manager.active = true;
    return true;
}

struct Loopback_host {
    Network_context net;

    bool start() { return host_on_loopback(net, network_mode_server); }
    std::uint16_t port() const { return net.socket ? net.socket->local_port() : 0; }
    // The frame step's network work on a host.
    void frame() {
        Network_server server(net);
        server.receive_step();
        server.expire_sent_packets();
        process_kick_list(net);
        process_drop_list(net);
        server.detect_replicated_changes();
        server.send_packets();
        update_bandwidth(net);
    }
    // One pass of the host receive thread.
    void thread_pass() {
        poll_socket(net, false);
        send_keepalives_and_pings(net);
    }
};

struct Loopback_client {
    Network_context net;

    // A client session with its socket and no link yet.
    bool start() {
        net.manager.mode = network_mode_client;
        net.session.client_mode = true;
        net.socket = Net_socket::create(0, 0);
        if (!net.socket) return false;
        net.session.reset();
        net.session.own_slot = -1;
        net.manager.active = true;
        return true;
    }
    bool connect(std::uint16_t host_port, std::int32_t connection_id) {
        if (!start()) return false;
        return net.session.add_player_slot(connection_id, platform::loopback_address(), host_port) == 0;
    }
    std::uint16_t port() const { return net.socket ? net.socket->local_port() : 0; }
    void frame() {
        Network_client client(net);
        client.receive_step(true);
        process_kick_list(net);
        process_drop_list(net);
        client.send_packets();
        update_bandwidth(net);
    }
    // One pass of the client network thread: with slot 0 free, a join a busy host refused is retried.
    void thread_pass() {
        if (!net.session.slot(0).in_use()) {
            retry_refused_join(net);
            return;
        }
        poll_socket(net, true);
        send_keepalives_and_pings(net);
    }
    Multiplayer_player& server_slot() { return net.session.slot(0); }
};

// Sits between clients and a host: clients send to its front port, and each client is seen by the
// host as one back socket of the relay. Loss, repeats and reordering come from a fixed seed.
class Lossy_relay {
  public:
    Lossy_relay(std::uint16_t host_port, double loss, double repeat, std::uint32_t seed)
        : host_port_(host_port), loss_(loss), repeat_(repeat), seed_(seed) {
        front_ = platform::open_datagram_socket(platform::loopback_address(), 0);
        platform::set_socket_option(front_, platform::socket_option_non_blocking, 1);
        platform::set_socket_option(front_, platform::socket_option_receive_buffer,
                                    platform::socket_buffer_bytes);
    }
    ~Lossy_relay() {
        platform::close_socket(front_);
        for (Link& l : links_)
            platform::close_socket(l.back);
    }
    Lossy_relay(const Lossy_relay&) = delete;
    Lossy_relay& operator=(const Lossy_relay&) = delete;
    std::uint16_t port() const { return platform::bound_port(front_); }
    void set_loss(double loss) { loss_ = loss; }

    // Moves what waits on every socket into the held list, then releases the held datagrams in a
    // shuffled order, keeping some back for a later pass.
    void pump() {
        std::uint8_t buffer[4096];
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        for (int n; (n = platform::receive_datagram(front_, buffer, sizeof buffer, &address, &port)) > 0;)
            take(link_of(port).back, platform::loopback_address(), host_port_, buffer, n);
        for (Link& l : links_)
            for (int n; (n = platform::receive_datagram(l.back, buffer, sizeof buffer, &address, &port)) > 0;)
                take(front_, platform::loopback_address(), l.client_port, buffer, n);
        std::vector<Held> later;
        for (std::size_t i = held_.size(); i > 1; --i)
            std::swap(held_[i - 1], held_[next() % i]);
        for (Held& h : held_) {
            if (next() % 4 == 0 && h.passes < 3) {
                ++h.passes;
                later.push_back(std::move(h));
                continue;
            }
            platform::send_datagram(h.socket, h.bytes.data(), static_cast<int>(h.bytes.size()), h.address,
                                    h.port);
        }
        held_.swap(later);
    }
    std::int64_t dropped = 0;
    std::int64_t repeated = 0;

  private:
    struct Link {
        std::uint16_t client_port;
        int back;
    };
    struct Held {
        int socket;
        std::uint32_t address;
        std::uint16_t port;
        std::vector<std::uint8_t> bytes;
        int passes = 0;
    };
    std::uint32_t next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }
    double chance() { return static_cast<double>(next() % 10000) / 10000.0; }
    Link& link_of(std::uint16_t client_port) {
        for (Link& l : links_)
            if (l.client_port == client_port) return l;
        const int back = platform::open_datagram_socket(platform::loopback_address(), 0);
        platform::set_socket_option(back, platform::socket_option_non_blocking, 1);
        links_.push_back(Link{client_port, back});
        return links_.back();
    }
    void take(int socket, std::uint32_t address, std::uint16_t port, const std::uint8_t* bytes, int n) {
        if (chance() < loss_) {
            ++dropped;
            return;
        }
        const int copies = chance() < repeat_ ? 2 : 1;
        repeated += copies - 1;
        for (int c = 0; c < copies; ++c)
            held_.push_back(Held{socket, address, port, std::vector<std::uint8_t>(bytes, bytes + n)});
    }

    std::uint16_t host_port_;
    double loss_;
    double repeat_;
    std::uint32_t seed_;
    int front_ = -1;
    std::vector<Link> links_;
    std::vector<Held> held_;
};
