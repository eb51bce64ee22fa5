// The options and module settings the scene reads come from the program's Config and module.ini.
#include "program/src/app/Scene_wiring.h"
#include "program/src/data/Module_ini.h"
#include "program/src/shell/Config.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

TEST(Scene_wiring, TheSceneReadsTheLiveOptions) {
    Config options;
    options.flora_lod_detail = 3;
    options.use_ondemand_textures = 0;
    options.enable_edit_mode = 1;
    options.enable_particles = 0;
    give_performance_warnings = 1;
    apply_scene_options(options);
    EXPECT_EQ(scene_options.flora_lod_detail, 3);
    EXPECT_EQ(scene_options.use_ondemand_textures, 0);
    EXPECT_EQ(scene_options.enable_edit_mode, 1);
    EXPECT_EQ(scene_options.give_performance_warnings, 1);
    EXPECT_EQ(scene_options.enable_particles, 0);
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
}
