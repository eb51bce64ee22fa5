/*
 * Checks what a module.ini text does to the settings, the resource manager, the log and the
 * message boxes. The fixture's load() writes the text, reads it into the global module_ini_table
 * and applies it through process_module_ini one entry at a time; the tests then look at the
 * globals it changed. The last entry also brings a finishing step, which applies the compatibility
 * file unless the module declares itself compatible, and sets up the meshes. Since this state is
 * global, set-up and tear-down reset it around each test.
 */
#include "program/src/data/Module_ini.h"

#include "Data_test_support.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <string>
#include <vector>

namespace {

// The length is passed explicitly because a binary pack may contain zero bytes; a string built
// from the pointer alone would stop at the first of them.
std::string pack_bytes(const qorIO_binary_stream& s) {
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

// A binary pack holding one texture named after the pack, so that where it came from can be seen.
std::string one_texture_pack(const char* name) {
    qorIO_binary_stream s;
    s.write_c_string("rfver ").write_uint(1);
    s.write_c_string("texture").write_uint(1).write_c_string(name).write_uint(4);
    s.write_c_string("end");
    return pack_bytes(s);
}

// The packs the resource manager holds resources of, in load order, by path.
std::vector<std::string> loaded_packs() {
    std::vector<std::string> paths;
    for (const qorString& name : resource_manager.pack_names)
        paths.emplace_back(name.c_str());
    return paths;
}

// Runs texts as the module.ini of a module named Mine. Edit mode starts off, since it decides
// which keys are accepted and whether a warning box appears; a test that needs it switches it on
// after set-up.
class Module_ini : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        set_current_module("Mine");
        resource_manager.clear();
        resource_manager.module_folder = "Modules/Mine/";
        config.enable_edit_mode = 0;
        give_performance_warnings = 0;
    }
    // The diagnostics switches outlive a load, so they are reset here by hand; otherwise a test
    // that turns them on would change the tests that run after it.
    void TearDown() override {
        module_ini_table.clear();
        compatibility_ini_table.clear();
        module_settings.set_defaults();
        config.reset_to_defaults();
        give_performance_warnings = 0;
        dont_supress_initial_warnings = 0;
        set_warning_lines_enabled(false);
        current_module_name.clear();
        current_module_path.clear();
        resource_manager.clear();
        resource_manager.module_folder.clear();
        Data_test::TearDown();
    }

