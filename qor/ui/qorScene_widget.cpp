/*
 * Renders a scene into the widget's screen rectangle through a render context of its own. Each
 * draw refreshes the viewport, view settings and lights from the widget and the scene, renders,
 * and then lets the base class draw its meshes one depth step further on.
 */
#include "qor/ui/qorScene_widget.h"

#include "qor/core/qorMath.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

qorScene_widget::qorScene_widget() {
    absolute_x = absolute_y = 0.0f;
    size_x = 1.0f;
    size_y = 0.75f;
    view.flags = context_clear_depth;
    view.enabled = 1;
    view.fixed_lighting = 1;
}

qorScene_widget::~qorScene_widget() {
    view.release_resources();
}

namespace {

// Clears the pointers without releasing anything, nested contexts included, so that the
// destructor's later release_resources does not find the old textures through them.
void forget_resources(Render_context& c) {
    for (qorTexture** slot : {&c.colour_texture, &c.msaa_colour_texture, &c.msaa_depth_texture,
                              &c.depth_texture, &c.target_depth, &c.target_colour, &c.reflection_texture})
        *slot = nullptr;
    for (qorMesh* mesh : c.temporary_meshes)
        mesh->material = nullptr;
    if (c.nested_context) forget_resources(*c.nested_context);
}

} // namespace

void qorScene_widget::drop_material_links() {
    qorWidget_base::drop_material_links();
    forget_resources(view);
}

Render_viewport qorScene_widget::viewport_for(float x, float y, float w, float h, int screen_width,
                                              int screen_height) {
    const float sw = static_cast<float>(screen_width), sh = static_cast<float>(screen_height);
    Render_viewport v;
    v.x = round_to_int(x * sw);
    // UI y runs upwards over 0.75 while pixel rows run downwards: on a 1200-pixel-high screen, y =
    // 0 and h = 0.25 give row 800 and height 400.
    v.y = round_to_int((0.75f - (y + h)) * sh / 0.75f);
    v.width = round_to_int(w * sw);
    v.height = round_to_int(h * sh / 0.75f);
    v.min_depth = 0.0f;
    v.max_depth = 1.0f;
    return v;
}

void qorScene_widget::update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                                    float clip_max_x, float clip_max_y) {
    // Tested before the hidden check, so a hidden widget uses up the skip too.
    if (skip_once) {
        skip_once = 0;
        return;
    }
    if ((state_flags & widget_hidden) || !scene) return; // nothing to show
    view.viewport = viewport_for(absolute_x, absolute_y, size_x, size_y, UI_manager.screen_width,
                                 UI_manager.screen_height);
    view.view_settings = &scene->view_settings;
    view.fade_flora = 1;
    view.lights = scene->lights;
    scene->render(view, true);
    depth += 1.0f;
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}
