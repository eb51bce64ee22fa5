#include "program/src/screens/Window_builders.h"

#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"

#include <algorithm>

namespace {

constexpr std::uint32_t text_button_highlight = 0xFF007700;
constexpr std::uint32_t text_button_flags = 0x200;

bool placed_by_definition(float x, float y, float size) {
    return x == -1.0f && y == -1.0f && size == 0.0f;
}

} // namespace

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
        qorString definition = container.name;
        definition.append_c_string("_");
        definition.append_c_string(name);
        apply_widget_definition(definition, button);
    } else {
        button->set_position(x, y);
        button->set_text_flags(text_flags | text_button_flags);
        button->set_highlight_color(text_button_highlight);
        button->set_text_size(text_size, text_size);
    }
    container.add_child(button);
    button->set_text(ui_translated(text));
    return button;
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
    float right = 0.0f, top = 0.0f;
    for (const qorWidget_base* child : content->children) {
        right = std::max(right, child->position_x + child->size_x);
        top = std::max(top, child->position_y + child->size_y);
    }
    content->set_size(right, top);
    // The bars first: they put the content back at the area's origin, from where it scrolls.
    area.update_scrollbars();
    if (area.size_y > top) content->set_position(0.0f, area.size_y - top);
}
