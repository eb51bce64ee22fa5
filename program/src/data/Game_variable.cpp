/*
 * Finds a key's text in Game_variables and parses it as a float or a hexadecimal number; an absent
 * key skips the parser and gives 0.
 */
#include "program/src/data/Game_variable.h"

#include "program/src/data/Ini_pair_table.h"
#include "qor/ui/Widget_definition.h"

namespace {

// Keys are stored in lower case and compared exactly, so a key with a capital letter finds
// nothing.
const char* value_of(const char* key) {
    const int at = Game_variables.find_key(key);
    return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
}

} // namespace

float game_variable(const char* key) {
    const char* value = value_of(key);
    return value ? definition_float(value) : 0.0f;
}

std::uint32_t game_variable_hex(const char* key) {
    const char* value = value_of(key);
    return value ? definition_hex(value) : 0;
}
