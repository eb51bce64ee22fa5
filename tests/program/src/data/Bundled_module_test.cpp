// The module the program ships with loads cleanly through the same code paths the game uses.
#include "Data_test_support.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

class Bundled_module : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        ASSERT_TRUE(set_current_module(default_module_name));
    }
    void TearDown() override {
        module_ini_table.clear();
        Game_variables.clear();
        language_string_table.clear();
        current_language_code.clear();
        module_settings.set_defaults();
        current_module_name.clear();
        current_module_path.clear();
        Data_test::TearDown();
    }
};

TEST_F(Bundled_module, IsFoundAndItsSettingsApplyWithoutComplaint) {
    qorString names[max_module_count];
    int count = 0;
    list_module_folders(names, count);
    ASSERT_GE(count, 1);
    EXPECT_TRUE(module_exists("Duzeza"));

    std::FILE* file = open_game_file(std::string(current_module_path.c_str()) + "module.ini", "r");
    ASSERT_NE(file, nullptr);
    module_ini_table.read_file(file, "module.ini");
    std::fclose(file);
    for (int i = 0; i < module_ini_table.count; ++i)
        process_module_ini(i);

    EXPECT_EQ(log_text().find("Unrecognized"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("compatibility"), std::string::npos) << "declared compatible";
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
    EXPECT_EQ(app_globals.replicated_agent_field_count, 29);
    EXPECT_GT(module_version, 0);
}

// The map camera's target is held inside the module's bounds and its zoom below map_max_distance: at the
// widest zoom, turned any way, on a screen as wide as 16:9, the ground it shows must lie on the map mesh,
// never on the black beyond its edge.
TEST_F(Bundled_module, TheMapCameraNeverLooksPastTheMapsEdge) {
    std::FILE* file = open_game_file(std::string(current_module_path.c_str()) + "module.ini", "r");
    ASSERT_NE(file, nullptr);
    module_ini_table.read_file(file, "module.ini");
    std::fclose(file);
    for (int i = 0; i < module_ini_table.count; ++i)
        process_module_ini(i);

    // The map mesh's extent: its vertex count, then one "x y z" line a vertex.
    std::ifstream map(std::string(current_module_path.c_str()) + "map.txt");
    int vertices = 0;
    ASSERT_TRUE(map >> vertices);
    ASSERT_GT(vertices, 0);
    float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
    for (int v = 0; v < vertices; ++v) {
        float p[3] = {};
        ASSERT_TRUE(map >> p[0] >> p[1] >> p[2]);
        for (int a = 0; a < 2; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }

    // The camera at the widest zoom: pitched down by its elevation, 40 degrees of vertical view; how far
    // from the target the screen's corners meet the ground.
    const Module_settings& s = module_settings;
    const double zoom = s.map_max_distance;
    const double pitch =
        std::clamp(zoom * 0.028 + 0.23, double(s.map_min_elevation), double(s.map_max_elevation));
    const double height = zoom * std::sin(pitch), back = zoom * std::cos(pitch);
    const double up_half = std::tan(0.6981317 / 2), side_half = up_half * 16.0 / 9.0;
    double reach = 0;
    for (const double u : {-1.0, 1.0})
        for (const double v : {-1.0, 1.0}) {
            // Forward (0, cos, -sin), up (0, sin, cos), right (1, 0, 0).
            const double d[3] = {u * side_half, std::cos(pitch) + v * up_half * std::sin(pitch),
                                 -std::sin(pitch) + v * up_half * std::cos(pitch)};
            ASSERT_LT(d[2], 0.0) << "the screen's corner sees the horizon at the widest zoom";
            const double t = height / -d[2];
            reach = std::max(reach, std::hypot(t * d[0], -back + t * d[1]));
        }
    EXPECT_LE(map_max_x + reach, high[0]) << "reach " << reach;
    EXPECT_GE(map_min_x - reach, low[0]) << "reach " << reach;
    EXPECT_LE(map_max_y + reach, high[1]) << "reach " << reach;
    EXPECT_GE(map_min_y - reach, low[1]) << "reach " << reach;
}

TEST_F(Bundled_module, GameVariablesAndTextsLoad) {
    load_game_variables();
    EXPECT_GT(Game_variables.count, 0);
    EXPECT_FLOAT_EQ(scripted_approach_distance, 1.75f);
    EXPECT_GE(Game_variables.get_float("new_buffer_size_regular_static"), 131072.0f);

    language_string_table.clear();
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

} // namespace
