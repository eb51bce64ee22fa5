// The binary input stream that save games are read through. A save is outside input: a read past
// the end, or a count that the bytes left cannot hold, stops the stream with a load error instead of
// ending the program. After the first error every read gives zero and the first message is kept.
#pragma once

#include "qor/core/qorIO_Stream.h"

#include <cstdint>
#include <string>

class Save_input_stream : public qorInput_binary_file_stream {
  public:
    bool load_failed = false;
    std::string error; // the first load error

    // Why open refused the file when something else than a regular file holds its place ("a FIFO,
    // not a regular file"); empty when it opened or is simply missing.
    std::string refused;

    // Reads the whole file; false when it cannot be opened. The file is the user's: a FIFO or a
    // device in its place is refused without waiting on it.
    bool open(const char* path) override;
    // Takes the bytes as the file's contents (tests, fuzzing).
    void set_bytes(const void* bytes, std::size_t size, const char* name);

    // The binary stream's checked mode does the reading; a short read becomes the load error.
    qorIO_Stream& read_float(float& out) override {
        return settle(qorInput_binary_file_stream::read_float(out));
    }
    qorIO_Stream& read_bool(bool& out) override {
        return settle(qorInput_binary_file_stream::read_bool(out));
    }
    qorIO_Stream& read_int(std::int32_t& out) override {
        return settle(qorInput_binary_file_stream::read_int(out));
    }
    qorIO_Stream& read_uint64(std::uint64_t& out) override {
        return settle(qorInput_binary_file_stream::read_uint64(out));
    }
    qorIO_Stream& read_int64(std::int64_t& out) override {
        return settle(qorInput_binary_file_stream::read_int64(out));
    }
    qorIO_Stream& read_uint(std::uint32_t& out) override {
        return settle(qorInput_binary_file_stream::read_uint(out));
    }
    qorIO_Stream& read_char(std::uint8_t& out) override {
        return settle(qorInput_binary_file_stream::read_char(out));
    }
    qorIO_Stream& read_string(qorString& text) override {
        return settle(qorInput_binary_file_stream::read_string(text));
    }

    std::int64_t bytes_left() const;
    // Stops the stream with a message (the first one wins); every later read gives zero.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    void start();
    qorIO_Stream& settle(qorIO_Stream&);
};

// Whether count records of at least min_bytes each (binary form) can still be in the stream; the
// text form takes at least one character a value. Any stream, so shared readers can ask.
bool stream_can_hold(const qorIO_Stream& stream, std::int64_t count, int min_bytes, int min_values);
