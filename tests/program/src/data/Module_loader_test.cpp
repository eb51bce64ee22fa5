// The stepwise loader on variants of the bundled module, copied into the test's own program folder.
#include "Bundled_packs_support.h"
#include "Record_test_support.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skin.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"
#include "qor/render/Post_effects.h"
#include "qor/render/qorGraphics_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Fixture that runs the whole loader on a copy of the module Duzeza. A test edits files of the
// copy, calls run() and looks at the fatal message, the recorded steps or the global tables; it
// may call run() several times.
class Module_variant : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        use_module("Variant");
        if (!open_bundled_program_folder()) GTEST_SKIP() << "the content generator is not part of this build";
        reset_clocks();
        config.disable_music = 0;
        config.disable_sound = 0;
    }
    // The tables filled by a load are global and outlive the loader, so they are emptied here;
    // otherwise the next test would start with this one's items, skins and bodies.
    void TearDown() override {
        clear_current_game();
        loader.reset();
        current_module_name.clear();
        current_module_path.clear();
        free_item_kinds();
        skin_table = Skin_table();
        skeleton_bodies.clear();
        resource_manager.clear();
        Data_test::TearDown();
    }

    void use_module(const std::string& name) {
        module = name;
        namespace fs = std::filesystem;
        const fs::path data(SORV_DATA_DIR);
        fs::create_directories(fs::path(folder) / "Modules");
        fs::copy(data / "Modules" / "Duzeza", fs::path(folder) / "Modules" / name,
                 fs::copy_options::recursive);
        // Data is shared by the modules and copied on the first call alone. Without this check a
        // second use_module() in one test would fail, since fs::copy without an overwrite option
        // reports files that already exist as errors.
        if (!fs::exists(fs::path(folder) / "Data"))
            fs::copy(data / "Data", fs::path(folder) / "Data", fs::copy_options::recursive);
        platform::clear_path_cache();
        ASSERT_TRUE(set_current_module(name.c_str()));
    }
    std::string module_file(const char* file) { return folder + "/Modules/" + module + "/" + file; }

    // Runs steps until the end (true) or a fatal error (its message in fatal).
    bool run() {
        constexpr int max_steps = 100000;
        // A new loader per run starts from the first step. statuses and progress are not cleared,
        // so after a second run they hold the steps of both, and an index into them counts from
        // the first.
        loader = std::make_unique<Module_loader>();
        fatal = fatal_message([&] {
            for (int i = 0; i < max_steps; ++i) {
                // Recorded before the step is taken: entry 0 is the state of a new loader, entry 3
                // the state after three steps. The step that returns true ends the run without a
                // further entry.
                statuses.push_back(loader->status_text.c_str());
                progress.push_back(loader->progress());
                if (loader->load_module_step()) return;
            }
        });
        return fatal.empty();
    }

    std::string module;
    std::unique_ptr<Module_loader> loader;
    std::string fatal;
    std::vector<std::string> statuses;
    std::vector<float> progress;
};

