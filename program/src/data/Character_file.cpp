/*
 * Writes the player's troop to text and applies such text to a troop again. On the way out,
 * character_file_path names the file, character_file_text builds the lines and export_character
 * hands them to platform::replace_file. On the way in, import_character reads a bounded number of
 * bytes, import_character_text parses them into a pair table, and apply_pair sets one troop field
 * per pair. Both directions share the key tables and skill_key, so a key changed there changes for
 * writer and reader together.
 */
#include "program/src/data/Character_file.h"

#include "platform/system/User_folders.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/App_globals.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t name_max_bytes = 100;
constexpr std::int32_t experience_max = 644045999;
constexpr int skill_value_max = 10;
constexpr int proficiency_max = 699;

// The position in this table is the index into troop.attributes, so the order matters as much as
// the spelling.
constexpr const char* attribute_keys[troop_attribute_count] = {"strength", "agility", "intelligence",
                                                               "charisma"};
constexpr const char* proficiency_keys[troop_proficiency_count] = {
    "one_handed_weapons", "two_handed_weapons", "polearms", "archery", "crossbows", "throwing", "firearms"};

// A skill's key: its name with blanks turned into '_', lower-cased.
std::string skill_key(const Skill& skill) {
    std::string key = skill.name.c_str();
    for (char& c : key)
        c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void add_line(std::string& out, const char* key, long value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s = %ld\n", key, value);
    out += line;
}

// The level whose experience threshold the experience has passed last.
int level_for_experience(std::int32_t experience) {
    int level = 1;
    for (int j = 1; j < 64; ++j)
        if (troop_level_experience[j] < experience) level = j;
    return level;
}

// Tries the fixed keys first, then skills, then proficiencies, and stops at the first match. A key
// that matches nothing is ignored, and a field whose key is absent from the file keeps the value
// the troop already had. Fixed keys must match in case; skill and proficiency keys need not.
void apply_pair(const char* key, const char* value, Troop& troop) {
    if (std::strcmp(key, "name") == 0) {
        std::string name = value;
        std::replace(name.begin(), name.end(), '_', ' ');
        troop.set_name(name.c_str());
        return;
    }
    if (std::strcmp(key, "xp") == 0) {
        // The level is not stored in the file, so it is worked out here from the clamped
        // experience; a negative number becomes 0 and gives level 1.
        troop.experience = std::clamp(ini_int(value), 0, experience_max);
        troop.level = level_for_experience(troop.experience);
        return;
    }
    const struct {
        const char* key;
        std::int32_t* field;
    } counts[] = {{"money", &troop.money},
                  {"attribute_points", &troop.attribute_points},
                  {"skill_points", &troop.skill_points},
                  {"weapon_points", &troop.weapon_points},
                  {attribute_keys[0], &troop.attributes[0]},
                  {attribute_keys[1], &troop.attributes[1]},
                  {attribute_keys[2], &troop.attributes[2]},
                  {attribute_keys[3], &troop.attributes[3]}};
    for (const auto& c : counts)
        if (std::strcmp(key, c.key) == 0) {
            *c.field = ini_int(value);
            return;
        }
    for (int word = 0; word < 2; ++word)
        if (std::strcmp(key, word == 0 ? "face_key_1" : "face_key_2") == 0) {
            // Base 16 matches the hexadecimal digits character_file_text writes for these two
            // words.
            troop.face_codes[0][word] = std::strtoull(value, nullptr, 16);
            return;
        }
    std::string lower = key;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skills are matched by name and not by index, so a module that orders its skills differently
    // still receives each value in the right place.
    for (int s = 0; s < skill_count; ++s)
        if (lower == skill_key(skills[s])) {
            troop.set_skill(s, std::clamp(ini_int(value), 0, skill_value_max));
            return;
        }
    for (int p = 0; p < troop_proficiency_count; ++p)
        if (lower == proficiency_keys[p]) {
            troop.proficiencies[p] = static_cast<float>(std::clamp(ini_int(value), 0, proficiency_max));
            return;
        }
}

} // namespace

Troop* player_troop() {
    if (!current_game || current_game->player_troop < 0 ||
        current_game->player_troop >= current_game->troop_count)
        return nullptr;
    return &current_game->troops[current_game->player_troop];
}

