// Web requests of the master-server client and of the scripts' fetches: one blocking GET per call.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// What a request may take; the defaults are the game's.
struct Http_limits {
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 20000;
    std::size_t max_body_bytes = 1 << 20;
    long max_redirects = 5;
    // Off: a redirect is not followed and the request fails (the master server's requests).
    bool follow_redirects = true;
};

// GET of the address (http or https; a scheme-less address is taken as http, or as https with
// secure); the reply body is appended to out. 0 on success, whatever the HTTP status; 1 on failure:
// no connection, a time-out, an invalid certificate, a body past the limit, another scheme (also
// where a redirect leads), too many redirects, a redirect when they are not followed. Certificates are
// verified. The user agent is "Drevanok HTTP".
int http_get(const std::string& address, std::string& out, bool secure, const Http_limits& limits = {});

} // namespace platform
