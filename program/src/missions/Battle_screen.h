// What the battle screen shares with the camera, the input, the order panel, the action prompt and the
// HUD: the screen's own record (the window owns one; current_battle_screen reaches it), the one-instance
// values scripts and messages set for it. The window itself lives with the other screens; nothing here
// reaches it (the order panel's state comes through the UI provider).
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class Mission;
class qorContainer_widget;
class qorEntity;
class qorWidget_base;

// Kinds of the action prompt.
enum Prompt_kind : int {
    prompt_none = -1,
    prompt_agent = 1,
    prompt_item = 7,
    prompt_chest = 5,
    prompt_passage = 6,
    prompt_leave_area = 8,
    prompt_use = 9,
    prompt_use_destructible = 10,
};

// Chat line modes: 1 everyone, 2 the team, 3 the command line.
constexpr int chat_closed = 0;
constexpr int chat_command_line = 3;

struct Battle_screen {
    // The camera.
    float field_of_view = 75.0f; // degrees
    qorVector tracked_point{0.0f, 0.0f, 10.0f, 0.0f};
    qorVector free_camera_position{0.0f, 0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float pitch = -0.2f;
    float saved_yaw = 0.0f;
    float saved_pitch = -0.2f;
    float yaw_velocity = 0.0f;
    float pitch_velocity = 0.0f;
    std::int32_t spectator_mode = -1;
    std::int32_t followed_agent = -1;
    std::int32_t last_followed_agent = -1;
    std::int32_t requested_agent = -1;
    float camera_distance = 0.0f;
    qorVector smoothed_head_point{-1000000.0f, -1000000.0f, -1000000.0f, 0.0f}; // unset
    qorVector free_camera_velocity{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t smooth_camera = 0;
    std::uint8_t view_outfit = 0;
    // The followed agent's offsets: the extra distance behind it and the eye height above its feet.
    float extra_distance = 0.0f;
    float eye_height = 1.6f;
    // The eased tracked point of the third-person camera (unset: w 0).
    qorVector eased_tracked_point{0.0f, 0.0f, 0.0f, 0.0f};
    // The free camera's speed steps: the last movement-key release or E or C press.
    qorTimer speed_step_timer{application_clock};
    // The edit camera flies to this point while its timer reads below 0.
    qorVector fly_to_target{0.0f, 0.0f, 0.0f, 1.0f};
    qorTimer fly_to_timer{application_clock};
    // What the camera put out this frame, for the window's camera record and scene widget: the frame
    // (axis 2 points back from the view), the field of view in degrees and the near and far planes.
    qorFrame camera_frame;
    float camera_near = 0.03f;
    float camera_far = 2000.0f;
    // The zoom level of the zoom key (0..1); the scene widget's zoom value is 8 times it.
    float zoom_level = 0.0f;
    // The scene widget's focus value (0..1 of its far distance) the action prompt found: 0 unzoomed.
    float focus_value = 0.0f;
    // Set by the window each frame: a presentation takes the mouse.
    std::uint8_t mouse_taken = 0;
    // The window's root, where the chat line goes; null while the screen is not built.
    qorContainer_widget* hud_root = nullptr;
    qorWidget_base* chat_box = nullptr;
    qorWidget_base* chat_caption = nullptr;
    qorEntity* flag_entity = nullptr; // the order flag, not owned
    // The order panel.
    std::int32_t order_menu = -2; // -2 closed, -1 the top menu
    std::int32_t selected_label = -1;
    std::uint8_t order_refresh = 0;
    std::int32_t controller_selection = -1;
    std::uint8_t order_key = 0;
    std::uint8_t order_key_held_long = 0; // the hold has passed the flag's time
    qorTimer order_fade_timer{application_clock};
    qorTimer order_key_timer{application_clock};
    // The window's panel and its eight labels (null while the screen is not built), and the lines shown.
    qorContainer_widget* orders_container = nullptr;
    qorWidget_base* order_labels[8] = {};
    std::int32_t order_line_count = 0;
    // Placing the order flag: -2 while the player places it; the order it gives (-1 none); shown.
    std::int32_t order_flag_state = 0;
    std::int32_t chosen_order = -1;
    std::uint8_t order_flag_shown = 0;
    // The action prompt and the leave question's answer (-1 none, 0 leave).
    qorTimer prompt_timer{application_clock};
    std::int32_t prompt_kind = prompt_none;
    std::int32_t prompt_target = -1;
    std::uint8_t prompt_available = 0;
    std::int32_t leave_area_answer = -1;
    // The player's character: the maximum health when the screen last saw it, and whether it changed
    // while the screen was away.
    float saved_max_health = 0.0f;
    std::uint8_t character_changed = 0;
    // The edit mode (the Game's Edit_state holds the rest): on as this screen sees it, and the
    // terrain-changed flag (edited).
    std::uint8_t edit_mode = 0;
    std::uint8_t edited = 0;
    std::uint8_t edit_flags[2] = {};
    std::uint8_t hide_highlights = 0;
    float edit_camera_speed = 1.0f;
    std::int32_t hovered_object = -1; // the mission object under the mouse, -1 none
    std::int64_t label_time = 0;      // clock ticks of the last label refresh
    std::uint8_t labels_dirty = 0;    // the selection highlight is rebuilt
    std::uint8_t manipulating = 0;    // keys move, turn or scale the selection
    std::uint8_t space_was_down = 0;  // Space in the previous edit frame
    // The chat line.
    std::int32_t chat_mode = chat_closed;
    qorString chat_text;
    // The frame opened another screen.
    std::uint8_t switched = 0;
    std::uint8_t inventory_requested = 0;
    std::int32_t chest_troop = -1;

    // The state every mission start begins from (the window's notify).
    void reset_camera_and_input(float zoom_distance);
    // A finished mission or a shown prompt is forgotten (the window's build).
    void reset_for_build();
};

// What scripts, messages and other screens set for the battle screen: one record a battle.
struct Battle_screen_globals {
    std::uint8_t slow_motion = 0;
    std::uint8_t paused = 0;
    // The edit mode's leave question: -1 none, 0 save the edited scene and go on, else end the mission.
    std::int32_t end_request = -1;
    // The screen re-equips the player's agent at its next build (a mission start, a conversation, the
    // inventory).
    std::uint8_t reequip_player = 0;
    std::uint8_t status_shown = 1;
    std::uint8_t reticule_shown = 1;
    // Template triggers with event -8 run with it as parameter 1; -1 none.
    std::int32_t trigger_event_request = -1;
    std::int32_t object_used = -1; // the mission object whose use the player completed
    std::uint8_t screen_lock = 0;  // the screens the battle keys open stay shut
    std::uint8_t scene_change_pending = 0;
    qorTimer scene_change_timer{application_clock};
    std::uint8_t round_restart_request = 0;
    std::uint8_t prompt_refresh = 0; // the mission asks for the action prompt anew
    std::int32_t conversation_request = -1;
    float zoom_distance = 1.0f;     // the mission input's, 0.7..1.6
    std::uint8_t use_requested = 0; // the player holds the action key on a use prompt
    float scripted_zoom = 0.0f;     // where the zoom rests with the module's disable_zoom
    // The server's camera option: 0 and 1 watch anybody, 2 and 3 only the own team, 3 looks along
    // the watched agent.
    std::int32_t server_camera_option = 0;
};
// The running mission's record, which a new battle starts at its defaults; without a mission, the
// defaults (what is written there is gone at the next call).
Battle_screen_globals& battle_screen_globals();

// The record of the battle screen; the window registers its own.
Battle_screen& current_battle_screen();
void set_current_battle_screen(Battle_screen* screen);

// Scripts start placing the order flag, as the player's order-position key does; only while the battle
// screen is current with its order panel.
void start_order_flag_placement();

// Frame time of the battle: 0 paused, x 0.2 in slow motion and, outside multiplayer, the mission's
// time-speed factor (which may end its transition).
float scale_battle_frame_time(Mission& mission, float dt);

// The use progress of the player's agent (the frame's first step): the bar's value while a mission
// object with a use time is used, the completed object stored when its use timer passes 0, and the
// target-health display put out when its timer has run.
void update_use_progress(Mission& mission);

// What the action key does on a leave-area prompt.
enum class Leave_area : int { leave, refuse, ask };
// The nearest living enemy that is not a horse within 8 m refuses; a won battle, a non-battle template or
// mission flag 0x1 leaves at once.
Leave_area decide_leave_area(const Mission& mission);
