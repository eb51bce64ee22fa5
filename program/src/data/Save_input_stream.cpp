#include "program/src/data/Save_input_stream.h"

#include <cstdarg>
#include <cstdio>

void Save_input_stream::start() {
    checked = true;
    read_failed = false;
    load_failed = false;
    error.clear();
}

bool Save_input_stream::open(const char* path) {
    start();
    return qorInput_binary_file_stream::open(path);
}

void Save_input_stream::set_bytes(const void* bytes, std::size_t size, const char* name) {
    buffer.clear();
    buffer.append_bytes(bytes, static_cast<int>(size));
    buffer.rewind();
    file_name = name;
    is_failed = false;
    start();
}

std::int64_t Save_input_stream::bytes_left() const {
    if (load_failed) return 0;
    return static_cast<std::int64_t>(buffer.length()) - buffer.cursor;
}

void Save_input_stream::fail(const char* format, ...) {
    if (load_failed) return;
    load_failed = true;
    buffer.cursor = buffer.length(); // later reads come up short and give zero
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error = text;
}

qorIO_Stream& Save_input_stream::settle(qorIO_Stream&) {
    if (read_failed) fail("Load error: the file %s ends early", file_name.c_str());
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
