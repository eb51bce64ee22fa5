/*
 * Checks a printf-like formatter that knows the type of each argument and compares it with the
 * conversion in the text. Where they fit, the result is that of printf; where they do not, the
 * conversion is printed as it stands. The last test covers the size limits, both for a caller's
 * buffer and for the form that returns a string.
 */
#include "qor/core/Safe_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer of 512 bytes is larger than any result expected in the tables, so nothing is cut
// here.
std::string format(const char* text, std::vector<Format_arg> args) {
    char buffer[512];
    safe_format(buffer, sizeof buffer, text, args);
    return buffer;
}

TEST(Safe_format, ConversionsThatFitTheirArgumentsFormatAsPrintfDoes) {
    struct Case {
        const char* format;
        std::vector<Format_arg> args;
        const char* expected;
    };
    // A qorString is passed as an argument directly, without c_str().
    const qorString name("Ilvar");
    // The -1 under %u shows its 32 bits, 4294967295. The values -3.25 and 2.5 lie exactly halfway
    // and round to the even digit, giving -3.2 and 2.
    const Case cases[] = {
        {"%d men, %i horses", {12, -3}, "12 men, -3 horses"},
        {"[%5d|%-5d|%05d|%+d]", {42, 42, 42, 42}, "[   42|42   |00042|+42]"},
        {"%u", {-1}, "4294967295"},
        {"%x %X %#x %08X", {255, 255, 255, 0xbeef}, "ff FF 0xff 0000BEEF"},
        {"%lld %I64d %ld", {1LL << 40, -(1LL << 40), 7L}, "1099511627776 -1099511627776 7"},
        {"%llu", {~0ULL}, "18446744073709551615"},
        {"%s has %d gold", {name, 300}, "Ilvar has 300 gold"},
        {"[%8s][%-8s][%.3s]", {"abc", "abc", "abcdef"}, "[     abc][abc     ][abc]"},
        {"%f %.2f %8.1f %.0f", {1.5, 2.346, -3.25, 2.5}, "1.500000 2.35     -3.2 2"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"100%% done", {}, "100% done"},
        {"%% %d", {5}, "% 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.format, c.args), c.expected) << c.format;
}

TEST(Safe_format, UnfitMissingAndUnsupportedConversionsPrintLiterally) {
    struct Case {
        const char* format;
        std::vector<Format_arg> args;
        const char* expected;
    };
    // Expected texts keep a refused conversion whole, with its width and precision: "%1000d" stays
    // although its argument is an integer. Arguments left over are ignored.
    const Case cases[] = {
        // A translated text with one conversion more than the program passes.
        {"%s killed %s", {"Borun"}, "Borun killed %s"},
        // Positions are kept: a mismatch does not shift the later arguments.
        {"%s|%d|%s", {7, 8, "x"}, "%s|8|x"},
        {"%d", {"text"}, "%d"},
        {"%f", {3}, "%f"},
        {"%s", {2.5}, "%s"},
        {"%n%p%e", {1, 2, 3.0}, "%n%p%e"},
        {"%*d", {5, 6}, "%*d"},
        {"%1000d %5000.2f", {1, 2.0}, "%1000d %5000.2f"},
        {"50%", {}, "50%"},
        {"100% sure", {}, "100% sure"},
        {"extra args", {1, "two"}, "extra args"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.format, c.args), c.expected) << c.format;
}

TEST(Safe_format, OutputIsBoundedAndAlwaysTerminated) {
    char small[8];
    const Format_arg args[] = {"a long player name"};
    // Eight bytes hold seven characters and the terminator, so "Hi a long player name" ends as "Hi
    // a lo". The result -1 reports the cut; otherwise it is the length, as the 2 below.
    EXPECT_EQ(safe_format(small, sizeof small, "Hi %s", args), -1);
    EXPECT_STREQ(small, "Hi a lo");
    // An empty span leaves %d without an argument, so its two characters are printed.
    EXPECT_EQ(safe_format(small, sizeof small, "%d", std::span<const Format_arg>(args, 0)), 2);
    EXPECT_STREQ(small, "%d");

    const std::string long_text(3000, 'y');
    const qorString cut = safe_format("<%s>", {long_text.c_str()});
    // The full text would have 3002 characters; 511 are kept and the closing ">" is lost.
    EXPECT_EQ(cut.length(), 511);
    EXPECT_EQ(cut.c_str()[0], '<');
    EXPECT_STREQ(safe_format("%.2f%%", {99.5}).c_str(), "99.50%");
    // A null format gives an empty string, even with arguments present.
    EXPECT_STREQ(safe_format(nullptr, {1}).c_str(), "");
}

} // namespace
