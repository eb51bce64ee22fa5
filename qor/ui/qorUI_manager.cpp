/*
 * Keeps the state of the user interface and the objects it owns: widget roots, tooltip, cursor and
 * overlay meshes, and the message log. The manager lives inside a part of the program's context,
 * and a global reference leads to it. Messages from other threads wait in a locked queue until
 * flush_queued_messages passes them to display_message, which splits them into lines of a ring.
 * Construction, destruction and clear_screen share one clearing routine, whose order protects
 * widgets that call back while being deleted. Tooltip placement works in layout coordinates, 1
 * wide and 0.75 high, before any shift for wide screens.
 */
#include "qor/ui/qorUI_manager.h"

#include "qor/core/Context_parts.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>
#include <cstring>

namespace {

// The interface of one run: the manager and the presentation in use. The presentation is a window's,
// which ends before the interface does (the windows are made after it); the interface forgets it first
// all the same, so that ending the manager never reaches into another part.
struct Ui_objects {
    Presentation_runtime* current_presentation_runtime = nullptr;
    qorUI_manager manager;

    Ui_objects() = default;
    // A destructor's body runs before the members are destroyed, so the pointer is already null
    // when the manager's own destructor clears its widgets.
    ~Ui_objects() { current_presentation_runtime = nullptr; }
    Ui_objects(const Ui_objects&) = delete;
    Ui_objects& operator=(const Ui_objects&) = delete;
};

Context_object<Ui_objects> ui_objects_part("the user interface");

} // namespace

// constinit makes the compiler bind the reference to its storage without running code at startup,
// so no initialisation order among source files matters. The object behind it may be used only
// while it is constructed.
constinit qorUI_manager& UI_manager = ui_objects_part.storage.object.manager;
constinit Presentation_runtime*& current_presentation_runtime =
    ui_objects_part.storage.object.current_presentation_runtime;

Context_part& user_interface_part() {
    return ui_objects_part;
}

int message_line_alpha(float age) {
    // Full for 6 s, then falling over the next 6: an age of 9 gives 0.5 and so 128, an age of 12
    // gives 0. The clamp holds the start at 254 instead of 256.
    const float a = 1.0f - std::max(age - 6.0f, 0.0f) / 6.0f;
    return std::clamp(static_cast<int>(a * 256.0f), 0, 254);
}

qorUI_manager::qorUI_manager() {
    // An age this large gives alpha 0, so lines never written stay invisible. Ages and heights
    // have no initial values in the class and must be filled here.
    for (float& age : log_ages)
        age = 1000000.0f;
    for (float& h : log_heights)
        h = 0.1f;
    for (int i = 0; i < ui_message_lines; ++i) {
        log_meshes[i] = new qorMeta_mesh;
        log_backings[i] = new qorMesh;
    }
    screen_text_quad = new qorMesh;
    screen_text_mesh = new qorMesh;
    label_quad = new qorMesh;
    tooltip_panel = new qorMesh;
    frame_time_graph = new qorMesh;
    // The configuration is another part of the program's context: neither end reads an option.
    clear_widgets_and_overlays();
    scaled_layout_option = 1;
}

qorUI_manager::~qorUI_manager() {
    // The resources may have gone before the manager: its meshes let go of their materials uncounted.
    drop_material_links();
    clear_widgets_and_overlays();
    delete cursor_mesh;
    delete tooltip_mesh;
    cursor_mesh = nullptr;
    tooltip_mesh = nullptr;
    delete_list();
    // The log's meshes are made once in the constructor and live as long as the manager; clearing
    // the screen does not touch them.
    for (int i = 0; i < ui_message_lines; ++i) {
        delete log_meshes[i];
        delete log_backings[i];
    }
    for (qorMesh* corner : tooltip_corners)
        delete corner;
    delete screen_plane;
    delete screen_text_quad;
    delete screen_text_mesh;
    delete label_quad;
    delete tooltip_panel;
    delete frame_time_graph;
}

void qorUI_manager::clear_screen() {
    // The message log, its history, the queued and delayed messages and the darkening plane all
    // survive this call. The layout option is read again afterwards, so a changed setting takes
    // effect at the next window switch.
    clear_widgets_and_overlays();
    scaled_layout_option = ui_host().scaled_layout_option() ? 1 : 0;
}

