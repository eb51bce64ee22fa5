// Which character set a language's texts need: every dialog of the program picks its font by it.
#pragma once

#include "platform/dialogs/Dialog.h"

// Windows character-set numbers, as the dialogs and their fonts have always named them.
constexpr int charset_ansi = 0;
constexpr int charset_japanese = 128;
constexpr int charset_korean = 129;
constexpr int charset_chinese_simplified = 134;
constexpr int charset_chinese_traditional = 136;
constexpr int charset_greek = 161;
constexpr int charset_turkish = 162;
constexpr int charset_hebrew = 177;
constexpr int charset_baltic = 186;
constexpr int charset_cyrillic = 204;
constexpr int charset_central_european = 238;

// The character set of a language code; charset_ansi for the Western languages and every unknown code.
int language_charset(const char* code);

// The writing system the dialog layer draws a character set with.
platform::Dialog_script dialog_script_of_charset(int charset);