TEST_F(Module_variant, StatusKeysComeInOrderAndTheIniTakesOneFramePerEntry) {
    config.disable_music = 1;
    ASSERT_TRUE(run()) << fatal;
    std::vector<std::string> keys;
    for (const std::string& s : statuses) {
        if (s.empty()) continue;
        // The key is cut out from ui_ on, so text in front of it does not matter. A non-empty
        // status without ui_ would make substr throw.
        const std::string key = s.substr(s.find("ui_"));
        // Repeats in a row are folded into one; ui_loading_setting_data is still expected twice
        // because ui_creating_game comes in between.
        if (keys.empty() || keys.back() != key) keys.push_back(key);
    }
    const std::vector<std::string> expected = {"ui_loading_module_info_file",
                                               "ui_processing_ini_file",
                                               "ui_loading_music",
                                               "ui_loading_textures",
                                               "ui_loading_data",
                                               "ui_loading_setting_data",
                                               "ui_creating_game",
                                               "ui_loading_setting_data",
                                               "ui_loading_map_file",
                                               "ui_launching_game",
                                               "ui_finished"};
    EXPECT_EQ(keys, expected);
    const int ini_frames =
        static_cast<int>(std::count_if(statuses.begin(), statuses.end(), [](const std::string& s) {
            return s.find("ui_processing_ini_file") != std::string::npos;
        }));
    // Each entry takes one step, so the count of frames equals the count of entries. The progress
    // check that follows expects two of seven parts done plus one entry's share: with 20 entries
    // that would be 2.05 / 7, about 0.293.
    EXPECT_EQ(ini_frames, module_ini_table.count);
    // Progress climbs through the ini entries in fractions of a step.
    EXPECT_FLOAT_EQ(progress[3], (2.0f + 1.0f / static_cast<float>(module_ini_table.count)) / 7.0f);
    EXPECT_NE(log_text().find("L8 Format is unsupported\n"), std::string::npos);
}

TEST_F(Module_variant, MissingMusicStopsUnlessMusicOrSoundIsOff) {
    std::filesystem::remove(module_file("music.txt"));
    EXPECT_FALSE(run());
    EXPECT_EQ(fatal.rfind("Unable to find module music file ", 0), 0u) << fatal;
    EXPECT_NE(fatal.find("/music.txt"), std::string::npos) << fatal << ": the path looked for is named";
    // One option is on at a time, so either alone must be enough to do without the file. It goes
    // back to 0 before the other is tried.
    for (int* option : {&config.disable_music, &config.disable_sound}) {
        *option = 1;
        EXPECT_TRUE(run()) << fatal;
        *option = 0;
    }
}

TEST_F(Module_variant, AMissingModuleInfoFileIsNamed) {
    std::filesystem::remove(module_file("module.ini"));
    EXPECT_FALSE(run());
    EXPECT_EQ(fatal.rfind("Unable to find module info file ", 0), 0u) << fatal;
    EXPECT_NE(fatal.find("/module.ini"), std::string::npos) << fatal << ": the path looked for is named";
}

TEST_F(Module_variant, OneHundredTwentyNineFactionsAreTooMany) {
    config.disable_music = 1;
    // The file holds as many records as it announces, so the count, one above the limit of 128, is
    // what ends the load, and not a file that stops early.
    std::string text = "factionsfile version 1\n129\n";
    for (int i = 0; i < 129; ++i)
        text += "fac_" + std::to_string(i) + " F 0 0\n 0\n 0\n";
    write_file(module_file("factions.txt"), text);
    EXPECT_FALSE(run());
    EXPECT_EQ(fatal, "Modules/Variant/factions.txt: Too Many Factions: 129 (Max should be 128)");
}