void qorUI_manager::clear_widgets_and_overlays() {
    ui_enabled = true;
    aspect_height = 0.75f;
    // Dropped before any widget is deleted, so the focus never names a dead one.
    focused = nullptr;
    for (qorTimer& timer : click_timers)
        timer.reset(1.0f);
    // A presentation's overlays are widgets of these trees: its list goes before they do.
    forget_presentation_widgets();
    // Deleting a root may reach back into the manager; take the list first.
    std::vector<qorWidget_base*> old;
    // With roots empty, a destructor that calls forget_widget searches an empty list and cannot
    // disturb the loop over the old one.
    old.swap(roots);
    for (qorWidget_base* root : old)
        delete root;
    delete cursor_mesh;
    cursor_mesh = nullptr;
    reset_tooltip(nullptr, true);
    tooltip_timer.reset(1.0f);
    delete label_mesh;
    label_mesh = nullptr;
    label_y = 0.0f;
    delete_list();
    close_top_root = 0;
    screen_text_visible = 0;
    for (float& clock : animation_clocks)
        clock = 0.0f;
    render_flag_512 = render_flag_256 = 0;
    main_context.flags = 0;
    cursor_depth = -1.0f;
    scaled_layout_force = 0;
    wide_layout_option = 0;
}

void qorUI_manager::set_screen_plane(bool shown) {
    // Deleting first means there is at most one plane, however often a script switches it on.
    delete screen_plane;
    screen_plane = nullptr;
    if (!shown) return;
    // A unit square; the render stretches it over whatever the UI camera sees.
    screen_plane = copy_ui_mesh("white_plane");
    screen_plane->fit_to_rectangle({0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f});
    screen_plane->set_vertex_colors(0xAA000000u);
}

void qorUI_manager::delete_top_root() {
    if (roots.empty()) return;
    qorWidget_base* top = roots.back();
    // Taken off the list before the delete, so code run by the destructor already finds the next
    // root on top.
    roots.pop_back();
    delete top;
}

void qorUI_manager::forget_widget(const qorWidget_base* widget) {
    if (focused == widget) focused = nullptr;
    // Only removes the pointer and deletes nothing. A widget that is no root is simply not found,
    // and the list stays as it was.
    roots.erase(std::remove(roots.begin(), roots.end(), widget), roots.end());
}

void qorUI_manager::reset_tooltip(qorMesh* mesh, bool clear_lines) {
    tooltip_timer.restart();
    // The manager takes ownership of the mesh. Handing in the one already held keeps it; any other
    // call deletes the old one.
    if (tooltip_mesh != mesh) delete tooltip_mesh;
    if (!mesh) {
        tooltip_panel_state = -1;
        tooltip_panel_colour = 0xff101010;
        tooltip_frame_colour = 0xffffffff;
    }
    if (clear_lines) {
        for (qorString& line : tooltip_lines)
            line = "";
        tooltip_widest = 0.0f;
        tooltip_left_edge = -0.03f;
    }
    tooltip_mesh = mesh;
    tooltip_line_y = 0.0f;
    // Reset even when the stored lines are kept, so lines added afterwards start again from the
    // first slot.
    tooltip_line_count = 0;
}

// lo and hi are relative to the tooltip's origin and grow to enclose the panel and the corners.
// With x 0.9 and hi.x 0.2 the right edge would lie at 1.1, so x becomes 0.8. On each axis the far
// edge is tested first, and at most one edge is corrected.
void qorUI_manager::keep_tooltip_frame_on_screen(qorVector lo, qorVector hi, float& x, float& y) {
    // The margins above keep the text on screen; its panel reaches 0.01 past it and the corner pieces a
    // little further, so a tooltip pushed against an edge would still lose its frame's outer strokes.
    const auto take = [&](qorMesh* mesh, float dx, float dy) {
        if (!mesh || mesh->get_positions().empty()) return;
        qorVector a, b;
        mesh->compute_bounding_box();
        mesh->get_bounding_box(a, b, false);
        lo.x = std::min(lo.x, a.x + dx);
        lo.y = std::min(lo.y, a.y + dy);
        hi.x = std::max(hi.x, b.x + dx);
        hi.y = std::max(hi.y, b.y + dy);
    };
    take(tooltip_panel, 0.0f, 0.0f);
    // Corner boxes are measured in the corner's own space, so its frame origin is added to bring
    // them into the tooltip's.
    for (qorMesh* corner : tooltip_corners)
        if (corner) take(corner, corner->mesh_frame.o.x, corner->mesh_frame.o.y);
    if (x + hi.x > 1.0f)
        x = 1.0f - hi.x;
    else if (x + lo.x < 0.0f)
        x = -lo.x;
    if (y + hi.y > 0.75f)
        y = 0.75f - hi.y;
    else if (y + lo.y < 0.0f)
        y = -lo.y;
}

