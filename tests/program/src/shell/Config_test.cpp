/*
 * Checks how the options record is read from text, written back, limited to its ranges, and loaded
 * from and saved to qor_config.txt. Tests of syntax and ranges go through read(), which works on a
 * string; tests of loading and saving put a real file at config_path(), where load_config and
 * save_config look for it. The expected default file is spelled out line by line, so a new,
 * renamed or moved option must be changed there too. The file, the log, performance_ratio and
 * module_settings are shared by the tests, so a test that needs a certain state sets it up first.
 */
#include "program/src/shell/Config.h"
#include "program/src/shell/Edit_mode_option.h"

#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorString.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The file a default record writes: every option in order, each line followed by an empty one.
const char* const default_lines[] = {
    "first_time = 1",
    "texture_detail = 50",
    "render_buffer_size = 15",
    "max_framerate = 120",
    "start_windowed = 0",
    "use_pixel_shaders = 1",
    "use_vertex_shaders = 1",
    "fake_reflections = 1",
    "show_framerate = 0",
    "use_ondemand_textures = 1",
    "use_ondemand_textures_mt = 1",
    "disable_music = 0",
    "disable_sound = 0",
    "disable_frequency_variation = 0",
    "cheat_mode = 0",
    "enable_blood = 1",
    "enable_edit_mode = 0",
    "force_single_threading = 0",
    "debug_mode = 0",
    "display_width = 800",
    "display_height = 600",
    "display_bits = 32",
    "antialiasing = 1",
    "sample_quality = 0",
    "alpha2coverage = 0",
    "force_vsync = 0",
    "shadowmap_quality = 1",
    "shader_quality = 2",
    "postfx_dof = 1",
    "postfx_hdr = 0",
    "postfx_autoexp = 0",
    "flora_degrade_distance = 100.0000",
    "flora_lod_detail = 0",
    "use_instancing = 0",
    "use_secure_connection = 0",
    "max_number_of_connections = 16",
    "look_for_server_on_this_machine = 0",
    "music_volume = 0.4000",
    "sound_volume = 1.0000",
    "mouse_sensitivity = 0.5000",
    "invert_mouse = 0",
    "enable_lighting = 1",
    "enable_particles = 1",
    "enable_blood = 1",
    "enable_character_shadows = 1",
    "enable_accurate_shadows = 1",
    "number_of_corpses = 3",
    "grass_density = 50",
    "combat_speed = 2",
    "friend_combat_difficulty = 0",
    "adapter_format = 0",
    "reduce_combat_ai = 2",
    "reduce_campaign_ai = 2",
    "combat_difficulty = 0",
    "display_labels = 1",
    "display_targeting_reticule = 1",
    "display_attack_direction = 0",
    "turn_camera_with_horse_in_first_person = 2",
    "verbose_damage = 1",
    "verbose_shot_difficulty = 1",
    "battle_size = 0.3422",
    "attack_direction_control = 2",
    "defend_direction_control = 0",
    "lance_control = 0",
    "anisotropic_filtering = 1",
    "enable_environment_shadows = 1",
    "verbose_casualties = 1",
    "verbose_experience = 1",
    "realistic_shadows_on_plants = 2",
    "number_of_ragdolls = 3",
    "gamma = 2.2000",
    "character_detail = 0.5000",
    "character_shadow_detail = 0.5000",
    "control_mouse_movement_y_scale = 1.5000",
    "blood_stains = 1",
    "use_winmm_audio = 0",
    "enable_version_check = 1",
    "enable_aspect_ratio_control = 1",
    "realistic_headshots = 0",
    "auto_gfx_quality = 0",
    "enable_gamepad_vibration = 1",
};

// Joins the lines in the written form, where an empty line follows each option, so that a whole
// file can be compared at once.
std::string default_file() {
    std::string text;
    for (const char* line : default_lines)
        text += std::string(line) + "\n\n";
    return text;
}

