/*
 * Checks how ini text becomes a table of key and value pairs, and how a module's variables are
 * combined with the default module's. The first fixture writes text to a file, has a new table
 * read it, and compares the pairs, the numbers looked up and the message boxes recorded. The
 * second works on the global Game_variables table: a test writes module folders, chooses one with
 * set_current_module and then calls load_game_variables, in that order. That table, the chosen
 * module and the warning setting are global, so they are reset around each test.
 */
#include "program/src/data/Ini_pair_table.h"

#include "Data_test_support.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Looks at the first count pairs and no further. The strings are rebuilt from c_str(), so a stored
// text counts only up to its first zero byte.
Pairs pairs_of(const Ini_pair_table& table) {
    Pairs out;
    for (int i = 0; i < table.count; ++i)
        out.emplace_back(table.pairs[i].key.c_str(), table.pairs[i].value.c_str());
    return out;
}

class Ini_table : public Data_test {
  protected:
    // Each call overwrites the same test.ini but fills a new table, so a test can hold several
    // tables side by side, as the merge test does.
    std::unique_ptr<Ini_pair_table> read(const std::string& text) {
        write("test.ini", text);
        auto table = std::make_unique<Ini_pair_table>();
        std::FILE* file = std::fopen("test.ini", "r");
        table->read_file(file, "test.ini");
        std::fclose(file);
        return table;
    }
    // Counts the boxes for a full table only: the one about an over-long line has another text and
    // is left out.
    int warnings() const {
        int n = 0;
        for (const auto& box : boxes.requests)
            n += box.caption == "QOR WARNING" && box.text == "Too many lines in Ini file. Ignoring...";
        return n;
    }
};

