// Window 4, the main menu: the start of a tutorial, a new game, a saved game, multiplayer, a custom
// battle, the options, the credits and the way out, with the program's and the module's versions, over
// the module's start presentation and either a live scene the module chooses or a background picture.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/render/qorCamera.h"
#include "qor/ui/Presentation_runtime.h"

#include <cstdint>

class qorPopup;
class qorScene_widget;
class qorSimple_button;
class qorWidget_base;

// The program's version, shown as "0.8".
constexpr int program_version_major = 0;
constexpr int program_version_minor = 8;
// The main menu's music.
constexpr std::uint32_t music_situation_main_menu = 0x400000;

class Initial_window : public Game_window {
  public:
    // The UI screen's widgets from the build to the next clear; a button the module leaves out is null.
    qorPopup* root = nullptr;
    Presentation_runtime runtime;
    qorWidget_base* background = nullptr;
    std::uint8_t scene_started = 0; // a module scene runs behind the menu
    // The running mission's scene over the whole screen, seen through the mission's scripted camera;
    // null when the menu shows a picture.
    qorScene_widget* scene_view = nullptr;
    qorCamera menu_camera;
    qorSimple_button* tutorial_button = nullptr;
    qorSimple_button* new_game_button = nullptr;
    qorSimple_button* multiplayer_button = nullptr;
    qorSimple_button* load_game_button = nullptr;
    qorSimple_button* custom_battle_button = nullptr;
    qorSimple_button* options_button = nullptr;
    qorSimple_button* credits_button = nullptr;
    qorSimple_button* quit_button = nullptr;
    qorWidget_base* version_label = nullptr;
    qorWidget_base* module_version_label = nullptr;
    qorWidget_base* logo = nullptr;
    std::int32_t new_game_slot = -1; // the first save slot without a file, -1 when all nine exist
    bool background_reported = false;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

  private:
    // The scene widget over the whole screen, its camera at the scripted camera's frame.
    void add_scene_view();
    // The module's script chooses a scene and a template; their mission starts behind the menu.
    void start_menu_scene();
};

// "%d.%d%d%d" of a module version, or "%d.%d" when its last two digits are 0.
qorString module_version_text(int version);
