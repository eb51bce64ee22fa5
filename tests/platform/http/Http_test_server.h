// A small HTTP server on 127.0.0.1 for the tests: canned replies by path, and the request lines and
// user agents it was sent.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TCP socket listening on 127.0.0.1 at a free port, which it gives.
inline int open_loopback_listener(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The zeroed port asks the system to pick a free one, so test runs side by side do not
    // collide; getsockname below tells which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::listen(s, 64);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

// Serves from its own thread, one connection at a time, while the object lives. lock_ guards the
// replies and the two records, which the test's thread and the serving thread share, so replies
// may still be added while it runs.
class Http_test_server {
  public:
    Http_test_server() {
        listener_ = open_loopback_listener(port_);
        // The socket is already listening, so a client may connect before serve() gets to run; it
        // waits in the backlog.
        thread_ = std::thread([this] { serve(); });
    }
    ~Http_test_server() {
        // The order matters: the flag lets serve() leave its loop, the join waits for that, and
        // only then is the socket it polls closed.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    Http_test_server(const Http_test_server&) = delete;
    Http_test_server& operator=(const Http_test_server&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The whole reply (status line, headers, body) for a path with its query.
    void answer(const std::string& path, const std::string& raw) {
        std::lock_guard<std::mutex> guard(lock_);
        replies_[path] = raw;
    }
    void answer_body(const std::string& path, const std::string& body) {
        answer(path, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
    }
    // Returns a copy taken under the lock, in order of arrival. Entry i belongs to the same
    // request as entry i of user_agents().
    std::vector<std::string> request_lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    std::vector<std::string> user_agents() {
        std::lock_guard<std::mutex> guard(lock_);
        return agents_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The short wait lets the loop look at stop_ about every 20 ms; a blocking accept
            // would hang the destructor's join.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buffer[2048];
            // A request may arrive in pieces, so reading goes on to the blank line that ends the
            // headers. A client that stays silent for 2 seconds is given up, and whatever came is
            // handled as the request.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string line = request.substr(0, request.find("\r\n"));
            std::string agent;
            const std::size_t at = request.find("User-Agent: ");
            // 12 is the length of "User-Agent: ", so the value runs from there to the end of its
            // line. Without the header the agent stays empty, but is still recorded to keep both
            // lists in step.
            if (at != std::string::npos) agent = request.substr(at + 12, request.find("\r\n", at) - at - 12);
            std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            {
                // Recorded before the reply goes out, so a test that has its reply finds the
                // request in the lists.
                std::lock_guard<std::mutex> guard(lock_);
                lines_.push_back(line);
                agents_.push_back(agent);
                const std::size_t first = line.find(' ');
                // The path lies between the first and the last space: in "GET /a HTTP/1.1" these
                // are at 3 and 6, which gives 6 - 3 - 1 = 2 characters, "/a".
                const std::string path = line.substr(first + 1, line.rfind(' ') - first - 1);
                const auto found = replies_.find(path);
                if (found != replies_.end()) reply = found->second;
            }
            for (std::size_t sent = 0; sent < reply.size();) {
                // send may take only a part of a large reply, hence the loop. MSG_NOSIGNAL turns a
                // client that hung up, as one may on an oversized body, into an error here instead
                // of a SIGPIPE that ends the test program.
                const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> lines_;
    std::vector<std::string> agents_;
    std::thread thread_;
};
