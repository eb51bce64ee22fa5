/*
 * Keeps the current language and converts between UTF-8 bytes and code points. Look-ups scan one
 * constant table of codes, display names and font scales, and text that matches no row is handed
 * back unchanged or gets a neutral scale. Choosing a language resolves a display name to its code,
 * checks the code, updates the two globals together and, on request, writes language.txt. The
 * decoders share one bounded loop, which also does the counting.
 */
#include "qor/core/Localisation.h"

#include "platform/system/User_folders.h"
#include "qor/core/App_globals.h"

#include <cstring>
#include <string>

// The row count has to equal known_language_count: a missing row would be zero-filled, and its
// null code would reach strcmp in the look-ups. Every display name is longer than three
// characters, which set_language relies on to tell names from codes.
const Language_info known_languages[known_language_count] = {
    {"cns", "Chinese (Simplified)", 0.65f},
    {"cnt", "Chinese (Traditional)", 0.3f},
    {"cz", "Cesky", 1.0f},
    {"da", "Dansk", 1.0f},
    {"de", "Deutsch", 1.0f},
    {"el", "Greek", 1.0f},
    {"en", "English", 1.0f},
    {"es", "Espanol", 1.0f},
    {"fi", "Suomi", 1.0f},
    {"fr", "Francais", 1.0f},
    {"hr", "Hrvatski", 1.0f},
    {"hu", "Magyar", 1.0f},
    {"it", "Italiano", 1.0f},
    {"ja", "Nihongo", 0.5f},
    {"nb", "Norsk", 1.0f},
    {"nl", "Nederlands", 1.0f},
    {"pl", "Polski", 1.0f},
    {"pt", "Portugues", 1.0f},
    {"ru", "Russkiy", 1.0f},
    {"sk", "Slovencina", 1.0f},
    {"sl", "Slovenscina", 1.0f},
    {"sv", "Svenska", 1.0f},
    {"tr", "Turkce", 1.0f},
};

qorString current_language_code;
bool language_is_russian = false;

namespace {

constexpr int max_counted_code_points = 2048;
constexpr std::uint32_t replacement_character = 0xFFFD;
constexpr int max_code_length = 15;

const Language_info* find_language(const char* code) {
    if (!code) return nullptr;
    for (const Language_info& language : known_languages)
        if (std::strcmp(language.code, code) == 0) return &language;
    return nullptr;
}

} // namespace

const char* language_display_name(const char* code) {
    const Language_info* language = find_language(code);
    return language ? language->display_name : code;
}

const char* language_code_of_name(const char* name) {
    if (name)
        for (const Language_info& language : known_languages)
            if (std::strcmp(language.display_name, name) == 0) return language.code;
    return name;
}

bool is_known_language(const char* code) {
    return find_language(code) != nullptr;
}

// Explicit ranges keep the result independent of the C locale. With '.', '/' and '\' refused, a
// code cannot lead out of its folder.
bool is_safe_language_code(const char* code) {
    if (!code) return false;
    const std::size_t length = std::strlen(code);
    if (length == 0 || length > max_code_length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = code[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

float current_font_scale() {
    // Before the first choice the code is empty and matches no row, so the scale is 1.0.
    const Language_info* language = find_language(current_language_code.c_str());
    return language ? language->font_scale : 1.0f;
}

bool write_language_file(const char* code) {
    const std::string folder = app_globals.user_folder();
    if (!platform::make_folders(folder)) return false;
    return platform::replace_file(folder + "/language.txt", code);
}

// "Deutsch" has seven characters and becomes "de", while "cns" is taken as a code at once. A
// longer text that is no display name passes through unchanged and is judged as a code, so a
// language outside the table is accepted if its code is well formed.
bool set_language(const char* code_or_name, bool save) {
    if (!code_or_name) return false;
    const char* code = std::strlen(code_or_name) > 3 ? language_code_of_name(code_or_name) : code_or_name;
    if (!is_safe_language_code(code) || current_language_code == code) return false;
    current_language_code = code;
    language_is_russian = current_language_code == "ru";
    // A failed write is not reported: the language has already changed, so the result stays true.
    if (save) write_language_file(code);
    return true;
}

int decode_utf8(const char* text, int length, std::uint32_t* out, int max_count) {
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    int i = 0;
    while (i < length && count < max_count) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out[count++] = lead;
            ++i;
            continue;
        }
        int size = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // C0 and C1 could only start overlong forms, and F5 upwards would exceed 0x10FFFF, so
        // those leads keep size 0 and are skipped.
        if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4, code = lead & 0x07u, minimum = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3, code = lead & 0x0Fu, minimum = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2, code = lead & 0x1Fu, minimum = 0x80;
        }
        // A stray byte, a sequence running past the end, or one whose next bytes are not continuation
        // bytes gives nothing: only the lead is skipped, so the letters after it survive. Overlong
        // forms and surrogates are refused too, so no other spelling of '<' or a control code gets in.
        bool well_formed = size > 0 && i + size <= length;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
        for (int k = 1; well_formed && k < size; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                well_formed = false;
            else
                code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        // The lead ranges alone do not settle this: E0 80 BC yields 0x3C, below the minimum of
        // 0x800, and F4 90 80 80 yields 0x110000.
        well_formed =
            well_formed && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (well_formed) {
            out[count++] = code;
            i += size;
        } else {
            ++i;
        }
    }
    return count;
}

int decode_utf8(const char* text, std::uint32_t* out, int max_count) {
    if (!text) return 0;
    return decode_utf8(text, static_cast<int>(std::strlen(text)), out, max_count);
}

int decode_utf8(const qorString& text, std::uint32_t* out, int max_count) {
    return decode_utf8(text.c_str(), text.length(), out, max_count);
}

int code_point_count(const qorString& text) {
    // Scratch space of 8 KB per thread, kept off the stack; the decoded values are not used, only
    // their number.
    static thread_local std::uint32_t codes[max_counted_code_points];
    return decode_utf8(text, codes, max_counted_code_points);
}

// Bytes beyond count are left untouched, so the caller reads only the first count of them. 0xE9
// gives C3 A9. Decoding can yield code points above 0xFFFF, and these do not survive a round trip.
void utf8_encode(std::uint32_t code_point, std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2, int& count) {
    // Replaced before the length is chosen, so U+FFFD takes the three-byte branch and comes out as
    // EF BF BD.
    if (code_point > 0xFFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        code_point = replacement_character;
    if (code_point < 0x80) {
        b0 = static_cast<std::uint8_t>(code_point);
        count = 1;
    } else if (code_point <= 0x7FF) {
        b0 = static_cast<std::uint8_t>(0xC0 | (code_point >> 6));
        b1 = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
        count = 2;
    } else {
        b0 = static_cast<std::uint8_t>(0xE0 | (code_point >> 12));
        b1 = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
        b2 = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
        count = 3;
    }
}
