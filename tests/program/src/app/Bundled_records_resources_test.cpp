// The bundled module's records read with its packs loaded: every resource a record names is there.
#include "program/src/services/Null_providers.h"
#include "platform/window/Message_box.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_record_files.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/qorResource_manager.h"

#include "tests/support/Fresh_context.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs in the program folder, as the program does.
class Bundled_records : public Fresh_context_test {
  protected:
    void SetUp() override {
        Fresh_context_test::SetUp();
        // Saved before the change of folder below, so that TearDown can put the process back where
        // it was for the tests that follow.
        previous_ = std::filesystem::current_path();
        // The test opens its module by relative paths such as Modules/Duzeza/module.ini, which
        // resolve only from here.
        std::filesystem::current_path(std::filesystem::path(SORV_PROGRAM_PATH).parent_path());
        platform::set_message_box_backend(&boxes);
        resource_manager.clear();
        install_resource_hooks();
    }
    void TearDown() override {
        set_warning_lines_enabled(false);
        Engine_log.reset();
        // The backend is a member of this fixture, so the pointer to it must be withdrawn before
        // the fixture is destroyed.
        platform::set_message_box_backend(nullptr);
        resource_manager.clear();
        module_ini_table.clear();
        resource_manager.module_folder.clear();
        std::filesystem::current_path(previous_);
        Fresh_context_test::TearDown();
    }

    platform::Recording_message_box_backend boxes;

  private:
    std::filesystem::path previous_;
};

TEST_F(Bundled_records, EveryResourceTheModulesRecordsNameIsInItsPacks) {
    current_module_path = "Modules/Duzeza/";
    resource_manager.module_folder = current_module_path;
    load_core_packs();
    std::FILE* ini = std::fopen("Modules/Duzeza/module.ini", "r");
    // A fatal failure leaves the test body before the null file is read or closed; TearDown still
    // runs and restores the folder and the globals.
    ASSERT_NE(ini, nullptr);
    module_ini_table.read_file(ini, "module.ini");
    std::fclose(ini);
    process_module_ini(-1);

    // A failed look-up logs a warning line and falls back on a stand-in.
    Engine_log.reset();
    // Switched on only around the record readers, after the packs and module.ini are in and the
    // log is emptied, so a warning found below comes from reading the records.
    set_warning_lines_enabled(true);
    load_data_tables();
    load_particle_systems_file();
    load_scene_props_file();
    load_menus_file();
    load_tableau_materials_file();
    load_map_icons_file();
    load_meshes_file();
    load_item_kinds_file();
    load_actions();
    set_warning_lines_enabled(false);
    const std::string log = Engine_log.buffer.c_str();
    // Either marker anywhere in the log fails the test, and the whole log is printed to show which
    // look-ups failed.
    EXPECT_EQ(log.find("qor_post_warning_line"), std::string::npos) << log;
    EXPECT_EQ(log.find("qor_warning"), std::string::npos) << log;
    // Unlike the log, the boxes have been recorded since SetUp, so this also covers the loading of
    // the packs and module.ini.
    EXPECT_TRUE(boxes.requests.empty());
}

} // namespace
