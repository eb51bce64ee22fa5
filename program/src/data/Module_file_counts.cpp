/*
 * Reads the number of records that follow in a module file and ends in a fatal error when the
 * remaining bytes could not hold them, so callers can allocate by the result.
 */
#include "program/src/data/Module_file_counts.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

std::uint32_t read_record_count(qorIO_Stream& stream, int min_text_tokens, int min_binary_bytes,
                                const char* records) {
    stream.expect_number("count of ", records);
    std::uint32_t count = 0;
    stream.read_uint(count);
    const std::int64_t left = stream.buffer.length() - stream.buffer.cursor;
    // A text token takes a character and a separator; the file's last token may go without one.
    const std::int64_t least = stream.binary_form
                                   ? static_cast<std::int64_t>(count) * min_binary_bytes
                                   : static_cast<std::int64_t>(count) * min_text_tokens * 2 - 1;
    // The product is made in 64 bits, so a huge count cannot wrap. In text, 2 records of 6 tokens
    // need 2 * 6 * 2 - 1 = 23 bytes.
    if (count > 0 && least > left)
        fatal_error("Invalid count of %s in file %s: %u records cannot fit in the %lld bytes left", records,
                    stream.file_name.c_str(), count, static_cast<long long>(left));
    return count;
}
