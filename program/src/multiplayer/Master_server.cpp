/*
 * Runs web fetches on detached worker threads and hands their replies to the game script, and also
 * builds the master server's requests and checks what comes back. A fetch passes from
 * start_http_request to a worker, which stores its reply in a bounded queue; deliver_http_replies
 * empties that queue on the thread that calls it. Queue, worker count and waiting addresses share
 * one recursive lock, while the master server's address has a lock of its own. Master server
 * requests bypass the queue and block their caller until the reply is there.
 */
#include "program/src/multiplayer/Master_server.h"

#include "platform/http/Http_client.h"
#include "program/src/data/Game_session.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/Engine_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

// The reply queue and the workers' bookkeeping. Never destroyed: a worker may still run at exit.
struct Web_fetches {
    std::recursive_mutex lock; // the HTTP queue lock; delivery holds it while the script runs
    std::vector<std::string> replies;
    // Counts workers, not fetches: a worker that goes on to a waiting address keeps its place in
    // the count.
    int running = 0;
    std::deque<std::string> waiting;
};

Web_fetches& fetches() {
    static Web_fetches* f = new Web_fetches;
    return *f;
}

// Accepts a field only when strtoll consumes all of it, so "12a", a lone "-" and a number beyond
// 64 bits are refused and value stays untouched. errno is cleared first because strtoll sets it on
// overflow but does not reset it on success.
bool read_integer(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    // strtoll skips leading blanks: a field must be the number alone.
    if (text[0] != '-' && text[0] != '+' && (text[0] < '0' || text[0] > '9')) return false;
    value = v;
    return true;
}

struct Master_server_setting {
    std::mutex lock;
    std::string address;
};

Master_server_setting& master_setting() {
    static Master_server_setting* s = new Master_server_setting;
    return *s;
}

// A host name or dotted address as a list may give it: letters, digits, '.' and '-', 1-253 of them.
bool plain_host(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-'))
            return false;
    return true;
}

bool read_port(const std::string& text, std::uint16_t& port) {
    // Five digits at most keep value at or below 99999, so the sum cannot overflow before the
    // range check; "65536" gets that far and is refused there.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// A worker takes the waiting fetches after its own, so at most max_running_fetches run at once.
void run_worker(std::string address) {
    Web_fetches& f = fetches();
    for (;;) {
        // Runs without the lock, since storing the reply may wait for a delivery, which needs that
        // lock.
        http_request_thread(address);
        std::lock_guard<std::recursive_mutex> guard(f.lock);
        // The empty check and the decrement share one lock hold. Otherwise an address could be
        // queued between them, by a caller that still counted this worker, and be left with no one
        // to fetch it.
        if (f.waiting.empty()) {
            --f.running;
            return;
        }
        address = std::move(f.waiting.front());
        f.waiting.pop_front();
    }
}

} // namespace

std::string fetch_url(const std::string& address) {
    std::string reply;
    const bool secure = address.rfind("https://", 0) == 0;
    if (platform::http_get(address, reply, secure) != 0) return fetch_failed_reply;
    return reply;
}

void set_master_server_address(const std::string& address) {
    Master_server_setting& s = master_setting();
    std::lock_guard<std::mutex> guard(s.lock);
    s.address = address;
}

// Returns a copy made under the lock, so a later change of the setting cannot alter the text a
// request is being built from.
std::string master_server_address() {
    Master_server_setting& s = master_setting();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.address;
}

std::string master_server_request(const std::string& type, const std::string& suffix) {
    const std::string base = master_server_address();
    if (base.empty()) return fetch_failed_reply;
    // The master server is asked at its own address only: a redirect could send the host's reports,
    // and the replies they take, anywhere.
    platform::Http_limits limits;
    limits.follow_redirects = false;
    std::string reply;
    // The suffix is appended as it stands, so it has to bring its own "&", as in "&port=7300".
    const std::string address = base + "handlerservers.ashx?type=" + type + suffix;
    if (platform::http_get(address, reply, address.rfind("https://", 0) == 0, limits) != 0)
        return fetch_failed_reply;
    return reply;
}

