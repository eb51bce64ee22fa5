/*
 * Looks up a key's text, fills in the arguments through safe_format and puts the line on the
 * message log.
 */
#include "program/src/combat/Combat_messages.h"

#include "program/src/data/Language_string_table.h"
#include "qor/ui/qorUI_manager.h"

void show_combat_message(const char* key, std::initializer_list<Format_arg> args, std::uint32_t colour) {
    const qorString format = language_string_table.get_text(key);
    UI_manager.display_message(safe_format(format.c_str(), args), colour);
}
