// Textures and render targets on a real GL context (Mesa renders in software under Xvfb).
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/system/Path_resolver.h"
#include "platform/window/Window.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Texture_file.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "tests/support/Test_display.h"
#include "tests/qor/render/render_test_support.h"
#include "tests/support/test_support.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

SORV_GL_LEAK_SUPPRESSIONS

namespace {

using namespace platform;

// The members form a chain in which each object depends on those declared before it: system,
// window, device, textures. The tests work on textures and reach GL directly just to inspect its
// state.
class Gl_textures : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_OPEN_GL_WINDOW_OR_SKIP("texture test", 32, 32);
        Gfx_status status;
        ASSERT_NE(window, nullptr);
        Gfx_present_params p;
        p.back_buffer_width = 32;
        p.back_buffer_height = 32;
        p.back_buffer_format = Gfx_format::x8r8g8b8;
        device = system->create_device(0, Gfx_device_type::hardware, *window, Gfx_vertex_processing::hardware,
                                       p, status);
        ASSERT_NE(device, nullptr) << gfx_status_text(status);
        textures = create_gl_texture_device(status);
        ASSERT_NE(textures, nullptr) << gfx_status_text(status);
    }
    // Releases in the reverse order of creation, since the textures need the context, the device
    // needs the window and the window needs the system. After a skipped or failed SetUp some
    // pointers are null, and resetting those does nothing.
    void TearDown() override {
        textures.reset();
        device.reset();
        window.reset();
        system.reset();
    }

    // Packs the R, G, B, A bytes of one pixel into the 0xAARRGGBB form the tests write their
    // colours in. In an image 8 wide, pixel (7, 3) starts at byte (3 * 8 + 7) * 4 = 124; bytes 20
    // 40 60 80 (hex) give 0x80204060.
    static std::uint32_t argb_at(const Gfx_image& image, int x, int y) {
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    // A failed read marks the test as failed but lets it go on. An empty image then gives 0
    // instead of indexing past the end of the data.
    std::uint32_t read_pixel(const Gfx_surface& surface, int x = 0, int y = 0) {
        Gfx_image image;
        EXPECT_EQ(textures->read_back(surface, image), Gfx_status::ok);
        return image.rgba.empty() ? 0 : argb_at(image, x, y);
    }

    Window_system* windows = nullptr;
    std::unique_ptr<Gfx_system> system;
    std::unique_ptr<Window> window;
    std::unique_ptr<Gfx_device> device;
    std::unique_ptr<Gfx_texture_device> textures;
};

// The pointer refers to the string's own storage, so the string must outlive its use and stay
// unchanged.
const std::uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

} // namespace

TEST_F(Gl_textures, FileTexturesKeepTheirPixelsLevelsAndFaces) {
    std::unique_ptr<Gfx_texture> texture;
    std::string error;
    const std::string dxt1 = make_dds(16, 8, 4, 1, true);
    // The file holds 16x8, 8x4, 4x2 and 2x1. The argument 1 leaves out the largest level, so the
    // texture starts at 8x4 and has three levels: (7, 3) is the far corner of level 0, level 2 is
    // the 2x1 image, and level 3 does not exist.
    ASSERT_EQ(create_device_texture(textures.get(), bytes_of(dxt1), dxt1.size(), false, 1, texture, error),
              texture_load_ok)
        << error;
    EXPECT_EQ(texture->desc().width, 8);
    EXPECT_EQ(texture->desc().levels, 3);
    EXPECT_EQ(read_pixel(*texture->surface(0, 0), 7, 3), 0xFFFF0000u) << "the blocks are pure red";
    EXPECT_EQ(read_pixel(*texture->surface(2, 0)), 0xFFFF0000u);
    EXPECT_EQ(texture->surface(3, 0), nullptr);

    // The four channel values differ, so a swapped channel or a lost alpha would change the pixel
    // read back. It is read from the last level and the last face, which a wrong offset into the
    // file would miss.
    const std::string cube = make_dds(8, 8, 2, 6, false, 0x80204060);
    ASSERT_EQ(create_device_texture(textures.get(), bytes_of(cube), cube.size(), true, 0, texture, error),
              texture_load_ok);
    EXPECT_EQ(texture->desc().type, Gfx_texture_type::cube);
    EXPECT_EQ(read_pixel(*texture->surface(1, 5)), 0x80204060u);
    // The cube was loaded into the same pointer, so a count of one shows that the first texture
    // was released on replacement.
    EXPECT_EQ(textures->live_object_count(), 1);
    texture.reset();
    EXPECT_EQ(textures->live_object_count(), 0);
}