// load_config and save_config take no path, so a test reaches their file by building the same name
// from the user folder.
std::string config_path() {
    return app_globals.user_folder() + "/qor_config.txt";
}

// Starts from a default record, so an option the text doesn't name, or whose value is refused,
// shows its default in the result.
Config read(const std::string& text) {
    Config c;
    c.read_text(text);
    return c;
}

} // namespace

TEST(Config, DefaultsWriteEveryOptionInOrder) {
    // enable_blood takes two of the 81 lines. The count is asserted first, so that a line lost
    // from the table is told apart from a fault in the writing.
    ASSERT_EQ(std::size(default_lines), 81u);
    const Config c;
    EXPECT_EQ(c.write_text(), default_file());
    // The limits are derived from the settings and are not written themselves: number_of_corpses =
    // 3 gives 20 bodies, number_of_ragdolls = 3 gives 5.
    EXPECT_EQ(c.corpse_limit, 20);
    EXPECT_EQ(c.ragdoll_limit, 5);
    EXPECT_EQ(c.skip_tutorial, 0);

    // Written back, the file reads as the same record.
    Config changed;
    // Reals are written with four decimals; 1.75 survives that exactly, so the comparison after
    // reading back can be an exact one.
    changed.gamma = 1.75f;
    changed.flora_lod_detail = -1;
    changed.enable_blood = 7; // first written as 1, later as 7
    changed.skip_tutorial = 1;
    const std::string text = changed.write_text();
    EXPECT_NE(text.find("enable_blood = 1\n\n"), std::string::npos);
    EXPECT_NE(text.find("enable_blood = 7\n\n"), std::string::npos);
    EXPECT_EQ(text.find("skip_tutorial"), std::string::npos);
    // Both enable_blood lines are read and the later one wins, so the fixed 1 of the first line
    // does no harm as long as the line with the real value follows it.
    const Config back = read(text);
    EXPECT_EQ(back.gamma, 1.75f);
    EXPECT_EQ(back.flora_lod_detail, -1);
    EXPECT_EQ(back.enable_blood, 7);
    // skip_tutorial can be read from a file but is never written, so the round trip drops it.
    EXPECT_EQ(back.skip_tutorial, 0);
}

TEST(Config, LineSyntax) {
    // A bare name switches an option on: it reads as 1, or 1.0 for a real one. Names are matched
    // in any case, and a colon serves as well as an equals sign.
    EXPECT_EQ(read("max_framerate").max_framerate, 1);
    EXPECT_EQ(read("max_framerate\n").max_framerate, 1);
    EXPECT_EQ(read("MAX_FRAMERATE = 60").max_framerate, 60);
    EXPECT_EQ(read("max_framerate:60 trailing words").max_framerate, 60);
    EXPECT_EQ(read("# max_framerate = 60\n").max_framerate, 120);
    EXPECT_EQ(read("gamma = 1.5").gamma, 1.5f);
    EXPECT_EQ(read("gamma").gamma, 1.0f);
    // A real that is not finite leaves the default in place; 1e999, which overflows, ends the same
    // way below.
    EXPECT_EQ(read("gamma = nan").gamma, 2.2f);
    EXPECT_EQ(read("enable_blood = 1\nenable_blood = 0\n").enable_blood, 0);
    EXPECT_EQ(read("enable_blood = 0\r\nenable_blood = 1\r\n").enable_blood, 1);
    EXPECT_EQ(read("postfx_dof = 0").postfx_dof, 1); // written, never read
    EXPECT_EQ(read("skip_tutorial = 1").skip_tutorial, 1);
    // Unknown names and lines without a name change no option and are not carried over into the
    // written text.
    EXPECT_EQ(read("unknown_key = 5\n= 5\n").write_text(), default_file());
    // Whole numbers too large for an int stop at its highest or lowest value instead of wrapping
    // round.
    EXPECT_EQ(read("adapter_format = 99999999999").adapter_format, 2147483647);
    EXPECT_EQ(read("adapter_format = -99999999999999999999999").adapter_format, -2147483647 - 1);
    EXPECT_EQ(read("gamma = 1e999").gamma, 2.2f);
}

