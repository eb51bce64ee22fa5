/*
 * Makes the widgets and pictures that screens are put together from. The add_ functions create a
 * widget, place it from explicit numbers or from a named layout definition, hand it to the
 * container as a child and return it for further setup. The mesh finders return copies, or null
 * when nothing is found, and the background setters go from the wanted picture through any
 * fallback to a grey quad, so a screen always gets some background. The rest fits scroll contents
 * and tableau pictures and reads clicks.
 */
#include "program/src/screens/Window_builders.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint32_t text_button_highlight = 0xFF007700;
constexpr std::uint32_t text_button_flags = 0x200;

// The comparison is exact, so callers must pass these very values; (-1, -1) with a text size of
// 0.02 counts as an explicit place.
bool placed_by_definition(float x, float y, float size) {
    return x == -1.0f && y == -1.0f && size == 0.0f;
}

// A container named "menu" and the name "quit" give the definition "menu_quit", so renaming a
// container also changes which definitions its children take.
void apply_child_definition(const qorContainer_widget& container, const char* name, qorWidget_base* widget) {
    qorString definition = container.name;
    definition.append_c_string("_");
    definition.append_c_string(name);
    apply_widget_definition(definition, widget);
}

} // namespace

// The text is shown as given, without the translation that buttons and check boxes get. A height
// of 0.05 gives a text size of 0.035.
qorWidget_base* add_text_label(qorContainer_widget& container, const qorString& text, float x, float y,
                               float width, float height) {
    auto* label = new qorWidget_base;
    label->set_position(x, y);
    label->set_size(width, height);
    label->set_text_size(0.7f * height, 0.7f * height);
    container.add_child(label);
    label->set_text(text);
    return label;
}

qorSimple_button* add_text_button(qorContainer_widget& container, const char* name, const qorString& text,
                                  float x, float y, float text_size, std::uint32_t text_flags) {
    auto* button = new qorSimple_button;
    if (placed_by_definition(x, y, text_size)) {
        // On this path the flags passed in, the added 0x200 and the green highlight are not
        // applied; the look is left to the definition.
        apply_child_definition(container, name, button);
    } else {
        button->set_position(x, y);
        button->set_text_flags(text_flags | text_button_flags);
        button->set_highlight_color(text_button_highlight);
        button->set_text_size(text_size, text_size);
    }
    container.add_child(button);
    button->set_text(translated_ui_text(text));
    return button;
}

qorCheck_box_widget* add_check_box(qorContainer_widget& container, const char* name, const qorString& text,
                                   float x, float y, float text_size) {
    auto* box = new qorCheck_box_widget(qorString(name));
    if (placed_by_definition(x, y, text_size)) {
        apply_child_definition(container, name, box);
    } else {
        box->set_position(x, y);
        box->set_text_size(text_size, text_size);
    }
    // Read back from the box and not from the parameter, because a definition may have set the
    // text size. A size of 0.02 gives a scale of 1.
    box->scale_x = box->text_size_x * 50.0f;
    box->scale_y = box->text_size_y * 50.0f;
    container.add_child(box);
    box->set_text(translated_ui_text(text));
    return box;
}

qorTable_widget* add_table(qorContainer_widget& container, const char* name, float x, float y, float width,
                           float height, float text_size, std::uint32_t text_flags, float row_height) {
    auto* table = new qorTable_widget(qorString(name));
    table->set_color(0xFF000000);
    table->set_highlight_color(0xFF000000);
    // Width, height and row height must be 0 as well for the definition to be used; one nonzero
    // value among them sends the table down the explicit path, even at (-1, -1).
    if (placed_by_definition(x, y, text_size) && width == 0.0f && height == 0.0f && row_height == 0.0f) {
        apply_child_definition(container, name, table);
    } else {
        table->set_position(x, y);
        table->set_text_flags(text_flags | 0x4000);
        table->set_text_size(text_size, text_size);
        table->set_size(width, height);
        table->row_height = row_height;
    }
    container.add_child(table);
    return table;
}

qorScrollbar_widget* add_scroll_bar(qorContainer_widget& container, float x, float y, float width,
                                    float height) {
    qorScrollbar_widget* bar = create_standard_scrollbar();
    container.add_child(bar);
    bar->set_position(x, y);
    bar->set_size(width, height);
    return bar;
}

void fit_scroll_content(qorScrollable_widget& area) {
    qorContainer_widget* content = area.content;
    if (!content) return;
    // The extent starts from 0, so an area without children gets content of size 0, and children
    // lying wholly at negative coordinates do not count.
    float right = 0.0f, top = 0.0f;
    for (const qorWidget_base* child : content->children) {
        right = std::max(right, child->position_x + child->size_x);
        top = std::max(top, child->position_y + child->size_y);
    }
    content->set_size(right, top);
    // The bars first: they put the content back at the area's origin, from where it scrolls.
    area.update_scrollbars();
    // Positions count upwards from the bottom, so short content is raised: a top of 0.5 in a view
    // 0.8 high puts the content at 0.3. Done before the update of the bars, this would be undone
    // by it.
    if (area.size_y > top) content->set_position(0.0f, area.size_y - top);
}

