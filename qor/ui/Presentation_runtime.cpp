/*
 * Shows a presentation inside a window and keeps it running. Showing it builds a root container
 * and fires the load event; each frame then fires the frame event, applies the mouse wheel,
 * advances mesh animation and turns the overlays' widget events into presentation events with
 * trigger parameters. An overlay's id is its index in the overlay list, and the animated list runs
 * parallel to it. The creation methods build a widget, put it in the current scroll area or the
 * root, and list it. The widget tree owns the widgets, so the runtime must forget them before they
 * are freed.
 */
#include "qor/ui/Presentation_runtime.h"

#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t flag_below_elements = 0x1;
// Tested both in a text overlay's own flags and in the presentation's flags for image overlays;
// when set, bit 0x100 is left out of the widget's text flags.
constexpr std::uint32_t flag_plain_images = 0x8000;
constexpr std::uint32_t text_flag_scroll_light = 0x2000;
constexpr std::uint32_t text_flag_scroll_game = 0x20000;
constexpr float progress_scale = 0.3894081f;

void set_parameter(int n, std::int64_t value) {
    presentation_host().set_trigger_parameter(n, value);
}

void fire(int presentation, int event) {
    presentation_host().fire_event(presentation, event);
}

qorMesh* module_mesh(int index) {
    return presentation_host().create_module_mesh(index);
}

// The scale goes onto the copy just taken, so each caller can choose its own factors for the same
// mesh name.
qorMesh* scaled_ui_mesh(const char* name, float x, float y) {
    qorMesh* mesh = copy_ui_mesh(name);
    mesh->scale({x, y, 1.0f, 0.0f});
    return mesh;
}

// The picture of a tableau: the tableau's own rectangle, or a module mesh wearing its material.
qorMesh* tableau_mesh(int mesh, int tableau, int value) {
    // A negative mesh index selects the tableau's own rectangle. Otherwise the module mesh is
    // used, and a null one is passed on as null without being dressed.
    if (mesh < 0) return presentation_host().create_tableau_mesh(tableau, value);
    qorMesh* made = module_mesh(mesh);
    if (made) presentation_host().wear_tableau_instance(*made, tableau, value);
    return made;
}

// Per axis 0 inside the span, else the distance to its nearer edge.
float axis_distance(float p, float lo, float hi) {
    // For a span of 0.2 to 0.6, a point at 0.7 gives min(0.5, 0.1) = 0.1, and a point at 0.3 gives
    // 0.
    if (p >= lo && p <= hi) return 0.0f;
    return std::min(std::fabs(p - lo), std::fabs(p - hi));
}

// Maps the current second of the application clock onto animation times from 100 up to, but not
// including, 140, so the animation repeats every second. With 100000 ticks to the second, 25000
// ticks into it gives 110. The presentation's own clock plays no part here.
void animate_meshes(qorWidget_base& widget) {
    const std::int64_t ticks = Clocks[application_clock];
    // The second modulo keeps the result in range for a negative clock too: -1 tick becomes 99999
    // instead of -1.
    const std::int64_t within_second = ((ticks % ticks_per_unit) + ticks_per_unit) % ticks_per_unit;
    const float time =
        100.0f + 40.0f * static_cast<float>(within_second) / static_cast<float>(ticks_per_unit);
    for (qorMesh* mesh : widget.meshes)
        if (mesh && mesh->get_vertex_animation_keys().count() > 0) mesh->set_vertex_anim_time(time);
}