TEST_F(Gl_textures, RenderTargetsOfEveryKindAreMadeFilledAndRead) {
    std::unique_ptr<Gfx_texture> target;
    ASSERT_EQ(
        textures->create_render_texture(Gfx_texture_type::texture_2d, tf_a8r8g8b8, 24, 16, true, target),
        Gfx_status::ok);
    // A full chain from 24x16: 12x8, 6x4, 3x2 and 1x1 follow, each side halved, rounded down and
    // held at 1 or more.
    EXPECT_EQ(target->desc().levels, 5);
    auto surface = target->surface(0, 0);
    ASSERT_EQ(textures->fill(*surface, 0xFF00FF00u), Gfx_status::ok);
    EXPECT_EQ(read_pixel(*surface, 23, 15), 0xFF00FF00u);

    std::unique_ptr<Gfx_surface> multisampled;
    ASSERT_EQ(textures->create_surface(tf_a8r8g8b8, 16, 16, 4, multisampled), Gfx_status::ok);
    ASSERT_EQ(textures->fill(*multisampled, 0xFF0000FFu), Gfx_status::ok);
    // GL can't read pixels straight from a multisampled framebuffer, so read_back has to resolve
    // the surface first.
    EXPECT_EQ(read_pixel(*multisampled, 5, 5), 0xFF0000FFu);
    // A sample count beyond the hardware is reported as not_available, not as a general failure.
    EXPECT_EQ(textures->create_surface(tf_a8r8g8b8, 16, 16, 4096, multisampled), Gfx_status::not_available);

    std::unique_ptr<Gfx_texture> cube;
    ASSERT_EQ(textures->create_render_texture(Gfx_texture_type::cube, tf_a16b16g16r16f, 8, 8, false, cube),
              Gfx_status::ok);
    // White is exactly 1.0 in each half-float channel, so it comes back as 0xFF without rounding
    // doubts.
    ASSERT_EQ(textures->fill(*cube->surface(0, 4), 0xFFFFFFFFu), Gfx_status::ok);
    EXPECT_EQ(read_pixel(*cube->surface(0, 4)), 0xFFFFFFFFu);

    // Each depth format is tried as a plain surface, as one with 4 samples and as a texture.
    for (Gfx_texture_format depth : {tf_d24s8, tf_d16, tf_d24x8}) {
        std::unique_ptr<Gfx_surface> surface_only;
        std::unique_ptr<Gfx_texture> texture;
        EXPECT_EQ(textures->create_surface(depth, 32, 32, 0, surface_only), Gfx_status::ok) << depth;
        EXPECT_EQ(textures->create_surface(depth, 32, 32, 4, surface_only), Gfx_status::ok) << depth;
        EXPECT_EQ(
            textures->create_render_texture(Gfx_texture_type::texture_2d, depth, 32, 32, false, texture),
            Gfx_status::ok)
            << depth;
    }
    for (Gfx_texture_format colour : {tf_r32f, tf_r16f, tf_a16b16g16r16, tf_g16r16f, tf_x8r8g8b8}) {
        std::unique_ptr<Gfx_texture> texture;
        EXPECT_EQ(textures->create_render_texture(Gfx_texture_type::texture_2d, colour, 8, 8, false, texture),
                  Gfx_status::ok)
            << colour;
    }
    EXPECT_EQ(textures->create_render_texture(Gfx_texture_type::texture_2d, tf_dxt1, 8, 8, false, target),
              Gfx_status::not_available);
}

