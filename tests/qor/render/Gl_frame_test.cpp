// Whole frames of the graphics manager on a real GL context with the bundled main effect: a lit box in
// a render context, read back from the back buffer; the same through the post effects (HDR, depth of
// field, multisampling resolved into the passes' input, alpha to coverage).
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_host.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

using namespace platform;

namespace {

constexpr std::uint32_t clear_colour = 0xFF2040C0;

class Gl_frame : public Gl_render_fixture {
  protected:
    // A failure's text, instead of a question nobody answers.
    struct Reporting_host : Null_render_host {
        bool ask_retry(const char* caption, const char* text) override {
            ADD_FAILURE() << caption << ": " << text;
            return false;
        }
    };
    Reporting_host reporting_host;

    void SetUp() override {
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The generated program content: packs, core textures and the main effect.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        set_render_host(reporting_host);

        white.frames.push_back(plain_texture(0xFFFFFFFF));
        white.loaded = 1;
        shader.flags = static_cast<std::int32_t>(shader_hlsl);
        shader.technique_name = "def_shader";
        technique.name = "def_shader";
        technique.resolve(main_effect);
        shader.technique = &technique;
        material.shader = &shader;
        material.textures[0] = &white;

        sun.kind = scene_light_directional;
        sun.direction[2] = -1.0f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.5f;
        context.lights = {&sun};
        context.ambient_colour = qorVector{0.5f, 0.5f, 0.5f, 1.0f};
        context.viewport = {0, 0, size, size, 0.0f, 1.0f};
        context.flags = context_clear_colour | context_clear_depth;
        context.clear_colour = clear_colour;
        // Looking along +y from 5 m back; the camera's up is +z.
        context.camera.frame.o = qorVector{0, -5, 0, 1};
        context.camera.frame.rotate_about_x(1.5707964f);
        context.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
    }
    void TearDown() override {
        if (!previous_folder_.empty()) {
            context.visible_items.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            reset_draw_item_sink();
            for (auto& m : boxes)
                m->material = nullptr;
            reset_render_host();
            graphics_manager.postfx = Post_effect_state{};
            graphics_manager.earlyz_effect.reset();
            white.frames.clear();
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // A cube of that edge (1 m) around the origin, anticlockwise seen from outside.
    qorMesh& box(float edge = 1.0f) {
        boxes.push_back(std::make_unique<qorMesh>());
        qorMesh& m = *boxes.back();
        m.material = &material;
        const qorVector normals[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                      {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
        for (const qorVector& n : normals) {
            const qorVector up = std::fabs(n.z) > 0.5f ? qorVector{0, 1, 0, 0} : qorVector{0, 0, 1, 0};
            const qorVector across = cross_product(up, n);
            const float half = 0.5f * edge;
            const qorVector c = n.scaled(half), a = across.scaled(half), b = up.scaled(half);
            const qorVector corners[4] = {c.subtract(a).subtract(b), c.add(a).subtract(b), c.add(a).add(b),
                                          c.subtract(a).add(b)};
            int first = -1;
            for (const qorVector& p : corners) {
                const int v = m.add_vertex(m.add_position(qorVector{p.x, p.y, p.z, 1}), 0, 0, 0xFFFFFFFF, n);
                if (first < 0) first = v;
            }
            m.add_face(first, first + 1, first + 2);
            m.add_face(first, first + 2, first + 3);
        }
        m.bounding_box.radius = 0.87f * edge;
        return m;
    }

    void draw_frame() {
        device->begin_scene();
        ASSERT_TRUE(graphics_frame.render_frame());
        ASSERT_TRUE(graphics_frame.frame_ok) << Engine_log.buffer.c_str();
        graphics_frame.clear_render_contexts();
    }

    qorTexture white;
    qorShader shader;
    qorHLSLTechnique technique;
    qorMaterial material;
    Scene_light sun;
    Render_context context;
    std::vector<std::unique_ptr<qorMesh>> boxes;

  private:
    std::string previous_folder_;
};

std::uint32_t rgb(std::uint32_t argb) {
    return argb & 0xFFFFFF;
}

} // namespace

TEST_F(Gl_frame, ALitBoxOverTheClearColour) {
    qorFrame at;
    box().render(context, at);
    draw_frame();
    // The box (lit grey) fills the middle; the clear colour lies outside its projected square.
    const std::uint32_t middle = pixel(size / 2, size / 2);
    EXPECT_NE(middle, rgb(clear_colour));
    EXPECT_EQ((middle >> 16) & 0xFF, middle & 0xFF) << std::hex << middle; // grey
    EXPECT_GT(middle & 0xFF, 0x40u);
    EXPECT_EQ(pixel(1, 1), rgb(clear_colour));
    EXPECT_EQ(pixel(size - 2, size - 2), rgb(clear_colour));

    // A box higher up lands in the upper rows.
    at.o = qorVector{0, 0, 1.3f, 1};
    box().render(context, at);
    draw_frame();
    EXPECT_EQ(pixel(size / 2, size - 4), rgb(clear_colour));
    EXPECT_NE(pixel(size / 2, 4), rgb(clear_colour));
}

TEST_F(Gl_frame, BundledPostEffectsCompileWithTheEnginesMacros) {
    qorPostfx_params p;
    p.tonemap_op = 1;
    p.params1[0] = 0.001f;
    ASSERT_TRUE(graphics_manager.set_postfx_params(p)); // loads at once without a render thread
    ASSERT_NE(graphics_manager.postfx.effect, nullptr);
    Gfx_effect& fx = *graphics_manager.postfx.effect;
    std::vector<std::string> names = {"postFX_Convert_FP2I",
                                      "postFX_Average",
                                      "postFX_AverageAvgMax",
                                      "postFX_AverageAvgMax_Smooth",
                                      "postFX_brightPass",
                                      "postFX_brightPass_WithLuminance",
                                      "postFX_blurX",
                                      "postFX_blurY",
                                      "postFX_DofBlurLDR_Depth",
                                      "postFX_DofBlurHDR_Depth",
                                      "postFX_TrueColor"};
    for (bool dof : {false, true})
        for (int mode = 0; mode <= 2; ++mode)
            for (bool autoexp : {false, true})
                names.push_back(postfx_final_technique_name(dof, mode, autoexp));
    for (const std::string& name : names)
        EXPECT_NE(fx.find_technique(name.c_str()), no_technique) << name;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(graphics_manager.earlyz_techniques[i] != no_technique, i != 5 && i != 7) << i;
}

TEST_F(Gl_frame, AnOpaqueScreenTintCoversTheViewport) {
    graphics_manager.load_effect_files();
    context.full_scene = 1;
    struct Tint_host : Reporting_host {
        std::uint32_t screen_tint(qorScene*) override { return 0xFF00FF00u; }
    } host;
    Scoped_render_host installed(host);
    box().render(context, qorFrame{});
    draw_frame();
    EXPECT_EQ(pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(pixel(size / 2, size / 2), 0x00FF00u);
    EXPECT_EQ(pixel(size - 1, size - 1), 0x00FF00u);
}

// A half-transparent red tint over the clear colour around a box: the same blend whether the
// post-effect technique draws it or the fixed-function path with the "matte" material. The matte
// shader's own stage only squares the vertex colour, so the tint must come through its texture factor.
TEST_F(Gl_frame, AHalfTransparentTintReddensTheViewWithAndWithoutEffects) {
    graphics_manager.load_effect_files();
    qorShader matte_shader;
    matte_shader.stage_count = 1;
    matte_shader.stages[0] = {0, 4, 4, 0, 0};
    qorMaterial matte;
    matte.name = "matte";
    matte.shader = &matte_shader;
    matte.textures[0] = &white;
    matte.flags = 0x100;
    resource_manager.materials.push_back(&matte);

    context.full_scene = 1;
    struct Tint_host : Reporting_host {
        std::uint32_t tint = 0x80FF0000u;
        std::uint32_t screen_tint(qorScene*) override { return tint; }
    } host;
    Scoped_render_host installed(host);
    // Each channel: 0x80 / 255 of the tint over the rest of the clear colour (0x20, 0x40, 0xC0).
    const auto blend = [](std::uint32_t tint, std::uint32_t under) {
        return (tint * 128 + under * 127 + 127) / 255;
    };
    const std::uint32_t expected[3] = {blend(0xFF, 0x20), blend(0, 0x40), blend(0, 0xC0)};
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "with effects" : "without effects");
        effects_enabled = effects;
        box().render(context, qorFrame{}); // a context is drawn for what it shows
        draw_frame();
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{size - 1, 0}, std::pair{0, size - 1}}) {
            const std::uint32_t p = pixel(x, y);
            const std::uint32_t channels[3] = {p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(static_cast<int>(channels[c]), static_cast<int>(expected[c]), 2)
                    << std::hex << p << " at " << std::dec << x << "," << y;
        }
        // A tint of alpha 0 is no tint.
        host.tint = 0x00FF0000u;
        box().render(context, qorFrame{});
        draw_frame();
        EXPECT_EQ(pixel(1, 1), rgb(clear_colour));
        host.tint = 0x80FF0000u;
    }
    effects_enabled = true;
    resource_manager.materials.clear();
}

TEST_F(Gl_frame, AnInstancedRunEqualsSeparateDraws) {
    render_options.use_instancing = 1;
    qorShader instanced_shader;
    instanced_shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_uses_instancing);
    qorHLSLTechnique instanced_technique;
    instanced_technique.name = "instanced_shader";
    instanced_technique.resolve(main_effect);
    ASSERT_NE(instanced_technique.main, main_effect->find_technique("def_shader"));
    instanced_shader.technique = &instanced_technique;
    qorMaterial instanced_material;
    instanced_material.shader = &instanced_shader;
    instanced_material.textures[0] = &white;

