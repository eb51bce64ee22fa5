// The GL render device: the fixed-function program, effects from our files, buffers and formats.
#include "platform/gfx/Gfx_render.h"
#include "tests/platform/gfx/Gl_render_fixture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

using namespace platform;

namespace {

// Four corners of the screen in clip space, z 0.5 (Direct3D depth), as 36-byte vertices: position,
// normal, colour, texture coordinates.
struct Ffp_vertex {
    // The three-float groups put the normal at byte 12, the colour at 24 and the texture
    // coordinates at 28. The element tables in this file repeat these offsets by hand, so a change
    // here must be made there too.
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};

// Adds a full-screen quad to the fixture. The quad sets no render, stage or effect state of its
// own, so each test first sets what it wants to check, then draws and reads a pixel.
class Gl_render : public Gl_render_fixture {
  protected:
    // Draws with whatever program is in use: the fixed-function one, or an effect whose pass is
    // open. Each call builds new buffers and a new layout, so a test may call it repeatedly with
    // other colours.
    void draw_screen_quad(std::uint32_t colour) {
        // Clip-space y points up while v runs down, so the bottom corners get v 1 and the top ones
        // v 0; a texture's first row lands at the top of the screen.
        const Ffp_vertex vertices[4] = {{-1, -1, 0.5f, 0, 0, 1, colour, 0, 1},
                                        {1, -1, 0.5f, 0, 0, 1, colour, 1, 1},
                                        {1, 1, 0.5f, 0, 0, 1, colour, 1, 0},
                                        {-1, 1, 0.5f, 0, 0, 1, colour, 0, 0}};
        const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(render->create_buffer(sizeof vertices, false, false, vertex_buffer), Gfx_status::ok);
        ASSERT_EQ(render->create_buffer(sizeof indices, true, true, index_buffer), Gfx_status::ok);
        void* data = nullptr;
        // An offset and length of 0 ask for the whole buffer, which the copy of all the vertices
        // relies on.
        ASSERT_EQ(vertex_buffer->lock(0, 0, Gfx_lock::discard, data), Gfx_status::ok);
        std::memcpy(data, vertices, sizeof vertices);
        ASSERT_EQ(vertex_buffer->unlock(), Gfx_status::ok);
        ASSERT_EQ(index_buffer->lock(0, 0, Gfx_lock::none, data), Gfx_status::ok);
        std::memcpy(data, indices, sizeof indices);
        ASSERT_EQ(index_buffer->unlock(), Gfx_status::ok);
        const std::vector<Gfx_vertex_element> elements = {{0, 0, et_float3, eu_position, 0},
                                                          {0, 12, et_float3, eu_normal, 0},
                                                          {0, 24, et_colour, eu_colour, 0},
                                                          {0, 28, et_float2, eu_texcoord, 0}};
        ASSERT_EQ(render->create_vertex_layout(elements, layout), Gfx_status::ok);
        render->set_vertex_layout(layout.get());
        render->set_stream(0, vertex_buffer.get(), 0, sizeof(Ffp_vertex));
        render->set_indices(index_buffer.get());
        // The 4 is the number of vertices and the 2 the number of triangles, which use all six
        // indices.
        ASSERT_EQ(render->draw_indexed(0, 0, 4, 0, 2), Gfx_status::ok);
    }

    // Members rather than locals, so that the raw pointers given to render still point at live
    // objects after draw_screen_quad returns. The next call replaces them.
    std::unique_ptr<Gfx_buffer> vertex_buffer, index_buffer;
    std::unique_ptr<Gfx_vertex_layout> layout;
};

// The stream is a temporary, closed at the end of its statement, so the text is complete on disk
// before a test hands the path to create_effect. Binary mode keeps the line ends as written. The
// caller removes the file.
std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

// Each colour source differs, so a wrong result tells where it came from: blue is the clear, red
// the vertex colour, white the bare texture. White times the green factor gives (1 * 0, 1 * 1, 1 *
// 0), pure green.
TEST_F(Gl_render, FixedFunctionStageMultipliesTheTextureByTheTextureFactor) {
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    const auto white = plain_texture(0xFFFFFFFF);
    render->set_texture(0, white.get());
    render->set_render_state(rs_texture_factor, 0xFF00FF00);
    render->set_stage_state(0, ts_colour_op, op_modulate);
    render->set_stage_state(0, ts_colour_arg1, arg_texture);
    render->set_stage_state(0, ts_colour_arg2, arg_texture_factor);
    render->set_stage_state(0, ts_alpha_op, op_select_arg1);
    render->set_stage_state(0, ts_alpha_arg1, arg_texture);
    // Ends the chain of stages after stage 0, so that nothing alters its result.
    render->set_stage_state(1, ts_colour_op, op_disable);
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);
}

