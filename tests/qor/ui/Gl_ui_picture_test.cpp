// The UI drawn on a real GL context (Mesa under Xvfb when there is no display): a root panel with a
// text, the message log and a popup with a button, a scroll bar and an editing text box, laid out by
// the UI manager with the bundled font and read back. Every draw item the UI hands over is drawn with
// its world frame through the UI camera with the main effect's "ui_shader".
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Test_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Renders a small UI through a real GL device and checks the pixels read back. SetUp brings up the
// device, the shared buffers, the main effect, the font and a set of named materials and meshes
// that the widgets look up. In draw_ui, UI_manager.render hands its meshes to recording_sink,
// which lists them in the file-wide `items`; their geometry is then uploaded and they are drawn in
// list order. The tests build widgets, call draw_ui and only then query `image` through at and
// count. TearDown must undo the global state, because the managers outlive the fixture.
SORV_GL_LEAK_SUPPRESSIONS

using namespace platform;

namespace {

constexpr int width = 256;
constexpr int height = 192;

// Both pointers are borrowed: draw_ui reads the mesh and the context's camera after
// UI_manager.render has returned, so the widgets and the context must still be alive then.
struct Item {
    qorMesh* mesh;
    const Render_context* context;
};
std::vector<Item> items;

// The list order is the paint order in draw_ui, so items must be appended as they arrive and not
// sorted or merged.
struct Recording_sink : No_draw_item_sink {
    void add_draw_item(Render_context& context, qorMesh* mesh) override { items.push_back({mesh, &context}); }
} recording_sink;

// Accumulates into r with +=, so it depends on a new qorMatrix4 being all zeros. With row vectors
// the left factor is applied first.
qorMatrix4 multiply(const qorMatrix4& a, const qorMatrix4& b) {
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Puts the axes in rows 0 to 2 and the origin in row 3, so a row vector p maps to p.x * x_axis +
// p.y * y_axis + p.z * z_axis + o. Only the last element of the fourth column is written; the
// others keep their initial zero.
qorMatrix4 frame_matrix(const qorFrame& f) {
    qorMatrix4 m;
    const qorVector rows[4] = {f.x_axis, f.y_axis, f.z_axis, f.o};
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    m.m[3][3] = 1.0f;
    return m;
}

class Gl_ui_picture : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_OPEN_GL_WINDOW_OR_SKIP("ui picture", width, height);
        Gfx_status status;
        ASSERT_NE(window, nullptr);
        Gfx_present_params p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        p.back_buffer_format = Gfx_format::x8r8g8b8;
        // draw_ui clears depth together with colour, so the back buffer needs a depth surface even
        // though the items are drawn without depth testing.
        p.auto_depth_stencil = true;
        p.depth_stencil_format = Gfx_format::d24s8;
        device = system->create_device(0, Gfx_device_type::hardware, *window, Gfx_vertex_processing::hardware,
                                       p, status);
        ASSERT_NE(device, nullptr) << gfx_status_text(status);
        // The render device is built on a reference to this texture device, so it has to be
        // created second and released first.
        textures = create_gl_texture_device(status);
        ASSERT_NE(textures, nullptr);
        render = create_gl_render_device(*textures, 24, status);
        ASSERT_NE(render, nullptr);
        device->begin_scene();
        device->set_viewport(Gfx_viewport{0, 0, width, height, 0.0f, 1.0f});

        // The saved folder is also the mark that SetUp got past creating the devices. If a skip or
        // a failed assertion stops it earlier, the string stays empty and TearDown returns at
        // once.
        previous_folder_ = std::filesystem::current_path().string();
        std::filesystem::current_path(SORV_GENERATED_DIR);
        // Relative names resolve differently after the folder change, so cached lookups are
        // dropped here, and again when TearDown changes back.
        clear_path_cache();
        reset_clocks();
        Engine_log.reset();
        reset_render_hooks();
        resource_manager.clear();
        buffer_waits.sleep = false;
        // The renderer receives raw pointers while the fixture keeps ownership. TearDown therefore
        // calls reset_device_objects before it resets render and device.
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
        ASSERT_EQ(init_main_effect(), 0);
        // ui_font will point into this fixture, so TearDown sets it to null before the font member
        // dies.
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        ui_font = &font;
        // The path is relative to the generated folder entered above. A file that does not open
        // yields an empty byte vector, which leaves the report to the read_dds assertion.
        std::ifstream file("Textures/font.dds", std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        Texture_image image;
        std::string error;
        ASSERT_TRUE(read_dds(bytes.data(), bytes.size(), image, error)) << error;
        ASSERT_EQ(textures->create_texture(image.device_data(), font_texture), Gfx_status::ok);
        Texture_image white;
        // One fully white texel lets the quads without glyphs show their own colour unchanged,
        // which the exact comparisons in the tests rely on.
        white.format = tf_a8r8g8b8;
        white.width = white.height = white.levels = white.faces = 1;
        white.bytes = {255, 255, 255, 255};
        ASSERT_EQ(textures->create_texture(white.device_data(), white_texture), Gfx_status::ok);

        shader.flags = shader_hlsl;
        shader.technique_name = "ui_shader";
        // The names matter beyond lookup: draw_ui binds the font texture for a material unless it
        // is called ui_default or matte. The materials all point to the fixture's one shader, so
        // the resource manager is cleared before that member is destroyed.
        for (const char* name :
             {"default", "ui_font", "ui_default", "matte", "ui_font_background", "ui_font_outline"}) {
            qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
            material->name = name;
            material->shader = &shader;
            resource_manager.register_resource(material, "core_materials", 0);
        }
        // Registers a coloured rectangle under a name for widgets to find. It fetches ui_default,
        // so the material loop must have run before.
        auto piece = [](const char* name, float w, float h, std::uint32_t colour) {
            qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
            mesh->name = name;
            mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, colour);
            mesh->set_material(resource_manager.get_material("ui_default"));
            mesh->compute_bounding_box();
            resource_manager.register_resource(mesh, "core_ui_meshes", 0);
        };
        piece("battle_track", 1, 1, 0xffffffff);
        for (const char* name : {"slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark"})
            piece(name, 0.02f, 0.02f, 0xff303030);
        for (const char* name : {"scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark"})
            piece(name, 0.02f, 0.02f, 0xffc0a060);
        // The border's 0x40 channels stay far below the threshold in bright, so counting inside
        // the text box sees the glyphs and the white cursor but not the frame.
        for (const char* name : {"text_box_border_l", "text_box_border_m", "text_box_border_r"})
            piece(name, 0.01f, 0.04f, 0xff404040);
        piece("text_box_cursor", 0.01f, 0.04f, 0xffffffff);

        items.clear();
        set_draw_item_sink(recording_sink);
        UI_manager.clear_screen();
        UI_manager.clear_message_log();
        UI_manager.screen_width = width;
        UI_manager.screen_height = height;
    }