// The value parameter 2 carries for a changed overlay; false leaves it as it was.
bool changed_value(qorWidget_base& widget, std::int64_t& value) {
    switch (widget.get_widget_type()) {
    case 2:
    case 3: {
        const float v = widget.get_float_value();
        // The upper bound is the largest float below 2 to the 31st; 2147483647 itself would round
        // up to 2147483648 as a float and leave the 32-bit range. NaN and the infinities become 0.
        value =
            std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)) : 0;
        return true;
    }
    case 5:
    case 11:
    case 12:
    case 14:
        value = widget.get_int_value();
        return true;
    case 6:
    case 7: {
        // A text box hands its text over in string register 0; parameter 2 stays as it was.
        qorString text;
        widget.get_text(text);
        presentation_host().set_string_register(0, text);
        return false;
    }
    case 9: {
        auto& button = static_cast<qorImage_button_widget&>(widget);
        // Only a button in mode 1 has a pressed state to report; in mode 0 the event still fires,
        // but parameter 2 keeps its earlier value.
        if (button.mode != 1) return false;
        value = button.pressed ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Clearing also resets the global pointer when it marks this runtime, so script operations cannot
// reach a destroyed object. No widget is deleted.
Presentation_runtime::~Presentation_runtime() {
    clear_overlays();
}

// Both lists must grow together, because the id answered here indexes both of them. New overlays
// start out animated; add_item_overlay switches that off afterwards.
int Presentation_runtime::add_overlay(qorWidget_base* widget) {
    overlays.push_back(widget);
    animated.push_back(1);
    return static_cast<int>(overlays.size()) - 1;
}

// The presentation index, the root and the current container keep their values, so a caller that
// frees the root must reset it separately, as forget_presentation_widgets does.
void Presentation_runtime::clear_overlays() {
    if (current_presentation_runtime == this) current_presentation_runtime = nullptr;
    overlays.clear();
    animated.clear();
}

float Presentation_runtime::elapsed_seconds() const {
    // An index outside the clock table falls back to the application clock. run_frame and
    // show_presentation_in_window choose the same way, and they must agree, since start_time only
    // has meaning on the clock it was read from.
    const int c = clock >= 0 && clock < clock_count ? clock : application_clock;
    return static_cast<float>(static_cast<double>(Clocks[c] - start_time) /
                              static_cast<double>(ticks_per_unit));
}

qorWidget_base* Presentation_runtime::overlay(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < overlays.size() ? overlays[static_cast<std::size_t>(id)]
                                                                     : nullptr;
}

qorScrollable_widget* Presentation_runtime::scroll_area(int id) const {
    qorWidget_base* widget = overlay(id);
    // The type test is what makes the static_cast valid; 8 is the type number of a scroll area.
    return widget && widget->get_widget_type() == 8 ? static_cast<qorScrollable_widget*>(widget) : nullptr;
}

void Presentation_runtime::run_frame() {
    if (presentation < 0) return;
    const int c = clock >= 0 && clock < clock_count ? clock : application_clock;
    // Whole milliseconds: ticks are hundred-thousandths of a second.
    set_parameter(1, (Clocks[c] - start_time) / (ticks_per_unit / 1000));
    // This event comes before the wheel and the overlay events, so changes its triggers make to
    // the overlays already count in the rest of the frame.
    fire(presentation, presentation_event_frame);

    // The wheel goes to the scroll area nearest the mouse, with no limit on the distance. Inside
    // an area the distance is 0, and on a tie the lower id wins because the comparison is strict.
    if (UI_manager.wheel_sum != 0) {
        qorScrollable_widget* nearest = nullptr;
        float best = 0.0f;
        for (std::size_t i = 0; i < overlays.size(); ++i) {
            qorScrollable_widget* area = scroll_area(static_cast<int>(i));
            if (!area) continue;
            const float dx = axis_distance(UI_manager.mouse_x, area->absolute_x + area->mesh_origin_x,
                                           area->absolute_x + area->size_x);
            const float dy = axis_distance(UI_manager.mouse_y, area->absolute_y + area->mesh_origin_y,
                                           area->absolute_y + area->size_y);
            // Squared distances are enough for comparing: offsets of 0.3 and 0.4 give 0.25, and
            // the root would not change which area is nearest.
            const float d = dx * dx + dy * dy;
            if (!nearest || d < best) {
                nearest = area;
                best = d;
            }
        }
        // The choice is not repeated when the nearest area has no vertical bar; the wheel then
        // moves nothing this frame.
        if (nearest && nearest->vertical_bar) {
            nearest->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
            nearest->vertical_bar->post_event(widget_event_activated);
        }
    }

    for (std::size_t i = 0; i < overlays.size(); ++i)
        if (animated[i]) animate_meshes(*overlays[i]);

    struct Event_bit {
        std::uint32_t bit;
        int event;
        std::int64_t value; // -1: by widget type
    };
    // The order here is the order in which one overlay's events fire. Parameter 2 tells apart the
    // events that share a number: 0 for the mouse entering and 1 for it leaving, and 0, 1 or 2 for
    // the three press bits.
    static constexpr Event_bit events[] = {
        {widget_mouse_entered, presentation_event_mouse, 0},
        {widget_mouse_left, presentation_event_mouse, 1},
        {widget_event_activated, presentation_event_value, -1},
        {widget_left_pressed, presentation_event_press, 0},
        {0x40, presentation_event_press, 1},
        {0x100, presentation_event_press, 2},
    };
    // A trigger may add overlays or end the show: the list is read afresh at every step.
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        for (const Event_bit& e : events) {
            // Tested before every table row, not once per overlay, because the previous row's
            // trigger may have emptied the list or set the presentation to -1.
            if (i >= overlays.size() || presentation < 0) return;
            qorWidget_base& widget = *overlays[i];
            if (!widget.take_event(e.bit)) continue;
            // From here on parameter 1 carries the overlay id and no longer the elapsed
            // milliseconds of the frame event.
            set_parameter(1, static_cast<std::int64_t>(i));
            std::int64_t value = e.value;
            // A fixed value is sent as it is. For -1 the widget supplies it, and when it has none
            // parameter 2 is left alone, but the event fires either way.
            if (e.value >= 0 || changed_value(widget, value)) set_parameter(2, value);
            fire(presentation, e.event);
        }
    }
}

