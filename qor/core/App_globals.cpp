/*
 * Expands text templates, keeps the lines typed at the console and builds or opens paths in the
 * user's folders. A template is walked from left to right: plain stretches are copied, and each
 * outermost token gets its own Token_expander, which resolves inner tokens first and then matches
 * the result against the host's registers and player troop. The output built so far travels along
 * by reference, because a Turkish suffix token may change it. Console history belongs to the host
 * and is kept only while the host supplies a place for it.
 */
#include "qor/core/App_globals.h"

#include "qor/core/App_host.h"

#include "platform/system/User_folders.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Turkish_suffix.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Static objects in other source files must not use it while they are built, since C++ leaves that
// order open.
App_globals app_globals;

namespace {

// Bounds on nested tokens, so that hostile texts (templates also expand texts from the network)
// cannot recurse without end or grow a token without limit. Braces past them stay as they are.
constexpr int max_nesting = 16;
constexpr int max_nested_expansions = 256;
constexpr std::size_t max_token_text = 2 * (max_token_expansion + 1);

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Plain char may be signed: without the cast a byte such as 0xC3 could count as -61 instead of 195
// and give a negative register index.
int byte(char c) {
    return static_cast<unsigned char>(c);
}

std::string unrecognized(std::string_view token) {
    return "UNRECOGNIZED TOKEN <" + std::string(token) + ">";
}
std::string exceeds_registers(std::string_view token) {
    return "TOKEN EXCEEDS MAX REGISTERS: <" + std::string(token) + ">";
}

// For each "{" the index of the "}" that closes it, or -1: the same depth counting as the template walk.
std::vector<int> matching_braces(const std::string& text) {
    // The stack holds the positions of braces still open. For "{a{b}" the only "}" closes the
    // brace at 2, so match[2] is 4 and match[0] stays -1.
    std::vector<int> match(text.size(), -1);
    std::vector<int> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            open.push_back(static_cast<int>(i));
        } else if (text[i] == '}' && !open.empty()) {
            match[open.back()] = static_cast<int>(i);
            open.pop_back();
        }
    }
    return match;
}

// One object serves one outermost token: nested_left is shared by its inner tokens at every depth,
// so it bounds their total and not each level.
class Token_expander {
  public:
    Token_expander() = default;

    std::string expand(std::string token, std::string& so_far, int depth) {
        if (token == "***" || token == "!") return {};
        // Inner tokens come first because their results can form the outer one: with register 1 at
        // 5, "s{reg1}" becomes "s5" and then shows string register 5.
        expand_nested(token, so_far, depth);
        std::string result = expand_plain(token, so_far);
        if (result.size() > static_cast<std::size_t>(max_token_expansion)) result.resize(max_token_expansion);
        std::replace(result.begin(), result.end(), '^', '\n');
        return result;
    }

  private:
    // Inner {tokens} are replaced by their expansions; scanning goes on one character after the start of
    // the inserted text, so braces inside an expansion are expanded too.
    void expand_nested(std::string& token, std::string& so_far, int depth) {
        std::vector<int> match = matching_braces(token);
        // Starting at 1 leaves a brace at the token's first character unexpanded.
        for (std::size_t i = 1; i < token.size(); ++i) {
            if (token[i] != '{' || match[i] < 0) continue;
            if (depth >= max_nesting || nested_left <= 0) continue;
            --nested_left;
            const std::size_t close = static_cast<std::size_t>(match[i]);
            std::string inner = expand(token.substr(i + 1, close - i - 1), so_far, depth + 1);
            token.replace(i, close - i + 1, inner);
            if (token.size() > max_token_text) token.resize(max_token_text);
            // The replacement moved or cut the text, so the old indices no longer fit it.
            match = matching_braces(token);
        }
    }

    // A register index of one digit, or of a digit and the next character read as one.
    static int register_index(const std::string& token, std::size_t first, bool two_places) {
        int index = token[first] - '0';
        // The second character need not be a digit: "reg12" gives 12, "reg9:" gives 90 + (58 - 48)
        // = 100, and "reg0-" gives -3, which the caller rejects.
        if (two_places) index = index * 10 + (byte(token[first + 1]) - 48);
        return index;
    }

