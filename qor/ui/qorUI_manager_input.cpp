#include "platform/window/Key_codes.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>
#include <cstring>

Ui_input_source* ui_input_source = nullptr;

namespace {

constexpr float double_click_time = 0.4f;
constexpr float left_edge = 0.01f;
constexpr float right_edge = 0.99f;
constexpr float bottom_edge = 0.01f;
constexpr float top_edge = 0.74f;
constexpr float stick_pixels_divisor = 3000.0f;
constexpr float log_scroll_fall = 0.1f; // per second
constexpr float fade_fall = 0.1f;       // per second

struct Button_events {
    unsigned pressed;
    unsigned released;
    unsigned double_click;
};

constexpr Button_events button_events[3] = {
    {ui_left_pressed, ui_left_released, ui_left_double_click},
    {ui_right_pressed, ui_right_released, ui_right_double_click},
    {ui_middle_pressed, ui_middle_released, ui_middle_double_click},
};

} // namespace

bool qorUI_manager::send(unsigned events) {
    if (focused) {
        const bool consumed = focused->on_mouse(events);
        if (focused) return consumed;
    }
    if (qorWidget_base* top = top_root()) return top->on_mouse(events);
    return false;
}

void qorUI_manager::send_typed_input(const std::u16string& typed) {
    const int handed = typed_character; // a character handed over by itself stays as it was
    const auto editing_key = [](char16_t unit) { return unit == 8 || unit == 13 || unit == 27; };
    std::size_t at = 0;
    while (at < typed.size() && focused) {
        std::memset(ime_buffer, 0, sizeof ime_buffer);
        if (editing_key(typed[at])) {
            typed_character = typed[at++];
        } else {
            // The text up to the next editing key, as much as the buffer holds before its closing 0;
            // a pair of surrogates stays together, the rest goes in the next event.
            std::size_t end = at;
            while (end < typed.size() && !editing_key(typed[end]) && end - at < ui_ime_buffer_units - 1)
                ++end;
            if (end < typed.size() && end - at == ui_ime_buffer_units - 1 && typed[end - 1] >= 0xD800 &&
                typed[end - 1] <= 0xDBFF)
                --end;
            for (std::size_t i = at; i < end; ++i)
                ime_buffer[i - at] = typed[i];
            at = end;
            typed_character = 0;
        }
        send(ui_typed_characters);
    }
    std::memset(ime_buffer, 0, sizeof ime_buffer);
    typed_character = handed;
}

void qorUI_manager::send_move() {
    if (focused && focused->get_widget_type() == ui_widget_type_scroll_bar) {
        send(ui_mouse_moved);
        return;
    }
    if (qorWidget_base* top = top_root()) top->on_mouse(ui_mouse_moved);
}

void qorUI_manager::close_top_root_widget() {
    input_stop = 1;
    send(ui_root_closing);
    delete_top_root();
    close_top_root = 0;
}

void qorUI_manager::update_timers(float t) {
    for (float& clock : animation_clocks)
        clock += t;
    fade = std::max(fade - fade_fall * t, 0.0f);
    // The log ages first: a message that falls due now starts at age 0.
    for (float& age : log_ages)
        age += t;
    for (std::size_t i = 0; i < delayed_delays.size();) {
        delayed_delays[i] -= t;
        if (delayed_delays[i] >= 0.0f) {
            ++i;
            continue;
        }
        const qorString text = delayed_texts[i];
        const std::uint32_t line_colour = delayed_colours[i];
        const auto at = static_cast<std::ptrdiff_t>(i);
        delayed_texts.erase(delayed_texts.begin() + at);
        delayed_colours.erase(delayed_colours.begin() + at);
        delayed_delays.erase(delayed_delays.begin() + at);
        display_message(text, line_colour);
    }
    log_scroll = std::max(log_scroll - log_scroll_fall * t, 0.0f);
}

