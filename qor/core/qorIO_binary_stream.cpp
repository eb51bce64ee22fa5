// Binary form: raw little-endian values, strings and nested streams behind a 4-byte count.
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Lays values out as their raw memory bytes for three kinds of stream. The cached stream appends
// to `buffer`, and its reads pass through take, which checks the bounds and advances the cursor.
// The auto-flush output bypasses the buffer: put hands the bytes to the open file and sums them.
// The uncached input reads through read_raw or straight from the file and keeps the destination's
// old value when the file runs short. Nothing in the data marks a value's type, so a reader must
// ask for the same types in the order they were written.
static_assert(std::endian::native == std::endian::little, "values are copied as they lie in memory");

// ---- cached binary streams

void qorIO_binary_stream::put_counted(const char* bytes, int length) {
    // "abc" becomes 7 bytes: 3, 0, 0, 0 and the three characters, with no terminator. The count is
    // appended first, which could move a source lying in this same buffer; write_stream and
    // write_string therefore copy such a source beforehand.
    const std::uint32_t count = static_cast<std::uint32_t>(length);
    buffer.append_bytes(&count, sizeof count);
    buffer.append_bytes(bytes, length);
}

// Every read goes through here: a damaged or truncated file ends with the end-of-file error
// instead of a read outside the buffer.
// In checked mode a short read answers null and leaves the cursor at the end.
const char* qorIO_binary_stream::take(std::uint32_t size) {
    const int length = buffer.length();
    const int cursor = buffer.cursor;
    // The cursor tests come first so that length - cursor cannot be negative when it is cast.
    // Comparing size with the remainder also avoids overflow in cursor + size. With length 10 and
    // cursor 8, a size of 2 passes and 4 fails; a size of 0 passes even at the end.
    if (cursor < 0 || cursor > length || size > static_cast<std::uint32_t>(length - cursor)) {
        if (!checked) unexpected_end();
        read_failed = true;
        // From the end, every later read of at least one byte fails too, instead of resuming in
        // the middle of a value.
        buffer.cursor = length;
        return nullptr;
    }
    buffer.cursor = cursor + static_cast<int>(size);
    // The pointer leads into the buffer itself, so callers must use or copy the bytes before
    // changing the buffer.
    return buffer.c_str() + cursor;
}

std::uint32_t qorIO_binary_stream::bytes_left() const {
    const int length = buffer.length();
    const int cursor = buffer.cursor;
    if (cursor < 0 || cursor >= length) return 0;
    return static_cast<std::uint32_t>(length - cursor);
}

template <class T> T qorIO_binary_stream::take_value() {
    T value{};
    // Copied with memcpy because the cursor can stand at an address not aligned for T.
    if (const char* bytes = take(sizeof value)) std::memcpy(&value, bytes, sizeof value);
    return value;
}