TEST(Config, NegativeValuesKeepTheirSign) {
    EXPECT_EQ(read("flora_lod_detail = -1").flora_lod_detail, -1);
    EXPECT_EQ(read("adapter_format=-2").adapter_format, -2);
    EXPECT_EQ(read("control_mouse_movement_y_scale = -0.25").control_mouse_movement_y_scale, -0.25f);
    // A minus counts only directly before the digits: "1-2" ends at the second sign and gives 1,
    // while in "- 3" the blank cuts the sign off and 3 is read.
    EXPECT_EQ(read("combat_speed = 1-2").combat_speed, 1);
    EXPECT_EQ(read("combat_speed = - 3").combat_speed, 3);
}

TEST(Config, LongLinesContinueAsNextLine) {
    // A line of 300 characters: the first 250 are one line, the other 50 a line of their own.
    std::string line = "gamma = 3.5";
    // The padding makes the second option start exactly at character 250, the first one of the
    // continued line. One blank fewer and its name would be cut.
    line.resize(250, ' ');
    line += "texture_detail = 33";
    line.resize(300, ' ');
    const Config c = read(line + "\n");
    EXPECT_EQ(c.gamma, 3.5f);
    EXPECT_EQ(c.texture_detail, 33);

    // A name cut at the 250th character becomes two unknown names.
    std::string cut(245, ' ');
    // After 245 blanks just "max_f" fits into the first 250 characters; "ramerate = 30" is read as
    // the next line. Neither is an option, so the default of 120 stays.
    cut += "max_framerate = 30";
    EXPECT_EQ(read(cut).max_framerate, 120);
}

TEST(Config, ReadClampsAndDerives) {
    // The field named need not be the option in the text: number_of_corpses and number_of_ragdolls
    // are checked through the limits derived from them while reading. A setting out of range falls
    // back to 3, so 9 corpses give the limit 20 and -1 ragdolls give 5.
    struct Case {
        const char* text;
        int Config::*field;
        int expected;
    } ints[] = {
        {"texture_detail = 150", &Config::texture_detail, 100},
        {"texture_detail = -5", &Config::texture_detail, 0},
        {"render_buffer_size = 0", &Config::render_buffer_size, 15},
        {"flora_lod_detail = 9", &Config::flora_lod_detail, 4},
        {"flora_lod_detail = -7", &Config::flora_lod_detail, -1},
        {"shadowmap_quality = 2", &Config::requested_shadowmap_quality, 2},
        {"number_of_corpses = 0", &Config::corpse_limit, 0},
        {"number_of_corpses = 1", &Config::corpse_limit, 5},
        {"number_of_corpses = 2", &Config::corpse_limit, 10},
        {"number_of_corpses = 4", &Config::corpse_limit, 40},
        {"number_of_corpses = 9", &Config::corpse_limit, 20},
        {"number_of_ragdolls = 0", &Config::ragdoll_limit, 0},
        {"number_of_ragdolls = 1", &Config::ragdoll_limit, 1},
        {"number_of_ragdolls = 2", &Config::ragdoll_limit, 3},
        {"number_of_ragdolls = 4", &Config::ragdoll_limit, 10},
        {"number_of_ragdolls = 5", &Config::ragdoll_limit, 99},
        {"number_of_ragdolls = -1", &Config::ragdoll_limit, 5},
    };
    for (const Case& c : ints)
        EXPECT_EQ(read(c.text).*c.field, c.expected) << c.text;

    // The distance is held within 75 to 150. The rows at 75, 149.5 and 150 check that values on or
    // just inside the bounds pass unchanged.
    struct Distance {
        const char* text;
        float expected;
    } distances[] = {
        {"flora_degrade_distance = 10", 75.0f},     {"flora_degrade_distance = 75", 75.0f},
        {"flora_degrade_distance = 149.5", 149.5f}, {"flora_degrade_distance = 150", 150.0f},
        {"flora_degrade_distance = 400", 150.0f},
    };
    for (const Distance& d : distances)
        EXPECT_EQ(read(d.text).flora_degrade_distance, d.expected) << d.text;
}