    void TearDown() override {
        if (previous_folder_.empty()) return;
        // Reads the back buffer, so it has to come before anything is released.
        save_picture();
        // Widgets and the UI's material links refer to resources, so they go before
        // resource_manager.clear().
        UI_manager.clear_screen();
        UI_manager.clear_message_log();
        UI_manager.drop_material_links();
        ui_font = nullptr;
        reset_draw_item_sink();
        font_texture.reset();
        white_texture.reset();
        reset_device_objects();
        buffer_waits = Buffer_waits{};
        resource_manager.clear();
        reset_render_hooks();
        std::filesystem::current_path(previous_folder_);
        clear_path_cache();
        // Released in the reverse of their creation, since each of these was built from one made
        // before it.
        render.reset();
        textures.reset();
        device.reset();
        window.reset();
        system.reset();
    }

    // Writes the back buffer as a PNG named after the test when the environment variable gives a
    // folder. Failures return silently, so the picture has no influence on the test's result.
    // After a test that draws twice, the file shows the second drawing.
    void save_picture() {
        const char* folder = std::getenv("SORV_TEST_PICTURES");
        if (!folder || !*folder || !device) return;
        Gfx_image image;
        if (device->read_back_buffer(image) != Gfx_status::ok) return;
        const std::string path = std::string(folder) + "/" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        save_image(path.c_str(), Image_file_format::png, image);
    }

