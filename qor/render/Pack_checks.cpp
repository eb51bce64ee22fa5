/*
 * Ends the program when a pack record is malformed. Pack_record_scope sets the thread's current
 * record, and the checks report through pack_record_error, which names that record in the message
 * if there is one. A scope is therefore opened before the counts and indices of its record are
 * checked.
 */
#include "qor/render/Pack_checks.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Packs are read on the main thread, but a scope per thread costs nothing and keeps tools honest.
thread_local const char* record_kind = nullptr;
thread_local const qorString* record_name = nullptr;
} // namespace

// The outer record is kept and put back by the destructor, so scopes may nest but must close in
// reverse order.
Pack_record_scope::Pack_record_scope(const char* kind, const qorString* name)
    : previous_kind_(record_kind), previous_name_(record_name) {
    record_kind = kind;
    record_name = name;
}

Pack_record_scope::~Pack_record_scope() {
    record_kind = previous_kind_;
    record_name = previous_name_;
}

void pack_record_error(const qorIO_Stream& stream, const char* format, ...) {
    char detail[max_message_length + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    const char* file = stream.file_name.c_str();
    if (record_kind)
        fatal_error("Malformed resource pack \"%s\": %s \"%s\": %s", file, record_kind,
                    record_name ? record_name->c_str() : "", detail);
    fatal_error("Malformed resource pack \"%s\": %s", file, detail);
}

std::int64_t pack_bytes_left(const qorIO_Stream& stream) {
    // A cursor past the end counts as nothing left, not as a negative size.
    const std::int64_t left = static_cast<std::int64_t>(stream.buffer.length()) - stream.buffer.cursor;
    return left > 0 ? left : 0;
}

std::uint32_t read_pack_count(qorIO_Stream& stream, std::uint32_t limit, int values_each, const char* what) {
    std::uint32_t count = 0;
    stream.read_uint(count);
    if (count > limit) pack_record_error(stream, "%s %u exceeds %u", what, count, limit);
    // A text value is at least one character and its blank (the last may lack the blank).
    const std::int64_t needed = stream.binary_form ? static_cast<std::int64_t>(count) * values_each * 4
                                                   : static_cast<std::int64_t>(count) * values_each * 2 - 1;
    // For example, 3 records of 2 values need 24 bytes in binary and 3 * 2 * 2 - 1 = 11 in text.
    // With values_each 0 only the limit applies.
    if (values_each > 0 && count > 0 && needed > pack_bytes_left(stream))
        pack_record_error(stream, "%s %u is more than the file holds", what, count);
    return count;
}

void check_pack_index(const qorIO_Stream& stream, std::uint32_t index, std::uint32_t count,
                      const char* what) {
    if (index >= count) pack_record_error(stream, "%s %u is out of range (count %u)", what, index, count);
}
