/*
 * Pins down the text and binary forms of qorIO_Stream and the file streams built on them. Values
 * are written into a memory buffer or a file and then either compared byte for byte or read back
 * in the same order, since neither form stores names or types. Reads advance a cursor in the
 * buffer, and running past the end raises a fatal error, which the tests catch as an exception and
 * compare by message. The stream without a cache is the exception: it reads on quietly at the end.
 * The last tests cover qorRead_record, whose nested scopes add the current record and position to
 * the log when a read fails.
 */
#include "qor/core/qorIO_Stream.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorFrame.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace {

// The message of the fatal error that action raises.
std::string fatal_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    // Returned when nothing was thrown, so a missing error shows up as a failed string comparison.
    return "(no fatal error)";
}

// Takes the length from the buffer rather than from a terminator, because binary contents hold
// zero bytes. The cursor plays no part: bytes already read are included.
std::string contents(const qorIO_Stream& s) {
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

void fill(qorIO_Stream& s, const std::string& bytes) {
    // After a refill reading starts at the first byte again; tests that refill a half-read stream
    // depend on it.
    s.clear();
    s.buffer.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
}

std::string printf_float(float v) {
    // 64 is enough for a float: the largest has 39 digits before the point, and with a sign, the
    // point, six decimals and the terminator that makes 48.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
    return text;
}

} // namespace

// ---- text form

TEST(Text_stream, WritesEachValueAsTextAndOneBlank) {
    qorIO_text_stream s;
    s.write_int(-5).write_float(0.5f).write_bool(true).write_c_string("abc");
    // The text form prints unsigned 32-bit values as signed, so 4294967295 appears as -1. An
    // unsigned char is written as a number, not as a character.
    s.write_uint(4294967295u).write_uchar(255).write_int64(std::numeric_limits<std::int64_t>::min());
    s.write_uint64(std::numeric_limits<std::uint64_t>::max()).write_string(qorString("x_y"));
    EXPECT_EQ(contents(s), "-5 0.500000 1 abc -1 255 -9223372036854775808 18446744073709551615 x_y ");
}

TEST(Text_stream, FloatsHaveSixDecimalsAsPrintfWouldGive) {
    // Edge cases of rounding and size: -1e-7 and -0.0f keep their minus sign in "-0.000000",
    // 0.0078125 lies exactly halfway between two six-decimal values, and 16777217 is stored as
    // 16777216 because a float has 24 significant bits.
    const float values[] = {0.5f,        1e-7f,   -1e-7f,   0.0078125f, -0.0f,
                            123456.789f, 3.0e38f, -2.5e-3f, 16777217.0f};
    for (float v : values) {
        qorIO_text_stream s;
        s.write_float(v);
        EXPECT_EQ(contents(s), printf_float(v) + " ") << v;
    }
    qorIO_text_stream s;
    // Six decimals turn 1e-7 into "0.000000", so small values are lost in the text form. back
    // starts at 1 to show that the read really stores the 0.
    s.write_float(1e-7f);
    float back = 1.0f;
    s.read_float(back);
    EXPECT_EQ(back, 0.0f);
}

TEST(Text_stream, ValuesReadBackThroughAFile) {
    const std::string path = make_temp_dir("text") + "/values.txt";
    qorOutput_text_file_stream out;
    ASSERT_EQ(out.open(path.c_str(), false), 0);
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int. Both
    // unsigned values go to the file as negative numbers, and read_uint has to turn them back.
    out.write_int(-2147483647 - 1).write_uint(4294967295u).write_uint(2147483648u).write_float(-1.25f);
    out.write_bool(false).write_bool(true).write_uchar(200).write_int64(-1234567890123LL);
    out.write_uint64(18446744073709551615ULL).write_c_string("name_1");
    // Closing writes out what is still in the buffer, so it must come before the file is opened
    // for reading.
    EXPECT_EQ(out.close_output(), 0);

    qorInput_text_file_stream in;
    ASSERT_TRUE(in.open(path.c_str()));
    std::int32_t i = 0;
    std::uint32_t u1 = 0, u2 = 0;
    float f = 0;
    bool b1 = true, b2 = false;
    std::uint8_t c = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    qorString name;
    in.read_int(i).read_uint(u1).read_uint(u2).read_float(f).read_bool(b1).read_bool(b2).read_char(c);
    in.read_int64(i64).read_uint64(u64).read_string(name);
    EXPECT_EQ(i, -2147483647 - 1);
    EXPECT_EQ(u1, 4294967295u);
    EXPECT_EQ(u2, 2147483648u);
    EXPECT_EQ(f, -1.25f);
    EXPECT_FALSE(b1);
    EXPECT_TRUE(b2);
    EXPECT_EQ(c, 200);
    EXPECT_EQ(i64, -1234567890123LL);
    EXPECT_EQ(u64, 18446744073709551615ULL);
    EXPECT_STREQ(name.c_str(), "name_1");
}

