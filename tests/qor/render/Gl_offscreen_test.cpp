// Off-screen drawing on a real GL context, read back: a tableau drawn by a stand-in scene into its
// render target with its mip levels, and a shadow map of one quad read back as floats.
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/Test_frame_stages.h"
#include "tests/qor/render/render_device_support.h"

#include <filesystem>

using namespace platform;

namespace {

// Declared ahead of the class so that the pointer below can name it.
class Gl_offscreen;
// The stage callbacks capture nothing, so they reach the running fixture through this pointer.
// SetUp sets it before it installs the callbacks, and TearDown clears it.
Gl_offscreen* current = nullptr;

// Binds textures through the frame stages and draws one quad straight through the main effect, so
// a test controls each pixel it later reads back. The members a test's callback needs are public:
// the callback goes through a Gl_offscreen pointer, and C++ refuses a derived test class protected
// access by that route.
class Gl_offscreen : public Gl_render_fixture {
  public:
    using Gl_render_fixture::device;
    using Gl_render_fixture::textures;

  protected:
    void SetUp() override {
        Gl_render_fixture::SetUp();
        // Leaving here keeps previous_folder_ empty, which tells TearDown that there are no device
        // objects to drop and no folder to return to.
        if (IsSkipped() || HasFatalFailure()) return;
        // The generated program content: packs, core textures and the main effect.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
        ASSERT_EQ(init_main_effect(), 0);
        texture_device = textures.get();
        resource_manager.load_resource_file("core_shaders", false);
        current = this;
        graphics_frame.set_stages(stages);
        // Stands in for target binding: a colour texture with a first frame has its level 0 drawn
        // into, and a null or frameless one ends the drawing. The depth argument is ignored and no
        // depth surface is passed on, so the tests clear colour alone.
        stages.bind = [](qorTexture* colour, int, qorTexture*) {
            if (!colour || !colour->first_frame()) {
                current->textures->end_drawing_into();
                return;
            }
            const std::unique_ptr<Gfx_surface> surface = colour->first_frame()->surface(0, 0);
            ASSERT_EQ(current->textures->draw_into(surface.get(), nullptr), Gfx_status::ok);
        };
    }
    void TearDown() override {
        quad.material = nullptr;
        white.reset();
        reset_tableau_scenes();
        shadow_map.release();
        shadow_map.area = nullptr;
        realistic_shadows_on_plants = 1;
        // TearDown also runs after a skipped or failed SetUp, so this part needs the folder to
        // have been entered.
        if (!previous_folder_.empty()) {
            graphics_frame.reset();
            // The resource manager's textures give up their device objects while texture_device is
            // still set and before the base fixture's TearDown.
            for (qorTexture* texture : resource_manager.textures)
                texture->release_device_objects();
            texture_device = nullptr;
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        current = nullptr;
        Gl_render_fixture::TearDown();
    }

  public:
    // A quad from (x0, y0) to (x1, y1) at height z, in one colour.
    void make_quad(float x0, float y0, float x1, float y1, float z, std::uint32_t colour,
                   const char* technique) {
        // Emptied first so that a repeated call replaces the quad instead of adding a second one;
        // draw_quad draws only four vertices and two triangles.
        quad.clear_geometry();
        quad.add_rectangle({x0, y0, z, 1}, x1 - x0, y1 - y0, 0, 1, 1, 1, colour);
        shader.flags = shader_hlsl;
        shader.technique_name = technique;
        material.shader = &shader;
        quad.material = &material;
        // Picks the row of vertex_buffers that draw_quad takes its stream and layout from.
        quad.draw_state.vertex_format = 1;
    }

    // Needs make_quad first, for the geometry and the technique name. The matrix is 16 floats row
    // by row, for row vectors. A failed assertion leaves only this method, not the calling test.
    void draw_quad(const float world_view_proj[16]) {
        bool ok = true;
        // Has to precede the reads of draw_state below: the quad lives in shared buffers, and its
        // buffer, base vertex and start index are looked up there.
        ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&quad}, ok));
        render_device.set_default_render_states();
        render_device.apply_depth_block(false, false);
        Gfx_effect& e = *main_effect;
        const Gfx_parameter* h = render_device.effect_handles;
        e.set_floats(h[eh_world_view_proj], world_view_proj, 16);
        const float one[4] = {1, 1, 1, 1};
        e.set_floats(h[eh_material_color], one, 4);
        // Made on first use and kept for later draws. With the all-one material colour, white
        // leaves the quad's own colour unchanged.
        if (!white) white = plain_texture(0xFFFFFFFF);
        e.set_texture(h[eh_diffuse_texture], white.get());
        ASSERT_TRUE(e.set_technique(e.find_technique(shader.technique_name.c_str())));
        e.begin();
        e.begin_pass(0);
        const qorMesh_draw_state& d = quad.draw_state;
        shared_buffer& vertices = *graphics_manager.vertex_buffers[d.vertex_format][d.vertex_buffer];
        render->set_vertex_layout(vertices.declaration);
        render->set_stream(0, vertices.buffer.get(), 0, vertices.vertex_size);
        render->set_indices(graphics_manager.index_buffers[d.index_dynamic].buffer.get());
        ASSERT_EQ(render->draw_indexed(d.base_vertex, 0, 4, d.start_index, 2), Gfx_status::ok);
        e.end_pass();
        e.end();
    }

    // Reads the whole level back and packs one RGBA texel as ARGB. In a 64 wide level, texel (2,
    // 1) starts at byte (1 * 64 + 2) * 4 = 264. On failure it answers a value that matches none of
    // the colours expected here.
    std::uint32_t texel(qorTexture& texture, int level, int x, int y) {
        Gfx_image image;
        const std::unique_ptr<Gfx_surface> surface = texture.first_frame()->surface(level, 0);
        EXPECT_NE(surface, nullptr);
        if (!surface || textures->read_back(*surface, image) != Gfx_status::ok) return 0xDEADBEEF;
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }

    qorShader shader;
    qorMaterial material;
    qorMesh quad;
    std::unique_ptr<Gfx_texture> white;
    Test_frame_stages stages; // binding into the texture device's surfaces

  private:
    std::string previous_folder_;
};

} // namespace