    // Five small boxes in a row, first each drawn alone, then as copies of one box in one run.
    context.camera.frame.o = qorVector{0, -8, 0, 1};
    qorMesh& source = box();
    std::vector<std::unique_ptr<qorMesh>> copies;
    auto place = [](int i) {
        qorFrame at;
        at.o = qorVector{1.5f * static_cast<float>(i - 2), 0, 0, 1};
        return at;
    };
    for (int i = 0; i < 5; ++i)
        box().render(context, place(i));
    draw_frame();
    platform::Gfx_image separate;
    ASSERT_EQ(device->read_back_buffer(separate), Gfx_status::ok);

    source.material = &instanced_material;
    for (int i = 0; i < 5; ++i) {
        copies.emplace_back(qorMesh::create_copy(source));
        copies.back()->render(context, place(i));
    }
    draw_frame();
    EXPECT_EQ(graphics_manager.draw_calls, 1);
    platform::Gfx_image instanced;
    ASSERT_EQ(device->read_back_buffer(instanced), Gfx_status::ok);
    int differing = 0;
    for (std::size_t i = 0; i < separate.rgba.size(); ++i)
        if (std::abs(static_cast<int>(separate.rgba[i]) - static_cast<int>(instanced.rgba[i])) > 1)
            ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_NE(pixel(size / 2, size / 2), rgb(clear_colour));
    for (auto& c : copies)
        c->material = nullptr;
    source.material = nullptr;
    render_options.use_instancing = 0;
}

// Text over the scene: a draw-last orthographic context with the UI's view (x 0..1, y 0..0.75, camera
// at z 10 looking down -z) lays glyphs over what the first context drew.
TEST_F(Gl_frame, TextInADrawLastOrthographicContextShowsOverTheScene) {
    qorFont font;
    load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
    qorShader ui_shader;
    ui_shader.flags = static_cast<std::int32_t>(shader_hlsl);
    ui_shader.technique_name = "ui_shader";
    qorHLSLTechnique ui_technique;
    ui_technique.name = "ui_shader";
    ui_technique.resolve(main_effect);
    ui_shader.technique = &ui_technique;
    qorMaterial ui_material;
    ui_material.shader = &ui_shader;
    ui_material.flags = 0x100; // alpha blended
    qorTexture font_texture;
    font_texture.name = "font.dds";
    font_texture.flags = texture_keep_levels;
    texture_device = textures.get();
    ASSERT_GE(font_texture.load_from_file(0, ""), 0);
    ui_material.textures[0] = &font_texture;
    qorMesh text;
    text.set_material(&ui_material);
    text.draw_state.vertex_dynamic = text.draw_state.index_dynamic = 1;
    Text_layout_box layout;
    layout.size_x = layout.size_y = 0.5f;
    layout.y = 0.2f;
    layout.left = 0.05f;
    layout.right = 0.95f;
    layout.flags = text_wrap;
    lay_out_text(font, qorString("M"), layout, text);

    Render_context ui;
    ui.viewport = {0, 0, size, size, 0.0f, 1.0f};
    ui.flags = context_clear_depth | context_draw_last;
    ui.camera.perspective = 0;
    ui.camera.left = -0.5f;
    ui.camera.right = 0.5f;
    ui.camera.bottom = -0.375f;
    ui.camera.top = 0.375f;
    ui.camera.near = 1.0f;
    ui.camera.far = 100.0f;
    ui.camera.frame.o = {0.5f, 0.375f, 10.0f, 1.0f};
    ui.camera.update_frustum();
    qorFrame far_away;
    far_away.o = qorVector{0, 30, 0, 1};
    qorMesh& scene_box = box();
    for (int frame = 0; frame < 3; ++frame) {
        text.render(ui, qorFrame{});
        scene_box.render(context, far_away);
        draw_frame();
    }
    int ink = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((pixel(x, y) >> 16) > 0x80) ++ink;
    EXPECT_GT(ink, 20);
    text.set_material(nullptr);
    ui.visible_items.clear();
    font_texture.release_device_objects();
    texture_device = nullptr;
}

// Antialiasing: a diagonal edge of a flat square gets colours between its own and the clear colour on a
// multisampled back buffer, and none without.
class Gl_frame_antialiased : public Gl_frame {
  protected:
    void SetUp() override {
        multisample_type = 4;
        Gl_frame::SetUp();
    }
};

namespace {

// Distinct colours of a frame with a square turned 45 degrees about the view axis.
int diamond_colours(qorMesh& square, Render_context& context, platform::Gfx_device& device) {
    qorFrame at;
    at.rotate_about_y(0.7853982f);
    square.render(context, at);
    device.begin_scene();
    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();
    platform::Gfx_image image;
    if (device.read_back_buffer(image) != Gfx_status::ok) return -1;
    std::vector<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const std::uint32_t c =
            std::uint32_t(image.rgba[i]) << 16 | std::uint32_t(image.rgba[i + 1]) << 8 | image.rgba[i + 2];
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
    return static_cast<int>(seen.size());
}

void make_square(qorMesh& m, qorMaterial& material) {
    m.material = &material;
    const float corners[4][2] = {{-0.6f, -0.6f}, {0.6f, -0.6f}, {0.6f, 0.6f}, {-0.6f, 0.6f}};
    for (const auto& c : corners)
        m.add_vertex(m.add_position(qorVector{c[0], 0, c[1], 1}), 0, 0, 0xFFFFFFFF, qorVector{0, -1, 0, 0});
    m.add_face(0, 1, 2);
    m.add_face(0, 2, 3);
    m.bounding_box.radius = 0.9f;
}

} // namespace

TEST_F(Gl_frame, WithoutAntialiasingAnEdgeHasNoBlend) {
    qorMesh square;
    make_square(square, material);
    context.full_scene = 1;
    EXPECT_EQ(diamond_colours(square, context, *device), 2);
    square.material = nullptr;
}

TEST_F(Gl_frame_antialiased, AntialiasingBlendsADiagonalEdge) {
    qorMesh square;
    make_square(square, material);
    context.full_scene = 1;
    EXPECT_GT(diamond_colours(square, context, *device), 2);
    square.material = nullptr;
}

// The main 3D view through the post effects: drawn into the pool's targets and finished by the passes
// of the bundled postFX.fx into the back buffer.
class Gl_post_effects : public Gl_frame {
  protected:
    void SetUp() override {
        size = 64;
        Gl_frame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        texture_device = textures.get();
        render_options.gamma = 2.2f; // the final pass's gamma curve is then the identity
        context.viewport = {0, 0, size, size, 0.0f, 1.0f};
        context.full_scene = 1;
    }
    void TearDown() override {
        if (texture_device) {
            context.release_render_targets();
            graphics_manager.release_postfx_targets();
            resource_manager.destroy_unused_render_targets(true);
            texture_device = nullptr;
        }
        hdr_rendering = depth_effects_rendering = false;
        render_options.postfx_hdr = render_options.postfx_dof = 0;
        frame_options.postfx_autoexp = frame_options.alpha2coverage = 0;
        graphics_manager.postfx.multisample_type = 0;
        Gl_frame::TearDown();
    }

