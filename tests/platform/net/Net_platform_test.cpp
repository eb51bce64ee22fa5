#include "platform/net/Net_platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

struct Socket {
    int fd;
    explicit Socket(int s) : fd(s) {}
    ~Socket() { close_socket(fd); }
};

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
    EXPECT_EQ(from_port, bound_port(a.fd));
}

TEST(Net_platform, a_datagram_larger_than_the_buffer_is_named_and_taken_whole) {
    Socket a(open_loopback()), b(open_loopback());
    std::vector<std::uint8_t> big(100, 7);
    ASSERT_EQ(send_datagram(a.fd, big.data(), 100, loopback_address(), bound_port(b.fd)), 100);
    std::uint8_t small[10];
    EXPECT_EQ(receive_datagram(b.fd, small, sizeof small, nullptr, nullptr), oversized_datagram);
    EXPECT_EQ(receive_datagram(b.fd, small, sizeof small, nullptr, nullptr), 0) << "the cut datagram is gone";
}

TEST(Net_platform, options_and_buffers) {
    Socket a(open_loopback());
    EXPECT_EQ(set_socket_option(a.fd, socket_option_broadcast, 1), 0);
    EXPECT_EQ(set_socket_option(a.fd, socket_option_receive_buffer, socket_buffer_bytes), 0);
    EXPECT_EQ(set_socket_option(a.fd, socket_option_send_buffer, socket_buffer_bytes), 0);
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
    EXPECT_TRUE(listen_stream_socket(s.fd, bound_port(d.fd)));
}

TEST(Net_platform, resolve_host) {
    std::uint32_t address = 12345;
    EXPECT_TRUE(resolve_host("127.0.0.1", &address));
    EXPECT_EQ(address, loopback_address());
    address = 0;
    EXPECT_TRUE(resolve_host("localhost", &address));
    EXPECT_EQ(address, loopback_address());
    address = 12345;
    EXPECT_FALSE(resolve_host("", &address));
    EXPECT_EQ(address, 12345u) << "unchanged on failure";
    EXPECT_FALSE(resolve_host(nullptr, &address));
    EXPECT_EQ(init_winsock(), 0);
    shutdown_winsock();
}
