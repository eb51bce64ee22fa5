/*
 * Checks a terrain code, six 32-bit words that pack a terrain's settings into bit fields and
 * travel as hexadecimal text. Text is parsed into the words and written back from them, and the
 * setters clamp a value before storing it beside its neighbours' bits. The last test covers the
 * separate step from a length in metres to a number of grid cells.
 */
#include "qor/scene/Terrain_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(const Terrain_code& code) {
    char text[Terrain_code::text_size];
    code.to_text(text);
    return text;
}

} // namespace

TEST(Terrain_code, ParseTable) {
    struct Case {
        const char* text;
        std::uint32_t words[6];
    };
    // Word 5 stands leftmost and word 0 rightmost, so the groups of eight read from the right give
    // 0, 1, 2, 3, 4, 5.
    const std::string digits48 = "0x000000050000000400000003000000020000000100000000";
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0}},
        {"0x", {0, 0, 0, 0, 0, 0}},
        {"0X1f", {0x1f, 0, 0, 0, 0, 0}},
        {"1f", {0x1f, 0, 0, 0, 0, 0}},
        // Fewer than 48 digits: word 0 from the last eight, the rest left to right.
        {"0xabc123456789", {0x23456789, 0xabc1, 0, 0, 0, 0}},
        {digits48.c_str(), {0, 1, 2, 3, 4, 5}},
        // 56 digits: the first eight are ignored.
        {"0xffffffff000000050000000400000003000000020000000100000000", {0, 1, 2, 3, 4, 5}},
        // 'g', '-' and ' ' count 0; cases alike.
        {"0xABCDEFab", {0xabcdefab, 0, 0, 0, 0, 0}},
        {"0x1g-2 3Ff", {0x100203ff, 0, 0, 0, 0, 0}},
        {"0x12g4 -Ff", {0x120400ff, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Terrain_code code;
        code.words[2] = 99; // every word is reset
        code.parse(c.text);
        for (int w = 0; w < 6; ++w)
            EXPECT_EQ(code.words[w], c.words[w]) << c.text << " word " << w;
    }
}

TEST(Terrain_code, TextFormRoundTrips) {
    Terrain_code code;
    const std::uint32_t words[6] = {0x80000001u, 0x7fffffffu, 0x12345678u, 0xc00ffc00u, 0xdeadbeefu, 0xfu};
    for (int w = 0; w < 6; ++w)
        code.words[w] = words[w];
    // Word 5 is 0xf and must be padded to 0000000f, or the groups of eight would no longer line up
    // when parsed.
    EXPECT_EQ(text_of(code), "0x0000000fdeadbeefc00ffc00123456787fffffff80000001");
    Terrain_code back;
    back.parse(text_of(code).c_str());
    for (int w = 0; w < 6; ++w)
        EXPECT_EQ(back.words[w], words[w]);
    EXPECT_EQ(text_of(Terrain_code()), "0x" + std::string(48, '0'));
}

TEST(Terrain_code, SettersRoundClampAndKeepOtherBits) {
    struct Case {
        float valley;
        int stored;
    };
    // The share is stored in hundredths: 0.346 becomes 34.6 and rounds to 35, while 1.5 stops at
    // 99 and -0.2 at 0.
    for (const Case& c :
         {Case{0.345f, 34}, Case{0.346f, 35}, Case{1.5f, 99}, Case{-0.2f, 0}, Case{0.0f, 0}}) {
        Terrain_code code;
        code.words[4] = 0xFFFFFF80u; // every other bit set
        code.set_valley(c.valley);
        EXPECT_EQ(code.valley(), c.stored) << c.valley;
        EXPECT_EQ(code.words[4] | 0x7Fu, 0xFFFFFFFFu);
    }
    // Here the struct's first field carries a hill height, kept from 0 to 127 without its
    // fraction: 12.9 gives 12.
    for (const Case& c : {Case{-3.0f, 0}, Case{200.0f, 127}, Case{12.9f, 12}, Case{127.0f, 127}}) {
        Terrain_code code;
        // The height occupies bits 7 to 13; the valley in the seven bits below must survive.
        code.words[4] = ~(0x7Fu << 7);
        code.set_hill_height(c.valley);
        EXPECT_EQ(code.hill_height(), c.stored) << c.valley;
        EXPECT_EQ(code.words[4] | (0x7Fu << 7), 0xFFFFFFFFu);
        EXPECT_EQ(code.valley(), 0x7F);
    }
    Terrain_code code;
    code.set_vegetation(0.507f);
    EXPECT_EQ(code.vegetation(), 51);
    code.set_size_x(5000);
    code.set_size_y(-4);
    code.set_region_type(13);
    code.set_polygon_size(9);
    code.set_place_river(true);
    code.set_deep_water(true);
    EXPECT_EQ(code.size_x(), 1023);
    EXPECT_EQ(code.size_y(), 0);
    EXPECT_EQ(code.region_type(), 13);
    EXPECT_EQ(code.polygon_size(), 3);
    EXPECT_TRUE(code.place_river());
    EXPECT_TRUE(code.deep_water());
    EXPECT_EQ(code.river_seed(), 0u);
    EXPECT_EQ(code.vegetation(), 51);
}

TEST(Terrain_code, CellCounts) {
    struct Case {
        int metres;
        float cell;
        int cells;
    };
    // Metres over cell size, cut to a whole number and held within 40 to 250: 1023 / 5 = 204.6
    // gives 204, 79 / 2 = 39.5 is raised to 40.
    for (const Case& c :
         {Case{0, 2.0f, 40}, Case{1023, 2.0f, 250}, Case{300, 5.0f, 60}, Case{79, 2.0f, 40},
          Case{81, 2.0f, 40}, Case{82, 2.0f, 41}, Case{500, 2.0f, 250}, Case{1023, 5.0f, 204}})
        EXPECT_EQ(terrain_cell_count(c.metres, c.cell), c.cells) << c.metres << " m in " << c.cell;
}
