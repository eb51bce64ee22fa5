// What the UI manager lays out with the UI font: the message log's lines, tooltip lines, the map label,
// the screen text, and the tooltip's panel and corners.
#include "qor/core/App_globals.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>

namespace {

qorVector at(float x, float y) {
    return {x, y, 0.0f, 0.0f};
}

// The box is recomputed before it is read, because the callers have mostly just added glyphs or
// moved corners. An empty mesh gives no useful box, so the callers that measure text test for that
// themselves.
void box_of(qorMesh& mesh, qorVector& lo, qorVector& hi) {
    mesh.compute_bounding_box();
    mesh.get_bounding_box(lo, hi, false);
}

// Moves a quad's four corners onto a rectangle (its vertex order: lower-left, lower-right, upper-right,
// upper-left, as add_rectangle makes it).
void place_quad(qorMesh& quad, float x0, float y0, float x1, float y1) {
    // A quad that does not hold exactly four positions is built anew in white. Otherwise only its
    // positions move, so the texture coordinates and vertex colours it was made with stay.
    if (quad.get_positions().size() != 4) {
        quad.clear_geometry();
        quad.add_rectangle(at(x0, y0), x1 - x0, y1 - y0, 0.0f, 1.0f, 0.1f, 1.0f, 0xffffffff);
        return;
    }
    // The positions are written in place, so the geometry is made this quad's own first and marked
    // dirty afterwards.
    quad.make_geometry_unique();
    const qorVector corners[4] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
    for (int i = 0; i < 4; ++i)
        quad.positions[static_cast<std::size_t>(i)].base =
            quad.positions[static_cast<std::size_t>(i)].current = corners[i];
    quad.mark_dirty();
}

// The list's text lies on a dark backing, the first four positions of its mesh, so that its rows read
// over any ground of the map. Its rows are measured on the text alone: a row is picked by the mouse's
// height above the text's bottom.
constexpr std::size_t list_backing_positions = 4;
constexpr float list_backing_margin = 0.01f;
constexpr std::uint32_t list_backing_colour = 0xa0000000;

// The box of the list's text, without its backing; false when it has no glyphs.
bool list_text_box(const qorMesh& mesh, qorVector& lo, qorVector& hi) {
    const std::vector<qorMesh_position>& positions = mesh.get_positions();
    // Four positions or fewer means there is only the backing. lo and hi are then left as the
    // caller set them, and list_box relies on this for its zero box.
    if (positions.size() <= list_backing_positions) return false;
    // Seeded from the first glyph position rather than from zero, so that text lying wholly below
    // or left of the origin still gets a tight box.
    lo = hi = positions[list_backing_positions].current;
    for (std::size_t i = list_backing_positions + 1; i < positions.size(); ++i) {
        const qorVector& p = positions[i].current;
        lo.x = std::min(lo.x, p.x);
        lo.y = std::min(lo.y, p.y);
        hi.x = std::max(hi.x, p.x);
        hi.y = std::max(hi.y, p.y);
    }
    return true;
}

// Keeps a box placed at (x, y) inside x 0.011..0.989 and the given y band.
void keep_on_screen(float& x, float& y, const qorVector& m, const qorVector& mx, float bottom) {
    // The origin is clamped first, then the box's edges are tested. With m.x -0.1 and mx.x 0.1, an
    // x of 0.95 puts the right edge at 1.05, so x becomes 0.989 - 0.1 = 0.889. When both sides
    // stick out, the left one is the one brought inside.
    x = std::clamp(x, 0.05f, 0.95f);
    if (x + m.x < 0.011f)
        x = 0.011f - m.x;
    else if (x + mx.x > 0.989f)
        x = 0.989f - mx.x;
    // The bottom edge is tested before the top in the same way, so a box too tall for the band is
    // placed by its bottom.
    if (y + m.y < bottom)
        y = bottom - m.y;
    else if (y + mx.y > 0.739f)
        y = 0.739f - mx.y;
}

} // namespace