    // Post effects for the context from its next frame on.
    void use_post_effects(bool hdr, bool dof, int samples) {
        ASSERT_TRUE(!hdr || render_device.supports_hdr());
        ASSERT_TRUE(!dof || render_device.supports_depth_effects());
        render_options.postfx_hdr = hdr ? 1 : 0;
        render_options.postfx_dof = dof ? 1 : 0;
        hdr_rendering = hdr;
        depth_effects_rendering = dof;
        graphics_manager.postfx.multisample_type = samples;
        graphics_manager.load_effect_files();
        context.post_effects = 1;
    }

    // Draws the meshes at their places for a few frames (the first builds the targets) and answers
    // the picture.
    Gfx_image frames_of(const std::vector<std::pair<qorMesh*, qorFrame>>& meshes, int count = 2) {
        for (int i = 0; i < count; ++i) {
            for (const auto& [mesh, place] : meshes)
                mesh->render(context, place);
            draw_frame();
        }
        Gfx_image image;
        EXPECT_EQ(device->read_back_buffer(image), Gfx_status::ok);
        return image;
    }

    static std::uint32_t at(const Gfx_image& image, int x, int y) {
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    static int difference(std::uint32_t a, std::uint32_t b) {
        int largest = 0;
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                 static_cast<int>((b >> shift) & 0xFF)));
        return largest;
    }
    struct Extent {
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    };
    // The rectangle of the pixels plainly unlike the clear colour (in columns from first to last).
    static Extent extent_of(const Gfx_image& image, int first = 0, int last = 1 << 20) {
        Extent e;
        for (int y = 0; y < image.height; ++y)
            for (int x = std::max(first, 0); x < image.width && x <= last; ++x)
                if (difference(at(image, x, y), rgb(clear_colour)) > 40) {
                    e.left = std::min(e.left, x);
                    e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y);
                    e.bottom = std::max(e.bottom, y);
                }
        return e;
    }
};

