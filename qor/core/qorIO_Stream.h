// Streams of integers, floats, booleans and strings in text or binary form behind one virtual
// interface, so one reader or writer routine serves a text file and a binary file alike. The cached
// streams hold the whole file in `buffer`: input streams read it at open and take values at the
// buffer's cursor; output streams append and write the unwritten tail when flushed.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct qorFrame;

class qorIO_Stream {
  public:
    qorString file_name;        // name of the file last opened; used in messages
    int header_check = 0;       // 1: the next text read_string must equal the string passed to it
    bool auto_flush = false;    // every text write flushes at once
    int flushed_position = 0;   // buffer bytes already written to the file
    int binary_form = 0;        // 1 for the binary streams; readers of optional version headers test it
    qorString buffer;           // the file contents; its cursor is the read position
    std::FILE* file = nullptr;  // open file, or none
    bool is_failed = true;      // an open failed or the stream was closed
    bool is_open = false;       // an output file is open
    bool discard = false;       // text output: writes stay in memory and a flush throws them away
    std::uint64_t byte_sum = 0; // auto-flush stream: exact sum of every byte written

    qorIO_Stream() = default;
    qorIO_Stream(const qorIO_Stream&) = delete;
    qorIO_Stream& operator=(const qorIO_Stream&) = delete;
    // Closes a file left open (without flushing the buffer).
    virtual ~qorIO_Stream();

    // Empties the buffer and rewinds it; nothing already written to a file is lost.
    virtual qorIO_Stream& clear();
    virtual qorIO_Stream& rewind();
    // Binary: the other stream's bytes from its cursor on; text: its whole buffer (see the .cpp).
    virtual qorIO_Stream& write_stream(const qorIO_Stream& other) = 0;
    virtual qorIO_Stream& write_float(float v) = 0;
    virtual qorIO_Stream& write_bool(bool v) = 0;
    virtual qorIO_Stream& write_uint64(std::uint64_t v) = 0;
    virtual qorIO_Stream& write_int64(std::int64_t v) = 0;
    virtual qorIO_Stream& write_int(std::int32_t v) = 0;
    virtual qorIO_Stream& write_uint(std::uint32_t v) = 0;
    virtual qorIO_Stream& write_uchar(std::uint8_t v) = 0;
    virtual qorIO_Stream& write_c_string(const char* text) = 0; // a null text writes an empty one
    virtual qorIO_Stream& write_string(const qorString& text) = 0;
    virtual qorIO_Stream& reserved_write() = 0;
    // Clears target and fills its buffer with the nested stream's bytes.
    virtual qorIO_Stream& read_stream(qorIO_Stream& target) = 0;
    virtual qorIO_Stream& read_float(float& out) = 0;
    virtual qorIO_Stream& read_bool(bool& out) = 0;
    virtual qorIO_Stream& read_int(std::int32_t& out) = 0;
    virtual qorIO_Stream& read_uint64(std::uint64_t& out) = 0;
    virtual qorIO_Stream& read_int64(std::int64_t& out) = 0;
    virtual qorIO_Stream& read_uint(std::uint32_t& out) = 0;
    virtual qorIO_Stream& read_char(std::uint8_t& out) = 0;
    // Reads into text; in text form with header_check set, compares with text instead.
    virtual qorIO_Stream& read_string(qorString& text) = 0;
    virtual qorIO_Stream& reserved_read() = 0;
    virtual bool at_end();
    // Text form: fatal ("Invalid <what><records> in file <file>: not a number") unless the next token
    // is a whole number of decimal digits; no token left is for the read itself to report. Readers of
    // counts and versions call it first, so that a damaged file is not read as zero records.
    void expect_number(const char* what, const char* records = "") const;
    virtual void set_auto_flush(bool on);
    virtual bool get_auto_flush();
    // 0 on success, non-zero when fewer bytes reached the file than asked.
    virtual int flush();
    virtual qorIO_Stream& skip_bytes(int count);
    virtual qorIO_Stream& skip_strings(int count);
    virtual qorIO_Stream& skip_string();

    // Output files: 1 when none is open; otherwise flushes, closes and gives the flush's failure
    // result, or else the close's.
    int close_output();

  protected:
    // A read that needs more than the buffer holds: the file ends too early.
    [[noreturn]] void unexpected_end() const;
};

