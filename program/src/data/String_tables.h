// The module's game strings (strings.txt) and quick strings (quick_strings.txt), shown by index.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Game_string {
    qorString text;     // what is shown: the current language's translation when there is one
    qorString id;       // translation key
    qorString own_text; // the module's text
};

struct String_tables {
    std::unique_ptr<Game_string[]> game_strings;
    std::unique_ptr<Game_string[]> quick_strings;
    std::int32_t game_string_count = 0;
    std::int32_t quick_string_count = 0;

    // The text a string operand names, by its tag: 0 a string register, 22 a quick string, any other
    // tag a game string. An index outside its table gives a fixed text instead.
    const qorString& get_text(std::int64_t index, int tag) const;

    // strings.txt after its header, and quick_strings.txt (no header): a count and (id, text)
    // entries; the old array is freed.
    void read_strings(qorIO_Stream& stream);
    void read_quick_strings(qorIO_Stream& stream);
    // Every entry's shown text again from the language's texts now loaded (after a language reload).
    void translate();
};

// The module's data (Module_data.h): made anew with another module.
extern String_tables& string_tables;