// Copies between surfaces: a multisampled surface resolved into a texture of its size and, stretched,
// into a smaller one; a texture into a smaller texture. Depth surfaces clear to the far plane; neither
// side of a copy may be depth, nor the target multisampled.
TEST_F(Gl_textures, CopiesResolveAndStretchAndDepthSurfacesClear) {
    std::unique_ptr<Gfx_surface> samples;
    ASSERT_EQ(textures->create_surface(tf_a8r8g8b8, 16, 16, 4, samples), Gfx_status::ok);
    ASSERT_EQ(textures->fill(*samples, 0xFF0000FFu), Gfx_status::ok);
    std::unique_ptr<Gfx_texture> same, half;
    ASSERT_EQ(textures->create_render_texture(Gfx_texture_type::texture_2d, tf_a8r8g8b8, 16, 16, false, same),
              Gfx_status::ok);
    ASSERT_EQ(textures->create_render_texture(Gfx_texture_type::texture_2d, tf_a8r8g8b8, 8, 8, false, half),
              Gfx_status::ok);
    ASSERT_EQ(textures->copy(*samples, *same->surface(0, 0), false), Gfx_status::ok);
    EXPECT_EQ(read_pixel(*same->surface(0, 0), 15, 15), 0xFF0000FFu);
    // Source and target may differ in size whatever the last argument is: 16x16 goes to 8x8 with
    // true here and with false below.
    ASSERT_EQ(textures->copy(*samples, *half->surface(0, 0), true), Gfx_status::ok);
    EXPECT_EQ(read_pixel(*half->surface(0, 0), 7, 7), 0xFF0000FFu);
    // half already holds blue from the previous copy, so the source is turned green to prove that
    // the next copy really writes.
    ASSERT_EQ(textures->fill(*same->surface(0, 0), 0xFF00FF00u), Gfx_status::ok);
    ASSERT_EQ(textures->copy(*same->surface(0, 0), *half->surface(0, 0), false), Gfx_status::ok);
    EXPECT_EQ(read_pixel(*half->surface(0, 0), 3, 4), 0xFF00FF00u);

    std::unique_ptr<Gfx_surface> depth;
    ASSERT_EQ(textures->create_surface(tf_d24s8, 16, 16, 0, depth), Gfx_status::ok);
    EXPECT_EQ(textures->fill(*depth, 0), Gfx_status::ok);
    // The two refusals have different results: a depth source gives failed, a multisampled target
    // not_available.
    EXPECT_EQ(textures->copy(*depth, *same->surface(0, 0), false), Gfx_status::failed);
    EXPECT_EQ(textures->copy(*same->surface(0, 0), *samples, false), Gfx_status::not_available);
}

