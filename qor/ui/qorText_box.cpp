/*
 * Turns mouse and character events into edited UTF-8 text. Events enter through on_mouse: a click
 * takes the focus, a character event goes to handle_key, and Enter, Escape or a click elsewhere
 * runs commit, which ends in lose_focus. Every edit changes display_text and then rebuilds its
 * mesh, directly or through set_text. Numeric boxes route digits through set_int_value, so text
 * and value are clamped together. The box shares the focus, the input-method switch and the
 * typed-text buffer with UI_manager, and it must empty that buffer after reading it. Two functions
 * at the end build labels and boxes inside a container.
 */
#include "qor/ui/qorText_box.h"

#include "qor/core/App_host.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int char_backspace = 8;
constexpr int char_enter = 13;
constexpr int char_escape = 27;

// UTF-8 continuation bytes have 10 as their top two bits: 0xA9 & 0xC0 is 0x80, while a first byte
// such as 0xC3 gives 0xC0.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "cns" and "cnt" put a blank after every character of more than one byte.
bool spaced_language() {
    const char* code = app_host().language_code();
    return code && (std::strcmp(code, "cns") == 0 || std::strcmp(code, "cnt") == 0);
}

// Appends a code point as UTF-8; surrogate halves and values outside Unicode become U+FFFD. Answers
// the number of bytes.
int append_code_point(qorString& text, std::uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    char bytes[4];
    int n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Six bits go into each continuation byte and the rest into the first one: 0xE9 gives 0xC0
        // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    text.append_bytes(bytes, n);
    return n;
}

