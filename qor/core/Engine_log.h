// The log: one text output stream on "qor_log.txt", opened and set to flush every write by the
// start-up. Text written before that waits in memory and reaches the file at the first flush.
#pragma once

#include "qor/core/qorIO_Stream.h"

#include <mutex>

// Every operation holds the log's lock, so pieces written by several threads never interleave.
// Hold `lock` yourself to keep several pieces together.
class qorLog_stream : public qorOutput_text_file_stream {
  public:
    std::recursive_mutex lock;

    qorIO_Stream& clear() override;
    qorIO_Stream& rewind() override;
    qorIO_Stream& write_stream(const qorIO_Stream& other) override;
    qorIO_Stream& write_float(float v) override;
    qorIO_Stream& write_bool(bool v) override;
    qorIO_Stream& write_uint64(std::uint64_t v) override;
    qorIO_Stream& write_int64(std::int64_t v) override;
    qorIO_Stream& write_int(std::int32_t v) override;
    qorIO_Stream& write_uint(std::uint32_t v) override;
    qorIO_Stream& write_uchar(std::uint8_t v) override;
    qorIO_Stream& write_c_string(const char* text) override;
    qorIO_Stream& write_string(const qorString& text) override;
    qorIO_Stream& read_stream(qorIO_Stream& target) override;
    qorIO_Stream& read_char(std::uint8_t& out) override;
    void set_auto_flush(bool on) override;
    int flush() override;
    int open(const char* path, bool append);
    int close_output();
    // Back to the state before start-up: no file, no automatic flush, nothing kept (for tests).
    void reset();
};

extern qorLog_stream Engine_log; // process-wide: the log outlives every game