// Damaged copies of the bundled module: whatever the damage, the error names the file it is in.
TEST_F(Module_variant, ADamagedFileIsNamedInItsError) {
    // Bytes of every value, from a fixed seed: a file overwritten with rubbish.
    std::string rubbish(3000, '\0');
    std::uint32_t seed = 12345;
    for (char& c : rubbish) {
        // A linear congruential step that wraps at 32 bits, so the bytes are the same on each run.
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods; bit 0 has period 2. From 12345 the first step gives 2644521496, and the first
        // byte is 0xA0.
        seed = seed * 214013u + 2531011u;
        c = static_cast<char>(seed >> 16);
    }
    const std::string folder_name = "Modules/" + module + "/";
    auto edit = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // damage is a plain function pointer, so its lambdas cannot capture edit; the rows for
    // scenes.txt and skins.txt therefore return the text unchanged and get their damage in the
    // loop. In the troops.txt row, substr(20) drops the 19 characters of "troopsfile version " and
    // a one-digit version, and II takes the digit's place. A %s in said stands for the file's
    // path.
    const struct {
        const char* file;
        std::string (*damage)(const std::string& original, const std::string& rubbish);
        const char* said; // the message, after the file's name where it leads; empty: any that names it
    } cases[] = {
        {"factions.txt", [](const std::string&, const std::string& r) { return r; }, ""},
        {"item_kinds1.txt", [](const std::string&, const std::string& r) { return r; }, ""},
        {"troops.txt", [](const std::string&, const std::string& r) { return r; }, ""},
        {"conversation.txt", [](const std::string&, const std::string& r) { return r; }, ""},
        {"mission_templates.txt", [](const std::string&, const std::string& r) { return r; }, ""},
        {"music.txt", [](const std::string&, const std::string& r) { return r; },
         "Invalid count of tracks in file %s: not a number"},
        {"factions.txt",
         [](const std::string&, const std::string&) { return std::string("factionsfile version 1\n-1\n"); },
         "Invalid count of factions in file %s: not a number"},
        {"factions.txt",
         [](const std::string&, const std::string&) { return std::string("factionsfile version 1\n200\n"); },
         "%s: Too Many Factions: 200 (Max should be 128)"},
        {"troops.txt",
         [](const std::string& t, const std::string&) { return "troopsfile version II" + t.substr(20); },
         "Invalid version in file %s: not a number"},
        {"item_kinds1.txt",
         [](const std::string& t, const std::string&) { return t.substr(0, 20) + "fifteen" + t.substr(22); },
         "Invalid count of item kinds in file %s: not a number"},
        {"map_icons.txt", [](const std::string& t, const std::string&) { return "mapicons" + t.substr(14); },
         "%s: Invalid Map Icons File!"},
        {"scenes.txt", [](const std::string& t, const std::string&) { return t; },
         "%s: Number of passages for site scn_reed_village exceeds 16."},
        {"skins.txt", [](const std::string& t, const std::string&) { return t; },
         "%s: Unable to find face mesh: skin_head_gone"},
    };
    for (const auto& c : cases) {
        const std::string path = folder_name + c.file;
        SCOPED_TRACE(path + " " + c.said);
        // The original is kept and written back at the end of the case, so one file is damaged at
        // a time and an error can be put down to that file.
        const std::string original = read_file(module_file(c.file));
        std::string damaged = c.damage(original, rubbish);
        if (std::string(c.file) == "scenes.txt") damaged = edit(original, "\n 1 1\n", "\n 17 1\n");
        if (std::string(c.file) == "skins.txt") damaged = edit(original, "skin_head\n", "skin_head_gone\n");
        write_file(module_file(c.file), damaged);
        Engine_log.clear();
        EXPECT_FALSE(run());
        if (*c.said) {
            char said[512];
            std::snprintf(said, sizeof said, c.said, path.c_str());
            EXPECT_EQ(fatal, said);
        } else {
            // The message or, for a record reader's, the line before it in the log.
            const std::string log = log_text();
            // The last such line tells what was being read when the load failed. The path is
            // searched from there on, so a mention earlier in the log, from a file that loaded,
            // does not count.
            const std::size_t context = log.rfind("While reading ");
            const bool named = fatal.find(path) != std::string::npos ||
                               (context != std::string::npos && log.find(path, context) != std::string::npos);
            EXPECT_TRUE(named) << fatal << "\n" << log.substr(context == std::string::npos ? 0 : context);
        }
        write_file(module_file(c.file), original);
    }
}

