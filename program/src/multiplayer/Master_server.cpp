#include "program/src/multiplayer/Master_server.h"

#include "platform/http/Http_client.h"
#include "qor/core/App_globals.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The reply queue and the workers' bookkeeping. Never destroyed: a worker may still run at exit.
struct Web_fetches {
    std::recursive_mutex lock; // the HTTP queue lock; delivery holds it while the script runs
    std::vector<std::string> replies;
    int running = 0;
    std::deque<std::string> waiting;
};

Web_fetches& fetches() {
    static Web_fetches* f = new Web_fetches;
    return *f;
}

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

// A worker takes the waiting fetches after its own, so at most max_running_fetches run at once.
void run_worker(std::string address) {
    Web_fetches& f = fetches();
    for (;;) {
        http_request_thread(address);
        std::lock_guard<std::recursive_mutex> guard(f.lock);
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

void http_request_thread(const std::string& address) {
    queue_http_reply(fetch_url(address));
}

void start_http_request(const std::string& address) {
    Web_fetches& f = fetches();
    std::lock_guard<std::recursive_mutex> guard(f.lock);
    if (f.running < max_running_fetches) {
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
            if (read_integer(field, value)) {
                if (integers < register_count) app_globals.registers[integers++] = value;
            } else if (texts < register_count) {
                app_globals.string_registers[texts++] = field.c_str();
            }
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        if (app_globals.hooks.call_game_script_2)
            app_globals.hooks.call_game_script_2(game_receive_url_response_script, integers, texts);
    }
    f.replies.clear();
}

void queue_http_reply(const std::string& reply) {
    Web_fetches& f = fetches();
    for (;;) {
        {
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
