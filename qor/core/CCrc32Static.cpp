/*
 * Computes CRC-32 over a string, over a file read in blocks, or over a file mapped in views. Each
 * way starts the running value at all ones, feeds bytes through one table built at compile time,
 * and complements the value at the end. The file methods share one opening step, turn exceptions
 * into a code, and close the descriptor after the try block, so a failure leaves neither an open
 * file nor an uncomplemented value.
 */
#include "qor/core/CCrc32Static.h"

#include "platform/system/Path_resolver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // One step for each bit of the index, lowest bit first, which is the order the reflected
        // polynomial needs.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_table();
static_assert(crc_table[1] == 0x77073096u);

// Takes and returns the running value, so a file can be fed in pieces of any size with the same
// result.
std::uint32_t feed_bytes(std::uint32_t crc, const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ crc_table[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

// Opens an existing file for sequential reading; gives the descriptor, or -1 with errno set.
int open_for_reading(const char* path) {
    const std::string resolved = platform::resolve_path(path ? path : "");
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    // Opening a directory read-only succeeds on Linux, so it is turned down here. errno is set
    // after close, which could change it.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Feeds the file through feed(bytes, count, crc) in blocks of 4096 bytes.
template <class Feed> int crc_of_blocks(const char* path, std::uint32_t& crc, Feed feed) {
    crc = 0xFFFFFFFFu;
    int fd = -1;
    int code = 0;
    try {
        fd = open_for_reading(path);
        if (fd < 0) {
            code = errno;
        } else {
            unsigned char block[4096];
            for (;;) {
                const ssize_t got = ::read(fd, block, sizeof block);
                // A signal can interrupt the read before any data arrives; the same read is tried
                // again instead of ending the file.
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                feed(block, static_cast<std::size_t>(got), crc);
            }
        }
    } catch (...) {
        code = CCrc32Static::error_exception;
    }
    if (fd >= 0) ::close(fd);
    // With no bytes fed this turns 0xFFFFFFFF into 0.
    crc = ~crc;
    return code;
}

} // namespace

void CCrc32Static::update_byte(std::uint8_t byte, std::uint32_t& crc) {
    crc = (crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF];
}

int CCrc32Static::crc_of_string(const char* text, std::uint32_t& crc) {
    crc = 0xFFFFFFFFu;
    for (const char* p = text ? text : ""; *p; ++p)
        update_byte(static_cast<std::uint8_t>(*p), crc);
    crc = ~crc;
    return 0;
}

int CCrc32Static::crc_of_file(const char* path, std::uint32_t& crc) {
    return crc_of_blocks(path, crc, [](const unsigned char* bytes, std::size_t n, std::uint32_t& value) {
        for (std::size_t i = 0; i < n; ++i)
            update_byte(bytes[i], value);
    });
}

int CCrc32Static::crc_of_file_table_loop(const char* path, std::uint32_t& crc) {
    return crc_of_blocks(path, crc, [](const unsigned char* bytes, std::size_t n, std::uint32_t& value) {
        value = feed_bytes(value, bytes, n);
    });
}

bool CCrc32Static::file_size(int fd, std::uint64_t& size) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

int CCrc32Static::crc_of_file_mapped(const char* path, std::uint32_t& crc) {
    crc = 0xFFFFFFFFu;
    int fd = -1;
    int code = 0;
    try {
        std::uint64_t size = 0;
        fd = open_for_reading(path);
        if (fd < 0) {
            code = errno;
        } else if (!file_size(fd, size)) {
            code = error_file_size;
        } else {
            // An empty file needs no mapping.
            for (std::uint64_t offset = 0; offset < size; offset += view_size) {
                // mmap needs a page-aligned offset, and view_size is 2560 pages of 4096 bytes. A
                // file of 25000000 bytes gives two full views and a last one of 4028480.
                const std::size_t length = static_cast<std::size_t>(std::min(view_size, size - offset));
                void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
                if (view == MAP_FAILED) {
                    code = errno;
                    // crc keeps the bytes of the earlier views, and the code tells the caller that
                    // it is partial.
                    break;
                }
                ::madvise(view, length, MADV_SEQUENTIAL);
                crc = feed_bytes(crc, static_cast<const unsigned char*>(view), length);
                ::munmap(view, length);
            }
        }
    } catch (...) {
        code = error_exception;
    }
    if (fd >= 0) ::close(fd);
    crc = ~crc;
    return code;
}
