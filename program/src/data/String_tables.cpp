/*
 * Loads the module's two string tables and answers text lookups. Each entry keeps the module's own
 * text beside the text shown, so reading fills both and translate can work out the shown text
 * again at any time. get_text picks its source by tag and falls back to a fixed message; string
 * registers come from the game session, not from these tables.
 */
#include "program/src/data/String_tables.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorIO_Stream.h"

namespace {

constexpr int tag_string_register = 0;
constexpr int tag_quick_string = 22;

void read_game_strings(qorIO_Stream& stream, std::unique_ptr<Game_string[]>& table, std::int32_t& count,
                       const char* records) {
    const std::uint32_t wanted = read_record_count(stream, 2, 8, records);
    // The old entries go only after the new count has been read; a count of zero leaves the table
    // empty.
    table.reset();
    count = 0;
    if (wanted == 0) return;
    table = std::make_unique<Game_string[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "string", i, &table[i].id);
        stream.read_string(table[i].id);
        read_display_name(stream, table[i].own_text);
        table[i].text = translated_text(table[i].id, "", table[i].own_text);
    }
}

void translate_table(Game_string* table, std::int32_t count) {
    // Starts from own_text, not from the text shown before, so an entry the new language lacks
    // returns to the module's text.
    for (std::int32_t i = 0; i < count; ++i)
        table[i].text = translated_text(table[i].id, "", table[i].own_text);
}

} // namespace

void String_tables::read_strings(qorIO_Stream& stream) {
    read_game_strings(stream, game_strings, game_string_count, "strings");
}

void String_tables::read_quick_strings(qorIO_Stream& stream) {
    read_game_strings(stream, quick_strings, quick_string_count, "quick strings");
}

void String_tables::translate() {
    translate_table(game_strings.get(), game_string_count);
    translate_table(quick_strings.get(), quick_string_count);
}

const qorString& String_tables::get_text(std::int64_t index, int tag) const {
    // Static because the method returns references, which must outlive the call.
    static const qorString invalid_register("Invalid String-register!");
    static const qorString invalid_quick_string("Invalid Quick-String!");
    static const qorString unexisting_string("Unexisting String!");
    const std::int32_t i = static_cast<std::int32_t>(index);
    if (tag == tag_string_register) {
        // As unsigned, a negative index becomes huge (-1 is 4294967295), so one comparison rejects
        // both ends.
        if (static_cast<std::uint32_t>(i) >= static_cast<std::uint32_t>(register_count))
            return invalid_register;
        return game_session().string_registers[i];
    }
    if (tag == tag_quick_string) {
        if (i < 0 || i >= quick_string_count) return invalid_quick_string;
        return quick_strings[i].text;
    }
    if (i < 0 || i >= game_string_count) return unexisting_string;
    return game_strings[i].text;
}
