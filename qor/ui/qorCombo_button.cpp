/*
 * Implements two controls that pick one string out of a list by index; free functions shared by
 * both edit the list and step int_max along with its length. A press on the combo button opens a
 * popup root whose children stand in item order. The popup's value step hands the index of the
 * activated child to set_int_value and then sends widget_event_activated, which marks the button
 * closed. Button and popup point at each other, so whichever goes first clears the other's
 * pointer. The list box owns its item buttons itself and rebuilds them at the first draw after
 * built was cleared.
 */
#include "qor/ui/qorCombo_button.h"

#include "qor/core/Localisation.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

// The combo button's popup; it tells its button when the UI manager deletes it, so the button never
// looks a stale address up among the roots.
class qorCombo_popup : public qorPopup {
  public:
    // Null once the button has let go of this popup, because it closed it or opened a later one.
    qorCombo_button* owner;

    explicit qorCombo_popup(qorCombo_button* button)
        : qorPopup(qorString("combo_popup"), true), owner(button) {}
    ~qorCombo_popup() override {
        if (owner && owner->popup == this) owner->popup = nullptr;
    }
};

namespace {

constexpr int item_slots[3] = {widget_slot_up, widget_slot_down, widget_slot_highlight};

// The selection an index gives on a list of that many items: clamped to the range and the items, -1
// without any.
int clamped_selection(const qorWidget_base& control, int value, std::size_t count) {
    // int_max is exclusive. With int_min 0, int_max 3 and three items, 7 gives 2 and -4 gives 0.
    // The early return also keeps std::clamp from getting an upper bound below its lower one,
    // which is undefined.
    if (!(control.int_max > control.int_min) || count == 0) return -1;
    value = std::clamp(value, control.int_min, control.int_max - 1);
    // The range and the list are separate limits, so the result must also be an index the list
    // really has.
    return std::min(value, static_cast<int>(count) - 1);
}

// Both text dimensions follow the vertical scale alone, so a button stretched sideways keeps the
// proportions of its glyphs.
void set_text_on_scale(qorWidget_base& widget, float, float y) {
    widget.set_text_size(0.02f * y, 0.02f * y);
    widget.set_text_position(0.02f * y, 0.013f * y);
    widget.compute_extents();
}

constexpr Mesh_scaling_member combo_member() {
    Mesh_scaling_member m;
    m.slots[0] = widget_slot_up;
    m.slots[1] = widget_slot_down;
    m.slots[2] = widget_slot_highlight;
    m.slot_count = 3;
    m.colour = Mesh_scaling_member::colour_set_only;
    m.highlights = true;
    m.after_scale = set_text_on_scale;
    return m;
}

// The drop button's images, each scaled.
void put_drop_skin(qorWidget_base& button, const qorVector& scale) {
    // The order must match item_slots: up, down, highlight.
    const char* names[3] = {"button_drop", "button_drop_clicked", "button_drop_hl"};
    for (int i = 0; i < 3; ++i) {
        qorMesh* mesh = copy_ui_mesh(names[i]);
        mesh->scale(scale);
        button.set_mesh(mesh, item_slots[i]);
    }
}

} // namespace

void fit_item_text_size(qorWidget_base& control, const qorString& text) {
    // Estimates the width as 0.0078 per code point and shrinks the text in proportion beyond 0.21.
    // For 40 characters d is 0.312 and the size becomes 0.02 * 0.21 / 0.312, about 0.0135.
    const float d = static_cast<float>(code_point_count(text)) * 0.02f * 0.39f;
    const float t = d > 0.21f ? 0.02f * 0.21f / d : 0.02f;
    if (t < control.text_size_x) control.set_text_size(t, t);
}

