// The UTF-8 decoder on arbitrary bytes. Every code point it gives must be a scalar value, never more
// than the bytes allow, and decoding the re-encoded output must give the same code points.
#include "qor/core/Localisation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the shortest form, so 0x20AC becomes E2 82 AC. It checks nothing itself: the caller has
// already aborted on surrogates and on values above 0x10FFFF.
void encode(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int length = static_cast<int>(size > 65536 ? 65536 : size);
    // The spare slot lets a decoder that gives one code point too many show itself in the n >
    // length check, and keeps the array non-empty for empty input.
    std::vector<std::uint32_t> codes(static_cast<std::size_t>(length) + 1);
    const int n = decode_utf8(reinterpret_cast<const char*>(data), length, codes.data(), length + 1);
    if (n < 0 || n > length) std::abort();
    std::string again;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t cp = codes[static_cast<std::size_t>(i)];
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) std::abort();
        encode(cp, again);
    }
    // Holds as long as each code point used at least as many bytes as its shortest form. A decoder
    // that answered the one-byte input FF with U+FFFD would abort here, as one byte would grow to
    // three.
    if (again.size() > static_cast<std::size_t>(length)) std::abort();
    std::vector<std::uint32_t> back(again.size() + 1);
    const int m =
        decode_utf8(again.data(), static_cast<int>(again.size()), back.data(), static_cast<int>(back.size()));
    if (m != n) std::abort();
    for (int i = 0; i < n; ++i)
        if (back[static_cast<std::size_t>(i)] != codes[static_cast<std::size_t>(i)]) std::abort();
    return 0;
}
