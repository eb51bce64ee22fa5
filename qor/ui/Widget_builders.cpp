/*
 * Builds ready-made widgets for windows: popup roots, pictures, labels and several families of
 * push buttons. A builder creates the widget, places it from its arguments or from a named
 * definition, puts mesh copies into its slots, adds it to the container and, where there is a
 * caption, sets that last. Many sizes hang on one number, a text size or a button height, so that
 * number must be settled before the meshes are scaled. The short public builders mostly pass mesh
 * names and proportions to a few shared helpers. Nothing is kept here between calls; the widgets
 * live on in their containers or in UI_manager.
 */
#include "qor/ui/Widget_builders.h"

#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// Opaque green as AARRGGBB: alpha ff, green 77, no red or blue.
constexpr std::uint32_t game_button_highlight = 0xff007700;
// Caption margin, left and right together, of a button drawn at its unscaled height;
// add_game_button scales it with the button.
constexpr float game_button_margin = 0.085f;
// Height at which the longer, short and medium meshes are used at scale 1; at 0.036 they are
// halved.
constexpr float standard_button_height = 0.072f;

// Joins the names with an underscore: container "menu" and name "ok" give "menu_ok", whose keys
// are then "menu_ok_position_x" and so on. Renaming a container therefore changes which
// definitions its children find.
void apply_child_definition(const qorContainer_widget& container, const char* name, qorWidget_base* widget) {
    qorString definition = container.name;
    definition.append_char('_');
    definition.append_c_string(name);
    apply_widget_definition(definition, widget);
}

// Scales a private copy, so the resource mesh shared under that name keeps its size for the next
// widget.
qorMesh* scaled_copy(const char* name, float factor) {
    qorMesh* mesh = copy_ui_mesh(name);
    mesh->scale_uniformly(factor);
    return mesh;
}

// Slot 0 gets the mesh, stretched over a sized widget, unchanged on one without a size.
void put_picture(qorWidget_base& widget, qorMesh* mesh) {
    // A null picture is allowed: the widget still goes into the container, with nothing in its
    // background slot.
    if (!mesh) return;
    // One non-zero side is enough to choose stretching. The size is read here, so the widget must
    // have been placed before.
    if (widget.size_x != 0.0f || widget.size_y != 0.0f)
        widget.set_mesh_fill(mesh, widget_slot_background);
    else
        widget.set_mesh(mesh, widget_slot_background);
}

// A plain widget placed as add_widget places it.
qorWidget_base* placed_widget(qorContainer_widget& container, const char* name, float x, float y, float w,
                              float h) {
    // The caller must add the widget to a container; until then nothing else holds it.
    auto* widget = new qorWidget_base;
    // All four values must be the absent ones. A call with (-1, -1) and a width of 0.1 is taken as
    // a real position off the screen's corner. Exact comparison works because -1 and 0 have exact
    // float values.
    if (x == -1.0f && y == -1.0f && w == 0.0f && h == 0.0f) {
        apply_child_definition(container, name, widget);
    } else {
        // An explicit placement never looks at the definition, so its colours and text settings
        // are not applied either.
        widget->set_position(x, y);
        widget->set_size(w, h);
    }
    return widget;
}

// Copies of the three skin pieces stretched into the up, down and highlight slots.
qorSimple_button* skinned_button(const char* up, const char* down, const char* lit, float x, float y, float w,
                                 float h) {
    // The size is set ahead of the three fills, as the meshes are stretched to it. The caller
    // still has to add the button to a container.
    auto* button = new qorSimple_button;
    button->set_position(x, y);
    button->set_size(w, h);
    button->set_mesh_fill(copy_ui_mesh(up), widget_slot_up);
    button->set_mesh_fill(copy_ui_mesh(down), widget_slot_down);
    button->set_mesh_fill(copy_ui_mesh(lit), widget_slot_highlight);
    return button;
}