void insert_item_text(qorWidget_base& control, std::vector<qorString>& items, const qorString& text,
                      int index) {
    fit_item_text_size(control, text);
    // An index equal to the size is still inside and lands at the end. With two items, 2, 5 and
    // the -1 from add_item all append.
    const bool inside = index >= 0 && static_cast<std::size_t>(index) <= items.size();
    items.insert(inside ? items.begin() + index : items.end(), text);
    // The maximum must rise before the first selection, because clamped_selection answers -1 while
    // int_max is not above int_min.
    ++control.int_max;
    if (items.size() == 1) control.set_int_value(0);
}

void remove_item_text(qorWidget_base& control, std::vector<qorString>& items, int index) {
    // Unlike insertion, an index outside the list changes nothing here, so -1 does not stand for
    // the last item.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
    items.erase(items.begin() + index);
    // The text and the count go first, since the set_int_value of both controls clamps against the
    // shortened list and the new maximum.
    const int m = --control.int_max;
    control.set_int_value(std::max(control.int_value, m - 1));
}

// Writes the fields directly instead of calling set_int_value, which would give -1 for an empty
// list.
void clear_item_texts(qorWidget_base& control, std::vector<qorString>& items) {
    items.clear();
    control.int_value = 0;
    control.int_max = 0;
}

void Combo_item_skin::use_game_variables(float text_size_divisor) {
    meshes[widget_slot_up] = resource_manager.get_mesh("button_drop_child");
    meshes[widget_slot_down] = resource_manager.get_mesh("button_drop_child_clicked");
    meshes[widget_slot_highlight] = resource_manager.get_mesh("button_drop_child_hl");
    item_width = ui_game_variable("combobox_child_button_size_x");
    item_height = ui_game_variable("combobox_child_button_size_y");
    offset_x = ui_game_variable("combobox_child_button_position_x");
    text_size_x = ui_game_variable("combobox_child_button_text_size_x");
    if (text_size_divisor != 0.0f) text_size_x /= text_size_divisor;
    text_size_y = ui_game_variable("combobox_child_button_text_size_y");
    text_position_x = ui_game_variable("combobox_child_button_text_position_x");
    text_position_y = ui_game_variable("combobox_child_button_text_position_y");
}

// The caller gets a new button and has to hand it to a container, which then deletes it. At scale
// 1 and item height 0.029, item 2 starts at y 0.058.
qorSimple_button* Combo_item_skin::build_button(const qorWidget_base& owner, int index,
                                                const qorString& text) const {
    const float sx = owner.scale_x, sy = owner.scale_y;
    const float w = item_width * sx, h = item_height * sy;
    auto* button = new qorSimple_button;
    button->set_position(0.0f, static_cast<float>(index) * h);
    button->set_size(w, h);
    button->set_text_size(text_size_x * sx, text_size_y * sy);
    button->set_text_position(text_position_x * sx, text_position_y * sy);
    for (int slot : item_slots) {
        if (!meshes[slot]) continue;
        // The skin's mesh serves every item, so each button scales its own copy; scaling the
        // shared mesh would add up from one item to the next.
        qorMesh* copy = qorMesh::create_copy(*meshes[slot]);
        copy->scale({sx, sy / 2.0f, 1.0f, 0.0f});
        button->set_mesh(copy, slot);
    }
    button->set_text(text);
    button->set_step_events(widget_event_activated);
    return button;
}

qorCombo_button::qorCombo_button() {
    // The list starts empty, and insert_item_text counts up from here.
    int_max = 0;
}

qorCombo_button::~qorCombo_button() {
    // A popup left behind would keep a selection_target that points at the deleted button.
    close_popup();
}

void qorCombo_button::close_popup() {
    qorCombo_popup* open_popup = popup;
    if (!open_popup) return;
    // Both links are cut before the delete, so the popup's destructor finds no owner and does not
    // write back into the button.
    popup = nullptr;
    open_popup->owner = nullptr;
    // Once the manager let go of it (a screen clear under way), whoever holds it deletes it.
    const auto& roots = UI_manager.roots;
    if (std::find(roots.begin(), roots.end(), open_popup) != roots.end()) delete open_popup;
}

