/*
 * Pins how TConversion turns a table text into conversions between a byte code page and UTF-16,
 * into case pairs and into a log path. The first two tests read the fixture's shared table through
 * a const reference; the later ones load small texts into objects of their own, so each starts
 * from an empty table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "textlib_fixture.h"

namespace {

const TConversion& table() {
    return fixture().conversion;
}

TEST(Character_table, converts_between_its_code_page_and_utf16) {
    EXPECT_EQ(table().to_wide("\xC1\xF0\xE0\xF2 \xA8\xB8!"), u"Брат Ёё!");
    EXPECT_EQ(table().to_ansi(u"Брат Ёё!"), "\xC1\xF0\xE0\xF2 \xA8\xB8!");
    // A code the table does not map becomes unit 0, which ends a text.
    EXPECT_EQ(table().to_wide("\x80"), std::u16string(1, u'\0'));
    // A unit in a page the mapping touches but does not map gets 63; a unit in any other page gets
    // the [DEFAULT] character.
    EXPECT_EQ(table().to_ansi(u"é—"), "?#");
    EXPECT_EQ(table().control_character(), u'^');
    EXPECT_EQ(table().default_character(), 35);
}

TEST(Character_table, pairs_cases_only_in_mapped_pages) {
    std::u16string text = u"AzБяЁё1αΑ";
    table().to_lower(text);
    EXPECT_EQ(text, u"azбяёё1αΑ");
    table().to_upper(text);
    EXPECT_EQ(text, u"AZБЯЁЁ1αΑ");
    EXPECT_TRUE(table().is_upper(u'Б'));
    EXPECT_FALSE(table().is_upper(u'б'));
    EXPECT_FALSE(table().is_upper(u'Α')); // its [UCASE] line found no page
    EXPECT_EQ(table().compare(u"брат", 4, u"БРАТ", 4, true), 0);
    // The sign agrees with the unit values: б is U+0431 and Б is U+0411, so the small letters are
    // greater.
    EXPECT_GT(table().compare(u"брат", 4, u"БРАТ", 4, false), 0);
    EXPECT_EQ(table().compare(u"бра", 3, u"брат", 4, true), -1);

    std::u16string form = u"брата";
    // The two units stand for the first and last letter of the word as written. A capital first
    // letter raises just the first letter, two capitals raise the whole form, and a small first
    // letter leaves the form alone even before a capital last one.
    table().restore_case(form, u'Б', u'т');
    EXPECT_EQ(form, u"Брата");
    table().restore_case(form, u'Б', u'Т');
    EXPECT_EQ(form, u"БРАТА");
    form = u"брата";
    table().restore_case(form, u'б', u'Т');
    EXPECT_EQ(form, u"брата");
}

TEST(Character_table, mapping_after_the_first_case_pair_does_not_reach_the_reverse_map) {
    TConversion late;
    late.load_table_text(
        "[MAPPING]\n65, 65\n[UCASE]\n65, 97\n[MAPPING]\n66, $410\n[Logging]\n  logs/v.log // x\n",
        "late.tab");
    // 66 is the code of B and $410 is hexadecimal for the Cyrillic А, so the late line does reach
    // to_wide.
    EXPECT_EQ(late.to_wide("B"), u"А");
    EXPECT_EQ(late.to_ansi(u"А"), "?"); // the default: the Cyrillic page was never made
    EXPECT_EQ(late.control_character(), u'^');
    EXPECT_EQ(late.log_file_name(), std::filesystem::current_path().string() + "/logs/v.log");
}

TEST(Character_table, errors_name_the_file_and_line) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {
             Case{"// numbers\n[MAPPING]\n1, zz\n",
                  "Error processing \"t.tab\" on line 3\r\n'zz' is not a valid integer value"},
             Case{"[DEFAULT]\r\n\r\n,\r\n",
                  "Error processing \"t.tab\" on line 3\r\n'' is not a valid integer value"},
             Case{"[MAPPING]\n65\n",
                  "Error processing \"t.tab\" on line 2\r\n'' is not a valid integer value"},
             Case{"[MAPPING]\r[MAP] // no such section\r",
                  "Error processing \"t.tab\" on line 2\r\nUnknown section encountered."},
         }) {
        TConversion t;
        try {
            t.load_table_text(c.text, "t.tab");
            ADD_FAILURE() << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    TConversion missing;
    try {
        missing.load_table_file("/nonexistent/vokrText.tab");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "File open error /nonexistent/vokrText.tab");
    }
}

} // namespace