// Every game script, presentation and tableau the engine binds by name is in the bundled module, so
// its start logs no mapping warning; a module without one of them still gets the warning for it.
TEST_F(Module_variant, TheBundledModuleMapsEveryGameCode) {
    config.disable_music = 1;
    const char* const unmapped = "WARNING: UNABLE TO MAP GAME ";
    ASSERT_TRUE(run()) << fatal;
    const std::string log = log_text();
    const std::size_t first = log.find(unmapped);
    EXPECT_EQ(first, std::string::npos) << log.substr(first == std::string::npos ? 0 : first);

    // In record, the newline in front ties the match to the start of a line and the space behind
    // ends the identifier, so a longer name or a use within a line is not taken for the record.
    const struct {
        const char* file;
        const char* record;
        const char* warning;
    } removed[] = {
        {"scripts.txt", "\ngame_get_cheat_mode ", "SCRIPT CODE: game_get_cheat_mode\n"},
        {"presentations.txt", "\nprsnt_game_escape ", "PRESENTATION CODE: prsnt_game_escape\n"},
        {"tableau_materials.txt", "\ntab_game_troop_label_banner ",
         "TABLEAU CODE: tab_game_troop_label_banner\n"},
    };
    for (const auto& r : removed) {
        const std::string text = read_file(module_file(r.file));
        // at is the position of the newline itself: substr(0, at + 1) keeps it and my_ goes right
        // after, so a line that began with game_get_cheat_mode now begins with
        // my_game_get_cheat_mode. The record count and the order of the records stay as they were.
        const std::size_t at = text.find(r.record);
        ASSERT_NE(at, std::string::npos) << r.record;
        // The record keeps its place under a name the engine does not know.
        write_file(module_file(r.file), text.substr(0, at + 1) + "my_" + text.substr(at + 1));
    }
    Engine_log.clear();
    ASSERT_TRUE(run()) << fatal;
    const std::string variant_log = log_text();
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = variant_log.find(unmapped, at)) != std::string::npos; ++at)
        ++warnings;
    // The total must equal the three renamed records, which shows that renaming them cost no other
    // game code its mapping.
    EXPECT_EQ(warnings, std::size(removed)) << variant_log;
    for (const auto& r : removed)
        EXPECT_NE(variant_log.find(std::string(unmapped) + r.warning), std::string::npos) << r.warning;
}

TEST_F(Module_variant, AModuleIniCutShortIsNamed) {
    config.disable_music = 1;
    const std::string ini = read_file(module_file("module.ini"));
    // find gives the start of the first load_resource and 9 more characters are kept, so the file
    // ends in load_reso with no line end.
    write_file(module_file("module.ini"), ini.substr(0, ini.find("load_resource") + 9));
    run();
    const std::string warning =
        "Modules/" + module + "/module.ini: the last line has no line end; the file may have been cut short";
    bool warned = false;
    for (const auto& box : boxes.requests)
        warned = warned || box.text == warning;
    EXPECT_TRUE(warned) << fatal;
}

TEST_F(Module_variant, AnEmptyModuleIniIsNamed) {
    config.disable_music = 1;
    // A file of no bytes and one with a comment alone both yield no pair. process_module_ini by
    // itself gets through an empty table, but the loader treats it as fatal, since no settings or
    // resource packs would be named.
    for (const char* text : {"", "# only a comment\n\n"}) {
        write_file(module_file("module.ini"), text);
        EXPECT_FALSE(run());
        EXPECT_EQ(fatal,
                  "Modules/" + module +
                      "/module.ini holds no settings (is it empty?): the module's settings and resource "
                      "packs are read from it");
    }
}

TEST_F(Module_variant, OptionalFilesMayBeMissingAndRequiredOnesAreNamed) {
    config.disable_music = 1;
    std::filesystem::remove(module_file("info_pages.txt"));
    ASSERT_TRUE(run()) << fatal;
    EXPECT_EQ(current_game->info_page_count, 0);

    std::filesystem::remove(module_file("parties.txt"));
    EXPECT_FALSE(run());
    EXPECT_EQ(fatal, "Unable to open Modules/Variant/parties.txt");
}