TEST_F(Gl_render, FixedFunctionAlphaTestDropsPixelsBelowTheReference) {
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    // Without a texture, colour and alpha are both taken from the vertex colour, which makes the
    // quad's alpha the tested value.
    render->set_texture(0, nullptr);
    render->set_stage_state(0, ts_colour_op, op_select_arg1);
    render->set_stage_state(0, ts_colour_arg1, arg_diffuse);
    render->set_stage_state(0, ts_alpha_op, op_select_arg1);
    render->set_stage_state(0, ts_alpha_arg1, arg_diffuse);
    render->set_render_state(rs_alpha_test, 1);
    render->set_render_state(rs_alpha_func, cmp_greater);
    render->set_render_state(rs_alpha_ref, 136);
    draw_screen_quad(0x80FF0000); // alpha 128: not above 136
    EXPECT_EQ(pixel(16, 16), 0x0000FFu);
    // Now 128 is greater than 8 and the same quad passes. It shows as full red despite its alpha,
    // since the test turns on no blending.
    render->set_render_state(rs_alpha_ref, 8);
    draw_screen_quad(0x80FF0000);
    EXPECT_EQ(pixel(16, 16), 0xFF0000u);
}

TEST_F(Gl_render, BundledMainEffectsLinkEveryTechniqueAndDeclareEveryParameter) {
    for (const char* name : {"zrv_2a.fxo", "zrv_2b.fxo"}) {
        std::string error;
        // A null effect means failure, with the reason in error. SORV_GENERATED_DIR has to be
        // defined as a string by the build.
        const auto effect =
            render->create_effect((std::string(SORV_GENERATED_DIR) + "/" + name).c_str(), {}, error);
        ASSERT_NE(effect, nullptr) << error;
        for (const char* technique :
             {"def_shader", "def_shader_SHDW", "def_shader_SHDWNVIDIA", "def_shader_HDR", "skin_shader_HDR",
              "earlyz_skinned_alphatested_shader"})
            EXPECT_NE(effect->find_technique(technique), no_technique) << name << " " << technique;
        // Declared, though no program reads it.
        EXPECT_NE(effect->find_parameter("debug_vector"), no_parameter);
        // The counterpart of the check above: a lookup that found every name would pass that one
        // and fail here.
        EXPECT_EQ(effect->find_parameter("nothing_like_this"), no_parameter);
    }
}

TEST_F(Gl_render, ABrokenEffectNamesTheTechniqueAndTheLine) {
    // The unknown name stands on the fifth line of the whole file, though only the third of its
    // fragment section. The error must count lines from the top of the file, so adding a line
    // above it means changing the number checked below.
    const std::string path = write_file("broken_effect.fx", "@vertex vs\n"
                                                            "void main() { gfx_set_position(vec4(0.0)); }\n"
                                                            "@fragment ps\n"
                                                            "void main() {\n"
                                                            "    gfx_output(no_such_value);\n"
                                                            "}\n"
                                                            "@technique broken vs ps\n");
    std::string error;
    EXPECT_EQ(render->create_effect(path.c_str(), {}, error), nullptr);
    EXPECT_NE(error.find("technique \"broken\""), std::string::npos) << error;
    // Mesa writes a shader error's place as source:line(column), which is what this pattern
    // matches.
    EXPECT_NE(error.find(":5("), std::string::npos) << error;
    std::filesystem::remove(path);
}

TEST_F(Gl_render, MacrosBecomeDefines) {
    const std::string path = write_file("macro_effect.fx", "@vertex vs\n"
                                                           "void main() { gfx_set_position(vec4(0.0)); }\n"
                                                           "@fragment ps\n"
                                                           "void main() { gfx_output(vec4(WANTED)); }\n"
                                                           "@technique t vs ps\n");
    std::string error;
    // WANTED is undefined here, so the fragment program can't compile. The next call loads the
    // same path with the macro, which shows that the failure came from the missing define alone
    // and that a failed load doesn't stick to the path.
    EXPECT_EQ(render->create_effect(path.c_str(), {}, error), nullptr);
    EXPECT_NE(render->create_effect(path.c_str(), {{"WANTED", "1.0"}}, error), nullptr) << error;
    std::filesystem::remove(path);
}

