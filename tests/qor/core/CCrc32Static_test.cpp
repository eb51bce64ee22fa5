/*
 * Checks that the three ways of taking a file's CRC-32 give the same result as each other and as
 * the published check values. The tests hand every reader the same files through one table of
 * function pointers, then compare the status it returns and the checksum it writes to its
 * reference argument. Checksum variables mostly start at a wrong value, so a function that leaves
 * its output untouched fails.
 */
#include "qor/core/CCrc32Static.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

using File_crc = int (*)(const char*, std::uint32_t&);

// The shared signature lets the loops below treat the readers alike: the path goes in, the
// checksum comes out by reference, and the return value is 0 or an errno code.
const File_crc file_readers[] = {&CCrc32Static::crc_of_file, &CCrc32Static::crc_of_file_table_loop,
                                 &CCrc32Static::crc_of_file_mapped};

} // namespace

TEST(CCrc32Static, StandardCheckValues) {
    std::uint32_t crc = 1;
    EXPECT_EQ(CCrc32Static::crc_of_string("123456789", crc), 0);
    EXPECT_EQ(crc, 0xCBF43926u);
    // Empty text must overwrite the earlier 0xCBF43926 with 0.
    EXPECT_EQ(CCrc32Static::crc_of_string("", crc), 0);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(CCrc32Static::crc_of_string("The quick brown fox jumps over the lazy dog", crc), 0);
    EXPECT_EQ(crc, 0x414FA339u);

    std::uint32_t running = 0;
    // A single step has no inversion before or after: from 0, byte 1 picks entry 1 of the standard
    // table, 0x77073096.
    CCrc32Static::update_byte(1, running);
    EXPECT_EQ(running, 0x77073096u);
}

TEST(CCrc32Static, EveryFileReaderAgreesOnSmallAndEmptyFiles) {
    const std::string dir = make_temp_dir("crc");
    write_file(dir + "/Check.txt", "123456789");
    write_file(dir + "/empty.bin", "");
    for (File_crc reader : file_readers) {
        std::uint32_t crc = 1;
        EXPECT_EQ(reader((dir + "/Check.txt").c_str(), crc), 0);
        EXPECT_EQ(crc, 0xCBF43926u);
        // Names written on Windows find the file.
        EXPECT_EQ(reader((dir + "\\check.TXT").c_str(), crc), 0);
        EXPECT_EQ(crc, 0xCBF43926u);
        EXPECT_EQ(reader((dir + "/empty.bin").c_str(), crc), 0);
        EXPECT_EQ(crc, 0u);
    }
}

TEST(CCrc32Static, MissingFileGivesNotFoundAndZero) {
    const std::string missing = make_temp_dir("crc") + "/missing.bin";
    for (File_crc reader : file_readers) {
        std::uint32_t crc = 1;
        // The checksum is set to 0 on failure too, so the return value alone tells a missing file
        // from an empty one.
        EXPECT_EQ(reader(missing.c_str(), crc), ENOENT);
        EXPECT_EQ(crc, 0u);
    }
}

TEST(CCrc32Static, MappedViewsOfA25MiBFileMatchTheBlockRead) {
    // 10 + 10 + 5 MiB views; a byte pattern that does not repeat at the view size.
    std::string bytes(25u << 20, '\0');
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of this generator have short cycles, the lowest eight repeating every 256
        // bytes, so the byte is taken from bits 23 to 30.
        b = static_cast<char>(state >> 23);
    }
    const std::string path = make_temp_dir("crc") + "/big.bin";
    write_file(path, bytes);

    std::uint32_t blocks = 0, inline_loop = 1, mapped = 2;
    EXPECT_EQ(CCrc32Static::crc_of_file(path.c_str(), blocks), 0);
    EXPECT_EQ(CCrc32Static::crc_of_file_table_loop(path.c_str(), inline_loop), 0);
    EXPECT_EQ(CCrc32Static::crc_of_file_mapped(path.c_str(), mapped), 0);
    EXPECT_EQ(inline_loop, blocks);
    EXPECT_EQ(mapped, blocks);

    // A changed byte in the last view changes the value.
    bytes[bytes.size() - 3] ^= 1;
    write_file(path, bytes);
    EXPECT_EQ(CCrc32Static::crc_of_file_mapped(path.c_str(), mapped), 0);
    // The value in blocks is still that of the old contents, and a single flipped bit always
    // changes a CRC-32.
    EXPECT_NE(mapped, blocks);
}