TEST_F(Module_variant, TimedScriptsBecomeSimpleTriggersAfterTheFilesOwn) {
    config.disable_music = 1;
    // Three scripts with the intervals 0.5, -1 and 0. The negative one gets no trigger, while 0 is
    // a valid interval, so two triggers are added at the end of the list, for scripts 0 and 2.
    write_file(module_file("scripts.txt"),
               "scriptsfile version 1\n 3\nfirst 0.5\n 0\nsecond -1\n 0\nthird 0\n 0\n");
    ASSERT_TRUE(run()) << fatal;
    const Simple_trigger_list& list = current_game->simple_triggers;
    ASSERT_GE(list.count, 2);
    const Simple_trigger& a = list.triggers[list.count - 2];
    const Simple_trigger& b = list.triggers[list.count - 1];
    EXPECT_EQ(a.interval, 0.5f);
    EXPECT_EQ(b.interval, 0.0f);
    ASSERT_EQ(a.block.count, 1);
    ASSERT_EQ(b.block.count, 1);
    // The trigger's one operation carries the script's position in scripts.txt as its first
    // operand, so the second trigger holds 2 and not 1.
    EXPECT_EQ(a.block.operations[0].operands[0], 0);
    EXPECT_EQ(b.block.operations[0].operands[0], 2);
}

TEST_F(Module_variant, APathLongerThan255CharactersIsNotCut) {
    config.disable_music = 1;
    // 250 characters fit the usual limit of 255 for a single name, while the whole path goes
    // beyond it: Modules/ is 8, the name and its slash 251, particle_systems.txt 20, together 279.
    use_module(std::string(250, 'm'));
    ASSERT_GT(std::string(current_module_path.c_str()).size() + std::strlen("particle_systems.txt"), 255u);
    EXPECT_TRUE(run()) << fatal;
}

TEST_F(Module_variant, SkillsBeyondFortyTwoStayUnreadAndMissingOnesAreCleared) {
    config.disable_music = 1;
    // The order matters: 50 skills fill the 42 places, so in the run with 10, places 10 to 41
    // would keep old entries unless the load clears them.
    for (int count : {50, 10}) {
        std::string text = std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i)
            text += "skl_" + std::to_string(i) + " Skill_" + std::to_string(i) + " 1 10 Text\n";
        write_file(module_file("skills.txt"), text);
        ASSERT_TRUE(run()) << count << ": " << fatal;
        EXPECT_STREQ(skills[count > 42 ? 41 : 9].id.c_str(), count > 42 ? "skl_41" : "skl_9");
        if (count == 10) {
            EXPECT_TRUE(skills[10].id.is_empty());
            EXPECT_EQ(skills[41].flags, skill_flags_not_given);
        }
    }
}

