// Arbitrary bytes as the reply of a script's web fetch: delivery fills at most 128 numeric and 128
// string registers, hands the script counts that match what it filled, and empties the queue. The
// same bytes as the master server's list: at most 4096 addresses, each a plain host and a real port.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Master_server.h"

#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::int64_t last_integers = -1;
std::int64_t last_texts = -1;

struct Recording_scripts : Null_app_host {
    bool call_game_script_2(int code, std::int64_t integers, std::int64_t texts) override {
        FUZZ_CHECK(code == script_game_receive_url_response);
        last_integers = integers;
        last_texts = texts;
        return true;
    }
};
Recording_scripts recorder;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    set_app_host(recorder);
    const std::string reply(reinterpret_cast<const char*>(data), size);
    queue_http_reply(reply);
    last_integers = last_texts = -1;
    deliver_http_replies();
    FUZZ_CHECK(waiting_http_replies().empty());
    const std::int64_t fields = static_cast<std::int64_t>(std::count(reply.begin(), reply.end(), '|')) + 1;
    FUZZ_CHECK(last_integers >= 0 && last_integers <= register_count);
    FUZZ_CHECK(last_texts >= 0 && last_texts <= register_count);
    // Every field lands in a register unless one kind ran out of registers.
    FUZZ_CHECK(last_integers == register_count || last_texts == register_count ||
               last_integers + last_texts == fields);

    const std::vector<Master_list_address> list = parse_master_list(reply);
    FUZZ_CHECK(list.size() <= max_master_list_addresses);
    for (const Master_list_address& a : list) {
        FUZZ_CHECK(!a.host.empty() && a.host.size() <= 253 && a.port != 0);
        FUZZ_CHECK(
            a.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
            std::string::npos);
        FUZZ_CHECK(reply.find(a.host) != std::string::npos);
    }
    return 0;
}