    // The first form that fits wins, so the slash form is tried only on tokens that match nothing
    // above it.
    std::string expand_plain(const std::string& t, std::string& so_far) {
        if (!t.empty() && t[0] == '.' && language_is_turkish()) return attach_turkish_suffix(so_far, t);

        const bool reg = t.size() >= 4 && t.compare(0, 3, "reg") == 0 && is_digit(t[3]);
        if (reg && (t.size() == 4 || t.size() == 5)) {
            const int index = register_index(t, 3, t.size() == 5);
            if (index < 0) return unrecognized(t);
            if (index >= register_count) return exceeds_registers(t);
            // Registers hold 64 bits but only the low 32 are shown, as a signed number: 4294967295
            // prints as -1.
            return std::to_string(static_cast<std::int32_t>(host.script_register(index)));
        }
        // The conditional form: "reg3?a:b:c" gives "a:b" when register 3 is not zero and "c" when
        // it is, because the last colon divides the choices. The size check makes t[4] and t[5]
        // readable.
        if (reg && t.size() >= 6 && (t[4] == '?' || t[5] == '?')) {
            const int index = register_index(t, 3, is_digit(t[4]));
            if (index >= register_count) return exceeds_registers(t);
            const std::size_t question = t[4] == '?' ? 4 : 5;
            const std::size_t colon = t.rfind(':');
            if (colon == std::string::npos) return unrecognized(t);
            if (host.script_register(index) == 0) return t.substr(colon + 1);
            return colon > question ? t.substr(question + 1, colon - question - 1) : std::string();
        }
        if ((t.size() == 2 || t.size() == 3) && t[0] == 's' && is_digit(t[1])) {
            const int index = register_index(t, 1, t.size() == 3);
            if (index < 0) return unrecognized(t);
            if (index >= register_count) return exceeds_registers(t);
            const qorString& s = host.string_register(index);
            return std::string(s.c_str(), static_cast<std::size_t>(s.length()));
        }

        Template_troop troop;
        const bool has_troop = host.player_troop(troop);
        if (t == "playername") {
            if (!has_troop) return {};
            // A name the player chose skips translation; otherwise the plain name serves only when
            // the id has no translation.
            if (!troop.custom_name) {
                if (const char* translated = host.find_translation(troop.id)) return translated;
            }
            return troop.name ? troop.name : "";
        }
        const std::size_t slash = t.rfind('/');
        if (slash == std::string::npos) return unrecognized(t);
        // Only the low four bits count: flags of 0x11 give 1, so "he/she" yields "she". Without a
        // troop the part before the last slash is used.
        const bool female = has_troop && (troop.flags & 15) == 1;
        return female ? t.substr(slash + 1) : t.substr(0, slash);
    }

    bool language_is_turkish() const {
        const char* code = host.language_code();
        return code && std::strcmp(code, "tr") == 0;
    }

    App_host& host = app_host();
    int nested_left = max_nested_expansions;
};

std::string url_encode_token(const std::string& value) {
    const qorString encoded = qorString(value.c_str()).url_encoded("");
    return std::string(encoded.c_str(), static_cast<std::size_t>(encoded.length()));
}

// out is both the result and the text a suffix token may edit, so a value is added only after its
// expansion returns.
std::string expand_template_text(const char* text, App_globals::Token_encoder encode) {
    std::string out;
    const std::string_view t = text ? text : "";
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '^') {
            out += '\n';
            ++i;
            continue;
        }
        if (c != '{') { // the text up to the next token or line mark, in one piece
            const std::size_t end = std::min(t.find_first_of("{^", i), t.size());
            out.append(t.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t end = i + 1;
        // In "{a{b}c}" the first "}" lowers depth from 1 to 0 and the second ends the token.
        // Without a closing brace, end reaches the text's size and all the rest is taken as the
        // token.
        for (int depth = 0; end < t.size(); ++end) {
            if (t[end] == '{')
                ++depth;
            else if (t[end] == '}' && depth-- == 0)
                break;
        }
        std::string value = Token_expander().expand(std::string(t.substr(i + 1, end - i - 1)), out, 0);
        if (encode) value = encode(value);
        out += value;
        i = end + 1;
    }
    return out;
}

