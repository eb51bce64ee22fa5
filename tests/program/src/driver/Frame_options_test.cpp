// The options a frame adopts before its step.
#include "program/src/driver/Frame_options.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