// Builds one log line twice, as glyphs and as a copy of those glyphs in the font's background
// material, and records its height for the log.
void qorUI_manager::lay_out_log_line(int line) {
    qorMeta_mesh& text = *log_meshes[line];
    qorMesh& backing = *log_backings[line];
    // Zeroed before the font test, so that a line which could not be laid out takes no height.
    log_heights[line] = 0.0f;
    if (!ui_font) return;
    float size[2];
    qorFont::build_text_mesh(*ui_font, size, 0.017f, 0.017f, at(0.0f, -0.03f), 0.02f, 0.8f, log_texts[line],
                             text, 0xffffffff, 0);
    qorMesh& glyphs = *text.levels[0][0];
    backing.clear_geometry();
    // The backing is copied from the finished glyph mesh, so the text has to be built first.
    backing.append_mesh(glyphs, qorFrame{}, -1, 0xffffffff, false);
    qorVector lo, hi;
    box_of(glyphs, lo, hi);
    log_heights[line] = glyphs.get_positions().empty() ? 0.0f : hi.y - lo.y;
    // The line's height is added on each call, so laying the same line out again moves the scroll
    // again.
    log_scroll += log_heights[line];
    glyphs.set_material(ui_font_material());
    backing.set_material(get_ui_font_background_material());
}

// Appends a line below those already there, then fits the panel and corners around the whole text.
// The line's inputs are stored as well as drawn, because a later, wider line may need the tooltip
// laid out again from the start, which relay_tooltip does by calling back into this method.
void qorUI_manager::add_tooltip_line(const qorString& text, float size, std::uint32_t line_colour,
                                     bool centred) {
    if (!tooltip_mesh) reset_tooltip(new qorMesh, true);
    // Lines past the limit are dropped before anything is stored, which keeps the index inside the
    // per-line arrays.
    if (tooltip_line_count >= ui_max_tooltip_lines) return;
    const int n = tooltip_line_count;
    tooltip_lines[n] = text;
    tooltip_centred[n] = centred ? 1 : 0;
    tooltip_sizes[n] = size;
    tooltip_colours[n] = line_colour;
    tooltip_mesh->set_material(ui_font_material());
    // Drawn after its panel and corners (sort order 128, as every mesh's by default): among meshes of
    // one sort order the material's id decides, and the half-clear panel came over the lines, dimming
    // them to half their colour.
    tooltip_mesh->sort_order = 129;
    // Without a font the line is still recorded and still takes its height; the mesh just gets no
    // glyphs.
    if (ui_font) {
        float laid[2];
        // Centred lines are laid in the range -1 to 1, so their middle falls on x 0. The others
        // start at tooltip_left_edge, which is why a change of that edge makes the glyphs already
        // laid wrong.
        if (centred)
            layout_text(*ui_font, laid, text, tooltip_line_y, size, size, *tooltip_mesh, line_colour, -1.0f,
                        1.0f, 0x10);
        else
            layout_text(*ui_font, laid, text, tooltip_line_y, size, size, *tooltip_mesh, line_colour,
                        tooltip_left_edge, tooltip_left_edge + 1.0f, 0);
    }
    tooltip_line_y -= size;
    ++tooltip_line_count;

    // The panel and its corners around the text.
    qorVector m, mx;
    box_of(*tooltip_mesh, m, mx);
    // With no glyphs the box is a point at the origin, and the panel becomes a square from -0.01
    // to 0.01.
    if (tooltip_mesh->get_positions().empty()) m = mx = at(0, 0);
    // w is the width of all lines together, without the panel's margin, and is compared with
    // tooltip_widest below. Text from 0 to 0.3 gives a panel from -0.01 to 0.31.
    const float w = mx.x - m.x, h = mx.y - m.y;
    const float left = m.x - 0.01f, bottom = m.y - 0.01f;
    const float right = left + w + 0.02f, top = bottom + h + 0.02f;
    place_quad(*tooltip_panel, left, bottom, right, top);
    tooltip_panel->set_color(tooltip_panel_colour);
    tooltip_panel->set_material(matte_material());
    // Corner 0 alone is measured and its box places all four, so the corner meshes need equal
    // bounds. The order is upper-left, upper-right, lower-right, lower-left, and each one reaches
    // 0.003 past the panel.
    if (tooltip_corners[0]) {
        qorVector c, cx;
        box_of(*tooltip_corners[0], c, cx);
        const qorVector offsets[4] = {
            at(left - c.x - 0.003f, top - cx.y + 0.003f), at(right - cx.x + 0.003f, top - cx.y + 0.003f),
            at(right - cx.x + 0.003f, bottom - c.y - 0.003f), at(left - c.x - 0.003f, bottom - c.y - 0.003f)};
        for (int i = 0; i < 4; ++i)
            if (qorMesh* corner = tooltip_corners[i]) {
                corner->mesh_frame = qorFrame{};
                corner->mesh_frame.o = {offsets[i].x, offsets[i].y, 0.0f, 1.0f};
                corner->set_color(tooltip_frame_colour);
            }
    }
    // The box may just have grown, so the tooltip is placed again from its stored position.
    set_tooltip_position(tooltip_x, tooltip_y, 2);

    const float widest = tooltip_widest;
    // The new tooltip_widest has to be stored before relay_tooltip runs. That call adds the same
    // lines again, and against the old width they would count as wider once more and recurse
    // without end.
    if (w > widest) {
        // A centred line does not depend on the left edge, so nothing already laid has to move.
        if (centred) {
            tooltip_widest = w;
        } else {
            // A wider left-aligned line moves the left edge by its growth; every line is laid again.
            tooltip_left_edge += widest - w;
            // Past half the old width the edge is pulled back, so that the block stays roughly
            // centred. With an edge of -0.1, a widest of 0.2 and a w of 0.3, the edge goes to
            // -0.2, then back by 0.0525 to -0.1475, and the stored width becomes 0.30975, a little
            // more than the text needs.
            if (tooltip_left_edge < -0.5f * widest) {
                tooltip_left_edge += 0.525f * (w - widest);
                tooltip_widest = tooltip_left_edge * -2.1f;
            } else {
                tooltip_widest = w;
            }
            relay_tooltip();
        }
    }
}

