// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final
// complement) of a C string or a file.
#pragma once

#include <cstdint>

class CCrc32Static {
  public:
    virtual ~CCrc32Static() = default;

    // Codes besides 0 (success) and the errno value of an open or mapping failure.
    static constexpr int error_exception = 23; // an exception was raised while reading
    static constexpr int error_file_size = 24; // the file's size could not be obtained
    // Largest view of a file that crc_of_file_mapped maps at once.
    static constexpr std::uint64_t view_size = 10485760;

    // Each gives a code and sets crc to the CRC of the bytes fed, so also of the bytes read before a
    // failure (0 when none were). A read error mid-file ends the file with code 0. File paths go
    // through the path resolver.
    static int crc_of_string(const char* text, std::uint32_t& crc);
    static int crc_of_file(const char* path, std::uint32_t& crc);            // 4096-byte block reads
    static int crc_of_file_table_loop(const char* path, std::uint32_t& crc); // the same, loop inlined
    static int crc_of_file_mapped(const char* path, std::uint32_t& crc);     // mapped view by view

    static bool file_size(int fd, std::uint64_t& size);
    // One table step on the running (not yet complemented) value.
    static void update_byte(std::uint8_t byte, std::uint32_t& crc);
};
