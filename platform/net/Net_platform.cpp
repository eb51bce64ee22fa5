/*
 * Wraps Linux IPv4 socket calls so that callers get plain values instead of errno: a descriptor or
 * byte count on success, small fixed codes otherwise. Addresses pass through in network byte
 * order, while ports are swapped on the way in and out. Datagrams go one at a time or in batches,
 * and both ways report a socket that would block as 0. No state is kept here, so a descriptor
 * belongs to the caller until it is closed.
 */
#include "platform/net/Net_platform.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
sockaddr_in make_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}
} // namespace

int init_winsock() {
    return 0;
}

void shutdown_winsock() {}

// With port 0 the kernel picks a free port, which bound_port then tells. SOCK_CLOEXEC keeps the
// descriptor out of programs started by exec.
int open_datagram_socket(std::uint32_t address, std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return invalid_socket;
    const sockaddr_in a = make_address(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return invalid_socket;
    }
    return s;
}

int open_stream_socket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? invalid_socket : s;
}

// A false return leaves the socket open, so the caller still has to close it.
bool listen_stream_socket(int socket, std::uint16_t port) {
    const int on = 1;
    // Must come before bind: it lets a restarted server take its port while old connections linger
    // in TIME_WAIT.
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    const sockaddr_in a = make_address(htonl(INADDR_ANY), port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return false;
    if (::listen(socket, SOMAXCONN) != 0) return false;
    return set_socket_option(socket, socket_option_non_blocking, 1) == 0;
}

void close_socket(int socket) {
    if (socket >= 0) ::close(socket);
}

int accept_stream_connection(int listening) {
    if (listening < 0) return invalid_socket;
    // Linux doesn't pass the listener's non-blocking flag on to accepted sockets, so it is asked
    // for here.
    const int s = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s >= 0 ? s : invalid_socket;
}

// capacity must be above 0: a read of 0 bytes returns 0, which looks the same as a closed peer.
int receive_stream(int socket, void* buffer, int capacity) {
    const ssize_t n = ::recv(socket, buffer, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
    return n >= 0 ? static_cast<int>(n) : -1;
}

// May take only part of the bytes, and then the caller has to send the rest. A full send buffer
// gives -1 like any other failure.
int send_stream(int socket, const void* bytes, int count) {
    const ssize_t n = ::send(socket, bytes, static_cast<std::size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n >= 0 ? static_cast<int>(n) : -1;
}

void shutdown_stream_sending(int socket) {
    ::shutdown(socket, SHUT_WR);
}

int set_socket_option(int socket, int code, int value) {
    int r = -1;
    switch (code) {
    case socket_option_non_blocking: {
        // The present flags are read first so that only O_NONBLOCK changes and the others survive.
        const int flags = ::fcntl(socket, F_GETFL, 0);
        if (flags >= 0) r = ::fcntl(socket, F_SETFL, value ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
        break;
    }
    case socket_option_broadcast:
        r = ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
        break;
    case socket_option_receive_buffer:
        r = ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
        break;
    case socket_option_send_buffer:
        r = ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &value, sizeof value);
        break;
    default:
        break;
    }
    return r == 0 ? 0 : -1;
}

std::uint16_t bound_port(int socket) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

int send_datagram(int socket, const void* bytes, int count, std::uint32_t address, std::uint16_t port) {
    if (count < 0) return -1;
    const sockaddr_in a = make_address(address, port);
    const ssize_t n = ::sendto(socket, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (n >= 0) return static_cast<int>(n);
    return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

int receive_datagram(int socket, void* buffer, int capacity, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // MSG_TRUNC makes the call report the datagram's real size, so a cut one is seen as such.
    const ssize_t n = ::recvfrom(socket, buffer, capacity > 0 ? static_cast<std::size_t>(capacity) : 0,
                                 MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &length);
    // On this path the address and port outputs stay untouched. An empty datagram also returns 0,
    // but fills them.
    if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == ECONNREFUSED ? 0 : -1;
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    // A 1400-byte datagram read into 1024 bytes gives n = 1400, above capacity, so the sender is
    // filled in but the result is oversized_datagram.
    return n > capacity ? oversized_datagram : static_cast<int>(n);
}

// Works through the list in batches of at most 64: 150 datagrams go as 64, 64 and 22 when nothing
// fails. Each pass moves first on by at least one, so the loop ends even when every send fails.
void send_datagrams(int socket, Outgoing_datagram* datagrams, int count) {
    constexpr int batch = 64;
    for (int first = 0; first < count;) {
        const int n = std::min(batch, count - first);
        mmsghdr messages[batch];
        iovec parts[batch][2];
        sockaddr_in addresses[batch];
        for (int i = 0; i < n; ++i) {
            Outgoing_datagram& d = datagrams[first + i];
            addresses[i] = make_address(d.address, d.port);
            parts[i][0] = {const_cast<void*>(d.header),
                           static_cast<std::size_t>(std::max(0, d.header_bytes))};
            parts[i][1] = {const_cast<void*>(d.body), static_cast<std::size_t>(std::max(0, d.body_bytes))};
            // Clears the control fields, which the kernel would otherwise read as garbage.
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &addresses[i];
            messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
            messages[i].msg_hdr.msg_iov = parts[i];
            messages[i].msg_hdr.msg_iovlen = 2;
        }
        // Stops at the first datagram that fails, and returns an error only when nothing was sent
        // before it. If 10 of 64 go out, the next batch starts at the eleventh, whose failure then
        // shows up with its own errno.
        const int sent = ::sendmmsg(socket, messages, static_cast<unsigned>(n), MSG_NOSIGNAL);
        if (sent > 0) {
            for (int i = 0; i < sent; ++i)
                datagrams[first + i].result = static_cast<int>(messages[i].msg_len);
            first += sent;
            continue;
        }
        // The first of the batch failed: its result as one send's, and the rest go on after it.
        datagrams[first].result = errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
        ++first;
    }
}

int receive_datagrams(int socket, Incoming_datagram* datagrams, int count, int capacity) {
    constexpr int batch = 64;
    count = std::min(count, batch);
    if (count <= 0) return 0;
    mmsghdr messages[batch];
    iovec parts[batch];
    sockaddr_in addresses[batch];
    for (int i = 0; i < count; ++i) {
        parts[i] = {datagrams[i].buffer, static_cast<std::size_t>(std::max(0, capacity))};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &addresses[i];
        messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_WAITFORONE ends the waiting after the first datagram, so a blocking socket doesn't hold
    // back what has arrived until the batch is full.
    const int n = ::recvmmsg(socket, messages, static_cast<unsigned>(count), MSG_WAITFORONE, nullptr);
    if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == ECONNREFUSED ? 0 : -1;
    for (int i = 0; i < n; ++i) {
        Incoming_datagram& d = datagrams[i];
        d.address = addresses[i].sin_addr.s_addr;
        d.port = ntohs(addresses[i].sin_port);
        // A datagram cut to the buffer is seen as such, as receive_datagram sees it.
        d.result = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 ? oversized_datagram
                                                                    : static_cast<int>(messages[i].msg_len);
    }
    return n;
}

int get_local_interface_addresses(std::uint32_t* addresses, std::uint32_t* masks, int capacity) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    int count = 0;
    for (const ifaddrs* p = list; p && count < capacity; p = p->ifa_next) {
        // An entry may come without an address, hence the null check before the family is read.
        // Loopback is listed too, since the flags are tested only for IFF_UP.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_netmask) continue;
        if ((p->ifa_flags & IFF_UP) == 0) continue;
        addresses[count] = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        masks[count] = reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
        ++count;
    }
    ::freeifaddrs(list);
    return count;
}

bool resolve_host(const char* text, std::uint32_t* address) {
    if (!text || !address) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is named so that an address isn't returned once per type; the address found
    // serves stream sockets just as well.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &list) == 0 && list) {
        for (const addrinfo* p = list; p; p = p->ai_next) {
            if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
                *address = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
                ::freeaddrinfo(list);
                return true;
            }
        }
    }
    if (list) ::freeaddrinfo(list);
    in_addr a{};
    if (::inet_pton(AF_INET, text, &a) == 1) {
        *address = a.s_addr;
        return true;
    }
    return false;
}

std::uint32_t loopback_address() {
    // In memory the bytes are 127, 0, 0, 1, so on a little-endian machine the value reads
    // 0x0100007F.
    return htonl(INADDR_LOOPBACK);
}

} // namespace platform