void qorUI_manager::set_tooltip_position(float x, float y, int mode) {
    tooltip_scale = 1.0f;
    x = std::clamp(x, 0.05f, 0.95f);
    if (tooltip_mesh) {
        tooltip_mesh->compute_bounding_box();
        qorVector m, mx;
        tooltip_mesh->get_bounding_box(m, mx, false);
        if (x + m.x < 0.011f)
            x = 0.011f - m.x;
        else if (x + mx.x > 0.989f)
            x = 0.989f - mx.x;
        // The text keeps 0.011 from the top and from the bottom at 0.75, which leaves 0.739 -
        // 0.011 = 0.728 for its height.
        if (y + m.y < 0.011f)
            y = 0.011f - m.y;
        else if (y + mx.y > 0.739f)
            y = 0.739f - mx.y;
        const float height = mx.y - m.y;
        if (height > 0.728f) {
            // Too tall to fit, so it is shrunk: a height of 1.456 gives a scale of 0.5. y is then
            // chosen so that the scaled top edge lies at 0.011.
            tooltip_scale = 0.728f / height;
            y = 0.011f - m.y * tooltip_scale;
        } else {
            keep_tooltip_frame_on_screen(m, mx, x, y);
        }
    }
    // Mode 2 repeats the decision of the last placement, so tooltip_corrected has to outlive the
    // call; the other modes set it anew.
    if (mode == 1 || (mode == 2 && tooltip_corrected)) {
        tooltip_corrected = scaled_layout_option ? 1 : 0;
        if (is_scaled_layout()) {
            const float wide =
                static_cast<float>(screen_width) / (static_cast<float>(screen_height) / aspect_height);
            // Spreads x around the centre by how many layout widths the screen holds. At 3840 x
            // 1080 a layout is 1440 pixels wide, the factor is about 2.67, and x 0.75 becomes
            // about 1.17 while 0.5 stays.
            x = (x - 0.5f) * std::max(1.0f, wide) + 0.5f;
        }
    } else {
        tooltip_corrected = 0;
    }
    tooltip_x = x;
    tooltip_y = y;
}

bool qorUI_manager::is_scaled_layout() const {
    if (!scaled_layout_option) return false;
    const float ratio = (static_cast<float>(screen_height) / static_cast<float>(screen_width)) / 0.75f;
    // 1920 x 1080 gives 0.75 and is not scaled; 3840 x 1080 gives 0.375 and is. Forcing works only
    // while the option is on.
    return scaled_layout_force || ratio <= 0.5f;
}

void qorUI_manager::play_click_sound() const {
    if (click_sound != -1) ui_host().play_sound(click_sound);
}

void qorUI_manager::show_cursor(bool visible) {
    cursor_visible = visible ? 1 : 0;
    reapply_cursor_visibility();
}

void qorUI_manager::reapply_cursor_visibility() {
    ui_host().show_system_cursor(cursor_visible != 0);
}

void qorUI_manager::set_cursor_mesh(qorMesh* mesh) {
    // The manager owns the cursor mesh; setting the same one again must not delete it.
    if (cursor_mesh != mesh) delete cursor_mesh;
    cursor_mesh = mesh;
}

void qorUI_manager::display_line(const char* text, int length, std::uint32_t line_colour) {
    newest_line = (newest_line + ui_message_lines - 1) % ui_message_lines;
    log_texts[newest_line] = "";
    log_texts[newest_line].append_bytes(text, length);
    log_colours[newest_line] = line_colour;
    log_ages[newest_line] = 0.0f;
    lay_out_log_line(newest_line);
}

