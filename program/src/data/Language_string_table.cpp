/*
 * Keeps key-to-text pairs in a hashed table and fills it from "key|text" lines in the language
 * folders. load_language_files settles the language code, puts it in current_language_code and
 * hands the folder's files one by one to read_language_file, which stores the pairs through
 * set_text. Lookups end in the table's find_translation, and the callers around it choose what to
 * show for a missing key. A later text replaces an earlier one with the same key, so loading order
 * decides which wins.
 */
#include "program/src/data/Language_string_table.h"

#include "program/src/data/Module_folders.h"
#include "program/src/data/String_tables.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// In bytes, line feed included. A longer line comes back from read_line in pieces, and the reader
// parses each piece as a line of its own.
constexpr int max_line_length = 5000;

// One line of at most max_line_length bytes, its line feed kept; false at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while (static_cast<int>(line.size()) < max_line_length && (c = std::getc(file)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

void read_language_file(std::FILE* file, Language_string_table& table) {
    std::string line;
    bool first = true;
    while (read_line(file, line)) {
        // A UTF-8 byte order mark would otherwise become part of the first key, which no lookup
        // would then match.
        if (first && line.size() > 2 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        const std::size_t bar = line.find('|');
        // Only the first bar separates, so a text may hold further bars but a key cannot. Lines
        // without one are skipped.
        if (bar == std::string::npos) continue;
        // The line end is not part of the text; a last line without one keeps all its characters.
        std::size_t end = line.size();
        if (end > bar + 1 && line[end - 1] == '\n') --end;
        if (end > bar + 1 && line[end - 1] == '\r') --end;
        std::size_t key_start = 0, key_end = bar;
        // Opening and closing quotes are dropped independently. For "ab"|"x" with its quotes, bar
        // is 4 and the key range shrinks from 0-4 to 1-3, which leaves ab; the text range shrinks
        // from 5-8 to 6-7, which leaves x.
        if (bar >= 2 && line[0] == '"') key_start = 1;
        if (key_end - key_start >= 2 && line[key_end - 1] == '"') --key_end;
        std::size_t text_start = bar + 1, text_end = end;
        if (text_end - text_start >= 2 && line[text_start] == '"') ++text_start;
        if (text_end - text_start >= 2 && line[text_end - 1] == '"') --text_end;
        qorString key, text;
        key.append_bytes(line.data() + key_start, static_cast<int>(key_end - key_start));
        text.append_bytes(line.data() + text_start, static_cast<int>(text_end - text_start));
        table.set_text(key, text);
    }
}

// The first line of language.txt, without its line end.
qorString read_code(std::FILE* file) {
    std::string line;
    read_line(file, line);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return qorString(line.c_str());
}

} // namespace

// Its buckets start empty; the language flag is the process's and is left as it is.
Language_string_table::Language_string_table() : buckets(new Bucket[language_bucket_count]) {}

// "ab" gives 97, then (97 * 59 + 98) % 3571 = 5821 % 3571 = 2250. A byte above 127 counts as
// negative and can wrap the 32-bit sum: 0xFF alone gives 4294967295 % 3571 = 610. A null key gives
// 0.
int Language_string_table::hash_key(const char* key) {
    std::uint32_t h = 0;
    for (const char* p = key; p && *p; ++p) {
        const std::int32_t b = static_cast<signed char>(*p);
        h = (h * 59u + static_cast<std::uint32_t>(b)) % language_bucket_count;
    }
    return static_cast<int>(h);
}

const qorString* Language_string_table::find_translation(const char* key) const {
    if (!key) return nullptr;
    const Bucket& b = buckets[hash_key(key)];
    // The pointer returned leads into the bucket's vector, so adding another key to the same
    // bucket may also move the text.
    for (std::size_t i = 0; i < b.keys.size(); ++i)
        if (b.keys[i] == key) return &b.texts[i];
    return nullptr;
}

qorString Language_string_table::get_text(const char* key) const {
    if (const qorString* text = find_translation(key)) return *text;
    qorString missing("STR NOT FOUND: ");
    missing.append_c_string(key);
    return missing;
}

qorString translated_ui_text(const qorString& text) {
    if (std::strncmp(text.c_str(), "ui_", 3) == 0) return language_string_table.get_text(text.c_str());
    return text;
}

const char* find_translation(const char* key) {
    const qorString* text = language_string_table.find_translation(key);
    return text ? text->c_str() : nullptr;
}

const char* find_translation(const qorString& id, const char* suffix) {
    qorString key(id);
    key.append_c_string(suffix);
    return find_translation(key.c_str());
}

