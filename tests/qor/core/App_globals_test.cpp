/*
 * Checks the text templates, console commands, name rules and user file paths of App_globals. The
 * core asks an installed App_host for all game data, so most tests install a fake host, set its
 * registers, player troop or language, and compare the text or the calls that come back. Tokens in
 * braces are replaced by what the host gives, while text outside them is copied. The path tests
 * use the global app_globals object and create real folders below the home folder named by an
 * environment variable.
 */
#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The game data, scripts and registers a test wants, in place of the program's.
struct Fake_game_host : App_host {
    bool has_game = true;
    // Not a custom name, the stored name, the key used to look up a translation, and the flags
    // whose low bits choose the gender.
    Template_troop troop{false, "Stored", "trp_player", 0};
    const char* translation = nullptr;
    const char* language = "en";
    bool cheats = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> script_calls;
    std::int64_t registers[register_count] = {};
    qorString string_registers[register_count];

    const char* language_code() override { return language; }
    bool player_troop(Template_troop& t) override {
        // The troop is filled in even when has_game is false, so a caller that ignored the result
        // would show "Stored" where the tests expect an empty name.
        t = troop;
        return has_game;
    }
    const char* find_translation(const char* key) override {
        return std::strcmp(key, "trp_player") == 0 ? translation : nullptr;
    }
    bool cheat_mode() override { return cheats; }
    bool call_game_script_2(int code, std::int64_t a, std::int64_t b) override {
        // Both cheat menu commands call the same script and differ only in the first argument,
        // which is recorded here.
        EXPECT_EQ(code, 4);
        script_calls.emplace_back(a, b);
        return true;
    }
    std::int64_t script_register(int index) override { return registers[index]; }
    const qorString& string_register(int index) override { return string_registers[index]; }
    Console_history* console_history() override { return &history; }
    Console_history history;
};

class Templates : public ::testing::Test {
  protected:
    std::string expand(const char* text, const char* url_flag = "") {
        qorString out;
        g.expand_template(out, text, url_flag);
        return out.c_str();
    }

    // The host is declared before the object that installs it, so it is made first and destroyed
    // last and the installed reference stays valid.
    Fake_game_host game;
    Scoped_app_host installed{game};
    App_globals g;
};

} // namespace

// Inner tokens are replaced first: with register 1 at 7, {s{reg1}} becomes {s7} and then "seven".
// A choice takes its first part for any value but 0, even -5, and splits at the last colon, so
// a:b:c gives "a:b" or "c". A token that is never closed is still expanded at the end of the text.
TEST_F(Templates, TokensTable) {
    game.registers[1] = 7;
    game.registers[12] = -5;
    game.registers[45] = 99;
    game.registers[99] = 0x100000003LL; // shown by its low 32 bits
    game.string_registers[0] = "a b";
    game.string_registers[7] = "seven";
    game.string_registers[127] = "last";
    struct Case {
        std::int64_t reg3;
        const char* text;
        std::string expected;
    } cases[] = {
        {0, "a^b", "a\nb"},
        {0, "{reg3?yes:no}", "no"},
        {2, "{reg3?yes:no}", "yes"},
        {1, "{reg3?a:b:c}", "a:b"},
        {0, "{reg3?a:b:c}", "c"},
        {1, "{reg3?no colon}", "UNRECOGNIZED TOKEN <reg3?no colon>"},
        {0, "{reg12}", "-5"},
        {0, "{reg99}", "3"},
        {0, "{reg123}", "UNRECOGNIZED TOKEN <reg123>"},
        {0, "{reg12?x:y}", "x"},
        {0, "{s9z}", "TOKEN EXCEEDS MAX REGISTERS: <s9z>"},
        {0, "{reg9z}", "TOKEN EXCEEDS MAX REGISTERS: <reg9z>"},
        {0, "{s7}/{s0}", "seven/a b"},
        {0, "{s127}", "UNRECOGNIZED TOKEN <s127>"}, // four characters: not a register token
        {0, "{s{reg1}}", "seven"},
        {0, "{reg1?{s7}:{s0}}", "seven"},
        {0, "x{***}{!}y", "xy"},
        {0, "{xyz}", "UNRECOGNIZED TOKEN <xyz>"},
        {0, "he{he/she}", "hehe"},
        {0, "{playername}", "Stored"},
        {0, "unclosed {s7", "unclosed seven"},
        {0, "{a^b/c}", "a\nb"},
    };
    for (const Case& c : cases) {
        // Only register 3 changes from row to row; the other registers keep the values set above.
        game.registers[3] = c.reg3;
        EXPECT_EQ(expand(c.text), c.expected) << c.text << " reg3=" << c.reg3;
    }
}

