// Text in the bundled font drawn on a real GL context: the glyphs land upright inside the box the
// layout measured, in order from left to right.
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;

namespace {

// A test first calls lay_out, which fills mesh with glyph quads and returns the measured extent,
// then draw, which puts that mesh on screen, and then reads pixels back. The mesh points at
// material and material at shader, all three members here, so the chain stays valid for the whole
// test.
class Gl_text : public Gl_render_fixture {
  protected:
    void SetUp() override {
        Gl_render_fixture::SetUp();
        // The base class may have skipped or failed, and returning from its SetUp doesn't stop
        // this one. Leaving here keeps previous_folder_ empty, which TearDown reads as nothing to
        // undo.
        if (IsSkipped() || HasFatalFailure()) return;
        // The generated program content: packs, core textures and the main effect.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
        ASSERT_EQ(init_main_effect(), 0);
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        std::ifstream file("Textures/font.dds", std::ios::binary);
        // The file is read as raw bytes. If it could not be opened the vector is simply empty, and
        // the read_dds assertion below is where that comes to light.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        Texture_image image;
        std::string error;
        ASSERT_TRUE(read_dds(bytes.data(), bytes.size(), image, error)) << error;
        ASSERT_EQ(textures->create_texture(image.device_data(), font_texture), Gfx_status::ok);
        shader.flags = shader_hlsl;
        shader.technique_name = "ui_shader";
        material.shader = &shader;
        mesh.material = &material;
    }
    // The font texture is a device object, so it has to go before the base class takes the device
    // down.
    void TearDown() override {
        mesh.material = nullptr;
        font_texture.reset();
        if (!previous_folder_.empty()) {
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // Draws the mesh over black with alpha blending, the unit square filling the screen.
    void draw() {
        mesh.draw_state.vertex_format = 1;
        bool ok = true;
        // This has to come before the draw call, which takes its vertex buffer, base vertex and
        // start index from the mesh's draw_state.
        ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&mesh}, ok));
        device->clear(clear_target | clear_depth, 0xFF000000, 1.0f, 0);
        render_device.set_default_render_states();
        render_device.apply_depth_block(false, false);
        render_device.apply_blend_block(1);
        // Row-vector matrix with the translation in the last row: x becomes 2x - 1 and y becomes
        // 2y - 1. Layout (0, 0) lands on (-1, -1), the lower left corner, and (1, 1) on the upper
        // right; a left limit of 0.1 becomes -0.8.
        const float unit_square[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        Gfx_effect& e = *main_effect;
        const Gfx_parameter* h = render_device.effect_handles;
        e.set_floats(h[eh_world_view_proj], unit_square, 16);
        const float one[4] = {1, 1, 1, 1};
        e.set_floats(h[eh_material_color], one, 4);
        e.set_texture(h[eh_diffuse_texture], font_texture.get());
        ASSERT_TRUE(e.set_technique(e.find_technique("ui_shader")));
        e.begin();
        e.begin_pass(0);
        const qorMesh_draw_state& d = mesh.draw_state;
        shared_buffer& vertices = *graphics_manager.vertex_buffers[d.vertex_format][d.vertex_buffer];
        render->set_vertex_layout(vertices.declaration);
        render->set_stream(0, vertices.buffer.get(), 0, vertices.vertex_size);
        render->set_indices(graphics_manager.index_buffers[d.index_dynamic].buffer.get());
        ASSERT_EQ(render->draw_indexed(d.base_vertex, 0, static_cast<int>(mesh.vertices.size()),
                                       d.start_index, static_cast<int>(mesh.faces.size())),
                  Gfx_status::ok);
        e.end_pass();
        e.end();
    }

    // Positions are fractions of the screen, with y growing upwards because of the matrix in draw.
    // Lines wrap at the right edge, 1.0.
    Text_extent lay_out(const char* text, float size, float left, float baseline) {
        Text_layout_box box;
        box.size_x = box.size_y = size;
        box.y = baseline;
        box.left = left;
        box.right = 1.0f;
        box.flags = text_wrap;
        return lay_out_text(font, qorString(text), box, mesh);
    }