TEST(Text_stream, IntegerTokensFollowTheDigitRule) {
    // Each character after an optional minus counts as its code less 48, with no check that it is
    // a digit. "12x" gives 120 + 72 = 192 and "+5" gives -5 * 10 + 5 = -45. Only the first 15
    // characters count, a minus included, and the result is cut to 32 bits: 123456789012345
    // becomes -2045911175.
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"12x", 12 * 10 + ('x' - 48)}, // no error, every byte is a digit
        {"+5", ('+' - 48) * 10 + 5},   // a plus sign too
        {"1234567890123456", static_cast<std::int32_t>(123456789012345LL & 0xFFFFFFFF)}, // 15 characters
        {"-12345678901234", static_cast<std::int32_t>(-12345678901234LL)},               // "-" and 14 digits
        {"\"\"", 0},                                                                     // empty token
        {"\xC3\xA9", 0},                            // first byte 128 or more
        {"\"3 4\"", 3 * 100 + (' ' - 48) * 10 + 4}, // quoted tokens keep their blanks
    };
    for (const Case& c : cases) {
        qorIO_text_stream s;
        // The mixed whitespace in front must be skipped. The 9 behind shows that the whole token
        // was consumed, even the characters that did not count towards the value.
        fill(s, std::string("\r\n\t ") + c.text + " 9");
        // -99 is not an expected result, so the cases that give 0 prove that the read stores
        // something.
        std::int32_t v = -99, next = 0;
        s.read_int(v).read_int(next);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(next, 9) << c.text;
    }
}

