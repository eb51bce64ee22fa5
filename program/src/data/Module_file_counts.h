// Record counts of module files are outside input: a count is checked against what the rest of the
// file can hold before anything is sized by it.
#pragma once

#include <cstdint>

class qorIO_Stream;

// Reads an unsigned count. When it is not a number, or the bytes left after it cannot hold that many
// records of at least min_text_tokens tokens (text form) or min_binary_bytes bytes (binary form), the
// fatal error names the records and the file.
std::uint32_t read_record_count(qorIO_Stream& stream, int min_text_tokens, int min_binary_bytes,
                                const char* records);
