// The UI over a 3D scene in the graphics manager's whole frame on a real GL context (Mesa under Xvfb):
// the UI's depths come from its own camera and mean nothing against the scene's, so a body close before
// the scene's eye must not hide a panel (in a battle it once hid the health bar).
#include "qor/core/Engine_log.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

namespace {

class Gl_ui_over_scene : public Gl_render_fixture {
  protected:
    void SetUp() override {
        size = 64;
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        white.frames.push_back(plain_texture(0xFFFFFFFF));
        white.loaded = 1;
        for (auto [shader, technique, name] : {std::tuple{&scene_shader, &scene_technique, "def_shader"},
                                               std::tuple{&ui_shader, &ui_technique, "ui_shader"}}) {
            shader->flags = static_cast<std::int32_t>(shader_hlsl);
            shader->technique_name = name;
            technique->name = name;
            technique->resolve(main_effect);
            shader->technique = technique;
        }
        scene_material.shader = &scene_shader;
        scene_material.textures[0] = &white;
        ui_material.shader = &ui_shader;
        ui_material.textures[0] = &white;
        ui_material.flags = 0x100; // blended, depth tested, as the UI's own materials are

        sun.kind = scene_light_directional;
        sun.direction[2] = -1.0f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.5f;
        scene.lights = {&sun};
        scene.ambient_colour = qorVector{0.5f, 0.5f, 0.5f, 1.0f};
        scene.viewport = {0, 0, size, size, 0.0f, 1.0f};
        scene.flags = context_clear_colour | context_clear_depth;
        scene.clear_colour = 0xFF000000;
        // Looking along +y from 5 m back (up is +z), the near plane half a metre before the eye.
        scene.camera.frame.o = qorVector{0, -5, 0, 1};
        scene.camera.frame.rotate_about_x(1.5707964f);
        scene.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);

        UI_manager.clear_screen();
        UI_manager.screen_width = size;
        UI_manager.screen_height = size;
    }
    void TearDown() override {
        if (!previous_folder_.empty()) {
            UI_manager.clear_screen();
            scene.visible_items.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            reset_draw_item_sink();
            body.material = nullptr;
            white.frames.clear();
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // A closed box of edge 1 m whose face toward the eye stands `distance` before it, filling the view.
    void body_before_the_eye(float distance) {
        body.material = &scene_material;
        const qorVector normals[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                      {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
        for (const qorVector& n : normals) {
            const qorVector up = n.z * n.z > 0.25f ? qorVector{0, 1, 0, 0} : qorVector{0, 0, 1, 0};
            const qorVector across = cross_product(up, n);
            const qorVector c = n.scaled(0.5f), a = across.scaled(0.5f), b = up.scaled(0.5f);
            const qorVector corners[4] = {c.subtract(a).subtract(b), c.add(a).subtract(b), c.add(a).add(b),
                                          c.subtract(a).add(b)};
            int first = -1;
            for (const qorVector& p : corners) {
                const int v =
                    body.add_vertex(body.add_position(qorVector{p.x, p.y, p.z, 1}), 0, 0, 0xFFFFFFFF, n);
                if (first < 0) first = v;
            }
            body.add_face(first, first + 1, first + 2);
            body.add_face(first, first + 2, first + 3);
        }
        body.bounding_box.radius = 0.87f;
        body_frame.o = qorVector{0, -5.0f + distance + 0.5f, 0, 1};
    }

    // A root panel of one colour over the middle of the screen.
    void panel(std::uint32_t colour) {
        auto* widget = new qorWidget_base;
        widget->set_position(0.25f, 0.2f);
        widget->set_size(0.5f, 0.35f);
        auto* quad = new qorMesh;
        quad->add_rectangle({0, 0, 0, 0}, 0.5f, 0.35f, 0, 1, 1, 1, colour);
        quad->set_material(&ui_material);
        widget->set_mesh(quad, 0);
        UI_manager.add_root(widget);
    }

    // Two frames of the scene, then the UI (the first frame's buffers are being made).
    void draw() {
        for (int frame = 0; frame < 2; ++frame) {
            body.render(scene, body_frame);
            UI_manager.render();
            device->begin_scene();
            ASSERT_TRUE(graphics_frame.render_frame());
            ASSERT_TRUE(graphics_frame.frame_ok) << Engine_log.buffer.c_str();
            graphics_frame.clear_render_contexts();
        }
    }

    qorTexture white;
    qorShader scene_shader, ui_shader;
    qorHLSLTechnique scene_technique, ui_technique;
    qorMaterial scene_material, ui_material;
    Scene_light sun;
    Render_context scene;
    qorMesh body;
    qorFrame body_frame;

  private:
    std::string previous_folder_;
};

bool near_colour(std::uint32_t rgb, std::uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(rgb >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 3)
            return false;
    return true;
}

} // namespace

// The box's near face stands 0.6 m before the eye with the near plane at 0.5 m: its depths lie below
// those of every widget, and the panel still shows over it; beside the panel the box fills the view.
TEST_F(Gl_ui_over_scene, APanelShowsOverABodyCloseBeforeTheEye) {
    body_before_the_eye(0.6f);
    panel(0xFF20C040);
    draw();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(near_colour(pixel(size / 2, size / 2), 0x20C040)) << std::hex << pixel(size / 2, size / 2);
    const std::uint32_t beside = pixel(2, 2);
    EXPECT_FALSE(near_colour(beside, 0x20C040)) << std::hex << beside;
    EXPECT_NE(beside, 0u) << "the box fills the view";
}