TEST_F(Gl_offscreen, ATableauTargetHoldsTheScenesQuadAndItsSmallestLevelTheAverage) {
    // The last argument, 5, is the key that the scene's run_script should receive.
    qorMaterial* instance = create_tableau_instance(64, 64, nullptr, 0, 5);
    qorTexture* target = instance->textures[0];
    target->create_render_target();
    ASSERT_EQ(target->loaded, 1);
    struct Script_key : Null_tableau_scenes {
        // Starts at a value the instance does not use, so an uncalled script shows.
        int key = -1;
        void run_script(void*, int, int given) override { key = given; }
    } scenes;
    Scoped_tableau_scenes installed(scenes);
    int& script_key = scenes.key;
    // The stand-in scene: a red quad over the middle half of the view.
    stages.draw = [](Render_context& context) {
        current->device->set_viewport(Gfx_viewport{0, 0, 64, 64, 0.0f, 1.0f});
        current->device->clear(clear_target, 0x00000000, 1.0f, 0);
        // With the identity matrix, -0.5 to 0.5 covers pixels 16 to 48 of 64: (32, 32) is inside,
        // (2, 2) and (61, 33) are outside.
        current->make_quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFFFF0000, "ui_shader");
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        current->draw_quad(identity);
        (void)context;
    };
    render_tableau(*instance);
    EXPECT_EQ(script_key, 5);
    EXPECT_EQ(target->rendered, 1);
    // Colours only: the alpha a clear leaves follows the render states' write mask.
    EXPECT_EQ(texel(*target, 0, 32, 32) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(texel(*target, 0, 2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(texel(*target, 0, 61, 33) & 0xFFFFFF, 0u);
    // 64 -> 1 is level 6: a quarter of the area is red.
    const std::uint32_t average = texel(*target, 6, 0, 0);
    // The quad is 32 x 32 of 64 x 64 pixels, so red averages 255 / 4, about 64.
    EXPECT_NEAR(static_cast<int>(average >> 16 & 0xFF), 64, 2);
    EXPECT_EQ(average & 0xFFFF, 0u);
    // Drawn once: the next mesh with it does not run the script again.
    script_key = -1;
    render_tableau(*instance);
    EXPECT_EQ(script_key, -1);
}

TEST_F(Gl_offscreen, AShadowMapOfOneQuadReadBackAsFloatsShadesThePointsBehindIt) {
    effects_enabled = true;
    Shadow_area area;
    area.minimum = {-5, -5, -5, 1};
    area.maximum = {5, 5, 5, 1};
    area.light_direction = {0, 0, -1, 0};
    // The area must be attached before the bounds and camera are worked out; area.camera is read
    // further down.
    shadow_map.area = &area;
    shadow_map.update_bounds();
    shadow_map.setup_camera(0, 16, 16);
    shadow_map.create_material(false); // R32F
    ASSERT_NE(shadow_map.material, nullptr);
    qorTexture* target = shadow_map.material->textures[0];
    target->create_render_target();
    ASSERT_EQ(target->loaded, 1);

    // The sun's view of a quad at height 0 across the whole area, depth into red.
    const qorMatrix4 v = area.camera.view_matrix();
    // Row vectors meet the view first, then the projection, hence view times projection in the
    // loop.
    const qorMatrix4 p = area.camera.projection_matrix();
    float view_proj[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += v.m[r][k] * p.m[k][c];
            view_proj[r * 4 + c] = sum;
        }
    stages.bind_targets(target, 0, nullptr);
    device->set_viewport(Gfx_viewport{0, 0, 16, 16, 0.0f, 1.0f});
    device->clear(clear_target, 0xFFFFFFFF, 1.0f, 0); // nothing: as far as can be
    // Reaches one unit past the area on each side, so no texel at the border keeps the cleared
    // value.
    make_quad(-6, -6, 6, 6, 0.0f, 0xFFFFFFFF, "render_to_depth_shader");
    draw_quad(view_proj);
    // Ends the drawing into the target before its texels are fetched.
    stages.bind_targets(nullptr, -1, nullptr);

    shadow_map.read_back();
    ASSERT_TRUE(shadow_map.has_readback);
    float depth = 0.0f;
    ASSERT_TRUE(shadow_map.read_texel(8, 8, depth));
    // The light looks straight down through heights 5 to -5, and the quad at 0 lies halfway.
    EXPECT_NEAR(depth, 0.5f, 1e-3f);
    // Neither expected answer, so a call that leaves it unwritten fails the check.
    float fraction = 0.5f;
    // Height -2 is farther along the light than the quad, so it is dark; height 2 is nearer, so it
    // is fully lit.
    ASSERT_TRUE(shadow_map.sun_visibility({1, 1, -2, 1}, fraction)); // below the quad
    EXPECT_EQ(fraction, 0.0f);
    ASSERT_TRUE(shadow_map.sun_visibility({1, 1, 2, 1}, fraction)); // above it
    EXPECT_NEAR(fraction, 1.0f, 1e-6f);
    effects_enabled = false;
}