// Another module meets the module's data made anew: nothing of the module before it is left in a table
// or a module.ini value, and the load it starts reads the new module's name and path.
TEST_F(Module_variant, AnotherModuleMeetsTheModulesDataMadeAnew) {
    config.disable_music = 1;
    ASSERT_TRUE(run()) << fatal;
    // These checks make sure that the tables are filled; otherwise the checks for empty ones
    // further down would pass without proving a reset.
    ASSERT_GT(script_table.count, 0);
    ASSERT_FALSE(skin_table.skins.empty());
    ASSERT_FALSE(skills[0].id.is_empty());
    ASSERT_GT(conversation.line_count, 0);
    ASSERT_GT(string_tables.game_string_count, 0);
    ASSERT_GT(module_ini_table.count, 0);
    ASSERT_GT(Game_variables.count, 0);
    ASSERT_FALSE(skeleton_bodies.empty());
    const int first_script_count = script_table.count;
    // What the module's own files do not set again: a text, the conversation's state, a map bound, the
    // shown proficiencies and the diagnostics switch, which outlives the module.
    language_string_table.set_text("only_in_the_first_module", "left over");
    conversation.current_line = 3;
    map_max_x = 400.0f;
    display_wp[2] = 0;
    compatible_module_version = 1040;
    scripted_approach_distance = 3.0f;
    current_face_params.skin = 1;
    give_performance_warnings = 1;

    // The game is ended before the module's tables are freed. Afterwards the current module's name
    // and path are gone too, so a module has to be chosen again before the next run.
    clear_current_game();
    free_module_text_tables();

    EXPECT_TRUE(current_module_name.is_empty());
    EXPECT_TRUE(current_module_path.is_empty());
    EXPECT_EQ(script_table.count, 0);
    EXPECT_FALSE(script_table.scripts);
    // A code without a script is -1, because 0 would mean the first script in the table.
    EXPECT_EQ(script_table.game_script_codes[0], -1);
    EXPECT_TRUE(skin_table.skins.empty());
    EXPECT_TRUE(skills[0].id.is_empty());
    EXPECT_EQ(conversation.line_count, 0);
    EXPECT_TRUE(conversation.lines.empty());
    EXPECT_EQ(conversation.current_line, -1);
    EXPECT_EQ(string_tables.game_string_count, 0);
    EXPECT_EQ(module_ini_table.count, 0);
    EXPECT_EQ(Game_variables.count, 0);
    EXPECT_TRUE(skeleton_bodies.empty());
    EXPECT_TRUE(postfx_params.empty());
    EXPECT_TRUE(ground_specs[0].name.is_empty());
    EXPECT_EQ(language_string_table.find_translation("only_in_the_first_module"), nullptr);
    EXPECT_EQ(map_max_x, 50.0f);
    EXPECT_EQ(display_wp[2], 1);
    EXPECT_EQ(compatible_module_version, 0);
    EXPECT_EQ(scripted_approach_distance, 1.75f);
    EXPECT_EQ(current_face_params.skin, 0);
    EXPECT_EQ(current_face_params.skins, &skin_table);
    EXPECT_EQ(give_performance_warnings, 1);

    use_module("Second");
    ASSERT_TRUE(run()) << fatal;
    EXPECT_STREQ(current_module_name.c_str(), "Second");
    // Second is a copy of the same bundled module, so its script count must match the first one's;
    // scripts added to leftovers would give more.
    EXPECT_EQ(script_table.count, first_script_count);
    EXPECT_FALSE(skin_table.skins.empty());
    EXPECT_EQ(conversation.current_line, -1);
    EXPECT_EQ(language_string_table.find_translation("only_in_the_first_module"), nullptr);
}

// There is no fixture here to reset the globals, so the test saves and restores the graphics
// manager's state and clears the path and the parameter list by itself.
TEST(Postfx_file, AMissingFileGivesTheDefaultSetBitForBit) {
    current_module_path = "no-such-module/";
    Post_effect_state& postfx = graphics_manager.postfx;
    const auto given_before = postfx.given;
    const qorPostfx_params active_before = postfx.active;
    load_postfx_file();
    // The result is copied and the old state put back before the first assertion, because a
    // failing ASSERT_EQ leaves the function at once and the default set would stay active.
    const qorPostfx_params active = postfx.active;
    postfx.given = given_before;
    postfx.active = active_before;
    ASSERT_EQ(postfx_params.size(), 1u);
    const Postfx_params& p = postfx_params[0];
    // The graphics manager runs the set.
    EXPECT_TRUE(active == graphics_postfx_params(p));
    EXPECT_STREQ(p.name.c_str(), "pfx_default");
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(p.tonemap_operator, 0u);
    // The floats are compared by their bits, since EXPECT_FLOAT_EQ would let nearby values pass
    // and a plain comparison treats 0 and -0 as equal. As floats, 0x3F800000 is 1.0 and 0x43000000
    // is 128.0.
    const std::uint32_t bits[3][4] = {{0x43000000, 0x3F800000, 0x3F800000, 0x3F800000},
                                      {0x3F828F5C, 0x3FAFAE14, 0x3F8786C2, 0x3F52D0E5},
                                      {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}};
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(p.params[v][i]), bits[v][i]) << v << " " << i;
    postfx_params.clear();
    current_module_path.clear();
}

} // namespace