TEST(Config, ValuesOutsideTheirRangeAreNamedWithTheirLineAndReplaced) {
    // Each row sets one of the two member pointers and leaves the other null. A whole number is
    // compared as a float, which is exact for the sizes used here. An empty log text means that no
    // warning may appear.
    struct Case {
        const char* text;
        int Config::*field;
        float Config::*real_field;
        float expected;
        const char* log;
    } cases[] = {
        {"render_buffer_size = 2147483647", &Config::render_buffer_size, nullptr, 64,
         "WARNING: qor_config.txt:1: render_buffer_size 2147483647 is outside 1..64; using 64\n"},
        {"# a comment\nrender_buffer_size = 99999999999999999999\n", &Config::render_buffer_size, nullptr, 64,
         "WARNING: qor_config.txt:2: render_buffer_size 99999999999999999999 is outside 1..64; using 64\n"},
        {"\n\n\nrender_buffer_size = -5", &Config::render_buffer_size, nullptr, 1,
         "WARNING: qor_config.txt:4: render_buffer_size -5 is outside 1..64; using 1\n"},
        {"render_buffer_size = 0", &Config::render_buffer_size, nullptr, 15, ""},
        {"render_buffer_size = 64", &Config::render_buffer_size, nullptr, 64, ""},
        {"display_width = 1000000", &Config::display_width, nullptr, 16384,
         "WARNING: qor_config.txt:1: display_width 1000000 is outside 0..16384; using 16384\n"},
        {"number_of_corpses = 9", &Config::number_of_corpses, nullptr, 3,
         "WARNING: qor_config.txt:1: number_of_corpses 9 is outside 0..5; using 3\n"},
        {"max_number_of_connections = 0", &Config::max_number_of_connections, nullptr, 1,
         "WARNING: qor_config.txt:1: max_number_of_connections 0 is outside 1..256; using 1\n"},
        {"music_volume = 7.5", nullptr, &Config::music_volume, 1.0f,
         "WARNING: qor_config.txt:1: music_volume 7.5 is outside 0..1; using 1\n"},
        {"gamma = 0.1", nullptr, &Config::gamma, 0.5f,
         "WARNING: qor_config.txt:1: gamma 0.1 is outside 0.5..5; using 0.5\n"},
        {"cheat_mode = 7", &Config::cheat_mode, nullptr, 7, ""}, // a switch: any value other than 0 is on
    };
    // Most values go to the nearest bound, but two rows differ: number_of_corpses = 9 takes the
    // default 3 and not 5, and render_buffer_size = 0 silently takes 15. The warning quotes the
    // number as the user typed it, even where it doesn't fit an int, and counts comment and empty
    // lines to find its line number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The buffer grows with each message, so it is emptied before each row; otherwise the
        // warnings of earlier rows would fail the comparison.
        Engine_log.clear();
        const Config options = read(c.text);
        EXPECT_EQ(c.field ? static_cast<float>(options.*c.field) : options.*c.real_field, c.expected);
        // The log's text stream puts a space after every piece written.
        EXPECT_EQ(std::string(Engine_log.buffer.c_str()), *c.log ? std::string(c.log) + " " : "");
    }
    Engine_log.clear();
}

