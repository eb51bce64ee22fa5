/*
 * Checks how language files fill the table of translated texts and how other code reads it. A load
 * settles the language code, from a language.txt or else from the registry setting or English, and
 * reads the files in that language's folder; loading the module's folder after the game's lets its
 * texts replace the earlier ones. Game and quick strings, record texts and the application host
 * look their keys up in the same table. The table, the code, the registry setting and the user
 * copies outlast a test, so the fixture clears them before and after.
 */
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/String_tables.h"

#include "Data_test_support.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Language_table : public Data_test {
  protected:
    // A user copy of language.txt left over from before would win over the one a test writes in
    // the working folder.
    void SetUp() override {
        Data_test::SetUp();
        language_string_table.clear();
        current_language_code.clear();
        remove_user_language_files();
        registry_settings.write_string("Language", "");
    }
    void TearDown() override {
        language_string_table.clear();
        current_language_code.clear();
        language_is_russian = false;
        remove_user_language_files();
        registry_settings.write_string("Language", "");
        Data_test::TearDown();
    }
    // fs::remove returns false for a file that is not there and does not throw, so this can run
    // when no copy was made.
    void remove_user_language_files() {
        fs::remove(documents_copy());
        fs::remove(app_globals.app_data_user_folder() + "/language.txt");
    }
    std::string documents_copy() const { return app_globals.user_folder() + "/language.txt"; }
    std::string text(const char* key) const { return language_string_table.get_text(key).c_str(); }
};

TEST_F(Language_table, KeysHashIntoTheirBuckets) {
    // A one-letter key lands on its character code, 97 for "a", but the byte \xE9 lands on 588 and
    // not on 233. The last two keys would show a change in how bytes above 127 enter the hash.
    const std::pair<const char*, int> cases[] = {{"", 0},           {"a", 97},     {"ab", 2250},
                                                 {"ui_play", 3210}, {"\xE9", 588}, {"trp_\xC3\xA9lan", 211}};
    for (const auto& [key, bucket] : cases)
        EXPECT_EQ(Language_string_table::hash_key(key), bucket) << key;
}

TEST_F(Language_table, EachMissNamesItsOwnKey) {
    EXPECT_EQ(text("ui_play"), "STR NOT FOUND: ui_play");
    const qorString first = language_string_table.get_text("ui_a");
    const qorString second = language_string_table.get_text("ui_b");
    EXPECT_STREQ(first.c_str(), "STR NOT FOUND: ui_a");
    EXPECT_STREQ(second.c_str(), "STR NOT FOUND: ui_b");
    // The two look-ups report a miss differently: get_text gives a message with the key,
    // find_translation gives nullptr, which lets a caller use its own text.
    EXPECT_EQ(language_string_table.find_translation("ui_a"), nullptr);

    language_string_table.set_text("ui_a", "Alpha");
    language_string_table.set_text("ui_a", "Again");
    EXPECT_EQ(text("ui_a"), "Again");
    EXPECT_EQ(language_string_table.bucket(Language_string_table::hash_key("ui_a")).keys.size(), 1u);
}

