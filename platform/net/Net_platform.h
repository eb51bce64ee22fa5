// Thin layer over POSIX sockets for the multiplayer code: IPv4 datagram and stream sockets, name look-up.
// Addresses are IPv4 in network byte order (as they sit in a sockaddr), ports in host order.
#pragma once

#include <cstdint>

namespace platform {

constexpr int invalid_socket = -1;
constexpr int socket_buffer_bytes = 262144;

// Socket option codes of set_socket_option.
constexpr int socket_option_non_blocking = 1;
constexpr int socket_option_broadcast = 2;
constexpr int socket_option_receive_buffer = 3;
constexpr int socket_option_send_buffer = 4;

// Kept for the callers' start-up and shutdown order; POSIX sockets need neither.
int init_winsock();
void shutdown_winsock();

// A UDP socket bound to address:port (0 and 0: any address, a free port), or invalid_socket.
int open_datagram_socket(std::uint32_t address, std::uint16_t port);
// A TCP socket, not bound, or invalid_socket.
int open_stream_socket();
// Address reuse, bind to port on every interface, listen with the largest backlog, non-blocking.
bool listen_stream_socket(int socket, std::uint16_t port);
void close_socket(int socket);
// A waiting connection of a listening socket, made non-blocking; invalid_socket when none waits.
int accept_stream_connection(int listening);
// Bytes received without waiting; 0 when the peer closed; -1 when nothing waits or on an error.
int receive_stream(int socket, void* buffer, int capacity);
// Bytes sent without waiting (never a signal for a closed peer); -1 on an error.
int send_stream(int socket, const void* bytes, int count);
// No more sending on the connection; the peer reads the end.
void shutdown_stream_sending(int socket);
// 0, or -1 for an unknown code or a failure.
int set_socket_option(int socket, int code, int value);
// The port the socket is bound to (host order), 0 when unknown.
std::uint16_t bound_port(int socket);

// Bytes sent; 0 when the call would block; -1 on another error.
int send_datagram(int socket, const void* bytes, int count, std::uint32_t address, std::uint16_t port);
// Bytes received; 0 when nothing waits or the peer refused an earlier datagram; oversized_datagram
// when the datagram did not fit the buffer (it is taken from the socket whole and lost); -1 on another
// error.
constexpr int oversized_datagram = -2;
int receive_datagram(int socket, void* buffer, int capacity, std::uint32_t* address, std::uint16_t* port);

// Many datagrams in as few calls as the system allows (one where it can batch). Each datagram is
// a header and a body, sent as one; its result is what send_datagram would give for it.
struct Outgoing_datagram {
    const void* header = nullptr;
    int header_bytes = 0;
    const void* body = nullptr;
    int body_bytes = 0;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    int result = 0;
};
void send_datagrams(int socket, Outgoing_datagram* datagrams, int count);

// What receive_datagram gives, for up to count datagrams waiting now, each into its own buffer of
// capacity bytes; the number of datagrams taken (results filled), 0 when nothing waits or the peer
// refused an earlier datagram, -1 on another error. Fewer than count means the socket had no more
// at that moment (or an error waits for the next call). Blocks for the first only on a blocking
// socket.
struct Incoming_datagram {
    void* buffer = nullptr;
    int result = 0;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};
int receive_datagrams(int socket, Incoming_datagram* datagrams, int count, int capacity);

// The first IPv4 address a name look-up gives, else the text read as a dotted address. False (address
// unchanged) when both fail.
bool resolve_host(const char* text, std::uint32_t* address);

// The IPv4 addresses and net masks of the machine's interfaces that are up, at most capacity of
// them; the count (0 when the list cannot be read).
int get_local_interface_addresses(std::uint32_t* addresses, std::uint32_t* masks, int capacity);

// 127.0.0.1 in network byte order.
std::uint32_t loopback_address();

} // namespace platform
