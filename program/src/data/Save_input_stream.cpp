/*
 * Loads a whole save into memory before any value is parsed, so that what is left can be measured
 * at any point. open and set_bytes fill the buffer and clear the error state through start. The
 * typed reads of the class then pass through settle, which hands a short read to fail as a load
 * error. Readers of stored counts ask stream_can_hold before they loop or allocate.
 */
#include "program/src/data/Save_input_stream.h"

#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"

#include <climits>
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
    file_name = path ? path : "";
    buffer.clear();
    std::FILE* file =
        platform::open_user_file_for_reading(platform::resolve_path(file_name.c_str()), refused);
    std::string bytes;
    bool ok = file != nullptr;
    if (file) {
        char block[65536];
        // The total stays below INT_MAX because the buffer takes its length as an int; a file that
        // reaches the limit ends the loop with ok false and nothing is appended to the buffer.
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0 && ok;) {
            ok = bytes.size() + n < static_cast<std::size_t>(INT_MAX);
            bytes.append(block, n);
        }
        // fread gives 0 at the end of the file and on an error alike; without this test a
        // half-read file would pass as a shorter one.
        ok = ok && !std::ferror(file);
        std::fclose(file);
    }
    if (ok) buffer.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
    buffer.rewind();
    is_failed = !ok;
    return ok;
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
    // Every load error names the save it is about (its slot is in the file's name, sg03.sav).
    if (file_name.length() > 0 && error.find(file_name.c_str()) == std::string::npos)
        error.append(" in ").append(file_name.c_str());
}

qorIO_Stream& Save_input_stream::settle(qorIO_Stream&) {
    if (read_failed) fail("Load error: the file %s ends early", file_name.c_str());
    return *this;
}

bool stream_can_hold(const qorIO_Stream& stream, std::int64_t count, int min_bytes, int min_values) {
    if (count < 0) return false;
    // A failed stream has nothing left, but a count of 0 would still pass the division below, so
    // it is refused here.
    if (const auto* save = dynamic_cast<const Save_input_stream*>(&stream); save && save->load_failed)
        return false;
    const std::int64_t left = static_cast<std::int64_t>(stream.buffer.length()) - stream.buffer.cursor;
    const std::int64_t per = stream.binary_form ? min_bytes : min_values;
    // With 100 bytes left and 8 a record, 100 / 8 = 12: a count of 12 passes and 13 does not.
    // Dividing avoids the overflow that count * per could reach.
    return per <= 0 || count <= left / per;
}
