// The stream base and everything that touches files: opening, flushing and closing.
#include "qor/core/qorIO_Stream.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/qorError.h"
#include "qor/core/qorFrame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Module, data and resource files may come from a case-insensitive file system with '\' separators.
std::string input_path(const char* path) {
    return platform::resolve_path(path ? path : "");
}

// A file about to be created has no match yet; its folder may still differ in case.
std::string output_path(const char* path) {
    // The whole path is tried first, so an existing file that differs only in case can be found
    // before the folder alone is resolved.
    std::string resolved = platform::resolve_path(path ? path : "");
    const std::size_t slash = resolved.rfind('/');
    // With no slash, or only a leading one, there is no folder part to resolve. Otherwise
    // "Saves/a.txt" has "Saves" resolved and "/a.txt" put back unchanged.
    if (slash == std::string::npos || slash == 0) return resolved;
    return platform::resolve_path(resolved.substr(0, slash)) + resolved.substr(slash);
}

// Replaces the buffer with the whole file. False when the file is too large to hold.
bool read_whole_file(std::FILE* file, qorString& buffer) {
    const long length = file_length(file);
    // The buffer counts in int, so the bound must hold before the cast below; -1 from file_length
    // also ends here.
    if (length < 0 || length >= INT_MAX) return false;
    buffer.read_from_file(file, static_cast<int>(length));
    buffer.rewind();
    return true;
}

// Text mode: a carriage return and line feed pair reads as one line feed.
void collapse_line_ends(qorString& text) {
    const char* data = text.c_str();
    const int length = text.length();
    const void* first = std::memchr(data, '\r', static_cast<std::size_t>(length));
    if (!first) return;
    qorString compact;
    compact.reserve_empty(length);
    int from = 0;
    // Stopping one short of the end keeps data[i + 1] in range. A carriage return without a line
    // feed after it is kept. For "a\r\nb", "a" is copied at i = 1 and from becomes 2, so the line
    // feed goes out with the next piece.
    for (int i = static_cast<int>(static_cast<const char*>(first) - data); i + 1 < length; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n') {
            compact.append_bytes(data + from, i - from);
            from = i + 1;
        }
    }
    compact.append_bytes(data + from, length - from);
    // data points into text, so text may be replaced only after the last piece is copied.
    text = std::move(compact);
    text.rewind();
}

} // namespace

// ---- base

qorIO_Stream::~qorIO_Stream() {
    // Closes the handle only; buffered bytes past flushed_position are not written here.
    if (file) std::fclose(file);
}

qorIO_Stream& qorIO_Stream::clear() {
    buffer.clear();
    buffer.rewind();
    // What was flushed before stays in the file; the next flush starts at the new buffer's start.
    flushed_position = 0;
    return *this;
}

qorIO_Stream& qorIO_Stream::rewind() {
    buffer.rewind();
    return *this;
}

bool qorIO_Stream::at_end() {
    return buffer.cursor >= buffer.length();
}

// Looks ahead from the cursor without moving it, and ends the program unless the next word is all
// decimal digits: "12" passes, "-3" and "1.5" do not. The message joins what and records directly,
// so records must bring its own leading space.
void qorIO_Stream::expect_number(const char* what, const char* records) const {
    if (binary_form || buffer.cursor < 0) return;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.c_str()) + buffer.cursor;
    const auto* end = reinterpret_cast<const unsigned char*>(buffer.c_str()) + buffer.length();
    while (p < end && *p <= ' ')
        ++p;
    // Nothing but blanks left is not reported here.
    if (p == end) return;
    bool digits = true;
    for (; p<end&& * p> ' '; ++p)
        digits = digits && *p >= '0' && *p <= '9';
    if (!digits) fatal_error("Invalid %s%s in file %s: not a number", what, records, file_name.c_str());
}

void qorIO_Stream::set_auto_flush(bool on) {
    auto_flush = on;
}

bool qorIO_Stream::get_auto_flush() {
    return auto_flush;
}

int qorIO_Stream::flush() {
    return 0;
}

qorIO_Stream& qorIO_Stream::skip_bytes(int) {
    return *this;
}

qorIO_Stream& qorIO_Stream::skip_strings(int) {
    return *this;
}

qorIO_Stream& qorIO_Stream::skip_string() {
    return *this;
}

// Gives 0 on success and 1 when no file was open. The flush must come before fclose because it
// writes through file; its error takes precedence over that of fclose. Clearing file keeps the
// destructor from closing it again.
int qorIO_Stream::close_output() {
    if (!file) return 1;
    const int flushed = flush();
    const int closed = std::fclose(file);
    file = nullptr;
    is_failed = true;
    is_open = false;
    return flushed != 0 ? flushed : closed;
}

void qorIO_Stream::unexpected_end() const {
    fatal_error("Unexpected End of File while reading file: %s", file_name.c_str());
}

// ---- cached output: write the tail that has not reached the file yet

namespace {

// Writes only the bytes added since the last flush: with 100 in the buffer and flushed_position
// 60, the 40 from offset 60.
int write_tail(qorIO_Stream& s) {
    if (!s.file || s.flushed_position >= s.buffer.length()) return 0;
    const std::size_t wanted = static_cast<std::size_t>(s.buffer.length() - s.flushed_position);
    const std::size_t written = std::fwrite(s.buffer.c_str() + s.flushed_position, 1, wanted, s.file);
    // Moves to the end even after a short write, so the return value is the only report of the
    // missing bytes.
    s.flushed_position = s.buffer.length();
    const int synced = std::fflush(s.file);
    return written < wanted ? 1 : synced != 0 ? 1 : 0;
}

} // namespace

// ---- text files

