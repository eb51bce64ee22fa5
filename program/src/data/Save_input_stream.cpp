#include "program/src/data/Save_input_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool Save_input_stream::open(const char* path) {
    load_failed = false;
    error.clear();
    return qorInput_binary_file_stream::open(path);
}

void Save_input_stream::set_bytes(const void* bytes, std::size_t size, const char* name) {
    buffer.clear();
    buffer.append_bytes(bytes, static_cast<int>(size));
    buffer.rewind();
    file_name = name;
    is_failed = false;
    load_failed = false;
    error.clear();
}

std::int64_t Save_input_stream::bytes_left() const {
    if (load_failed) return 0;
    return static_cast<std::int64_t>(buffer.length()) - buffer.cursor;
}

void Save_input_stream::fail(const char* format, ...) {
    if (load_failed) return;
    load_failed = true;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error = text;
}

bool Save_input_stream::take(void* out, std::size_t size) {
    if (!load_failed && static_cast<std::uint64_t>(bytes_left()) >= size) {
        std::memcpy(out, buffer.c_str() + buffer.cursor, size);
        buffer.cursor += static_cast<int>(size);
        return true;
    }
    fail("Load error: the file %s ends early", file_name.c_str());
    std::memset(out, 0, size);
    return false;
}

qorIO_Stream& Save_input_stream::read_float(float& out) {
    take(&out, sizeof out);
    return *this;
}

qorIO_Stream& Save_input_stream::read_bool(bool& out) {
    std::uint8_t byte = 0;
    take(&byte, 1);
    out = byte != 0;
    return *this;
}

qorIO_Stream& Save_input_stream::read_int(std::int32_t& out) {
    take(&out, sizeof out);
    return *this;
}

qorIO_Stream& Save_input_stream::read_uint64(std::uint64_t& out) {
    take(&out, sizeof out);
    return *this;
}

qorIO_Stream& Save_input_stream::read_int64(std::int64_t& out) {
    take(&out, sizeof out);
    return *this;
}

qorIO_Stream& Save_input_stream::read_uint(std::uint32_t& out) {
    take(&out, sizeof out);
    return *this;
}

qorIO_Stream& Save_input_stream::read_char(std::uint8_t& out) {
    take(&out, 1);
    return *this;
}

qorIO_Stream& Save_input_stream::read_string(qorString& text) {
    std::uint32_t length = 0;
    take(&length, sizeof length);
    text.clear();
    if (length == 0) return *this;
    if (static_cast<std::uint64_t>(bytes_left()) < length) {
        fail("Load error: the file %s ends early", file_name.c_str());
        return *this;
    }
    text.append_bytes(buffer.c_str() + buffer.cursor, static_cast<int>(length));
    buffer.cursor += static_cast<int>(length);
    return *this;
}

bool stream_can_hold(const qorIO_Stream& stream, std::int64_t count, int min_bytes, int min_values) {
    if (count < 0) return false;
    if (const auto* save = dynamic_cast<const Save_input_stream*>(&stream); save && save->load_failed)
        return false;
    const std::int64_t left = static_cast<std::int64_t>(stream.buffer.length()) - stream.buffer.cursor;
    const std::int64_t per = stream.binary_form ? min_bytes : min_values;
    return per <= 0 || count <= left / per;
}
