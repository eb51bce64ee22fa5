/*
 * Defines the process-wide log and puts its lock around the text file stream beneath it. Each
 * method takes the recursive mutex, then hands the call to the base class by qualified name, which
 * runs the base version instead of dispatching back to the override. The guard lets go only after
 * the base call has returned, or when it throws.
 */
#include "qor/core/Engine_log.h"

qorLog_stream Engine_log;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
using Base = qorOutput_text_file_stream;
} // namespace

qorIO_Stream& qorLog_stream::clear() {
    Guard guard(lock);
    return Base::clear();
}

qorIO_Stream& qorLog_stream::rewind() {
    Guard guard(lock);
    return Base::rewind();
}

qorIO_Stream& qorLog_stream::write_stream(const qorIO_Stream& other) {
    Guard guard(lock);
    // The lock held here is the log's own; nothing is locked on behalf of `other`, so the caller
    // keeps that stream from changing during the copy.
    return Base::write_stream(other);
}

qorIO_Stream& qorLog_stream::write_float(float v) {
    Guard guard(lock);
    return Base::write_float(v);
}

qorIO_Stream& qorLog_stream::write_bool(bool v) {
    Guard guard(lock);
    return Base::write_bool(v);
}

qorIO_Stream& qorLog_stream::write_uint64(std::uint64_t v) {
    Guard guard(lock);
    return Base::write_uint64(v);
}

qorIO_Stream& qorLog_stream::write_int64(std::int64_t v) {
    Guard guard(lock);
    return Base::write_int64(v);
}

qorIO_Stream& qorLog_stream::write_int(std::int32_t v) {
    Guard guard(lock);
    return Base::write_int(v);
}

qorIO_Stream& qorLog_stream::write_uint(std::uint32_t v) {
    Guard guard(lock);
    return Base::write_uint(v);
}

qorIO_Stream& qorLog_stream::write_uchar(std::uint8_t v) {
    Guard guard(lock);
    return Base::write_uchar(v);
}

qorIO_Stream& qorLog_stream::write_c_string(const char* text) {
    Guard guard(lock);
    return Base::write_c_string(text);
}

qorIO_Stream& qorLog_stream::write_string(const qorString& text) {
    Guard guard(lock);
    return Base::write_string(text);
}

qorIO_Stream& qorLog_stream::read_stream(qorIO_Stream& target) {
    Guard guard(lock);
    return Base::read_stream(target);
}

qorIO_Stream& qorLog_stream::read_char(std::uint8_t& out) {
    Guard guard(lock);
    return Base::read_char(out);
}

void qorLog_stream::set_auto_flush(bool on) {
    Guard guard(lock);
    Base::set_auto_flush(on);
}

int qorLog_stream::flush() {
    Guard guard(lock);
    return Base::flush();
}

int qorLog_stream::open(const char* path, bool append) {
    Guard guard(lock);
    return Base::open(path, append);
}

int qorLog_stream::close_output() {
    Guard guard(lock);
    return Base::close_output();
}

void qorLog_stream::reset() {
    // The three calls below lock again on the same thread, which only a recursive mutex permits.
    // Holding it here keeps other threads from writing between the steps.
    Guard guard(lock);
    close_output();
    set_auto_flush(false);
    clear();
}