// Everything is derived from the text size t. With t = 0.0432 the meshes have scale 1 and the
// height is 0.072; a width factor of 16.166666 gives 0.6984, the same as add_longer_button at
// height 0.072. Changing one factor alone makes the mesh and the widget's area disagree.
qorGame_button_widget* defined_game_button(qorContainer_widget& container, const char* name,
                                           const qorString& text, float x, float y, float ts,
                                           const char* normal, const char* pressed, float width_factor) {
    auto* button = new qorGame_button_widget;
    // Set ahead of the definition, so a "_highlight_text_color" key can still replace it.
    button->set_highlight_color(game_button_highlight);
    // Only x, y and the text size decide here, since the button's size is computed below in both
    // cases.
    if (x == -1.0f && y == -1.0f && ts == 0.0f) {
        apply_child_definition(container, name, button);
    } else {
        button->set_position(x, y);
        button->set_text_flags(0x10);
        button->set_text_size(ts, ts);
    }
    // Read back from the widget, because in the definition case the argument ts is 0 and the real
    // size came from the game variables.
    const float t = button->text_size_x;
    button->set_mesh(scaled_copy(normal, 23.148148f * t), widget_slot_up);
    button->set_mesh(scaled_copy(pressed, 23.148148f * t), widget_slot_down);
    // Replaces a size the definition may have set; only its text size influences the button's
    // extent.
    button->set_size(width_factor * t, 1.6666666f * t);
    container.add_child(button);
    button->set_text(ui_translated(text));
    return button;
}

} // namespace

qorPopup* add_window_root(const char* name, bool with_background) {
    auto* root = new qorPopup(qorString(name), false);
    // Reaches 0.00001 past each screen edge: from -0.00001 to 1.00001 across and to 0.75001 down,
    // where the screen is 1 by 0.75. No edge pixel is left uncovered by rounding.
    root->set_position(-0.00001f, -0.00001f);
    root->set_size(1.00002f, 0.75002f);
    if (with_background) root->set_mesh_fill(copy_ui_mesh("load_window"), widget_slot_background);
    // From here UI_manager holds the root; callers fill it with widgets through the returned
    // pointer.
    UI_manager.add_root(root);
    UI_manager.input_stop = 1; // the new screen sees no more of this frame's input
    return root;
}

qorWidget_base* add_widget(qorContainer_widget& container, const char* name, const char* mesh_name, float x,
                           float y, float width, float height) {
    // The copy is handed on to the widget, so the named resource mesh stays untouched.
    return add_picture_widget(container, name, copy_ui_mesh(mesh_name), x, y, width, height);
}

qorWidget_base* add_picture_widget(qorContainer_widget& container, const char* name, qorMesh* picture,
                                   float x, float y, float width, float height) {
    // Placement comes first: put_picture picks stretching or the mesh's own size by the size found
    // here, which may come from the definition.
    qorWidget_base* widget = placed_widget(container, name, x, y, width, height);
    put_picture(*widget, picture);
    container.add_child(widget);
    return widget;
}

// All proportions follow the one side length: size 0.04 gives text of 0.024 set 0.01 below the
// top. The caption is used as given, without translation.
qorSimple_button* add_square_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float size) {
    qorSimple_button* button = skinned_button("button1_up", "button1_down", "button1_hl", x, y, size, size);
    button->set_text_flags(0x10);
    button->set_text_position(0.0f, 0.25f * size);
    button->set_text_size(0.6f * size, 0.6f * size);
    container.add_child(button);
    button->set_text(text);
    return button;
}

// Leaves text size, flags and position at the widget's defaults; a caller that needs others sets
// them on the result.
qorSimple_button* add_board_button(qorContainer_widget& board, const qorString& text, float x, float y,
                                   float width, float height) {
    qorSimple_button* button =
        skinned_button("button5_up", "button5_down", "button5_hl", x, y, width, height);
    board.add_child(button);
    button->set_text(text);
    return button;
}