qorIO_Stream& qorIO_binary_stream::write_stream(const qorIO_Stream& other) {
    const int length = other.buffer.length();
    // The other stream's cursor is only read, not moved. With 10 bytes and the cursor at 4, the
    // count is 6 and bytes 4 to 9 follow.
    const int from = std::clamp(other.buffer.cursor, 0, length);
    if (&other == this) {
        const qorString tail = buffer.substring(from, length);
        put_counted(tail.c_str(), tail.length());
    } else {
        put_counted(other.buffer.c_str() + from, length - from);
    }
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_float(float v) {
    buffer.append_bytes(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_bool(bool v) {
    const std::uint8_t byte = v ? 1 : 0;
    buffer.append_bytes(&byte, 1);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_uint64(std::uint64_t v) {
    buffer.append_bytes(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_int64(std::int64_t v) {
    buffer.append_bytes(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_int(std::int32_t v) {
    buffer.append_bytes(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_uint(std::uint32_t v) {
    buffer.append_bytes(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_uchar(std::uint8_t v) {
    buffer.append_bytes(&v, 1);
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_c_string(const char* text) {
    if (!text) text = "";
    put_counted(text, static_cast<int>(std::strlen(text)));
    return *this;
}

qorIO_Stream& qorIO_binary_stream::write_string(const qorString& text) {
    // Writing the stream's own buffer needs a copy, or the count appended first would alter the
    // very text being written.
    if (&text == &buffer) {
        const qorString copy(text);
        put_counted(copy.c_str(), copy.length());
    } else {
        put_counted(text.c_str(), text.length());
    }
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_stream(qorIO_Stream& target) {
    // If the count itself is cut short in checked mode, it reads as 0 and the following take(0)
    // succeeds, so the target ends up empty with read_failed set.
    const std::uint32_t count = take_value<std::uint32_t>();
    const char* bytes = take(count);
    if (!bytes) {
        if (&target != this) target.clear();
        return *this;
    }
    if (&target == this) {
        // The nested bytes lie in the buffer about to be cleared, so they are copied out first.
        // For a count of 3 at the start of the buffer, from is 4 and bytes 4 to 6 become the whole
        // new content; whatever followed them is dropped.
        const int from = static_cast<int>(bytes - buffer.c_str());
        const qorString copy = buffer.substring(from, from + static_cast<int>(count));
        clear();
        buffer.append(copy);
        return *this;
    }
    target.clear();
    target.buffer.append_bytes(bytes, static_cast<int>(count));
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_float(float& out) {
    out = take_value<float>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_bool(bool& out) {
    // Any non-zero byte counts as true, although write_bool stores just 0 or 1.
    out = take_value<std::uint8_t>() != 0;
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_int(std::int32_t& out) {
    out = take_value<std::int32_t>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_uint64(std::uint64_t& out) {
    out = take_value<std::uint64_t>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_int64(std::int64_t& out) {
    out = take_value<std::int64_t>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_uint(std::uint32_t& out) {
    out = take_value<std::uint32_t>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_char(std::uint8_t& out) {
    out = take_value<std::uint8_t>();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::read_string(qorString& text) {
    const std::uint32_t length = take_value<std::uint32_t>();
    const char* bytes = take(length);
    if (!bytes) {
        if (&text != &buffer) text.clear();
        return *this;
    }
    // Reading into the stream's own buffer replaces the whole content with the string, so the part
    // is cut out before the assignment.
    if (&text == &buffer) {
        const int from = static_cast<int>(bytes - buffer.c_str());
        text = buffer.substring(from, from + static_cast<int>(length));
    } else {
        text.clear();
        text.append_bytes(bytes, static_cast<int>(length));
    }
    // A qorString carries its own cursor; resetting it lets the caller parse the new text from its
    // start.
    text.rewind();
    return *this;
}

// A count below 0 reads as a huge one and meets the end of the buffer.
qorIO_Stream& qorIO_binary_stream::skip_bytes(int count) {
    // For example, -1 becomes 4294967295, more than an int length can reach.
    take(static_cast<std::uint32_t>(count));
    return *this;
}

qorIO_Stream& qorIO_binary_stream::skip_strings(int count) {
    for (int i = 0; i < count; ++i)
        skip_string();
    return *this;
}

qorIO_Stream& qorIO_binary_stream::skip_string() {
    // The inner read moves the cursor past the count before the outer take skips that many bytes:
    // 4 and then 3 for "abc".
    take(take_value<std::uint32_t>());
    return *this;
}

// ---- straight to the file, summing every byte

void qorOutput_binary_file_stream_auto_flush::put(const void* bytes, std::size_t size) {
    if (!is_open || !file) return;
    const std::size_t written = std::fwrite(bytes, 1, size, file);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // Sums just the bytes fwrite accepted, so a short write does not count the rest. Counts are
    // included: "abc" adds 3 + 97 + 98 + 99 = 297.
    for (std::size_t i = 0; i < written; ++i)
        byte_sum += p[i];
}

void qorOutput_binary_file_stream_auto_flush::put_counted(const char* bytes, std::uint32_t length) {
    put(&length, sizeof length);
    put(bytes, length);
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_float(float v) {
    put(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_bool(bool v) {
    const std::uint8_t byte = v ? 1 : 0;
    put(&byte, 1);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_uint64(std::uint64_t v) {
    put(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_int64(std::int64_t v) {
    put(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_int(std::int32_t v) {
    put(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_uint(std::uint32_t v) {
    put(&v, sizeof v);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_uchar(std::uint8_t v) {
    put(&v, 1);
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_c_string(const char* text) {
    if (!text) text = "";
    put_counted(text, static_cast<std::uint32_t>(std::strlen(text)));
    return *this;
}

qorIO_Stream& qorOutput_binary_file_stream_auto_flush::write_string(const qorString& text) {
    // No copy is needed even for this stream's own buffer, since put reads the bytes without
    // appending to it.
    put_counted(text.c_str(), static_cast<std::uint32_t>(text.length()));
    return *this;
}

// ---- straight from the file

template <class T> void qorInput_binary_file_stream_no_cache::read_raw(T& out) {
    // A short fread may fill part of its destination, so the bytes land in a temporary that is
    // copied only when complete.
    T value;
    if (file && std::fread(&value, 1, sizeof value, file) == sizeof value) out = value;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_float(float& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_bool(bool& out) {
    // Starts from the current value so that a failed read hands the same bool back; going through
    // a byte also keeps values other than 0 and 1 out of a bool.
    std::uint8_t byte = out ? 1 : 0;
    read_raw(byte);
    out = byte != 0;
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_int(std::int32_t& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_uint64(std::uint64_t& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_int64(std::int64_t& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_uint(std::uint32_t& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_char(std::uint8_t& out) {
    read_raw(out);
    return *this;
}

qorIO_Stream& qorInput_binary_file_stream_no_cache::read_string(qorString& text) {
    std::uint32_t length = 0;
    if (!file || std::fread(&length, 1, sizeof length, file) != sizeof length) return *this;
    // A damaged length must not size an allocation: the file has to hold that many more bytes.
    const long here = std::ftell(file);
    const long size = file_length(file);
    // The first two tests cover a failed ftell or file_length (-1) and keep size - here from being
    // negative before the comparison. With size 20 and here 12, a length of 8 is accepted and 9 is
    // refused, leaving text unchanged.
    if (here < 0 || size < here || length > static_cast<unsigned long>(size - here)) {
        // Seeking alone clears the end-of-file flag; it takes a read attempt at the end to set it,
        // which is why fgetc follows.
        std::fseek(file, 0, SEEK_END);
        std::fgetc(file); // meets the end, as the read itself would have
        return *this;
    }
    text.read_from_file(file, static_cast<int>(length));
    text.rewind();
    return *this;
}