TEST(Text_stream, CharBoolAndSixtyFourBitTokens) {
    qorIO_text_stream s;
    // 300 keeps its low byte, 44, and -1 becomes 255. "abc" is false although the digit rule for
    // integers would give 5451, so read_bool does not follow that rule. The 64-bit reads take
    // tokens longer than 15 characters but still accept any character as a digit: "1x" is 10 + 72
    // = 82.
    fill(s, "300 -1 2 0 abc 9223372036854775807 -9223372036854775808 18446744073709551615 1x");
    std::uint8_t c1 = 0, c2 = 0;
    bool b1 = false, b2 = true, b3 = true;
    std::int64_t big = 0, small = 0;
    std::uint64_t ubig = 0, odd = 0;
    s.read_char(c1).read_char(c2).read_bool(b1).read_bool(b2).read_bool(b3).read_int64(big).read_int64(small);
    s.read_uint64(ubig).read_uint64(odd);
    EXPECT_EQ(c1, 300 % 256);
    EXPECT_EQ(c2, 255);
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_FALSE(b3);
    EXPECT_EQ(big, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(small, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ubig, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(odd, 10u + ('x' - 48));
}

TEST(Text_stream, EveryReadAtTheEndIsFatalNamingTheFile) {
    const std::string path = make_temp_dir("text") + "/blank.txt";
    // Whitespace alone counts as the end: a read skips it while looking for a token and finds
    // none.
    write_file(path, "  \r\n\t \n");
    const std::function<void(qorIO_Stream&)> reads[] = {
        [](qorIO_Stream& s) {
            std::int32_t v;
            s.read_int(v);
        },
        [](qorIO_Stream& s) {
            std::uint32_t v;
            s.read_uint(v);
        },
        [](qorIO_Stream& s) {
            std::int64_t v;
            s.read_int64(v);
        },
        [](qorIO_Stream& s) {
            std::uint64_t v;
            s.read_uint64(v);
        },
        [](qorIO_Stream& s) {
            float v;
            s.read_float(v);
        },
        [](qorIO_Stream& s) {
            bool v;
            s.read_bool(v);
        },
        [](qorIO_Stream& s) {
            std::uint8_t v;
            s.read_char(v);
        },
        [](qorIO_Stream& s) {
            qorString v;
            s.read_string(v);
        },
        [](qorIO_Stream& s) {
            qorIO_text_stream v;
            s.read_stream(v);
        },
    };
    for (const auto& read : reads) {
        // Opened anew for each kind of read, so that each one starts at the first blank and not
        // where a failed read stopped.
        qorInput_text_file_stream in;
        ASSERT_TRUE(in.open(path.c_str()));
        EXPECT_EQ(fatal_message([&] { read(in); }), "Unexpected End of File while reading file: " + path);
    }
}

TEST(Text_stream, HeaderCheckComparesOnceThenReadsNormally) {
    qorIO_text_stream s;
    fill(s, "rfver 3 name");
    // Makes the next string read a comparison: the token must equal the text already in the
    // argument. The flag drops back to 0 after a match, so the later read of name stores its token
    // as usual.
    s.header_check = 1;
    qorString header("rfver");
    std::int32_t version = 0;
    qorString name;
    s.read_string(header).read_int(version).read_string(name);
    EXPECT_EQ(s.header_check, 0);
    EXPECT_STREQ(header.c_str(), "rfver");
    EXPECT_EQ(version, 3);
    EXPECT_STREQ(name.c_str(), "name");

    // One differing letter is enough. header still holds "rfver" from the first half.
    fill(s, "rfvex 3");
    s.header_check = 1;
    EXPECT_EQ(fatal_message([&] { s.read_string(header); }), "format broken");
}

TEST(Text_stream, NestedStreamRoundTripsThroughAFile) {
    const std::string path = make_temp_dir("text") + "/nested.txt";
    qorIO_text_stream inner;
    // Blanks, a line feed and quotes would each break ordinary token reading, so this shows that
    // nested bytes are copied raw and not parsed.
    fill(inner, " a  b\n\"7\" ");
    inner.buffer.cursor = 3; // the text form always takes the whole buffer
    qorOutput_text_file_stream out;
    ASSERT_EQ(out.open(path.c_str(), false), 0);
    out.write_int(1).write_stream(inner).write_int(2);
    out.close_output();

    qorInput_text_file_stream in;
    ASSERT_TRUE(in.open(path.c_str()));
    qorIO_text_stream target;
    fill(target, "old");
    std::int32_t before = 0, after = 0;
    // The old contents of target are replaced, not extended, and its cursor returns to 0. Reading
    // the 2 afterwards proves that exactly the nested bytes were consumed.
    in.read_int(before).read_stream(target).read_int(after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(contents(target), " a  b\n\"7\" ");
    EXPECT_EQ(target.buffer.cursor, 0);
    EXPECT_EQ(after, 2);

    qorIO_text_stream cut;
    // A nested stream begins with its length. Nine bytes are promised and at most five follow, so
    // the read must fail. The message ends after the colon and blank because this stream has no
    // file name.
    fill(cut, "9  abc");
    EXPECT_EQ(fatal_message([&] { cut.read_stream(target); }), "Unexpected End of File while reading file: ");
}

TEST(Text_stream, InputFileReadsCarriageReturnLineFeedAsLineFeed) {
    const std::string path = make_temp_dir("text") + "/crlf.txt";
    // Only the pair of carriage return and line feed is shortened, inside quotes too. A carriage
    // return before another character or at the end of the file stays.
    write_file(path, "1\r\n\"a\r\nb\"\r\n\rx\r");
    qorInput_text_file_stream in;
    ASSERT_TRUE(in.open(path.c_str()));
    EXPECT_EQ(contents(in), "1\n\"a\nb\"\n\rx\r");
    std::int32_t v = 0;
    qorString s;
    in.read_int(v).read_string(s);
    EXPECT_EQ(v, 1);
    EXPECT_STREQ(s.c_str(), "a\nb");
}

TEST(Text_stream, FilesOpenThroughTheCaseInsensitiveResolver) {
    const std::string dir = make_temp_dir("text");
    write_file(dir + "/Data/Values.TXT", "17");
    qorInput_text_file_stream in;
    // Both the backslashes and the case differ from the path on disk.
    ASSERT_TRUE(in.open((dir + "\\data\\values.txt").c_str()));
    std::int32_t v = 0;
    in.read_int(v);
    EXPECT_EQ(v, 17);

    qorOutput_text_file_stream out;
    // The file does not exist yet, so only the folder can be matched: DATA resolves to the
    // existing Data, and new.txt keeps the name it was given.
    ASSERT_EQ(out.open((dir + "\\DATA\\new.txt").c_str(), false), 0);
    out.write_int(5).close_output();
    EXPECT_EQ(read_file(dir + "/Data/new.txt"), "5 ");
}

TEST(Text_stream, OutputFlushWritesOnlyTheUnwrittenTail) {
    const std::string path = make_temp_dir("text") + "/out.txt";
    qorOutput_text_file_stream out;
    // Writing before opening is allowed. The text waits in the buffer, opening alone puts nothing
    // in the file, and the first flush delivers it.
    out.write_c_string("before_open");
    ASSERT_EQ(out.open(path.c_str(), false), 0);
    EXPECT_EQ(read_file(path), "");
    out.write_int(1);
    EXPECT_EQ(out.flush(), 0);
    // The buffer still holds the text flushed earlier. Writing it all again would give
    // "before_open 1 before_open 1 2 ".
    out.write_int(2);
    EXPECT_EQ(out.flush(), 0);
    EXPECT_EQ(read_file(path), "before_open 1 2 ");
    out.clear(); // what reached the file stays; new writes go after it
    out.write_int(3).set_auto_flush(true);
    // With automatic flushing on, this write needs no flush call, and the 3 still waiting in the
    // buffer is in the file by then as well.
    out.write_int(4);
    EXPECT_EQ(read_file(path), "before_open 1 2 3 4 ");
    EXPECT_EQ(out.close_output(), 0);
    // After a close is_failed means that there is no usable file, not that closing went wrong; the
    // return value of 0 tells that.
    EXPECT_TRUE(out.is_failed);
    EXPECT_FALSE(out.is_open);

    // The second argument selects appending. Clearing afterwards leaves just the new word to be
    // written, behind the old content.
    ASSERT_EQ(out.open(path.c_str(), true), 0);
    out.clear();
    out.write_c_string("appended").close_output();
    EXPECT_EQ(read_file(path), "before_open 1 2 3 4 appended ");
}

TEST(Text_stream, DiscardModeKeepsWritesInMemoryAndDropsThemOnFlush) {
    qorOutput_text_file_stream out;
    // Set before opening, so open refuses with -1. A flush then reports success and empties the
    // buffer.
    out.discard = true;
    EXPECT_EQ(out.open((make_temp_dir("text") + "/never.txt").c_str(), false), -1);
    out.write_int(5);
    EXPECT_EQ(contents(out), "5 ");
    EXPECT_EQ(out.flush(), 0);
    EXPECT_EQ(contents(out), "");
}

TEST(Text_stream, FailedOrMissingOpensAndClosingNothing) {
    qorOutput_text_file_stream out;
    EXPECT_EQ(out.close_output(), 1);
    EXPECT_TRUE(out.is_failed);
    EXPECT_EQ(out.open((make_temp_dir("text") + "/no/such/folder/x.txt").c_str(), false), -1);
    EXPECT_TRUE(out.is_failed);
    out.write_int(1);
    // Without an open file a flush also returns 0 but keeps the text, unlike discard mode, which
    // drops it.
    EXPECT_EQ(out.flush(), 0);
    EXPECT_EQ(contents(out), "1 ");

    qorInput_text_file_stream in;
    EXPECT_FALSE(in.open("no_such_file.txt"));
    EXPECT_TRUE(in.is_failed);
}

// Input file streams take only a nested stream, a byte and a C string; output file streams answer
// only a nested stream and a byte.
TEST(Stream_classes, FileStreamsIgnoreTheValuesTheyDoNotTake) {
    qorInput_text_file_stream text_in;
    qorInput_binary_file_stream binary_in;
    // The casts give both elements the same type, which a braced list in a range-based for needs.
    for (qorIO_Stream* s : {static_cast<qorIO_Stream*>(&text_in), static_cast<qorIO_Stream*>(&binary_in)}) {
        // An ignored call still returns the stream, so the chain goes on while the buffer stays
        // empty.
        s->write_int(1).write_uint(2).write_int64(3).write_uint64(4).write_float(5).write_bool(true);
        s->write_string(qorString("s"));
        EXPECT_EQ(s->buffer.length(), 0);
        s->write_uchar(7).write_c_string("c");
        EXPECT_GT(s->buffer.length(), 0);
    }
    qorOutput_text_file_stream text_out;
    qorOutput_binary_file_stream binary_out;
    for (qorIO_Stream* s : {static_cast<qorIO_Stream*>(&text_out), static_cast<qorIO_Stream*>(&binary_out)}) {
        // The byte goes first so that it sits at the cursor in both forms. The ignored reads below
        // must not move the cursor, or read_char would no longer find the 9.
        s->write_uchar(9).write_int(10);
        std::int32_t i = -1;
        std::uint32_t u = 1;
        float f = -1;
        qorString str("kept");
        s->read_int(i).read_uint(u).read_float(f).read_string(str);
        EXPECT_EQ(i, -1);
        EXPECT_EQ(u, 1u);
        EXPECT_EQ(f, -1.0f);
        EXPECT_STREQ(str.c_str(), "kept");
        std::uint8_t c = 0;
        s->read_char(c);
        EXPECT_EQ(c, 9);
    }
}

// ---- binary form

TEST(Binary_stream, ValuesAreRawLittleEndianBytes) {
    qorIO_binary_stream s;
    s.write_int(0x01020304).write_float(1.0f).write_bool(true).write_uchar(0xAB);
    s.write_int64(-2).write_c_string("").write_string(qorString("ab"));
    // Strings are a four-byte length followed by the characters without a terminator, so the empty
    // string is four zero bytes. The total of 28 is 4 + 4 + 2 + 8 + 4 + 4 + 2 and must be passed
    // in, as the constructor would otherwise stop at the first zero. "ab" is a separate literal
    // because both letters are hex digits and would join the escape before them.
    const std::string expected("\x04\x03\x02\x01"
                               "\x00\x00\x80\x3f"
                               "\x01\xab"
                               "\xfe\xff\xff\xff\xff\xff\xff\xff"
                               "\x00\x00\x00\x00"
                               "\x02\x00\x00\x00"
                               "ab",
                               28);
    EXPECT_EQ(contents(s), expected);
    EXPECT_EQ(s.binary_form, 1);
}

TEST(Binary_stream, ValuesReadBackThroughAFile) {
    const std::string path = make_temp_dir("bin") + "/values.bin";
    qorOutput_binary_file_stream out;
    ASSERT_EQ(out.open(path.c_str()), 0);
    out.write_int(-7).write_uint(4000000000u).write_float(-0.1f).write_bool(true).write_uchar(255);
    out.write_int64(std::numeric_limits<std::int64_t>::min())
        .write_uint64(1ULL << 63)
        .write_c_string("with blank");
    ASSERT_EQ(out.close_output(), 0);

    qorInput_binary_file_stream in;
    ASSERT_TRUE(in.open(path.c_str()));
    EXPECT_FALSE(in.failed());
    std::int32_t i = 0;
    std::uint32_t u = 0;
    float f = 0;
    bool b = false;
    std::uint8_t c = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    qorString text;
    // A string has a cursor of its own, and reading into it must set that back to 0 along with the
    // new text.
    text.cursor = 5;
    in.read_int(i).read_uint(u).read_float(f).read_bool(b).read_char(c).read_int64(i64).read_uint64(u64);
    in.read_string(text);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(u, 4000000000u);
    // Exact equality holds because the raw bits are stored; the text form would round to six
    // decimals.
    EXPECT_EQ(f, -0.1f);
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 255);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(u64, 1ULL << 63);
    EXPECT_STREQ(text.c_str(), "with blank");
    EXPECT_EQ(text.cursor, 0);
    EXPECT_TRUE(in.at_end());
    in.close();
    EXPECT_TRUE(in.failed());
}

TEST(Binary_stream, NestedStreamStartsAtTheSourceCursor) {
    qorIO_binary_stream source;
    for (int i = 0; i < 30; ++i)
        source.write_uchar(static_cast<std::uint8_t>(i));
    // Just the bytes from the cursor on are nested: 30 - 10 = 20, which is the length 0x14
    // expected below. The text form ignores the cursor and takes the whole buffer. Writing does
    // not move the cursor of the source.
    source.buffer.cursor = 10;
    qorIO_binary_stream s;
    s.write_stream(source);
    std::string expected("\x14\x00\x00\x00", 4);
    for (int i = 10; i < 30; ++i)
        expected += static_cast<char>(i);
    EXPECT_EQ(contents(s), expected);
    EXPECT_EQ(source.buffer.cursor, 10);

    qorIO_binary_stream target;
    fill(target, "old");
    target.buffer.cursor = 2;
    s.read_stream(target);
    EXPECT_EQ(contents(target), expected.substr(4));
    EXPECT_EQ(target.buffer.cursor, 0);
    EXPECT_TRUE(s.at_end());
}

TEST(Binary_stream, SkipsMoveOverBytesAndStrings) {
    qorIO_binary_stream s;
    s.write_int(1).write_c_string("one").write_c_string("two").write_c_string("three").write_int(2);
    std::int32_t v = 0;
    // The four bytes are the leading int, then two strings and one more are passed over. Counts of
    // 0 and -3 do nothing, so the cursor stands exactly at the final int.
    s.skip_bytes(4).skip_strings(2).skip_string().skip_strings(0).skip_strings(-3).read_int(v);
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(s.at_end());
}

// A truncated or damaged file must end with the end-of-file error and never read outside the buffer.
TEST(Binary_stream, TruncatedOrDamagedFileEndsWithTheEndOfFileError) {
    const std::string dir = make_temp_dir("bin");
    qorIO_binary_stream whole;
    // The stream is nested into itself: it holds 4 + 8 + 8 = 20 bytes at this point, and the
    // buffer being copied is also the one that grows.
    whole.write_int(1).write_c_string("name").write_int64(2).write_stream(whole).write_float(3).write_bool(
        true);
    const std::string bytes = contents(whole);
    auto read_all = [](qorIO_Stream& in) {
        std::int32_t i;
        qorString name;
        std::int64_t i64;
        qorIO_binary_stream nested;
        float f;
        bool b;
        in.read_int(i).read_string(name).read_int64(i64).read_stream(nested).read_float(f).read_bool(b);
    };
    // Cuts the data at each length from 0 up to one byte short of whole, so the end falls inside
    // every kind of value, inside length fields and exactly between two values. An empty file
    // still opens; the error comes from the first read.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        const std::string path = dir + "/cut" + std::to_string(keep) + ".bin";
        write_file(path, bytes.substr(0, keep));
        qorInput_binary_file_stream in;
        in.open_or_fail(path.c_str());
        EXPECT_EQ(fatal_message([&] { read_all(in); }), "Unexpected End of File while reading file: " + path)
            << keep;
    }

    // The first length is 2147483647, and adding it to the cursor of 4 would overflow an int, so a
    // bounds check must not rely on that sum. The second is -16 as a signed number and would move
    // the cursor backwards.
    const std::string damaged[] = {
        std::string("\xff\xff\xff\x7f"
                    "abc",
                    7), // string length far beyond the file
        std::string("\xf0\xff\xff\xff"
                    "abc",
                    7), // a length that is negative as a signed number
    };
    for (const std::string& d : damaged) {
        qorIO_binary_stream s;
        fill(s, d);
        qorString text("kept");
        EXPECT_EQ(fatal_message([&] { s.read_string(text); }), "Unexpected End of File while reading file: ");
        // Refilled before each call, because the failed one may have left the cursor past the
        // length field.
        fill(s, d);
        EXPECT_EQ(fatal_message([&] { s.read_stream(whole); }),
                  "Unexpected End of File while reading file: ");
        fill(s, d);
        EXPECT_EQ(fatal_message([&] { s.skip_string(); }), "Unexpected End of File while reading file: ");
        fill(s, d);
        // A negative byte count is an error, whereas skip_strings quietly accepts a negative
        // count.
        EXPECT_EQ(fatal_message([&] { s.skip_bytes(-1); }), "Unexpected End of File while reading file: ");
    }
}

TEST(Binary_stream, OpenOrFailEndsTheProgramForAMissingFile) {
    qorInput_binary_file_stream in;
    EXPECT_EQ(fatal_message([&] { in.open_or_fail("Resource/missing.brf"); }),
              "Unable to open file: Resource/missing.brf\n");
    EXPECT_TRUE(in.failed());
}

TEST(Binary_stream, AutoFlushWritesAtOnceAndSumsEveryByte) {
    const std::string path = make_temp_dir("bin") + "/summed.bin";
    qorOutput_binary_file_stream_auto_flush out;
    out.write_int(7).write_c_string("ignored"); // nothing is open yet
    EXPECT_EQ(out.byte_sum, 0u);
    ASSERT_EQ(out.open(path.c_str()), 0);
    // The sum covers the length field too: 4 + 3 + 2 + 1 = 10 for the int, and 2 + 97 + 98 = 197
    // for the string, together 207.
    out.write_int(0x01020304).write_c_string("ab");
    EXPECT_EQ(out.byte_sum, 207u);
    out.write_stream(out); // does nothing in this stream
    EXPECT_EQ(out.byte_sum, 207u);
    // Automatic flushing passes each value to the C file, which has a buffer of its own. Without
    // this call the bytes might not be visible to read_file yet.
    std::fflush(out.file);
    EXPECT_EQ(read_file(path), std::string("\x04\x03\x02\x01\x02\x00\x00\x00"
                                           "ab",
                                           10));
    out.write_uint64(~0ULL).write_float(-0.0f).write_bool(true).write_uchar(200).write_string(qorString(""));
    // Eight bytes of 255, then 0x80 for the sign bit of -0.0f, 1 for the bool and 200. The empty
    // string adds four zero bytes, which the sum cannot show, so the file size is checked as well.
    EXPECT_EQ(out.byte_sum, 207u + 8 * 255 + 0x80 + 1 + 200);
    EXPECT_EQ(out.close_output(), 0);
    EXPECT_EQ(read_file(path).size(), 10u + 8 + 4 + 1 + 1 + 4);
}

TEST(Binary_stream, NoCacheStreamMeetsTheEndOnlyByReading) {
    const std::string path = make_temp_dir("bin") + "/direct.bin";
    qorOutput_binary_file_stream out;
    out.open(path.c_str());
    out.write_int(5).write_c_string("hello").write_uint(0xFFFFFF00u).write_c_string("x");
    out.close_output();
    std::string bytes = read_file(path);
    write_file(path, bytes.substr(0, bytes.size() - 1)); // the last string loses its character

    qorInput_binary_file_stream_no_cache in;
    // A stream with no file open counts as being at its end.
    EXPECT_TRUE(in.at_end());
    ASSERT_TRUE(in.open(path.c_str()));
    EXPECT_FALSE(in.failed());
    std::int32_t v = 0;
    qorString text;
    std::uint32_t u = 0;
    in.read_int(v).read_string(text).read_uint(u);
    EXPECT_EQ(v, 5);
    EXPECT_STREQ(text.c_str(), "hello");
    EXPECT_EQ(u, 0xFFFFFF00u);
    // Unlike the buffered stream, this one learns of the end when a read comes up short, not by
    // comparing a cursor with a length.
    EXPECT_FALSE(in.at_end());
    // A failed read is not fatal here and leaves the variable as it was, so callers have to ask
    // at_end to tell an old value from a new one.
    in.read_string(text); // the length is there, its character is not
    EXPECT_STREQ(text.c_str(), "hello");
    EXPECT_TRUE(in.at_end());
    in.read_int(v);
    EXPECT_EQ(v, 5);
    in.close();
    EXPECT_TRUE(in.failed());
    EXPECT_TRUE(in.at_end());
}

TEST(Binary_stream, RotationIsNineFloatsAxisByAxis) {
    qorFrame frame;
    frame.x_axis = {1, 2, 3, 0};
    frame.y_axis = {4, 5, 6, 0};
    frame.z_axis = {7, 8, 9, 0};
    frame.o = {10, 11, 12, 1};
    qorIO_binary_stream s;
    write_rotation(s, frame);
    // Nine floats of four bytes: the w of each axis and the origin are not stored.
    ASSERT_EQ(s.buffer.length(), 36);
    float fourth = 0;
    // Twelve bytes are the three floats of x_axis, so the fourth float must be the x of y_axis.
    s.skip_bytes(12).read_float(fourth);
    EXPECT_EQ(fourth, 4.0f);
    s.rewind();
    qorFrame back;
    read_rotation(s, back);
    EXPECT_EQ(back.y_axis.z, 6.0f);
    EXPECT_EQ(back.z_axis.x, 7.0f);
    // The origin of 10 was never written, so back keeps the zero it was constructed with.
    EXPECT_EQ(back.o.x, 0.0f);
}

// ---- record context of read errors

// A fatal error raised while a record is read logs which record and where, before its unchanged message.
TEST(Read_record, AFatalErrorLogsTheInnermostRecordAndThePositionInTheFile) {
    // Emptied first, so that the search below cannot match text logged by an earlier test.
    Engine_log.clear();
    qorIO_text_stream text;
    text.file_name = "Modules/demo/troops.txt";
    fill(text, "troopsfile version 1\n2\ntrp_a 1\ntrp_b");
    qorString word;
    std::int32_t value = 0;
    // Takes the two header words, the version 1 and the count 2, which leaves the cursor before
    // the first record.
    text.read_string(word).read_string(word).read_int(value).read_int(value);
    {
        qorRead_record first(text, "troop", 0);
        text.read_string(word);
        // Gives the record its name once it has been read. This record ends with its block and
        // must not appear in the later messages.
        first.set_name(word.c_str());
        text.read_int(value);
    }
    qorString id;
    // Takes a pointer to id while id is still empty; the name shows up once the read below has
    // filled it. id is declared first so that it outlives the record that points to it.
    qorRead_record outer(text, "troop", 1, &id);
    text.read_string(id);
    {
        qorRead_record inner(text, "upgrade", 3);
        // Names the innermost open record without needing access to the object, here the upgrade
        // and not the troop around it.
        qorRead_record::name_current("second");
        EXPECT_EQ(fatal_message([&] { text.read_int(value); }),
                  "Unexpected End of File while reading file: Modules/demo/troops.txt");
        EXPECT_NE(std::string(Engine_log.buffer.c_str())
                      .find("While reading upgrade 3 \"second\" of Modules/demo/troops.txt: line 4, byte 36"),
                  std::string::npos)
            << Engine_log.buffer.c_str();
    }
    // The scope that ended gives the context back to the one around it, whose name is its own field.
    EXPECT_EQ(qorRead_record::current_context(),
              "While reading troop 1 \"trp_b\" of Modules/demo/troops.txt: line 4, byte 36");

    // Binary files give the byte only, and a stream without a file says so.
    qorIO_binary_stream binary;
    binary.write_int(7);
    std::int32_t seven = 0;
    binary.read_int(seven);
    {
        // An index of -1 leaves the number out of the message. The byte is 4 because one int has
        // been read.
        qorRead_record mesh(binary, "mesh", -1, "barrel");
        EXPECT_EQ(qorRead_record::current_context(), "While reading mesh \"barrel\" of (memory): byte 4");
    }
    // The mesh record is gone, but outer is still open, so there is a context again.
    EXPECT_NE(qorRead_record::current_context(), "");
}

TEST(Read_record, NoRecordNoContext) {
    // Records remove themselves when their scope ends, so nothing may be left over from a test
    // that ran before.
    EXPECT_EQ(qorRead_record::current_context(), "");
    Engine_log.clear();
    qorIO_text_stream empty;
    std::int32_t value = 0;
    EXPECT_EQ(fatal_message([&] { empty.read_int(value); }), "Unexpected End of File while reading file: ");
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("While reading"), std::string::npos);
}
