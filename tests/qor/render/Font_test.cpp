// The font data file: defaults, the glyph formula, the extra-glyph map, hostile values and the order
// in which the files are looked for.
#include "qor/render/qorFont.h"

#include "platform/system/Path_resolver.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Font_file : public Render_test {
  protected:
    // The file name is passed only so that warnings can name it; the content comes from the
    // string. A parse failure is reported here, but the font is still returned and the calling
    // test goes on.
    qorFont read(const std::string& xml) {
        qorFont font;
        EXPECT_TRUE(font.read_xml(xml.data(), xml.size(), "Data/font_data.xml"));
        return font;
    }
};

} // namespace

// The reference sizes are worked out after the attributes are read, so the width uses the new 1024
// and the height the default 512.
TEST_F(Font_file, AFirstElementWithOnlyAWidthKeepsTheOtherDefaults) {
    const qorFont font = read("<font width=\"1024\"/>");
    EXPECT_EQ(font.texture_width, 1024);
    EXPECT_EQ(font.texture_height, 512);
    EXPECT_EQ(font.padding, 0);
    EXPECT_EQ(font.font_size, 75);
    EXPECT_FLOAT_EQ(font.reference_width, 75.0f / 1024.0f);
    EXPECT_FLOAT_EQ(font.reference_height, 75.0f / 512.0f);
    EXPECT_FLOAT_EQ(font.line_height, 1.0f);
    EXPECT_FLOAT_EQ(font.line_spacing, 1.0f);
    EXPECT_FLOAT_EQ(font.language_scale, 1.0f);
    EXPECT_EQ(font.char_advance('A'), 0.0f); // no FontDetails: every character measures 0
}

// With a padding of 2 each edge moves out by 4 texels before the division by 512. For 'A', u0 is
// 100 - 4 = 96 and u1 is 120 + 4 = 124, so w and h are the far edges, not sizes. v is measured
// from the other end: v0 is 512 - (52 + 4) = 456 and v1 is 512 - (20 - 4) = 496. The leading
// advance is 6 - 4 = 2 and the vertical offset 10 + 4 = 14.
TEST_F(Font_file, GlyphRecordsFollowTheFormulaAndAbsentAttributesStayZero) {
    const qorFont font = read("<font width='512' height='512' padding='2' font_scale='120' line_spacing='80'>"
                              "<FontDetails>"
                              "<g code='65' u='100' v='20' w='120' h='52' preshift='6' yadjust='10'/>"
                              "<g code='9000' u='4' postshift='12'/>"
                              "<g u='1' w='2'/>"
                              "<g code='abc' u='1'/>"
                              "<g code='1114112' u='8'/>"
                              "<g code='-3' u='8'/>"
                              "<g code='66' u='20'/><g code='66' u='36'/>"
                              "</FontDetails></font>");
    const qorGlyph& a = font.glyph('A');
    EXPECT_FLOAT_EQ(a.u0, 96.0f / 512);
    EXPECT_FLOAT_EQ(a.v0, 456.0f / 512);
    EXPECT_FLOAT_EQ(a.u1, 124.0f / 512);
    EXPECT_FLOAT_EQ(a.v1, 496.0f / 512);
    EXPECT_FLOAT_EQ(a.leading_advance, 2.0f / 512);
    EXPECT_FLOAT_EQ(a.vertical_offset, 14.0f / 512);
    EXPECT_EQ(a.trailing_advance, 0.0f); // absent: 0, not (0 + 4) / 512
    // The scale and spacing attributes are percentages: 120 becomes 1.2 and 80 becomes 0.8.
    EXPECT_FLOAT_EQ(font.line_height, 1.2f);
    EXPECT_FLOAT_EQ(font.line_spacing, 0.8f);

    ASSERT_NE(font.find_glyph(9000), nullptr);
    EXPECT_FLOAT_EQ(font.glyph(9000).trailing_advance, 16.0f / 512);
    // find_glyph tells an absent character by null, while glyph always has something to return, so
    // drawing code can use it without a check.
    EXPECT_EQ(font.find_glyph(600), nullptr);
    EXPECT_EQ(font.glyph(600).u1, 0.0f);              // the zero default glyph
    // Only 9000 is counted: 'A' and 'B' are held outside this map. 1114112 is 0x110000, the first
    // value past the last code point.
    EXPECT_EQ(font.extra_glyphs.size(), 1u);          // past U+10FFFF and negative codes are ignored
    EXPECT_FLOAT_EQ(font.glyph('B').u0, 32.0f / 512); // the later element wins
}

