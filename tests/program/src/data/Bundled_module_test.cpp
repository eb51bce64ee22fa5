// The module the program ships with loads cleanly through the same code paths the game uses.
#include "Bundled_packs_support.h"
#include "Data_test_support.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Module_settings.h"

#include <filesystem>

namespace {

// Runs each test in a program folder built from the bundled content, with the default module
// selected. The tables it fills are globals, so they are emptied again after each test.
class Bundled_module : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        // The base SetUp has to run first, because the folder is laid out in whatever the working
        // folder is at this point. A build without the generator skips the test instead of failing
        // it.
        if (!open_bundled_program_folder()) GTEST_SKIP() << "the content generator is not part of this build";
        ASSERT_TRUE(set_current_module(default_module_name));
    }
    // GoogleTest also calls this when SetUp skipped or failed, so every step must cope with state
    // that was never filled. The base class is torn down last, after the globals are emptied.
    void TearDown() override {
        module_ini_table.clear();
        Game_variables.clear();
        language_string_table.clear();
        current_language_code.clear();
        module_settings.set_defaults();
        current_module_name.clear();
        current_module_path.clear();
        resource_manager.clear();
        Data_test::TearDown();
    }
};

TEST_F(Bundled_module, IsFoundAndItsSettingsApplyWithoutComplaint) {
    qorString names[max_module_count];
    int count = 0;
    list_module_folders(names, count);
    ASSERT_GE(count, 1);
    EXPECT_TRUE(module_exists("Duzeza"));

    // The file name is appended directly, so current_module_path must already end in a separator.
    std::FILE* file = open_game_file(std::string(current_module_path.c_str()) + "module.ini", "r");
    ASSERT_NE(file, nullptr);
    module_ini_table.read_file(file, "module.ini");
    std::fclose(file);
    // Reading only fills the table; the settings take effect here, entry by entry, which is why
    // the file can be closed beforehand.
    for (int i = 0; i < module_ini_table.count; ++i)
        process_module_ini(i);

    EXPECT_EQ(log_text().find("Unrecognized"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("compatibility"), std::string::npos) << "declared compatible";
    // The two checks above look for text that must be absent and would also pass on an empty log.
    // This closing line shows that processing ran to its end.
    EXPECT_NE(log_text().find("} //Processing Ini File Finished"), std::string::npos);
    EXPECT_TRUE(boxes.requests.empty());

    const Module_settings& s = module_settings;
    EXPECT_STREQ(s.module_name.c_str(), "Duzeza");
    // Values whose zero would switch a rule off.
    for (float v : {s.armor_soak_factor_against_cut, s.armor_soak_factor_against_pierce,
                    s.armor_soak_factor_against_blunt, s.armor_reduction_factor_against_cut,
                    s.armor_reduction_factor_against_pierce, s.armor_reduction_factor_against_blunt,
                    s.air_friction_arrow, s.air_friction_bullet, s.time_multiplier, s.seeing_range,
                    s.damage_interrupt_attack_threshold, map_max_x - map_min_x})
        EXPECT_GT(v, 0.0f);
    EXPECT_GE(s.player_xp_multiplier, 1.0f);
    EXPECT_GT(s.base_companion_limit, 0);
    EXPECT_NE(s.can_crouch, 0);
    EXPECT_GT(module_version, 0);
}

TEST_F(Bundled_module, GameVariablesAndTextsLoad) {
    load_game_variables();
    EXPECT_GT(Game_variables.count, 0);
    EXPECT_FLOAT_EQ(scripted_approach_distance, 1.75f);
    EXPECT_GE(Game_variables.get_float("new_buffer_size_regular_static"), 131072.0f);

    language_string_table.clear();
    // The empty path loads the program's own texts, and the module's are loaded over them with no
    // clear in between. So ui_play changes from "Play" to "Ride out", while ui_quit must still
    // answer "Quit".
    load_language_files("");
    EXPECT_STREQ(current_language_code.c_str(), "en");
    EXPECT_STREQ(language_string_table.get_text("ui_play").c_str(), "Play");
    load_language_files(current_module_path.c_str());
    EXPECT_STREQ(language_string_table.get_text("ui_play").c_str(), "Ride out");
    EXPECT_STREQ(language_string_table.get_text("ui_quit").c_str(), "Quit");
    // The texts of the configuration dialog name what the program runs on.
    EXPECT_STREQ(language_string_table.get_text("ui_cancel").c_str(), "Cancel");
    EXPECT_STREQ(language_string_table.get_text("ui_directx_7").c_str(), "OpenGL (simple)");
    EXPECT_STREQ(language_string_table.get_text("ui_directx_9").c_str(), "OpenGL");
    EXPECT_STREQ(language_string_table.get_text("ui_module_welcome").c_str(),
                 "Welcome to Duzeza, a land of reed marshes and salt roads.");
}

// The video screen's overall quality stands right of its scrolling rows and wholly on the screen: its
// label, its drop-down and the list that opens from it, and the performance text under them.
TEST_F(Bundled_module, TheVideoScreensOverallQualityFitsTheScreen) {
    load_game_variables();
    const auto var = [](const char* name) { return Game_variables.get_float(name); };
    const float panel_right = 0.76f; // the rows' panel, (0, 0.05) by (0.76, 0.6)
    const float combo = var("graphics_options_overall_combo_posx");
    // The layout values are floats, so the small tolerance keeps rounding from failing an edge
    // that lies exactly on 0.76 or 1.
    EXPECT_GE(combo, panel_right - 1e-6f);
    EXPECT_LE(combo + var("combobox_button_size_x"), 1.0f + 1e-6f) << "the drop-down";
    // The list is placed relative to the drop-down, so its right edge is the sum of the
    // drop-down's position, the list's offset and its width.
    EXPECT_LE(combo + var("combobox_child_button_position_x") + var("combobox_child_button_size_x"),
              1.0f + 1e-6f)
        << "its open list";
    for (const char* text : {"graphics_options_overall_label_posx", "graphics_options_performance_posx"}) {
        EXPECT_GE(var(text), panel_right - 1e-6f) << text;
        // Together with the check above, this leaves each text a start between 0.76 and 0.81,
        // since 0.81 + 0.19 = 1.
        EXPECT_LE(var(text) + 0.19f, 1.0f + 1e-6f) << text;
    }
}

} // namespace
