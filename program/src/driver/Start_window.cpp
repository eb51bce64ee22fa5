// The backdrop of the start-up window (window 2): once the module has loaded, the bundled scene meshes
// seen through one render context, lit by a sun, with the box turning slowly; behind every other window
// and while the module loads, a black clear.
#include "program/src/driver/Start_window.h"

#include "program/src/screens/Game_window.h"
#include "program/src/driver/Application.h"
#include "program/src/screens/Window_step.h"
#include "qor/core/qorFrame.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Seven by seven ground tiles of 20 m: 140 m of grass around the box.
constexpr int ground_tiles = 7;

struct Start_scene {
    Render_context context;
    Render_context loading; // clears the window while the module loads: the UI alone draws on it
    Scene_light sun;
    std::unique_ptr<qorMesh> sky, box;
    std::vector<std::unique_ptr<qorMesh>> ground; // one copy a tile: a mesh is drawn once a frame
    bool looked_up = false;
    float turn = 0.0f;
    void (*replacement_draw)(float dt) = nullptr; // a scene shown instead of the stand-in
    void (*replacement_release)() = nullptr;
};

Start_scene& start_scene() {
    static Start_scene scene;
    return scene;
}

std::unique_ptr<qorMesh> copy_of(const char* name) {
    const qorMesh* mesh = resource_manager.find_mesh(name);
    return mesh ? std::unique_ptr<qorMesh>(qorMesh::create_copy(*mesh)) : nullptr;
}

void set_up_view(Start_scene& s, int width, int height) {
    Render_context& c = s.context;
    c.viewport = {0, 0, width, height, 0.0f, 1.0f};
    c.flags = context_clear_colour | context_clear_depth;
    c.clear_colour = 0xFFC8D7F0; // the sky's horizon, seen between the ground's edge and the dome
    c.fixed_lighting = 1;
    // The main 3D view: post effects as the options allow, focused on the box, the far ground soft.
    c.post_effects = 1;
    c.full_scene = 1;
    c.dof_focus = 9.7f / 1000.0f;
    c.dof_range = 0.1f;
    c.ambient_colour = qorVector{0.35f, 0.35f, 0.4f, 1.0f};
    c.ground_ambient_colour = qorVector{0.25f, 0.22f, 0.18f, 1.0f};
    // A camera 9 m back and 3.5 m up, looking a little down at the box.
    qorFrame& f = c.camera.frame;
    f = qorFrame{};
    f.o = qorVector{0.0f, -9.0f, 3.5f, 1.0f};
    f.rotate_about_x(1.35f);
    c.camera.set_perspective(1.0f, static_cast<float>(width) / static_cast<float>(height > 0 ? height : 1),
                             0.5f, 1000.0f);
    c.lights = {&s.sun};
}

} // namespace

void update_start_scene_window(float dt) {
    Start_scene& s = start_scene();
    update_program_window(dt);
    if (s.replacement_draw) {
        s.replacement_draw(dt);
        return;
    }
    // The scene pack comes with the module, which loads over the first frames.
    if (!s.looked_up && resource_manager.find_mesh("box_prop")) {
        s.looked_up = true;
        s.sky = copy_of("sky_dome");
        for (int i = 0; i < ground_tiles * ground_tiles; ++i)
            if (auto tile = copy_of("ground_tile")) s.ground.push_back(std::move(tile));
        s.box = copy_of("box_prop");
        s.sun.construct();
        s.sun.kind = scene_light_directional;
        const float d[3] = {-0.4f, 0.5f, -0.77f};
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) {
            s.sun.direction[k] = d[k] / l;
            s.sun.diffuse[k] = 1.0f;
        }
        s.sun.diffuse[2] = 0.9f;
    }
    if (!application) return;
    const platform::Gfx_surface_desc& screen = application->back_buffer_desc;
    if (screen.width <= 0 || screen.height <= 0) return;
    if (!s.box || !start_module_loaded() || window_manager.current_window_id() != window_starting) {
        // The loading screen: the UI's lines on black. The scene waits for the whole module (its
        // textures and effects come late), and without a clear each frame's status line would be
        // drawn over the last ones.
        Render_context& c = s.loading;
        c.viewport = {0, 0, screen.width, screen.height, 0.0f, 1.0f};
        c.flags = context_clear_colour | context_clear_depth;
        c.clear_colour = 0xFF000000;
        graphics_frame.add_render_context(c);
        return;
    }
    set_up_view(s, screen.width, screen.height);
    s.turn += dt * 0.5f;
    qorFrame at;
    if (s.sky) s.sky->render(s.context, at);
    for (std::size_t n = 0; n < s.ground.size(); ++n) {
        const int i = static_cast<int>(n) % ground_tiles - ground_tiles / 2;
        const int j = static_cast<int>(n) / ground_tiles - ground_tiles / 2;
        qorFrame tile;
        tile.o = qorVector{20.0f * static_cast<float>(i), 20.0f * static_cast<float>(j), 0.0f, 1.0f};
        s.ground[n]->render(s.context, tile);
    }
    at.rotate_about_z(s.turn);
    s.box->render(s.context, at);
    s.context.load_ondemand_textures(false);
}

void delete_start_scene_window() {
    Start_scene& s = start_scene();
    // The copies go while their materials still exist.
    s.context.reset_after_frame();
    s.loading.reset_after_frame();
    s.sky.reset();
    s.box.reset();
    s.ground.clear();
    s.looked_up = false;
    if (s.replacement_release) s.replacement_release();
    window_manager.delete_all_windows();
}

void set_start_window_scene(void (*draw)(float dt), void (*release)()) {
    Start_scene& s = start_scene();
    s.replacement_draw = draw;
    s.replacement_release = release;
}