bool qorIO_Input_text_file_stream::open(const char* path) {
    // Set before the attempt, so a message about a failed open can still name the file.
    file_name = path ? path : "";
    std::FILE* f = std::fopen(input_path(path).c_str(), "r");
    bool ok = f && read_whole_file(f, buffer);
    if (f) std::fclose(f);
    if (ok) collapse_line_ends(buffer);
    is_failed = !ok;
    return ok;
}

int qorIO_Output_text_file_stream::open(const char* path, bool append) {
    if (discard) return -1;
    close_output();
    file_name = path ? path : "";
    file = std::fopen(output_path(path).c_str(), append ? "a" : "w");
    is_failed = file == nullptr;
    is_open = file != nullptr;
    return file ? 0 : -1;
}

int qorIO_Output_text_file_stream::flush() {
    // Dropping the text at each flush keeps a discarding stream's buffer from growing.
    if (discard) {
        clear();
        return 0;
    }
    return write_tail(*this);
}

// ---- binary files

bool qorIO_Input_binary_file_stream::open(const char* path) {
    file_name = path ? path : "";
    std::FILE* f = std::fopen(input_path(path).c_str(), "rb");
    const bool ok = f && read_whole_file(f, buffer);
    if (f) std::fclose(f);
    is_failed = !ok;
    return ok;
}

void qorIO_Input_binary_file_stream::open_or_fail(const char* path) {
    if (!open(path)) fatal_error("Unable to open file: %s\n", path ? path : "");
}

bool qorIO_Input_binary_file_stream::failed() {
    return is_failed;
}

// The file was already closed by open; this only marks the stream as failed and leaves the buffer
// alone.
void qorIO_Input_binary_file_stream::close() {
    is_failed = true;
}

bool qorInput_binary_file_stream_no_cache::open(const char* path) {
    close();
    file_name = path ? path : "";
    file = std::fopen(input_path(path).c_str(), "rb");
    is_failed = file == nullptr;
    return file != nullptr;
}

void qorInput_binary_file_stream_no_cache::close() {
    if (file) std::fclose(file);
    file = nullptr;
    is_failed = true;
}

bool qorInput_binary_file_stream_no_cache::at_end() {
    // feof turns true only after a read has run past the end, not on reaching the last byte.
    return !file || std::feof(file);
}

int qorIO_Output_binary_file_stream::open(const char* path) {
    close_output();
    file_name = path ? path : "";
    file = std::fopen(output_path(path).c_str(), "wb");
    is_failed = file == nullptr;
    is_open = file != nullptr;
    return file ? 0 : -1;
}

int qorIO_Output_binary_file_stream::flush() {
    return write_tail(*this);
}

// ---- companions

void write_rotation(qorIO_Stream& stream, const qorFrame& frame) {
    // Nine floats, axis by axis; w and the origin are not stored. read_rotation must keep the same
    // order.
    for (const qorVector* axis : {&frame.x_axis, &frame.y_axis, &frame.z_axis})
        stream.write_float(axis->x).write_float(axis->y).write_float(axis->z);
}

void read_rotation(qorIO_Stream& stream, qorFrame& frame) {
    for (qorVector* axis : {&frame.x_axis, &frame.y_axis, &frame.z_axis})
        stream.read_float(axis->x).read_float(axis->y).read_float(axis->z);
}

long file_length(std::FILE* file) {
    if (!file) return -1;
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(file);
    // Puts the position back, so a caller can measure a file in the middle of reading it.
    std::fseek(file, here, SEEK_SET);
    return length;
}

namespace {

// One chain per thread, so a fatal error names the record its own thread was reading.
thread_local qorRead_record* innermost_record = nullptr;

} // namespace

qorRead_record::qorRead_record(const qorIO_Stream& stream, const char* kind, int index, const char* name)
    : stream_(stream), kind_(kind), index_(index), outer_(innermost_record) {
    set_name(name);
    // Records form a stack through outer_, so they must be destroyed in reverse order on the
    // thread that made them.
    innermost_record = this;
}

qorRead_record::qorRead_record(const qorIO_Stream& stream, const char* kind, int index,
                               const qorString* name_field)
    : qorRead_record(stream, kind, index) {
    // Must follow the delegated constructor, whose set_name clears name_field_.
    name_field_ = name_field;
}

qorRead_record::~qorRead_record() {
    innermost_record = outer_;
}

void qorRead_record::set_name(const char* name) {
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
    name_field_ = nullptr;
}

void qorRead_record::name_current(const char* name) {
    if (innermost_record) innermost_record->set_name(name);
}

std::string qorRead_record::current_context() {
    const qorRead_record* r = innermost_record;
    if (!r) return {};
    const qorIO_Stream& s = r->stream_;
    std::string line = "While reading ";
    if (r->kind_) {
        line += r->kind_;
        if (r->index_ >= 0) line += " " + std::to_string(r->index_);
        // The field is read only now, so a name filled in after the record began still shows; the
        // string must outlive the record.
        const char* name = r->name_field_ ? r->name_field_->c_str() : r->name_;
        if (name && *name) line += std::string(" \"") + name + "\"";
        line += " of ";
    }
    line += std::string(s.file_name.length() ? s.file_name.c_str() : "(memory)") + ": ";
    long byte = s.buffer.cursor;
    // This stream reads straight from the file, so its position comes from the handle, not from
    // the buffer's cursor.
    if (dynamic_cast<const qorInput_binary_file_stream_no_cache*>(&s) && s.file) byte = std::ftell(s.file);
    if (dynamic_cast<const qorIO_text_stream*>(&s)) {
        const int end = std::min(s.buffer.cursor, s.buffer.length());
        long lines = 1;
        for (int i = 0; i < end; ++i)
            lines += s.buffer.c_str()[i] == '\n';
        line += "line " + std::to_string(lines) + ", ";
    }
    return line + "byte " + std::to_string(byte);
}