    // The UI's frame: the manager's drawing, then each item it handed over, in order.
    void draw_ui() {
        // A test may draw more than once, and items from the previous frame could point to meshes
        // that have since been replaced.
        items.clear();
        UI_manager.render();
        std::vector<qorMesh*> meshes;
        for (const Item& item : items)
            meshes.push_back(item.mesh);
        bool ok = true;
        // The format picks the row of vertex_buffers used in the draw below, so it must be set
        // before the geometry is placed in a buffer.
        for (qorMesh* mesh : meshes)
            mesh->draw_state.vertex_format = 1;
        ASSERT_TRUE(graphics_manager.prepare_frame_geometry(meshes, ok));
        device->clear(clear_target | clear_depth, 0xFF000000, 1.0f, 0);
        render_device.set_default_render_states();
        // With depth testing and writing off, a later item covers an earlier one, and the picture
        // depends on the hand-over order alone.
        render_device.apply_depth_block(false, false);
        render_device.apply_blend_block(1);
        Gfx_effect& e = *main_effect;
        const Gfx_parameter* h = render_device.effect_handles;
        ASSERT_TRUE(e.set_technique(e.find_technique("ui_shader")));
        for (const Item& item : items) {
            qorMesh& mesh = *item.mesh;
            const qorCamera& camera = item.context->camera;
            // World, then view, then projection, in the row-vector order that frame_matrix sets
            // up.
            const qorMatrix4 wvp = multiply(multiply(frame_matrix(mesh.world_frame), camera.view_matrix()),
                                            camera.projection_matrix());
            e.set_floats(h[eh_world_view_proj], &wvp.m[0][0], 16);
            // Splits 0xAARRGGBB into r, g, b, a from 0 to 1: 0x80FF0000 gives 1, 0, 0 and 128 /
            // 255 = 0.502.
            const std::uint32_t c = mesh.colour;
            const float colour[4] = {
                static_cast<float>(c >> 16 & 0xff) / 255.0f, static_cast<float>(c >> 8 & 0xff) / 255.0f,
                static_cast<float>(c & 0xff) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
            e.set_floats(h[eh_material_color], colour, 4);
            // A mesh without a material counts as a plain quad and gets the white texture.
            const bool glyphs =
                mesh.material && mesh.material->name != "ui_default" && mesh.material->name != "matte";
            e.set_texture(h[eh_diffuse_texture], glyphs ? font_texture.get() : white_texture.get());
            e.begin();
            e.begin_pass(0);
            // The meshes share large buffers; draw_state tells which buffer holds this one and
            // where its vertices and indices begin.
            const qorMesh_draw_state& d = mesh.draw_state;
            shared_buffer& vertices = *graphics_manager.vertex_buffers[d.vertex_format][d.vertex_buffer];
            render->set_vertex_layout(vertices.declaration);
            render->set_stream(0, vertices.buffer.get(), 0, vertices.vertex_size);
            render->set_indices(graphics_manager.index_buffers[d.index_dynamic].buffer.get());
            ASSERT_EQ(render->draw_indexed(d.base_vertex, 0, static_cast<int>(mesh.get_vertices().size()),
                                           d.start_index, static_cast<int>(mesh.get_faces().size())),
                      Gfx_status::ok);
            e.end_pass();
            e.end();
        }
        ASSERT_EQ(device->read_back_buffer(image), Gfx_status::ok);
    }

    // 0xRRGGBB at a UI point (x right, y up from the bottom of the 0.75-high plane).
    std::uint32_t at(float x, float y) const {
        // Row 0 of the image is the top, so y is flipped: (0.15, 0.64) gives px = 38.4, cut to 38,
        // and py = 0.11 / 0.75 * 192 = 28.16, cut to 28.
        const int px = static_cast<int>(x * width);
        const int py = static_cast<int>((0.75f - y) / 0.75f * height);
        return pixel(px, py);
    }
    std::uint32_t pixel(int x, int y) const {
        // The result has its top byte set, which no real pixel value has, so a point off the image
        // or a missing picture cannot equal an expected colour.
        if (x < 0 || y < 0 || x >= width || y >= height || image.rgba.empty()) return 0xDEADBEEF;
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    // Pixels in a UI rectangle whose colour passes the test.
    template <class Test> int count(float x0, float y0, float x1, float y1, Test test) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Tests the pixel's centre, and the limits are half open, so two rectangles
                // sharing an edge do not both count the same pixel.
                const float ux = (static_cast<float>(x) + 0.5f) / width;
                const float uy = 0.75f - (static_cast<float>(y) + 0.5f) / height * 0.75f;
                if (ux >= x0 && ux < x1 && uy >= y0 && uy < y1 && test(pixel(x, y))) ++n;
            }
        return n;
    }

    Window_system* windows = nullptr;
    // Members are destroyed from last to first, so these still go in a valid order when TearDown
    // returns early.
    std::unique_ptr<Gfx_system> system;
    std::unique_ptr<Window> window;
    std::unique_ptr<Gfx_device> device;
    std::unique_ptr<Gfx_texture_device> textures;
    std::unique_ptr<Gfx_render_device> render;
    std::unique_ptr<Gfx_texture> font_texture, white_texture;
    qorFont font;
    qorShader shader;
    Gfx_image image;

  private:
    std::string previous_folder_;
};

// The comparison is strict: white glyph cores pass, while the panel blue and the thumb colour
// 0xc0a060 do not.
bool bright(std::uint32_t p) {
    return (p >> 16 & 0xff) > 0xc0 && (p >> 8 & 0xff) > 0xc0 && (p & 0xff) > 0xc0;
}

} // namespace

