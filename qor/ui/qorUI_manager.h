// The single owner of the UI's widget trees and of what the UI draws outside them: focus, mouse
// position, tooltip state, the on-screen message log with its history, queue and delayed messages.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qorMesh;
class qorMeta_mesh;
class qorScrollable_widget;
class qorWidget_base;
class Ui_input_source;

constexpr int ui_max_tooltip_lines = 80;
constexpr int ui_message_lines = 32;
constexpr int ui_pending_messages = 32;
constexpr int ui_message_history = 100;
constexpr int ui_message_line_bytes = 80;
constexpr int ui_animation_clock_count = 32;
constexpr int ui_ime_buffer_units = 50;
constexpr int ui_frame_time_samples = 25;

// Alpha of a log line of the given age: opaque (254) for 6 s, then fading until 10 s.
int message_line_alpha(float age);

class qorUI_manager {
  public:
    std::vector<qorWidget_base*> roots; // owned; the last is the topmost
    qorWidget_base* focused = nullptr;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    float previous_mouse_x = 0.0f, previous_mouse_y = 0.0f;
    int cursor_x = 0, cursor_y = 0; // client pixels
    int previous_cursor_x = 0, previous_cursor_y = 0;
    int push_x = 0, push_y = 0; // this frame's push against the left/right and bottom/top edges
    int push_sum_x = 0, push_sum_y = 0;
    // The widget trees; the log and screen text; the tooltip, label and cursor.
    Render_context main_context, log_context, overlay_context;
    // A root drawn after a lower root's 3D view or scroll area (a question over a preview) takes the next
    // of these, listed after that view, so it stays on top of it; grown as roots stack up.
    std::vector<std::unique_ptr<Render_context>> upper_contexts;
    qorCamera overlay_camera;
    float aspect_height = 0.75f;
    qorTimer click_timers[3];
    int screen_width = 1024, screen_height = 768;
    float screen_ratio = 1.0f; // (height / width) / 0.75
    std::uint8_t cursor_visible = 1;
    std::uint8_t device_cursor = 0; // the window keeps the system cursor centred (mouse look)
    qorMesh* cursor_mesh = nullptr;
    std::uint8_t cursor_mesh_hidden = 0; // the player's switch (Ctrl+O in a battle): no cursor mesh drawn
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
    // The corners around the panel: white unless a screen colours the frame (the map, by relation).
    std::uint32_t tooltip_frame_colour = 0xffffffff;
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
    std::uint8_t ime_enabled = 0; // a text box is editing: the input method is on
    int pending_key_count = -1;
    int typed_character = -1; // the character the focused widget is handed with 0x1000, -1 none
    // Typed text handed with 0x1000, as UTF-16 units up to the first 0; the text box empties it.
    std::uint16_t ime_buffer[ui_ime_buffer_units] = {};
    int wheel_sum = 0; // this frame's wheel movement
    float animation_clocks[ui_animation_clock_count] = {};
    float fade = 0.0f;
    // Message log: a ring of 32 lines, the newest at newest_line.
    float log_scroll = 0.0f;
    int newest_line = 0;
    qorString log_texts[ui_message_lines];
    qorMeta_mesh* log_meshes[ui_message_lines] = {}; // the text
    qorMesh* log_backings[ui_message_lines] = {};    // its shadow
    float log_ages[ui_message_lines];
    float log_heights[ui_message_lines];
    std::uint32_t log_colours[ui_message_lines] = {};
    std::mutex pending_lock;
    int pending_count = 0;
    int pending_first = 0;
    qorString pending_texts[ui_pending_messages];
    std::uint32_t pending_colours[ui_pending_messages] = {};
    std::vector<qorString> history;
    std::vector<qorString> delayed_texts;
    std::vector<std::uint32_t> delayed_colours;
    std::vector<float> delayed_delays;
    bool ui_enabled = false;
    std::uint8_t render_flag_512 = 0, render_flag_256 = 0;
    // Tooltip panel and corners, label, screen text, frame-time graph.
    qorMesh* tooltip_panel = nullptr;
    qorMesh* tooltip_corners[4] = {};
    qorMesh* label_mesh = nullptr;
    qorMesh* label_quad = nullptr;
    // A small list of text lines (the map's context menu); none when no list is shown.
    qorMesh* list_mesh = nullptr;
    float list_line_y = 0.0f;
    float list_x = 0.0f, list_y = 0.0f;
    float label_x = 0.0f, label_pos_y = 0.0f;
    // A darkening plane over the whole screen that scripts switch on and off; null when off.
    qorMesh* screen_plane = nullptr;
    qorMesh* screen_text_quad = nullptr;
    qorMesh* screen_text_mesh = nullptr;
    std::uint8_t screen_text_visible = 0;
    float screen_text_x = 0.5f, screen_text_y = 0.65f;
    float screen_text_size_x = 0.017f, screen_text_size_y = 0.017f;
    int screen_text_centred = 0;
    qorTimer screen_text_timer;
    bool screen_text_running = false;
    qorString screen_text;
    std::uint32_t screen_text_colour = 0;
    float screen_text_built_x = -1.0f, screen_text_built_y = -1.0f;
    // The ping graph: a ring of the local player's pings (ms, the oldest at the index), drawn while the
    // "show_ping_samples" switch is on, its height stretched by 1 + ping_graph_scale (keys 2 and 6).
    float frame_time_samples[ui_frame_time_samples] = {};
    int frame_time_index = 0;
    float ping_graph_scale = 0.0f;
    qorMesh* frame_time_graph = nullptr;
    // Scroll areas met while the roots draw, with their depth and the clip they were met in: each
    // draws its own context once the roots (or the area holding it) are done, so that context is
    // listed after the one it sits on and its content is drawn over it.
    struct Pending_scroll_area {
        qorScrollable_widget* area;
        float depth;
        float clip[4]; // min x, min y, max x, max y
    };
    std::vector<Pending_scroll_area> scroll_areas_to_draw;
    std::uint8_t drawing_roots = 0;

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
    // How many times the layout's width the screen is while the scaled layout holds (at least 1); 1 when
    // it does not.
    float layout_widening() const;
    // A screen x (0..1) in the layout's x: on a scaled layout the UI's 0..1 is the middle of the screen.
    float layout_x(float x) const;
    // Half the width and height of the UI plane the main camera shows.
    void camera_half_extents(float& half_x, float& half_y) const;
    void play_click_sound() const;
    // Stores the flag and passes it on to the system cursor.
    void show_cursor(bool visible);
    void reapply_cursor_visibility();
    void set_cursor_mesh(qorMesh* mesh);