qorContainer_widget* Presentation_runtime::target_container() const {
    // The current container is a scroll area (the operation that sets it accepts nothing else); an id
    // from an emptied list falls back to the root.
    if (qorScrollable_widget* area = current_container >= 0 ? scroll_area(current_container) : nullptr)
        if (area->content) return area->content;
    // Also reached when the scroll area has no content container. The root may be null, so callers
    // that need a container test the answer and return -1.
    return root;
}

// For widgets made here with no parent yet. Builders that take the container as an argument are
// followed by add_overlay alone, as going through here would add the widget to the tree a second
// time.
int Presentation_runtime::attach(qorWidget_base* widget) {
    if (qorContainer_widget* into = target_container()) into->add_child(widget);
    return add_overlay(widget);
}

int show_presentation_in_window(Presentation_runtime& runtime, qorContainer_widget& window, int presentation,
                                const std::vector<Window_element>* elements) {
    // A negative index leaves the runtime and the window untouched.
    if (presentation < 0) return presentation;
    // Overlays of the new show go to its root until a trigger picks a scroll area. The overlay
    // list is not emptied here, so ids continue from whatever it still holds.
    runtime.current_container = -1;
    runtime.presentation = presentation;
    qorString name = window.name;
    name.append_c_string("_presentation");
    auto* root = new qorContainer_widget(name);
    runtime.root = root;
    root->set_size(window.size_x, window.size_y);
    root->set_position(window.absolute_x, window.absolute_y);
    std::uint32_t flags = 0;
    int background = 0;
    presentation_host().presentation_record(presentation, flags, background);
    runtime.flags = flags;
    const bool below = elements && (flags & flag_below_elements);
    root->depth_step = below ? 10.0f : 100.0f;
    // Stands for no element found: it stays above the child count, so the root is then appended
    // like an ordinary one.
    int lowest = 1000000;
    if (below)
        for (const Window_element& e : *elements) {
            // Elements with flag 0x1 set do not hold the root down. Of the others the smallest
            // child index counts: with elements at indices 3 and 1 among five children, the root
            // is inserted at 1.
            if (e.flags & 0x1) continue;
            const auto at = std::find(window.children.begin(), window.children.end(), e.widget);
            if (at != window.children.end())
                lowest = std::min(lowest, static_cast<int>(at - window.children.begin()));
        }
    if (below && lowest < static_cast<int>(window.children.size()) - 1)
        window.insert_child(root, lowest);
    else
        window.add_child(root);
    // An index of 0 or less means no background, and a mesh the host cannot make leaves the root
    // unfilled.
    if (background > 0)
        if (qorMesh* mesh = module_mesh(background)) root->set_mesh_fill(mesh, widget_slot_background);
    // The runtime must be current and its start time set before the load event, because the
    // triggers create their overlays through the current runtime.
    current_presentation_runtime = &runtime;
    const int c = runtime.clock >= 0 && runtime.clock < clock_count ? runtime.clock : application_clock;
    runtime.start_time = Clocks[c];
    fire(presentation, presentation_event_load);
    return presentation;
}

