// A value of the module's game variables (Game_variables, game_variables.txt) read as the screens lay
// themselves out with it: the same reading the UI kit gives its own widgets' definitions.
#pragma once

#include <cstdint>

// The game variable as a float: what atof reads, 0 when the key is absent or the value is not finite.
float game_variable(const char* key);
// The game variable as hexadecimal (colours as AARRGGBB); 0 when the key is absent or the value is not
// hexadecimal.
std::uint32_t game_variable_hex(const char* key);