TEST_F(Gl_post_effects, ThroughTheHdrChainAndDepthOfFieldTheBoxStaysInPlaceWithFiniteValues) {
    qorMesh& b = box();
    const Gfx_image plain = frames_of({{&b, qorFrame{}}}, 1);
    const Extent before = extent_of(plain);
    ASSERT_GT(before.right, before.left);

    use_post_effects(true, true, 0);
    context.dof_focus = 0.05f; // the box stands 5 m away, the far distance is 100 m
    context.dof_range = 1.0f;
    const Gfx_image after = frames_of({{&b, qorFrame{}}});
    // Conversion, bright pass, blur x and y, depth of field, final.
    EXPECT_EQ(context.postfx_chain.size(), 6u);
    const Extent e = extent_of(after);
    EXPECT_NEAR(e.left, before.left, 1);
    EXPECT_NEAR(e.right, before.right, 1);
    EXPECT_NEAR(e.top, before.top, 1);
    EXPECT_NEAR(e.bottom, before.bottom, 1);
    EXPECT_LE(difference(at(after, size / 2, size / 2), at(plain, size / 2, size / 2)), 3);
    EXPECT_LE(difference(at(after, 1, 1), rgb(clear_colour)), 2);

    ASSERT_NE(context.colour_texture, nullptr);
    std::vector<float> red;
    int width = 0, height = 0;
    ASSERT_EQ(textures->read_back_floats(*context.colour_texture->surface_for_drawing(), red, width, height),
              Gfx_status::ok);
    ASSERT_EQ(width, size);
    EXPECT_TRUE(std::all_of(red.begin(), red.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; }));
}

