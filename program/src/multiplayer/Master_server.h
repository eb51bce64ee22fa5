// Web fetches: the master server's requests and list, and the scripts' fetches of any address in
// worker threads, their replies handed to the game script in the frame step.
#pragma once
#include "qor/core/Game_script_codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reply text of a fetch that failed.
constexpr const char* fetch_failed_reply = "ERROR";
constexpr std::size_t http_reply_queue_size = 8;
// Fetches that run at once, and that may wait for one of them; a fetch past both gets the failed reply.
constexpr int max_running_fetches = 8;
constexpr std::size_t max_waiting_fetches = 64;
// The game script that receives a reply, with the counts of integer and text fields.

// The reply body, or "ERROR" when the fetch failed.
std::string fetch_url(const std::string& address);

// The master server's handler folder (an http address ending in '/'). Empty, the default, means no
// master server: nothing is reported and every request fails at once.
void set_master_server_address(const std::string& address);
std::string master_server_address();
// The master server's reply to a request of the type with the query suffix; "ERROR" when the fetch
// failed or no master server is set.
std::string master_server_request(const std::string& type, const std::string& suffix);
// The text of a reply as the log takes it: at most 200 characters (then "..."), every control byte and
// every byte above 126 written as \xNN, so that a reply cannot forge log lines or flood the log.
std::string log_safe_text(const std::string& text);
// The heartbeat's confirmation number as the master server must give it: a decimal integer of at most
// 18 digits with an optional minus sign, nothing else. Anything else would change the next request.
bool is_confirmation_number(const std::string& text);
// The name of the module whose requests carry "&gametype=hf".
constexpr const char* gametype_module_name = "Harrowgate Feud";

// One server of the master server's list.
struct Master_list_address {
    std::string host;
    std::uint16_t port = 7240;
};
// A list longer than any master server sends is cut here.
constexpr std::size_t max_master_list_addresses = 4096;
// The addresses of a list reply ("host[:port]" fields separated by '|'). A reply of one field of at most
// 1 or at least 31 characters means no server (the latter is logged). Fields whose host is not a host
// name or dotted address, or whose port is not 1-65535, are skipped.
std::vector<Master_list_address> parse_master_list(const std::string& reply);

// Private, link-local and loopback addresses ("192.168.", "10.", "169.254.", "127.0.0.1",
// "172.16." to "172.31.").
bool is_lan_address(const char* text);
// Dotted decimal text of an IPv4 address, its bytes in memory order.
std::string format_dotted_address(std::uint32_t address);

// Starts a fetch of the address in a worker (a script operation asks for it); the reply reaches the
// game script through deliver_http_replies.
void start_http_request(const std::string& address);
// A worker's whole job: fetch, then store the reply, waiting in 10 ms steps while 8 wait already.
void http_request_thread(const std::string& address);

// Stores a reply for delivery, waiting in 10 ms steps while 8 wait already.
void queue_http_reply(const std::string& reply);
// The frame step's delivery: each waiting reply split at '|', integer fields into the numeric registers
// and the others into the string registers (at most 128 each, in order), then the game script with
// both counts. The queue is empty afterwards.
void deliver_http_replies();
// Replies waiting for delivery (tests).
std::vector<std::string> waiting_http_replies();