    void display_message(const qorString& text, std::uint32_t line_colour, bool no_hook = false);
    // Any thread may queue; the frame flushes on the main thread.
    void queue_message(const qorString& text, std::uint32_t line_colour);
    void flush_queued_messages();
    void add_delayed_message(const qorString& text, std::uint32_t line_colour, float delay);
    void clear_message_log();

    // Once a frame before the input devices update: the mouse's buffered events, the cursor and the
    // controller become widget events; the widgets update; timers, delayed messages and the screen
    // text run; a root that asked to close goes.
    void update_input(Ui_input_source& source, float frame_time);
    // Advances the animation clocks, the fade, the delayed messages and the log's ages and scroll.
    void update_timers(float frame_time);
    // Tells the focused widget (and the top root) and deletes the topmost root.
    void close_top_root_widget();
    // To the focused widget, and on to the top root when there is none or handling cleared the focus;
    // whether the widget that got it consumed it.
    bool send(unsigned events);
    // A move goes straight to the top root unless a scroll bar has the focus.
    void send_move();
    // The frame's typed input to the focused widget, one 0x1000 an entry in the order typed while a
    // widget has the focus: a run of text in the input-method buffer (the character 0), an editing key
    // (Backspace 8, Enter 13, Escape 27) as the character with the buffer empty.
    void send_typed_input(const std::u16string& typed);

    // Lays the text out centred (flag centred) at the screen-text position; rebuilt only when the
    // text, colour or size changed. Cleared after the given seconds when positive.
    void show_screen_text(const qorString& text, std::uint32_t text_colour, float seconds);
    // Shows "white_plane" over the screen in 0xAA000000, or empties the plane.
    void set_screen_plane(bool shown);
    void add_tooltip_line(const qorString& text, float size, std::uint32_t line_colour, bool centred);
    // One line under the last of the list, left-aligned; the list mesh is made on the first line.
    void add_list_line(const qorString& text, float size, std::uint32_t line_colour);
    // x is kept in 0.05..0.95 and the list's box inside the screen.
    void set_list_position(float x, float y);
    void delete_list();
    // The list's box on the screen, a point when it has no glyphs (false when no list is shown).
    bool list_box(float& min_x, float& min_y, float& max_x, float& max_y);
    void show_label(const qorString& text, float size, std::uint32_t text_colour);
    void set_label_position(float x, float y);
    void build_tooltip_frame();
    void build_label_quad();
    // Puts the sample in place of the oldest one.
    void add_frame_time_sample(float sample);
    void draw_frame_time_graph();
    // Draws the widget trees and the overlays into the UI's render contexts.
    void render();
    // Forgets every material its meshes and widgets name, without counting, and lets go of the copies
    // of pack meshes it keeps: the resources are gone.
    void drop_material_links();

  private:
    // All of clear_screen but taking the scaled-layout option.
    void clear_widgets_and_overlays();
    // x moved for the scaled layout: the UI's 0..1 stays centred on a wide screen.
    float scaled_x(float x) const;
    void render_message_log(float& depth);
    // Moves a tooltip whose text box is lo..hi so that its panel and corner pieces stay on screen too.
    void keep_tooltip_frame_on_screen(qorVector lo, qorVector hi, float& x, float& y);
    // Draws the scroll areas met while the roots drew, each into its own context.
    void draw_pending_scroll_areas();
    void rebuild_screen_text();
    void lay_out_log_line(int line);
    // Re-lays every stored tooltip line onto a new mesh (the left edge moved).
    void relay_tooltip();
    void display_line(const char* text, int length, std::uint32_t line_colour);
};

// An orthographic camera looking down from z 400 at the UI point (centre x, centre y).
void set_ui_camera(qorCamera& camera, float centre_x, float centre_y, float half_x, float half_y, float near,
                   float far);

extern qorUI_manager& UI_manager; // the interface of one run: made and ended with the program's context

class Context_part;
// The part of the program's context that holds the UI manager and the presentation in use; a part whose
// objects hold the UI's widgets is made after it.
Context_part& user_interface_part();