TEST_F(Ini_table, LinesBecomePairsAsTheFormatSays) {
    struct Case {
        const char* text;
        Pairs expected;
    };
    const std::string long_value(291, 'v'); // "long_key=" + 291 bytes: a line of 300 characters
    // A # makes a comment only in the first column: with a blank before it, it is the key "#". An
    // empty line gives no pair, yet a line of blanks gives an empty one. Keys are lowered, values
    // keep their case. A value ends at the first blank or non-ASCII byte, so "a = b c d" gives
    // "b".
    const Case cases[] = {
        {"# a comment\n\nkey = value\n", {{"key", "value"}}},
        {" # tag\n", {{"#", "tag"}}},
        {"Colour=FF00ff00\n", {{"colour", "FF00ff00"}}},
        {"a = b c d\na\tb\na==b\n", {{"a", "b"}, {"a", "b"}, {"a", "b"}}},
        {"title = caf\xC3\xA9s\n", {{"title", "caf"}}},
        {"x=1 # not a comment\n", {{"x", "1"}}},
        {"   \nonly_key\n", {{"", ""}, {"only_key", ""}}},
        {"win = 1\r\n\r\nnext = 2\r\n", {{"win", "1"}, {"next", "2"}}},
        {"no_final_line_feed 7", {{"no_final_line_feed", "7"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairs_of(*read(c.text)), c.expected) << c.text;
    EXPECT_EQ(warnings(), 0);
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(Ini_table, ALineStartingWithAZeroByteIsAnEmptyPair) {
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // 12 takes in the literal's own terminator, so the last line is two zero bytes with no line
    // feed after them.
    const auto table = read(std::string("\0\nkey = v\n\0", 12));
    EXPECT_EQ(pairs_of(*table), (Pairs{{"", ""}, {"key", "v"}, {"", ""}}));
    EXPECT_TRUE(table->last_line_unended);
}

TEST_F(Ini_table, AnOverLongLineIsOneWarningNamingItAndTheLinesAfterItStillLoad) {
    const std::string long_value(291, 'v'); // "long_key=" + 291 bytes: a line of 300 characters
    const std::string token(1 << 20, 'x');
    // The limit of 250 covers the whole line: "long_key=" takes 9 and leaves 241 for the value, "x
    // = " takes 4 and leaves 246. "exactly = " with 240 more makes just 250, so nothing is cut and
    // warning is null.
    const struct {
        std::string text;
        Pairs expected;
        const char* warning;
    } cases[] = {
        {"a = 1\nlong_key=" + long_value + "\r\nb = 2\n",
         {{"a", "1"}, {"long_key", long_value.substr(0, 241)}, {"b", "2"}},
         "test.ini: line 2 is longer than 250 characters; the rest of it is ignored"},
        {"# comment\n" + token + "\nload_resource = core_shaders\n",
         {{token.substr(0, 250), ""}, {"load_resource", "core_shaders"}},
         "test.ini: line 2 is longer than 250 characters; the rest of it is ignored"},
        {"x = " + token,
         {{"x", token.substr(0, 246)}},
         "test.ini: line 1 is longer than 250 characters; the rest of it is ignored"},
        {"exactly = " + std::string(240, 'e') + "\nnext = 1\n",
         {{"exactly", std::string(240, 'e')}, {"next", "1"}},
         nullptr},
    };
    for (const auto& c : cases) {
        // Boxes pile up over a test; without this the count of 1 below would fail at the second
        // warning.
        boxes.requests.clear();
        EXPECT_EQ(pairs_of(*read(c.text)), c.expected) << c.text.substr(0, 40);
        if (!c.warning) {
            EXPECT_TRUE(boxes.requests.empty());
            continue;
        }
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text, c.warning);
    }
}

TEST_F(Ini_table, TheTableHoldsAtMost4096PairsAndWarnsForEachLineDropped) {
    std::string text;
    // 4098 lines are two more than fit: key0 to key4095 are stored, key4096 and key4097 bring one
    // warning each.
    for (int i = 0; i < 4098; ++i)
        text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    auto table = read(text);
    EXPECT_EQ(table->count, 4096);
    EXPECT_STREQ(table->pairs[4095].key.c_str(), "key4095");
    EXPECT_EQ(warnings(), 2);
    EXPECT_NE(log_text().find("qor_warning: "), std::string::npos);
}

TEST_F(Ini_table, LookupsAreExactAndNumbersReadAsTheCLibraryDoes) {
    auto table = read("Speed = 2.5\nfar = 1e3x\nword = tall\ncolour = ff00ff00\nprefixed = 0x1A\n"
                      "bad_hex = zz\nwide = 123456789ab\nminus = -1.25e-1\n");
    // The key was stored in lower case, and find_key does not lower its argument, so "Speed"
    // misses.
    EXPECT_EQ(table->find_key("Speed"), -1);
    EXPECT_EQ(table->find_key("speed"), 0);
    EXPECT_EQ(table->find_key("spee"), -1);
    EXPECT_FLOAT_EQ(table->get_float("speed"), 2.5f);
    EXPECT_FLOAT_EQ(table->get_float("far"), 1000.0f);
    EXPECT_FLOAT_EQ(table->get_float("word"), 0.0f);
    EXPECT_FLOAT_EQ(table->get_float("minus"), -0.125f);
    EXPECT_FLOAT_EQ(table->get_float("missing"), 0.0f);
    EXPECT_EQ(static_cast<unsigned>(table->get_hex("colour")), 0xff00ff00u);
    EXPECT_EQ(table->get_hex("prefixed"), 0x1A);
    EXPECT_EQ(table->get_hex("bad_hex"), 0);
    EXPECT_EQ(table->get_hex("missing"), 0);
    // 11 digits exceed 32 bits, and the low 8 remain: 123456789ab gives 456789ab.
    EXPECT_EQ(static_cast<unsigned>(table->get_hex("wide")), 0x456789abu);
}

TEST_F(Ini_table, MergeAddsOnlyMissingKeysAndStopsAtTheLimit) {
    auto own = read("a = 1\nb = 2\n");
    auto defaults = read("a = 9\nc = 3\nc = 4\nd = 5\n");
    // The first c is added as 3; after that c is no longer missing, so the second one is passed
    // over.
    own->merge_missing(*defaults);
    EXPECT_EQ(pairs_of(*own), (Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "5"}}));
    EXPECT_EQ(warnings(), 0);

    std::string text;
    for (int i = 0; i < 4095; ++i)
        text += "k" + std::to_string(i) + "=1\n";
    auto full = read(text);
    // One place is free and a takes it. The first c then finds the table full, and the merge ends
    // there with one warning, not one for each key left.
    full->merge_missing(*defaults);
    EXPECT_EQ(full->count, 4096);
    EXPECT_STREQ(full->pairs[4095].key.c_str(), "a");
    EXPECT_EQ(warnings(), 1);
}

class Game_variables_load : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        Game_variables.clear();
        give_performance_warnings = 0;
    }
    void TearDown() override {
        Game_variables.clear();
        give_performance_warnings = 0;
        current_module_name.clear();
        current_module_path.clear();
        Data_test::TearDown();
    }
};

