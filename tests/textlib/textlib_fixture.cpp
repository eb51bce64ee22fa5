/*
 * Supplies the tests with text conversion, file access, temporary directories and one loaded
 * Vokr_fixture. Fixture files are kept as readable text and turned into what the library's loaders
 * take: the table gets its log path filled in, and the dictionary becomes UTF-16 bytes. The first
 * call of fixture() does this loading, and later calls return the same object.
 */
#include "textlib_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "textlib/baseclass.h"

// The lead byte gives the number of continuation bytes, and each of those adds six bits: C3 A9
// gives 3, then (3 << 6) | 0x29 = 0xE9. The input is expected to be well-formed UTF-8.
std::u16string u16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80)
            cp = c, extra = 0;
        else if (c < 0xE0)
            cp = c & 0x1F, extra = 1;
        else if (c < 0xF0)
            cp = c & 0x0F, extra = 2;
        else
            cp = c & 0x07, extra = 3;
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (utf8[i] & 0x3F);
        // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which
        // splits into D83D and DE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string u8(std::u16string_view text) {
    return to_utf8(text);
}

std::string dic_bytes(std::string_view utf8) {
    std::u16string units = u"\xFEFF" + u16(utf8);
    std::string bytes;
    for (char16_t u : units) {
        // The low byte goes first whatever the host's byte order, so the mark FEFF is written as
        // FF FE.
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throwing here keeps a missing file from passing as an empty one.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string fixture_text(const std::string& name) {
    return read_file(std::string(SORV_FIXTURES_DIR) + "/" + name);
}

std::string tab_text(const std::string& log_path) {
    std::string text = fixture_text("vokrText.tab.in");
    // Replaces the first marker only; without one, find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find("@LOG@"), 5, log_path);
    return text;
}

namespace {

struct Temp_root {
    std::string path;
    pid_t owner = getpid(); // a death test's child exits through here too
    Temp_root() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vokr_test_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated
        // copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path = buffer.data();
    }
    ~Temp_root() {
        // Without this test a forked child would delete the directory its parent is still using.
        if (getpid() != owner) return;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

// Each call gives a new numbered directory, <root>/1, then <root>/2, under one root that is
// removed at normal process exit.
std::string make_temp_dir() {
    static Temp_root root;
    static int counter = 0;
    std::string dir = root.path + "/" + std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir;
}

std::optional<std::string> Vokr_fixture::parse(std::string_view utf8) const {
    std::u16string text = u16(utf8);
    std::u16string result;
    // A false return becomes nullopt, so callers can tell it from a successful parse with empty
    // text.
    if (!parser.parse(text.c_str(), 0x7FFFFFFF, result)) return std::nullopt;
    return u8(result);
}

const Vokr_fixture& fixture() {
    // The object is never deleted, so the reference stays valid until the process ends.
    static const Vokr_fixture* loaded = [] {
        auto* f = new Vokr_fixture;
        f->conversion.load_table_text(tab_text(make_temp_dir() + "/unused.log"), "vokrText.tab");
        std::string dic = dic_bytes(fixture_text("vokrText.dic.txt"));
        f->dictionary.load_bytes(reinterpret_cast<const uint8_t*>(dic.data()), dic.size(), "vokrText.dic");
        return f;
    }();
    return *loaded;
}