// The index is the first digit times ten plus the second character less '0'. For reg0! that is 0 +
// 33 - 48 = -15, and for s1 followed by byte 1 it is 10 + 1 - 48 = -37. Such numbers must be
// refused before the host is asked, because the fake host uses them directly as array indexes.
TEST_F(Templates, RegisterNumbersOutsideTheArraysAreRefused) {
    // A second index character below '0' makes the number negative.
    EXPECT_EQ(expand("{reg0!}"), "UNRECOGNIZED TOKEN <reg0!>");
    EXPECT_EQ(expand("{reg1 }"), "UNRECOGNIZED TOKEN <reg1 >");
    EXPECT_EQ(expand("{s0#}"), "UNRECOGNIZED TOKEN <s0#>");
    EXPECT_EQ(expand("{s1\x01}"), "UNRECOGNIZED TOKEN <s1\x01>");
    // The byte counts as 255, giving 90 + 207 = 297, which is too large. Read as a signed -1 it
    // would give 41 and pass for a real register.
    EXPECT_EQ(expand("{s9\xff}"), "TOKEN EXCEEDS MAX REGISTERS: <s9\xff>");
}

TEST_F(Templates, GenderAndPlayerNameFollowThePlayerTroop) {
    game.troop.flags = 0x101; // low four bits 1: female form
    EXPECT_EQ(expand("{he/she} {a/b/c}"), "she c");
    // The low four bits are 2 here, which selects the first form; a set bit higher up has no say.
    game.troop.flags = 0x12;
    EXPECT_EQ(expand("{he/she}"), "he");

    // A translation replaces the stored name, unless the player chose the name, as the next lines
    // show.
    game.translation = "Translated";
    EXPECT_EQ(expand("{playername}"), "Translated");
    game.troop.custom_name = true;
    EXPECT_EQ(expand("{playername}"), "Stored");

    game.has_game = false;
    EXPECT_EQ(expand("[{playername}] {he/she}"), "[] he");
}

// With no game above the core: no player, every register 0 or empty, no Turkish suffixes, and the
// console ignores every line.
TEST(App_globals, WithoutAHostTheCoreSeesNoGame) {
    Null_app_host none;
    Scoped_app_host installed{none};
    App_globals g;
    qorString out;
    g.expand_template(out, "[{playername}] {he/she} {reg4} {reg4?a:b} [{s4}] ev{.e}");
    EXPECT_STREQ(out.c_str(), "[] he 0 b [] evUNRECOGNIZED TOKEN <.e>"); // no suffixes outside Turkish
    g.run_console_line("show_ping_samples 1");
    EXPECT_FALSE(g.show_ping_samples);
    EXPECT_FALSE(g.has_history());
    EXPECT_STREQ(app_host().language_code(), "en");
    EXPECT_EQ(app_host().find_translation("trp_player"), nullptr);
    EXPECT_FALSE(app_host().call_game_script_2(4, 1, 0));
}

TEST_F(Templates, LongExpansionsAreCut) {
    // Register 0 is 0, so the token gives its second part, 40000 x and 30000 y. It is cut to 65535
    // characters, which leaves 25535 y, and the two marks outside the token bring the size to
    // 65537.
    game.string_registers[1] = qorString(std::string(40000, 'x').c_str());
    game.string_registers[2] = qorString(std::string(30000, 'y').c_str());
    // 70000 characters from one token.
    const std::string one = expand("<{reg0?:{s1}{s2}}>");
    ASSERT_EQ(one.size(), 65535u + 2);
    EXPECT_EQ(one.substr(0, 2), "<x");
    EXPECT_EQ(one.substr(one.size() - 2), "y>");
    // Two tokens of their own are not cut.
    EXPECT_EQ(expand("{s1}{s2}").size(), 70000u);
}