void forget_presentation_widgets() {
    // The pointer is copied first because clear_overlays sets the global to null, and the root
    // still has to be reset after that. With a null root, the creation methods that need a
    // container answer -1.
    if (Presentation_runtime* runtime = current_presentation_runtime) {
        runtime->clear_overlays();
        runtime->root = nullptr;
    }
}

// ---- Creation

int Presentation_runtime::add_text_overlay(const qorString& text, std::uint32_t text_flags) {
    auto* label = new qorWidget_base;
    // The mask drops unsupported bits, 0x200 is always added and 0x100 unless 0x8000 is set:
    // 0x2010 becomes 0x2310, while 0x8010 becomes 0x8210.
    label->set_text_flags((text_flags & 0x3B81C) | 0x200 | (text_flags & flag_plain_images ? 0 : 0x100));
    label->set_size(0.9f, 0.75f);
    label->set_text(text);
    // Without a scroll flag the label itself is the overlay. With one, the id names the scroll
    // area instead, and the label sits inside its content container.
    if (!(text_flags & (text_flag_scroll_light | text_flag_scroll_game))) return attach(label);

    auto* bar = new qorScrollbar_widget;
    // The light skin wins when both scroll flags are set.
    if (text_flags & text_flag_scroll_light)
        bar->set_skin(0.2942f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                      "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark");
    else
        bar->set_skin(0.125f, "mp_imgame_scrollrail_up", "mp_imgame_scrollrail_mid",
                      "mp_imgame_scrollrail_bottom", "mp_imgame_scrollbutton_up",
                      "mp_imgame_scrollbutton_mid", "mp_imgame_scrollbutton_down");
    bar->orientation = 1;
    bar->set_position(0.0f, 0.0f);
    if (root) root->add_child(bar); // the bar stays on the root even inside a scroll area
    const qorString root_name = root ? root->name : qorString();
    qorString area_name = root_name;
    area_name.append_c_string("_s");
    auto* area = new qorScrollable_widget(area_name);
    area->vertical_bar = bar;
    qorString content_name = root_name;
    content_name.append_c_string("_t_c");
    auto* content = new qorContainer_widget(content_name);
    content->set_position(0.0f, 0.0f);
    // The content is as large as the label, while the view set at the end shows only 0.1 of its
    // height; the difference is what can be scrolled.
    content->set_size(label->size_x, label->size_y);
    content->add_child(label);
    area->content = content;
    area->add_child(content);
    area->set_position(0.0f, 0.0f);
    const int id = attach(area);
    // This works by id, so it has to follow attach.
    set_overlay_view_size(id, label->size_x, 0.1f);
    return id;
}

namespace {

// Gives 0x300, or 0x200 for a presentation with flag 0x8000. Image overlays take no flags of their
// own, so the presentation's decide.
std::uint32_t image_text_flags(std::uint32_t presentation_flags) {
    return 0x200 | (presentation_flags & flag_plain_images ? 0 : 0x100);
}

} // namespace

int Presentation_runtime::add_image_overlay(int mesh) {
    auto* image = new qorImage_widget;
    image->set_text_flags(image_text_flags(flags));
    image->set_mesh(module_mesh(mesh), widget_slot_background);
    image->compute_extents();
    return attach(image);
}

int Presentation_runtime::add_button_overlay(const qorString& text, std::uint32_t text_flags) {
    auto* button = new qorSimple_button;
    // This mask is narrower than the text overlay's: the scroll bits and 0x8000 are dropped, and
    // 0x100 is not added, so 0x2010 becomes 0x210.
    button->set_text_flags((text_flags & 0x181C) | 0x200);
    button->set_highlight_color(0xFF55FF50);
    button->set_size(1.0f, 0.75f);
    button->set_text(text);
    return attach(button);
}

