/*
 * Tests the choice of language and the UTF-8 routines that text passes through. Setting a language
 * turns a display name into its code, updates the global code and the Russian flag, and writes
 * language.txt in the user folder if asked to save a change. The UTF-8 tests need no such state:
 * they run tables of code points or bytes through the encoder and decoder, with most cases at the
 * edges of what is valid.
 */
#include "qor/core/Localisation.h"

#include "qor/core/App_globals.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Clears the global language state around each test, so that no test sees a language set by
// another. The saved file is removed only beforehand, since "nothing written" is proved by its
// absence.
class Localisation : public ::testing::Test {
  protected:
    void SetUp() override {
        current_language_code.clear();
        language_is_russian = false;
        fs::remove(language_file);
    }
    void TearDown() override {
        current_language_code.clear();
        language_is_russian = false;
    }

    const std::string language_file = app_globals.user_folder() + "/language.txt";
};

TEST_F(Localisation, LanguageListMapsCodesNamesAndFontScales) {
    EXPECT_STREQ(language_display_name("de"), "Deutsch");
    EXPECT_STREQ(language_display_name("cnt"), "Chinese (Traditional)");
    // Unknown codes and names come back unchanged, so callers get usable text rather than null.
    EXPECT_STREQ(language_display_name("xx"), "xx");
    EXPECT_STREQ(language_code_of_name("Turkce"), "tr");
    EXPECT_STREQ(language_code_of_name("Klingon"), "Klingon");
    int known = 0;
    // Every listed code must be recognised by the look-up. The total also fixes the length of the
    // list, so adding a language means raising 23.
    for (const Language_info& language : known_languages)
        known += is_known_language(language.code);
    EXPECT_EQ(known, 23);
    EXPECT_FALSE(is_known_language("xx"));

    const std::pair<const char*, float> scales[] = {
        {"cns", 0.65f}, {"cnt", 0.3f}, {"ja", 0.5f}, {"fr", 1.0f}, {"xx", 1.0f}};
    for (const auto& [code, scale] : scales) {
        // Saving is off, so trying out the scales leaves no language file behind.
        set_language(code, false);
        EXPECT_FLOAT_EQ(current_font_scale(), scale) << code;
    }
}

TEST_F(Localisation, SetLanguageWritesTheCodeOnlyWhenItChanges) {
    EXPECT_TRUE(set_language("Deutsch", false));
    EXPECT_STREQ(current_language_code.c_str(), "de");
    EXPECT_FALSE(fs::exists(language_file));

    // "de" is already current, so the call reports no change and writes nothing, even though the
    // earlier call did not save it.
    EXPECT_FALSE(set_language("de", true));
    EXPECT_FALSE(fs::exists(language_file)) << "no change, nothing written";

    EXPECT_TRUE(set_language("cns", true));
    EXPECT_EQ(read_file(language_file), "cns");
    // The name is turned into its code before saving, and the new text replaces the old "cns"
    // instead of following it.
    EXPECT_TRUE(set_language("Russkiy", true));
    EXPECT_EQ(read_file(language_file), "ru");
    EXPECT_TRUE(language_is_russian);
    EXPECT_TRUE(set_language("en", false));
    EXPECT_FALSE(language_is_russian);
    EXPECT_EQ(read_file(language_file), "ru") << "without the save flag the file stays";
}

TEST_F(Localisation, CodesThatCouldLeaveTheLanguagesFolderAreRefused) {
    // A known starting language makes it visible that a refused code leaves the current one in
    // place.
    set_language("en", false);
    // Path separators, dots, spaces and an empty code are all refused. Saving is on, so an
    // accepted code would leave a file behind and fail the last check.
    for (const char* bad : {"../..", "a/b", "", "de fr", "x\\y"}) {
        EXPECT_FALSE(set_language(bad, true)) << bad;
        EXPECT_STREQ(current_language_code.c_str(), "en");
    }
    EXPECT_FALSE(fs::exists(language_file));
}

TEST_F(Localisation, TemplateMarkersShowAsNothing) {
    // "{!}" (not to be translated) and "{***}" (not yet translated) are template tokens.
    qorString shown;
    app_globals.expand_template(shown, "{!}Debug troop and Horse{***}");
    EXPECT_STREQ(shown.c_str(), "Debug troop and Horse");
}