// A text without a token or a line mark is copied as it is, of any length, cut at a zero byte; the
// target keeps its cursor either way, and may hold the text itself.
TEST_F(Templates, PlainTextsAreCopiedAsTheyAre) {
    const std::string long_plain(300, 'p');
    const struct {
        const char* text;
        const char* expanded;
    } rows[] = {
        {"", ""},
        {"plain words", "plain words"},
        {long_plain.c_str(), long_plain.c_str()},
        {"a closing} brace alone", "a closing} brace alone"},
        {"a^b", "a\nb"},
        {"<{s1}>", "<one>"},
        {nullptr, ""},
    };
    game.string_registers[1] = "one";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expanded);
        // The old text must be replaced, even by an empty result, while the cursor stays at 4.
        qorString out("previous text");
        out.cursor = 4;
        g.expand_template(out, row.text);
        EXPECT_STREQ(out.c_str(), row.expanded);
        EXPECT_EQ(out.cursor, 4);
        qorString encoded("x");
        g.expand_template_encoded(encoded, row.text, nullptr);
        EXPECT_STREQ(encoded.c_str(), row.expanded);
    }
    // Source and target share one buffer here, so the text has to be read in full before the
    // target is overwritten.
    qorString own("its own text");
    g.expand_template(own, own.c_str());
    EXPECT_STREQ(own.c_str(), "its own text");
    qorString own_token("x{s1}y");
    g.expand_template(own_token, own_token.c_str());
    EXPECT_STREQ(own_token.c_str(), "xoney");
}

TEST_F(Templates, UrlFlagEncodesOnlyTheExpansions) {
    game.string_registers[0] = "a b";
    game.string_registers[1] = "x&y?z";
    // Without encoding, the & inside the second register would look like the start of another
    // parameter. The marks and the blank in the template itself stay as written.
    EXPECT_EQ(expand("name={s0}&q={s1} raw", "1"), "name=a%20b&q=x%26y%3Fz raw");
    EXPECT_EQ(expand("name={s0}"), "name=a b");
}

TEST_F(Templates, DataTextsAreNeverFormats) {
    // Text from data may hold printf directives. It must be copied as characters, both as a
    // register's value and inside the message for an unknown token.
    game.string_registers[0] = "%s%n%d";
    EXPECT_EQ(expand("{s0}"), "%s%n%d");
    EXPECT_EQ(expand("{%s%n}"), "UNRECOGNIZED TOKEN <%s%n>");
}

TEST_F(Templates, HostileNestingStaysBounded) {
    // An expansion that holds its own token again would grow for ever.
    game.string_registers[0] = "x{s0}";
    const std::string grown = expand("{a{s0}}");
    // Only a bound and the beginning are checked, as the exact point where the expansion stops is
    // not part of the rule.
    EXPECT_LT(grown.size(), 2000u);
    EXPECT_EQ(grown.substr(0, 22), "UNRECOGNIZED TOKEN <ax");
    // Deep nesting does not exhaust the stack.
    const std::string deep = std::string(100000, '{') + std::string(100000, '}');
    EXPECT_LE(expand(deep.c_str()).size(), 65535u);
}

