// Web fetches: the scripts' fetches of any address in worker threads, their replies handed to the
// game script in the frame step.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The reply text of a fetch that failed.
constexpr const char* fetch_failed_reply = "ERROR";
constexpr std::size_t http_reply_queue_size = 8;
// Fetches that run at once, and that may wait for one of them; a fetch past both gets the failed reply.
constexpr int max_running_fetches = 8;
constexpr std::size_t max_waiting_fetches = 64;
// The game script that receives a reply, with the counts of integer and text fields.
constexpr int game_receive_url_response_script = 48;

// The reply body, or "ERROR" when the fetch failed.
std::string fetch_url(const std::string& address);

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
