/*
 * Consumes the two leading header words without testing them, and turns a number outside its range
 * into a fatal error that names the file.
 */
#include "program/src/data/Module_record_io.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdio>

std::uint32_t read_module_file_header(qorIO_Stream& stream) {
    qorString word;
    stream.read_string(word);
    stream.read_string(word);
    stream.expect_number("version");
    std::uint32_t version = 0;
    stream.read_uint(version);
    return version;
}

void read_display_name(qorIO_Stream& stream, qorString& text) {
    stream.read_string(text);
    text.underscores_to_spaces();
}

void check_record_value(const qorIO_Stream& stream, const char* record, const char* what, std::int64_t value,
                        std::int64_t limit) {
    // The limit itself is accepted, so a caller guarding an array of n entries passes n - 1: with
    // limit 3, 3 passes while 4 and -1 stop the load.
    if (value < 0 || value > limit)
        fatal_error("%s %lld of %s in file %s is out of range (0-%lld)", what, static_cast<long long>(value),
                    record, stream.file_name.c_str(), static_cast<long long>(limit));
}

Record_name::Record_name(const char* format, const char* a, const char* b) {
    // The formats are the program's own; only the filled-in texts come from the file.
    std::snprintf(text, sizeof text, format, a, b);
}
