/*
 * Exercises the socket functions of platform on real loopback sockets: single datagrams, batches,
 * options, binding, a stream listener and host lookup. Most tests open sockets on ports the system
 * picks, ask bound_port for the number and send from one socket to another. The sockets are
 * non-blocking, so a receive with nothing waiting returns 0 at once, and the tests use that to
 * prove a queue is empty.
 */
#include "platform/net/Net_platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

// Owns the descriptor, which is closed even when a failed ASSERT leaves the test early. Pass it by
// reference or pointer, as the batch test does: a copy would close the same descriptor again.
struct Socket {
    int fd;
    explicit Socket(int s) : fd(s) {}
    ~Socket() { close_socket(fd); }
};

// Port 0 lets the system choose. A negative result is passed on for the caller to check, without
// setting the option on it.
int open_loopback() {
    const int s = open_datagram_socket(loopback_address(), 0);
    if (s >= 0) set_socket_option(s, socket_option_non_blocking, 1);
    return s;
}

} // namespace

TEST(Net_platform, datagrams_travel_between_loopback_sockets) {
    Socket a(open_loopback()), b(open_loopback());
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    const std::uint16_t port_b = bound_port(b.fd);
    ASSERT_NE(port_b, 0);

    std::uint8_t buffer[64];
    std::uint32_t from = 0;
    std::uint16_t from_port = 0;
    EXPECT_EQ(receive_datagram(b.fd, buffer, sizeof buffer, &from, &from_port), 0) << "nothing waits yet";

    const char text[] = "hello";
    EXPECT_EQ(send_datagram(a.fd, text, 5, loopback_address(), port_b), 5);
    EXPECT_EQ(receive_datagram(b.fd, buffer, sizeof buffer, &from, &from_port), 5);
    EXPECT_EQ(std::memcmp(buffer, text, 5), 0);
    EXPECT_EQ(from, loopback_address());
    // The sender was never bound to a port by the test itself, so the reported source port is
    // compared with what bound_port reads back.
    EXPECT_EQ(from_port, bound_port(a.fd));
}

TEST(Net_platform, a_datagram_larger_than_the_buffer_is_named_and_taken_whole) {
    Socket a(open_loopback()), b(open_loopback());
    std::vector<std::uint8_t> big(100, 7);
    ASSERT_EQ(send_datagram(a.fd, big.data(), 100, loopback_address(), bound_port(b.fd)), 100);
    std::uint8_t small[10];
    EXPECT_EQ(receive_datagram(b.fd, small, sizeof small, nullptr, nullptr), oversized_datagram);
    // The 90 bytes that did not fit must not turn up as a second datagram: the first receive used
    // up the whole of it.
    EXPECT_EQ(receive_datagram(b.fd, small, sizeof small, nullptr, nullptr), 0) << "the cut datagram is gone";
}