qorText_box* add_party_button(qorContainer_widget& container, const char* name, const qorString& text,
                              float x, float y, float text_size) {
    auto* box = new qorText_box;
    if (x == -1.0f && y == -1.0f && text_size == 0.0f) {
        apply_child_definition(container, name, box);
    } else {
        box->set_position(x, y);
        box->set_text_size(text_size, text_size);
    }
    // Taken from the widget, so a text size from the definition counts as well.
    const float s = box->text_size_x / 0.02f;
    box->set_size(0.29f * s, 0.0435f * s);
    box->set_mesh_fill(copy_ui_mesh("party_button"), widget_slot_up);
    box->set_mesh_fill(copy_ui_mesh("party_button_down"), widget_slot_down);
    // Nine tenths of the size used for the fills. It must follow them, or the images would be
    // stretched to the smaller area. It also replaces any size from the definition.
    box->set_size(0.261f * s, 0.03915f * s);
    box->set_text_position(0.027f * s, 0.018f * s);
    box->editing = 1; // drawn with its down image
    container.add_child(box);
    box->set_text(ui_translated(text));
    return box;
}

qorGame_button_widget* add_defined_longer_button(qorContainer_widget& container, const char* name,
                                                 const qorString& text, float x, float y, float text_size) {
    return defined_game_button(container, name, text, x, y, text_size, "longer_button", "longer_button_down",
                               16.166666f);
}

qorGame_button_widget* add_defined_medium_button(qorContainer_widget& container, const char* name,
                                                 const qorString& text, float x, float y, float text_size) {
    return defined_game_button(container, name, text, x, y, text_size, "medium_button", "medium_button_down",
                               6.1666665f);
}

qorWidget_base* add_order_label(qorContainer_widget& container, const char* name, const qorString& text,
                                float x, float y, float text_size) {
    auto* label = new qorWidget_base;
    if (x == -1.0f && y == -1.0f && text_size == 0.0f) {
        apply_child_definition(container, name, label);
    } else {
        label->set_position(x, y);
        label->set_text_flags(0x4);
        label->set_text_size(text_size, text_size);
        // Opaque white, for explicit placement only; a defined label takes its colour from its
        // "_text_color" key.
        label->set_color(0xffffffff);
    }
    const float t = label->text_size_x;
    label->set_text_position(0.3f * t, 0.5f * t);
    label->set_mesh(scaled_copy("mp_ui_order_button", 35.0f * t), widget_slot_background);
    label->set_size(13.4f * t, 1.4f * t);
    container.add_child(label);
    label->set_text(ui_translated(text));
    return label;
}

qorWidget_base* add_tableau_widget(qorContainer_widget& container, const char* name, int tableau, int object,
                                   float x, float y, float width, float height) {
    // The host's mesh goes straight to the widget without a further copy. A null result leaves a
    // widget without a picture.
    return add_picture_widget(container, name, presentation_host().create_tableau_mesh(tableau, object), x, y,
                              width, height);
}

qorSimple_button* add_game_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                  float h, const char* normal_mesh, const char* pressed_mesh, float c,
                                  float d, float e) {
    auto* button = new qorSimple_button;
    button->set_position(x, y);
    button->set_size(c * h, h);
    // A zero d gives scale 0 instead of a division by zero, and below it also drops the margin.
    const float scale = d != 0.0f ? h / d : 0.0f;
    button->set_mesh(scaled_copy(normal_mesh, scale), widget_slot_up);
    button->set_mesh(scaled_copy(pressed_mesh, scale), widget_slot_down);
    button->set_highlight_color(game_button_highlight);
    float t = 0.65f * h;
    // Estimates an average character as 0.39 of the text size wide. Code points are counted, so a
    // character of several bytes counts once.
    const float estimated = static_cast<float>(count_code_points(text)) * t * 0.39f;
    const float available = c * h - (d != 0.0f ? h * e / d : 0.0f);
    // Shrinks in proportion: 12 characters at 0.0468 need about 0.219, so with 0.1814 available
    // the text size falls to about 0.0388. An empty caption estimates 0, and the second test then
    // keeps it out of the division.
    if (estimated > available && estimated > 0.0f) t *= available / estimated;
    button->set_text_size(t, t);
    // Uses the shrunk size, so smaller text starts lower and stays near the middle: 0.02196 for h
    // = 0.072 and t = 0.0468.
    button->set_text_position(0.0f, 0.5f * h - 0.3f * t);
    container.add_child(button);
    button->set_text(text);
    return button;
}