void qorUI_manager::relay_tooltip() {
    // The count and the texts are taken before the reset. Sizes, colours and centring are read
    // from the members after it, so reset_tooltip must leave those arrays alone. Line i is added
    // back into slot i, so the loop does not overwrite entries it has still to read.
    const int count = tooltip_line_count;
    qorString texts[ui_max_tooltip_lines];
    for (int i = 0; i < count; ++i)
        texts[i] = tooltip_lines[i];
    reset_tooltip(new qorMesh, false);
    // The stored widest width is kept, so re-adding the lines does not move the edge again.
    for (int i = 0; i < count; ++i)
        add_tooltip_line(texts[i], tooltip_sizes[i], tooltip_colours[i], tooltip_centred[i] != 0);
}

// Each call adds a line under the previous one and refits the quad around them all. label_y goes
// back to 0 only when the mesh is created, so a fresh label needs label_mesh to be null.
void qorUI_manager::show_label(const qorString& text, float size, std::uint32_t text_colour) {
    if (!label_mesh) {
        label_mesh = new qorMesh;
        label_y = 0.0f;
    }
    label_mesh->set_material(ui_font_material());
    if (ui_font) {
        float laid[2];
        layout_text(*ui_font, laid, text, label_y, size, size, *label_mesh, text_colour, -1.0f, 1.0f, 0x10);
    }
    label_y -= size;
    qorVector m, mx;
    box_of(*label_mesh, m, mx);
    if (label_mesh->get_positions().empty()) m = mx = at(0, 0);
    place_quad(*label_quad, m.x - 0.01f, m.y - 0.01f, mx.x + 0.01f, mx.y + 0.01f);
    label_quad->set_material(matte_material());
    // A further line changes the box, so the stored position is passed through the screen limits
    // again.
    set_label_position(label_x, label_pos_y);
}

void qorUI_manager::set_label_position(float x, float y) {
    if (label_mesh) {
        qorVector m, mx;
        box_of(*label_mesh, m, mx);
        // Without glyphs there is no box to keep on screen: x is only clamped and y is stored as
        // given.
        if (!label_mesh->get_positions().empty()) keep_on_screen(x, y, m, mx, 0.061f);
    }
    label_x = std::clamp(x, 0.05f, 0.95f);
    label_pos_y = y;
}