TEST(Utf8, EncodeGivesTheStandardBytes) {
    struct Case {
        std::uint32_t code_point;
        int count;
        std::uint8_t bytes[3];
    };
    // The cases sit on both sides of each change in length. For a worked one, 0x20AC splits into
    // the bit groups 0010, 000010 and 101100, and the prefixes E0, 80 and 80 make E2 82 AC.
    const Case cases[] = {
        {0x41, 1, {0x41}},
        {0x7F, 1, {0x7F}},
        {0x80, 2, {0xC2, 0x80}},
        {0x7FF, 2, {0xDF, 0xBF}},
        {0x800, 3, {0xE0, 0xA0, 0x80}},
        {0x20AC, 3, {0xE2, 0x82, 0xAC}},
        {0xFFFF, 3, {0xEF, 0xBF, 0xBF}},
        // Not representable in three bytes, or not a character: the replacement character.
        {0x1F600, 3, {0xEF, 0xBF, 0xBD}},
        {0xD800, 3, {0xEF, 0xBF, 0xBD}},
    };
    for (const Case& c : cases) {
        std::uint8_t b[3] = {};
        int count = 0;
        utf8_encode(c.code_point, b[0], b[1], b[2], count);
        ASSERT_EQ(count, c.count) << std::hex << c.code_point;
        // Only the first count bytes are compared; what the encoder leaves in the others is not
        // part of the check.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(b[i], c.bytes[i]) << std::hex << c.code_point << " byte " << i;
    }
}

TEST(Utf8, CodePointCountDecodesAndStopsAt2048) {
    EXPECT_EQ(code_point_count(qorString("")), 0);
    // The ten bytes hold characters of one, two, three and four bytes, so the count is 4.
    EXPECT_EQ(code_point_count(qorString("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80")), 4);
    EXPECT_EQ(code_point_count(qorString(std::string(3000, 'x').c_str())), 2048);
    // Malformed bytes count nothing and never read past the text.
    EXPECT_EQ(code_point_count(qorString("\xC3(")), 1);
    // The lead byte announces three bytes but the text ends after two, so the decoder must check
    // the length before it reads on.
    EXPECT_EQ(code_point_count(qorString("\xE2\x82")), 0);
    // These two bytes would spell '/' in a longer form than needed; accepting them would let one
    // character have several spellings.
    EXPECT_EQ(code_point_count(qorString("\xC0\xAF")), 0) << "overlong form";
    EXPECT_EQ(utf8_length(qorString("\xC3\xA9")), 1);
}

TEST(Utf8, MalformedBytesGiveNothing) {
    struct Case {
        const char* bytes;
        int length;
        std::vector<std::uint32_t> codes;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xE2ab"
    // would be read as one oversized escape.
    const Case cases[] = {
        {"A\xC3\xA9"
         "B",
         4,
         {65, 233, 66}},
        {"ab\xE2", 3, {'a', 'b'}}, // a lone lead at the end
        {"\xE2"
         "ab",
         3,
         {'a', 'b'}}, // a lead not followed by continuations
        {"\xE2\x82"
         "x",
         3,
         {'x'}}, // a sequence cut short
        {"\x80\xBF"
         "z",
         3,
         {'z'}},                         // stray continuation bytes
        {"\xC0\xBC\xE0\x80\xBC", 5, {}}, // overlong spellings of '<'
        {"\xED\xA0\x80", 3, {}},         // a surrogate half
        {"\xF5\xFF\xC1", 3, {}},         // never lead bytes
        {"\xF0\x9F\x98\x80", 4, {0x1F600}},
        {"\xF4\x90\x80\x80", 4, {}}, // past U+10FFFF
        {"a\0b", 3, {'a', 0, 'b'}},  // the length counts, not the zero
    };
    for (const Case& c : cases) {
        // Eight places exceed the longest expected result of three, so the limit plays no part in
        // these cases.
        std::uint32_t out[8] = {};
        const int n = decode_utf8(c.bytes, c.length, out, 8);
        EXPECT_EQ(std::vector<std::uint32_t>(out, out + n), c.codes) << c.bytes;
    }
    std::uint32_t codes[4];
    // This form takes no length and reads zero-terminated text. The byte FF is dropped and
    // decoding goes on with 'z', which gives two codes.
    EXPECT_EQ(decode_utf8("\xE2\x82\xAC\xFFz", codes, 4), 2);
    EXPECT_EQ(codes[0], 0x20ACu);
    EXPECT_EQ(codes[1], static_cast<std::uint32_t>('z'));
    EXPECT_EQ(decode_utf8("abcdef", codes, 4), 4) << "stops at the maximum";
}

} // namespace