// Damage other than a value out of range is named before anything writes the file again: an empty
// file, one that holds no option (garbage), a line that names none, a last line without its line end.
TEST(Config, ADamagedFileIsNamedBeforeItIsWrittenAgain) {
    // The row ending in "display_width = 10" is the subtle one: a number cut short still reads as
    // a valid value, so the missing line end is the only sign of damage. With "render_buf" the cut
    // name is reported too, which gives two warnings.
    struct Case {
        std::string text;
        const char* log;
    } cases[] = {
        {"", "WARNING: qor_config.txt is empty; the defaults are used\n"},
        {"\x01\x7f\xff garbage\n",
         "WARNING: qor_config.txt:1: \"garbage\" is no option; the line is left out when the file is written "
         "again\n WARNING: qor_config.txt holds no option; the defaults are used\n"},
        {"music_volume = 0.5\nrender_buf",
         "WARNING: qor_config.txt:2: \"render_buf\" is no option; the line is "
         "left out when the file is written again\n WARNING: qor_config.txt: "
         "the last line has no line end; the file may have been cut short\n"},
        {"music_volume = 0.5\ndisplay_width = 10",
         "WARNING: qor_config.txt: the last line has no line end; the "
         "file may have been cut short\n"},
        {"music_volume = 0.5\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A real file is needed here, since the warnings are expected from load_config and name
        // the file.
        write_file(config_path(), c.text);
        Engine_log.clear();
        Config options;
        load_config(options);
        EXPECT_EQ(std::string(Engine_log.buffer.c_str()), *c.log ? std::string(c.log) + " " : "");
    }
    Engine_log.clear();
    // Removed so that the damaged text is not loaded by a later test.
    std::filesystem::remove(config_path());
}

TEST(Config, TheUsersOwnTextStaysInTheFileUntilTheOptionIsChanged) {
    const std::string text = "render_buffer_size = 2147483647\nmusic_volume = 7.5\nmax_framerate = 60\n";
    // The record now holds two things for render_buffer_size: the limited value 64, which the
    // program uses, and the text 2147483647, which is written back while the value stays 64.
    Config options = read(text);
    std::string written = options.write_text();
    // The leading line break ties the match to the start of a line; it is there because first_time
    // is written ahead of these options.
    EXPECT_NE(written.find("\nrender_buffer_size = 2147483647\n\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nmusic_volume = 7.5\n\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nmax_framerate = 60\n\n"), std::string::npos);

    // Saved and read again (as at every start), the text is still the user's.
    ASSERT_TRUE(save_config(options));
    Config again;
    load_config(again);
    EXPECT_EQ(again.render_buffer_size, 64);
    // The load must leave the file as it was, with the user's number and not the 64 in use.
    EXPECT_EQ(read_file(config_path()), written);

    // Once the option is set to another value, that value is written.
    again.render_buffer_size = 20;
    again.music_volume = 0.75f;
    written = again.write_text();
    EXPECT_NE(written.find("\nrender_buffer_size = 20\n\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nmusic_volume = 0.7500\n\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("2147483647"), std::string::npos);

    // A later line for the same option replaces the earlier one, kept text and all.
    EXPECT_EQ(read("render_buffer_size = 900\nrender_buffer_size = 30\n").write_text().find("900"),
              std::string::npos);
    std::filesystem::remove(config_path());
}

// The edit mode turned on for one run (the --edit command line) is not written: the file keeps its
// value through every save of that run, until the live option is turned off; after that a user's own
// choice is saved again.
TEST(Config, EditModeForOneRunIsNotSaved) {
    Config options = read("enable_edit_mode = 0\n");
    // The live option becomes 1 while the record remembers that the file's value is 0; a save
    // writes the remembered value.
    enable_edit_mode_for_this_run(options);
    EXPECT_EQ(options.enable_edit_mode, 1);
    ASSERT_TRUE(save_config(options));
    // Saved twice on purpose: the first save must not use up the remembered value, or the second
    // would write 1.
    ASSERT_TRUE(save_config(options));
    EXPECT_NE(read_file(config_path()).find("\nenable_edit_mode = 0\n"), std::string::npos)
        << read_file(config_path());

    // Turning the option off ends the one-run state. The 1 set afterwards looks the same as the
    // one from the command line, but is now written.
    options.enable_edit_mode = 0;
    ASSERT_TRUE(save_config(options));
    options.enable_edit_mode = 1; // now the user's own choice
    ASSERT_TRUE(save_config(options));
    EXPECT_NE(read_file(config_path()).find("\nenable_edit_mode = 1\n"), std::string::npos);

    // Already on in the file: --edit changes nothing.
    enable_edit_mode_for_this_run(options);
    ASSERT_TRUE(save_config(options));
    EXPECT_NE(read_file(config_path()).find("\nenable_edit_mode = 1\n"), std::string::npos);
    std::filesystem::remove(config_path());
}

TEST(Config, AFolderOrFifoInPlaceOfTheFileIsNamedAndReadAsMissing) {
    // The folder comes first and the FIFO second; remove_all clears either kind, as well as a
    // plain file left by another test.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        std::filesystem::remove_all(config_path());
        if (fifo)
            ASSERT_EQ(::mkfifo(config_path().c_str(), 0600), 0);
        else
            std::filesystem::create_directory(config_path());
        Engine_log.clear();
        Config options;
        // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody
        // does here, so a load that opened it that way would hang the test.
        load_config(options); // neither waits for a writer nor reads the folder
        EXPECT_NE(std::string(Engine_log.buffer.c_str())
                      .find("WARNING: The file " + config_path() + " is a " + (fifo ? "FIFO" : "folder") +
                            ", not a regular file; it is treated as missing.\n"),
                  std::string::npos)
            << Engine_log.buffer.c_str();
        // A load without a file leaves the width at 0, whereas a file that merely lacks the option
        // gives 800.
        EXPECT_EQ(options.display_width, 0); // as for a missing file
        if (!fifo) {
            EXPECT_TRUE(std::filesystem::is_directory(config_path())); // nothing of it removed
        }
    }
    std::filesystem::remove_all(config_path());
    Engine_log.clear();
}

TEST(Config, CorpseLimitOfSettingFiveFollowsPerformance) {
    // performance_ratio is global, so it is put back at the end for the tests that follow.
    const float saved = performance_ratio;
    struct Case {
        float ratio;
        int limit;
    } cases[] = {{1.3f, 130}, {0.5f, 80}, {2.0f, 150}, {1.0f, 100}, {-3.0f, 80}, {1e30f, 150}};
    // The limit is 100 times the ratio, held within 80 to 150: 1.3 gives 130, 0.5 would give 50
    // and is raised to 80, 2.0 would give 200 and is lowered to 150. The ratio 1e30 gives a
    // product that no int can hold, so it must be bounded before it is converted.
    for (const Case& c : cases) {
        performance_ratio = c.ratio;
        Config options;
        options.number_of_corpses = 5;
        // Setting the field alone leaves corpse_limit as it was; the limit is derived again by
        // this call, as reading does by itself.
        options.update_corpse_limit();
        EXPECT_EQ(options.corpse_limit, c.limit) << c.ratio;
    }
    performance_ratio = saved;
}

TEST(Config, LoadMakesTheFileWhenMissingAndReadsItOtherwise) {
    std::filesystem::remove(config_path());
    Config options;
    load_config(options);
    // With no file, the display size is 0 by 0 instead of 800 by 600, and that record is written
    // out at once as the new file.
    EXPECT_EQ(options.display_width, 0);
    EXPECT_EQ(options.display_height, 0);
    EXPECT_EQ(read_file(config_path()), options.write_text());

    write_file(config_path(), "max_framerate = 75\nskip_tutorial\npostfx_hdr = 2\n");
    // The module setting caps postfx_hdr while loading, so the 2 in the file becomes 1. It is
    // global and is reset right after the load.
    module_settings.disable_high_hdr = 1;
    Config again;
    load_config(again);
    module_settings.disable_high_hdr = 0;
    EXPECT_EQ(again.max_framerate, 75);
    EXPECT_EQ(again.skip_tutorial, 1);
    EXPECT_EQ(again.postfx_hdr, 1);
    // The file exists but names no width, so the default applies and not the 0 of a missing file.
    EXPECT_EQ(again.display_width, 800);

    // The tutorial switch lasts one run: the file saved at shutdown no longer holds it.
    ASSERT_TRUE(save_config(again));
    Config third;
    load_config(third);
    EXPECT_EQ(third.skip_tutorial, 0);
    EXPECT_EQ(third.max_framerate, 75);
}

TEST(Config, LoadFallsBackToTheAppDataFolder) {
    // The fallback is tried when the user folder has no file, so one left by an earlier test must
    // go first.
    std::filesystem::remove(config_path());
    const std::string app_data_file = app_globals.app_data_user_folder() + "/qor_config.txt";
    write_file(app_data_file, "max_framerate = 33\n");
    Config options;
    load_config(options);
    std::filesystem::remove(app_data_file);
    EXPECT_EQ(options.max_framerate, 33);
    // Reading from the fallback folder must not create a file in the user folder.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST(Config, ConcurrentSavesLeaveOneWholeFile) {
    Config low, high;
    low.max_framerate = 30;
    high.max_framerate = 144;
    high.gamma = 1.0f;
    std::vector<std::thread> writers;
    // Two threads save each record, 20 times each, and all of them aim at the same file. The
    // records are only read while the threads run, so the saves are the one thing that competes.
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; the records are captured by
        // reference and outlive the threads, which are joined below.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(save_config(t % 2 ? high : low));
        });
    }
    for (std::thread& w : writers)
        w.join();
    const std::string text = read_file(config_path());
    // Whichever save came last, the text must match one record completely. The two differ in
    // max_framerate and gamma, so a mixture would match neither.
    EXPECT_TRUE(text == low.write_text() || text == high.write_text());
    int files = 0;
    // Counts names that begin with qor_config, so that a temporary file left beside the real one
    // under such a name is noticed as well.
    for (const auto& e : std::filesystem::directory_iterator(app_globals.user_folder()))
        files += e.path().filename().string().starts_with("qor_config");
    EXPECT_EQ(files, 1);
}