std::string log_safe_text(const std::string& text) {
    constexpr std::size_t limit = 200;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // Through unsigned char, a byte such as 0xE9 prints as \xE9; a negative char would be
        // widened and overflow the five bytes, which hold four characters and the terminator.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

bool is_confirmation_number(const std::string& text) {
    // For "-42" digits_at is 1 and digits is 2; a lone "-" leaves 0 digits and is refused.
    const std::size_t digits_at = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digits = text.size() - digits_at;
    if (digits == 0 || digits > 18) return false;
    for (std::size_t i = digits_at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::vector<Master_list_address> parse_master_list(const std::string& reply) {
    std::vector<Master_list_address> out;
    if (reply.find('|') == std::string::npos && (reply.size() <= 1 || reply.size() >= 31)) {
        if (reply.size() >= 31) {
            const std::string line = "Main server search response:" + log_safe_text(reply) + "\n";
            Engine_log.write_c_string(line.c_str());
        }
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = reply.find('|', start);
        const std::string field =
            reply.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        const std::size_t colon = field.find(':');
        Master_list_address a;
        a.host = field.substr(0, colon);
        const bool port_ok = colon == std::string::npos || read_port(field.substr(colon + 1), a.port);
        if (port_ok && plain_host(a.host)) out.push_back(std::move(a));
        if (out.size() >= max_master_list_addresses || bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

bool is_lan_address(const char* text) {
    const std::string_view t = text ? text : "";
    for (const char* prefix : {"192.168.", "10.", "169.254.", "127.0.0.1"})
        if (t.starts_with(prefix)) return true;
    for (int second = 16; second <= 31; ++second)
        if (t.starts_with("172." + std::to_string(second) + ".")) return true;
    return false;
}

std::string format_dotted_address(std::uint32_t address) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

void http_request_thread(const std::string& address) {
    queue_http_reply(fetch_url(address));
}

// Returns without waiting for the fetch. The failed reply also goes through a thread:
// queue_http_reply may sleep until a delivery makes room, which could not happen while this
// function holds the lock, and a script calling from within a delivery would grow the list being
// walked.
void start_http_request(const std::string& address) {
    Web_fetches& f = fetches();
    std::lock_guard<std::recursive_mutex> guard(f.lock);
    if (f.running < max_running_fetches) {
        // Counted before the thread starts, so that a second call right after this one already
        // sees the place taken.
        ++f.running;
        std::thread(run_worker, address).detach();
    } else if (f.waiting.size() < max_waiting_fetches) {
        f.waiting.push_back(address);
    } else {
        // Too many at once: the script hears of the failure as of any other, without a thread.
        std::thread(queue_http_reply, std::string(fetch_failed_reply)).detach();
    }
}

void deliver_http_replies() {
    Web_fetches& f = fetches();
    // Held over the whole loop, so workers cannot add to the list while it is walked. The lock is
    // recursive because the script may start another fetch from inside its call.
    std::lock_guard<std::recursive_mutex> guard(f.lock);
    for (const std::string& reply : f.replies) {
        int integers = 0;
        int texts = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = reply.find('|', start);
            const std::string field =
                reply.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            std::int64_t value = 0;
            // "5|abc|7" puts 5 and 7 into registers 0 and 1 and "abc" into string register 0, then
            // calls the script with 2 and 1. An empty field counts as text, and fields past the
            // register count are dropped.
            if (read_integer(field, value)) {
                if (integers < register_count) game_session().registers[integers++] = value;
            } else if (texts < register_count) {
                game_session().string_registers[texts++] = field.c_str();
            }
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        // Called once per reply, before the next reply overwrites the same registers.
        call_game_script_2(script_game_receive_url_response, integers, texts);
    }
    f.replies.clear();
}

void queue_http_reply(const std::string& reply) {
    Web_fetches& f = fetches();
    for (;;) {
        {
            // The guard ends with this inner block, so the sleep below happens unlocked and a
            // delivery can empty the queue meanwhile.
            std::lock_guard<std::recursive_mutex> guard(f.lock);
            if (f.replies.size() < http_reply_queue_size) {
                f.replies.push_back(reply);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> waiting_http_replies() {
    Web_fetches& f = fetches();
    std::lock_guard<std::recursive_mutex> guard(f.lock);
    return f.replies;
}
