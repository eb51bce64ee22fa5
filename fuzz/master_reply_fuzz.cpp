// Arbitrary bytes as the reply of a script's web fetch: delivery fills at most 128 numeric and 128
// string registers, hands the script counts that match what it filled, and empties the queue. The
// same bytes as the master server's list: at most 4096 addresses, each a plain host and a real port.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Master_server.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include "qor/core/App_globals.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The module's web answer script notes the counts it is handed.
    static Session_module_scripts scripts;
    Session_module_scripts::web_answers.clear();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    queue_http_reply(reply);
    deliver_http_replies();
    FUZZ_CHECK(waiting_http_replies().empty());
    FUZZ_CHECK(Session_module_scripts::web_answers.size() == 1);
    const std::int64_t last_integers = Session_module_scripts::web_answers[0].integers;
    const std::int64_t last_texts = Session_module_scripts::web_answers[0].texts;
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