    // Reads the text as the module's module.ini and applies it one entry per call, as the loader does.
    void load(const std::string& text) {
        write("Modules/Mine/module.ini", text);
        std::FILE* file = open_game_file("Modules/Mine/module.ini", "r");
        ASSERT_NE(file, nullptr);
        module_ini_table.read_file(file, "module.ini");
        // Closed before the entries are applied, since process_module_ini may throw a fatal error
        // and the file would then stay open.
        std::fclose(file);
        // An empty table still gives last = 0, so process_module_ini(0) is called once and the
        // finishing step runs. With a count of 4 the calls are 0, 1, 2 and 3.
        const int last = module_ini_table.count > 0 ? module_ini_table.count - 1 : 0;
        // The mesh set-up sorts the resource manager's mesh index: whether it is sorted after each entry.
        resource_manager.index_valid = false;
        meshes_set_up.clear();
        for (int i = 0; i <= last; ++i) {
            process_module_ini(i);
            // index_valid is not reset between the calls, so the recorded value turns true at the
            // entry whose processing sorted the index. Four entries with the set-up after the last
            // give false, false, false, true.
            meshes_set_up.push_back(resource_manager.index_valid);
        }
    }
    std::vector<bool> meshes_set_up;
    bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(Module_ini, ValuesAreReadClampedAndLogged) {
    // field is a plain function pointer, which the lambdas convert to because they capture
    // nothing; it is called after the load and reads the value current then. A null log means that
    // the case does not check a log line.
    struct Case {
        const char* line;
        float (*field)();
        float expected;
        const char* log;
    };
    // Values out of range are pulled to the nearest bound: a player_xp_multiplier of 0.5 becomes
    // 1, and 25 becomes 10. Whole-number settings drop the fraction, so 2.9 gives 2, and a switch
    // given 7 becomes 1. Text that is no number, such as tall, and nan both end as 0. The
    // interrupt key is accepted with either spelling of threshold, while its log line has the
    // short one in both cases.
    const Case cases[] = {
        {"player_xp_multiplier = 0.5", [] { return module_settings.player_xp_multiplier; }, 1.0f,
         "Setting player_xp_multiplier =  1.000000 \n"},
        {"player_xp_multiplier = 25", [] { return module_settings.player_xp_multiplier; }, 10.0f,
         "Setting player_xp_multiplier =  10.000000 \n"},
        {"missile_damage_speed_power = 3", [] { return module_settings.missile_damage_speed_power; }, 2.0f,
         "Setting missile_damage_speed_power =  2.000000 \n"},
        {"melee_damage_speed_power = 0", [] { return module_settings.melee_damage_speed_power; }, 1.0f,
         nullptr},
        {"time_multiplier = 0.25", [] { return module_settings.time_multiplier; }, 0.25f,
         "Setting Time Multiplier =  0.250000 \n"},
        {"armor_soak_factor_against_pierce = 0.4",
         [] { return module_settings.armor_soak_factor_against_pierce; }, 0.4f,
         "Setting armor_soak_factor_against_pierce =  0.400000 \n"},
        {"damage_interrupt_attack_threshold = 4",
         [] { return module_settings.damage_interrupt_attack_threshold; }, 4.0f,
         "Setting damage_interrupt_attack_treshold =  4.000000 \n"},
        {"damage_interrupt_attack_treshold = 5",
         [] { return module_settings.damage_interrupt_attack_threshold; }, 5.0f,
         "Setting damage_interrupt_attack_treshold =  5.000000 \n"},
        {"map_max_x = 180", [] { return map_max_x; }, 180.0f, "Setting Map Max X =  180.000000 \n"},
        {"seeing_range = tall", [] { return module_settings.seeing_range; }, 0.0f, nullptr},
        {"skill_leadership_bonus = 2.9", [] { return float(module_settings.skill_leadership_bonus); }, 2.0f,
         "Setting Skill Leadership Bonus =  2 \n"},
        {"show_party_ids_instead_of_names = 7",
         [] { return float(module_settings.show_party_ids_instead_of_names); }, 1.0f, nullptr},
        {"display_wp_firearms = 0", [] { return float(display_wp[6]); }, 0.0f, nullptr},
        {"num_hints = 12", [] { return float(module_settings.num_hints); }, 12.0f, "Num Hints =  12 \n"},
        {"air_friction_arrow = nan", [] { return module_settings.air_friction_arrow; }, 0.0f, nullptr},
        {"blood_multiplier = 9", [] { return module_settings.blood_multiplier; }, 2.0f, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared per case, so that a line logged by an earlier case cannot satisfy this one's
        // check. The settings need no such step, as a load starts from the defaults.
        Engine_log.clear();
        load(std::string(c.line) + "\n");
        EXPECT_FLOAT_EQ(c.field(), c.expected) << c.line;
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << c.line << "\n" << log_text();
        }
        EXPECT_FALSE(logged("Unrecognized")) << c.line;
    }
}

TEST_F(Module_ini, EachLoadStartsFromTheDefaults) {
    load("module_name = Tall_Grass\nhide_region = 3\nhide_region = 5\ncan_crouch = 1\nmap_min_x = -80\n"
         "starting_year = 1050\nmodule_version = 1040\n");
    EXPECT_STREQ(module_settings.module_name.c_str(), "Tall_Grass");
    EXPECT_EQ(module_settings.hide_region, (std::vector<int>{3, 5}));
    EXPECT_EQ(module_settings.can_crouch, 1);
    EXPECT_FLOAT_EQ(map_min_x, -80.0f);
    EXPECT_EQ(module_version, 1040);
    EXPECT_TRUE(logged("Module_name =  Tall_Grass \n"));

    // None of the keys above is in this text, so the values checked below are defaults. A leftover
    // would show at once: map_min_x goes from -80 back to -50 and starting_year from 1050 to 1200.
    load("time_multiplier = 0.2\n");
    EXPECT_TRUE(module_settings.module_name.is_empty());
    EXPECT_TRUE(module_settings.hide_region.empty());
    EXPECT_EQ(module_settings.can_crouch, 0);
    EXPECT_FLOAT_EQ(map_min_x, -50.0f);
    EXPECT_EQ(module_settings.starting_year, 1200);
    EXPECT_EQ(module_settings.starting_month, 2);
    EXPECT_EQ(module_settings.starting_day, 12);
    EXPECT_EQ(module_version, 0);
}

TEST_F(Module_ini, UnknownKeysAndEditModeSwitches) {
    // With edit mode off, give_performance_warnings is treated like an unknown key: it is reported
    // and its value is not applied. The one-letter key q is passed over without a report.
    load("mystery_setting = 1\nq = 1\ngive_performance_warnings = 1\n");
    EXPECT_TRUE(logged("Unrecognized Module_info directive = mystery_setting. Skipping.\n"));
    EXPECT_TRUE(logged("Unrecognized Module_info directive = give_performance_warnings. Skipping.\n"));
    EXPECT_FALSE(logged("directive = q."));
    EXPECT_EQ(give_performance_warnings, 0);

    config.enable_edit_mode = 1;
    Engine_log.clear();
    load("give_performance_warnings = 1\ndont_supress_initial_warnings = 1\n");
    EXPECT_FALSE(logged("Unrecognized"));
    EXPECT_EQ(give_performance_warnings, 1);
    EXPECT_TRUE(warning_lines_enabled());

    load("time_multiplier = 1\n");
    EXPECT_EQ(give_performance_warnings, 1) << "diagnostics switches survive a new load";
}

TEST_F(Module_ini, ResourcesAndTheFinishingStep) {
    // load_resource looks in CommonRes, the other two keys in the module's Resource folder, and
    // textures from there carry from_module. Because a texture has its pack's name, the texture
    // list shows the load order too.
    write("CommonRes/rocks.brf", one_texture_pack("rocks"));
    write("Modules/Mine/Resource/banners.brf", one_texture_pack("banners"));
    write("Modules/Mine/Resource/tents.brf", one_texture_pack("tents"));
    // Declaring compatibility keeps the finishing step from applying the compatibility file, so
    // the three packs named here are the ones loaded. It is also the fourth entry, the one after
    // which the mesh index is expected to be sorted.
    load("load_resource = rocks\nload_mod_resource = banners\nload_module_resource = "
         "tents\ncompatible_with_holdrin = 1\n");
    EXPECT_EQ(loaded_packs(),
              (std::vector<std::string>{"CommonRes/rocks.brf", "Modules/Mine/Resource/banners.brf",
                                        "Modules/Mine/Resource/tents.brf"}));
    std::vector<std::string> textures;
    for (const qorTexture* texture : resource_manager.textures)
        textures.push_back(std::string(texture->name.c_str()) + (texture->from_module ? " (module)" : ""));
    EXPECT_EQ(textures, (std::vector<std::string>{"rocks", "banners (module)", "tents (module)"}));
    EXPECT_TRUE(logged("Loading Resource rocks"));
    EXPECT_TRUE(logged("Loading Module Resource banners"));
    EXPECT_TRUE(logged("Resource pack loaded: Modules/Mine/Resource/banners\n"));
    EXPECT_EQ(meshes_set_up, (std::vector<bool>{false, false, false, true})) << "only after the last entry";
    EXPECT_TRUE(logged("\n Processing Ini File {\n"));
    EXPECT_TRUE(logged("\n} //Processing Ini File Finished\n"));
    EXPECT_FALSE(logged("Module is not compatible"));

    // The inner catch compares the message and rethrows; without the throw, EXPECT_THROW would see
    // no exception and fail. The message has to repeat the ini file's path and the refused key and
    // value.
    EXPECT_THROW(
        try { load("load_resource = ../../secret\n"); } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(),
                         "Invalid resource name in Modules/Mine/module.ini: load_resource = ../../secret");
            throw;
        },
        Fatal_error_exception);
}

