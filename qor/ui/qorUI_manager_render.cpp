#include "qor/core/App_globals.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>

namespace {

constexpr float wide_layout_factor = 1.3333f;

qorFrame placed_at(float x, float y, float z) {
    qorFrame frame;
    frame.o = {x, y, z, 1.0f};
    return frame;
}

// Where the overlays' steps start: the far end of the overlay camera's sight (its near 0.03 and far
// 100.03 from z 400).
constexpr float overlay_depth_start = 300.0f;

} // namespace

void set_ui_camera(qorCamera& camera, float centre_x, float centre_y, float half_x, float half_y, float near,
                   float far) {
    camera.perspective = 0;
    camera.left = -half_x;
    camera.right = half_x;
    camera.bottom = -half_y;
    camera.top = half_y;
    camera.near = near;
    camera.far = far;
    camera.frame = qorFrame{};
    camera.frame.o = {centre_x, centre_y, 400.0f, 1.0f};
    camera.update_frustum();
}

void qorUI_manager::camera_half_extents(float& half_x, float& half_y) const {
    const float w = static_cast<float>(std::max(screen_width, 1));
    const float h = static_cast<float>(std::max(screen_height, 1));
    half_x = 0.5f;
    half_y = 0.375f;
    if (!is_scaled_layout()) return;
    const float q = w * 0.75f / h;
    const float k = wide_layout_option ? wide_layout_factor : 1.0f;
    if (k > q)
        half_y *= h / (w * 0.75f) * (wide_layout_option ? wide_layout_factor : 1.0f);
    else
        half_x = (wide_layout_option ? q / wide_layout_factor : q) * 0.5f;
}

float qorUI_manager::layout_x(float x) const {
    if (!is_scaled_layout()) return x;
    const float wide = static_cast<float>(screen_width) / (static_cast<float>(screen_height) / 0.75f);
    return (x - 0.5f) * std::max(1.0f, wide) + 0.5f;
}

float qorUI_manager::layout_widening() const {
    if (!is_scaled_layout() || screen_height <= 0) return 1.0f;
    return std::max(1.0f,
                    static_cast<float>(screen_width) / (static_cast<float>(screen_height) / aspect_height));
}

float qorUI_manager::scaled_x(float x) const {
    if (!is_scaled_layout()) return x;
    const float wide = static_cast<float>(screen_width) / (static_cast<float>(screen_height) / aspect_height);
    return (x - 0.5f) * std::max(1.0f, wide) + 0.5f;
}