TEST_F(Gl_render, FormatsAreTriedAsAttachments) {
    EXPECT_TRUE(render->supports_format(tf_a8r8g8b8, Gfx_format_use::render_target));
    EXPECT_TRUE(render->supports_format(tf_r16f, Gfx_format_use::render_target));
    EXPECT_TRUE(render->supports_format(tf_d24s8, Gfx_format_use::depth_stencil_texture));
    // A block-compressed format can be sampled but not drawn to, and on the next line a colour
    // format can't serve as depth. The answer has to depend on the use as well as on the format.
    EXPECT_FALSE(render->supports_format(tf_dxt1, Gfx_format_use::render_target));
    EXPECT_FALSE(render->supports_format(tf_a8r8g8b8, Gfx_format_use::depth_stencil_texture));
    // The value is cast from a number instead of named by a constant; the query must answer no to
    // it.
    EXPECT_FALSE(render->supports_format(static_cast<Gfx_texture_format>(0x34324644), // "DF24"
                                         Gfx_format_use::depth_stencil_texture));
}

TEST_F(Gl_render, LocksCheckTheirRange) {
    std::unique_ptr<Gfx_buffer> buffer;
    ASSERT_EQ(render->create_buffer(64, false, true, buffer), Gfx_status::ok);
    void* data = nullptr;
    // 60 + 8 = 68 runs past the 64 bytes. The failed lock must also hand out no pointer, which the
    // next check covers.
    EXPECT_EQ(buffer->lock(60, 8, Gfx_lock::none, data), Gfx_status::failed);
    EXPECT_EQ(data, nullptr);
    // 32 + 32 = 64 ends exactly at the end of the buffer and is allowed.
    ASSERT_EQ(buffer->lock(32, 32, Gfx_lock::no_overwrite, data), Gfx_status::ok);
    EXPECT_EQ(buffer->lock(0, 8, Gfx_lock::none, data), Gfx_status::failed); // already locked
    EXPECT_EQ(buffer->unlock(), Gfx_status::ok);
    // The lock was released by the line above, so a second unlock has nothing to end and must
    // report it.
    EXPECT_EQ(buffer->unlock(), Gfx_status::failed);
    // The buffer is the only render object this test makes, and failed locks must not change the
    // count.
    EXPECT_EQ(render->live_render_objects(), 1);
}