TEST(Config, FirstTimeDefaultsRunOnce) {
    // Static, so that the lambda can change them without a capture. They outlive the test body,
    // hence the reset of calls before use.
    static int calls = 0;
    static bool last_full = false;
    calls = 0;
    auto defaults = [](Config& options, bool full) {
        ++calls;
        last_full = full;
        options.texture_detail = 77;
    };
    write_file(config_path(), "first_time = 1\nmax_framerate = 50\n");
    Config options;
    // The record is a fresh one, yet max_framerate ends as 50: the method loads the file itself,
    // then runs the defaults because first_time is 1, clears it and saves the result.
    options.apply_first_time_defaults(true, defaults);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last_full);
    EXPECT_EQ(options.max_framerate, 50);
    EXPECT_EQ(options.first_time, 0);
    EXPECT_EQ(read_file(config_path()), options.write_text());

    Config later;
    // The saved file now says first_time = 0, so the function isn't called again, and the 77 comes
    // from the file.
    later.apply_first_time_defaults(true, defaults);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later.texture_detail, 77);
}

TEST(Config, DumpToLog) {
    Config options;
    options.gamma = 1.5f;
    Engine_log.clear();
    options.dump_to_log();
    const std::string log = Engine_log.buffer.c_str();
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // log begins. The blank after each value comes from the log, which adds one to each piece
    // written.
    EXPECT_EQ(log.rfind("\nCurrent Config { \n\tfirst_time : 1 \n\ttexture_detail : 50 ", 0), 0u) << log;
    EXPECT_NE(log.find("\n\tgamma : 1.500000 "), std::string::npos);
    // The dump is not the same list as the file: enable_version_check and realistic_headshots are
    // written to the file but don't appear here.
    EXPECT_EQ(log.find("enable_version_check"), std::string::npos);
    EXPECT_EQ(log.find("realistic_headshots"), std::string::npos);
    EXPECT_EQ(log.find("skip_tutorial"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), "\n}\n ");
    Engine_log.clear();
}
