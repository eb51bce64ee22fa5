// Window 10: the screen of a running mission. Its frame drives the whole battle (time scale, input,
// orders, the mission frame, camera and HUD, presentations over the battle, the keys that leave or open
// other screens) and decides what comes when the mission ends. The fields the camera, input, order,
// prompt and HUD work share are its Battle_screen record.
#pragma once

#include "program/src/missions/Battle_screen.h"
#include "program/src/screens/Game_window.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <vector>

class Presentation_runtime;
class qorContainer_widget;
class qorPopup;
class qorProgressbar_widget;
class qorScene_widget;
class qorWidget_base;

// Whether the battle screen is the current window with its order panel open.
bool tactical_order_panel_shown();

// The presentation record's flags the battle screen reads: one that leaves the mouse to the battle, and
// one that stays when another presentation starts.
inline constexpr std::uint32_t presentation_no_mouse = 0x1;
inline constexpr std::uint32_t presentation_stays = 0x2;

// Every shadow copy is the text's own widget drawn black behind it.
struct Shadowed_text {
    qorWidget_base* text = nullptr;
    qorWidget_base* shadow = nullptr;
};

class Tactical_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    std::vector<Presentation_runtime*> presentations; // owned, in the order they were started
    qorScene_widget* scene_widget = nullptr;
    Shadowed_text notification;
    std::int32_t notification_seconds = -1;
    Shadowed_text watching;
    std::int32_t watching_agent = -1;
    qorProgressbar_widget* use_progress_bar = nullptr;
    qorProgressbar_widget* target_health_bar = nullptr;
    float reticule_alphas[7] = {};
    Shadowed_text gold;
    qorWidget_base* gold_icon = nullptr;
    std::int32_t gold_shown = -1;
    Shadowed_text ammo;
    qorContainer_widget* status_container = nullptr;
    qorWidget_base* player_panel = nullptr;
    qorWidget_base* horse_panel = nullptr;
    qorWidget_base* shield_status = nullptr;
    qorWidget_base* ammo_status = nullptr;
    qorWidget_base* player_health_bar = nullptr;
    qorWidget_base* horse_health_bar = nullptr;
    qorWidget_base* player_health_background = nullptr;
    qorWidget_base* horse_health_background = nullptr;
    qorWidget_base* placeholder_text = nullptr;
    qorWidget_base* ammo_ready_icon = nullptr;
    qorContainer_widget* orders_container = nullptr;
    qorWidget_base* order_labels[8] = {};
    // The HUD's values last shown (-1 or -2: not shown yet).
    float shown_player_health = -1.0f;
    float shown_horse_health = -1.0f;
    std::int32_t shown_ammo = -2;
    std::int32_t shown_shield = -2;
    std::int32_t shown_item_kind = -1;
    std::int32_t shown_shield_level = -1;
    qorCamera camera;
    Battle_screen screen;

    Tactical_window();
    ~Tactical_window() override;

    void close() override;
    void build() override;
    void update(float dt) override;
    void notify() override;
    bool closes_lower_windows() const override { return true; }
    bool shows_mouse_cursor() const override;

    // Whether a presentation over the battle takes the mouse (one without the no-mouse flag).
    bool presentation_takes_mouse() const;
    // The free camera over the middle of the playable rectangle, 10 m above the ground there.
    void reset_free_camera_position();
    // Edit mode on: the free camera at the player's head (else the middle of the scene), the selection
    // and the change flag start over, the edit overlays are made.
    void enter_edit_mode();
    // With on-demand textures, every mesh of the root's children asks for its textures; answers how many.
    int request_hud_textures();

  private:
    void build_hud();
    void release_presentations();
    // The presentations' frames; a finished one goes.
    void run_presentations();
    // Pending actions the battle serves; a screen opened marks the frame as switched.
    void serve_pending_actions();
    void start_presentation(int presentation);
    void handle_action_key(bool& inventory_requested);
    // The action key on a leave-area prompt: leave at once, refuse with enemies near, or ask.
    void handle_leave_area_key();
    // The checks of a mission going on; the first that holds acts.
    void check_screen_keys();
    void end_mission();
    // The spectator's "watching" line and the local player's gold.
    void update_watching_text(const Mission& mission);
    void update_gold_text();
    // The health bar of a prop the player aims at, and its end once the player looks elsewhere.
    void update_target_health(Mission& mission);
    // A multiplayer round's restart: the battle stands still while the next round's scene is pending,
    // then its mission starts in a fresh battle screen (true).
    void restart_round();
    bool change_scene();
    void apply_mission_camera();
    void fit_camera_to_window();
    // The HUD after the camera: health bars, the wielded item or its ammunition, the ready icon and the
    // shield's state; the use and target-health bars.
    void update_equipped_item_display();
    void update_progress_bars();
};

// The shield status's level 1-5 of its hit points (0 for a maximum of 0, -1 without a shield).
int shield_status_level(int hit_points, int maximum);

// Template triggers of the running mission with the event; answers the result register, cleared first.
std::int64_t run_mission_triggers(int event);