std::string safe_character_file_name(std::string_view name) {
    std::string safe;
    // Dots and slashes are replaced too, so "../a" becomes "___a" and cannot name another folder.
    for (const char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool kept = std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c >= 0x80;
        safe.push_back(kept ? ch : '_');
    }
    if (safe.size() > name_max_bytes) {
        // safe[end] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
        // moves back: a three-byte letter at bytes 98 to 100 moves the end from 100 to 98, and the
        // whole letter goes.
        std::size_t end = name_max_bytes;
        while (end > 0 && (static_cast<unsigned char>(safe[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 letter
        safe.resize(end);
    }
    // The search also finds nothing in an empty string, so an empty name and a name of blanks both
    // end up here.
    if (safe.find_first_not_of(' ') == std::string::npos) safe = "character";
    return safe;
}

std::string character_file_path() {
    const Troop* troop = player_troop();
    if (!troop) return {};
    const std::string folder = app_globals.user_folder() + "/Characters";
    platform::make_folders(folder);
    return folder + "/" + safe_character_file_name(troop->get_name().c_str()) + ".txt";
}

std::string character_import_path() {
    const std::string first = character_file_path();
    if (first.empty()) return {};
    if (platform::file_exists(first)) return first;
    // The substring starts at the last '/', which is the folder separator because the file name
    // itself cannot contain one. It thus brings its own slash.
    const std::string second = platform::documents_folder() + "/" + app_globals.title.c_str() +
                               " Characters" + first.substr(first.rfind('/'));
    return platform::file_exists(second) ? second : std::string();
}

std::string character_file_text(const Troop& troop) {
    std::string out;
    // No branch of apply_pair handles this key, so the version has no effect on import.
    add_line(out, " charfile_version", 1);
    std::string name = troop.name.c_str();
    // Undone by apply_pair, which turns each '_' in the value back into a blank.
    std::replace(name.begin(), name.end(), ' ', '_');
    out += "name = " + name + "\n";
    add_line(out, "xp", troop.experience);
    add_line(out, "money", troop.money);
    add_line(out, "attribute_points", troop.attribute_points);
    add_line(out, "skill_points", troop.skill_points);
    add_line(out, "weapon_points", troop.weapon_points);
    for (int a = 0; a < troop_attribute_count; ++a)
        add_line(out, attribute_keys[a], troop.attributes[a]);
    for (int s = 0; s < skill_count; ++s)
        add_line(out, skill_key(skills[s]).c_str(), troop.get_skill_level(s));
    out += "\n";
    // Proficiencies are floats in the troop but whole numbers in the file; lround takes 99.5 to
    // 100.
    for (int p = 0; p < troop_proficiency_count; ++p)
        add_line(out, proficiency_keys[p], std::lround(troop.proficiencies[p]));
    char line[64];
    for (int word = 0; word < 2; ++word) {
        std::snprintf(line, sizeof line, "face_key_%d = %" PRIx64 "\n", word + 1, troop.face_codes[0][word]);
        out += line;
    }
    return out;
}

bool export_character(const std::string& path) {
    const Troop* troop = player_troop();
    return troop && !path.empty() && platform::replace_file(path, character_file_text(*troop));
}

bool import_character_text(std::string_view text, Troop& troop) {
    if (text.size() > character_file_max_size) return false;
    auto table = std::make_unique<Ini_pair_table>();
    // An empty text skips fmemopen, which may refuse a zero size, and leaves the table empty: the
    // import then succeeds without changing the troop.
    if (!text.empty()) {
        // fmemopen wants a writable pointer and does not copy the buffer, so this copy has to live
        // until fclose.
        std::string bytes(text);
        std::FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
        if (!file) return false;
        table->read_file(file, "character file");
        std::fclose(file);
    }
    // Pairs are applied in table order only after reading has finished; of two pairs with the same
    // key, the later one wins.
    for (int i = 0; i < table->count; ++i)
        apply_pair(table->pairs[i].key.c_str(), table->pairs[i].value.c_str(), troop);
    return true;
}

bool import_character(const std::string& path) {
    Troop* troop = player_troop();
    if (!troop || path.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // One byte more than the limit tells a file of exactly 65536 bytes, which is accepted, from a
    // longer one, which fills all 65537 and is refused.
    std::string bytes(character_file_max_size + 1, '\0');
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    // ferror must be asked before fclose, since a short count alone does not tell the end of the
    // file from a read error.
    const bool whole = !std::ferror(file) && size <= character_file_max_size;
    std::fclose(file);
    if (!whole) return false;
    bytes.resize(size);
    return import_character_text(bytes, *troop);
}
