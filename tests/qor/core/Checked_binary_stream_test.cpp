// The checked mode of binary streams that readers of outside input use: a short read fails softly.
#include "qor/core/qorIO_Stream.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Checked_binary_stream, ShortReadsSetTheFailureAndYieldEmptyValues) {
    qorIO_binary_stream source;
    source.write_int(7);
    // The stream holds 4 bytes for the int, 4 for this length and 6 for "ab" with its own length,
    // so 10 are left after the first read.
    source.write_uint(1000); // a string length far past the end
    source.write_c_string("ab");

    qorIO_binary_stream stream;
    stream.checked = true;
    stream.buffer.append(source.buffer);
    std::int32_t value = 0;
    stream.read_int(value);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(stream.bytes_left(), 10u);
    EXPECT_FALSE(stream.read_failed);

    qorString text("old");
    // The length 1000 exceeds the 6 bytes behind it. The read empties the old text and uses up the
    // stream, so later reads fail as well.
    stream.read_string(text);
    EXPECT_TRUE(stream.read_failed);
    EXPECT_TRUE(text.is_empty());
    EXPECT_EQ(stream.bytes_left(), 0u);

    std::uint64_t wide = 5;
    stream.read_uint64(wide);
    EXPECT_EQ(wide, 0u);
    qorIO_binary_stream nested;
    // Content put in beforehand shows that a failed read_stream clears its target.
    nested.write_int(1);
    stream.read_stream(nested);
    EXPECT_EQ(nested.buffer.length(), 0);
    stream.skip_bytes(4);
    stream.skip_string();
}

TEST(Checked_binary_stream, UncheckedStreamsStillEndWithTheFatalError) {
    qorIO_binary_stream stream;
    stream.file_name = "short.bin";
    std::int32_t value = 0;
    // Checked mode is off by default, so an int read from an empty buffer throws and leaves
    // read_failed alone.
    EXPECT_THROW(stream.read_int(value), Fatal_error_exception);
    EXPECT_FALSE(stream.read_failed);
}

} // namespace
