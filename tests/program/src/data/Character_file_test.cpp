// Character files: what export writes reads back the same, each key's rule on import, names that
// cannot leave the folder, and files import refuses without changing the troop.
#include "program/src/data/Character_file.h"

#include "Data_test_support.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/App_globals.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Lends a two-troop game whose player is troop 1 and sets up three skills, so that export and
// import find a player and have skill names to use as keys.
class Character_file : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        for (Skill& skill : skills)
            skill.clear(); // another test's module may have left its skills
        // A skill's key in the file is its name in lower case with underscores, so "Power Strike"
        // is written as power_strike.
        const char* names[3] = {"Trade", "Power Strike", "First Aid"};
        for (int s = 0; s < 3; ++s) {
            skills[s].name = names[s];
            // First Aid has a lower cap than the others, which shows that import limits each skill
            // by its own maximum: 15 becomes 5 here but 10 for Trade.
            skills[s].max_level = s == 2 ? 5 : 10;
        }
        game.troop_count = 2;
        game.troops = std::make_unique<Troop[]>(2);
        game.player_troop = 1;
        game.troops[1].id = "trp_player";
        game.troops[1].name = "Sir Odo";
        lend_current_game(&game);
    }
    void TearDown() override {
        // The game is only lent and is a member of this fixture, so the global pointer must let go
        // of it before the fixture is destroyed.
        clear_current_game();
        language_string_table.clear();
        for (Skill& skill : skills)
            skill.clear();
        // Exports land under the user folder and not in the test's working folder, so they are
        // removed separately.
        std::filesystem::remove_all(app_globals.user_folder() + "/Characters");
        Data_test::TearDown();
    }
    Troop& player() { return game.troops[1]; }

    Game game;
};

TEST_F(Character_file, AnExportedCharacterReadsBackTheSame) {
    Troop& troop = player();
    troop.experience = 30000;
    troop.level = 14;
    troop.money = 1234;
    troop.attribute_points = 2;
    troop.skill_points = 3;
    troop.weapon_points = 4;
    for (int a = 0; a < troop_attribute_count; ++a)
        troop.attributes[a] = 9 + a;
    troop.set_skill(0, 7);
    troop.set_skill(1, 10);
    troop.set_skill(2, 4);
    // Proficiencies are written as rounded whole numbers: 60.6 goes out as 61 and comes back as
    // 61.0, not as 60.6.
    for (int p = 0; p < troop_proficiency_count; ++p)
        troop.proficiencies[p] = 60.6f + static_cast<float>(p);
    // The first key has a leading zero, which the text drops, leaving 15 digits. The second has
    // its top bit set, so it must be read as an unsigned 64-bit value.
    troop.face_codes[0][0] = 0x0123456789abcdefull;
    troop.face_codes[0][1] = 0xfedcba9876543210ull;

    const std::string path = character_file_path();
    EXPECT_EQ(path, app_globals.user_folder() + "/Characters/Sir Odo.txt");
    ASSERT_TRUE(export_character(path));
    const std::string text = character_file_text(troop);
    // The 48 characters are the first three lines, 22 + 15 + 11 with their line ends. The name's
    // space is written as an underscore and turned back on import, while the file name keeps the
    // space.
    EXPECT_EQ(text.substr(0, 48), " charfile_version = 1\nname = Sir_Odo\nxp = 30000\n");
    EXPECT_NE(text.find("\npower_strike = 10\nfirst_aid = 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\none_handed_weapons = 61\n"), std::string::npos) << text;
    EXPECT_NE(text.find("face_key_1 = 123456789abcdef\nface_key_2 = fedcba9876543210\n"), std::string::npos);

    // Another name for the same troop, so the checks through troop after the import see only what
    // the file put back.
    Troop& blank = player();
    blank.name = "Someone";
    // The level is not cleared, but import works it out again from the experience, so 30000 has to
    // give 14.
    blank.experience = blank.money = blank.attribute_points = blank.skill_points = blank.weapon_points = 0;
    std::fill(std::begin(blank.attributes), std::end(blank.attributes), 0);
    std::fill(std::begin(blank.skills), std::end(blank.skills), 0u);
    std::fill(std::begin(blank.proficiencies), std::end(blank.proficiencies), 0.0f);
    blank.face_codes[0][0] = blank.face_codes[0][1] = 0;
    ASSERT_TRUE(import_character(path));
    EXPECT_STREQ(troop.name.c_str(), "Sir Odo");
    EXPECT_EQ(troop.experience, 30000);
    EXPECT_EQ(troop.level, 14);
    EXPECT_EQ(troop.money, 1234);
    EXPECT_EQ(troop.attribute_points, 2);
    EXPECT_EQ(troop.skill_points, 3);
    EXPECT_EQ(troop.weapon_points, 4);
    for (int a = 0; a < troop_attribute_count; ++a)
        EXPECT_EQ(troop.attributes[a], 9 + a);
    EXPECT_EQ(troop.get_skill_level(0), 7);
    EXPECT_EQ(troop.get_skill_level(1), 10);
    EXPECT_EQ(troop.get_skill_level(2), 4);
    for (int p = 0; p < troop_proficiency_count; ++p)
        EXPECT_EQ(troop.proficiencies[p], 61.0f + static_cast<float>(p));
    EXPECT_EQ(troop.face_codes[0][0], 0x0123456789abcdefull);
    EXPECT_EQ(troop.face_codes[0][1], 0xfedcba9876543210ull);
}

