// The bundled reed banner tableau drawn by its own block through the renderer's tableau job on a real
// GL context (Mesa under Xvfb), its texture read back: the banner's colour where the banner mesh lies
// under the block's camera, the block's clear colour around it. With SORV_TEST_PICTURES naming a folder
// the texture is kept there as a picture.
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Tableau_manager.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Body_pack_io.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

constexpr std::uint32_t banner_clear = 0x203040; // the block's clear colour
constexpr std::uint32_t banner_red = 0xB03020;   // the block's colour for the banner

// The block's colour as the vertices carry it: with effects on, raised to the power 2.2.
std::uint32_t banner_colour() {
    // With effects on, 0xB03020 becomes 0x710603: for red, 176 / 255 to the power 2.2 is about
    // 0.442, and times 255 that rounds to 113, or 0x71.
    if (!effects_enabled) return banner_red;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = std::pow(static_cast<float>(banner_red >> shift & 0xFF) / 255.0f, 2.2f);
        out |= static_cast<std::uint32_t>(c * 255.0f + 0.5f) << shift;
    }
    return out;
}

int find_tableau(const char* id) {
    for (int i = 0; i < tableau_material_table.count; ++i)
        if (tableau_material_table.materials[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

class Tableau_picture : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        // The skip returns from SetUp at once, but TearDown still runs, with previous_folder_
        // empty.
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        Gl_render_fixture::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be asked for here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The stored folder also tells TearDown how far SetUp came: while it is empty, none of the
        // state below has been set up.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "duzeza_items_props"})
            resource_manager.load_resource_file(name, false);
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        texture_device = textures.get();
        // The module's text records are read from the data folder and the rest from the generated
        // one. Paths are relative to the working folder, so the path cache is cleared after each
        // change; otherwise it could answer with files of the folder just left.
        std::filesystem::current_path(SORV_DATA_DIR);
        clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        load_meshes_file();
        load_tableau_materials_file();
        std::filesystem::current_path(SORV_GENERATED_DIR);
        clear_path_cache();
        install_tableau_scene_hooks();
#endif
    }
    void TearDown() override {
        // Covers both early ways out of SetUp, where there is nothing but the base fixture to
        // undo.
        if (previous_folder_.empty()) return Gl_render_fixture::TearDown();
        reset_tableau_scenes();
        tableau_material_table.clear();
        module_mesh_table.destroy();
        fixed_point_multiplier() = 0;
        graphics_frame.clear_render_contexts();
        graphics_frame.reset();
        // The textures belong to the global manager and outlive this test, so their device objects
        // are released while the device still exists; the base TearDown comes last for the same
        // reason.
        for (qorTexture* texture : resource_manager.textures)
            texture->release_device_objects();
        texture_device = nullptr;
        current_module_path.clear();
        reset_device_objects();
        leave_content_folder(previous_folder_);
        Gl_render_fixture::TearDown();
    }

    // 0xRRGGBB of every texel of the texture's first level, top row first.
    Gfx_image read_texture(qorTexture& texture) {
        Gfx_image image;
        const std::unique_ptr<Gfx_surface> surface = texture.first_frame()->surface(0, 0);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // an image. On failure the image comes back without texels.
        EXPECT_NE(surface, nullptr);
        if (surface) {
            EXPECT_EQ(textures->read_back(*surface, image), Gfx_status::ok);
        }
        // An unset or empty variable writes no picture, and neither does a failed read.
        if (const char* folder = std::getenv("SORV_TEST_PICTURES");
            folder && *folder && !image.rgba.empty()) {
            const std::string path = std::string(folder) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                     "_tableau.png";
            save_image(path.c_str(), Image_file_format::png, image);
        }
        return image;
    }
    static std::uint32_t texel(const Gfx_image& image, int x, int y) {
        // Four bytes to a texel, rows packed without gaps. The row is widened before the
        // multiplication, and the alpha byte is left out of the result.
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    static bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
        for (int shift = 0; shift < 24; shift += 8) {
            // Both channels become signed before the subtraction, since an unsigned difference
            // would wrap round when b is the larger.
            const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
            if (d > tolerance || d < -tolerance) return false;
        }
        return true;
    }

  private:
    std::string previous_folder_;
};

} // namespace

TEST_F(Tableau_picture, TheReedBannerHoldsItsColourWhereTheMeshLies) {
    const int tableau = find_tableau("tab_reed_banner");
    ASSERT_GE(tableau, 0);
    qorMaterial* instance = get_tableau_instance(tableau, 3);
    ASSERT_NE(instance, nullptr);
    qorTexture* target = instance->textures[0];
    ASSERT_NE(target, nullptr);
    // The target has to exist before the tableau is drawn: loaded reports its creation, and
    // rendered, checked further down, the drawing itself.
    target->create_render_target();
    ASSERT_EQ(target->loaded, 1);
    render_tableau(*instance);
    ASSERT_EQ(target->rendered, 1) << Engine_log.buffer.c_str();
    EXPECT_TRUE(tableau_manager.scenes.empty()) << "the scene is gone once drawn";

    const Gfx_image image = read_texture(*target);
    ASSERT_EQ(image.width, target->width);
    const int w = image.width, h = image.height;
    // The camera sees 1.6 x 1.6 around (0, 0.75); the banner spans x -0.5..0.5 and y 0..1.5, so it
    // covers the middle 10/16 of the columns and all but the top and bottom 1/32 of the rows.
    int banner = 0, clear = 0, inside = 0, outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Texels are sampled at their centres, hence the half. Row 0 is the top, so wy falls
            // from 1.55 to -0.05 as y grows.
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float wx = -0.8f + 1.6f * u, wy = 1.55f - 1.6f * v;
            // Texels within 0.02 of an edge of the banner count neither as on nor as off, because
            // filtering may mix the two colours there: at the right edge, x 0.48 to 0.52 is not
            // judged.
            const bool on = wx > -0.48f && wx < 0.48f && wy > 0.02f && wy < 1.48f;
            const bool off = wx < -0.52f || wx > 0.52f || wy < -0.02f || wy > 1.52f;
            if (on) {
                ++inside;
                // The comparison adds 1 or 0. The banner is allowed 8 steps a channel, the flat
                // clear colour only 2.
                banner += near(texel(image, x, y), banner_colour(), 8);
            } else if (off) {
                ++outside;
                clear += near(texel(image, x, y), banner_clear, 2);
            }
        }
    // Without this, an image with no judged texels could pass the check of the clear colour with 0
    // equal to 0.
    ASSERT_GT(inside, 0);
    // The banner may miss its colour in just under one texel in a hundred, while the surroundings
    // must match in all of them. On failure the centre texel and the size are printed in
    // hexadecimal.
    EXPECT_GT(banner, inside * 99 / 100) << std::hex << texel(image, w / 2, h / 2) << " " << w << "x" << h;
    EXPECT_EQ(clear, outside) << std::hex << texel(image, 2, h / 2);
}