int Presentation_runtime::add_image_button_overlay(int up_mesh, int down_mesh) {
    auto* button = new qorImage_button_widget;
    button->set_text_flags(image_text_flags(flags));
    button->set_mesh(module_mesh(up_mesh), widget_slot_up);
    button->set_mesh(module_mesh(down_mesh), widget_slot_down);
    button->compute_extents();
    button->mode = 0;
    return attach(button);
}

int Presentation_runtime::add_toggle_button_overlay(int up_mesh, int down_mesh) {
    const int id = add_image_button_overlay(up_mesh, down_mesh);
    // The cast holds because the call above has just listed a button of this type under that id.
    // Mode 1 makes its value event carry 1 when pressed and 0 when not.
    static_cast<qorImage_button_widget*>(overlays[static_cast<std::size_t>(id)])->mode = 1;
    return id;
}

int Presentation_runtime::add_slider_overlay(int min, int max) {
    auto* slider = new qorSlider_widget;
    slider->margin = 0.008f;
    slider->set_mesh(copy_ui_mesh("slider_hor"), widget_slot_background);
    slider->set_mesh(copy_ui_mesh("handle_hor"), widget_slot_up);
    slider->compute_extents();
    // Only the width is replaced. The height is the one the widget has after compute_extents, so
    // that call must come first.
    slider->set_size(0.25f, slider->size_y);
    // Whole numbers beyond 2 to the 24th may be rounded here: 16777217 becomes 16777216. The
    // slider starts at its minimum.
    slider->float_min = static_cast<float>(min);
    slider->float_max = static_cast<float>(max);
    slider->float_value = static_cast<float>(min);
    return attach(slider);
}

int Presentation_runtime::add_progress_overlay(int min, int max) {
    auto* fill = new qorFill_slider_widget;
    fill->set_mesh(scaled_ui_mesh("progressbar", progress_scale, 1.0f), widget_slot_background);
    fill->set_mesh(copy_ui_mesh("handle_hor"), widget_slot_up);
    // The fill mesh is fetched, not copied, so it must not be scaled here; the factor that narrows
    // the bar is handed over in fill_scale instead.
    fill->fill_template = resource_manager.get_mesh("progressbar_handle");
    fill->fill_scale[0] = progress_scale;
    fill->fill_scale[1] = 1.0f;
    fill->fill_scale[2] = 1.0f;
    fill->compute_extents();
    fill->set_size(0.25f, fill->size_y);
    fill->float_min = static_cast<float>(min);
    fill->float_max = static_cast<float>(max);
    fill->float_value = static_cast<float>(min);
    return attach(fill);
}

int Presentation_runtime::add_combo_button_overlay() {
    qorContainer_widget* into = target_container();
    // The builder needs a container to build into, so without one no widget is made and -1 is
    // answered.
    if (!into) return -1;
    // The board builder at scale 1 gives the overlay's skin, sizes and texts; it lands at (0, 0).
    qorCombo_button* combo = add_board_combo_button(*into, qorString(), 0.0f, 0.0f, 1.0f);
    combo->set_position(0.0f, 0.0f);
    return add_overlay(combo);
}

int Presentation_runtime::add_text_box_overlay() {
    auto* box = new qorText_box;
    box->set_text_position(0.0f, 0.009f);
    box->set_text_size(0.02f, 0.02f);
    box->set_mesh(scaled_ui_mesh("party_button", 0.5f, 0.5f), widget_slot_up);
    box->set_mesh(scaled_ui_mesh("party_button_down", 0.5f, 0.5f), widget_slot_down);
    box->compute_extents();
    box->set_text(qorString());
    return attach(box);
}

int Presentation_runtime::add_simple_text_box_overlay() {
    qorContainer_widget* into = target_container();
    if (!into) return -1;
    return add_overlay(add_text_box(*into, "", qorString(), 0.0f, 0.2f, 0.02f, 0.0f, 0));
}

int Presentation_runtime::add_tableau_button_overlay(int mesh, int tableau, int value) {
    auto* button = new qorImage_button_widget;
    button->set_text_flags(image_text_flags(flags));
    // Each slot gets a mesh of its own, made by a separate call, although both show the same
    // tableau value.
    button->set_mesh(tableau_mesh(mesh, tableau, value), widget_slot_up);
    button->set_mesh(tableau_mesh(mesh, tableau, value), widget_slot_down);
    button->compute_extents();
    button->mode = 0;
    return attach(button);
}