void set_screen_background(qorWidget_base& widget, qorMesh* mesh) {
    widget.set_mesh_at(mesh, widget_slot_background, 0.0f, 0.0f, 1.0f, screen_picture_top);
}

// The copy leaves the resource manager's mesh untouched by whatever the caller does to its own.
qorMesh* find_resource_mesh_copy(const char* name) {
    const qorMesh* mesh = resource_manager.find_mesh(name);
    return mesh ? qorMesh::create_copy(*mesh) : nullptr;
}

qorMesh* find_module_mesh_copy(const char* key) {
    const std::string name = std::string("mesh_") + key;
    const int index = find_module_mesh(name.c_str());
    // A negative index means the name was not found, and must be caught before it is used on the
    // table.
    if (index < 0) return nullptr;
    const qorMesh* mesh = module_mesh_table.meshes[index].get_resource_mesh();
    return mesh ? qorMesh::create_copy(*mesh) : nullptr;
}

qorMesh* make_missing_picture() {
    return make_background_quad(1.0f, screen_picture_top, missing_picture_grey);
}

bool set_load_menu_background(qorWidget_base& widget) {
    qorMesh* mesh = find_resource_mesh_copy("load_menu_back_a");
    // Noted before the grey quad replaces the null, since the return value tells whether the real
    // picture was there.
    const bool found = mesh != nullptr;
    if (!found) {
        show_warning(
            "Could not load \"load_menu_back_a\" mesh for loading window background, please check you "
            "module loads all up-to-date core resources");
        mesh = make_missing_picture();
    }
    set_screen_background(widget, mesh);
    return found;
}

void set_module_background(qorWidget_base& widget, const char* key, const char* fallback, bool& reported) {
    qorMesh* mesh = find_module_mesh_copy(key);
    if (!mesh) {
        // The fallback is looked up on every call that misses the module's mesh; the flag silences
        // only the messages, so the background is still set on later calls.
        mesh = find_resource_mesh_copy(fallback);
        if (!reported) {
            if (mesh) {
                Engine_log.write_c_string("\nWARNING: This module does not have a valid \"");
                Engine_log.write_c_string(key);
                Engine_log.write_c_string("\" mesh, loading default \"");
                Engine_log.write_c_string(fallback);
                Engine_log.write_c_string("\" mesh!\n");
            } else {
                show_warning(
                    "This module does not have a valid \"%s\" module_mesh and could not load default "
                    "\"%s\" mesh!",
                    key, fallback);
            }
        }
        reported = true;
        if (!mesh) mesh = make_missing_picture();
    }
    set_screen_background(widget, mesh);
}

qorWidget_base* add_game_logo(qorContainer_widget& container) {
    auto* logo = new qorWidget_base;
    apply_widget_definition(qorString("game_logo"), logo);
    if (qorMesh* mesh = find_resource_mesh_copy("tessaran_logo")) {
        // A definition that gives a size has the mesh fill it; with both sizes 0 the mesh is set
        // without fitting. When the mesh is missing the logo is still added and returned, only
        // without a picture.
        if (logo->size_x != 0.0f || logo->size_y != 0.0f)
            logo->set_mesh_fill(mesh, widget_slot_background);
        else
            logo->set_mesh(mesh, widget_slot_background);
    }
    container.add_child(logo);
    return logo;
}

bool took_click(qorWidget_base* widget) {
    return widget && widget->take_event(widget_event_activated);
}

void fit_tableau_image(qorWidget_base* picture, int tableau, bool centre) {
    if (!picture || tableau < 0 || tableau >= static_cast<int>(tableau_material_table.materials.size()))
        return;
    const float* r = tableau_material_table.materials[static_cast<std::size_t>(tableau)].rectangle;
    // The fit below places the mesh at x 0 and the centring takes r[2] as the full width, so both
    // hold only for a rectangle that starts there.
    if (r[0] != 0.0f) return;
    float w = r[2] - r[0];
    const float h = r[3] - r[1];
    const bool scaled = UI_manager.is_scaled_layout();
    // The scaled layout uses 4:3, and so does a screen height of 0 or less, which would otherwise
    // be a divisor.
    const float factor =
        scaled || UI_manager.screen_height <= 0
            ? 1.3333334f
            : static_cast<float>(UI_manager.screen_width) / static_cast<float>(UI_manager.screen_height);
    qorMesh* mesh = picture->mesh_at(0);
    if (!mesh) return;
    if (scaled || factor > 1.0f) {
        // The factor is measured against 4:3. At 1920 by 1080 it is 1.778, and 1.778 * 0.75 =
        // 1.333 turns a width of 1 into 0.75; the 4:3 factor of the scaled layout leaves the width
        // as it is.
        w = w / (factor * 0.75f);
        mesh->fit_to_rectangle({0.0f, r[1], 0.0f}, {w, h, 0.0f});
    }
    // Half the width left over: a rectangle 1 wide with a picture of 0.75 moves it by 0.125.
    // Without the fit above, w is still the full width and the shift is 0.
    if (centre) mesh->translate({r[2] / 2.0f - w / 2.0f, 0.0f, 0.0f});
}
