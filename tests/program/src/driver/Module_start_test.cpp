// The first module's start: the core packs, the language the files name before the font that takes its
// factor from it, then the UI and every game window with the start-up window on top.
#include "program/src/driver/Module_start.h"

#include "platform/system/Path_resolver.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Game_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Empty_packs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The resource packs loaded so far, as the log names them ("CommonRes/core_shaders", ...).
std::vector<std::string> module_start_packs() {
    std::vector<std::string> packs;
    const std::string log = Engine_log.buffer.c_str();
    const std::string mark = "Resource pack loaded: ";
    // The search resumes one character past the last match, so every occurrence of the mark is
    // found in log order; the loop ends when find gives npos.
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        // The name runs to the end of its line. If the log stops without a newline, find gives
        // npos and substr cuts the oversized count at the end of the log.
        packs.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return packs;
}

// Gives the test a temporary working folder holding a font file and empty core packs, and puts the
// shared globals back afterwards.
class Module_start : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() /
                  ("module_start_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // An ofstream does not create folders, so Data must exist before the font file is opened;
        // this call makes folder_ as well.
        std::filesystem::create_directories(folder_ / "Data");
        std::ofstream(folder_ / "Data/font_data.xml") << "<font font_size='60'/>";
        write_empty_core_packs(folder_ / "CommonRes");
        // Relative paths such as "Modules/M/" now resolve inside folder_. The path cache is
        // cleared after the move, here and in TearDown, so that lookups made under the other
        // folder are not reused.
        std::filesystem::current_path(folder_);
        platform::clear_path_cache();
        UI_manager.ui_enabled = false;
        Engine_log.reset();
    }
    void TearDown() override {
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
        UI_manager.ui_enabled = false;
        // Deleting null does nothing, so this also holds when the start never made a font; the
        // pointer is then nulled so that nothing later reaches the deleted one.
        delete ui_font;
        ui_font = nullptr;
        std::remove(user_language_file().c_str());
        current_language_code = "en";
        language_string_table.clear();
        resource_manager.module_folder = "";
        resource_manager.clear();
        multisample_type_in_use = 0;
        multisample_clear_count = 0;
        // Leave the folder before it is removed, since some platforms refuse to delete the current
        // directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        platform::clear_path_cache();
        Engine_log.reset();
    }
    // The path comes from app_globals and not from folder_, so TearDown deletes this file by
    // itself, even when a failed ASSERT skips the clean-up at the loop's end.
    static std::string user_language_file() { return app_globals.user_folder() + "/language.txt"; }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

} // namespace

TEST_F(Module_start, ReadsTheModulesLanguageBeforeTheFontThenOpensTheStartUpWindow) {
    // Each pass starts in the other pass's language: the first begins with "en" and must end with
    // "cns" and a font factor of 0.65, the second goes the other way and expects 1.0.
    for (const auto& [code, other, factor] :
         {std::tuple{"cns", "en", 0.65f}, std::tuple{"en", "cns", 1.0f}}) {
        SCOPED_TRACE(code);
        std::filesystem::create_directories(app_globals.user_folder());
        std::ofstream(user_language_file()) << code << "\n";
        std::filesystem::create_directories(folder_ / "Modules/M/languages" / code);
        // For "cns" the line reads "ui_module_start_probe|cns text": the id, a bar, then the text
        // looked up below.
        std::ofstream(folder_ / "Modules/M/languages" / code / "ui.csv")
            << "ui_module_start_probe|" << code << " text\n";
        current_language_code = other; // what the language files name must win before the font is made
        // The pack list is compared exactly, so the log must not still hold the packs of the
        // previous pass.
        Engine_log.reset();
        graphics_manager.frame_number = 9; // the graphics manager's per-run state starts over
        // The mesh every missing one falls back to: the start-up window's pieces are not in the empty packs.
        qorMesh* backdrop = resource_manager.allocate_block<qorMesh>(1);
        backdrop->name = "battle_track";
        backdrop->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
        // The box is computed from the geometry, so the rectangle has to be added first.
        backdrop->compute_bounding_box();
        resource_manager.register_resource(backdrop, "core_ui_meshes", 0);
        qorMaterial* background = resource_manager.allocate_block<qorMaterial>(1);
        background->name = "background";
        resource_manager.register_resource(background, "core_materials", 0);
        Main_window application;
        // A copy, so the start is handed this pass's own options and not the global config.
        Config options = config;

        one_time_module_init(application, options, "Modules/M/");

        EXPECT_EQ(std::string(current_language_code.c_str()), code);
        EXPECT_EQ(std::string(language_string_table.get_text("ui_module_start_probe").c_str()),
                  std::string(code) + " text");
        // Comparing whole vectors checks the order of loading as well as the names, and fails on
        // an extra or repeated pack.
        EXPECT_EQ(module_start_packs(),
                  (std::vector<std::string>{"CommonRes/core_shaders", "CommonRes/core_textures",
                                            "CommonRes/core_materials", "CommonRes/core_ui_meshes",
                                            "CommonRes/core_pictures"}));
        // It was set to 9 above, so 0 shows that the start reset it.
        EXPECT_EQ(graphics_manager.frame_number, 0);
        // ASSERT ends the test here on null, because the next lines dereference the font.
        ASSERT_NE(ui_font, nullptr);
        EXPECT_FLOAT_EQ(ui_font->language_scale, factor);
        EXPECT_EQ(ui_font->font_size, 60); // the program's Data/font_data.xml
        EXPECT_EQ(window_manager.current_window_id(), window_starting);
        EXPECT_NE(window_manager.current_window(), nullptr);
        window_manager.delete_all_windows();
        std::remove(user_language_file().c_str());
    }
}