// Values as decimal text, each followed by one blank; reads skip blanks and take one token.
class qorIO_text_stream : public qorIO_Stream {
  public:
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
    qorIO_Stream& reserved_write() override { return *this; }
    qorIO_Stream& read_stream(qorIO_Stream& target) override;
    qorIO_Stream& read_float(float& out) override;
    qorIO_Stream& read_bool(bool& out) override;
    qorIO_Stream& read_int(std::int32_t& out) override;
    qorIO_Stream& read_uint64(std::uint64_t& out) override;
    qorIO_Stream& read_int64(std::int64_t& out) override;
    qorIO_Stream& read_uint(std::uint32_t& out) override;
    qorIO_Stream& read_char(std::uint8_t& out) override;
    qorIO_Stream& read_string(qorString& text) override;
    qorIO_Stream& reserved_read() override { return *this; }

  private:
    void put(const char* text, int length);
    void put_int(std::int32_t v);
    std::int32_t take_int();
    std::uint64_t take_digits(bool with_sign, bool& negative);
    std::int64_t take_c_integer();
    void take_token(char (&token)[qorString::token_buffer_size], int& count);
};

// Values as raw little-endian bytes without separators. A read past the end of the buffer is
// the fatal end-of-file error, never a read outside it; in checked mode it sets read_failed instead
// and yields zero, an empty string or an empty nested stream, so readers of outside input (scene
// files, saves) can reject the file and keep going.
class qorIO_binary_stream : public qorIO_Stream {
  public:
    bool checked = false;     // reads past the end fail softly
    bool read_failed = false; // set by such a read; stays set until cleared

    qorIO_binary_stream() { binary_form = 1; }
    // Bytes between the cursor and the end of the buffer.
    std::uint32_t bytes_left() const;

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
    qorIO_Stream& reserved_write() override { return *this; }
    qorIO_Stream& read_stream(qorIO_Stream& target) override;
    qorIO_Stream& read_float(float& out) override;
    qorIO_Stream& read_bool(bool& out) override;
    qorIO_Stream& read_int(std::int32_t& out) override;
    qorIO_Stream& read_uint64(std::uint64_t& out) override;
    qorIO_Stream& read_int64(std::int64_t& out) override;
    qorIO_Stream& read_uint(std::uint32_t& out) override;
    qorIO_Stream& read_char(std::uint8_t& out) override;
    qorIO_Stream& read_string(qorString& text) override;
    qorIO_Stream& reserved_read() override { return *this; }
    qorIO_Stream& skip_bytes(int count) override;
    qorIO_Stream& skip_strings(int count) override;
    qorIO_Stream& skip_string() override;

  private:
    void put_counted(const char* bytes, int length);
    const char* take(std::uint32_t size);
    template <class T> T take_value();
};

// Input file streams accept only the nested stream, a byte and a C string; other writes do nothing.
template <class Base> class qorIO_value_writes_ignored : public Base {
  public:
    qorIO_Stream& write_float(float) override { return *this; }
    qorIO_Stream& write_bool(bool) override { return *this; }
    qorIO_Stream& write_uint64(std::uint64_t) override { return *this; }
    qorIO_Stream& write_int64(std::int64_t) override { return *this; }
    qorIO_Stream& write_int(std::int32_t) override { return *this; }
    qorIO_Stream& write_uint(std::uint32_t) override { return *this; }
    qorIO_Stream& write_string(const qorString&) override { return *this; }
};

// Output file streams answer only the nested stream and a byte; other reads do nothing.
template <class Base> class qorIO_value_reads_ignored : public Base {
  public:
    qorIO_Stream& read_float(float&) override { return *this; }
    qorIO_Stream& read_bool(bool&) override { return *this; }
    qorIO_Stream& read_int(std::int32_t&) override { return *this; }
    qorIO_Stream& read_uint64(std::uint64_t&) override { return *this; }
    qorIO_Stream& read_int64(std::int64_t&) override { return *this; }
    qorIO_Stream& read_uint(std::uint32_t&) override { return *this; }
    qorIO_Stream& read_string(qorString&) override { return *this; }
};

class qorIO_Input_text_file_stream : public qorIO_text_stream {
  public:
    // Reads the whole file into the buffer (a carriage return and line feed pair becomes one line
    // feed) and rewinds it. False, with is_failed set, when the file cannot be opened.
    bool open(const char* path);
};

class qorInput_text_file_stream : public qorIO_value_writes_ignored<qorIO_Input_text_file_stream> {};

class qorIO_Output_text_file_stream : public qorIO_text_stream {
  public:
    // Mode "a" with append, else "w". 0 on success; -1 on failure (is_failed set) or in discard mode.
    int open(const char* path, bool append);
    int flush() override;
};

class qorOutput_text_file_stream : public qorIO_value_reads_ignored<qorIO_Output_text_file_stream> {};