void qorUI_manager::rebuild_screen_text() {
    screen_text_mesh->set_material(ui_font_material());
    // Cleared before the test for an empty text, so that setting an empty text also removes the
    // old glyphs.
    screen_text_mesh->clear_geometry();
    screen_text_mesh->mark_dirty();
    if (screen_text.is_empty()) {
        screen_text_visible = 0;
        return;
    }
    if (ui_font) {
        float laid[2];
        layout_text(*ui_font, laid, screen_text, 0.0f, screen_text_size_x, screen_text_size_y,
                    *screen_text_mesh, screen_text_colour, -0.35f, 0.35f,
                    0x100u | (screen_text_centred ? 0x10u : 0u));
    }
    screen_text_visible = 1;
    qorVector m, mx;
    box_of(*screen_text_mesh, m, mx);
    if (screen_text_mesh->get_positions().empty()) m = mx = at(0, 0);
    // The material is set only where there is none, which is the case again after
    // drop_material_links.
    if (!screen_text_quad->material) screen_text_quad->set_material(ui_font_material());
    screen_text_quad->clear_geometry();
    // The quad has a fixed width, the text's range of -0.35 to 0.35 plus 0.02 on either side,
    // while its height follows the glyphs with the same margin.
    screen_text_quad->add_rectangle(at(-0.37f, m.y - 0.02f), 0.74f, mx.y - m.y + 0.04f, 0.0f, 1.0f, 0.1f,
                                    1.0f, 0xa0000000);
}

void qorUI_manager::build_tooltip_frame() {
    tooltip_panel->clear_geometry();
    // The size is provisional. What counts is that the panel has four positions, so that
    // place_quad moves them and keeps this half-clear white, which add_tooltip_line tints.
    tooltip_panel->add_rectangle(at(0, 0), 0.1f, 1.0f, 0.0f, 1.0f, 0.1f, 1.0f, 0xa0ffffff);
    static constexpr const char* names[4] = {"frame_corner_a", "frame_corner_b", "frame_corner_c",
                                             "frame_corner_d"};
    for (int i = 0; i < 4; ++i) {
        // The manager owns the corner copies, so the old ones are freed first and the frame can be
        // built repeatedly.
        delete tooltip_corners[i];
        tooltip_corners[i] = copy_ui_mesh(names[i]);
        tooltip_corners[i]->scale({1.3f, 1.3f, 1.3f, 0.0f});
        tooltip_corners[i]->recompute_vertex_normals();
        tooltip_corners[i]->compute_bounding_box();
    }
}

void qorUI_manager::build_label_quad() {
    // As with the tooltip's panel, show_label later moves the four positions and the opaque black
    // stays.
    label_quad->clear_geometry();
    label_quad->add_rectangle(at(0, 0), 0.1f, 1.0f, 0.0f, 1.0f, 0.1f, 1.0f, 0xff000000);
}

void qorUI_manager::add_frame_time_sample(float sample) {
    // The index is wrapped before the write as well as after it. Once the ring has been filled, it
    // points at the oldest sample between calls.
    frame_time_index %= ui_frame_time_samples;
    frame_time_samples[frame_time_index] = sample;
    frame_time_index = (frame_time_index + 1) % ui_frame_time_samples;
}

void qorUI_manager::draw_frame_time_graph() {
    if (!app_globals.show_ping_samples || !frame_time_graph) return;
    qorMesh& graph = *frame_time_graph;
    graph.set_material(ui_font_material());
    graph.clear_geometry();
    graph.add_rectangle(at(0.02f, 0.512f), 0.125f, 0.075f, 0.78f, 0.45f, 0.0f, 0.0f, 0xaa201018);
    // A sample of 300 reaches the full height. With a ping_graph_scale of 0, a sample of 150 lies
    // 0.0375 above the base, at y 0.5495. Samples are not clamped, so larger ones rise above that
    // height.
    const float height = 0.075f * (1.0f + ping_graph_scale);
    float x = 0.02f;
    // Starts at frame_time_index, the oldest sample, so the line runs from old on the left to new
    // on the right.
    float y = 0.512f + frame_time_samples[frame_time_index % ui_frame_time_samples] / 300.0f * height;
    for (int i = 1; i < ui_frame_time_samples; ++i) {
        const float sample = frame_time_samples[(frame_time_index + i) % ui_frame_time_samples];
        const float nx = x + 0.125f / ui_frame_time_samples;
        const float ny = 0.512f + sample / 300.0f * height;
        graph.add_line_quad(at(x, y), at(nx, ny), 0.0016f, 0xff00ff00);
        x = nx;
        y = ny;
    }
}

