// The translation templates: which record texts reach which file, the marking of untranslated texts,
// and a file that cannot be written named as a failure.
#include "Record_test_support.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Translation_templates.h"
#include "program/src/data/Troop.h"
#include "qor/core/App_globals.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Exports translation templates from record tables filled by hand, and in the last test from the
// bundled module, then compares the files that appear in new_language. The record tables are
// globals that export_translation_templates reads together with the current game, so a test fills
// them, lends its own Game and then exports. Keys count across all files of one export, which
// makes the order in which tables are written visible in the results. The tables are cleared
// before and after each test so that no record leaks into the next.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Owns the Game that the tests lend out as the current one, and works in the temporary folder of
// Data_test.
class Translation_templates : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        clear_tables(); // another test's module may have left its records
    }
    void TearDown() override {
        clear_tables();
        // The bundled module test sets the current module, which would otherwise stay selected for
        // later tests.
        current_module_name.clear();
        current_module_path.clear();
        Data_test::TearDown();
    }
    void clear_tables() {
        // The current game is let go first: it is lent from this fixture's own member and must not
        // be referred to once the fixture is gone.
        clear_current_game();
        language_string_table.clear();
        free_item_kinds();
        conversation.lines.clear();
        game_menus.reset();
        game_menu_count = 0;
        party_templates.reset();
        party_template_count = 0;
        string_tables = String_tables();
        for (Skill& skill : skills)
            skill.clear();
    }

    // A small game: the player, a translated troop, a troop renamed in play, one not to be translated,
    // and a troop whose id an item kind shares.
    void make_game() {
        game.troop_count = 5;
        game.troops = std::make_unique<Troop[]>(5);
        const char* rows[5][3] = {{"trp_player", "Player", "Players"},
                                  {"trp_knight", "Knight", "Knights"},
                                  {"trp_hero", "Odo", "Odos"},
                                  {"trp_hidden", "{!}Dummy", "{!}Dummies"},
                                  {"shared", "Shared troop", "Shared troops"}};
        for (int i = 0; i < 5; ++i) {
            game.troops[i].id = rows[i][0];
            game.troops[i].name = rows[i][1];
            game.troops[i].plural_name = rows[i][2];
        }
        // The hero has both a name given in play and a translation, so the export shows which one
        // wins: Odo is written, not Held.
        game.troops[2].custom_name = 1;
        // The player troop is left out of the template, so no trp_player line is expected below.
        game.player_troop = 0;
        item_kind_count = 1;
        item_kinds = std::make_unique<Item_kind[]>(1);
        // The same id as the last troop gives the same translation keys, and one export may write
        // a key once.
        item_kinds[0].id = "shared";
        item_kinds[0].name = "Shared item";
        item_kinds[0].plural_name = "Shared items";
        conversation.lines.resize(3);
        // Two lines share the id dlga_hello with different texts; the first one is to be kept.
        const char* dialogs[3][2] = {
            {"dlga_hello", "Hello."}, {"dlga_hello", "Hello again."}, {"dlga_bye", "Bye."}};
        for (int i = 0; i < 3; ++i) {
            conversation.lines[i].id = dialogs[i][0];
            conversation.lines[i].text = dialogs[i][1];
        }
        // The knight's singular gets a translation but its plural does not, since the plural has
        // its own key, trp_knight_pl.
        language_string_table.set_text("trp_knight", "Ritter");
        language_string_table.set_text("trp_hero", "Held");
        lend_current_game(&game);
    }

    // A file that does not exist reads as empty text here, so tests that care about the difference
    // ask fs::exists.
    std::string file(const char* name) const { return read_text(fs::path(folder) / "new_language" / name); }

    Game game;
};

TEST_F(Translation_templates, DefaultModeWritesTheShownTextOnceForEachKey) {
    make_game();
    // Starts with leftover text, because a successful export must empty the string and not just
    // leave it alone.
    std::string failed = "stale";
    ASSERT_TRUE(export_translation_templates(false, failed));
    EXPECT_EQ(failed, "");
    EXPECT_EQ(file("troops.csv"), "trp_knight|Ritter\n"
                                  "trp_knight_pl|Knights\n"
                                  "trp_hero|Odo\n"
                                  "trp_hero_pl|Odos\n"
                                  "shared|Shared troop\n"
                                  "shared_pl|Shared troops\n");
    EXPECT_EQ(file("item_kinds.csv"), "") << "the troop wrote the shared keys first";
    EXPECT_EQ(file("dialogs.csv"), "dlga_hello|Hello.\ndlga_bye|Bye.\n");
    // These four are created even when their tables hold nothing to write, while the four below
    // are skipped when there are no records.
    for (const char* always : {"item_modifiers.csv", "skins.csv", "skills.csv", "game_menus.csv"})
        EXPECT_TRUE(fs::exists(fs::path(folder) / "new_language" / always)) << always;
    for (const char* empty_table : {"parties.csv", "factions.csv", "quests.csv", "game_strings.csv"})
        EXPECT_FALSE(fs::exists(fs::path(folder) / "new_language" / empty_table)) << empty_table;

    // The written keys are forgotten: a second export writes the same files again.
    ASSERT_TRUE(export_translation_templates(false, failed));
    EXPECT_EQ(file("dialogs.csv"), "dlga_hello|Hello.\ndlga_bye|Bye.\n");
}

