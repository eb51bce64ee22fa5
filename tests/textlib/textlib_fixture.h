// Shared fixture of the text library's tests: the character table and dictionary of fixtures/,
// loaded through the library's own readers, and small file helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/TTextParser.h"

std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view text);
// A ".dic" file's bytes: byte-order mark, then the text as UTF-16 little-endian.
std::string dic_bytes(std::string_view utf8);

std::string fixture_text(const std::string& name);
// The fixture's ".tab" text with its log file set to log_path.
std::string tab_text(const std::string& log_path);
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

struct Vokr_fixture {
    TConversion conversion;
    TDictionary dictionary;
    TTextParser parser{conversion, dictionary};

    // The parser's result, or nothing when the text held no command.
    std::optional<std::string> parse(std::string_view utf8) const;
};

const Vokr_fixture& fixture();
