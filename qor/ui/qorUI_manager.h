// The single owner of the UI's widget trees and of what the UI draws outside them: focus, mouse
// position, tooltip state, the on-screen message log with its history, queue and delayed messages.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorMesh;
class qorWidget_base;

constexpr int ui_max_tooltip_lines = 80;
constexpr int ui_message_lines = 32;
constexpr int ui_pending_messages = 32;
constexpr int ui_message_history = 100;
constexpr int ui_message_line_bytes = 80;

// Alpha of a log line of the given age: opaque (254) for 6 s, then fading until 10 s.
int message_line_alpha(float age);

class qorUI_manager {
  public:
    std::vector<qorWidget_base*> roots; // owned; the last is the topmost
    qorWidget_base* focused = nullptr;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    float aspect_height = 0.75f;
    qorTimer click_timers[3];
    int screen_width = 1024, screen_height = 768;
    float screen_ratio = 1.0f; // (height / width) / 0.75
    std::uint8_t cursor_visible = 1;
    qorMesh* cursor_mesh = nullptr;
    float cursor_depth = -1.0f;
    qorMesh* tooltip_mesh = nullptr; // owned; none when no tooltip is shown
    qorTimer tooltip_timer;
    qorString tooltip_lines[ui_max_tooltip_lines];
    std::uint8_t tooltip_centred[ui_max_tooltip_lines] = {};
    float tooltip_sizes[ui_max_tooltip_lines] = {};
    std::uint32_t tooltip_colours[ui_max_tooltip_lines] = {};
    int tooltip_line_count = 0;
    float tooltip_widest = 0.0f;
    float tooltip_left_edge = -0.03f;
    int tooltip_panel_state = -1;
    std::uint32_t tooltip_panel_colour = 0xff101010;
    int tooltip_shown_this_frame = 0;
    float tooltip_x = 0.0f, tooltip_y = 0.0f, tooltip_scale = 1.0f;
    std::uint8_t tooltip_corrected = 0;
    float tooltip_line_y = 0.0f;
    float label_y = 0.0f;
    std::uint8_t input_stop = 0;
    std::uint8_t close_top_root = 0;
    int click_sound = -1;
    std::uint8_t scaled_layout_option = 1;
    std::uint8_t scaled_layout_force = 0;
    std::uint8_t wide_layout_option = 0;
    std::uint8_t ime_enabled = 0;
    int pending_key_count = -1;
    // Message log: a ring of 32 lines, the newest at newest_line.
    float log_scroll = 0.0f;
    int newest_line = 0;
    qorString log_texts[ui_message_lines];
    float log_ages[ui_message_lines];
    float log_heights[ui_message_lines];
    std::uint32_t log_colours[ui_message_lines] = {};
    int pending_count = 0;
    int pending_first = 0;
    qorString pending_texts[ui_pending_messages];
    std::uint32_t pending_colours[ui_pending_messages] = {};
    std::vector<qorString> history;
    std::vector<qorString> delayed_texts;
    std::vector<std::uint32_t> delayed_colours;
    std::vector<float> delayed_delays;
    bool ui_enabled = false;

    qorUI_manager();
    ~qorUI_manager();
    qorUI_manager(const qorUI_manager&) = delete;
    qorUI_manager& operator=(const qorUI_manager&) = delete;

    // Run at every window switch: drops every widget tree, the tooltip and the cursor mesh.
    void clear_screen();
    void add_root(qorWidget_base* widget) { roots.push_back(widget); }
    qorWidget_base* top_root() const { return roots.empty() ? nullptr : roots.back(); }
    // Deletes the topmost root and forgets it.
    void delete_top_root();
    // Clears the focus and tooltip pointers that name a widget being deleted.
    void forget_widget(const qorWidget_base* widget);

    void reset_tooltip(qorMesh* mesh, bool clear_lines);
    // Mode 0 place, 1 with the scaled-layout correction, 2 keeping the previous correction.
    void set_tooltip_position(float x, float y, int mode);
    bool is_scaled_layout() const;
    void play_click_sound() const;
    void show_cursor(bool visible) { cursor_visible = visible ? 1 : 0; }
    void set_cursor_mesh(qorMesh* mesh);

    void display_message(const qorString& text, std::uint32_t line_colour, bool no_hook = false);
    void queue_message(const qorString& text, std::uint32_t line_colour);
    void flush_queued_messages();
    void add_delayed_message(const qorString& text, std::uint32_t line_colour, float delay);
    void clear_message_log();
    // Ages the log lines and delayed messages by the frame time; lets the scroll offset fall.
    void age_messages(float frame_time);

  private:
    void display_line(const char* text, int length, std::uint32_t line_colour);
};

// Made before the user options: its construction reads none.
extern qorUI_manager UI_manager;
