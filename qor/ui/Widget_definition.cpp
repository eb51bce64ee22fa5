/*
 * Reads widget layouts, colours and captions from the host's text variables and hands out the UI's
 * materials and mesh copies. apply_widget_definition builds each key from the widget's name and a
 * suffix, converts the value and calls the matching setter, so missing keys leave the widget as it
 * was. The materials are kept in the resource manager's cache, and asking for them before any are
 * loaded gives null.
 */
#include "qor/ui/Widget_definition.h"

#include "qor/core/qorError.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorWidget_base.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Cache entries of the resource manager kept for the UI kit.
constexpr int cached_ui_font_background = 4;
constexpr int cached_ui_font_outline = 5;
// Each slot number must belong to one material: a filled slot is returned without comparing the
// name.
constexpr int cached_matte = 6;

// While no materials are loaded it returns null and stores nothing, so a later call can still
// succeed. After the first find the name is not looked up again.
qorMaterial* cached_material(int slot, const char* name) {
    if (resource_manager.materials.empty()) return nullptr;
    if (!resource_manager.cache[slot]) resource_manager.cache[slot] = resource_manager.get_material(name);
    return static_cast<qorMaterial*>(resource_manager.cache[slot]);
}

// Null means the key is absent, which callers keep apart from a present value of 0.
const char* lookup(const qorString& name, const char* suffix) {
    qorString key = name;
    key.append_c_string(suffix);
    return ui_host().game_variable(key.c_str());
}

// A pair applied once when either half is present, the missing half being 0.
template <class Apply>
bool apply_pair(const qorString& name, const char* suffix_x, const char* suffix_y, Apply apply) {
    // With only "_size_x" = 0.2 present, the setter gets (0.2, 0): the missing half is overwritten
    // with 0, not kept.
    const char* x = lookup(name, suffix_x);
    const char* y = lookup(name, suffix_y);
    if (!x && !y) return false;
    apply(x ? definition_float(x) : 0.0f, y ? definition_float(y) : 0.0f);
    return true;
}

} // namespace

// Accepts an optional 0x and stops at the first character that is no hex digit: "ff007700" and
// "0xff007700" give the same colour.
std::uint32_t definition_hex(const char* value) {
    unsigned int word = 0;
    if (std::sscanf(value, "%x", &word) != 1) return 0;
    return word;
}

float definition_float(const char* value) {
    // Text without a leading number gives 0, and "12abc" gives 12. The limit lies below the
    // largest float, about 3.4e38, so the cast cannot overflow.
    const double d = std::atof(value);
    // A module's "nan" or "inf" would poison every layout sum it enters.
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return 0.0f;
    return static_cast<float>(d);
}

qorMesh* copy_ui_mesh(const char* name) {
    // The copy may be scaled or recoloured without changing the resource for other users.
    return qorMesh::create_copy(*resource_manager.get_mesh(name));
}

std::uint32_t ui_game_variable_hex(const char* key) {
    const char* value = ui_host().game_variable(key);
    return value ? definition_hex(value) : 0;
}

float ui_game_variable(const char* key) {
    const char* value = ui_host().game_variable(key);
    return value ? definition_float(value) : 0.0f;
}

qorMaterial* get_ui_font_background_material() {
    return cached_material(cached_ui_font_background, "ui_font_background");
}

qorMaterial* get_ui_font_outline_material() {
    return cached_material(cached_ui_font_outline, "ui_font_outline");
}

qorMaterial* ui_font_material() {
    return resource_manager.materials.empty() ? nullptr : resource_manager.get_ui_font_material();
}

qorMaterial* matte_material() {
    return cached_material(cached_matte, "matte");
}

void apply_widget_definition(qorString name, qorWidget_base* widget) {
    if (!widget) return;
    bool found = false;
    if (const char* v = lookup(name, "_text_color")) {
        widget->set_color(definition_hex(v));
        found = true;
    }
    if (const char* v = lookup(name, "_highlight_text_color")) {
        widget->set_highlight_color(definition_hex(v));
        found = true;
    }
    found |=
        apply_pair(name, "_position_x", "_position_y", [&](float x, float y) { widget->set_position(x, y); });
    found |= apply_pair(name, "_size_x", "_size_y", [&](float x, float y) { widget->set_size(x, y); });
    found |= apply_pair(name, "_text_size_x", "_text_size_y",
                        [&](float x, float y) { widget->set_text_size(x, y); });
    found |= apply_pair(name, "_text_position_x", "_text_position_y",
                        [&](float x, float y) { widget->set_text_position(x, y); });
    if (const char* v = lookup(name, "_text_flags")) {
        widget->set_text_flags(definition_hex(v));
        found = true;
    }
    if (const char* v = lookup(name, "_width")) {
        // The width is applied to widget type 7 only, but the key counts as a found definition for
        // any type.
        if (widget->get_widget_type() == 7) widget->set_definition_width(definition_float(v));
        found = true;
    }
    if (const char* v = lookup(name, "_frame_thickness")) {
        if (widget->get_widget_type() == 13) widget->set_frame_thickness(definition_float(v));
        // This key alone also proves that a definition exists, so the warning is skipped. Keys
        // added after this point would not be read when it is present.
        return;
    }
    if (found) return;
    // Lookups made before the fonts are ready stay silent.
    qorMaterial* background = get_ui_font_background_material();
    // The shader test tells whether the font material is ready; before that, a missing definition
    // passes without a message.
    if (background && background->shader)
        post_warning_line("Could not find any definition for GUI widget \"%s\" in game_variables.txt",
                          name.c_str());
}

qorString ui_translated(const qorString& text) {
    // The match is case-sensitive: "ui_ok" is looked up, "UI_ok" is shown unchanged.
    if (std::strncmp(text.c_str(), "ui_", 3) == 0) return ui_host().translate(text.c_str());
    return text;
}
