// Text from files as messages and the log show it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes read from a file as a message shows them: control bytes and bytes that are not UTF-8 as
// \xNN, and at most max_length bytes of the text (then "...").
std::string printable_text(std::string_view text, std::size_t max_length = 64);
