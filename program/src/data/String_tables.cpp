#include "program/src/data/String_tables.h"

#include "qor/core/App_globals.h"

String_tables string_tables;

namespace {

constexpr int tag_string_register = 0;
constexpr int tag_quick_string = 22;

} // namespace

const qorString& String_tables::get_text(std::int64_t index, int tag) const {
    static const qorString invalid_register("Invalid String-register!");
    static const qorString invalid_quick_string("Invalid Quick-String!");
    static const qorString unexisting_string("Unexisting String!");
    const std::int32_t i = static_cast<std::int32_t>(index);
    if (tag == tag_string_register) {
        if (static_cast<std::uint32_t>(i) >= static_cast<std::uint32_t>(register_count))
            return invalid_register;
        return app_globals.string_registers[i];
    }
    if (tag == tag_quick_string) {
        if (i < 0 || i >= quick_string_count) return invalid_quick_string;
        return quick_strings[i].text;
    }
    if (i < 0 || i >= game_string_count) return unexisting_string;
    return game_strings[i].text;
}