TEST_F(Language_table, LinesOfALanguageFileBecomeKeysAndTexts) {
    write("language.txt", "en");
    // The first bar divides key from text, so "ui_bars|a|b" gives "a|b", and a line with no bar
    // gives nothing. Quotes around a whole text are dropped, while inner ones and a lone one stay.
    // A byte order mark is skipped at the start of the file, but on a later line it is part of the
    // key.
    write("languages/en/ui.csv", "\xEF\xBB\xBFui_first|First\n"
                                 "\"ui_quoted\"|\"Quoted text\"\n"
                                 "ui_plain|Plain \"inner\" text\n"
                                 "a line without a bar\n"
                                 "ui_bars|a|b\n"
                                 "ui_empty|\n"
                                 "\"k|\"\n"
                                 "ui_windows|Line end of Windows\r\n"
                                 "\xEF\xBB\xBFui_late_mark|Kept\n"
                                 "ui_last|No final line feed");
    load_language_files("");
    const std::pair<const char*, const char*> cases[] = {
        {"ui_first", "First"},
        {"ui_quoted", "Quoted text"},
        {"ui_plain", "Plain \"inner\" text"},
        {"ui_bars", "a|b"},
        {"ui_empty", ""},
        {"k", "\""},
        {"ui_windows", "Line end of Windows"},
        {"\xEF\xBB\xBFui_late_mark", "Kept"},
        {"ui_last", "No final line feed"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(text(key), expected) << key;
    EXPECT_EQ(language_string_table.find_translation("ui_late_mark"), nullptr);
}

TEST_F(Language_table, TheModulesTextReplacesTheGames) {
    write("language.txt", "de\n");
    write("languages/de/a.csv", "ui_shared|Spiel\nui_game|Nur Spiel\n");
    write("languages/de/b.csv", "ui_game|Zweite Datei\n");
    write("Modules/Mine/languages/de/module.csv", "ui_shared|Modul\n");
    load_language_files("");
    EXPECT_EQ(text("ui_shared"), "Spiel");
    // Adds to the table without clearing it: the module's ui_shared replaces the game's, and
    // ui_game is still there.
    load_language_files("Modules/Mine/");
    EXPECT_STREQ(current_language_code.c_str(), "de");
    EXPECT_EQ(text("ui_shared"), "Modul");
    EXPECT_EQ(text("ui_game"), "Zweite Datei") << "files are read in name order";
}

// A reload starts the table afresh: a text of the language before is gone, the game's files are read and
// then the current module's, and the game and quick strings show the texts now loaded.
TEST_F(Language_table, AReloadReadsTheGameAndTheModuleAfreshAndTranslatesTheStrings) {
    write("language.txt", "de\n");
    write("languages/de/a.csv", "ui_shared|Spiel\nstr_gate|Das Tor\n");
    write("Modules/Mine/languages/de/module.csv", "ui_shared|Modul\nqstr_Rain|Regen\n");
    language_string_table.set_text("ui_before", "Vorher");
    language_string_table.set_text("str_gate", "Old gate");
    const qorString saved_module_path = current_module_path;
    current_module_path = "Modules/Mine/";
    // The text starts out equal to the own text, so a German text seen later must come from the
    // reload.
    const auto make_string = [](const char* id, const char* own) {
        auto table = std::make_unique<Game_string[]>(1);
        table[0].id = id;
        table[0].own_text = own;
        table[0].text = own;
        return table;
    };
    string_tables.game_strings = make_string("str_gate", "The gate");
    string_tables.game_string_count = 1;
    string_tables.quick_strings = make_string("qstr_Rain", "Rain");
    string_tables.quick_string_count = 1;

    reload_language_tables();
    EXPECT_EQ(language_string_table.find_translation("ui_before"), nullptr);
    EXPECT_EQ(text("ui_shared"), "Modul") << "the module's files come after the game's";
    EXPECT_EQ(text("str_gate"), "Das Tor");
    EXPECT_STREQ(string_tables.game_strings[0].text.c_str(), "Das Tor");
    EXPECT_STREQ(string_tables.quick_strings[0].text.c_str(), "Regen");

    // The path and string_tables are global. The counts must return to 0 along with the arrays, or
    // a later reload would walk entries that are gone. The checks above are EXPECT, which go on
    // after a failure, so these lines are still reached.
    current_module_path = saved_module_path;
    string_tables.game_strings.reset();
    string_tables.game_string_count = 0;
    string_tables.quick_strings.reset();
    string_tables.quick_string_count = 0;
}

TEST_F(Language_table, TheCodeComesFromTheFirstLanguageFileFound) {
    // Working folder only: the code is taken and a user copy is made of it.
    write("language.txt", "ru\nsecond line\n");
    // Only the first line names the language, and the user copy gets that code alone, without a
    // line end.
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "ru");
    EXPECT_TRUE(language_is_russian);
    EXPECT_EQ(read_file(documents_copy()), "ru");

    // A copy in the application data folder comes before the working folder's, and is not copied.
    fs::remove(documents_copy());
    // The copy made by the first load had to be removed before this, since it would be found
    // first.
    write_file(app_globals.app_data_user_folder() + "/language.txt", "nl");
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "nl");
    EXPECT_FALSE(fs::exists(documents_copy()));

    // The documents copy comes first of all.
    write_file(documents_copy(), "fr\r\n");
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "fr");
    EXPECT_EQ(read_file(documents_copy()), "fr\r\n") << "an existing copy is left alone";
    language_string_table.clear();
    EXPECT_FALSE(language_is_russian);
}

