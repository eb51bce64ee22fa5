// Arbitrary bytes as a character file: import either refuses the file and leaves the troop as it was,
// or leaves a troop whose values stay within the bounds the import rules give.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Character_file.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        const char* names[3] = {"Trade", "Power Strike", "First Aid"};
        for (int s = 0; s < 3; ++s) {
            skills[s].name = names[s];
            skills[s].max_level = 10;
        }
        return true;
    }();
    (void)installed;
    Troop troop;
    troop.money = 42;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!import_character_text(text, troop)) {
        FUZZ_CHECK(size > character_file_max_size && troop.money == 42);
        return 0;
    }
    FUZZ_CHECK(troop.experience >= 0 && troop.experience <= 644045999);
    FUZZ_CHECK(troop.level >= 1 && troop.level <= 63);
    for (int s = 0; s < skill_count; ++s)
        FUZZ_CHECK(troop.get_skill_level(s) >= 0 && troop.get_skill_level(s) <= 10);
    for (const float proficiency : troop.proficiencies)
        FUZZ_CHECK(proficiency >= 0.0f && proficiency <= 699.0f);
    // The name becomes a file name only through the reduction, which never leaves the folder.
    const std::string file = safe_character_file_name(troop.name.c_str());
    FUZZ_CHECK(!file.empty() && file.find('/') == std::string::npos && file.find('\\') == std::string::npos &&
               file.find('.') == std::string::npos);
    return 0;
}
