/*
 * Walks the text once from the front, copying plain ASCII and multi-byte sequences whose following
 * bytes have the right form, and writing other bytes as four-character hex escapes, so the result
 * can be longer than max_length.
 */
#include "qor/core/Printable_text.h"

#include <algorithm>
#include <cstdio>

std::string printable_text(std::string_view text, std::size_t max_length) {
    std::string out;
    const std::size_t end = std::min(text.size(), max_length);
    for (std::size_t i = 0; i < end;) {
        const auto u = static_cast<unsigned char>(text[i]);
        // A whole UTF-8 sequence is shown as it is; anything else that is not plain text is escaped.
        std::size_t length = u >= 0xC2 && u <= 0xDF   ? 2
                             : u >= 0xE0 && u <= 0xEF ? 3
                             : u >= 0xF0 && u <= 0xF4 ? 4
                                                      : 1;
        // A sequence that the limit would split is escaped instead: with max_length 4, "abc"
        // followed by the bytes C3 A7 gives abc\xC3 and then the dots.
        if (i + length > end) length = 1;
        bool whole = length > 1;
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (u < 0x20 || u >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += static_cast<char>(u);
        }
        ++i;
    }
    if (text.size() > max_length) out += "...";
    return out;
}
