/*
 * Pins down the text library's number parsing, trimming, line splitting, message formatting and
 * scanning with fixed inputs and exact expected results. The conversion and formatting tests are
 * independent calls, while the scanner tests pass one Scan_state through a series of calls, so
 * each expectation there depends on the calls before it. Where an error is expected, ADD_FAILURE
 * follows the call inside the try block: a missing exception fails the test, and the catch
 * compares the whole message.
 */
#include <gtest/gtest.h>

#include "textlib/baseclass.h"
#include "textlib/scanner.h"
#include "textlib_fixture.h"

namespace {

TEST(Integer_conversion, reads_decimal_and_hexadecimal_forms) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Hexadecimal input may fill all 32 bits and is read as a bit pattern, so $FFFFFFFF gives -1.
    for (const Case& c :
         {Case{"$1F", 31}, Case{"0x1f", 31}, Case{"x1F", 31}, Case{"0X1f", 31}, Case{"  -12", -12},
          Case{"+7", 7}, Case{"$FFFFFFFF", -1}, Case{"-2147483648", INT32_MIN}})
        EXPECT_EQ(str_to_int(c.text), c.value) << c.text;
    // Both ends of the range matter here: decimal 2147483648 is one above INT32_MAX, and
    // 0x100000000 needs a 33rd bit. A prefix without digits is rejected too.
    for (const char* bad : {"", "  ", "1 2", "0x", "$", "12a", "2147483648", "0x100000000", "--1"}) {
        try {
            str_to_int(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            // The message quotes the input untrimmed, so two blanks appear as two blanks between
            // the quotes.
            EXPECT_EQ(e.message(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(Support, trims_splits_and_changes_extensions) {
    EXPECT_EQ(trim_blanks(" \t\r\n "), "");
    // Control characters at the ends count as blanks, but the space inside stays.
    EXPECT_EQ(trim_blanks("\x01 a b\x1f"), "a b");
    EXPECT_EQ(trim_leading_blanks("  a "), "a ");
    EXPECT_TRUE(same_text("[Mapping]", "[MAPPING]"));
    EXPECT_FALSE(same_text("[MAPPING] ", "[MAPPING]"));

    EXPECT_EQ(change_file_ext("/opt/lib/vokrText.so", ".tab"), "/opt/lib/vokrText.tab");
    // A dot in a directory name is no extension, with either kind of slash, so the new one is
    // appended.
    EXPECT_EQ(change_file_ext("/opt/x.d/vokrText", ".dic"), "/opt/x.d/vokrText.dic");
    EXPECT_EQ(change_file_ext("C:\\x.y\\vokrText", ".dic"), "C:\\x.y\\vokrText.dic");
    EXPECT_EQ(change_file_ext("libvokrText.so.1", ".tab"), "libvokrText.so.tab");

    // A lone CR and a CR LF pair each end one line; a zero byte ends the text.
    std::string text("a\rb\r\nc\n\nd", 10);
    // The explicit length keeps the zero byte in the string; the "e" behind it must not reach the
    // result.
    text += std::string("\0e", 2);
    std::vector<std::string_view> lines = split_lines(text);
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c", "", "d"}));
}

TEST(Format_message, checks_each_directive_against_its_argument) {
    EXPECT_EQ(format_message("Error processing \"%s\" on line %d", {"x.dic", 12}),
              "Error processing \"x.dic\" on line 12");
    // An explicit index also moves the position for later directives: after %0:s, the plain %s
    // takes argument 1, "b".
    EXPECT_EQ(format_message("%1:s %0:s %s", {"a", "b"}), "b a b");
    EXPECT_EQ(format_message("[%-4d|%4s|%.3d|%x|%u]", {7, "ab", 5, 255, -1}),
              "[7   |  ab|005|FF|4294967295]");
    // The double nearest to 1.005 lies slightly below it, hence 1.00 and not 1.01.
    EXPECT_EQ(format_message("%.2f %n %%", {1.005, 1234567.0}), "1.00 1,234,567.00 %");
    EXPECT_EQ(format_message("%.2s", {"abc"}), "ab");
    try {
        format_message("value %d", {"text"});
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "Format 'value %d' invalid or incompatible with argument");
    }
    try {
        // A missing argument is reported with the directive alone, flags and width included,
        // whereas a wrong type quotes the whole format.
        format_message("%s and %-3s", {"one"});
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "No argument for format '%-3s'");
    }
}

Lexem next(Scan_state& s) {
    return FetchNextLexem(s);
}
std::string text_of(Lexem l) {
    return u8(std::u16string_view(l.start, static_cast<std::size_t>(l.length)));
}

TEST(Scanner, cuts_lexemes_by_character_class) {
    // A minus joins a number only when one follows, so "-,5" is one lexeme and "--x" is three.
    // Accented é stands apart from the ASCII letters, while U+0456 stays with the Cyrillic ones.
    std::u16string text = u"  -,5 --x abcéd ^брат\x0001Z 12.3,4 дом\x0456x";
    Scan_state s{text.data(), static_cast<int32_t>(text.size())};
    std::vector<std::string> lexemes;
    for (Lexem l = next(s); l.length; l = next(s))
        lexemes.push_back(text_of(l));
    EXPECT_EQ(lexemes, (std::vector<std::string>{"-,5", "-", "-", "x", "abc", "é", "d", "^", "брат", "\x01",
                                                 "Z", "12.3,4", "домі", "x"}));
    EXPECT_EQ(s.count, 0);

    std::u16string blanks = u" \t\r\n";
    Scan_state b{blanks.data(), 4};
    EXPECT_EQ(next(b).length, 0);
    EXPECT_EQ(b.pos, blanks.data() + 4); // the blanks stay consumed

    std::u16string stop(u"ab\0cd", 5);
    Scan_state z{stop.data(), 5};
    EXPECT_EQ(text_of(next(z)), "ab");
    EXPECT_EQ(next(z).length, 0); // a zero unit ends the text
}

TEST(Scanner, reads_tokens_fields_and_characters) {
    // The calls below consume this in order: "abcd", "e", an empty field that leaves the ";" in
    // place, ";", "f1 ", "]", then "x" with its ";", and "y".
    std::u16string text = u"abcde;f1 ]x;y";
    Scan_state s{text.data(), static_cast<int32_t>(text.size())};
    EXPECT_EQ(FetchToken(s), 0x64636261u); // four letters, the first in the lowest byte
    EXPECT_EQ(FetchNextCharacter(s), u'e');
    EXPECT_EQ(text_of(FetchNextField(s)), "");
    FetchValidateNextCharacter(s, u';');
    EXPECT_EQ(text_of(FetchNextField(s)), "f1 ");
    FetchValidateLexemCharacter(s, u']');
    EXPECT_EQ(FetchUntilCharacter(s, u';'), 1);
    EXPECT_EQ(FetchNextLexemCharacter(s), u'y');
    // At the end this call returns 0, while FetchNextCharacter throws.
    EXPECT_EQ(FetchNextLexemCharacter(s), 0);
    try {
        FetchNextCharacter(s);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "FetchNextCharacter: end of stream reached.");
    }
    std::u16string word = u"xy";
    Scan_state w{word.data(), 2};
    try {
        FetchNextLexemCharacter(w);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "FetchNextLexemCharacter: non character lexem reached.");
    }
    // A fresh state, so the check does not depend on where the failed call left w.
    Scan_state v{word.data(), 2};
    try {
        FetchValidateNextCharacter(v, u';');
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(),
                  "FetchValidateNextCharacter: wrong character sequence. \";\" character expected");
    }
}

} // namespace