void qorUI_manager::render() {
    main_context.reset();
    log_context.reset();
    overlay_context.reset();
    const float w = static_cast<float>(std::max(screen_width, 1));
    const float h = static_cast<float>(std::max(screen_height, 1));
    screen_ratio = (h / w) / 0.75f;
    // The UI draws over the scene: every UI context comes after the scene's, and the main one starts on a
    // cleared depth buffer. Its depths come from the UI camera and mean nothing against the scene's: a
    // body close before the scene's eye would otherwise hide the widgets behind it.
    main_context.flags = context_draw_last | context_clear_depth | (render_flag_512 ? 512u : 0u) |
                         (render_flag_256 ? 256u : 0u);
    log_context.flags = context_draw_last;
    overlay_context.flags = context_draw_last | context_clear_depth;
    for (Render_context* context : {&main_context, &log_context, &overlay_context}) {
        context->viewport = Render_viewport{};
        context->viewport.width = screen_width;
        context->viewport.height = screen_height;
    }

    float half_x = 0.5f, half_y = 0.375f;
    camera_half_extents(half_x, half_y);
    if (is_scaled_layout()) main_context.clear_colour = 0xff000000;
    set_ui_camera(main_context.camera, 0.5f, 0.375f, half_x, half_y, 0.0f, 501.0f);
    log_context.camera = main_context.camera;
    set_ui_camera(overlay_camera, 0.5f, 0.375f, half_x, half_y, 0.03f, 100.03f);
    overlay_context.camera = overlay_camera;

    float depth = 0.0f;
    scroll_areas_to_draw.clear();
    drawing_roots = 1;
    // Each root is drawn with the scroll areas it holds before the next: a root over one whose 3D view or
    // scroll area came after the page (those draw in contexts of their own, listed when met) goes into
    // a context listed after them, or the view would cover the question standing over it.
    Render_context* target = &main_context;
    std::size_t uppers = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (target->added && !graphics_frame.contexts.empty() && graphics_frame.contexts.back() != target) {
            if (uppers == upper_contexts.size()) upper_contexts.push_back(std::make_unique<Render_context>());
            target = upper_contexts[uppers++].get();
            target->reset();
            target->flags = main_context.flags | context_clear_depth;
            target->viewport = main_context.viewport;
            target->camera = main_context.camera;
        }
        roots[i]->update_meshes(*target, depth, 0.0f, 0.0f, 1.0f, 0.75f);
        draw_pending_scroll_areas();
    }
    drawing_roots = 0;

    depth += 1.0f;
    if (screen_plane) {
        qorFrame frame = placed_at(0.5f - half_x, 0.375f - half_y, depth);
        frame.x_axis.x = 2.0f * half_x;
        frame.y_axis.y = 2.0f * half_y;
        screen_plane->render(log_context, frame);
    }

    depth += 1.0f;
    render_message_log(depth);

    depth += 1.0f;
    if (screen_text_visible && screen_text_mesh) {
        const qorFrame frame = placed_at(scaled_x(screen_text_x), screen_text_y, depth);
        if (screen_text_quad) screen_text_quad->render(log_context, frame);
        screen_text_mesh->render(log_context, frame);
    }

    // The overlay camera sees only the 100 units in front of it (z 299.97..399.97), and each hidden
    // widget moves the running depth on by 100: the overlays take their steps in that band, whatever
    // depth the widgets reached, or a screen with hidden widgets would show no tooltip, list or cursor.
    // The overlay context clears the depth buffer, so they still lie in front of everything else.
    float overlay_depth = overlay_depth_start;
    depth += 1.0f;
    overlay_depth += 1.0f;
    const bool hidden = presentation_host().interface_hidden();
    if (tooltip_mesh && !hidden) {
        qorFrame frame =
            placed_at(tooltip_corrected ? tooltip_x : scaled_x(tooltip_x), tooltip_y, overlay_depth);
        frame.x_axis.x = frame.y_axis.y = frame.z_axis.z = tooltip_scale;
        if (tooltip_panel) tooltip_panel->render(overlay_context, frame);
        for (qorMesh* corner : tooltip_corners)
            if (corner) corner->render(overlay_context, frame);
        tooltip_mesh->render(overlay_context, frame);
    }

    depth += 1.0f;
    overlay_depth += 1.0f;
    if (list_mesh && !hidden)
        list_mesh->render(overlay_context, placed_at(scaled_x(list_x), list_y, overlay_depth));

    depth += 1.0f;
    overlay_depth += 1.0f;
    if (label_mesh) {
        const qorFrame frame = placed_at(scaled_x(label_x), label_pos_y, overlay_depth);
        if (label_quad) label_quad->render(overlay_context, frame);
        label_mesh->render(overlay_context, frame);
    }

    // A depth override (the stereo display's 3D cursor) counts within the same band.
    depth += 1.0f;
    overlay_depth += 1.0f;
    if (cursor_mesh && !cursor_mesh_hidden)
        cursor_mesh->render(
            overlay_context,
            placed_at(scaled_x(mouse_x), mouse_y,
                      cursor_depth >= 0.0f ? overlay_depth_start + cursor_depth : overlay_depth));

    depth += 1.0f;
    if (app_globals.show_ping_samples && frame_time_graph)
        frame_time_graph->render(log_context, placed_at(0, 0, depth));
}

void qorUI_manager::draw_pending_scroll_areas() {
    // An area met while these draw (a nested one) joins the list and is drawn after them.
    for (std::size_t i = 0; i < scroll_areas_to_draw.size(); ++i) {
        const Pending_scroll_area pending = scroll_areas_to_draw[i];
        float area_depth = pending.depth;
        pending.area->draw_own_context(area_depth, pending.clip[0], pending.clip[1], pending.clip[2],
                                       pending.clip[3]);
    }
    scroll_areas_to_draw.clear();
}

void qorUI_manager::render_message_log(float& depth) {
    float y = 0.1f - log_scroll;
    for (int i = 0; i < ui_message_lines; ++i) {
        const int at = (newest_line + i) % ui_message_lines;
        if (log_ages[at] >= 10.0f || !log_meshes[at]) continue;
        y += log_heights[at];
        const auto alpha = static_cast<std::uint32_t>(message_line_alpha(log_ages[at]));
        const std::vector<qorMesh*>& text = log_meshes[at]->levels[0];
        for (std::size_t m = 0; m < text.size(); ++m)
            text[m]->set_color((alpha << 24) | (m == 0 ? log_colours[at] & 0x00ffffffu : 0x00ffffffu));
        const std::uint32_t grey = std::min(254u, (510u - 2u * alpha) / 3u);
        log_backings[at]->set_color(0xff000000u | grey << 16 | grey << 8 | grey);
        depth += 1.0f;
        const qorFrame frame = placed_at(0.0005f, y, depth);
        log_backings[at]->render(log_context, frame);
        log_meshes[at]->render(log_context, frame);
    }
}