void qorUI_manager::display_message(const qorString& text, std::uint32_t line_colour, bool) {
    if (!ui_enabled) return;
    while (history.size() > static_cast<std::size_t>(ui_message_history))
        history.erase(history.begin());
    // Split in a loop, not by recursion: a script can build a text of any length.
    const qorString prepared = text.strip_tags_before_image();
    const char* rest = prepared.c_str();
    int left = prepared.length();
    // Cuts at the last blank before byte 80 and drops that blank: 100 bytes with a blank at 75
    // give a line of 75 and leave 24. A blank is a single byte in UTF-8, so no character is cut in
    // two, and each pass uses up at least one byte, so the loop ends.
    while (left > ui_message_line_bytes) {
        int blank = -1;
        for (int i = ui_message_line_bytes - 1; i >= 0; --i)
            if (rest[i] == ' ') {
                blank = i;
                break;
            }
        if (blank < 0) break; // no blank before index 80: the rest is one line
        display_line(rest, blank, line_colour);
        rest += blank + 1;
        left -= blank + 1;
    }
    display_line(rest, left, line_colour);
    // The history keeps the text as it was given, neither stripped nor split.
    history.push_back(text);
}

void qorUI_manager::queue_message(const qorString& text, std::uint32_t line_colour) {
    std::lock_guard<std::mutex> guard(pending_lock);
    // When the queue is full the new message is dropped, and those already waiting stay.
    if (!ui_enabled || pending_count >= ui_pending_messages) return;
    const int at = (pending_first + pending_count) % ui_pending_messages;
    pending_texts[at] = text;
    pending_colours[at] = line_colour;
    ++pending_count;
}

void qorUI_manager::flush_queued_messages() {
    qorString texts[ui_pending_messages];
    std::uint32_t colours[ui_pending_messages];
    int count = 0;
    {
        // Only the copying happens under the lock. Displaying afterwards keeps other threads from
        // waiting on text layout, and std::mutex must not be locked twice by one thread, should
        // displaying ever queue a message. Resetting the count inside the lock keeps a message
        // queued meanwhile from being lost.
        std::lock_guard<std::mutex> guard(pending_lock);
        for (; count < pending_count; ++count) {
            const int at = (pending_first + count) % ui_pending_messages;
            texts[count] = pending_texts[at];
            colours[count] = pending_colours[at];
        }
        pending_count = 0;
    }
    for (int i = 0; i < count; ++i)
        display_message(texts[i], colours[i]);
}

void qorUI_manager::add_delayed_message(const qorString& text, std::uint32_t line_colour, float delay) {
    // The three lists run in parallel: one index names one message, so entries must be added and
    // removed in all of them together.
    delayed_texts.push_back(text);
    delayed_colours.push_back(line_colour);
    delayed_delays.push_back(delay);
}

void qorUI_manager::clear_message_log() {
    log_scroll = 0.0f;
    newest_line = 0;
    for (int i = 0; i < ui_message_lines; ++i) {
        log_ages[i] = 1000000.0f;
        log_heights[i] = 0.1f;
        log_texts[i] = "";
        // The meshes are emptied rather than deleted, because only the constructor makes them and
        // later lines reuse them.
        log_meshes[i]->clear();
        log_backings[i]->clear_geometry();
        log_backings[i]->set_material(nullptr);
    }
    ui_enabled = true;
}

void qorUI_manager::show_screen_text(const qorString& text, std::uint32_t text_colour, float seconds) {
    // The size is compared with the one last built, since it can change while the text stays the
    // same. The built size starts at -1, so the first call with a positive size lays the text out.
    const bool same = text == screen_text && text_colour == screen_text_colour &&
                      screen_text_built_x == screen_text_size_x && screen_text_built_y == screen_text_size_y;
    if (!same) {
        screen_text = text;
        screen_text_colour = text_colour;
        screen_text_built_x = screen_text_size_x;
        screen_text_built_y = screen_text_size_y;
        rebuild_screen_text();
    }
    // Restarted even for an unchanged text, so repeating a call prolongs the display without a
    // rebuild. With zero or negative seconds the countdown is off.
    screen_text_timer.reset(-seconds);
    screen_text_running = seconds > 0.0f;
}