void qorUI_manager::add_list_line(const qorString& text, float size, std::uint32_t line_colour) {
    if (!list_mesh) {
        list_mesh = new qorMesh;
        // The backing starts with no area, so nothing shows until there are glyphs. Its four
        // positions must stay the first in the mesh, because list_text_box skips exactly that
        // many.
        list_line_y = 0.0f;
        // Made first, so drawn first, a hair behind the text besides; on the UI texture's plain texel.
        list_mesh->add_rectangle(qorVector{0.0f, 0.0f, -0.001f, 0.0f}, 0.0f, 0.0f, 0.78f, 0.45f, 0.0f, 0.0f,
                                 list_backing_colour);
    }
    list_mesh->set_material(ui_font_material());
    if (ui_font) {
        float laid[2];
        layout_text(*ui_font, laid, text, list_line_y, size, size, *list_mesh, line_colour, 0.0f, 1.0f, 0);
    }
    list_line_y -= size;
    qorVector m, mx;
    // Without glyphs the backing keeps its zero size, though the next line still starts lower.
    if (!list_text_box(*list_mesh, m, mx)) return;
    const float x0 = m.x - list_backing_margin, y0 = m.y - list_backing_margin;
    const float x1 = mx.x + list_backing_margin, y1 = mx.y + list_backing_margin;
    list_mesh->make_geometry_unique();
    const qorVector corners[list_backing_positions] = {
        {x0, y0, -0.001f, 0.0f}, {x1, y0, -0.001f, 0.0f}, {x1, y1, -0.001f, 0.0f}, {x0, y1, -0.001f, 0.0f}};
    for (std::size_t i = 0; i < list_backing_positions; ++i)
        list_mesh->positions[i].base = list_mesh->positions[i].current = corners[i];
    list_mesh->mark_dirty();
    // This box includes the backing. Code that needs the rows themselves goes through
    // list_text_box instead.
    list_mesh->compute_bounding_box();
}

void qorUI_manager::delete_list() {
    delete list_mesh;
    list_mesh = nullptr;
    list_line_y = 0.0f;
}

void qorUI_manager::set_list_position(float x, float y) {
    x = std::clamp(x, 0.05f, 0.95f);
    qorVector m, mx;
    // Later tests win over earlier ones: a list too wide is held at its left edge and one too tall
    // at its bottom. With mx.x 0.3, an x of 0.9 becomes 0.7.
    if (list_mesh && list_text_box(*list_mesh, m, mx)) {
        if (x + mx.x > 1.0f) x = 1.0f - mx.x;
        if (x + m.x < 0.0f) x = -m.x;
        if (y + mx.y > aspect_height) y = aspect_height - mx.y;
        if (y + m.y < 0.0f) y = -m.y;
    }
    list_x = x;
    list_y = y;
}

bool qorUI_manager::list_box(float& min_x, float& min_y, float& max_x, float& max_y) {
    if (!list_mesh) return false;
    qorVector m = at(0.0f, 0.0f), mx = m;
    // The result is not tested: a list without glyphs gives a box of no size at the list's
    // position, and the method still returns true.
    list_text_box(*list_mesh, m, mx);
    min_x = list_x + m.x;
    min_y = list_y + m.y;
    max_x = list_x + mx.x;
    max_y = list_y + mx.y;
    return true;
}

void qorUI_manager::drop_material_links() {
    // Only the pointer is cleared and the geometry stays. The layout methods above set the
    // material again when they next run.
    auto drop = [](qorMesh* mesh) {
        if (mesh) mesh->material = nullptr;
    };
    for (int i = 0; i < ui_message_lines; ++i) {
        for (qorMesh* mesh : log_meshes[i]->levels[0])
            drop(mesh);
        drop(log_backings[i]);
    }
    for (qorMesh* mesh : {tooltip_mesh, tooltip_panel, label_mesh, label_quad, screen_plane, screen_text_quad,
                          screen_text_mesh, cursor_mesh, frame_time_graph, list_mesh})
        drop(mesh);
    // The tooltip's corners are copies of pack meshes and draw through them: they go with the packs
    // and come back when the next module builds its frames.
    for (qorMesh*& corner : tooltip_corners) {
        drop(corner);
        delete corner;
        corner = nullptr;
    }
    // The base method clears the widget's own meshes and does not itself go on to children.
    for (qorWidget_base* root : roots)
        root->drop_material_links();
}
