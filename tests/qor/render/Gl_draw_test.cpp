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
#include "tests/qor/render/render_device_support.h"

#include <filesystem>

using namespace platform;

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Gl_draw : public Gl_render_fixture {
  protected:
    void SetUp() override {
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The generated program content: packs, core textures and the main effect.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        resource_manager.module_folder = "";
    }
    void TearDown() override {
        white.reset();
        if (!previous_folder_.empty()) {
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    void init_renderer() {
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
    }

    // A triangle over the whole screen, wound counter-clockwise as front faces are, at depth 0.5.
    void make_triangle(std::uint32_t colour, int format, std::uint32_t shader_flags) {
        shader.flags = static_cast<std::int32_t>(shader_flags);
        shader.technique_name = "def_shader";
        material.shader = &shader;
        mesh.material = &material;
        const qorVector corners[3] = {{-1, -1, 0.5f, 1}, {3, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}};
        for (const qorVector& c : corners) {
            mesh.positions.push_back(qorMesh_position{c, c});
            qorMesh_vertex v;
            v.position = static_cast<std::uint16_t>(mesh.positions.size() - 1);
            v.colour = v.base_colour = colour;
            v.current_normal = qorVector{0, 0, 1, 0};
            mesh.vertices.push_back(v);
        }
        mesh.faces.push_back(qorMesh_face{{0, 1, 2}});
        mesh.draw_state.vertex_format = format;
    }

    void draw_mesh() {
        const qorMesh_draw_state& d = mesh.draw_state;
        shared_buffer& vertices = *graphics_manager.vertex_buffers[d.vertex_format][d.vertex_buffer];
        render->set_vertex_layout(vertices.declaration);
        render->set_stream(0, vertices.buffer.get(), 0, vertices.vertex_size);
        render->set_indices(graphics_manager.index_buffers[d.index_dynamic].buffer.get());
        ASSERT_EQ(render->draw_indexed(d.base_vertex, 0, 3, d.start_index, 1), Gfx_status::ok);
    }

    void draw_with_effect() {
        Gfx_effect& e = *main_effect;
        const Gfx_parameter* h = render_device.effect_handles;
        e.set_floats(h[eh_world_view_proj], identity, 16);
        e.set_floats(h[eh_world], identity, 16);
        const float one[4] = {1, 1, 1, 1};
        e.set_floats(h[eh_ambient_color], one, 4);
        e.set_floats(h[eh_material_color], one, 4);
        e.set_texture(h[eh_diffuse_texture], white.get());
        ASSERT_TRUE(e.set_technique(e.find_technique("def_shader")));
        e.begin();
        e.begin_pass(0);
        draw_mesh();
        e.end_pass();
        e.end();
    }

    qorShader shader;
    qorMaterial material;
    qorMesh mesh;
    std::unique_ptr<Gfx_texture> white;

  private:
    std::string previous_folder_;
};

} // namespace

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
        EXPECT_EQ(s->technique->shadow, main_effect->find_technique((name + "_SHDW").c_str())) << name;
        EXPECT_EQ(s->technique->shadow_nvidia, main_effect->find_technique((name + "_SHDWNVIDIA").c_str()));
        EXPECT_EQ(s->technique->hdr, main_effect->find_technique((name + "_HDR").c_str())) << name;
        ++checked;
    }
    EXPECT_GE(checked, 17);
    mesh.material = nullptr;
}

TEST_F(Gl_draw, ATrianglePlacedThroughTheSharedBuffersDrawsWithTheMainEffect) {
    init_renderer();
    ASSERT_EQ(init_main_effect(), 0);
    white = plain_texture(0xFFFFFFFF);
    make_triangle(0xFF800000, 1, shader_hlsl);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&mesh}, ok));
    ASSERT_TRUE(ok);
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    render_device.set_default_render_states();
    render_device.apply_depth_block(false, false);
    draw_with_effect();
    const std::uint32_t once = pixel(16, 16);
    EXPECT_NEAR(static_cast<int>(once >> 16), 128, 1);
    EXPECT_EQ(once & 0xFFFF, 0u); // no blue of the clear colour left
    // Additive blending adds the same again.
    render_device.apply_blend_block(4);
    draw_with_effect();
    EXPECT_EQ(pixel(16, 16), 0xFF0000u);
    mesh.material = nullptr;
}

TEST_F(Gl_draw, WithoutEffectsTheFixedFunctionProgramDrawsTheStages) {
    render_options.use_vertex_shaders = 0;
    init_renderer();
    ASSERT_FALSE(effects_enabled);
    white = plain_texture(0xFFFFFFFF);
    make_triangle(0xFFFF0000, 0, 0);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&mesh}, ok));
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
    render_device.set_alpha_op(0, 2 | 4 << 5);
    render_device.set_colour_op(1, stage_op_disable);
    ASSERT_NE(graphics_manager.declarations[0], nullptr);
    draw_mesh();
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);
    mesh.material = nullptr;
}
