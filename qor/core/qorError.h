// Failure reporting: bounded formatting, fatal errors, warnings and on-screen warning lines.
#pragma once

#include <cstddef>

// Formats like printf into buffer (always terminated). Gives the number of characters written,
// or -1 when the text had to be cut to size - 1 characters.
int format_text(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Logs "ERROR:" and the message, shows the "QOR ERROR" box and ends the process with exit code -1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces what fatal_error does after formatting the message. Tests install a handler that throws,
// so they can check the exact text; a handler that returns lets fatal_error end the process as usual.
using Fatal_error_handler = void (*)(const char* message);
Fatal_error_handler set_fatal_error_handler(Fatal_error_handler handler);

// Longest formatted message; longer ones are cut to this many characters.
constexpr int max_message_length = 511;
