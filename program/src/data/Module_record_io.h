// Shared pieces of the module record readers: the common file header, display names, and the
// checks that keep values read from a module file inside the arrays they address.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorIO_Stream;

// The kind word, the version word and the version number that most module files begin with; gives
// the version. A version that is not a number is a fatal error naming the file.
std::uint32_t read_module_file_header(qorIO_Stream& stream);

// A token whose '_' stand for blanks.
void read_display_name(qorIO_Stream& stream, qorString& text);

// Fatal unless 0 <= value <= limit: "<what> <value> of <record> in file <file> is out of range
// (0-<limit>)".
void check_record_value(const qorIO_Stream& stream, const char* record, const char* what, std::int64_t value,
                        std::int64_t limit);

// A block or trigger list name made from a format and up to two texts, cut at 511 characters.
struct Record_name {
    char text[512];
    Record_name(const char* format, const char* a, const char* b = "");
    operator const char*() const { return text; }
};
