// A script's value for a parameter of the bundled main effect (the vector row, by the parameter's
// name) on a real GL context (Mesa under Xvfb): a grey triangle lit by the ambient colour alone, then
// by the sun the script gives the effect, read back from the back buffer.
#include "program/src/data/Script_variables.h"
#include "program/src/data/Game_session.h"
#include "program/src/missions/Battle_opcodes.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/qor/render/gl_screen_triangle.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class Shader_parameter_picture : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        resource_manager.module_folder = "";
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
        ASSERT_TRUE(effects_enabled);
        ASSERT_EQ(init_main_effect(), 0) << Engine_log.buffer.c_str();
        reset_script_vm();
        register_battle_opcodes();
        fixed_point_multiplier() = 100;
#endif
    }
    void TearDown() override {
        reset_script_vm();
        white.reset();
        if (!previous_folder_.empty()) {
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // The vector row on the parameter that string register `name` names.
    static void set_vector(int name, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t w) {
        Statement_block block;
        load_ops(block, {{op_set_shader_vector, {name, x, y, z, w}}});
        block.run(0);
    }

    std::uint32_t draw_and_read() {
        device->clear(platform::clear_target | platform::clear_depth, 0xFF0000FF, 1.0f, 0);
        render_device.set_default_render_states();
        render_device.apply_depth_block(false, false);
        triangle.draw_with_effect(*render, white.get());
        return pixel(size / 2, size / 2);
    }

    Screen_triangle triangle;
    std::unique_ptr<platform::Gfx_texture> white;

  private:
    std::string previous_folder_;
};

int channel(std::uint32_t rgb, int shift) {
    return static_cast<int>(rgb >> shift & 0xFF);
}

} // namespace

TEST_F(Shader_parameter_picture, TheSunAScriptGivesTheEffectLightsTheTriangle) {
    white = plain_texture(0xFFFFFFFF);
    triangle.make(0xFF404040, 1, shader_hlsl);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&triangle.mesh}, ok));
    ASSERT_TRUE(ok);
    game_session().string_registers[0] = "vSunColor";
    game_session().string_registers[1] = "vSunDir";

    // No sun: the ambient white alone shows the vertices' grey.
    set_vector(0, 0, 0, 0, 0);
    set_vector(1, 0, 0, -100, 0);
    const std::uint32_t ambient_only = draw_and_read();
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(channel(ambient_only, shift), 0x40, 1) << std::hex << ambient_only;

    // A sun straight down on the triangle's +z normal adds its colour to the light: 1.5, 2 and 3 times.
    set_vector(0, 50, 100, 200, 100);
    const std::uint32_t lit = draw_and_read();
    EXPECT_NEAR(channel(lit, 16), 0x60, 1) << std::hex << lit;
    EXPECT_NEAR(channel(lit, 8), 0x80, 1) << std::hex << lit;
    EXPECT_NEAR(channel(lit, 0), 0xC0, 1) << std::hex << lit;

    // A sun from below lights nothing.
    set_vector(1, 0, 0, 100, 0);
    EXPECT_EQ(draw_and_read(), ambient_only);
}