// A box lit beyond white blooms: the bright pass and the blur spill light a few pixels past its edge,
// where the picture without post effects shows the clear colour; far corners stay as they were.
TEST_F(Gl_post_effects, HdrBloomSpillsPastABrightBoxesEdge) {
    sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 3.0f;
    context.ambient_colour = qorVector{2.0f, 2.0f, 2.0f, 1.0f};
    qorMesh& b = box();
    const Gfx_image plain = frames_of({{&b, qorFrame{}}}, 1);
    const Extent e = extent_of(plain);
    const int row = (e.top + e.bottom) / 2;
    ASSERT_EQ(at(plain, e.left - 2, row), rgb(clear_colour));

    use_post_effects(true, false, 0);
    const Gfx_image bloomed = frames_of({{&b, qorFrame{}}});
    EXPECT_EQ(at(bloomed, size / 2, size / 2), 0xFFFFFFu);
    const std::uint32_t outside = at(bloomed, e.left - 2, row);
    EXPECT_GT(outside >> 16, (rgb(clear_colour) >> 16) + 8) << std::hex << outside;
    EXPECT_LE(difference(at(bloomed, 0, 0), rgb(clear_colour)), 2);
    EXPECT_LE(difference(at(bloomed, size - 1, size - 1), rgb(clear_colour)), 2);
}