void qorCombo_button::update() {
    static constexpr Mesh_scaling_member member = combo_member();
    // The text mesh is rebuilt only when the scaling step returns true; the extent it reports is
    // not used here.
    if (run_mesh_scaling_update(member)) {
        float extent[2];
        update_text_mesh(extent);
    }
}

void qorCombo_button::update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                                    float clip_max_x, float clip_max_y) {
    // The image shown depends on open alone and is set again before each draw: the down image
    // while open, otherwise the up image, and no highlight image in either case.
    up = open ? 0 : 1;
    set_mesh_visible(widget_slot_highlight, false);
    set_mesh_visible(widget_slot_up, up != 0);
    set_mesh_visible(widget_slot_down, open != 0);
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorCombo_button::set_int_value(int value) {
    // The index has to be clamped before the text lookup, which uses it unchecked apart from the
    // -1 case.
    int_value = clamped_selection(*this, value, items.size());
    set_text(int_value >= 0 ? items[static_cast<std::size_t>(int_value)] : qorString());
}

bool qorCombo_button::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (flags == widget_left_pressed) {
        // With an empty list the press is still consumed, but no popup opens and no sound plays.
        if (!items.empty()) {
            open = 1;
            UI_manager.play_click_sound();
            open_popup();
        }
        consumed = true;
    } else if (flags == widget_event_activated) {
        // The popup's apply_value_step sends this event after it has passed on the selection, also
        // when no item was chosen.
        open = 0;
    }
    // The base class sees the event even when the press was handled above, so its own state stays
    // current.
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

void qorCombo_button::open_popup() {
    if (popup) popup->owner = nullptr; // a later open replaces the pointer
    const float h = skin.item_height * scale_y;
    const float n = static_cast<float>(items.size());
    auto* opened = new qorCombo_popup(this);
    // The popup's top edge lies at the button's absolute_y. Four items of height 0.029 at scale 1
    // put its origin 0.116 lower, and item 0 sits at that origin, at the lowest y.
    opened->set_position(absolute_x + skin.offset_x * scale_x, absolute_y - n * h);
    opened->set_size(skin.item_width * scale_x, n * h);
    UI_manager.add_root(opened);
    UI_manager.input_stop = 1;
    opened->set_step_events(ui_root_closing);
    // The 0x4 bit is what makes qorContainer_widget::apply_value_step pass the index of the
    // activated child to selection_target.
    opened->set_step_mode(4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        qorSimple_button* item = skin.build_button(*this, static_cast<int>(i), items[i]);
        item->set_step_mode(3);
        // Nothing but the items may become a child, and their order must be kept, because the
        // child's index is taken as the item's index.
        opened->add_child(item);
    }
    opened->selection_target = this;
    popup = opened;
}

void qorCombo_button::hide() {
    qorWidget_base::hide();
    // A container's hover pass skips hidden children, so the leave event that normally resets this
    // flag might not come. Once shown again, the button gets a fresh entered event.
    highlighted = 0;
}

void qorCombo_button::disable() {
    qorWidget_base::disable();
    highlighted = 0;
}

void qorCombo_button::set_child_mesh(int slot, qorMesh* mesh) {
    // Affects buttons built from now on; an open popup keeps the copies it was built with. A slot
    // outside the array is ignored.
    if (slot >= 0 && slot < widget_mesh_slots) skin.meshes[slot] = mesh;
}

void qorCombo_button::clear_items() {
    clear_item_texts(*this, items);
}

void qorCombo_button::remove_item(int index) {
    remove_item_text(*this, items, index);
}

void qorCombo_button::insert_item(const qorString& text, int index) {
    insert_item_text(*this, items, text, index);
}

void qorCombo_button::add_item(const qorString& text) {
    insert_item_text(*this, items, text, -1);
}

qorListbox::qorListbox() : qorContainer_widget(qorString("aa")) {
    int_max = 0;
}

void qorListbox::update() {
    update_tooltip_timer();
}

void qorListbox::update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                               float clip_max_x, float clip_max_y) {
    // Edits only clear built, so several changes between two draws cost a single rebuild.
    if (!built) build_buttons();
    qorContainer_widget::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorListbox::build_buttons() {
    // This deletes the old buttons, so pointers to them must not be kept across a draw.
    remove_all_children();
    set_size(skin.item_width * scale_x, static_cast<float>(items.size()) * skin.item_height * scale_y);
    for (std::size_t i = 0; i < items.size(); ++i) {
        qorSimple_button* item = skin.build_button(*this, static_cast<int>(i), items[i]);
        item->mode = button_toggle | button_stays_on;
        // These meshes are the button's own copies, so the colour does not spread to other users
        // of the skin.
        for (int slot : item_slots)
            if (item->meshes[slot]) item->meshes[slot]->set_color(item_colour);
        item->set_step_mode(0);
        add_child(item);
    }
    // The new buttons do not know the current value yet, so the selection is applied once all of
    // them are in the list.
    show_selection();
    built = 1;
}

void qorListbox::show_selection() {
    // Runs over the children, not the items: after an edit the old buttons remain until the next
    // draw, and their number may differ.
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->set_int_value(static_cast<int>(i) == int_value ? 1 : 0);
}

void qorListbox::set_int_value(int value) {
    int_value = clamped_selection(*this, value, items.size());
    show_selection();
}

bool qorListbox::on_mouse(std::uint32_t flags) {
    if (flags != ui_left_released) {
        const float mx = UI_manager.mouse_x, my = UI_manager.mouse_y;
        // Goes from the topmost child down, and the first one that consumes the event becomes the
        // selection. The index is checked again on each turn because a child's handling may
        // shorten the list.
        for (std::size_t i = children.size(); i-- > 0;) {
            if (i >= children.size()) continue;
            qorWidget_base* child = children[i];
            if (child->state_flags & (widget_hidden | widget_disabled)) continue;
            if (!test_child_area(child, mx, my)) continue;
            if (child->on_mouse(flags)) {
                // Written without set_int_value, since the index comes from the child list itself;
                // the buttons are brought in line below.
                int_value = static_cast<int>(i);
                post_event(widget_event_activated);
                break;
            }
        }
    }
    // Runs for every event, so a button that toggled itself is set back to match int_value and one
    // click cannot leave two pressed.
    show_selection();
    return true;
}

void qorListbox::set_child_mesh(int slot, qorMesh* mesh) {
    if (slot >= 0 && slot < widget_mesh_slots) skin.meshes[slot] = mesh;
    // The existing buttons hold copies of the previous mesh, so they have to be built again.
    built = 0;
}

void qorListbox::clear_items() {
    clear_item_texts(*this, items);
    built = 0;
}

void qorListbox::remove_item(int index) {
    remove_item_text(*this, items, index);
    built = 0;
}

void qorListbox::insert_item(const qorString& text, int index) {
    insert_item_text(*this, items, text, index);
    built = 0;
}

void qorListbox::add_item(const qorString& text) {
    insert_item_text(*this, items, text, -1);
    built = 0;
}

void qorListbox::set_scale(float x, float y) {
    // A list box at scale 0 has no ratio to rescale by: its buttons keep their meshes.
    const bool ratio_known = scale_x != 0.0f && scale_y != 0.0f;
    // The ratio has to be taken before scale_x and scale_y are overwritten. The item meshes
    // already carry the old scale, so going from 1.0 to 1.5 multiplies them by 1.5, and from 1.5
    // to 3.0 by 2.
    const qorVector r{ratio_known ? x / scale_x : 1.0f, ratio_known ? y / scale_y : 1.0f, 1.0f, 0.0f};
    set_text_size(0.02f * x, 0.02f * y);
    set_text_position(0.02f * x, 0.013f * y);
    compute_extents();
    scale_x = x;
    scale_y = y;
    for (qorWidget_base* item : children) {
        for (int slot : item_slots)
            if (item->meshes[slot]) item->meshes[slot]->scale(r);
        item->compute_extents();
        item->scale_x *= r.x;
        item->scale_y *= r.y;
        item->set_position(item->position_x, item->position_y);
        item->set_text_size(0.02f * item->scale_x, 0.02f * item->scale_y);
        item->set_text_position(0.02f * item->scale_x, 0.013f * item->scale_y);
        // set_text gets a copy, not a reference to a member of the very item it changes.
        const qorString text = item->display_text;
        item->set_text(text);
    }
}

qorCombo_button* add_combo_button(qorContainer_widget& container, const char* name, float x, float y,
                                  float text_size) {
    auto* combo = new qorCombo_button;
    // All three values together ask for the definition; one that differs makes the arguments count
    // as given.
    if (x == -1.0f && y == -1.0f && text_size == 0.0f) {
        qorString definition = container.name;
        definition.append_char('_');
        definition.append_c_string(name);
        apply_widget_definition(definition, combo);
    } else {
        combo->set_position(x, y);
        combo->set_text_size(text_size, text_size);
    }
    // Read after the definition was applied, because that may set the text size. A size of 0.015
    // gives s = 0.75, a width of 0.165 and images scaled by 0.75 and 0.375.
    const float s = combo->text_size_y / 0.02f;
    combo->set_text_position(0.0f, 0.0115f * s);
    put_drop_skin(*combo, {s, 0.5f * s, 1.0f, 0.0f});
    combo->compute_extents();
    // Only the width is fixed here; the height is passed back as it stands after compute_extents.
    combo->set_size(0.22f * s, combo->size_y);
    combo->scale_x = combo->scale_y = s;
    combo->skin.use_game_variables(1.0f);
    // From here on the container owns the button, and the returned pointer is valid only as long
    // as the container keeps it.
    container.add_child(combo);
    return combo;
}

namespace {

// A board control of scale b: the `combobox_*` size, text size and text position, the caption as its
// text, the scale (b, 1), and into its container.
void finish_board_control(qorWidget_base& control, Combo_item_skin& skin, float b, const qorString& caption,
                          qorContainer_widget& container) {
    control.set_size(b * ui_game_variable("combobox_button_size_x"),
                     ui_game_variable("combobox_button_size_y"));
    // Dividing the item text width by b cancels the multiplication by scale_x in build_button, so
    // narrow boards do not squeeze the letters. With b = 0.8, a width of 0.018 is stored as 0.0225
    // and comes out as 0.018 again.
    skin.use_game_variables(b);
    const float t = ui_game_variable("combobox_text_size");
    control.set_text_size(t, t);
    control.set_text_position(ui_game_variable("combobox_text_position_x"),
                              ui_game_variable("combobox_text_position_y"));
    // On a combo button the caption gives way to the first item added, because that item is
    // selected and set_int_value shows its text.
    control.set_text(caption);
    control.scale_x = b;
    control.scale_y = 1.0f;
    container.add_child(&control);
}

} // namespace

qorCombo_button* add_board_combo_button(qorContainer_widget& board, const qorString& caption, float x,
                                        float y, float scale) {
    auto* combo = new qorCombo_button;
    combo->set_position(x + 0.0176f, y);
    // Only the width follows the board's scale; the vertical factor is fixed, in line with the
    // scale_y of 1 set below.
    put_drop_skin(*combo, {scale, 0.5f, 1.0f, 0.0f});
    finish_board_control(*combo, combo->skin, scale, caption, board);
    return combo;
}

qorListbox* add_listbox(qorContainer_widget& container, const qorString& caption, float x, float y,
                        float scale) {
    // The list box has no item buttons yet; they are built at its first draw, from the items added
    // by then.
    auto* list = new qorListbox;
    list->set_position(x, y);
    finish_board_control(*list, list->skin, scale, caption, container);
    return list;
}