// A refused attribute does not spoil its neighbours: the padding of 1 beside the three bad sizes
// is still taken.
TEST_F(Font_file, SizesOfZeroOrLessKeepTheDefaultWithAWarningNamingTheFile) {
    const qorFont font = read("<font width='0' height='-8' font_size='0' padding='1'/>");
    EXPECT_EQ(font.texture_width, 512);
    EXPECT_EQ(font.texture_height, 512);
    EXPECT_EQ(font.font_size, 75);
    EXPECT_EQ(font.padding, 1);
    EXPECT_EQ(log_count("Data/font_data.xml: font width 0 is not positive"), 1);
    EXPECT_EQ(log_count("Data/font_data.xml: font height -8 is not positive"), 1);
    // Huge attributes do not overflow the formula.
    const qorFont big =
        read("<f><FontDetails><g code='1' u='2147483647' h='-2147483648'/></FontDetails></f>");
    // 2147483647 / 512 is about 4.19 million. Integer arithmetic that wrapped round would give a
    // negative or small value.
    EXPECT_GT(big.glyph(1).u0, 4e6f);
    qorFont unread;
    EXPECT_FALSE(unread.read_xml("not xml <", 9, "x.xml"));
}

// Each file carries its own font size, so the size read back tells which file was used.
TEST_F(Font_file, FilesAreSearchedModuleLanguageThenModuleCommonThenLanguageThenCommon) {
    const char* lang = "Data/languages/ru/font_data.xml";
    const char* common = "Data/font_data.xml";
    auto file = [](int size) { return "<font font_size='" + std::to_string(size) + "'/>"; };
    put_file(common, file(11));
    put_file(lang, file(12));
    put_file(std::string("Modules/M/") + common, file(13));
    put_file(std::string("Modules/M/") + lang, file(14));
    put_file("Modules/N/Data/font_data.xml", "this is not a font file <<");
    // Path lookups are cached, so files written after an earlier lookup might not be seen until
    // the cache is cleared.
    platform::clear_path_cache();
    struct Case {
        const char* module;
        // With the German path no such file exists, which forces the step down to a common file:
        // 13 within module M, and 11 for module N, whose own file does not parse.
        const char* language_file;
        int size;
    } cases[] = {{"Modules/M/", lang, 14},
                 {"Modules/M/", "Data/languages/de/font_data.xml", 13},
                 {"Modules/N/", lang, 12}, // the module's unreadable file is passed over
                 {"Modules/N/", "Data/languages/de/font_data.xml", 11}};
    for (const Case& c : cases) {
        // A fresh font for each case, so a size left from the case before cannot pass for a
        // successful load.
        qorFont font;
        load_font_data(font, c.module, c.language_file, common);
        EXPECT_EQ(font.font_size, c.size) << c.module << c.language_file;
    }
    qorFont font;
    // The message lists all four candidates in the order they were tried.
    EXPECT_EQ(
        fatal_text([&] { load_font_data(font, "Modules/X/", "nothing.xml", "missing.xml"); }),
        "Unable To Load Font File! None of Modules/X/nothing.xml, Modules/X/missing.xml, nothing.xml and "
        "missing.xml was found.");
    // Only a damaged file is there: the message names it and says what is wrong, where.
    put_file("Modules/D/Data/cut_font.xml", "<font font_size='12'>\n<FontDetails>\n<g code='1' u=");
    platform::clear_path_cache();
    // The file ends in the middle of an attribute. It was found but could not be read, so the
    // message must differ from the one for no file at all.
    EXPECT_EQ(fatal_text([&] { load_font_data(font, "Modules/D/", "nothing.xml", "Data/cut_font.xml"); }),
              "Unable To Load Font File! Modules/D/Data/cut_font.xml: Error reading Attributes.");
}
