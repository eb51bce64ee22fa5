// The game's screens: every full-screen or modal window is a Game_window, created once at start-up and
// kept in the window manager's table by its id; the id on top of the window stack is the current
// window, whose update drives the frame.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <deque>
#include <vector>

class qorIO_Stream;

// The ids scripts and windows name.
enum Window_id : int {
    window_question = 0,
    window_selection = 1,
    window_starting = 2,
    window_loading = 3,
    window_initial = 4,
    window_escape = 5,
    window_map = 6,
    window_inventory = 7,
    window_party = 8,
    window_quests = 9,
    window_tactical = 10,
    window_character = 11,
    window_conversation = 12,
    window_options = 13,
    window_graphics_options = 14,
    window_controls = 15,
    window_load_save = 16,
    window_terrain_gen = 17,
    window_menu = 18,
    window_stats = 19,
    window_game_log = 20,
    window_notes = 21,
    window_presentation = 22,
    window_credits = 23,
    window_profile = 25,
    window_multiplayer_client = 26,
    window_multiplayer_server = 27,
    window_banner_selection = 28,
    window_quick_battle = 29,
    window_group = 30,
    window_face_gen = 31,
    window_table_size = 32
};

// A window left with this return window goes through the pending-action dispatcher.
constexpr int NO_RETURN_WINDOW = 100;

class Game_window {
  public:
    std::int32_t open_mode = 0;      // what the opener asks the window to show
    std::int32_t state = 99;         // the window's own
    std::int32_t tutorial_mark = 99; // 99 as made; a campaign start clears it unless the tutorial is skipped
    std::int32_t subject_party = -1;
    std::int32_t subject_troop = -1;
    std::int32_t return_window = NO_RETURN_WINDOW;
    qorString text;
    qorString second_text;

    Game_window() = default;
    virtual ~Game_window() = default;
    Game_window(const Game_window&) = delete;
    Game_window& operator=(const Game_window&) = delete;

    // Taken off the stack.
    virtual void close() {}
    virtual void reserved(int) {}
    // Pushed: makes the widgets.
    virtual void build() {}
    // On top again after a modal window above it went.
    virtual void refresh() {}
    virtual void update(float /*dt*/) {}
    virtual void notify() {}
    virtual void save_state(qorIO_Stream&) {}
    virtual void load_state(qorIO_Stream&) {}
    // Whether opening it closes every window on the stack (false for the modal windows).
    virtual bool closes_lower_windows() const = 0;
    virtual bool shows_mouse_cursor() const { return true; }
};

// The close most full screens share.
void close_and_clear_screen();

class Window_manager {
  public:
    Game_window* windows[window_table_size] = {};
    std::deque<std::int32_t> window_stack; // back = current

    Window_manager() = default;
    ~Window_manager();
    Window_manager(const Window_manager&) = delete;
    Window_manager& operator=(const Window_manager&) = delete;

    // The usual way to open a window: a full screen closes the stack top first and clears the screen
    // once; any switch stops the presentation in use. A null slot: a warning naming the id, nothing
    // changes.
    void switch_to_window(int id);
    void push_window(int id);
    // A modal window takes itself away; the one below is refreshed and decides the cursor.
    void pop_window();
    // open_mode 0 and state 99 for every window of the table.
    void reset_windows();
    // The window on top, -1 / null while the stack is empty.
    int current_window_id() const { return window_stack.empty() ? -1 : window_stack.back(); }
    Game_window* current_window() const;
    Game_window* window(int id) const;
    // Runs the current window's frame.
    void update_current_window(float dt);
    // Every window deleted, the stack emptied (at exit and in tests).
    void delete_all_windows();
};

extern Window_manager& window_manager; // the windows of one run: made and ended with the program's context

// Fills the table with every window built so far (null slots stay null). The terrain generator (17) is
// edit mode's, which the screens do not link: its provider makes it (none without edit mode).
void create_all_windows();
// The ids of the table's windows, from the lowest.
std::vector<int> window_table_ids();