// The text as a whole number: 0 when empty, saturated instead of overflowing.
long long text_number(const qorString& text) {
    // strtoll stops at the first character that is no digit and answers LLONG_MIN or LLONG_MAX on
    // overflow, so callers must clamp before narrowing to int.
    return text.is_empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

int count_code_points(const qorString& text) {
    int n = 0;
    for (int i = 0; i < text.length(); ++i)
        if (!is_continuation(text.c_str()[i])) ++n;
    return n;
}

qorText_box::qorText_box() {
    highlighted = 0;
}

qorText_box::~qorText_box() {
    // A box deleted while editing still switches the input method off. Within a destructor the
    // call resolves to this class's lose_focus, even when the object was a derived box.
    if (editing) lose_focus();
}

void qorText_box::update() {
    // The scale animation also scales the images; the position animation takes its target as it is.
    const float old_x = scale_x, old_y = scale_y;
    // The two bits of 0x1010 are hidden from the base update and then put back as they were;
    // changes the base makes to other bits survive.
    const std::uint32_t flags = text_flags;
    text_flags &= ~0x1010u;
    qorWidget_base::update();
    text_flags = (text_flags & ~0x1010u) | (flags & 0x1010u);
    // Meshes are scaled by this frame's ratio, so the steps multiply up to the whole change: 1 to
    // 1.5 to 3 scales by 1.5, then by 2. An old scale of zero has no ratio and is skipped. The
    // text size comes from scale_y itself, not from the ratio.
    if ((scale_x != old_x || scale_y != old_y) && old_x != 0.0f && old_y != 0.0f) {
        const qorVector ratio{scale_x / old_x, scale_y / old_y, 1.0f, 0.0f};
        for (int slot : {static_cast<int>(widget_slot_up), static_cast<int>(widget_slot_down)})
            if (meshes[slot]) meshes[slot]->scale(ratio);
        text_size_x = text_size_y = scale_y * 0.02f;
        set_text_position(0.0f, scale_y * 0.009f);
        compute_extents();
    }
}

void qorText_box::update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                                float clip_max_x, float clip_max_y) {
    // The down mesh serves as the look of a box being edited. Visibility is settled before the
    // base call, which would otherwise work with the previous frame's state.
    up = editing ? 0 : 1;
    set_mesh_visible(widget_slot_highlight, false);
    set_mesh_visible(widget_slot_up, up != 0);
    set_mesh_visible(widget_slot_down, up == 0);
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorText_box::set_int_value(int value) {
    if (!numeric) {
        int_value = value;
        return;
    }
    qorString text;
    // The difference is taken in 64 bits because int_max - int_min can overflow an int. int_max
    // itself is excluded: with a range of 0 to 10, a value of 25 becomes 9.
    if (static_cast<long long>(int_max) - int_min > 0) {
        if (value < int_min) value = int_min;
        if (value > int_max - 1) value = int_max - 1;
        int_value = value;
        text.append_int(value);
    } else {
        int_value = -1;
    }
    set_text(text);
}

void qorText_box::take_focus() {
    // A second call while focused changes nothing, so the caret's blink does not restart.
    if (UI_manager.focused == this) return;
    qorWidget_base::take_focus();
    editing = 1;
    caret_timer.restart();
    // Set after the base call: another text box losing its focus during that call would clear the
    // flag.
    UI_manager.ime_enabled = 1;
}

void qorText_box::lose_focus() {
    editing = 0;
    UI_manager.ime_enabled = 0;
    qorWidget_base::lose_focus();
    // Posted last, when the box no longer counts as editing.
    post_event(widget_event_activated);
}

void qorText_box::hide() {
    qorWidget_base::hide();
    highlighted = 0;
}

void qorText_box::disable() {
    qorWidget_base::disable();
    highlighted = 0;
}

void qorText_box::commit(bool from_click, bool ime_inserted) {
    // Typing lets a value stay below int_min; this is where the minimum is enforced. In a box with
    // int_min 10, a typed 5 becomes 10 here, and an emptied text counts as 0 before the same
    // clamp.
    if (numeric)
        set_int_value(static_cast<int>(std::clamp<long long>(text_number(display_text), INT_MIN, INT_MAX)));
    const float x = UI_manager.mouse_x, y = UI_manager.mouse_y;
    const bool off_screen = x < 0.0f || x > 1.0f || y < 0.0f || y > 0.75f;
    // A click outside the UI's area (1 wide, 0.75 high) leaves the box editing, and so does an
    // Enter or Escape that arrived together with input-method text.
    if ((from_click && off_screen) || ime_inserted) return;
    UI_manager.play_click_sound();
    lose_focus();
}

void qorText_box::type_digit(int c) {
    // In 64 bits, saturated, then clamped: no typing overflows.
    const long long current = text_number(display_text);
    long long next = current > (LLONG_MAX - 9) / 10 ? LLONG_MAX : current * 10 + (c - '0');
    next = std::clamp<long long>(next, INT_MIN, INT_MAX);
    // The minimum is lowered to 0 while digits come in. With int_min 10, typing 2 then 5 must pass
    // through 2 to reach 25; clamping at once would turn the 2 into 10. The real minimum has to be
    // restored before returning, since commit relies on it.
    const int kept_min = int_min;
    int_min = 0;
    set_int_value(static_cast<int>(next));
    int_min = kept_min;
}

bool qorText_box::handle_key(int c) {
    float extent[2];
    if (numeric) {
        // Typed text comes whole through the input-method buffer (main keys and keypad alike): its
        // digits are taken in order, anything else is left out.
        if (UI_manager.ime_buffer[0] != 0) {
            for (int i = 0; i < ui_ime_buffer_units && UI_manager.ime_buffer[i] != 0; ++i)
                if (UI_manager.ime_buffer[i] >= '0' && UI_manager.ime_buffer[i] <= '9')
                    type_digit(static_cast<int>(UI_manager.ime_buffer[i]));
            // Emptied so that the next character event does not insert the same digits again.
            std::memset(UI_manager.ime_buffer, 0, sizeof UI_manager.ime_buffer);
        }
        if (c >= '0' && c <= '9') {
            type_digit(c);
        } else if (c == char_backspace && !display_text.is_empty()) {
            // One byte is one character here, as set_int_value writes plain digits and a sign.
            // int_value keeps its former number until the next digit or commit.
            display_text.erase(display_text.length() - 1, 1);
            update_text_mesh(extent);
        }
        return false;
    }
    const bool spaced = spaced_language();
    if (UI_manager.ime_buffer[0] != 0) {
        int n = count_code_points(display_text);
        for (int i = 0; i < ui_ime_buffer_units && UI_manager.ime_buffer[i] != 0 && n < text_box_ceiling;
             ++i) {
            std::uint32_t cp = UI_manager.ime_buffer[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < ui_ime_buffer_units &&
                UI_manager.ime_buffer[i + 1] >= 0xDC00 && UI_manager.ime_buffer[i + 1] <= 0xDFFF) {
                // A surrogate pair carries ten bits in each half: 0xD83D, 0xDE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600. A half without its partner skips this step and is
                // stored as U+FFFD.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (UI_manager.ime_buffer[i + 1] - 0xDC00u);
                ++i;
            }
            const int bytes = append_code_point(display_text, cp);
            ++n;
            // The blank is a code point of its own, so it is counted and has to fit under the
            // ceiling too.
            if (spaced && bytes > 1 && n < text_box_ceiling) {
                display_text.append_char(' ');
                ++n;
            }
        }
        std::memset(UI_manager.ime_buffer, 0, sizeof UI_manager.ime_buffer);
        update_text_mesh(extent);
        // True makes commit keep the box open when the same event carries Enter or Escape.
        return true;
    }
    if (c > 31 && c != '<' && c != '>') {
        const int n = count_code_points(display_text);
        if (n < std::min(max_length, text_box_ceiling)) {
            const int bytes = append_code_point(display_text, static_cast<std::uint32_t>(c));
            if (spaced && bytes > 1 && n + 1 < text_box_ceiling) display_text.append_char(' ');
            update_text_mesh(extent);
        }
        return false;
    }
    if (c == char_backspace && !display_text.is_empty()) {
        int end = display_text.length();
        const char* t = display_text.c_str();
        // In the spaced languages a character and its blank go together: for E4 BD A0 20, end
        // drops to 3, start walks back to 0 and all four bytes are erased. A blank after a
        // one-byte character is removed alone.
        if (spaced && end >= 2 && t[end - 1] == ' ' && is_continuation(t[end - 2])) --end;
        int start = end;
        while (start > 0 && is_continuation(t[start - 1]))
            --start;
        if (start > 0) --start; // the byte before the continuation bytes; never before the text
        display_text.erase(start, display_text.length() - start);
        update_text_mesh(extent);
    }
    return false;
}

bool qorText_box::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    // Remembered between events, because a later click (0x10) carries no position: mouse_inside
    // alone decides whether it fell elsewhere and commits.
    if (flags == 0x2) mouse_inside = 1;
    if (flags == 0x4) mouse_inside = 0;
    // A box drawn as editing that never took the focus (the party button's look) edits nothing: its
    // first click gives it the focus, as any box's does.
    if (editing && UI_manager.focused == this) {
        if (flags == 0x1000) {
            consumed = true;
            const int c = UI_manager.typed_character;
            const bool ime = handle_key(c);
            // Escape commits just as Enter does; the text from before the edit is not brought
            // back.
            if (c == char_enter || c == char_escape) commit(false, ime);
        } else if (flags == 0x10 && !mouse_inside) {
            commit(true, false);
        }
    } else if (flags == 0x10) {
        take_focus();
        UI_manager.play_click_sound();
        consumed = true;
        // Works once: the flag is cleared with the text, so later clicks keep what was typed.
        if (clear_on_first_click) {
            set_text(qorString());
            set_color(0xff000000);
            clear_on_first_click = 0;
        }
    }
    // Called before the result is combined, so the base sees consumed events as well.
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

qorText_box_simple::qorText_box_simple() {
    max_length = 256;
    set_mesh_visible(1, true);
    set_mesh_visible(2, true);
}

void qorText_box_simple::update() {
    qorText_box::update();
    // Shown for the first half of each second: 2.3 s leaves 0.3 and shows it, 2.7 s hides it.
    // take_focus restarts the timer, so the caret is visible at once.
    if (editing)
        set_mesh_visible(widget_slot_caret, std::fmod(caret_timer.get_elapsed_time(), 1.0f) < 0.5f);
    else
        set_mesh_visible(widget_slot_caret, false);
}

void qorText_box_simple::set_width(float w) {
    // Everything is derived from the text size, which must be set first. With h 0.02 and w 0.3, H
    // is 0.026, each border end is 0.0065 wide and the middle runs from 0.0065 to 0.2935.
    const float h = text_size_y;
    for (int slot : {1, 2, 0, static_cast<int>(widget_slot_caret)})
        set_mesh(nullptr, slot);
    set_text_position(0.15f * h, 0.45f * h);
    set_size(w - 0.3f * h, 1.3f * h);
    const float H = 1.3f * h;
    auto copy = [](const char* name) { return copy_ui_mesh(name); };
    set_mesh_at(copy("text_box_border_l"), 1, 0.0f, 0.0f, 0.25f * H, H);
    set_mesh_at(copy("text_box_border_r"), 2, w - 0.25f * H, 0.0f, w, H);
    set_mesh_keep_aspect(copy("text_box_border_m"), 0, 0.25f * H, 0.0f, w - 0.25f * H, H);
    set_mesh_at(copy("text_box_cursor"), widget_slot_caret, 0.0f, 0.0f, 0.25f * H, H);
}

qorWidget_base* add_text_widget(qorContainer_widget& container, const char* name, const qorString& text,
                                float x, float y, float text_size) {
    auto* widget = new qorWidget_base;
    container.add_child(widget);
    // Only when all three values are the defaults is the definition used: container "menu" and
    // name "title" look up "menu_title". One differing value selects explicit placement with all
    // of them.
    if (x != -1.0f || y != -1.0f || text_size != 0.0f) {
        widget->set_position(x, y);
        widget->set_text_flags(0x200);
        widget->set_text_size(text_size, text_size);
    } else {
        qorString definition = container.name;
        definition.append_char('_');
        definition.append_c_string(name);
        apply_widget_definition(definition, widget);
    }
    widget->set_text(ui_translated(text));
    return widget;
}

qorText_box_simple* add_text_box(qorContainer_widget& container, const char* name, const qorString& text,
                                 float x, float y, float width, float text_size, std::uint32_t text_flags) {
    auto* box = new qorText_box_simple;
    box->set_color(0xffffffff);
    box->set_highlight_color(0xffffffff);
    container.add_child(box);
    if (x != -1.0f || y != -1.0f || width != 0.0f || text_size != 0.0f) {
        box->set_position(x, y);
        box->set_text_flags(text_flags | 0x4000);
        // The text size must come before set_width, which reads it to work out the height and the
        // border.
        box->set_text_size(text_size, text_size);
        box->set_width(width);
    } else {
        qorString definition = container.name;
        definition.append_char('_');
        definition.append_c_string(name);
        apply_widget_definition(definition, box);
    }
    box->set_text(ui_translated(text));
    return box;
}