const char* translated_text(const qorString& id, const char* suffix, const qorString& own_text) {
    const char* translation = find_translation(id, suffix);
    return translation ? translation : own_text.c_str();
}

qorString language_template_text(const qorString& own_text, const qorString& id, const char* suffix,
                                 bool own_name_kept) {
    // Tested before own_name_kept, so a "{!}" text comes back unmarked in either case.
    if (own_text.starts_with("{!}")) return own_text;
    if (!own_name_kept)
        if (const char* translation = find_translation(id, suffix)) return qorString(translation);
    qorString marked(own_text);
    marked.append_c_string("{***}");
    return marked;
}

void Language_string_table::set_text(const qorString& key, const qorString& text) {
    Bucket& b = buckets[hash_key(key.c_str())];
    for (std::size_t i = 0; i < b.keys.size(); ++i)
        if (b.keys[i] == key) {
            // Replacing in place keeps a key unique in its bucket; the lookup stops at the first
            // match, so a second copy would never be found.
            b.texts[i] = text;
            return;
        }
    // Both vectors grow together, since a text is found by its key's index.
    b.keys.push_back(key);
    b.texts.push_back(text);
}

void Language_string_table::clear() {
    for (int i = 0; i < language_bucket_count; ++i) {
        buckets[i].keys.clear();
        buckets[i].texts.clear();
        buckets[i].exported_keys.clear();
    }
    // Loading only ever sets this flag, so without the reset it would stay on after a change from
    // Russian to another language.
    language_is_russian = false;
}

void Language_string_table::clear_exported() {
    for (int i = 0; i < language_bucket_count; ++i)
        buckets[i].exported_keys.clear();
}

bool Language_string_table::write_template_line(std::string& file, const qorString& key,
                                                const qorString& text) {
    // Refused before the key is remembered, so the same key can still be written later in this
    // export with another text.
    if (text.length() > 2 && text.starts_with("{!}")) return false;
    std::vector<qorString>& exported = buckets[hash_key(key.c_str())].exported_keys;
    for (const qorString& done : exported)
        if (done == key) return false;
    exported.push_back(key);
    file.append(key.c_str(), static_cast<std::size_t>(key.length()));
    file.push_back('|');
    file.append(text.c_str(), static_cast<std::size_t>(text.length()));
    file.push_back('\n');
    return true;
}

const qorString& Language_string_table::language_code() const {
    return current_language_code;
}

bool Language_string_table::set_language(const char* code_or_name, bool save) {
    // The leading :: picks the free function; without it the method would call itself.
    return ::set_language(code_or_name, save);
}

float Language_string_table::font_scale() const {
    return current_font_scale();
}

void load_language_files(const char* base) {
    if (!base) base = "";
    std::FILE* file = app_globals.open_user_file("language.txt", "r");
    if (!file) file = app_globals.open_app_data_file("language.txt", "r");
    const bool user_copy_exists = file != nullptr;
    if (!file) file = open_game_file("language.txt", "r");
    qorString code;
    if (file) {
        code = read_code(file);
        std::fclose(file);
    }
    // The code names a folder: anything but a plain word is treated as no choice.
    if (!is_safe_language_code(code.c_str())) code.clear();
    // Done before the fallbacks below, so a code taken from the registry or the default "en" is
    // not passed on here.
    if (!user_copy_exists && (code.length() == 2 || code.length() == 3)) write_language_file(code.c_str());
    if (code.length() < 2) {
        registry_settings.read_string("Language", code);
        // The registry value becomes part of a folder path too, so it must pass the same check.
        if (code.length() < 2 || !is_safe_language_code(code.c_str())) code = "en";
    }
    current_language_code = code;
    if (code == "ru") language_is_russian = true;

    const std::string folder = std::string(base) + "languages/" + code.c_str();
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(platform::resolve_path(folder), error), end;
         !error && it != end; it.increment(error))
        if (!it->is_directory(error)) files.push_back(it->path());
    // Directory order is unspecified. Sorting makes the result repeatable when two files share a
    // key: the one later in name order wins.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
        std::FILE* language_file = std::fopen(path.c_str(), "rb");
        if (!language_file) continue;
        read_language_file(language_file, language_string_table);
        std::fclose(language_file);
    }
}

void reload_language_tables() {
    // Must come first: loading only adds or replaces, so keys found only in the previous language
    // would otherwise remain.
    language_string_table.clear();
    load_language_files("");
    load_language_files(current_module_path.c_str());
    // Game and quick strings show in the new language.
    string_tables.translate();
}