TEST_F(Templates, TurkishSuffixTokensChangeTheTextBefore) {
    game.string_registers[0] = "kitap";
    EXPECT_EQ(expand("{s0}{.i}"), "kitapUNRECOGNIZED TOKEN <.i>"); // suffix tokens only in Turkish
    game.language = "tr";
    // The suffix changes the word before it: the final p of kitap softens to b before the vowel,
    // and the vowel is chosen to match the word. In the same way köpek becomes köpeği.
    EXPECT_EQ(expand("{s0}{.i} okudum"), "kitabı okudum");
    EXPECT_EQ(expand("köpek{.i}"), "köpeği");
    // The apostrophe marks a proper name, whose last letter stays unchanged. An unknown suffix, as
    // in the next line, adds nothing and leaves no message in Turkish.
    EXPECT_EQ(expand("Ahmet'{.e}"), "Ahmet'e");
    EXPECT_EQ(expand("ev{.xyz}"), "ev");

    qorString so_far = "ağaç";
    qorString out;
    // Calls the token step directly to show its two results: the suffix goes to out, with e turned
    // into a to match the word, and the text so far is changed in place from ç to c.
    g.expand_token(out, ".e", so_far);
    EXPECT_STREQ(out.c_str(), "a");
    EXPECT_STREQ(so_far.c_str(), "ağac");
}

TEST(App_globals, ConsoleLinesNeedCheats) {
    Fake_game_host game;
    Scoped_app_host installed{game};
    App_globals g;
    // Without cheats a line is neither run nor kept in the history.
    game.cheats = false;
    g.run_console_line("cheatmenu");
    EXPECT_TRUE(game.history.lines.empty());
    EXPECT_TRUE(game.script_calls.empty());

    game.cheats = true;
    g.run_console_line("cheatmenu");
    g.run_console_line("nocheatmenu");
    g.run_console_line("CheatMenu"); // matched exactly as typed
    ASSERT_EQ(game.script_calls.size(), 2u);
    EXPECT_EQ(game.script_calls[0], std::make_pair(std::int64_t{1}, std::int64_t{0}));
    EXPECT_EQ(game.script_calls[1], std::make_pair(std::int64_t{0}, std::int64_t{0}));

    // Without a number the command flips the setting; with one it sets it.
    g.run_console_line("show_ping_samples");
    EXPECT_TRUE(g.show_ping_samples);
    g.run_console_line("show_ping_samples");
    EXPECT_FALSE(g.show_ping_samples);
    g.run_console_line("show_ping_samples 1");
    EXPECT_TRUE(g.show_ping_samples);
    g.run_console_line("show_ping_samples 0");
    EXPECT_FALSE(g.show_ping_samples);

    // All seven lines typed with cheats on are kept, even CheatMenu, which matched no command. The
    // position is the index of the newest line, 7 - 1 = 6.
    ASSERT_EQ(game.history.lines.size(), 7u);
    EXPECT_STREQ(game.history.lines.back().c_str(), "show_ping_samples 0");
    EXPECT_EQ(game.history.position, 6);
}