// A spot light lights what lies inside its cone and leaves the rest dark, where a point light at the
// same place would light everything in front of it. Lighting is per vertex: the quad is a fine grid.
TEST_F(Gl_render, ASpotLightsConeLeavesWhatLiesOutsideItDark) {
    // 16 cells a side make 17 x 17 = 289 vertices and 16 * 16 * 2 = 512 triangles. With four
    // corners alone, every lit vertex would lie outside the cone and the middle would stay dark.
    constexpr int cells = 16;
    std::vector<Ffp_vertex> vertices;
    // Vertices are stored row by row, the order that the index formula below counts on.
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / cells;
            const float y = -1.0f + 2.0f * static_cast<float>(j) / cells;
            vertices.push_back({x, y, 0.5f, 0, 0, 1, 0xFFFFFFFF, 0, 0});
        }
    std::vector<std::uint16_t> indices;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Turns column and row into a vertex number: (1, 1) is 1 * 17 + 1 = 18. The highest is
            // 288, well within 16 bits. The first cell gives the triangles 0, 1, 18 and 0, 18, 17.
            const auto at = [](int c, int r) { return static_cast<std::uint16_t>(r * (cells + 1) + c); };
            for (std::uint16_t k :
                 {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                indices.push_back(k);
        }
    ASSERT_EQ(render->create_buffer(vertices.size() * sizeof(Ffp_vertex), false, false, vertex_buffer),
              Gfx_status::ok);
    ASSERT_EQ(render->create_buffer(indices.size() * 2, true, false, index_buffer), Gfx_status::ok);
    void* data = nullptr;
    ASSERT_EQ(vertex_buffer->lock(0, 0, Gfx_lock::discard, data), Gfx_status::ok);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Ffp_vertex));
    ASSERT_EQ(vertex_buffer->unlock(), Gfx_status::ok);
    ASSERT_EQ(index_buffer->lock(0, 0, Gfx_lock::none, data), Gfx_status::ok);
    std::memcpy(data, indices.data(), indices.size() * 2);
    ASSERT_EQ(index_buffer->unlock(), Gfx_status::ok);
    const std::vector<Gfx_vertex_element> elements = {{0, 0, et_float3, eu_position, 0},
                                                      {0, 12, et_float3, eu_normal, 0},
                                                      {0, 24, et_colour, eu_colour, 0},
                                                      {0, 28, et_float2, eu_texcoord, 0}};
    ASSERT_EQ(render->create_vertex_layout(elements, layout), Gfx_status::ok);

    render->set_texture(0, nullptr);
    render->set_stage_state(0, ts_colour_op, op_select_arg1);
    // With lighting on, the diffuse argument is the lit colour of the vertex, so the pixels show
    // the light directly.
    render->set_stage_state(0, ts_colour_arg1, arg_diffuse);
    render->set_stage_state(0, ts_alpha_op, op_select_arg1);
    render->set_stage_state(0, ts_alpha_arg1, arg_diffuse);
    render->set_stage_state(1, ts_colour_op, op_disable);
    render->set_render_state(rs_lighting, 1);
    // No ambient light, so a vertex the light doesn't reach is exactly black and the corner can be
    // compared with 0.
    render->set_render_state(rs_ambient, 0);
    // Takes the material's diffuse colour from the vertices, which are white, so the result is the
    // light's own red and the checks need only the red byte.
    render->set_render_state(rs_diffuse_material_source, source_colour_1);
    Gfx_light spot;
    spot.type = 2;
    spot.diffuse[0] = 1.0f;
    spot.diffuse[1] = spot.diffuse[2] = 0.0f;
    spot.position[2] = 2.5f; // two units over the middle of the quad, looking down at it
    spot.direction[2] = -1.0f;
    spot.theta = 0.3f;
    // With phi as the full angle of the outer cone, as Direct3D has it, the cone's edge lies 2 *
    // tan(0.25) = 0.51 from the middle of the quad. Pixel (2, 2) is at about (-0.84, 0.84), 1.19
    // from the middle, and so outside.
    spot.phi = 0.5f;
    render->enable_light(0, true);
    // The point light runs first to show that light can reach the corner at all: the angle there
    // leaves 2 / 2.33 = 0.86 of full red, before any attenuation. After that, a dark corner under
    // the spot light can only come from the cone.
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type == 1 ? "point" : "spot");
        spot.type = type;
        render->set_light(0, spot);
        device->clear(clear_target | clear_depth, 0xFF000000, 1.0f, 0);
        render->set_vertex_layout(layout.get());
        render->set_stream(0, vertex_buffer.get(), 0, sizeof(Ffp_vertex));
        render->set_indices(index_buffer.get());
        ASSERT_EQ(render->draw_indexed(0, 0, static_cast<int>(vertices.size()), 0, cells * cells * 2),
                  Gfx_status::ok);
        // pixel has no alpha byte, so shifting by 16 leaves red alone.
        EXPECT_GT(pixel(16, 16) >> 16, 0xC0u) << "under the light";
        const std::uint32_t corner = pixel(2, 2) >> 16;
        if (type == 1)
            EXPECT_GT(corner, 0x80u) << "a point light reaches the corner";
        else
            EXPECT_EQ(corner, 0u) << "outside the cone";
    }
}

TEST_F(Gl_render, ClipPlaneAndDepthBiasReachTheFixedFunctionDraws) {
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    render->set_texture(0, nullptr);
    render->set_stage_state(0, ts_colour_op, op_select_arg1);
    render->set_stage_state(0, ts_colour_arg1, arg_diffuse);
    render->set_stage_state(0, ts_alpha_op, op_select_arg1);
    render->set_stage_state(0, ts_alpha_arg1, arg_diffuse);
    // Only the half with x >= 0 is kept.
    const float plane[4] = {1, 0, 0, 0};
    // The test sets no transforms, so the plane's x is the screen's x. Pixel 4 lies at -0.72 and
    // is cut away; pixel 28 lies at 0.78 and stays.
    render->set_clip_plane(0, plane);
    render->set_render_state(rs_clip_plane_enable, 1);
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(4, 16), 0x0000FFu);
    EXPECT_EQ(pixel(28, 16), 0xFF0000u);
    // Clipping is turned off before the depth part. The red right half left at depth 0.5 is what
    // the next quads are tested against.
    render->set_render_state(rs_clip_plane_enable, 0);
    // The same depth again fails a LESS test; a small negative bias brings it in front.
    render->set_render_state(rs_depth_func, cmp_less);
    draw_screen_quad(0xFF00FF00);
    EXPECT_EQ(pixel(28, 16), 0xFF0000u);
    const float bias = -0.001f;
    std::uint32_t bits;
    // Render states are 32-bit integers, so the float is passed by its bit pattern; a plain
    // conversion would turn -0.001 into 0. The bias brings 0.5 to about 0.499, which passes LESS.
    std::memcpy(&bits, &bias, sizeof bits);
    render->set_render_state(rs_depth_bias, bits);
    draw_screen_quad(0xFF00FF00);
    EXPECT_EQ(pixel(28, 16), 0x00FF00u);
}

