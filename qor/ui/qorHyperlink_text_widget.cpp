/*
 * Lays out text with tagged links and finds the link under the pointer. During layout, callbacks
 * record one rectangle per link and line in parallel lists, so one index gives the start, end,
 * kind, object id and link number. The mouse handler searches these rectangles: a change of
 * hovered link rebuilds the text mesh in new colours, and a click stores the rectangle's index and
 * posts an event. Each rebuild refills the lists, so indices belong to the latest layout.
 */
#include "qor/ui/qorHyperlink_text_widget.h"

#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/qorUI_manager.h"

#include <climits>

namespace {

// Folds ASCII letters only; other code points pass unchanged.
std::uint32_t lower(std::uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Only the text is lowered, so the prefix must be given in lower case: "TRP=5" matches "trp=". The
// text need not end in a zero, which is why the length is checked at each step.
bool starts_with(const std::uint32_t* text, int length, const char* prefix) {
    int i = 0;
    for (; prefix[i]; ++i)
        if (i >= length || lower(text[i]) != static_cast<std::uint32_t>(prefix[i])) return false;
    return true;
}

// The layout's state while a text is placed.
struct Link_layout {
    qorHyperlink_text_widget& widget;
    float line_height = 0.0f; // of the unshrunk text: where a rectangle's top lies above the baseline
    bool in_link = false;
    bool rect_open = false; // the current line's rectangle has a start without its end
    int link_index = -1;

    // The caller must add the matching kinds and object_ids entries, or the parallel lists drift
    // apart.
    void start_rect(float x, float y) {
        auto& w = widget;
        w.rect_starts.push_back({x, y, 0.0f, 0.0f});
        w.link_indices.push_back(link_index);
        rect_open = true;
    }
    void end_rect(float x, float y) {
        widget.rect_ends.push_back({x, y + line_height, 0.0f, 0.0f});
        rect_open = false;
    }
};

void on_tag(void* context, const std::uint32_t* text, int length, float x, float y) {
    auto& l = *static_cast<Link_layout*>(context);
    // Opening and closing tags both arrive here and simply alternate: a tag inside a link ends it,
    // whatever its text, so links cannot nest.
    if (l.in_link) {
        l.in_link = false;
        // The rectangle may already be closed if the line ended right before the closing tag.
        if (l.rect_open) l.end_rect(x, y);
        return;
    }
    l.in_link = true;
    ++l.link_index;
    l.widget.kinds.push_back(hyperlink_kind(text, length));
    l.widget.object_ids.push_back(hyperlink_object_id(text, length));
    l.start_rect(x, y);
}

// Chooses the colour and also notices when a link continues on a new line. If link 0 spans two
// lines and link 1 follows, link_indices is 0, 0, 1, so hovering either line of link 0 colours
// both.
std::uint32_t glyph_colour(void* context, float x, float y, bool) {
    auto& l = *static_cast<Link_layout*>(context);
    if (!l.in_link) return hyperlink_text_colour;
    if (!l.rect_open) {
        // The link goes on over a line break: a new rectangle on this line.
        auto& w = l.widget;
        w.kinds.push_back(w.kinds.back());
        w.object_ids.push_back(w.object_ids.back());
        l.start_rect(x, y);
    }
    return l.link_index == l.widget.hovered_link ? hyperlink_hover_colour : hyperlink_link_colour;
}

void on_line_end(void* context, float x, float y) {
    auto& l = *static_cast<Link_layout*>(context);
    // in_link stays set, so the next glyph of the link opens a rectangle on its own line.
    if (l.in_link && l.rect_open) l.end_rect(x, y);
}

// An image tag reserves a quarter of its mesh's width and draws nothing.
float reserve_image(void*, const std::uint32_t* name, int length, float, float) {
    // Names are cut to 127 characters, which leaves room for the final zero.
    char buffer[128];
    int n = 0;
    for (int i = 0; i < length && n < static_cast<int>(sizeof buffer) - 1; ++i) {
        const std::uint32_t c = name[i];
        buffer[n++] = c == ' ' ? '_' : c < 0x80 ? static_cast<char>(c) : '?';
    }
    buffer[n] = 0;
    const qorMesh* mesh = resource_manager.find_mesh(buffer);
    // An image that is not found or has an empty box takes no space. A mesh 0.4 wide reserves 0.1.
    if (!mesh || mesh->bounding_box.is_empty()) return 0.0f;
    return 0.25f * (mesh->bounding_box.max.x - mesh->bounding_box.min.x);
}

} // namespace

int hyperlink_kind(const std::uint32_t* tag, int length) {
    if (starts_with(tag, length, "trp=")) return link_troop;
    if (starts_with(tag, length, "fac=")) return link_faction;
    if (starts_with(tag, length, "p=")) return link_party;
    if (starts_with(tag, length, "qst=")) return link_quest;
    // A tag with none of these prefixes is still a link, so every tag gets a kind.
    return link_info_page;
}

int hyperlink_object_id(const std::uint32_t* tag, int length) {
    int i = 0;
    while (i < length && tag[i] != '=')
        ++i;
    // Without an equals sign i is now past the length, every loop below is skipped and the result
    // is 0.
    ++i;
    while (i < length && (tag[i] == ' ' || (tag[i] >= '\t' && tag[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (tag[i] == '-' || tag[i] == '+')) negative = tag[i++] == '-';
    long long value = 0;
    for (; i < length && tag[i] >= '0' && tag[i] <= '9'; ++i) {
        value = value * 10 + static_cast<long long>(tag[i] - '0');
        // Capping after each digit keeps long numbers from overflowing. The cap is INT_MAX + 1, so
        // that a negative number can still reach INT_MIN, while a positive one is cut to INT_MAX
        // at the end.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void qorHyperlink_text_widget::update_text_mesh(float extent_out[2]) {
    qorMesh& mesh = empty_text_mesh();
    // The lists go together with the old mesh; without a font they stay empty and no link can be
    // hit.
    rect_starts.clear();
    rect_ends.clear();
    kinds.clear();
    object_ids.clear();
    link_indices.clear();
    float size[2] = {0.0f, 0.0f};
    if (const qorFont* f = font_or_ui_font(font)) {
        // The callbacks share this object through markup.context, so it must live until
        // layout_text returns.
        Link_layout links{*this};
        links.line_height = 0.9f * text_size_y * f->line_height * f->line_spacing;
        Text_image_placer markup;
        markup.place = reserve_image;
        markup.context = &links;
        markup.tag = on_tag;
        markup.glyph_colour = glyph_colour;
        markup.line_end = on_line_end;
        // Lines always break word by word.
        layout_text(*f, size, drawn_text(), text_position_y, text_size_x, text_size_y, mesh,
                    hyperlink_text_colour, text_position_x, size_x, text_flags & ~text_single_line, markup);
    }
    extent_out[0] = size[0] + text_position_x;
    extent_out[1] = size[1];
    set_color(0xffffffff);
}

int qorHyperlink_text_widget::rect_at(float x, float y) const {
    // A rectangle that has no end yet is left out. Rectangles are relative to the widget and its
    // place is added here, so moving the widget needs no new layout.
    for (std::size_t i = 0; i < rect_starts.size() && i < rect_ends.size(); ++i) {
        const qorVector& s = rect_starts[i];
        const qorVector& e = rect_ends[i];
        if (absolute_x + s.x <= x && x < absolute_x + e.x && absolute_y + s.y <= y && y < absolute_y + e.y)
            return static_cast<int>(i);
    }
    return -1;
}

bool qorHyperlink_text_widget::on_mouse(std::uint32_t flags) {
    const float x = UI_manager.layout_x(UI_manager.mouse_x), y = UI_manager.mouse_y;
    bool consumed = false;
    if (flags & (widget_mouse_over | widget_mouse_entered | widget_mouse_left)) {
        const int rect = rect_at(x, y);
        const int link = rect < 0 ? -1 : link_indices[static_cast<std::size_t>(rect)];
        // Compares links, not rectangles, so moving between two lines of one link does not rebuild
        // the text.
        if (link != hovered_link) {
            hovered_link = link;
            float extent[2];
            update_text_mesh(extent);
        }
    } else if (flags & 0x8) {
        const int rect = rect_at(x, y);
        if (rect >= 0) {
            post_event(widget_event_activated);
            UI_manager.play_click_sound();
            // Holds the rectangle's index, not the link's number, and therefore indexes kinds and
            // object_ids directly.
            clicked_rect = rect;
            consumed = true;
        }
    }
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}
