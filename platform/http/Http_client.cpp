/*
 * Runs one blocking GET through libcurl, with a fresh handle for each request. The address gets a
 * scheme if it has none, the limits become handle options, and the write callback gathers the body
 * in a local string. That string is appended to the caller's only once the transfer and the
 * redirect check have passed, so a failed request leaves the caller's text as it was.
 */
#include "platform/http/Http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace platform {

namespace {

// taken stays at or below limit, so limit - taken can't wrap. With a limit of 1000 and 900 taken,
// a chunk of 100 still fits and one of 101 ends the transfer.
struct Body {
    std::string* out;
    std::size_t limit;
    std::size_t taken = 0;
};

std::size_t take_body(char* bytes, std::size_t size, std::size_t count, void* user) {
    Body& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    // Returning less than was offered ends the transfer with an error.
    if (n > body.limit - body.taken) return 0;
    body.out->append(bytes, n);
    body.taken += n;
    return n;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

int http_get(const std::string& address, std::string& out, bool secure, const Http_limits& limits) {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::string url = address;
    if (url.find("://") == std::string::npos) url = (secure ? "https://" : "http://") + url;
    if (!starts_with(url, "http://") && !starts_with(url, "https://")) return 1;

    CURL* curl = curl_easy_init();
    if (!curl) return 1;
    std::string reply;
    Body body{&reply, limits.max_body_bytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Drevanok HTTP");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, limits.follow_redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The status has to be read before this, as it goes with the handle. Freeing here covers both
    // failure returns below.
    curl_easy_cleanup(curl);
    // A 404 still gives CURLE_OK, as CURLOPT_FAILONERROR isn't set, so its body counts as a reply.
    if (result != CURLE_OK) return 1;
    // A redirect that is not followed is no answer: its body is not the reply that was asked for.
    if (!limits.follow_redirects && status >= 300 && status < 400) return 1;
    out += reply;
    return 0;
}

} // namespace platform
