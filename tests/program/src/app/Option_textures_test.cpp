// The graphics options' Done after a texture-detail or HDR change: the file textures it gives back are
// loaded again, through the device work the program runs, at the new detail and for the new path.
#include "program/src/app/Render_wiring.h"
#include "program/src/screens/Video_options.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "tests/support/Service_reset.h"
#include "qor/core/Context_parts.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

namespace {

class Option_textures : public Render_test {
  protected:
    void SetUp() override {
        reset_program_services();
        remake_program_context();
        Render_test::SetUp();
        render_command_queue.clear();
        render_thread_enabled = false;
        install_render_hooks();
        saved_config_ = config;
        config.use_ondemand_textures = 0;
        config.texture_detail = 100;
        hdr_rendering = false;
    }
    void TearDown() override {
        hdr_rendering = false;
        config = saved_config_;
        Render_test::TearDown();
        reset_program_services();
        remake_program_context();
    }

  private:
    Config saved_config_;
};

TEST_F(Option_textures, ATextureDetailOrHdrChangeLoadsTheFileTexturesAgain) {
    put_file("Textures/wall.dds", make_dds(16, 16, 5));
    put_file("Textures/sky_ldr.dds", make_dds(4, 4, 1));
    put_file("Textures/sky_hdr.dds", make_dds(4, 4, 1));
    qorTexture* wall = add_texture("wall.dds");
    qorTexture* ldr = add_texture("sky_ldr.dds", texture_not_with_hdr);
    qorTexture* hdr = add_texture("sky_hdr.dds", texture_only_with_hdr);
    add_shader("def_shader", shader_hlsl);
    apply_render_options(config);
    resource_manager.load_textures(1, resource_manager.module_folder, -1);
    ASSERT_EQ(wall->loaded, 1);
    ASSERT_EQ(device.lines("texture 2d A8R8G8B8 16x16").size(), 1u);

    // Detail 25: every texture drops one level.
    config.texture_detail = 25;
    device.journal.clear();
    video_options::reload_textures(true, false);
    EXPECT_EQ(wall->loaded, 1);
    ASSERT_FALSE(wall->frames.empty());
    EXPECT_NE(wall->frames[0], nullptr);
    EXPECT_EQ(device.lines("texture 2d A8R8G8B8 8x8 levels 4").size(), 1u) << "made again, a level lower";

    // HDR chosen (the options window sets the flag as the choice is made).
    hdr_rendering = true;
    video_options::reload_textures(false, true);
    EXPECT_EQ(ldr->loaded, 0) << "not with HDR";
    EXPECT_EQ(hdr->loaded, 1);
    EXPECT_EQ(wall->loaded, 1);
}

} // namespace