// Callers finish text before target is cleared, so the source of the expansion may lie in target.
void assign(qorString& target, const std::string& text) {
    target.clear();
    target.append_bytes(text.data(), static_cast<int>(text.size()));
}

// A text without a token and a line mark expands to itself: it is copied as it is, without building
// the expansion. The text may lie in target itself; target keeps its cursor, as assign leaves it.
bool assign_plain(qorString& target, const char* text) {
    const char* const plain = text ? text : "";
    // strcspn stops at the first "{" or "^", or at the ending zero when there is neither. A lone
    // "}" does not count, as the walk copies it too.
    if (plain[std::strcspn(plain, "{^")] != '\0') return false;
    const int cursor = target.cursor;
    target.assign_c_string(plain);
    target.cursor = cursor;
    return true;
}

// An empty name passes, since all_of holds for an empty range, and both callers turn null into an
// empty name.
bool name_fits(const char* name, bool (*allowed)(char)) {
    const std::size_t length = std::strlen(name);
    return length <= 49 && std::all_of(name, name + length, allowed);
}

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c);
}

// path is a string of its own, so buffer may have supplied the name in it. A size of 5 leaves room
// for 4 characters and the ending zero.
void copy_cut(const std::string& path, char* buffer, std::size_t size) {
    if (size == 0) return;
    const std::size_t n = std::min(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = 0;
}

// A folder that cannot be made is not reported: the open that follows fails instead.
std::FILE* open_in(const std::string& folder, const char* name, const char* mode) {
    platform::make_folders(folder);
    const std::string path = folder + "/" + name;
    if (path.size() > static_cast<std::size_t>(max_user_path)) return nullptr;
    // Modes that can write, such as "w", "ab" or "r+", open directly; plain reading goes on to the
    // checked open.
    if (mode[0] != 'r' || std::strchr(mode, '+')) return std::fopen(path.c_str(), mode);
    // The user may have put anything in the file's place; only a regular file is read.
    std::string problem;
    std::FILE* file = platform::open_user_file_for_reading(path, problem);
    if (!problem.empty())
        Engine_log.write_c_string(
            ("WARNING: " + platform::unusable_user_file_text(path, problem) + "\n").c_str());
    return file;
}

} // namespace

App_globals::App_globals()
    : title("Sorvantel!"), server_base_address("http://master.sorvantel.invalid/"),
      server_host("master.sorvantel.invalid"), download_page_address("https://sorvantel.invalid/download"),
      module_download_page_address("https://sorvantel.invalid/modules") {
    // n = 5 gives 32 - 1 = 31. The shift is unsigned because n = 31 reaches 2^31, which a signed
    // 32-bit value cannot hold; the result 2147483647 fits again.
    for (int n = 1; n <= 31; ++n)
        low_bit_masks[n - 1] = static_cast<std::int32_t>((std::uint32_t{1} << n) - 1);
}

void App_globals::clear_console_history() {
    if (Console_history* history = app_host().console_history()) *history = Console_history();
}

void App_globals::expand_template(qorString& out, const char* text, const char* url_flag) const {
    if (assign_plain(out, text)) return;
    assign(out, expand_template_text(text, url_flag && *url_flag ? url_encode_token : nullptr));
}

void App_globals::expand_template_encoded(qorString& out, const char* text, Token_encoder encode) const {
    if (assign_plain(out, text)) return;
    assign(out, expand_template_text(text, encode));
}