TEST_F(Translation_templates, MarkingModeMarksOnlyUntranslatedTexts) {
    make_game();
    std::string failed;
    ASSERT_TRUE(export_translation_templates(true, failed));
    // The mark goes on texts without a translation in use. Knight is shown as Ritter and stays
    // unmarked; Odo is marked although trp_hero has a translation, because the name given in play
    // hides it.
    EXPECT_EQ(file("troops.csv"), "trp_knight|Ritter\n"
                                  "trp_knight_pl|Knights{***}\n"
                                  "trp_hero|Odo{***}\n"
                                  "trp_hero_pl|Odos{***}\n"
                                  "shared|Shared troop{***}\n"
                                  "shared_pl|Shared troops{***}\n");
}

TEST_F(Translation_templates, WithoutAGameNothingIsWritten) {
    std::string failed;
    // False means there was no game to export. A file that could not be written is reported
    // differently, by true together with its name in the string.
    EXPECT_FALSE(export_translation_templates(false, failed));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "new_language"));
}

TEST_F(Translation_templates, AFileThatCannotBeWrittenIsNamedAndTheOthersAreWritten) {
    make_game();
    // A folder bearing the file's name makes opening troops.csv for writing fail, while the other
    // files can still be created beside it.
    fs::create_directories(fs::path(folder) / "new_language" / "troops.csv" / "in_the_way");
    std::string failed;
    ASSERT_TRUE(export_translation_templates(false, failed));
    EXPECT_EQ(failed, "new_language/troops.csv");
    EXPECT_EQ(file("dialogs.csv"), "dlga_hello|Hello.\ndlga_bye|Bye.\n");
    EXPECT_EQ(file("item_kinds.csv"), "") << "the troops' keys count as written even though the file failed";

    // The second case blocks the folder itself with a plain file. No template can be written then,
    // and the folder is named in place of a single file.
    fs::remove_all(fs::path(folder) / "new_language");
    write("new_language", "a file where the folder belongs");
    EXPECT_TRUE(export_translation_templates(false, failed));
    EXPECT_EQ(failed, "new_language");
}

TEST_F(Translation_templates, TheTemplateLineSkipsRepeatsAndUntranslatableTexts) {
    std::string out;
    // The order of the cases matters. The {!} text is refused without using up its key, so k can
    // still be written with the next text and is then refused as a repeat. The marker must be
    // complete: {! without the closing brace is ordinary text.
    const struct {
        const char* key;
        const char* text;
        bool written;
    } cases[] = {{"k", "{!}x", false}, {"k", "kept", true}, {"k", "again", false}, {"k2", "{!", true}};
    for (const auto& c : cases)
        EXPECT_EQ(language_string_table.write_template_line(out, c.key, c.text), c.written)
            << c.key << c.text;
    EXPECT_EQ(out, "k|kept\nk2|{!\n");
    // Once the written keys are forgotten, k is accepted again.
    language_string_table.clear_exported();
    EXPECT_TRUE(language_string_table.write_template_line(out, "k", "new"));
}

// Every record file of the bundled module: no "{!}" text anywhere, no key in two lines, and in marking
// mode every line either translated or marked.
TEST_F(Translation_templates, TheBundledCampaignGivesCleanTemplates) {
    // The loaders find their files relative to the current directory. The path cache is emptied
    // after each change of directory, because paths found from the old one no longer apply.
    fs::current_path(SORV_DATA_DIR);
    platform::clear_path_cache();
    ASSERT_TRUE(set_current_module("Duzeza"));
    load_data_tables();
    // Item kinds, factions and skills come before the troops: reading troops checks their item
    // kinds and factions against those tables and caps skills at their maximum levels.
    load_item_kinds_file();
    load_factions_file(game);
    load_skills_file();
    load_troops_file(game);
    load_quests_file(game);
    load_info_pages_file(game);
    load_menus_file();
    load_strings_file();
    load_quick_strings_file();
    load_party_templates_file();
    load_conversation_file();
    // Back to the test's folder before exporting, or new_language would be created among the
    // bundled data.
    fs::current_path(folder);
    platform::clear_path_cache();
    lend_current_game(&game);

    for (const bool mark : {false, true}) {
        std::string failed;
        ASSERT_TRUE(export_translation_templates(mark, failed));
        EXPECT_EQ(failed, "");
        // One map for all files of an export, so a key repeated in another file is found as well
        // as one repeated in the same file.
        std::map<std::string, std::string> seen; // key -> file
        for (const auto& entry : fs::directory_iterator(fs::path(folder) / "new_language")) {
            std::istringstream lines(read_text(entry.path()));
            for (std::string line; std::getline(lines, line);) {
                // The first bar separates key and text; later ones belong to the text.
                const std::size_t bar = line.find('|');
                ASSERT_NE(bar, std::string::npos) << line;
                const std::string key = line.substr(0, bar), text = line.substr(bar + 1);
                EXPECT_NE(text.rfind("{!}", 0), 0u) << line;
                const auto [at, fresh] = seen.emplace(key, entry.path().filename().string());
                EXPECT_TRUE(fresh) << key << " in " << at->second << " and " << entry.path().filename();
                if (mark && !language_string_table.find_translation(key.c_str())) {
                    // The length is tested first, because size() - 5 would wrap round for a
                    // shorter text and compare would throw.
                    EXPECT_TRUE(text.size() >= 5 && text.compare(text.size() - 5, 5, "{***}") == 0) << line;
                }
            }
        }
        // Without this, an export of no lines would pass every check in the loop.
        EXPECT_GT(seen.size(), 100u) << "the module's records reached the templates";
    }
}

} // namespace
