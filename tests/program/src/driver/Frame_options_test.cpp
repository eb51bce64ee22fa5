// The options the scene reads: the live ones copied in, and those a frame adopts before its step.
#include "program/src/driver/Frame_options.h"
#include "program/src/data/Module_ini.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(Frame_options, TheSceneReadsTheLiveOptions) {
    Config options;
    options.flora_lod_detail = 3;
    options.use_ondemand_textures = 0;
    options.enable_edit_mode = 1;
    options.enable_particles = 0;
    options.character_shadow_detail = 0.9f;
    options.fake_reflections = 0;
    give_performance_warnings = 1;
    apply_scene_options(options);
    EXPECT_EQ(scene_options.flora_lod_detail, 3);
    EXPECT_EQ(scene_options.use_ondemand_textures, 0);
    EXPECT_EQ(scene_options.enable_edit_mode, 1);
    EXPECT_EQ(scene_options.give_performance_warnings, 1);
    EXPECT_EQ(scene_options.enable_particles, 0);
    EXPECT_FLOAT_EQ(scene_options.character_shadow_detail, 0.9f);
    EXPECT_EQ(scene_options.fake_reflections, 0);
    {
        qorScene scene;
        EXPECT_EQ(scene.create_flora_entity(1)->flags & entity_lod_bits_mask, 64u);
    }
    // The defaults of Config and module.ini are the scene's own.
    give_performance_warnings = 0;
    apply_scene_options(Config{});
    const Scene_options defaults;
    EXPECT_EQ(scene_options.flora_lod_detail, defaults.flora_lod_detail);
    EXPECT_EQ(scene_options.use_ondemand_textures, defaults.use_ondemand_textures);
    EXPECT_EQ(scene_options.enable_edit_mode, defaults.enable_edit_mode);
    EXPECT_EQ(scene_options.enable_particles, 1);
    EXPECT_FLOAT_EQ(scene_options.character_shadow_detail, defaults.character_shadow_detail);
    EXPECT_FLOAT_EQ(scene_options.flora_degrade_distance, defaults.flora_degrade_distance);
    EXPECT_EQ(scene_options.fake_reflections, defaults.fake_reflections);
    EXPECT_EQ(scene_options.enable_character_shadows, defaults.enable_character_shadows);
}

// The video options ask for another shadow-map quality: the next frame gives it to the renderer, asks for
// the shadows anew and keeps it in qor_config.txt; a frame that finds them equal does nothing.
TEST(Frame_options, AShadowQualityTheOptionsAskForIsAdoptedAndSaved) {
    const std::string path = app_globals.user_folder() + "/" + config_file_name;
    config.shadowmap_quality = scene_options.shadowmap_quality = 1;
    config.requested_shadowmap_quality = 3;
    qorScene scene;
    shadow_reset_bounds(scene); // the shadows of the scene on the screen are current
    ASSERT_FALSE(shadow_state_is_stale(&scene));
    adopt_requested_shadowmap_quality();
    EXPECT_EQ(scene_options.shadowmap_quality, 3);
    EXPECT_EQ(config.shadowmap_quality, 3);
    EXPECT_TRUE(shadow_state_is_stale(&scene)) << "set up again at the new size";
    std::ifstream saved(path);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("shadowmap_quality = 3"), std::string::npos);

    mark_shadow_state_current();
    std::filesystem::remove(path);
    adopt_requested_shadowmap_quality();
    EXPECT_FALSE(shadow_state_is_stale(&scene));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing to save";
    reset_sun_shadow();
    config.shadowmap_quality = config.requested_shadowmap_quality = scene_options.shadowmap_quality = 1;
}