// Batches larger than one system call takes, to two peers, read back in batches: every datagram
// whole (header and body joined), from its sender, in order; a cut one named as such; a send to a
// closed port fails alone and the rest go on.
TEST(Net_platform, batches_of_datagrams_go_out_and_come_in_as_single_ones_do) {
    Socket a(open_loopback()), b(open_loopback()), c(open_loopback());
    const int count = 150;
    std::vector<std::vector<std::uint8_t>> bodies;
    std::vector<std::uint8_t> headers(count);
    std::vector<Outgoing_datagram> out(count);
    for (int i = 0; i < count; ++i) {
        headers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        // Sizes vary with i: i = 3 or 10 gives a 40-byte body, which with its header byte is 41
        // and too long for the 32-byte buffers below; i = 8 gives 1 + 8 = 9. The body is filled
        // with i, so a mixed-up datagram shows.
        bodies.emplace_back(static_cast<std::size_t>(i % 7 == 3 ? 40 : 1 + i % 9),
                            static_cast<std::uint8_t>(i));
        Outgoing_datagram& d = out[static_cast<std::size_t>(i)];
        d.header = &headers[static_cast<std::size_t>(i)];
        d.header_bytes = 1;
        // The pointer stays good while bodies grows, because moving an inner vector keeps its
        // storage. headers has its full size from the start for the same reason.
        d.body = bodies.back().data();
        d.body_bytes = static_cast<int>(bodies.back().size());
        d.address = loopback_address();
        // Even numbers go to b and odd ones to c, so a batch switches its target at each step and
        // each peer gets 75 datagrams.
        d.port = bound_port(i % 2 == 0 ? b.fd : c.fd);
    }
    send_datagrams(a.fd, out.data(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)].result,
                  1 + static_cast<int>(bodies[static_cast<std::size_t>(i)].size()))
            << i;

    for (const Socket* to : {&b, &c}) {
        // next is the number of the datagram expected now: 0, 2, 4 and so on for b, 1, 3, 5 for c.
        const int first = to == &b ? 0 : 1;
        std::vector<std::array<std::uint8_t, 32>> buffers(20);
        std::vector<Incoming_datagram> in(20);
        int next = first;
        for (int round = 0; round < 20 && next < count; ++round) {
            // The same 20 buffers serve each round, so a batch has to be checked in full before
            // the next receive overwrites it.
            for (std::size_t k = 0; k < in.size(); ++k)
                in[k].buffer = buffers[k].data();
            // 75 datagrams need at least four calls, such as 20, 20, 20 and 15. The limit of 20
            // rounds stops the loop if they come in smaller groups than that allows.
            const int n = receive_datagrams(to->fd, in.data(), static_cast<int>(in.size()), 32);
            ASSERT_GT(n, 0);
            for (int k = 0; k < n; ++k, next += 2) {
                const Incoming_datagram& d = in[static_cast<std::size_t>(k)];
                EXPECT_EQ(d.address, loopback_address());
                EXPECT_EQ(d.port, bound_port(a.fd));
                const std::vector<std::uint8_t>& body = bodies[static_cast<std::size_t>(next)];
                if (body.size() + 1 > 32) {
                    EXPECT_EQ(d.result, oversized_datagram) << next;
                    // The loop header still moves next on by 2, so a cut datagram keeps its place
                    // in the count.
                    continue;
                }
                ASSERT_EQ(d.result, static_cast<int>(body.size()) + 1) << next;
                EXPECT_EQ(buffers[static_cast<std::size_t>(k)][0], static_cast<std::uint8_t>(next));
                EXPECT_EQ(
                    std::memcmp(buffers[static_cast<std::size_t>(k)].data() + 1, body.data(), body.size()),
                    0);
            }
        }
        // next steps past the last number by 2: from 148 to 150 for b, from 149 to 151 for c,
        // hence "at least" and not "equal".
        EXPECT_GE(next, count) << "every datagram of the peer arrived";
        EXPECT_EQ(receive_datagrams(to->fd, in.data(), 1, 32), 0) << "nothing more waits";
    }

    // A datagram too long for the system fails alone.
    std::vector<std::uint8_t> huge(70000, 1);
    const std::uint8_t header = 9;
    Outgoing_datagram mixed[3];
    for (int i = 0; i < 3; ++i) {
        mixed[i].header = &header;
        mixed[i].header_bytes = 1;
        mixed[i].body = huge.data();
        // With its header the middle one has 70001 bytes, more than the 65507 a UDP datagram can
        // carry over IPv4. The outer two give 1 + 10 = 11, which shows that the batch goes on
        // after the failure.
        mixed[i].body_bytes = i == 1 ? 70000 : 10;
        mixed[i].address = loopback_address();
        mixed[i].port = bound_port(b.fd);
    }
    send_datagrams(a.fd, mixed, 3);
    EXPECT_EQ(mixed[0].result, 11);
    EXPECT_EQ(mixed[1].result, -1);
    EXPECT_EQ(mixed[2].result, 11);
}

TEST(Net_platform, options_and_buffers) {
    Socket a(open_loopback());
    EXPECT_EQ(set_socket_option(a.fd, socket_option_broadcast, 1), 0);
    EXPECT_EQ(set_socket_option(a.fd, socket_option_receive_buffer, socket_buffer_bytes), 0);
    EXPECT_EQ(set_socket_option(a.fd, socket_option_send_buffer, socket_buffer_bytes), 0);
    // An option number that is not known and a descriptor that is not open both give -1.
    EXPECT_EQ(set_socket_option(a.fd, 5, 1), -1);
    EXPECT_EQ(set_socket_option(-1, socket_option_broadcast, 1), -1);
}

TEST(Net_platform, a_port_in_use_cannot_be_bound_twice) {
    Socket a(open_loopback());
    EXPECT_EQ(open_datagram_socket(loopback_address(), bound_port(a.fd)), invalid_socket);
}

TEST(Net_platform, stream_socket_listens_on_the_datagram_port) {
    Socket d(open_loopback());
    Socket s(open_stream_socket());
    ASSERT_GE(s.fd, 0);
    // TCP and UDP count their ports separately, so the number held by the datagram socket is still
    // free for a listener.
    EXPECT_TRUE(listen_stream_socket(s.fd, bound_port(d.fd)));
}

TEST(Net_platform, resolve_host) {
    std::uint32_t address = 12345;
    EXPECT_TRUE(resolve_host("127.0.0.1", &address));
    EXPECT_EQ(address, loopback_address());
    // Cleared so that the result of the first lookup cannot pass for that of the second.
    address = 0;
    EXPECT_TRUE(resolve_host("localhost", &address));
    EXPECT_EQ(address, loopback_address());
    address = 12345;
    EXPECT_FALSE(resolve_host("", &address));
    EXPECT_EQ(address, 12345u) << "unchanged on failure";
    EXPECT_FALSE(resolve_host(nullptr, &address));
    // The lookups above have already worked without this call; here it just has to report success.
    EXPECT_EQ(init_winsock(), 0);
    shutdown_winsock();
}
