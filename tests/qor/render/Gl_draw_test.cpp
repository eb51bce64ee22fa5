// The renderer on a real GL context: the bundled main effect against the bundled shaders, and meshes
// placed through the shared buffers and drawn with an effect or the fixed-function program.
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/gl_screen_triangle.h"
#include "tests/qor/render/render_device_support.h"

#include <filesystem>

using namespace platform;

namespace {

// Used for all three transforms in the fixed-function test, so the triangle's coordinates pass
// through unchanged.
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Gl_draw : public Gl_render_fixture {
  protected:
    void SetUp() override {
        Gl_render_fixture::SetUp();
        // The base may skip or fail, and its SetUp then returns here like any other call. Stopping
        // leaves previous_folder_ empty, which TearDown reads as nothing to undo.
        if (IsSkipped() || HasFatalFailure()) return;
        // The generated program content: packs, core textures and the main effect.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        // No module is active, so a module's own effect cannot take the place of the bundled one.
        resource_manager.module_folder = "";
    }
    // Goes from the inside out: the texture, the renderer's objects, the content folder and last
    // the base fixture with its device. GL objects have to be released while their context still
    // exists.
    void TearDown() override {
        white.reset();
        if (!previous_folder_.empty()) {
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // Called by each test and not by SetUp, because the render options are read here and one test
    // changes them first. The zero buffer sizes select the built-in capacities.
    void init_renderer() {
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
    }

    Screen_triangle triangle;
    std::unique_ptr<Gfx_texture> white;

  private:
    std::string previous_folder_;
};

} // namespace

// The steps build on one another: the effect must be loaded before rebind_techniques can look
// names up in it, and the shaders must be loaded and bound before that.
TEST_F(Gl_draw, EveryBundledShaderResolvesToItsOwnTechnique) {
    init_renderer();
    ASSERT_TRUE(effects_enabled);
    ASSERT_EQ(init_main_effect(), 0) << Engine_log.buffer.c_str();
    resource_manager.load_resource_file("core_shaders", false);
    resource_manager.bind_shader_techniques();
    resource_manager.rebind_techniques(main_effect);
    int checked = 0;
    for (qorShader* s : resource_manager.shaders) {
        if (!s->has_flag(shader_hlsl)) continue;
        ASSERT_NE(s->technique, nullptr) << s->name.c_str();
        const std::string name = s->technique_name.c_str();
        EXPECT_NE(s->technique->main, no_technique) << name;
        EXPECT_EQ(s->technique->main, main_effect->find_technique(name.c_str())) << name;
        // The variants are found by suffix. One that the effect does not have is fine so long as
        // both sides agree; only the main technique is required to exist.
        EXPECT_EQ(s->technique->shadow, main_effect->find_technique((name + "_SHDW").c_str())) << name;
        EXPECT_EQ(s->technique->shadow_nvidia, main_effect->find_technique((name + "_SHDWNVIDIA").c_str()));
        EXPECT_EQ(s->technique->hdr, main_effect->find_technique((name + "_HDR").c_str())) << name;
        ++checked;
    }
    // Keeps the test from passing on an empty or mostly skipped list.
    EXPECT_GE(checked, 17);
}

TEST_F(Gl_draw, ATrianglePlacedThroughTheSharedBuffersDrawsWithTheMainEffect) {
    init_renderer();
    ASSERT_EQ(init_main_effect(), 0);
    white = plain_texture(0xFFFFFFFF);
    triangle.make(0xFF800000, 1, shader_hlsl);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&triangle.mesh}, ok));
    ASSERT_TRUE(ok);
    // Cleared to blue, so a pixel the triangle missed cannot be mistaken for a drawn one.
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    render_device.set_default_render_states();
    render_device.apply_depth_block(false, false);
    triangle.draw_with_effect(*render, white.get());
    const std::uint32_t once = pixel(16, 16);
    // The triangle's red is 0x80 = 128; one step either way is allowed for rounding in the shader.
    EXPECT_NEAR(static_cast<int>(once >> 16), 128, 1);
    EXPECT_EQ(once & 0xFFFF, 0u); // no blue of the clear colour left
    // Additive blending adds the same again.
    render_device.apply_blend_block(4);
    triangle.draw_with_effect(*render, white.get());
    // 128 + 128 = 256 is held at 255, giving full red. Had the second draw replaced the first, the
    // value would still be near 0x800000.
    EXPECT_EQ(pixel(16, 16), 0xFF0000u);
}

TEST_F(Gl_draw, WithoutEffectsTheFixedFunctionProgramDrawsTheStages) {
    // Must come before init_renderer, which settles effects_enabled from it.
    render_options.use_vertex_shaders = 0;
    init_renderer();
    ASSERT_FALSE(effects_enabled);
    white = plain_texture(0xFFFFFFFF);
    // The vertices are red although the stages use only the texture and the factor, so any red in
    // the result means the vertex colour got in.
    triangle.make(0xFFFF0000, 0, 0);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&triangle.mesh}, ok));
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    render_device.set_default_render_states();
    render_device.set_lighting(false);
    render->set_transform(transform_world, identity);
    render->set_transform(transform_view, identity);
    render->set_transform(transform_projection, identity);
    render->set_texture(0, white.get());
    render->set_render_state(rs_texture_factor, 0xFF00FF00);
    // Stage 0: the texture (code 4) times the texture factor (code 5); stage 1 off.
    render_device.set_colour_op(0, 4 | 4 << 5 | 5 << 8);
    // The code is packed as in the colour line: the operation in the low five bits, the first
    // argument from bit 5 and the second from bit 8. Here only the first is given, the texture.
    render_device.set_alpha_op(0, 2 | 4 << 5);
    render_device.set_colour_op(1, stage_op_disable);
    ASSERT_NE(graphics_manager.declarations[0], nullptr);
    triangle.draw(*render);
    // White times the green factor is pure green, which differs from both the blue clear colour
    // and the red vertices.
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);
}