qorSimple_button* add_longer_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h) {
    // At h = 0.072 the button is 0.6984 wide, with 0.6134 left for the caption.
    return add_game_button(container, text, x, y, h, "longer_button", "longer_button_down", 9.7f,
                           standard_button_height, game_button_margin);
}

qorSimple_button* add_short_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                   float h) {
    // At h = 0.072 this is 0.216 wide with 0.131 for the caption, so long captions soon shrink.
    return add_game_button(container, text, x, y, h, "short_button", "short_button_down", 3.0f,
                           standard_button_height, game_button_margin);
}

qorSimple_button* add_medium_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h) {
    return add_game_button(container, text, x, y, h, "medium_button", "medium_button_down", 3.7f,
                           standard_button_height, game_button_margin);
}

qorSimple_button* add_dialog_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h, float c, float d) {
    // The caller supplies c and d; d must be the height the dialog meshes were made for, since
    // both their scale and the margin divide by it.
    return add_game_button(container, text, x, y, h, "dlg_button", "dlg_button_down", c, d,
                           game_button_margin);
}

qorSimple_button* add_party_member_button(qorContainer_widget& container, const qorString& text, float x,
                                          float y, float h, float c, float d) {
    return add_game_button(container, text, x, y, h, "party_member_button", "party_member_button_pressed", c,
                           d, game_button_margin);
}

namespace {

// Derives the mesh names from the side: "left_arrow" also needs "left_arrow_down" and
// "left_arrow_hl" among the resources.
qorSimple_button* arrow_button(qorContainer_widget& container, const char* side, float x, float y, float h,
                               float c, float d) {
    const qorString up = qorString(side);
    qorString down = up, lit = up;
    down.append_c_string("_down");
    lit.append_c_string("_hl");
    qorSimple_button* button =
        add_game_button(container, qorString(), x, y, h, up.c_str(), down.c_str(), c, d, game_button_margin);
    // Scaled by the same h / d as the other two images, so the highlight lies exactly over the
    // arrow.
    button->set_mesh(scaled_copy(lit.c_str(), d != 0.0f ? h / d : 0.0f), widget_slot_highlight);
    return button;
}

} // namespace

qorSimple_button* add_left_arrow_button(qorContainer_widget& container, float x, float y, float h, float c,
                                        float d) {
    return arrow_button(container, "left_arrow", x, y, h, c, d);
}

qorSimple_button* add_right_arrow_button(qorContainer_widget& container, float x, float y, float h, float c,
                                         float d) {
    return arrow_button(container, "right_arrow", x, y, h, c, d);
}

qorSimple_button* add_restore_game_button(qorContainer_widget& container, const qorString& text, float x,
                                          float y, float h, float d) {
    // Width follows height at 1.5544 to 1: a panel 0.1 high is 0.15544 wide.
    return add_game_button(container, text, x, y, h, "restore_game_panel", "restore_game_panel_down", 1.5544f,
                           d, game_button_margin);
}

qorMesh* make_background_quad(float width, float height, std::uint32_t colour) {
    auto* mesh = new qorMesh;
    mesh->set_material(resource_manager.get_material("background"));
    // A quad of 1 by 0.75 gets texture coordinates up to 2 and -1.5; the minus sign runs the
    // second one against the rectangle's height.
    mesh->add_rectangle({0.0f, 0.0f, 0.0f, 1.0f}, width, height, 0.0f, 0.0f, 2.0f * width, -2.0f * height,
                        colour);
    // Computed after the rectangle is added, because the box is taken from the mesh's vertices.
    mesh->compute_bounding_box();
    return mesh;
}
