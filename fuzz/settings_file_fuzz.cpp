// Arbitrary bytes as a settings key's file (Multiplayer.txt): reading never fails or waits, and a write
// either leaves the file byte for byte as it was (a file over the size limit) or keeps every value that
// read before and reads back the one written. An input that starts with 0xff is repeated past the size
// limit.
#include "platform/system/Settings_store.h"
#include "platform/system/User_folders.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "check failed: %s\n", #condition);                                          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/settings_fuzz_XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    ::setenv(platform::home_override_variable, folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Settings_store store("Software\\Multiplayer", [](const std::string&) {});
    bool created = false;
    FUZZ_CHECK(store.open_or_create(created));
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // An input that starts with 0xff stands for a file over the size limit: the rest, repeated past it.
    const bool over_limit = size > 1 && data[0] == 0xff;
    if (over_limit) {
        const std::string unit = bytes.substr(1);
        bytes.clear();
        while (bytes.size() <= platform::Settings_store::max_settings_bytes)
            bytes += unit;
    }
    {
        std::ofstream out(store.file_path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto id = store.read("player_id");
    const auto password = store.read("server_password");
    const bool written = store.write("master_server", "far.example");
    FUZZ_CHECK(!(over_limit && written)); // a file not read whole is never rewritten
    if (!written) {
        FUZZ_CHECK(file_bytes(store.file_path()) == bytes); // nothing of a file not read whole is lost
        return 0;
    }
    FUZZ_CHECK(store.read("master_server").value_or("") == "far.example");
    FUZZ_CHECK(store.read("player_id") == id);
    FUZZ_CHECK(store.read("server_password") == password);
    return 0;
}