// A pack module.ini names is outside input: one that is missing or malformed ends the load with the
// pack's path in the message, and the log names the module.ini line that asked for it.
TEST_F(Module_ini, AMissingOrMalformedPackIsFatalAndNamed) {
    // The section announces 0x7fffffff textures and the file ends right there; the expected
    // outcome is the malformed-pack error.
    qorIO_binary_stream huge;
    huge.write_c_string("rfver ").write_uint(1).write_c_string("texture").write_uint(0x7fffffff);
    write("Modules/Mine/Resource/huge.brf", pack_bytes(huge));
    qorIO_binary_stream unknown;
    unknown.write_c_string("rfver ").write_uint(1).write_c_string("sprockets").write_uint(1);
    write("CommonRes/unknown.brf", pack_bytes(unknown));
    write("CommonRes/cut.brf", one_texture_pack("cut").substr(0, 20));
    write("CommonRes/rocks.brf", one_texture_pack("rocks"));
    struct Case {
        const char* line;
        const char* logged_line;
        const char* message_start;
    };
    const Case cases[] = {
        {"load_resource = absent", "Loading Resource absent", "Unable to open file: CommonRes/absent.brf\n"},
        {"load_mod_resource = rocks", "Loading Module Resource rocks",
         "Unable to open file: Modules/Mine/Resource/rocks.brf\n"},
        {"load_module_resource = huge", "Loading Module Resource huge",
         "Malformed resource pack \"Modules/Mine/Resource/huge.brf\""},
        {"load_resource = unknown", "Loading Resource unknown",
         "Unrecognized resource type sprockets in resource pack CommonRes/unknown.brf"},
        {"load_resource = cut", "Loading Resource cut",
         "Unexpected End of File while reading file: CommonRes/cut.brf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Engine_log.clear();
        resource_manager.clear();
        // Stays empty when nothing is thrown, and an empty text cannot begin with message_start,
        // so a load that goes through also fails the check below.
        std::string message;
        try {
            load(std::string("time_multiplier = 1\n") + c.line + "\n");
        } catch (const Fatal_error_exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
        EXPECT_TRUE(logged(c.logged_line)) << log_text();
        EXPECT_FALSE(logged("Resource pack loaded")) << "nothing is reported in that did not load";
    }
}

// The one call made for an empty table must still do the finishing step. Without a
// compatible_with_holdrin entry the module counts as not compatible, and as no compatibility file
// was written, the load logs that and goes on instead of ending in a fatal error.
TEST_F(Module_ini, AModuleWithoutAnyPairStillFinishes) {
    load("# nothing but a comment\n");
    EXPECT_EQ(module_ini_table.count, 0);
    EXPECT_EQ(meshes_set_up, std::vector<bool>{true});
    EXPECT_TRUE(
        logged("Module is not compatible with Holdrin, module will load all new compatibility resources.\n"));
    EXPECT_TRUE(logged("Could not load compatibility resources!\n"));
    EXPECT_TRUE(logged("\n} //Processing Ini File Finished\n"));
}

TEST_F(Module_ini, TheCompatibilityFileIsAppliedAfterAModuleThatIsNotCompatible) {
    write("holdrin_compatibility.ini", "load_resource = old_meshes\nno_tracks_on_region = 9\n");
    write("CommonRes/old_meshes.brf", one_texture_pack("old_meshes"));
    load("time_multiplier = 0.3\n");
    EXPECT_TRUE(logged("Loading compatibility resources: \n"));
    EXPECT_EQ(loaded_packs(), (std::vector<std::string>{"CommonRes/old_meshes.brf"}));
    EXPECT_EQ(module_settings.no_tracks_on_region, (std::vector<int>{9}));

    // The compatibility file is still on disk here; the module's own declaration keeps it from
    // being applied, and the 9 from the load before is gone because the settings were reset.
    resource_manager.clear();
    load("compatible_with_holdrin = 1\n");
    EXPECT_TRUE(loaded_packs().empty());
    EXPECT_TRUE(module_settings.no_tracks_on_region.empty());

    // The whole table at once, as a negative index asks.
    resource_manager.clear();
    // load() is not used because it goes entry by entry. With -1 a single call applies the table
    // and the finishing step, so the compatibility pack is loaded too.
    write("Modules/Mine/module.ini", "time_multiplier = 0.4\n");
    std::FILE* file = open_game_file("Modules/Mine/module.ini", "r");
    module_ini_table.read_file(file, "module.ini");
    std::fclose(file);
    process_module_ini(-1);
    EXPECT_FLOAT_EQ(module_settings.time_multiplier, 0.4f);
    EXPECT_EQ(loaded_packs(), (std::vector<std::string>{"CommonRes/old_meshes.brf"}));
}

TEST_F(Module_ini, NegativeCountsAreFatalAndNameTheFile) {
    EXPECT_THROW(
        try { load("time_multiplier = 1\nnum_hints = -3\n"); } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(),
                         "Invalid value in Modules/Mine/module.ini: num_hints = -3 (a count may not be "
                         "negative)");
            throw;
        },
        Fatal_error_exception);
    // The module says nothing about compatibility, so this file is applied after its last entry,
    // and the message must name this file and not module.ini.
    write("holdrin_compatibility.ini", "map_tree_types = -1\n");
    EXPECT_THROW(
        try { load("time_multiplier = 1\n"); } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(),
                         "Invalid value in holdrin_compatibility.ini: map_tree_types = -1 (a count may not "
                         "be negative)");
            throw;
        },
        Fatal_error_exception);
}

TEST_F(Module_ini, ShaderFlagWarningOnlyInEditMode) {
    load("compatible_with_holdrin = 1\nadd_set_neighbors_to_tangent_flag_to_shader = leaf_shader\n");
    EXPECT_TRUE(boxes.requests.empty());
    config.enable_edit_mode = 1;
    load("compatible_with_holdrin = 1\nadd_set_neighbors_to_tangent_flag_to_shader = leaf_shader\n");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              "Could not set (qor_shf_set_neigbors_to_tangents) flag for shader: leaf_shader");
}

TEST_F(Module_ini, AnIndexOutsideTheTableDoesNothing) {
    load("compatible_with_holdrin = 1\ntime_multiplier = 0.5\n");
    Engine_log.clear();
    // The table has two entries, so the valid indexes are 0 and 1. One index is too high and one
    // negative, with differing second arguments; neither call may log or change a setting.
    apply_module_ini_key(7, false);
    apply_module_ini_key(-2, true);
    EXPECT_EQ(log_text(), "");
    EXPECT_FLOAT_EQ(module_settings.time_multiplier, 0.5f);
}

} // namespace