    qorFont font;
    std::unique_ptr<Gfx_texture> font_texture;
    qorShader shader;
    qorMaterial material;
    qorMesh mesh;

  private:
    std::string previous_folder_;
};

} // namespace

TEST_F(Gl_text, ATInTheBundledFontHasItsInkInsideTheMeasuredBoxAndItsBarOnTop) {
    const float left = 0.1f, baseline = 0.2f, size = 1.0f;
    const Text_extent extent = lay_out("T", size, left, baseline);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    draw();
    // The box: from the left limit across the measured width, from the baseline up one line.
    const float screen = Gl_render_fixture::size;
    // One pixel of slack on each side absorbs rounding. Pixel rows count from the top while layout
    // y counts from the bottom, hence the 1 - baseline: a baseline of 0.2 lies 0.8 of the way down
    // the screen.
    const int col0 = static_cast<int>(left * screen) - 1;
    const int col1 = static_cast<int>((left + extent.width) * screen) + 1;
    const int row_top = static_cast<int>((1.0f - baseline - 0.9f * size) * screen) - 1;
    const int row_bottom = static_cast<int>((1.0f - baseline) * screen) + 1;
    int first_row = -1, last_row = -1, widest_row = -1, widest = 0;
    for (int y = 0; y < Gl_render_fixture::size; ++y) {
        int ink = 0;
        for (int x = 0; x < Gl_render_fixture::size; ++x) {
            if ((pixel(x, y) >> 16) < 0x80) continue;
            ++ink;
            EXPECT_TRUE(x >= col0 && x <= col1 && y >= row_top && y <= row_bottom) << x << "," << y;
        }
        if (!ink) continue;
        if (first_row < 0) first_row = y;
        last_row = y;
        // The strict comparison keeps the topmost of equally wide rows, so the bar is reported by
        // its first full row.
        if (ink > widest) widest = ink, widest_row = y;
    }
    ASSERT_GE(first_row, 0) << "no ink";
    EXPECT_GE(last_row - first_row, 10); // a capital about 17 pixels high
    // A T is widest in its bar. Upside down, the bar would sit near last_row, which the check
    // above puts at least 10 rows below the first.
    EXPECT_LE(widest_row - first_row, 2) << "the bar is not on top: the glyph is upside down";
    EXPECT_GE(widest, 10);
}

TEST_F(Gl_text, OfTwoGlyphsTheFirstLiesLeft) {
    lay_out("TT", 0.5f, 0.05f, 0.3f);
    ASSERT_EQ(mesh.vertices.size(), 8u);
    // Each glyph is a quad of four vertices in text order, so 0 to 3 belong to the first T and 4
    // to 7 to the second. Red and green tell the two apart in the picture.
    for (int i = 0; i < 8; ++i)
        mesh.vertices[i].colour = i < 4 ? 0xFFFF0000 : 0xFF00FF00;
    draw();
    long red_x = 0, red = 0, green_x = 0, green = 0;
    for (int y = 0; y < Gl_render_fixture::size; ++y)
        for (int x = 0; x < Gl_render_fixture::size; ++x) {
            const std::uint32_t p = pixel(x, y);
            // Edge pixels blended with the black background to less than half brightness are left
            // out of the sums.
            if ((p >> 16 & 0xFF) >= 0x80) red_x += x, ++red;
            if ((p >> 8 & 0xFF) >= 0x80) green_x += x, ++green;
        }
    ASSERT_GT(red, 0);
    ASSERT_GT(green, 0);
    // Compares the mean columns, in whole pixels, with a margin: for a red mean of 10 the green
    // mean must be at least 14.
    EXPECT_LT(red_x / red + 3, green_x / green);
}
