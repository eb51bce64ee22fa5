// Resource packs come from module authors: every count, index and length in a record is checked
// before it is used, and a malformed record ends the program with a message naming the file and the
// record. No allocation is ever sized by a count the file cannot back.
#pragma once

#include <cstdint>

class qorIO_Stream;
class qorString;

// The record being read, named in the messages below. The pack reader opens one per record; the
// record's own reader fills the name, which is why the scope keeps a pointer to it.
class Pack_record_scope {
  public:
    Pack_record_scope(const char* kind, const qorString* name);
    ~Pack_record_scope();
    Pack_record_scope(const Pack_record_scope&) = delete;
    Pack_record_scope& operator=(const Pack_record_scope&) = delete;

  private:
    const char* previous_kind_;
    const qorString* previous_name_;
};

// Fatal: "Malformed resource pack \"<file>\": <kind> \"<name>\": <detail>".
[[noreturn]] void pack_record_error(const qorIO_Stream& stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Bytes between the stream's read position and the end of its buffer.
std::int64_t pack_bytes_left(const qorIO_Stream& stream);

// Reads a uint count and checks it: at most limit, and small enough that the rest of the stream can
// hold count records of at least values_each values each (4 bytes a value in the binary form, two
// characters in the text form). what names the count in the message.
std::uint32_t read_pack_count(qorIO_Stream& stream, std::uint32_t limit, int values_each, const char* what);

// Checks that index (as read) lies below count.
void check_pack_index(const qorIO_Stream& stream, std::uint32_t index, std::uint32_t count, const char* what);