void qorUI_manager::update_input(Ui_input_source& source, float t) {
    // 1. A fresh frame of events.
    input_stop = 0;
    tooltip_shown_this_frame = 0;
    if (qorWidget_base* top = top_root()) top->clear_events();

    // 2. The push against the screen edges, from last frame's movement.
    int moved_x = 0, moved_y = 0;
    source.mouse_moved(moved_x, moved_y);
    push_x = 0;
    push_y = 0;
    if ((mouse_x <= left_edge && moved_x < 0) || (mouse_x >= right_edge && moved_x > 0)) {
        push_x = moved_x;
        push_sum_x += moved_x;
    } else if (mouse_x > left_edge && mouse_x < right_edge) {
        push_sum_x = 0;
    }
    if ((mouse_y <= bottom_edge && moved_y > 0) || (mouse_y >= top_edge && moved_y < 0)) {
        push_y = -moved_y;
        push_sum_y -= moved_y;
    } else if (mouse_y > bottom_edge && mouse_y < top_edge) {
        push_sum_y = 0;
    }

    // 3. The buffered mouse events; a record the read leaves unwritten is an x movement of 0.
    static platform::Mouse_event_record buffer_[platform::mouse_buffer_size];
    std::memset(static_cast<void*>(buffer_), 0, sizeof buffer_);
    int count = platform::mouse_buffer_size;
    source.read_mouse_events(buffer_, count);
    count = std::clamp(count, 0, platform::mouse_buffer_size);
    wheel_sum = 0;

    // 4. The cursor.
    int width = 0, height = 0;
    source.client_size(width, height);
    if (width > 0 && height > 0) {
        screen_width = width;
        screen_height = height;
    }
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    previous_mouse_x = mouse_x;
    previous_mouse_y = mouse_y;
    previous_cursor_x = cursor_x;
    previous_cursor_y = cursor_y;
    auto read_cursor = [&] {
        source.cursor_position(cursor_x, cursor_y);
        mouse_x = static_cast<float>(cursor_x) / w;
        mouse_y = (1.0f - static_cast<float>(cursor_y) / h) * ui_height;
    };
    read_cursor();
    send_move();

    // 5. The events in order, until a widget stops the dispatch.
    int since_x = 0, since_y = 0, frame_x = 0, frame_y = 0;
    for (int i = 0; i < count && !input_stop; ++i) {
        const platform::Mouse_event_record& r = buffer_[i];
        switch (r.kind) {
        case platform::Mouse_event_record::x_axis:
            since_x += r.data;
            frame_x += r.data;
            break;
        case platform::Mouse_event_record::y_axis:
            since_y += r.data;
            frame_y += r.data;
            break;
        case platform::Mouse_event_record::wheel:
            wheel_sum += r.data;
            break;
        case platform::Mouse_event_record::button: {
            if (since_x != 0 || since_y != 0) {
                send_move();
                since_x = since_y = 0;
            }
            if (r.button_index < 0 || r.button_index > 2) break;
            const Button_events& b = button_events[r.button_index];
            if (r.data & 0x80) {
                // The press alone, then the double click right after it: a widget that answers a press
                // (a text box taking the focus, a scroll bar's grip) sees the press whatever came before.
                qorTimer& timer = click_timers[r.button_index];
                const bool double_click = timer.get_elapsed_time() < double_click_time;
                if (!double_click) timer.restart();
                if (send(b.pressed)) source.key_consumed(key_mouse_left + r.button_index);
                if (double_click && !input_stop) send(b.double_click);
            } else {
                send(b.released);
            }
            break;
        }
        }
    }

    // 6. The controller: the right stick steers the cursor, the triggers and A click.
    bool stick_moved = false;
    if (source.gamepad_answers()) {
        int sx = 0, sy = 0;
        source.right_stick(sx, sy);
        if (sx != 0 || sy != 0) {
            const float sensitivity = source.mouse_sensitivity();
            const int dx = static_cast<int>(sensitivity * static_cast<float>(sx) / stick_pixels_divisor);
            const int dy = -static_cast<int>(sensitivity * static_cast<float>(sy) / stick_pixels_divisor);
            since_x += dx;
            frame_x += dx;
            since_y += dy;
            frame_y += dy;
            stick_moved = true;
        }
        const bool right_trigger = source.key_down(key_right_trigger);
        if (right_trigger && !source.trigger_clicking(0)) {
            if (send(ui_left_pressed)) source.key_consumed(key_right_trigger);
            source.set_trigger_clicking(0, true);
        } else if (!right_trigger && source.trigger_clicking(0)) {
            send(ui_left_released);
            source.set_trigger_clicking(0, false);
        }
        const bool left_trigger = source.key_down(key_left_trigger);
        if (left_trigger && !source.trigger_clicking(1)) {
            if (send(ui_right_pressed)) source.key_consumed(key_left_trigger);
            source.set_trigger_clicking(1, true);
        } else if (!left_trigger && source.trigger_clicking(1)) {
            send(ui_right_released);
            source.set_trigger_clicking(1, false);
        }
        if (source.key_went_down(key_gamepad_a) && send(ui_left_pressed)) source.key_consumed(key_gamepad_a);
        if (source.key_released(key_gamepad_a)) send(ui_left_released);
    }

    // 7. The frame's movement, for the input update and next frame's edge push.
    source.set_mouse_moved(frame_x, frame_y);

    // 8. The last movement, and the cursor after it.
    if (!input_stop && (since_x != 0 || since_y != 0 || stick_moved)) send_move();
    if (stick_moved) {
        // Kept on the client area: the stick cannot push the cursor off the screen.
        mouse_x = std::clamp(mouse_x + static_cast<float>(frame_x) / w, 0.0f, 1.0f);
        mouse_y = std::clamp(mouse_y - static_cast<float>(frame_y) / h, 0.0f, ui_height);
        cursor_x = static_cast<int>(mouse_x * w);
        cursor_y = static_cast<int>((ui_height - mouse_y) * h / ui_height);
        source.set_cursor_position(cursor_x, cursor_y);
    } else {
        read_cursor();
    }

    // 9. The input method follows the text-entry flag.
    if (ime_enabled && !source.text_input())
        source.set_text_input(true);
    else if (!ime_enabled && source.text_input())
        source.set_text_input(false);

    // 10. A character handed over by itself, then what was typed, in its order.
    if (focused && typed_character >= 0) send(ui_typed_characters);
    send_typed_input(source.take_typed_input());
    // 11-14.
    // A root's update may add or remove roots.
    for (std::size_t i = 0; i < roots.size(); ++i)
        roots[i]->update();
    update_timers(t);
    if (close_top_root) close_top_root_widget();
    if (screen_text_running && screen_text_timer.get_elapsed_time() > 0) {
        screen_text_running = false;
        show_screen_text(qorString(), screen_text_colour, 0.0f);
    }
}