// A name may have at most 49 characters. Plain names allow letters, digits and the underscore
// only, while valid names also take marks such as brackets, a dash, a tilde or a star. The empty
// name passes both checks.
TEST(App_globals, NameChecks) {
    const std::string fifty(50, 'a');
    const std::string forty_nine(49, 'a');
    struct Case {
        std::string name;
        bool valid, plain;
    } cases[] = {
        {"", true, true},
        {forty_nine, true, true},
        {fifty, false, false},
        {"[Tag]_Name-1~", true, false},
        {"Star*", true, false},
        {"Plain_Name_9", true, true},
        {"with space", false, false},
        {"dot.name", false, false},
        {"\xc3\xa7", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(App_globals::is_valid_name(c.name.c_str()), c.valid) << c.name;
        EXPECT_EQ(App_globals::is_plain_name(c.name.c_str()), c.plain) << c.name;
    }
}

TEST(App_globals, StartingStateAndConsoleHistoryClear) {
    Fake_game_host game;
    Scoped_app_host installed{game};
    game.history.lines.emplace_back("kept");
    game.history.position = 0;
    App_globals g;
    EXPECT_STREQ(g.title.c_str(), "Sorvantel!");
    // The next line reads the last character, so an empty address has to end the test here.
    ASSERT_GT(g.server_base_address.length(), 0);
    EXPECT_EQ(g.server_base_address.c_str()[g.server_base_address.length() - 1], '/');
    EXPECT_EQ(g.low_bit_masks[0], 1);
    // Entry n has its lowest n + 1 bits set: entry 2 is binary 111, which is 7, and entry 30 fills
    // all but the sign bit.
    EXPECT_EQ(g.low_bit_masks[2], 7);
    EXPECT_EQ(g.low_bit_masks[30], 0x7FFFFFFF);
    // Making the object reaches no host: the host's history stays as it was.
    ASSERT_EQ(game.history.lines.size(), 1u);
    EXPECT_EQ(game.history.position, 0);

    game.history.lines.emplace_back("x");
    g.clear_console_history();
    EXPECT_TRUE(game.history.lines.empty());
    // With no lines left, -1 stands for no current entry.
    EXPECT_EQ(game.history.position, -1);
}

// The calls take a file name in the buffer and replace it with the full path, creating the folder
// on the way. The home variable must be set before the test runs, since its value goes straight
// into a std::string.
TEST(User_files, PathsLieInTheTitledFolders) {
    const std::string documents = std::string(std::getenv("SORVANTEL_HOME")) + "/Documents";
    char buffer[260] = "qor_config.txt";
    app_globals.user_file_path(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), documents + "/Sorvantel!/qor_config.txt");
    EXPECT_TRUE(file_exists((documents + "/Sorvantel!").c_str()));

    // Twelve bytes leave room for 11 characters and the closing zero, so the path is cut there and
    // not written past the buffer.
    char cut[12] = "abc";
    app_globals.user_file_path(cut, sizeof cut);
    EXPECT_EQ(std::string(cut), (documents + "/Sorvantel!/abc").substr(0, 11));

    std::strcpy(buffer, "sg00.sav");
    app_globals.savegame_path(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), documents + "/Sorvantel!/Savegames/sg00.sav");
    EXPECT_TRUE(file_exists((documents + "/Sorvantel!/Savegames").c_str()));

    std::strcpy(buffer, "perf.dat");
    app_globals.app_data_file_path(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer),
              std::string(std::getenv("SORVANTEL_HOME")) + "/.local/share/Sorvantel!/perf.dat");
}

TEST(User_files, OpenCreatesTheFolderAndWildcardsFindFiles) {
    std::FILE* f = app_globals.open_app_data_file("profiles_test.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    const std::string folder = app_globals.app_data_user_folder();
    EXPECT_TRUE(file_exists((folder + "/profiles_test.dat").c_str()));
    // The name may hold wildcards: * stands for any run of characters and ? for one, so this
    // pattern finds profiles_test.dat.
    EXPECT_TRUE(file_exists((folder + "/profiles_*.d?t").c_str()));
    EXPECT_FALSE(file_exists((folder + "/*.sav").c_str()));
    EXPECT_EQ(app_globals.open_user_file("missing_file.txt", "r"), nullptr);
    const std::string long_name(300, 'n');
    // An overlong name must give null even when opened for writing, where a missing file would
    // otherwise be created.
    EXPECT_EQ(app_globals.open_user_file(long_name.c_str(), "w"), nullptr);
}

// Both calls return the entry at the position and then move it. From 2, next gives c and wraps to
// 0, then a, b and c again, which leaves the position at 0. Previous therefore starts with a and
// wraps back to c. An empty history gives an empty line both ways.
TEST(App_globals, TheHistoryWrapsBothWays) {
    Fake_game_host game;
    Scoped_app_host installed{game};
    App_globals g;
    EXPECT_TRUE(g.next_history_entry().is_empty());
    EXPECT_TRUE(g.previous_history_entry().is_empty());
    for (const char* line : {"a", "b", "c"})
        game.history.lines.emplace_back(line);
    game.history.position = 2;
    EXPECT_TRUE(g.has_history());
    std::string seen;
    for (int k = 0; k < 4; ++k)
        seen += g.next_history_entry().c_str();
    EXPECT_EQ(seen, "cabc");
    seen.clear();
    for (int k = 0; k < 5; ++k)
        seen += g.previous_history_entry().c_str();
    EXPECT_EQ(seen, "acbac");
}