// The effect text contains no alpha test or clipping, so what is dropped here shows that render
// adds both to effect programs. The states change while the pass is open and must reach the very
// next draw.
TEST_F(Gl_render, EffectProgramsFollowTheAlphaTestAndClipPlaneStates) {
    const std::string path =
        write_file("convention_effect.fx", "@parameter vec4 colour\n"
                                           "@vertex vs\n"
                                           "void main() { gfx_set_position(vec4(in_position, 1.0)); }\n"
                                           "@fragment ps\n"
                                           "void main() { gfx_output(colour); }\n"
                                           "@technique t vs ps\n");
    std::string error;
    const auto effect = render->create_effect(path.c_str(), {}, error);
    ASSERT_NE(effect, nullptr) << error;
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    const float half_red[4] = {1, 0, 0, 0.5f};
    effect->set_floats(effect->find_parameter("colour"), half_red, 4);
    ASSERT_TRUE(effect->set_technique(effect->find_technique("t")));
    effect->begin_pass(0);
    render->set_render_state(rs_alpha_test, 1);
    render->set_render_state(rs_alpha_func, cmp_greater);
    render->set_render_state(rs_alpha_ref, 136); // 128 is not above it
    // The effect ignores the vertex colour, so white on the screen would mean that the
    // fixed-function program drew instead.
    draw_screen_quad(0xFFFFFFFF);
    EXPECT_EQ(pixel(16, 16), 0x0000FFu);
    // Left on, the alpha test would drop the whole quad again and hide what the clip plane does.
    render->set_render_state(rs_alpha_test, 0);
    // Clip space for effects: keep y >= 0, the upper half of the screen.
    const float plane[4] = {0, 1, 0, 0};
    render->set_clip_plane(0, plane);
    render->set_render_state(rs_clip_plane_enable, 1);
    draw_screen_quad(0xFFFFFFFF);
    // Rows count from the top: row 4 lies at y 0.72 and is kept, row 28 at y -0.78 and is cut.
    EXPECT_EQ(pixel(16, 4), 0xFF0000u);
    EXPECT_EQ(pixel(16, 28), 0x0000FFu);
    effect->end_pass();
    std::filesystem::remove(path);
}

// Around a device reset: a pass left open is closed (draws go back to the fixed-function program),
// and every value reaches the program again at the next pass, even one it believes uploaded.
TEST_F(Gl_render, AnEffectClosesItsPassBeforeAResetAndUploadsEveryValueAfterIt) {
    const std::string path =
        write_file("reset_effect.fx", "@parameter vec4 colour\n"
                                      "@vertex vs\n"
                                      "void main() { gfx_set_position(vec4(in_position, 1.0)); }\n"
                                      "@fragment ps\n"
                                      "void main() { gfx_output(colour); }\n"
                                      "@technique t vs ps\n");
    std::string error;
    const auto effect = render->create_effect(path.c_str(), {}, error);
    ASSERT_NE(effect, nullptr) << error;
    device->clear(clear_target | clear_depth, 0xFF000000, 1.0f, 0);
    // Green comes from the effect's parameter, red from the quad's vertices; the pixel thus tells
    // which program drew.
    const float green[4] = {0, 1, 0, 1};
    effect->set_floats(effect->find_parameter("colour"), green, 4);
    ASSERT_TRUE(effect->set_technique(effect->find_technique("t")));
    effect->begin_pass(0);
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);

    // Called with the pass still open and no end_pass, as a device reset in the middle of a frame
    // would do.
    effect->on_device_lost();
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(16, 16), 0xFF0000u) << "the vertex colour of the fixed-function program";

    // The program's value changed behind the effect's back: as a reset may leave it.
    effect->begin_pass(0);
    GLint program = 0;
    // Asks GL directly which program begin_pass put in use; the effect must already have bound it
    // by now.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLint location = glGetUniformLocation(static_cast<GLuint>(program), "colour");
    // GL gives -1 for a name that isn't an active uniform, and glUniform ignores that location
    // silently, which would make the next steps meaningless.
    ASSERT_GE(location, 0);
    // Writes blue while the effect still holds green as its last uploaded value, so the two now
    // disagree.
    glUniform4f(location, 0, 0, 1, 1);
    effect->end_pass();
    // The effect sees no change in its own value and skips the upload, so blue remains. Without
    // this step, the green at the end could come from an effect that simply uploads at every pass.
    effect->begin_pass(0);
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(16, 16), 0x0000FFu) << "an unchanged value is not uploaded again";
    effect->end_pass();

    // The lost and reset calls must make the effect forget what it believes uploaded. set_floats
    // isn't called again, so green can only come from the value the effect itself kept.
    effect->on_device_lost();
    effect->on_device_reset();
    effect->begin_pass(0);
    draw_screen_quad(0xFFFF0000);
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);
    effect->end_pass();
    std::filesystem::remove(path);
}