// Sets up a known binding, runs creation, filling, reading and copying, then asks GL itself what
// is bound. Draw code relies on this state surviving texture work done between draws.
TEST_F(Gl_textures, WorkOnTexturesLeavesTheBindingsOfTheContextAlone) {
    const std::string file = make_dds(4, 4, 1);
    std::unique_ptr<Gfx_texture> bound, other, target;
    std::string error;
    ASSERT_EQ(create_device_texture(textures.get(), bytes_of(file), file.size(), false, 0, bound, error), 0);
    textures->set_texture(0, bound.get());
    // The two axes get different modes, clamp for S and repeat for T, so that mixing them up would
    // show in the checks at the end.
    textures->set_texture_addressing(0, true, false);
    GLint framebuffer_before = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_before);

    ASSERT_EQ(create_device_texture(textures.get(), bytes_of(file), file.size(), false, 0, other, error), 0);
    ASSERT_EQ(textures->create_render_texture(Gfx_texture_type::texture_2d, tf_a8r8g8b8, 8, 8, false, target),
              Gfx_status::ok);
    textures->fill(*target->surface(0, 0), 0xFF000000u);
    Gfx_image image;
    textures->read_back(*other->surface(0, 0), image);
    std::unique_ptr<Gfx_surface> samples, depth;
    ASSERT_EQ(textures->create_surface(tf_a8r8g8b8, 16, 16, 4, samples), Gfx_status::ok);
    ASSERT_EQ(textures->create_surface(tf_d24x8, 16, 16, 0, depth), Gfx_status::ok);
    textures->copy(*samples, *target->surface(0, 0), true);
    textures->fill(*depth, 0);

    GLint unit = 0, texture = 0, framebuffer = 0, sampler = 0, wrap_s = 0, wrap_t = 0;
    // The active unit must be read before glActiveTexture changes it. Unit 0 is then selected
    // because the texture and sampler binding queries answer for the active unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // The wrap modes are read from the sampler object bound to the unit, whose settings override
    // the texture's own. With no sampler bound the two values would stay 0 and match neither
    // expected mode.
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    glGetSamplerParameteriv(static_cast<GLuint>(sampler), GL_TEXTURE_WRAP_S, &wrap_s);
    glGetSamplerParameteriv(static_cast<GLuint>(sampler), GL_TEXTURE_WRAP_T, &wrap_t);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(unit, GL_TEXTURE0);
    EXPECT_NE(texture, 0);
    EXPECT_EQ(framebuffer, framebuffer_before);
    EXPECT_EQ(wrap_s, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrap_t, GL_REPEAT);
    textures->set_texture(0, nullptr);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(texture, 0);
}

// Uses process-wide state: the current folder, the path cache, the texture device pointer, the
// render options and the resource manager. The end of the test empties the pool and puts the hooks
// and the folder back for the tests that follow.
TEST_F(Gl_textures, ThePoolAndFileLoadingWorkOnTheGlDevice) {
    const std::string previous = std::filesystem::current_path().string();
    const std::string folder = make_temp_dir("gl");
    std::filesystem::current_path(folder);
    // Cached paths were found from the previous folder, so the cache is dropped after each change
    // of folder.
    platform::clear_path_cache();
    write_file(folder + "/Textures/red.dds", make_dds(8, 8, 4, 1, true));
    texture_device = textures.get();
    // With loading on demand off, load_from_file makes the full texture at once, which is why
    // first_frame can be checked right after it.
    render_options.use_ondemand_textures = 0;
    render_options.texture_detail = 100;

    qorTexture* red = resource_manager.allocate_block<qorTexture>(1);
    red->name = "red.dds";
    resource_manager.register_resource(red, "core_textures", 0);
    red->load_from_file(1, resource_manager.module_folder);
    ASSERT_NE(red->first_frame(), nullptr);
    // An 8x8 file with four levels ends in a 1x1 image at level 3; its presence shows that no
    // level was dropped at detail 100.
    EXPECT_EQ(read_pixel(*red->first_frame()->surface(3, 0)), 0xFFFF0000u);

    qorTexture* target = resource_manager.acquire_render_target(16, 16, tf_a8r8g8b8, 1, 0, 0);
    ASSERT_EQ(target->loaded, 1);
    EXPECT_EQ(read_pixel(*target->colour_surface), 0xFF000000u) << "made opaque black";
    qorTexture* depth = resource_manager.acquire_depth_surface(16, 16, tf_d24s8, 0);
    EXPECT_EQ(depth->actual_format, tf_d24s8);
    // Plays through a device loss: the device objects go, but the qorTexture records stay, so
    // target is still a valid pointer and is loaded again after the second call.
    resource_manager.release_device_textures();
    resource_manager.recreate_render_targets();
    EXPECT_EQ(target->loaded, 1);

    // The pool must let go of its textures while the device still exists. red, target and depth
    // are not to be used after this.
    resource_manager.clear();
    EXPECT_EQ(textures->live_object_count(), 0);
    reset_render_hooks();
    std::filesystem::current_path(previous);
    platform::clear_path_cache();
}
