/*
 * Places, draws and feeds events to an ordered list of owned child widgets. Each child's absolute
 * place is the container's place plus the child's own position, and a move travels down through
 * on_moved, on_child_resized and place_child. Drawing runs from the first child to the last, while
 * clicks are offered from the last to the first, so the child drawn on top answers first. In the
 * value step, the index of an activated child can be passed to another widget as its selection.
 */
#include "qor/ui/qorContainer_widget.h"

#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

constexpr float wide_layout_factor = 1.3333f;

struct Area {
    float min_x, min_y, max_x, max_y;
};

// The minimum includes the mesh origin, but the maximum is measured from the widget's position. A
// widget at x 0.1 with origin -0.02 and size 0.3 covers 0.08 to 0.4.
Area area_of(const qorWidget_base& w) {
    return {w.absolute_x + w.mesh_origin_x, w.absolute_y + w.mesh_origin_y, w.absolute_x + w.size_x,
            w.absolute_y + w.size_y};
}

// The child at its new screen place. Its own children were placed against its last place, so they move
// with it only when that place changed: a long list whose one entry changed is not laid out again.
void place_child(qorWidget_base& child, float x, float y) {
    // Exact comparison works here because an unmoved child's place is the same sum of the same
    // values.
    if (x == child.absolute_x && y == child.absolute_y) return;
    child.absolute_x = x;
    child.absolute_y = y;
    // For a child that is a container this places its own children in turn, so the whole subtree
    // follows.
    child.on_moved();
}

} // namespace

qorContainer_widget::qorContainer_widget(const qorString& container_name) : name(container_name) {}

qorContainer_widget::~qorContainer_widget() {
    // In a destructor this virtual call runs the version of this class, not an override in a
    // derived class.
    remove_all_children();
}

void qorContainer_widget::remove_all_children() {
    // Take the list first: a child's destructor may reach back into its parent.
    std::vector<qorWidget_base*> old;
    old.swap(children);
    for (qorWidget_base* child : old)
        delete child;
}

// Takes ownership, so the child must not be in another container's list or in this one already; it
// would be deleted twice.
void qorContainer_widget::add_child(qorWidget_base* child) {
    if (!child) return;
    children.push_back(child);
    // The parent is set before the placement, so code reached from there already sees the new
    // parent.
    child->parent = this;
    on_child_resized(child);
}

void qorContainer_widget::insert_child(qorWidget_base* child, int index) {
    if (!child) return;
    // An index equal to the number of children is valid and is the end itself. With three
    // children, 3, 4 and -1 all append.
    const auto at = index < 0 || static_cast<std::size_t>(index) > children.size() ? children.end()
                                                                                   : children.begin() + index;
    children.insert(at, child);
    child->parent = this;
    on_child_resized(child);
}

void qorContainer_widget::remove_child(qorWidget_base* child, bool delete_it) {
    const auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) return;
    // The entry leaves the list before the child is deleted, so a destructor that reaches back
    // into its parent no longer finds it. Without deletion the caller becomes the owner.
    children.erase(found);
    if (delete_it)
        delete child;
    else
        child->parent = nullptr;
}

void qorContainer_widget::on_child_resized(qorWidget_base* child) {
    place_child(*child, absolute_x + child->position_x, absolute_y + child->position_y);
    // The enclosing area only grows; removing or shrinking a child does not reduce it. A child at
    // 0.1 with size 0.3 makes size_x at least 0.4, and one at -0.05 with origin 0 pulls
    // mesh_origin_x down to -0.05 or less.
    if (state_flags & widget_size_to_children) {
        size_x = std::max(size_x, child->position_x + child->size_x);
        size_y = std::max(size_y, child->position_y + child->size_y);
        mesh_origin_x = std::min(mesh_origin_x, child->position_x + child->mesh_origin_x);
        mesh_origin_y = std::min(mesh_origin_y, child->position_y + child->mesh_origin_y);
    }
}

void qorContainer_widget::on_moved() {
    for (std::size_t i = 0; i < children.size(); ++i)
        on_child_resized(children[i]);
}

bool qorContainer_widget::test_child_area(const qorWidget_base* child, float x, float y) const {
    // The point is stretched about the layout centre (0.5, 0.375) along one axis. At 1280 x 1024
    // without the wide option q is 0.9375, so ky is 1.0667 and y 0.475 becomes about 0.4817. At
    // 1920 x 1080 q is 1.3333, so x 0.6 becomes about 0.6333.
    if (UI_manager.is_scaled_layout()) {
        const float w = static_cast<float>(UI_manager.screen_width);
        const float h = static_cast<float>(UI_manager.screen_height);
        const float q = w * 0.75f / h;
        const bool wide = UI_manager.wide_layout_option != 0;
        const float m = wide ? wide_layout_factor : 1.0f;
        float kx = 1.0f, ky = 1.0f;
        if (m > q)
            ky = h / (w * 0.75f) * (wide ? wide_layout_factor : 1.0f);
        else
            kx = wide ? q / wide_layout_factor : q;
        x = kx * (x - 0.5f) + 0.5f;
        y = ky * (y - 0.375f) + 0.375f;
    }
    const Area a = area_of(*child);
    // The upper edges are excluded, so a point on the border of two adjoining children belongs to
    // one of them only.
    return a.min_x <= x && x < a.max_x && a.min_y <= y && y < a.max_y;
}