class qorIO_Input_binary_file_stream : public qorIO_binary_stream {
  public:
    // Reads the whole file into the buffer and rewinds it; false (is_failed set) when it cannot.
    virtual bool open(const char* path);
    // open, or the fatal error "Unable to open file: %s\n".
    virtual void open_or_fail(const char* path);
    virtual bool failed();
    virtual void close();
};

class qorInput_binary_file_stream : public qorIO_value_writes_ignored<qorIO_Input_binary_file_stream> {};

// Reads every value straight from the open file. A read that meets the end of the file leaves its
// destination unchanged, and only then does at_end answer true.
class qorInput_binary_file_stream_no_cache
    : public qorIO_value_writes_ignored<qorIO_Input_binary_file_stream> {
  public:
    qorIO_Stream& read_stream(qorIO_Stream&) override { return *this; }
    qorIO_Stream& read_float(float& out) override;
    qorIO_Stream& read_bool(bool& out) override;
    qorIO_Stream& read_int(std::int32_t& out) override;
    qorIO_Stream& read_uint64(std::uint64_t& out) override;
    qorIO_Stream& read_int64(std::int64_t& out) override;
    qorIO_Stream& read_uint(std::uint32_t& out) override;
    qorIO_Stream& read_char(std::uint8_t& out) override;
    qorIO_Stream& read_string(qorString& text) override;
    bool at_end() override;
    bool open(const char* path) override;
    void close() override;

  private:
    template <class T> void read_raw(T& out);
};

class qorIO_Output_binary_file_stream : public qorIO_binary_stream {
  public:
    // Mode "wb". 0 on success; -1 with is_failed set on failure.
    int open(const char* path);
    int flush() override;
};

class qorOutput_binary_file_stream : public qorIO_value_reads_ignored<qorIO_Output_binary_file_stream> {};

// Writes every value to the file at once and adds each byte written to byte_sum. Writes do nothing
// while no file is open; the nested-stream write always does nothing.
class qorOutput_binary_file_stream_auto_flush
    : public qorIO_value_reads_ignored<qorIO_Output_binary_file_stream> {
  public:
    qorIO_Stream& write_stream(const qorIO_Stream&) override { return *this; }
    qorIO_Stream& write_float(float v) override;
    qorIO_Stream& write_bool(bool v) override;
    qorIO_Stream& write_uint64(std::uint64_t v) override;
    qorIO_Stream& write_int64(std::int64_t v) override;
    qorIO_Stream& write_int(std::int32_t v) override;
    qorIO_Stream& write_uint(std::uint32_t v) override;
    qorIO_Stream& write_uchar(std::uint8_t v) override;
    qorIO_Stream& write_c_string(const char* text) override;
    qorIO_Stream& write_string(const qorString& text) override;
    int flush() override { return 0; }

  private:
    void put(const void* bytes, std::size_t size);
    void put_counted(const char* bytes, std::uint32_t length);
};

// The three axes of a frame as nine floats (axis 0's x, y, z first); the origin is not included.
// The record a reader is in, for as long as it lives: a fatal error raised meanwhile on this thread (a
// truncated or malformed file) first logs the record's kind, index and name, the file and the
// position in it. Scopes nest; the innermost one is named.
class qorRead_record {
  public:
    qorRead_record(const qorIO_Stream& stream, const char* kind, int index, const char* name = nullptr);
    // The name is the record's own field, read when a message needs it (it may not be read yet).
    qorRead_record(const qorIO_Stream& stream, const char* kind, int index, const qorString* name_field);
    ~qorRead_record();
    qorRead_record(const qorRead_record&) = delete;
    qorRead_record& operator=(const qorRead_record&) = delete;

    // The record's name, once it has been read; name_current names the innermost record of this thread
    // (for a record's own reader, which does not see the scope of the loop reading it).
    void set_name(const char* name);
    static void name_current(const char* name);

    // "While reading <kind> <index> "<name>" of <file>: line <n>, byte <n>" (binary files: byte only)
    // for the innermost record being read on this thread; empty when none is. A scope without a kind
    // stands for the whole file: "While reading <file>: line <n>, byte <n>".
    static std::string current_context();

  private:
    const qorIO_Stream& stream_;
    const char* kind_;
    int index_;
    char name_[128];
    const qorString* name_field_ = nullptr;
    qorRead_record* outer_;
};

void write_rotation(qorIO_Stream& stream, const qorFrame& frame);
void read_rotation(qorIO_Stream& stream, qorFrame& frame);

// Length in bytes of an open file (seeks to its end and back); -1 when it cannot be measured.
long file_length(std::FILE* file);