int Presentation_runtime::add_tableau_image_overlay(int mesh, int tableau, int value) {
    auto* image = new qorImage_widget;
    image->set_text_flags(image_text_flags(flags));
    image->set_mesh(tableau_mesh(mesh, tableau, value), widget_slot_background);
    image->compute_extents();
    return attach(image);
}

int Presentation_runtime::add_game_button_overlay(const qorString& text) {
    auto* button = new qorGame_button_widget;
    button->set_text_flags(0x10);
    qorMesh* up = copy_ui_mesh("medium_button");
    up->scale_uniformly(0.5555556f);
    qorMesh* down = copy_ui_mesh("medium_button_down");
    down->scale_uniformly(0.5555556f);
    button->set_mesh(up, widget_slot_up);
    button->set_mesh(down, widget_slot_down);
    button->set_highlight_color(0xFF007700);
    button->set_size(0.148f, 0.04f);
    button->set_text(text);
    // Here the scale repeats the size, unlike the inventory button, whose scale is its size
    // divided by its height.
    button->scale_x = 0.148f;
    button->scale_y = 0.04f;
    return attach(button);
}

int Presentation_runtime::add_inventory_button_overlay(const qorString& text) {
    auto* button = new qorGame_button_widget;
    button->narrow_caption = 1;
    button->set_text_flags(0x10);
    button->set_mesh(copy_ui_mesh("mp_inventory_button"), widget_slot_up);
    button->set_mesh(copy_ui_mesh("mp_inventory_button"), widget_slot_down);
    button->set_highlight_color(0xFF00FF00);
    button->set_size(0.2123f, 0.04f);
    button->set_text(text);
    // The width over the height: 0.2123 / 0.04 = 5.3075, with 1 for the height itself. Changing
    // the size means recomputing both.
    button->scale_x = 5.3075f;
    button->scale_y = 1.0f;
    return attach(button);
}

int Presentation_runtime::add_number_box_overlay(int min, int max) {
    qorContainer_widget* into = target_container();
    if (!into) return -1;
    return add_overlay(add_number_box(*into, "number_box", min, max, 0.0f, 0.0f, 0.05f, 0.02f, 0));
}

int Presentation_runtime::add_listbox_overlay() {
    qorContainer_widget* into = target_container();
    if (!into) return -1;
    return add_overlay(add_listbox(*into, qorString(), 0.0f, 0.0f, 1.0f));
}

int Presentation_runtime::add_item_overlay(int item_kind) {
    auto* image = new qorImage_widget;
    image->set_text_flags(image_text_flags(flags));
    qorMesh* made[3] = {};
    // The host's count is clamped to the array's three entries, so a larger or negative answer
    // cannot send the loop outside it.
    const int n = std::clamp(presentation_host().create_item_display_meshes(item_kind, 0.088f, made), 0, 3);
    for (int k = 0; k < n; ++k) {
        if (!made[k]) continue;
        // The pictures are stacked along z at 0, -1 and -2. A null entry leaves its slot empty
        // without shifting the later ones, since slot and depth both follow k.
        made[k]->translate({0.0f, 0.0f, -static_cast<float>(k), 0.0f});
        made[k]->sort_order += 2;
        // The sort order has just changed, so a key worked out from the old one must not be
        // reused.
        made[k]->invalidate_sort_key();
        image->set_mesh(made[k], k + 1);
    }
    image->compute_extents();
    const int id = attach(image);
    // add_overlay has marked the overlay as animated, so this comes after attach; run_frame then
    // leaves the item's meshes at their own animation time.
    animated[static_cast<std::size_t>(id)] = 0;
    return id;
}

int Presentation_runtime::add_combo_label_overlay() {
    qorContainer_widget* into = target_container();
    // As with the other builder-made overlays, -1 means that nothing was created or listed.
    if (!into) return -1;
    return add_overlay(add_combo_label(*into, "combo_label", 0.0f, 0.0f, 0.02f));
}
