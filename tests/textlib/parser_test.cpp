#include <gtest/gtest.h>

#include "textlib_fixture.h"

namespace {

struct Parse_case {
    const char* input;
    const char* expected;
};

class Parser_table : public testing::TestWithParam<Parse_case> {};

TEST_P(Parser_table, rewrites_the_text) {
    const Parse_case& c = GetParam();
    std::optional<std::string> result;
    try {
        result = fixture().parse(c.input);
    } catch (const EParseError& e) {
        FAIL() << c.input << ": " << e.message() << e.detail();
    }
    ASSERT_TRUE(result) << c.input;
    EXPECT_EQ(*result, c.expected) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, Parser_table,
    testing::Values(
        // Case commands keep the capitalisation of the word as written.
        Parse_case{"^Pr[брат]", "брата"}, Parse_case{"^Pr[Брат]", "Брата"}, Parse_case{"^pR[БРАТ]", "БРАТА"},
        Parse_case{"^Pi[брат] и ^Pt[сестра], ^Pd[окно].", "брат и сестрой, окну."},
        Parse_case{"^Pr[пальто]", "пальто"},    // the indeclinable pattern
        Parse_case{"^Pd[дитя]", "дитя"},        // indeclinable by its own flag
        Parse_case{"^Pr[красный]", "красного"}, // unknown: declined by the adjective ending tree
        Parse_case{"^Pr[стул]", "стул"},        // unknown ending: left as written
        // Explicit forms; an empty field falls back to the pattern.
        Parse_case{"^Pt[кот] ^Pr[кот] ^Pr[вторник]", "котиком кота вторника"},
        // Animate and inanimate accusative, decided by the word itself or by the next noun.
        Parse_case{"^Pv[брат] ^Pv[билет] ^Pv[кот] ^Pv[Марат]", "брата билет кота Марата"},
        Parse_case{"^Pv[новый] ^Pv[брат]", "нового брата"},
        Parse_case{"^Pv[новый] ^Pv[билет]", "новый билет"},
        Parse_case{"^Pv[новый] большой ^Pv[брат]", "нового большой брата"},
        // An animacy command directly around a word wins over the dictionary and the nouns.
        Parse_case{"^Pv[^A+[новый]] ^Pv[билет]", "нового билет"},
        Parse_case{"^Pv[новый] ^Pv[^An[брат]]", "новый брат"}, Parse_case{"^Pv[^Ay[билет]]", "билета"},
        Parse_case{"^Pv[^Ay[сестра]]", "сестру"}, // a pattern without an animate accusative
        // Gender agreement with the nearest dictionary word; a tie goes to the word before.
        Parse_case{"сестра ^R[был;;а;о;и]", "сестра была"}, Parse_case{"окно ^R[был;;а;о;и]", "окно было"},
        Parse_case{"дитя ^R[был;;а;о;и]", "дитя были"}, Parse_case{"^R[был;;а;о;и] сестра", "была сестра"},
        Parse_case{"брат ^R[был;;а;о;и] сестра", "брат был сестра"},
        Parse_case{"брат ^R+[был;;а;о;и] сестра", "брат была сестра"},
        Parse_case{"^R[один;;а;о] стул", "один стул"},
        Parse_case{"брат ^#1 ^R[был;;а;о;и] сестра", "брат  была сестра"}, // groups keep apart
        // Number names.
        Parse_case{"^I[1] ^L[книг;а;и;] ^I[21] ^L[книг;а;и;] ^I[101] ^L[книг;а;и;]",
                   "1 книга 21 книга 101 книга"},
        Parse_case{"^I[2] ^L[книг;а;и;] ^I[3] ^L[книг;а;и;] ^I[4] ^L[книг;а;и;] ^I[22] ^L[книг;а;и;]",
                   "2 книги 3 книги 4 книги 22 книги"},
        Parse_case{"^I[11] ^L[книг;а;и;] ^I[12] ^L[книг;а;и;] ^I[14] ^L[книг;а;и;] ^I[111] ^L[книг;а;и;]",
                   "11 книг 12 книг 14 книг 111 книг"},
        Parse_case{"^I[1,5] ^L[книг;а;и;] ^I[5 ] ^L[книг;а;и;]", "1,5 книг 5 книг"},
        Parse_case{"^L+[книг;а;и;] ^I[2] ^L-[книг;а;и;]", "книги 2 книги"},
        // Prepositions before a vowel and a consonant, by case and by the "@" mark.
        Parse_case{"^D[о] ^Pp[озеро], ^D[О] ^Pp[брат]", "об озере, О брате"},
        Parse_case{"^D[о] ^Pd[озеро]", "о озеру"}, // the rule is for the prepositional case only
        Parse_case{"^D[из] ^Pr[брат], ^D[из] ^Pr[окно]", "изо брата, из окна"},
        Parse_case{"^D[В] ^Pv[вторник], ^D[в] ^Pi[вторник]", "Во вторник, в вторник"},
        Parse_case{"^D[В] ^Pv[ВТОРНИК]", "ВО ВТОРНИК"},
        Parse_case{"^D[в] ^Pp[^U[вторник]]", "во вторник"}, // an unchanged word still carries its mark
        // Capitals and unmodified words.
        Parse_case{"^C[брат] ^CU[брат] ^Cl[БРАТ] ^CL[БРАТ] ^Cu[окно]", "Брат БРАТ бРАТ брат Окно"},
        Parse_case{"^Pr[^U[Брат]]", "Брат"},
        // A closing bracket at the top level vanishes; the blanks around it stay.
        Parse_case{"а ] б ^Pr[брат]", "а  б брата"},
        Parse_case{"^Pr[брат", "брата"}, // an open body ends with the text
        // Shortcuts and look-ups.
        Parse_case{"^1!", "мир!"}, Parse_case{"(^2q)", "(  пробел  )"},
        Parse_case{"^3ml", "Первая,\r\nвторая"}, Parse_case{"^6 и ^Pd[^1]", "брата и мир"},
        Parse_case{"^9 и", " и"}, Parse_case{"^Tgn[брат] ^Tgn[Сестра] ^Tgn[кот]", "брата сестре кот"},
        // A looked-up value stays in the group of the word it replaces.
        Parse_case{"брат ^R+[был;;а;о;и] ^Tgn[сестра] ^#1", "брат была сестре "},
        Parse_case{"^#- ^#9 ^#0 x", "   x"}));

TEST(Parser, text_without_command_gives_no_result) {
    EXPECT_FALSE(fixture().parse("брат и сестра ] [ ;"));
    EXPECT_FALSE(fixture().parse(""));
}

TEST(Parser, length_limit_bounds_the_text) {
    std::u16string text = u"^Pr[брат] ^Pr[брат]";
    std::u16string result;
    ASSERT_TRUE(fixture().parser.parse(text.c_str(), 9, result));
    EXPECT_EQ(u8(result), "брата");
    // Cut inside a command: the parse reads up to the limit only, and fails there.
    EXPECT_THROW(fixture().parser.parse(text.c_str(), 3, result), EParseError);
}

struct Error_case {
    const char* input;
    const char* message;
};

class Parser_errors : public testing::TestWithParam<Error_case> {};

TEST_P(Parser_errors, raise_the_library_error) {
    const Error_case& c = GetParam();
    try {
        fixture().parse(c.input);
        ADD_FAILURE() << c.input << " parsed";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.message(), c.message) << c.input;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, Parser_errors,
    testing::Values(
        Error_case{"^4", "ParseString: Recursive shortcut usage: 4"},
        Error_case{"x ^5a", "ParseString: Recursive shortcut usage: 5a"},
        Error_case{"^Q[x]", "ParseString: Unable to create nested command (unknown command letter?)."},
        Error_case{"^", "ParseString: Unable to create nested command (unknown command letter?)."},
        Error_case{"^P",
                   "ParseString: ^P command with invalid or unspecified case letter, one from \"IRDVTP\" "
                   "character expected."},
        Error_case{"^Pr брат",
                   "FetchValidateNextCharacter: wrong character sequence. \"[\" character expected"},
        Error_case{"^Ax[брат]",
                   "ParseString: ^A command parameter is not specified, expecting one from \"yn+-\" "
                   "characters..."},
        Error_case{"^#x",
                   "ParseString: ^# command target is not specified. \"+-\" or \"0\" through \"9\" index "
                   "expected."},
        Error_case{"^D[", "ParseString: ^D command has no body"},
        Error_case{"^D[о ]",
                   "FetchValidateNextCharacter: wrong character sequence. \"]\" character expected"},
        Error_case{"^I[ ", "ParseString: ^I command has no token within."},
        Error_case{"^I[1 2]",
                   "FetchValidateLexemCharacter: wrong character sequence, \"]\" character expected."},
        Error_case{"^L[а;б;в]",
                   "FetchValidateNextCharacter: wrong character sequence. \";\" character expected"},
        Error_case{"^R[а;б;в;г;д;е]",
                   "FetchValidateNextCharacter: wrong character sequence. \"]\" character expected"},
        Error_case{"^T[x]", "ParseString: ^T command expects shortcut token identifier"},
        Error_case{"^Tzz[x]", "ParseString: ^T command shortcut tag could not be found: zz"}));

TEST(Parser, failure_detail_names_the_text_and_what_follows_the_position) {
    try {
        fixture().parse("^Q");
        FAIL();
    } catch (const EParseError& e) {
        // Only what is there is copied: the text ends right after the letter.
        EXPECT_EQ(e.detail(), "\r\nFailed to parse: ^Q\r\nFailed position: Q...");
    }
    try {
        fixture().parse("^P");
        FAIL();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.detail(), "\r\nFailed to parse: ^P\r\nFailed position: ...");
    }
    try {
        fixture().parse("^Qabcdefghijklmnopqrstuvwxyz");
        FAIL();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.detail(), "\r\nFailed to parse: ^Qabcdefghijklmnopqrstuvwxyz\r\nFailed position: "
                              "Qabcdefghijklmnopqrs...");
    }
}

TEST(Parser, deep_nesting_is_refused_instead_of_exhausting_the_stack) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "^U[";
    EXPECT_EQ(fixture().parse(text + "брат"), "брат");
    for (int i = 0; i < 100; ++i)
        text += "^U[";
    EXPECT_THROW(fixture().parse(text), EParseError);
}

} // namespace