void App_globals::expand_token(qorString& out, const qorString& token, qorString& text_so_far) const {
    std::string so_far(text_so_far.c_str(), static_cast<std::size_t>(text_so_far.length()));
    const std::string before = so_far;
    const std::string value = Token_expander().expand(
        std::string(token.c_str(), static_cast<std::size_t>(token.length())), so_far, 0);
    // out is set last, so it ends up with the token's value even when it is the same object as
    // text_so_far.
    if (so_far != before) assign(text_so_far, so_far);
    assign(out, value);
}

void App_globals::run_console_line(const char* line) {
    // A line refused here does not enter the history either.
    if (!line || !app_host().cheat_mode()) return;
    const std::string_view text = line;
    if (text == "cheatmenu" || text == "nocheatmenu") {
        app_host().call_game_script_2(script_game_enable_cheat_menu, text == "cheatmenu" ? 1 : 0, 0);
    } else if (text.starts_with("show_ping_samples")) {
        const char last = text.back();
        // The last character decides: the bare command ends in "s" and toggles, an ending "1"
        // switches on, and an ending such as "0" switches off.
        show_ping_samples = last == '1' || (last == 's' && !show_ping_samples);
    }
    if (Console_history* history = app_host().console_history()) {
        history->lines.emplace_back(line);
        // The cursor stands on the new line, so the next step back gives that line first.
        history->position = static_cast<std::int32_t>(history->lines.size()) - 1;
    }
}

namespace {

// The entry at the cursor, which then moves by step (wrapping); empty while there is no history.
qorString history_entry(int step) {
    Console_history* history = app_host().console_history();
    const auto count = history ? static_cast<std::int32_t>(history->lines.size()) : 0;
    if (count == 0) return {};
    std::int32_t& at = history->position;
    // Covers the starting -1 and a cursor past the end: both go to the newest line.
    if (at < 0 || at >= count) at = count - 1;
    qorString entry = history->lines[static_cast<std::size_t>(at)];
    // Adding count keeps the sum from going below zero: with 3 lines, stepping back from 0 gives
    // (0 - 1 + 3) % 3 = 2.
    at = (at + step + count) % count;
    return entry;
}

} // namespace

qorString App_globals::previous_history_entry() {
    return history_entry(-1);
}

qorString App_globals::next_history_entry() {
    return history_entry(1);
}

bool App_globals::has_history() const {
    const Console_history* history = app_host().console_history();
    return history && !history->lines.empty();
}

bool App_globals::is_valid_name(const char* name) {
    // strchr would also match the ending zero, but name_fits passes only the characters before it.
    return name_fits(name ? name : "",
                     [](char c) { return is_letter_or_digit(c) || std::strchr("_[]*-~", c) != nullptr; });
}

bool App_globals::is_plain_name(const char* name) {
    return name_fits(name ? name : "", [](char c) { return is_letter_or_digit(c) || c == '_'; });
}

std::string App_globals::user_folder() const {
    return platform::documents_folder() + "/" + title.c_str();
}

std::string App_globals::app_data_user_folder() const {
    return platform::app_data_folder() + "/" + title.c_str();
}

std::FILE* App_globals::open_user_file(const char* name, const char* mode) const {
    return open_in(user_folder(), name, mode);
}

std::FILE* App_globals::open_app_data_file(const char* name, const char* mode) const {
    return open_in(app_data_user_folder(), name, mode);
}

void App_globals::user_file_path(char* buffer, std::size_t size) const {
    const std::string folder = user_folder();
    platform::make_folders(folder);
    // The new path is complete before copy_cut overwrites buffer, which must hold a
    // zero-terminated name on entry.
    copy_cut(folder + "/" + buffer, buffer, size);
}

void App_globals::app_data_file_path(char* buffer, std::size_t size) const {
    const std::string folder = app_data_user_folder();
    platform::make_folders(folder);
    copy_cut(folder + "/" + buffer, buffer, size);
}

void App_globals::savegame_path(char* buffer, std::size_t size) const {
    const std::string folder = user_folder() + "/Savegames";
    platform::make_folders(folder);
    copy_cut(folder + "/" + buffer, buffer, size);
}

bool file_exists(const char* path_or_pattern) {
    return path_or_pattern && platform::file_exists(path_or_pattern);
}