TEST_F(Character_file, EachKeyFollowsItsImportRule) {
    // Each line is imported alone, and the columns give the whole expected result. Values out of
    // range are clamped, not refused: experience to 0 and 644045999, proficiencies to 0 and 699.
    // Level 2 begins at 601 experience, so 600 still gives level 1. Keys match in either case, and
    // an unknown key or another version number does not make the import fail.
    const struct {
        const char* line;
        int experience, level, trade, first_aid;
        float polearms;
    } cases[] = {
        {"xp = -5", 0, 1, 0, 0, 0},
        {"xp = 700000000", 644045999, 61, 0, 0, 0},
        {"xp = 600", 600, 1, 0, 0, 0},
        {"xp = 601", 601, 2, 0, 0, 0},
        {"trade = 15", 0, 1, 10, 0, 0},
        {"TRADE = 3", 0, 1, 3, 0, 0},
        {"first_aid = 15", 0, 1, 0, 5, 0},
        {"trade = -4", 0, 1, 0, 0, 0},
        {"polearms = 900", 0, 1, 0, 0, 699},
        {"Polearms = -3", 0, 1, 0, 0, 0},
        {" charfile_version = 7\nunknown = 5", 0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A new troop for each case, so a value left by one line cannot hide a failure of the
        // next, and the columns a line does not name must show the constructed defaults.
        Troop troop;
        ASSERT_TRUE(import_character_text(c.line, troop)) << c.line;
        EXPECT_EQ(troop.experience, c.experience) << c.line;
        EXPECT_EQ(troop.level, c.level) << c.line;
        EXPECT_EQ(troop.get_skill_level(0), c.trade) << c.line;
        EXPECT_EQ(troop.get_skill_level(2), c.first_aid) << c.line;
        EXPECT_EQ(troop.proficiencies[2], c.polearms) << c.line;
    }
}

TEST_F(Character_file, NamesCannotLeaveTheFolder) {
    // Dots, slashes, backslashes, colons and line breaks become one underscore each, so "../../."
    // gives seven. An empty or blank name falls back to "character". Bytes of a UTF-8 letter are
    // kept, but in the last case the two-byte letter after 99 characters is dropped whole, since
    // half of it would be invalid text.
    const struct {
        std::string name, file;
    } cases[] = {
        {"Sir Odo", "Sir Odo"},
        {"../../.bashrc", "_______bashrc"},
        {"a/b\\c:d\n", "a_b_c_d_"},
        {"", "character"},
        {"   ", "character"},
        {"\xC3\x89lan", "\xC3\x89lan"},
        {std::string(99, 'x') + "\xC3\x89", std::string(99, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_character_file_name(c.name), c.file) << c.name;

    player().name = "../Evil";
    // The translation filed under the troop's id takes the place of its name in the path until
    // custom_name is set; then the troop's own name is used, cleaned of its dots and slash.
    language_string_table.set_text("trp_player", "Translated");
    EXPECT_EQ(character_file_path(), app_globals.user_folder() + "/Characters/Translated.txt");
    player().custom_name = 1;
    EXPECT_EQ(character_file_path(), app_globals.user_folder() + "/Characters/___Evil.txt");
}

TEST_F(Character_file, ImportRefusesWhatItCannotReadWholeAndChangesNothing) {
    player().money = 77;
    EXPECT_FALSE(import_character(folder + "/missing.txt"));
    EXPECT_EQ(character_import_path(), "") << "no file in either folder";

    std::string big = "money = 5\n";
    // The text ends up ten bytes over the limit and starts with a valid line. Money staying at 77
    // shows that nothing is applied from a file that is refused.
    big.append(character_file_max_size, '#');
    write("big.txt", big);
    EXPECT_FALSE(import_character(folder + "/big.txt"));
    EXPECT_EQ(player().money, 77);

    std::string at_limit = "money = 5\n";
    // Padded with empty lines to exactly the limit, which is still accepted.
    at_limit.append(character_file_max_size - at_limit.size(), '\n');
    write("limit.txt", at_limit);
    EXPECT_TRUE(import_character(folder + "/limit.txt"));
    EXPECT_EQ(player().money, 5);

    // The second folder is searched when the first has no file.
    const std::string second = platform::documents_folder() + "/" + app_globals.title.c_str() + " Characters";
    std::filesystem::create_directories(second);
    // Written by its full path, because write would put it under the test's working folder.
    write_file(second + "/Sir Odo.txt", "money = 9\n");
    EXPECT_EQ(character_import_path(), second + "/Sir Odo.txt");
    // Removed here because TearDown clears only the folder under the user folder.
    std::filesystem::remove_all(second);

    // Without a current game there is no player to read or fill, so even the file that was just
    // imported is refused, and the path is empty.
    clear_current_game();
    EXPECT_FALSE(import_character(folder + "/limit.txt"));
    EXPECT_FALSE(export_character(folder + "/out.txt"));
    EXPECT_EQ(character_file_path(), "");
}

} // namespace
