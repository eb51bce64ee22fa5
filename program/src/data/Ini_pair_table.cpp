#include "program/src/data/Ini_pair_table.h"

#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/shell/Module_paths.h"
#include "qor/core/qorError.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

namespace {

constexpr const char* too_many_lines = "Too many lines in Ini file. Ignoring...";

// Bytes are compared as signed characters: 128 and above count as negative, so as separators.
bool is_separator(char c) {
    return static_cast<signed char>(c) <= 32 || c == '=';
}

// One line of at most ini_line_length characters, its line feed kept; false at the end of the
// file. A carriage return before a line feed is dropped, so files written on Windows read alike.
// The rest of a longer line is skipped and reported in cut.
bool read_line(std::FILE* file, char (&line)[ini_line_length + 1], bool& cut, int& n) {
    cut = false;
    n = 0;
    while (n < ini_line_length) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n')
                c = next;
            else if (next != EOF)
                std::ungetc(next, file);
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    if (n == ini_line_length && line[n - 1] != '\n') {
        int c = std::getc(file);
        if (c == '\r') c = std::getc(file);
        cut = c != '\n' && c != EOF;
        while (c != '\n' && c != EOF)
            c = std::getc(file);
    }
    return n > 0;
}

locale_t c_locale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void split_ini_line(const char* line, qorString& key, qorString& value) {
    key.clear();
    value.clear();
    const char* p = line;
    qorString* targets[2] = {&key, &value};
    for (qorString* target : targets) {
        while (*p && is_separator(*p))
            ++p;
        const char* start = p;
        while (*p && !is_separator(*p))
            ++p;
        target->append_bytes(start, static_cast<int>(p - start));
    }
}

void Ini_pair_table::read_file(std::FILE* file, const char* name) {
    count = 0;
    last_line_unended = false;
    char line[ini_line_length + 1];
    bool cut = false;
    int length = 0;
    // The bytes read tell where the line ends: a zero byte in it must not hide that.
    for (int number = 1; read_line(file, line, cut, length); ++number) {
        last_line_unended = !cut && line[length - 1] != '\n';
        // One long line (a stray token of a megabyte) must not become thousands of pairs and push
        // the lines after it out of the table.
        if (cut)
            show_warning("%s: line %d is longer than %d characters; the rest of it is ignored",
                         name ? name : "", number, ini_line_length);
        if (line[0] == '#' || line[0] == '\n') continue;
        if (count == ini_table_size) {
            show_warning("%s", too_many_lines);
            continue;
        }
        Ini_pair& pair = pairs[count++];
        split_ini_line(line, pair.key, pair.value);
        pair.key.to_lower();
    }
}

void Ini_pair_table::merge_missing(const Ini_pair_table& other) {
    for (int i = 0; i < other.count; ++i) {
        if (find_key(other.pairs[i].key) != -1) continue;
        if (count == ini_table_size) {
            show_warning("%s", too_many_lines);
            return;
        }
        pairs[count].key = other.pairs[i].key;
        pairs[count].value = other.pairs[i].value;
        ++count;
    }
}

int Ini_pair_table::find_key(const char* key) const {
    if (!key) return -1;
    // Screens look up hundreds of layout keys while they build: measure the key once, not per pair.
    const std::size_t n = std::strlen(key);
    for (int i = 0; i < count; ++i) {
        const qorString& stored = pairs[i].key;
        if (static_cast<std::size_t>(stored.length()) == n && std::memcmp(stored.c_str(), key, n) == 0)
            return i;
    }
    return -1;
}

float ini_float(const char* text) {
    const double d = ::strtod_l(text, nullptr, c_locale());
    if (std::isnan(d)) return 0.0f; // no setting may poison the arithmetic that uses it
    if (std::fabs(d) > FLT_MAX) return d < 0 ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(d);
}

int ini_int(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float Ini_pair_table::get_float(const char* key) const {
    const int i = find_key(key);
    return i < 0 ? 0.0f : ini_float(pairs[i].value.c_str());
}

int Ini_pair_table::get_hex(const char* key) const {
    const int i = find_key(key);
    if (i < 0) return 0;
    const char* p = pairs[i].value.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
    std::uint32_t v = 0;
    for (; hex_digit(*p) >= 0; ++p)
        v = v * 16 + static_cast<std::uint32_t>(hex_digit(*p)); // wraps as a 32-bit word
    if (negative) v = 0u - v;
    return static_cast<int>(v);
}

void load_game_variables() {
    const std::string own_path = module_file_path(current_module_name.c_str(), "game_variables.txt");
    if (std::FILE* file = open_game_file(own_path, "r")) {
        Game_variables.read_file(file, own_path.c_str());
        std::fclose(file);
    }
    if (current_module_name != default_module_name) {
        const std::string default_path = module_file_path(default_module_name, "game_variables.txt");
        if (std::FILE* file = open_game_file(default_path, "r")) {
            auto defaults = std::make_unique<Ini_pair_table>();
            defaults->read_file(file, default_path.c_str());
            Game_variables.merge_missing(*defaults);
            std::fclose(file);
        } else if (give_performance_warnings) {
            show_warning(
                "Default game_variables.txt cannot be loaded, make sure you have Duzeza module installed or "
                "set all game variables!");
        }
    }
    scripted_approach_distance = Game_variables.get_float("scripted_approach_distance");
    if (scripted_approach_distance == 0.0f) scripted_approach_distance = 1.75f;
}
