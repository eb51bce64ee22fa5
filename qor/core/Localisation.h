// The user's language: the list of languages the program knows, the current language and its file
// language.txt, and the UTF-8 helpers that text measuring needs.
//
// The table of translated texts belongs to the game data, and so do the record texts' look-ups; the
// engine asks the application host for a translation (app_host().find_translation), and without a game
// every text is untranslated.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

struct Language_info {
    const char* code;
    const char* display_name;
    float font_scale; // of the UI font
};

constexpr int known_language_count = 23;
extern const Language_info known_languages[known_language_count]; // constant table

// The display name of a code, or the code itself when the program does not know it.
const char* language_display_name(const char* code);
// The code of a display name, or the given text itself when it is not a display name.
const char* language_code_of_name(const char* name);
bool is_known_language(const char* code);
// A code that can name a folder below "languages/": 1 to 15 letters, digits, '_' or '-'. Codes come
// from files the user or a module may have written, so anything else is refused.
bool is_safe_language_code(const char* code);

// The current language: two or three letters ("en", "de", "cns" ...), empty before the first choice.
extern qorString current_language_code; // process-wide: the language of the run
// Set while the current language is "ru"; the text meshes and templates read it.
extern bool language_is_russian; // process-wide: with the language of the run

// Font scale of the current language; 1.0 for a code not in the list.
float current_font_scale();

// Makes a code (or a display name, for texts longer than three characters) the current language.
// Gives false and changes nothing when it already is current, or when the text is not a usable code.
// With save, the code is written to "language.txt" in the user folder: its characters and nothing
// else. The caller then reloads the language's texts.
bool set_language(const char* code_or_name, bool save);
// Writes language.txt as above; false when it could not be written (the language stays chosen).
bool write_language_file(const char* code);

// Decodes UTF-8 into code points, at most max_count of them; gives the number written. Malformed bytes
// give nothing: a byte that does not start a well-formed sequence of 1 to 4 bytes (stray continuation
// byte, bad lead, a lead whose next bytes are not continuation bytes, an overlong form, a surrogate or a
// sequence cut by the end) is skipped alone and decoding goes on after it.
int decode_utf8(const char* text, int length, std::uint32_t* out, int max_count);
int decode_utf8(const qorString& text, std::uint32_t* out, int max_count);
// The same up to the terminating zero.
int decode_utf8(const char* text, std::uint32_t* out, int max_count);
// Number of code points of a text, counting at most 2048.
int code_point_count(const qorString& text);
inline int utf8_length(const qorString& text) {
    return code_point_count(text);
}
// UTF-8 bytes of a code point of the Basic Multilingual Plane: one below 0x80, two up to 0x7FF,
// else three; count receives the number. Code points that three bytes cannot carry, and the
// surrogate halves, give U+FFFD.
void utf8_encode(std::uint32_t code_point, std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2, int& count);