void qorContainer_widget::update() {
    // Hiding a container stops the updates of everything inside it as well.
    if (state_flags & widget_hidden) return;
    update_tooltip_timer();
    // A child's update may change the list (a window rebuilding itself): index, not iterators.
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->update();
}

void qorContainer_widget::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                        float clip_min_y, float clip_max_x, float clip_max_y) {
    draw_children(children, context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorContainer_widget::draw_children(const std::vector<qorWidget_base*>& list, Render_context& context,
                                        float& depth, float clip_min_x, float clip_min_y, float clip_max_x,
                                        float clip_max_y) {
    if (state_flags & widget_hidden) return;
    depth += depth_step;
    // The container's own meshes get the outer clip rectangle; only the children are cut to the
    // container's area.
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
    const Area own = area_of(*this);
    const Area clip{std::max(clip_min_x, own.min_x), std::max(clip_min_y, own.min_y),
                    std::min(clip_max_x, own.max_x), std::min(clip_max_y, own.max_y)};
    const float start = depth;
    float deepest = depth;
    for (std::size_t i = 0; i < list.size(); ++i) {
        qorWidget_base* child = list[i];
        const Area a = area_of(*child);
        // A child wholly outside the clip gets no draw call, so work that a widget leaves to its
        // draw, such as a list box building its buttons, waits until it comes into view.
        if (a.max_x < clip.min_x || a.min_x > clip.max_x || a.max_y < clip.min_y || a.min_y > clip.max_y)
            continue;
        // Siblings start from the same depth and do not stack on each other. If two children
        // return 1.2 and 1.1, the container goes on from 1.2.
        float child_depth = start;
        child->update_meshes(context, child_depth, clip.min_x, clip.min_y, clip.max_x, clip.max_y);
        deepest = std::max(deepest, child_depth);
    }
    depth = deepest;
}

void qorContainer_widget::drop_material_links() {
    qorWidget_base::drop_material_links();
    for (qorWidget_base* child : children)
        child->drop_material_links();
}

void qorContainer_widget::clear_events() {
    for (qorWidget_base* child : children)
        child->clear_events();
}

bool qorContainer_widget::on_mouse(std::uint32_t flags) {
    if (state_flags & (widget_hidden | widget_disabled)) return false;
    const float mx = UI_manager.mouse_x, my = UI_manager.mouse_y;
    bool consumed = false;
    if (flags & 0x7) {
        // Hover states reach every shown child, disabled ones too.
        for (std::size_t i = 0; i < children.size(); ++i) {
            qorWidget_base* child = children[i];
            if (child->state_flags & widget_hidden) continue;
            // widget_mouse_left means that the pointer left the container, not a button press:
            // every child still highlighted is told to leave, wherever the pointer is.
            if ((flags & widget_mouse_left) || !test_child_area(child, mx, my)) {
                if (child->highlighted) {
                    child->on_mouse(widget_mouse_left);
                    child->highlighted = 0;
                }
            } else if (child->highlighted) {
                child->on_mouse(widget_mouse_over);
            } else {
                child->on_mouse(widget_mouse_entered);
                // The flag makes entered a single event; later hover passes send widget_mouse_over
                // until the child is left.
                child->highlighted = 1;
            }
        }
    } else {
        for (std::size_t i = children.size(); i-- > 0;) {
            if (i >= children.size()) continue; // a child's handling may shorten the list
            qorWidget_base* child = children[i];
            if (child->state_flags & (widget_hidden | widget_disabled)) continue;
            if (!test_child_area(child, mx, my)) continue;
            if (child->on_mouse(flags)) {
                consumed = true;
                break;
            }
        }
    }
    // The container's own handling runs even when a child consumed the event.
    const bool own = qorWidget_base::on_mouse(flags);
    return own || consumed;
}

void qorContainer_widget::apply_value_step() {
    // selecting is set during the calls below, so targets that lead back here end the round
    // instead of recursing without end.
    if ((new_event_bits & step_event_mask) && (step_mode & 0x4) && selection_target && !selecting) {
        selecting = 1;
        int selected = -1;
        // Needs the children's events before they are cleared. If several children were activated,
        // the one with the highest index wins.
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->has_event(widget_event_activated)) selected = static_cast<int>(i);
        if (selected >= 0) selection_target->set_int_value(selected);
        // Sent even when no child was activated, so the target learns that the round is over and
        // keeps its value.
        selection_target->on_mouse(widget_event_activated);
        selecting = 0;
    }
    qorWidget_base::apply_value_step();
}

bool qorPopup::on_mouse(std::uint32_t flags) {
    if (qorContainer_widget::on_mouse(flags)) return true;
    if (close_on_click && (flags & widget_left_pressed)) {
        // The popup asks for its closing through a flag and does not delete itself, because this
        // call is still running on it.
        UI_manager.close_top_root = 1;
        return true;
    }
    return false;
}
