// Arbitrary bytes as profiles.dat: a file that is not read leaves the list and the index as they were;
// one that is read gives an index inside the list, and the list written back reads as itself.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Multiplayer_profile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Multiplayer_profile> profiles(1);
    profiles[0].profile_name = "kept";
    std::int32_t current = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (read_profiles(bytes, profiles, current) != Profiles_read::read) {
        FUZZ_CHECK(profiles.size() == 1 && current == 0);
        FUZZ_CHECK(std::string_view(profiles[0].profile_name.c_str()) == "kept");
        return 0;
    }
    const auto count = static_cast<std::int32_t>(profiles.size());
    FUZZ_CHECK(count == 0 ? current == -1 : current >= 0 && current < count);
    const std::string written = write_profiles_bytes(profiles, current);
    std::vector<Multiplayer_profile> again;
    std::int32_t again_current = -5;
    FUZZ_CHECK(read_profiles(written, again, again_current) == Profiles_read::read);
    FUZZ_CHECK(again_current == current && again.size() == profiles.size());
    FUZZ_CHECK(write_profiles_bytes(again, again_current) == written);
    return 0;
}
