// Lines of the battle's message log in the player's language.
#pragma once

#include "qor/core/Safe_format.h"

#include <cstdint>
#include <initializer_list>

// The text of a "ui_" key formatted with the arguments, on the message log in the colour.
void show_combat_message(const char* key, std::initializer_list<Format_arg> args, std::uint32_t colour);
