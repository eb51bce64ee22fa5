/*
 * Maps a language code to a character-set number by table search, and that number to the dialog
 * layer's script by a switch. Callers chain the two: "pl" gives charset_central_european, which
 * gives the central European script. Both steps fall back instead of failing, so an unknown code
 * ends at Latin. A new character set needs an entry in both.
 */
#include "program/src/driver/Language_charset.h"

#include <cstring>

namespace {

struct Charset_languages {
    int charset;
    // Unused places are null, since the initialisers fill only the front.
    const char* codes[9];
};

constexpr Charset_languages charset_table[] = {
    {charset_cyrillic, {"be", "bg", "mk", "ru", "sr", "uk"}},
    {charset_central_european, {"cz", "hr", "hu", "pl", "ro", "sk", "sl", "sq"}},
    {charset_greek, {"el"}},
    {charset_baltic, {"et", "lt", "lv"}},
    {charset_hebrew, {"he"}},
    {charset_japanese, {"ja"}},
    {charset_korean, {"ko"}},
    {charset_chinese_simplified, {"cns"}},
    {charset_chinese_traditional, {"cnt"}},
    {charset_turkish, {"tr"}},
};

} // namespace

int language_charset(const char* code) {
    if (!code) return charset_ansi;
    for (const Charset_languages& entry : charset_table)
        for (const char* candidate : entry.codes)
            if (candidate && std::strcmp(candidate, code) == 0) return entry.charset;
    return charset_ansi;
}

platform::Dialog_script dialog_script_of_charset(int charset) {
    using platform::Dialog_script;
    switch (charset) {
    case charset_cyrillic:
        return Dialog_script::cyrillic;
    case charset_central_european:
        return Dialog_script::central_european;
    case charset_greek:
        return Dialog_script::greek;
    case charset_baltic:
        return Dialog_script::baltic;
    case charset_hebrew:
        return Dialog_script::hebrew;
    case charset_japanese:
        return Dialog_script::japanese;
    case charset_korean:
        return Dialog_script::korean;
    case charset_chinese_simplified:
        return Dialog_script::chinese_simplified;
    case charset_chinese_traditional:
        return Dialog_script::chinese_traditional;
    case charset_turkish:
        return Dialog_script::turkish;
    default:
        // Takes charset_ansi as well as numbers without a case of their own.
        return Dialog_script::latin;
    }
}