TEST_F(Language_table, WithoutAUsableFileTheRegistryOrEnglishDecides) {
    load_language_files("");
    // With no file and an empty registry value the code is English, and no user copy is written
    // for it.
    EXPECT_STREQ(current_language_code.c_str(), "en");
    EXPECT_FALSE(fs::exists(documents_copy()));

    registry_settings.write_string("Language", "it");
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "it");

    // A code that would lead out of the languages folder counts as none.
    write("language.txt", "../../etc");
    write("etc/x.csv", "ui_x|escaped\n");
    // The code in the file is refused and the search goes on to the registry, where "it" is still
    // set.
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "it");
    EXPECT_EQ(language_string_table.find_translation("ui_x"), nullptr);
}

// The record texts read the table itself, with no application host installed.
TEST_F(Language_table, RecordTextsFallBackToTheirOwnText) {
    language_string_table.set_text("trp_smith_pl", "Schmiede");
    const qorString id("trp_smith"), own("Smiths");
    EXPECT_STREQ(find_translation(id, "_pl"), "Schmiede");
    EXPECT_STREQ(find_translation("trp_smith_pl"), "Schmiede");
    EXPECT_EQ(find_translation("trp_smith"), nullptr);
    EXPECT_EQ(find_translation(nullptr), nullptr);
    EXPECT_STREQ(translated_text(id, "_pl", own), "Schmiede");
    // With an empty suffix the key is trp_smith, which has no entry, so the own text comes back.
    EXPECT_STREQ(translated_text(id, "", own), "Smiths");
    language_string_table.clear();
    EXPECT_STREQ(translated_text(id, "_pl", own), "Smiths");
}

TEST_F(Language_table, TemplateTextsMarkUntranslatedAndKeepUntranslatable) {
    language_string_table.set_text("itm_axe", "Hache");
    struct Case {
        const char* own;
        const char* id;
        bool own_name_kept;
        const char* expected;
    };
    // A text that starts with {!} comes back unchanged, even for itm_axe, which has a translation.
    // {***} marks a text left in its own wording: the horse has no translation, and with
    // own_name_kept the Red Axe Band keeps its name although its id has one.
    const Case cases[] = {
        {"{!}Debug troop", "trp_debug", false, "{!}Debug troop"},
        {"{!}Axe", "itm_axe", false, "{!}Axe"},
        {"Axe", "itm_axe", false, "Hache"},
        {"Horse", "itm_horse", false, "Horse{***}"},
        {"Red Axe Band", "itm_axe", true, "Red Axe Band{***}"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(language_template_text(qorString(c.own), qorString(c.id), "", c.own_name_kept).c_str(),
                     c.expected)
            << c.own;
}

// The engine's own look-ups (its "{playername}" template, the device texts) still ask the host.
TEST_F(Language_table, TheCoreSeesTheTableThroughTheGameDataHost) {
    // Locals are destroyed in reverse order, so installed ends before data_host, the host it was
    // given.
    Game_data_app_host data_host;
    Scoped_app_host installed{data_host};
    language_string_table.set_text("itm_axe_pl", "Axes");
    current_language_code = "tr";
    EXPECT_STREQ(app_host().find_translation("itm_axe_pl"), "Axes");
    // A miss reaches the core as a null pointer, not as the message that get_text makes.
    EXPECT_EQ(app_host().find_translation("itm_sword"), nullptr);
    EXPECT_STREQ(app_host().language_code(), "tr");
}

} // namespace