// Focused on a near box, depth of field leaves its every pixel as drawn and blurs the edge of a box far
// behind it.
TEST_F(Gl_post_effects, DepthOfFieldBlursAFarEdgeButNotANearOne) {
    qorMesh& near_box = box(0.5f);
    qorMesh& far_box = box(5.0f);
    qorFrame near_place, far_place;
    near_place.o = qorVector{-0.8f, -2.0f, 0.0f, 1.0f}; // 3 m from the camera
    far_place.o = qorVector{6.0f, 20.0f, 0.0f, 1.0f};   // 25 m
    const std::vector<std::pair<qorMesh*, qorFrame>> scene = {{&near_box, near_place}, {&far_box, far_place}};
    const Gfx_image plain = frames_of(scene, 1);

    use_post_effects(false, true, 0);
    context.dof_focus = 0.0275f; // the near box's front face over the far distance
    context.dof_range = 0.05f;
    const Gfx_image blurred = frames_of(scene);

    int near_pixels = 0, near_changed = 0, far_pixels = 0, far_changed = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (difference(at(plain, x, y), rgb(clear_colour)) <= 40) continue;
            const bool changed = difference(at(plain, x, y), at(blurred, x, y)) > 8;
            (x < size / 2 ? near_pixels : far_pixels) += 1;
            (x < size / 2 ? near_changed : far_changed) += changed ? 1 : 0;
        }
    ASSERT_GT(near_pixels, 30);
    ASSERT_GT(far_pixels, 30);
    EXPECT_LE(near_changed, 1);
    EXPECT_GT(far_changed, far_pixels / 4);
    // Along the row through both boxes the far edge takes several steps from box to background.
    const Extent far_extent = extent_of(plain, size / 2);
    const int row = (far_extent.top + far_extent.bottom) / 2;
    int steps = 0;
    for (int x = far_extent.left - 4; x <= far_extent.left + 4; ++x)
        if (difference(at(blurred, x, row), rgb(clear_colour)) > 8 &&
            difference(at(blurred, x, row), at(plain, far_extent.left + 2, row)) > 8)
            ++steps;
    EXPECT_GE(steps, 2);
}

// Multisampled post-effect targets are resolved into the colour texture the passes read: a diagonal
// edge comes out blended, and without samples it does not.
TEST_F(Gl_post_effects, TheMultisampledViewIsResolvedIntoThePasses) {
    qorMesh square;
    make_square(square, material);
    use_post_effects(false, true, 0);
    EXPECT_EQ(diamond_colours(square, context, *device), 2);
    EXPECT_EQ(diamond_colours(square, context, *device), 2);

    context.release_render_targets();
    use_post_effects(false, true, 4);
    diamond_colours(square, context, *device); // the targets are rebuilt with samples
    ASSERT_NE(context.msaa_colour_texture, nullptr);
    EXPECT_EQ(context.target_colour, context.msaa_colour_texture);
    EXPECT_GT(diamond_colours(square, context, *device), 2);
    EXPECT_EQ(graphics_manager.postfx.multisample_type, 4);
    square.material = nullptr;
}

// A cut-out of half alpha drawn opaque: with alpha to coverage only part of the samples of each pixel
// take it, so the resolved picture lies between it and the clear colour; without, it covers fully.
TEST_F(Gl_post_effects, AlphaToCoverageMakesAHalfTransparentCutOutPartlyCover) {
    ASSERT_TRUE(render_device.d24s8_depth_textures);
    qorTexture half;
    half.frames.push_back(plain_texture(0x80FFFFFF));
    half.loaded = 1;
    material.textures[0] = &half;
    qorMesh square;
    make_square(square, material);
    use_post_effects(false, true, 4);

    const std::uint32_t opaque = at(frames_of({{&square, qorFrame{}}}), size / 2, size / 2);
    EXPECT_GT(difference(opaque, rgb(clear_colour)), 40);
    frame_options.alpha2coverage = 1;
    const std::uint32_t covered = at(frames_of({{&square, qorFrame{}}}), size / 2, size / 2);
    for (int shift : {0, 8, 16}) {
        const int o = static_cast<int>((opaque >> shift) & 0xFF);
        const int c = static_cast<int>((clear_colour >> shift) & 0xFF);
        const int v = static_cast<int>((covered >> shift) & 0xFF);
        if (std::abs(o - c) < 40) continue;
        // Strictly between the two: some samples but not all took the cut-out.
        EXPECT_GT(std::abs(v - o), 8) << std::hex << covered;
        EXPECT_GT(std::abs(v - c), 8) << std::hex << covered;
        EXPECT_EQ(v > std::min(o, c) && v < std::max(o, c), true) << std::hex << covered;
    }
    EXPECT_FALSE(graphics_manager.alpha_to_coverage); // switched off after the context
    square.material = nullptr;
    material.textures[0] = &white;
    half.frames.clear();
}
