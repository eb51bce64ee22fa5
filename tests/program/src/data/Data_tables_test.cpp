// The program's data tables: item modifiers, flora kinds, ground specs and skyboxes, each from the
// module's Data/ folder when it has one, else from the program's.
#include "Record_test_support.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skybox.h"

namespace {

// Makes Marsh the current module but puts the four tables only in the program's Data folder, so a
// load falls back to the program's copies until a test writes a module copy.
class Data_tables : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        ASSERT_TRUE(set_current_module("Marsh"));
        for (const char* file : {"item_modifiers.txt", "flora_kinds.txt", "ground_specs.txt", "skyboxes.txt"})
            write(std::string("Data/") + file, read_file(fixture_path(file)));
    }
    // The module's name and path and these tables are globals. Left set, they would point later
    // tests at a folder that is no longer theirs.
    void TearDown() override {
        current_module_name.clear();
        current_module_path.clear();
        flora_kind_table = Flora_kind_table();
        skybox_table = Skybox_table();
        Data_test::TearDown();
    }
};

TEST_F(Data_tables, ProgramTablesWithTheirFixedCountsAndDefaults) {
    load_data_tables();
    EXPECT_STREQ(item_modifiers[1].name_format.c_str(), "Cracked %s");
    EXPECT_FLOAT_EQ(item_modifiers[42].price_factor, 3.1f);
    EXPECT_EQ(flora_kind_table.count, 3);
    EXPECT_EQ(flora_kind_table.kinds[0].variant_count, 2);
    EXPECT_FLOAT_EQ(flora_kind_table.kinds[1].values[1], -1.0f);

    EXPECT_STREQ(ground_specs[10].name.c_str(), "gs_marsh");
    const Ground_spec& turf = ground_specs[2];
    EXPECT_FLOAT_EQ(turf.value, 2.5f);
    EXPECT_FLOAT_EQ(turf.color[1], 0.5f);
    const Ground_spec& stone = ground_specs[0];
    EXPECT_FLOAT_EQ(stone.color[0], 0.61f) << "no colour flag: the default and no colour tokens";
    EXPECT_FLOAT_EQ(stone.color[1], 0.72f);
    EXPECT_FLOAT_EQ(stone.color[2], 0.15f);
    EXPECT_EQ(ground_specs[3].flags, 3u);

    ASSERT_EQ(skybox_table.count, 2);
    const Skybox& clear = skybox_table.skyboxes[0];
    EXPECT_STREQ(clear.mesh_name.c_str(), "sky_clear");
    EXPECT_FLOAT_EQ(clear.heading, 90.0f);
    EXPECT_FLOAT_EQ(clear.light_intensity, 1.2f);
    EXPECT_STREQ(clear.postfx_name.c_str(), "sky_clear_env");
    EXPECT_FLOAT_EQ(clear.color[2], 0.8f);
    EXPECT_FLOAT_EQ(clear.second_color[0], 0.2f) << "the three values between the colours are skipped";
    EXPECT_FLOAT_EQ(clear.last_value, 0.05f);
    EXPECT_EQ(clear.last_word, 3);
}

TEST_F(Data_tables, ModuleCopiesWinAndMissingTablesAreFatal) {
    // The program's file has two skyboxes, so a count of 1 shows that the module's table replaces
    // it and is not added to it.
    write("Modules/Marsh/Data/skyboxes.txt", "1 sky_marsh 0 0 0 1 none 1 1 1 0 0 0 1 1 1 0 0");
    load_skyboxes();
    ASSERT_EQ(skybox_table.count, 1);
    EXPECT_STREQ(skybox_table.skyboxes[0].mesh_name.c_str(), "sky_marsh");

    std::filesystem::remove(folder + "/Modules/Marsh/Data/skyboxes.txt");
    std::filesystem::remove(folder + "/Data/skyboxes.txt");
    // The files were deleted without the path resolver knowing, so its remembered paths are
    // dropped to make it look again. With neither copy left, the message names the program's path.
    platform::clear_path_cache();
    EXPECT_EQ(fatal_message(load_skyboxes), "Unable to open Data/skyboxes.txt");

    // The first record has no colour flag, so the next one follows directly. The second has flag
    // 16, which announces a colour, but the file ends after one of its three values.
    write("Data/ground_specs.txt", "gs_a 0 m 1.0 none gs_b 16 m 1.0 none 0.1");
    // Only the start of the message is compared. The skybox table is still missing at this point,
    // so getting this message also shows that ground specs are loaded before skyboxes.
    EXPECT_EQ(fatal_message(load_data_tables)
                  .rfind("Unexpected End of File while reading file: Data/ground_specs.txt", 0),
              0u);
}

} // namespace