TEST_F(Game_variables_load, ModuleValuesWinAndDefaultsFillTheRest) {
    write("Modules/Duzeza/game_variables.txt",
          "shared = default\nonly_default = 3\nscripted_approach_distance = 0\n");
    write("Modules/Mine/game_variables.txt", "own = 1\nshared = mine\n");
    ASSERT_TRUE(set_current_module("Mine"));
    load_game_variables();
    EXPECT_EQ(
        pairs_of(Game_variables),
        (Pairs{
            {"own", "1"}, {"shared", "mine"}, {"only_default", "3"}, {"scripted_approach_distance", "0"}}));
    // The table keeps the text 0, but the distance in use is 1.75: a 0 in the file is not taken as
    // a distance.
    EXPECT_FLOAT_EQ(scripted_approach_distance, 1.75f);

    ASSERT_TRUE(set_current_module("Duzeza"));
    load_game_variables();
    EXPECT_EQ(Game_variables.count, 3) << "the default module merges nothing";
}

TEST_F(Game_variables_load, MissingFilesKeepTheTableAndWarnOnlyWhenAsked) {
    write("Modules/Mine/game_variables.txt", "scripted_approach_distance = 2.5\n");
    ASSERT_TRUE(set_current_module("Mine"));
    load_game_variables();
    EXPECT_FLOAT_EQ(scripted_approach_distance, 2.5f);
    EXPECT_TRUE(boxes.requests.empty());

    // Neither Gone nor Duzeza has a file in this test. The load above was silent about the missing
    // defaults because the setting was 0; at 1 it shows one box.
    ASSERT_TRUE(set_current_module("Gone"));
    give_performance_warnings = 1;
    load_game_variables();
    EXPECT_EQ(Game_variables.count, 1) << "kept from the last load";
    EXPECT_FLOAT_EQ(scripted_approach_distance, 2.5f);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              "Default game_variables.txt cannot be loaded, make sure you have Duzeza "
              "module installed or set all game variables!");
}

TEST_F(Game_variables_load, MergeNeverPassesTheTableLimit) {
    std::string own, defaults;
    // 4090 own keys leave six places, which default0 to default5 take at indices 4090 to 4095.
    // default6 ends the merge with a single box.
    for (int i = 0; i < 4090; ++i)
        own += "own" + std::to_string(i) + " = 1\n";
    for (int i = 0; i < 10; ++i)
        defaults += "default" + std::to_string(i) + " = 1\n";
    write("Modules/Duzeza/game_variables.txt", defaults);
    write("Modules/Mine/game_variables.txt", own);
    ASSERT_TRUE(set_current_module("Mine"));
    load_game_variables();
    EXPECT_EQ(Game_variables.count, 4096);
    EXPECT_STREQ(Game_variables.pairs[4095].key.c_str(), "default5");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Too many lines in Ini file. Ignoring...");
}

// The screens read the loaded variables as floats and as hexadecimal colours: 0 for an absent key and
// for what does not read as a number.
TEST_F(Game_variables_load, VariablesReadAsFloatsAndHexadecimal) {
    write("Modules/Mine/game_variables.txt",
          "size_x = 0.25\nneg = -1.5e1\nnumber_first = 2.5cm\ncolour = FF00ff80\nprefixed = 0x1A\n"
          "word = abc\nnot_finite = nan\nhuge = 1e39\nhex_word = zz\nhex_first = 12g\nempty\n");
    ASSERT_TRUE(set_current_module("Mine"));
    load_game_variables();
    struct Case {
        const char* key;
        float value;
        std::uint32_t hex;
    };
    // Both readings stop at the first character that does not fit. "-1.5e1" is -15 as a float, but
    // in hexadecimal it ends at the point and gives -1, or 0xFFFFFFFF. "1e39" is too large for a
    // float and reads as 0, while in hexadecimal its e is a digit: 0x1E39.
    const Case cases[] = {
        {"size_x", 0.25f, 0x0u},       {"neg", -15.0f, 0xFFFFFFFFu}, {"number_first", 2.5f, 0x2u},
        {"colour", 0.0f, 0xFF00FF80u}, {"prefixed", 26.0f, 0x1Au},   {"word", 0.0f, 0xABCu},
        {"not_finite", 0.0f, 0x0u},    {"huge", 0.0f, 0x1E39u},      {"hex_word", 0.0f, 0x0u},
        {"hex_first", 12.0f, 0x12u},   {"empty", 0.0f, 0x0u},        {"absent", 0.0f, 0x0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_variable(c.key), c.value) << c.key;
        EXPECT_EQ(game_variable_hex(c.key), c.hex) << c.key;
    }
}

} // namespace
