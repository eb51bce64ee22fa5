#include "qor/core/Localisation.h"

#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> translations;

struct Fake_translations : Null_app_host {
    const char* find_translation(const char* key) override {
        const auto found = translations.find(key);
        return found == translations.end() ? nullptr : found->second.c_str();
    }
};

class Localisation : public ::testing::Test {
  protected:
    void SetUp() override {
        current_language_code.clear();
        language_is_russian = false;
        translations.clear();
        set_app_host(fake);
        fs::remove(language_file);
    }
    void TearDown() override {
        reset_app_host();
        current_language_code.clear();
        language_is_russian = false;
    }

    const std::string language_file = app_globals.user_folder() + "/language.txt";
    Fake_translations fake;
};

TEST_F(Localisation, LanguageListMapsCodesNamesAndFontScales) {
    EXPECT_STREQ(language_display_name("de"), "Deutsch");
    EXPECT_STREQ(language_display_name("cnt"), "Chinese (Traditional)");
    EXPECT_STREQ(language_display_name("xx"), "xx");
    EXPECT_STREQ(language_code_of_name("Turkce"), "tr");
    EXPECT_STREQ(language_code_of_name("Klingon"), "Klingon");
    int known = 0;
    for (const Language_info& language : known_languages)
        known += is_known_language(language.code);
    EXPECT_EQ(known, 23);
    EXPECT_FALSE(is_known_language("xx"));

    const std::pair<const char*, float> scales[] = {
        {"cns", 0.65f}, {"cnt", 0.3f}, {"ja", 0.5f}, {"fr", 1.0f}, {"xx", 1.0f}};
    for (const auto& [code, scale] : scales) {
        set_language(code, false);
        EXPECT_FLOAT_EQ(current_font_scale(), scale) << code;
    }
}

TEST_F(Localisation, SetLanguageWritesTheCodeOnlyWhenItChanges) {
    EXPECT_TRUE(set_language("Deutsch", false));
    EXPECT_STREQ(current_language_code.c_str(), "de");
    EXPECT_FALSE(fs::exists(language_file));

    EXPECT_FALSE(set_language("de", true));
    EXPECT_FALSE(fs::exists(language_file)) << "no change, nothing written";

    EXPECT_TRUE(set_language("cns", true));
    EXPECT_EQ(read_file(language_file), "cns");
    EXPECT_TRUE(set_language("Russkiy", true));
    EXPECT_EQ(read_file(language_file), "ru");
    EXPECT_TRUE(language_is_russian);
    EXPECT_TRUE(set_language("en", false));
    EXPECT_FALSE(language_is_russian);
    EXPECT_EQ(read_file(language_file), "ru") << "without the save flag the file stays";
}

TEST_F(Localisation, CodesThatCouldLeaveTheLanguagesFolderAreRefused) {
    set_language("en", false);
    for (const char* bad : {"../..", "a/b", "", "de fr", "x\\y"}) {
        EXPECT_FALSE(set_language(bad, true)) << bad;
        EXPECT_STREQ(current_language_code.c_str(), "en");
    }
    EXPECT_FALSE(fs::exists(language_file));
}

TEST_F(Localisation, TranslatedTextsFallBackToTheRecordsOwnText) {
    translations["trp_smith_pl"] = "Schmiede";
    const qorString id("trp_smith"), own("Smiths");
    EXPECT_STREQ(translated_text(id, "_pl", own), "Schmiede");
    EXPECT_STREQ(translated_text(id, "", own), "Smiths");
    reset_app_host();
    EXPECT_STREQ(translated_text(id, "_pl", own), "Smiths");
}

TEST_F(Localisation, TemplateTextsMarkUntranslatedAndKeepUntranslatable) {
    translations["itm_axe"] = "Hache";
    struct Case {
        const char* own;
        const char* id;
        bool own_name_kept;
        const char* expected;
    };
    const Case cases[] = {
        {"{!}Debug troop", "trp_debug", false, "{!}Debug troop"},
        {"Axe", "itm_axe", false, "Hache"},
        {"Horse", "itm_horse", false, "Horse{***}"},
        {"Red Axe Band", "itm_axe", true, "Red Axe Band{***}"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(language_template_text(qorString(c.own), qorString(c.id), "", c.own_name_kept).c_str(),
                     c.expected)
            << c.own;

    // Both markers are template tokens that show as nothing.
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
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(b[i], c.bytes[i]) << std::hex << c.code_point << " byte " << i;
    }
}

TEST(Utf8, CodePointCountDecodesAndStopsAt2048) {
    EXPECT_EQ(code_point_count(qorString("")), 0);
    EXPECT_EQ(code_point_count(qorString("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80")), 4);
    EXPECT_EQ(code_point_count(qorString(std::string(3000, 'x').c_str())), 2048);
    // Malformed bytes count nothing and never read past the text.
    EXPECT_EQ(code_point_count(qorString("\xC3(")), 1);
    EXPECT_EQ(code_point_count(qorString("\xE2\x82")), 0);
    EXPECT_EQ(code_point_count(qorString("\xC0\xAF")), 0) << "overlong form";
    EXPECT_EQ(utf8_length(qorString("\xC3\xA9")), 1);
}

TEST(Utf8, MalformedBytesGiveNothing) {
    struct Case {
        const char* bytes;
        int length;
        std::vector<std::uint32_t> codes;
    };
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
        std::uint32_t out[8] = {};
        const int n = decode_utf8(c.bytes, c.length, out, 8);
        EXPECT_EQ(std::vector<std::uint32_t>(out, out + n), c.codes) << c.bytes;
    }
    std::uint32_t codes[4];
    EXPECT_EQ(decode_utf8("\xE2\x82\xAC\xFFz", codes, 4), 2);
    EXPECT_EQ(codes[0], 0x20ACu);
    EXPECT_EQ(codes[1], static_cast<std::uint32_t>('z'));
    EXPECT_EQ(decode_utf8("abcdef", codes, 4), 4) << "stops at the maximum";
}

} // namespace
