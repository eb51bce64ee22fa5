// Window 6: the campaign map. Its frame reads the map screen's input, opens the other screens and
// advances the campaign (Game::update_campaign_map); the bar along the bottom holds the screen buttons
// and the time of day and date.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/core/qorString.h"
#include "qor/render/qorCamera.h"

#include <cstdint>

class Game;
struct Map_track;
class qorBoard_widget;
class qorPopup;
class qorScene_widget;
class qorSimple_button;
class qorText_box_simple;
class qorWidget_base;

// The tooltip lines of a track as a reader of the given tracking skill reads it: the kind, then from
// skill 2 its age and size in ranges that narrow with the skill, from skill 4 the kind of party.
void add_track_tooltip_lines(const Game& game, const Map_track& track, int tracking_skill);

// The time-of-day key of an hour of the day (0 <= h < 24): "ui_midnight" ... "ui_evening".
const char* time_of_day_key(float hour);

class Map_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    qorScene_widget* scene_widget = nullptr;
    qorBoard_widget* bar = nullptr;
    qorSimple_button* reports_button = nullptr;
    qorSimple_button* party_button = nullptr;
    qorSimple_button* inventory_button = nullptr;
    qorSimple_button* character_button = nullptr;
    qorSimple_button* terrain_button = nullptr; // edit mode only
    qorSimple_button* camp_button = nullptr;
    qorSimple_button* quests_button = nullptr;
    qorWidget_base* paused_label = nullptr;
    qorWidget_base* cancel_wait_label = nullptr;
    qorWidget_base* time_label = nullptr;
    qorWidget_base* date_label = nullptr;
    qorText_box_simple* command_box = nullptr;
    qorWidget_base* command_caption = nullptr;
    qorString command_text;
    qorString time_text;
    std::int32_t shown_hour = -1;
    std::int32_t seen_screen_size[2] = {};
    // The map view's camera (kept over closes, not saved).
    float camera_target[4] = {};
    float camera_velocity[4] = {};
    float yaw = 0.0f;
    float pitch = 1.0f;
    float zoom = 5.0f;
    qorCamera map_camera;
    float pan_velocity[2] = {};
    float yaw_velocity = 0.0f;
    float zoom_velocity = 0.0f;
    float party_tooltip_time = 0.0f;
    float list_tooltip_time = 0.0f;
    std::uint8_t mouse_moved = 0; // sideways since the right button went down: a drag, not a click
    std::int32_t party_list_mode = -1;
    std::int32_t party_list_subject = -1;
    std::int32_t list_selected_row = -1; // of the Game's list rows, under the mouse
    // The subject and selected row the shown list was built for.
    std::int32_t list_shown_subject = -1;
    std::int32_t list_shown_selection = -1;
    std::uint8_t cursor_dirty = 1;
    // A stereo display draws the cursor as a mesh in the UI; this platform has none, tests set it.
    std::uint8_t stereo_display = 0;
    std::int32_t cursor_screen_size[2] = {}; // the screen the cursor mesh was made for
    // What the cursor hovers: the last tooltip subject, and the picked entity of this frame.
    std::int32_t tooltip_type = -1;
    std::int32_t tooltip_index = -1;
    std::int32_t hovered_kind = 0; // 0 none, else the entity's pick kind
    std::int32_t hovered_id = -1;
    std::int32_t ground_face = -1;
    std::int32_t hovered_track = -1;
    float ground_point[3] = {};

    Map_window();

    void close() override;
    void build() override;
    void update(float dt) override;
    void save_state(qorIO_Stream& stream) override;
    // Floats that are no numbers keep the values the window was made with.
    void load_state(qorIO_Stream& stream) override;
    bool closes_lower_windows() const override { return true; }

    void open_command_line();
    void set_up_map_shadows();

    // The map camera: keys, stick, wheel and screen edges move it; it follows the tracked party.
    void handle_camera_keys(float dt);
    void update_camera(float dt);
    // What lies under the mouse, its tooltip, and the orders a left click gives the main party.
    void update_cursor();
    // type 0 nothing (index the ground face), 1 a party, 2 another pickable entity, 3 a track.
    void show_map_tooltip(int type, int index);
    // The lines a hovered track shows, as much as the player's tracking skill reads from it.
    void show_track_tooltip(int index);
    // Builds or refreshes the open list (the context menu or the overlapping parties) for the subject;
    // -1 only clears it.
    void show_party_list(int subject);
    // The compass in front of the camera.
    void place_compass();
    // Edit mode's Ctrl+E switch: the main party's position on the debug text every frame.
    void print_position(Game& game);

  private:
    void update_cursor_mesh();
    // Picks what lies under the mouse, opens a list, shows the tooltip and gives the click's order.
    void pick_under_cursor(Game& game, bool left_click);
    // The open list under the mouse; true when it acted or closed this frame.
    void update_party_list(bool left_click);
    void close_party_list();
    void update_time_labels();
    // True when the frame ends here.
    bool update_command_line();
    void hide_command_line();
    // Sets the window's return window and open mode and switches to it.
    void open_window(int id, int mode = 0);
};