TEST_F(Gl_render, ATextureKeepsTheSamplerBlockOfItsUnit) {
    Gfx_state_block_desc desc;
    desc.name = "sampler0";
    desc.sampler_stage = 0;
    // Filter 1 is nearest, as the last check of this test shows.
    desc.sampler.min_filter = desc.sampler.mag_filter = 1;
    desc.sampler.address_u = desc.sampler.address_v = 3;
    const auto block = render->create_state_block(desc);
    render->apply_state_block(*block);
    GLint before = 0;
    // GL reports the sampler binding of the active unit only, so unit 0 is selected before each
    // query; set_texture may have changed the active unit in between.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &before);
    // 0 means that no sampler object is bound; two zeros would then compare equal and prove
    // nothing.
    ASSERT_NE(before, 0);
    const auto white = plain_texture(0xFFFFFFFF);
    render->set_texture(0, white.get());
    glActiveTexture(GL_TEXTURE0);
    GLint after = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &after);
    EXPECT_EQ(after, before);
    GLint filter = 0;
    // Reads the filter back from the sampler object itself, in case set_texture kept the binding
    // but rewrote its contents.
    glGetSamplerParameteriv(static_cast<GLuint>(after), GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

TEST_F(Gl_render, InstancedDrawsTakeStreamOneOncePerInstance) {
    const std::string path = write_file(
        "instanced_effect.fx", "@vertex vs\n"
                               "void main() { gfx_set_position(vec4(in_position + in_instance1, 1.0)); }\n"
                               "@fragment ps\n"
                               "void main() { gfx_output(vec4(0.0, 1.0, 0.0, 1.0)); }\n"
                               "@technique t vs ps\n");
    std::string error;
    const auto effect = render->create_effect(path.c_str(), {}, error);
    ASSERT_NE(effect, nullptr) << error;
    // The left half of the screen, drawn once where it is and once moved right by half the screen.
    const float vertices[4][3] = {{-1, -1, 0.5f}, {0, -1, 0.5f}, {0, 1, 0.5f}, {-1, 1, 0.5f}};
    // Each instance has twelve floats, 48 bytes, of which the layout reads the first three as an
    // offset. The second moves x from -1..0 to 0..1.
    const float instances[2][12] = {{0, 0, 0}, {1, 0, 0}};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::unique_ptr<Gfx_buffer> vb, ib, instance_buffer;
    ASSERT_EQ(render->create_buffer(sizeof vertices, false, false, vb), Gfx_status::ok);
    ASSERT_EQ(render->create_buffer(sizeof instances, false, true, instance_buffer), Gfx_status::ok);
    ASSERT_EQ(render->create_buffer(sizeof indices, true, false, ib), Gfx_status::ok);
    // The list needs one common tuple type, hence the casts of three different arrays to const
    // void*. sizeof is taken here, where the arrays still have their full type.
    for (auto [buffer, bytes, size] :
         {std::tuple{vb.get(), static_cast<const void*>(vertices), sizeof vertices},
          std::tuple{instance_buffer.get(), static_cast<const void*>(instances), sizeof instances},
          std::tuple{ib.get(), static_cast<const void*>(indices), sizeof indices}}) {
        void* data = nullptr;
        ASSERT_EQ(buffer->lock(0, 0, Gfx_lock::discard, data), Gfx_status::ok);
        std::memcpy(data, bytes, size);
        ASSERT_EQ(buffer->unlock(), Gfx_status::ok);
    }
    std::unique_ptr<Gfx_vertex_layout> instanced;
    // The second element reads stream 1 as texture coordinate 1, which the effect receives as
    // in_instance1.
    ASSERT_EQ(render->create_vertex_layout(
                  {{0, 0, et_float3, eu_position, 0}, {1, 0, et_float3, eu_texcoord, 1}}, instanced),
              Gfx_status::ok);
    device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
    ASSERT_TRUE(effect->set_technique(effect->find_technique("t")));
    effect->begin_pass(0);
    render->set_vertex_layout(instanced.get());
    render->set_stream(0, vb.get(), 0, 12);
    // The stride is the full 48 bytes of an instance; with the 12 of stream 0, the second instance
    // would read zeros and cover the first.
    render->set_stream(1, instance_buffer.get(), 0, 48);
    render->set_indices(ib.get());
    render->set_instance_count(2);
    ASSERT_EQ(render->draw_indexed(0, 0, 4, 0, 2), Gfx_status::ok);
    // Back to 0, so that later draws are not instanced.
    render->set_instance_count(0);
    effect->end_pass();
    // The first pixel is covered by the unmoved instance, the second only by the moved one; if
    // stream 1 advanced per vertex or stayed at the first entry, the right half would not be
    // filled properly.
    EXPECT_EQ(pixel(4, 16), 0x00FF00u);
    EXPECT_EQ(pixel(28, 16), 0x00FF00u);
    std::filesystem::remove(path);
}

TEST_F(Gl_render, ClearsLeaveTheWriteMasksOfTheRenderStates) {
    // GL's own clear obeys the write masks, so the device has to open them for the clear.
    // Afterwards they must again match these render states, or later draws would write depth and
    // alpha.
    render->set_render_state(rs_depth_write, 0);
    render->set_render_state(rs_colour_write, 1 | 2 | 4);
    device->clear(clear_target | clear_depth | clear_stencil, 0xFF102030, 1.0f, 0);
    EXPECT_EQ(pixel(0, 0), 0x102030u);
    // Starts at the opposite of the expected value, so a query that wrote nothing would fail the
    // check.
    GLboolean depth = GL_TRUE;
    GLboolean colour[4] = {};
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    EXPECT_EQ(depth, GL_FALSE);
    EXPECT_EQ(colour[3], GL_FALSE);
    EXPECT_EQ(colour[0], GL_TRUE);
}

// A texture of black and white rows drawn four texels across to a pixel and one texel down: a
// trilinear sample takes a level where the rows have run together into grey, an anisotropic one (by
// GL's filter or, on a software rasteriser, by the program's own probes) keeps them apart.
TEST_F(Gl_render, AnAnisotropicSamplerKeepsTheRowsThatTrilinearFilteringBlursAway) {
    // An effect that samples the rows at the texture coordinates uv_expression gives.
    std::vector<std::string> paths;
    // Uses EXPECT because a fatal assertion can't stand in a function that returns a value; the
    // callers check for null. The path is kept in paths for the removal at the end.
    auto rows_effect = [&](const char* name, const std::string& uv_expression) {
        paths.push_back(write_file(name, "@sampler 2d rows 0\n"
                                         "@vertex vs\n"
                                         "out vec2 uv;\n"
                                         "void main() {\n"
                                         "    gfx_set_position(vec4(in_position, 1.0));\n"
                                         "    uv = " +
                                             uv_expression +
                                             ";\n"
                                             "}\n"
                                             "@fragment ps\n"
                                             "in vec2 uv;\n"
                                             "void main() { gfx_output(texture(rows, uv)); }\n"
                                             "@technique t vs ps\n"));
        std::string error;
        auto effect = render->create_effect(paths.back().c_str(), {}, error);
        EXPECT_NE(effect, nullptr) << error;
        return effect;
    };
    // u covers 2 * 64 = 128 texels over 32 pixels, 4 a pixel; v covers 32 texels, 1 a pixel.
    // Trilinear filtering goes by the longer side and takes level log2(4) = 2, which is grey. Row
    // y samples v at texel y + 0.5, the middle of a texel row, so unblurred rows come out pure
    // black or white.
    const auto effect = rows_effect("anisotropic_effect.fx", "in_texcoord * vec2(2.0, 0.5)");
    ASSERT_NE(effect, nullptr);
    // 64 x 64, every level below the top one the grey of two rows.
    std::vector<std::vector<std::uint8_t>> levels;
    platform::Gfx_texture_data data;
    data.format = tf_a8r8g8b8;
    data.width = data.height = 64;
    // The full chain: 64, 32, 16, 8, 4, 2, 1.
    data.levels = 7;
    for (int level = 0, side = 64; level < 7; ++level, side /= 2) {
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The lower levels are set to grey outright, so a sample from any of them is easy
                // to tell from the rows of level 0.
                const std::uint8_t v = level > 0 ? 0x80 : y % 2 == 0 ? 0xFF : 0x00;
                bytes.insert(bytes.end(), {v, v, v, 0xFF});
            }
        levels.push_back(std::move(bytes));
    }
    // The subresources point into levels, which therefore has to live until create_texture has
    // read them.
    for (int level = 0, side = 64; level < 7; ++level, side /= 2)
        data.subresources.push_back(
            platform::Gfx_texture_level{levels[level].data(), levels[level].size(), side, side});
    std::unique_ptr<platform::Gfx_texture> texture;
    ASSERT_EQ(textures->create_texture(data, texture), Gfx_status::ok);
    // Draws the screen through the effect with a sampler of that filter and anisotropy.
    auto draw = [&](platform::Gfx_effect& with, int min_filter, int anisotropy) {
        Gfx_state_block_desc desc;
        desc.name = "rows";
        // The same unit that the effect text gives its sampler rows, so the block's filter applies
        // to the texture set below.
        desc.sampler_stage = 0;
        desc.sampler.min_filter = min_filter;
        desc.sampler.mag_filter = desc.sampler.mip_filter = 2;
        desc.sampler.address_u = desc.sampler.address_v = 1;
        desc.sampler.max_anisotropy = anisotropy;
        const auto block = render->create_state_block(desc);
        device->clear(clear_target | clear_depth, 0xFF0000FF, 1.0f, 0);
        render->apply_state_block(*block);
        with.set_texture(with.find_parameter("rows"), texture.get());
        ASSERT_TRUE(with.set_technique(with.find_technique("t")));
        with.begin_pass(0);
        draw_screen_quad(0xFFFFFFFF);
        with.end_pass();
    };
    // The largest step between neighbouring rows in column 16: near 0 where the rows have merged
    // into grey, 255 where they are kept apart.
    auto contrast = [&](int min_filter, int anisotropy) {
        draw(*effect, min_filter, anisotropy);
        int largest = 0;
        for (int y = 8; y < 24; ++y)
            largest = std::max(largest, std::abs(static_cast<int>(pixel(16, y) & 0xFF) -
                                                 static_cast<int>(pixel(16, y + 1) & 0xFF)));
        return largest;
    };
    EXPECT_LT(contrast(2, 0), 40);  // trilinear: grey
    EXPECT_GT(contrast(3, 4), 200); // anisotropic: black and white rows
    EXPECT_LT(contrast(3, 1), 40);  // an anisotropy of 1 is no anisotropy

    // Magnified (half a texel down a pixel, a sixteenth across: a long thin footprint, but under a
    // texel), the anisotropic sampler is the plain bilinear one: the rows' edges as sharp, no probes
    // spread across them.
    const auto magnified =
        rows_effect("magnified_effect.fx", "in_texcoord * vec2(0.03125, 0.25) + vec2(0.0, 0.01)");
    ASSERT_NE(magnified, nullptr);
    auto column = [&](int min_filter, int anisotropy) {
        draw(*magnified, min_filter, anisotropy);
        std::vector<int> values;
        for (int y = 0; y < 32; ++y)
            values.push_back(static_cast<int>(pixel(16, y) & 0xFF));
        return values;
    };
    const std::vector<int> bilinear = column(2, 0), anisotropic = column(3, 4);
    EXPECT_GT(*std::max_element(bilinear.begin(), bilinear.end()) -
                  *std::min_element(bilinear.begin(), bilinear.end()),
              100); // the rows are there to blur
    // Compared row by row with room for rounding only; extra probes along the footprint would mix
    // in neighbouring rows and move the values much further.
    for (std::size_t y = 0; y < bilinear.size(); ++y)
        EXPECT_NEAR(anisotropic[y], bilinear[y], 2) << "row " << y;
    for (const std::string& path : paths)
        std::filesystem::remove(path);
}