TEST_F(Gl_ui_picture, PanelTextAndLogLine) {
    auto* panel = new qorWidget_base;
    panel->set_position(0.1f, 0.3f);
    panel->set_size(0.6f, 0.3f);
    auto* quad = new qorMesh;
    quad->add_rectangle({0, 0, 0, 0}, 0.6f, 0.3f, 0, 1, 1, 1, 0xff2060a0);
    quad->set_material(resource_manager.get_material("matte"));
    panel->set_mesh(quad, 0);
    panel->set_text_flags(0);
    // Text coordinates are relative to the panel: its position (0.1, 0.3) plus (0.05, 0.15) puts
    // the text at (0.15, 0.45).
    panel->set_text_size(0.08f, 0.08f);
    panel->set_text_position(0.05f, 0.15f);
    panel->set_color(0xffffffff);
    panel->set_text(qorString("Hello"));
    UI_manager.add_root(panel);
    UI_manager.display_message(qorString("A message in the log"), 0xffffff00);
    draw_ui();

    EXPECT_EQ(at(0.65f, 0.35f), 0x2060a0u) << "the panel's colour inside its rectangle";
    EXPECT_EQ(at(0.8f, 0.7f), 0x000000u) << "nothing outside it";
    // The text's box: from the text position across its measured width, one line high.
    qorVector lo, hi;
    // The box is in the panel's own coordinates, so the panel's position is added below before
    // counting on the screen.
    panel->meshes[widget_slot_text]->compute_bounding_box();
    panel->meshes[widget_slot_text]->get_bounding_box(lo, hi, false);
    const float x0 = 0.1f + lo.x, x1 = 0.1f + hi.x, y0 = 0.3f + lo.y, y1 = 0.3f + hi.y;
    EXPECT_GT(count(x0, y0, x1, y1, bright), 20) << "glyph pixels inside the text's box";
    EXPECT_EQ(count(0.1f, 0.3f, 0.7f, 0.6f, bright) - count(x0, y0, x1, y1, bright), 0) << "none outside";
    // The log line: yellow glyphs low at the left.
    const int yellow = count(0.0f, 0.0f, 0.6f, 0.2f, [](std::uint32_t p) {
        // Red and green must both exceed blue by more than 48. White fails because its channels
        // are equal, and the panel's colour fails because blue is its largest.
        const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
        return r > b + 0x30 && g > b + 0x30;
    });
    EXPECT_GT(yellow, 10);
}

TEST_F(Gl_ui_picture, PopupButtonScrollBarAndEditingBox) {
    auto* popup = new qorPopup(qorString("dialog"));
    popup->set_size(1.0f, 0.75f);
    UI_manager.add_root(popup);
    auto* button = new qorSimple_button;
    popup->add_child(button);
    auto add_quad = [](qorWidget_base& w, int slot, std::uint32_t colour) {
        // Both states cover the same rectangle, so sampling one point tells which slot was drawn.
        auto* mesh = new qorMesh;
        mesh->add_rectangle({0, 0, 0, 0}, 0.2f, 0.08f, 0, 1, 1, 1, colour);
        mesh->set_material(resource_manager.get_material("ui_default"));
        w.set_mesh(mesh, slot);
    };
    add_quad(*button, widget_slot_up, 0xff00a000);
    add_quad(*button, widget_slot_down, 0xffa00000);
    button->set_position(0.05f, 0.6f);
    button->set_size(0.2f, 0.08f);

    auto* bar = new qorScrollbar_widget;
    popup->add_child(bar);
    bar->set_skin(0.1f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark", "scrollbar_new_light",
                  "scrollbar_new_mid", "scrollbar_new_dark");
    bar->set_position(0.1f, 0.4f);
    bar->set_size(0.8f, 0.05f);
    // The thumb is 0.25 * 0.8 = 0.2 wide. At value 1 it spans 0.7 to 0.9 on the screen, so the
    // sample at x = 0.85 hits it and the one at 0.3 hits the track.
    bar->set_thumb_ratio(0.25f);
    bar->float_value = 1.0f; // the thumb at the right end: 0.6 .. 0.8 along the bar

    qorText_box_simple* box = add_text_box(*popup, "name", qorString("Ann"), 0.1f, 0.1f, 0.5f, 0.06f, 0);
    // The mouse calls put the box into editing, and update follows them so that the caret is there
    // when the frame is drawn.
    box->on_mouse(0x2);
    box->on_mouse(0x10);
    box->update();

    draw_ui();
    EXPECT_EQ(at(0.15f, 0.64f), 0x00a000u) << "the button up";
    EXPECT_EQ(at(0.85f, 0.425f), 0xc0a060u) << "the thumb at its value";
    EXPECT_EQ(at(0.3f, 0.425f), 0x303030u) << "the track before it";
    // Absolute positions come from the layout, so they are read after draw_ui.
    const float bx = box->absolute_x, by = box->absolute_y;
    EXPECT_GT(count(bx, by, bx + box->size_x, by + box->size_y, bright), 20) << "glyphs and caret in the box";

    button->on_mouse(0x10);
    draw_ui();
    EXPECT_EQ(at(0.15f, 0.64f), 0xa00000u) << "the button pressed";
}
