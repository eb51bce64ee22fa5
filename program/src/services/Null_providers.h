// The providers of a run without the program above the shell (headless, tests): each method does what
// the program does when there is nothing of that kind. A test that needs one behaviour derives from the
// null provider and overrides that method.
#pragma once

#include "program/src/services/Program_context.h"

class Null_sound_service : public Sound_service {
  public:
    void sound_update(float dt) override;
    void close_sound() override;
    void init_sound() override;
};

class Null_achievement_service : public Achievement_service {
  public:
    void start_achievements() override;
    void run_achievement_callbacks() override;
    void shutdown_achievements() override;
    void unlock_achievement(int achievement) override;
};

class Null_edit_mode_service : public Edit_mode_service {
  public:
    void update_edit_mode_dialogs() override;
    void open_debug_window() override;
    void choose_debug_folder() override;
    void reload_animation_actions() override;
};

class Null_dialog_service : public Dialog_service {
  public:
    int language_question() override; // 0: the start goes on
    bool device_settings_dialog(CD3DApplication& application, Device_settings& windowed_settings,
                                Device_settings& fullscreen_settings, bool& windowed) override; // false
};

class Null_physics_service : public Physics_service {
  public:
    void init_physics() override;
    void shutdown_physics() override;
};

// The machine's own answers; no report and no graphics defaults.
class Null_system_service : public System_service {
  public:
    std::uint64_t process_affinity_mask() override; // system_affinity_mask()
    int user_locale() override;                     // environment_locale()
    std::string build_system_report() override;     // empty
    void apply_graphics_defaults(Config& options, bool full) override;
};

// No module: an empty name, none exists, none can be chosen, no data to restore.
class Null_module_service : public Module_service {
  public:
    const char* module_name() override;
    bool module_exists(const char* name) override;
    bool set_current_module(const char* name) override;
    void free_module_tables() override;
    bool restore_module_data() override;
};

// No language tables; no templates can be written.
class Null_language_service : public Language_service {
  public:
    void set_language(const char* code) override;
    void load_language_files(const char* base) override;
    void reload_language_tables() override;
    bool export_language_templates(bool mark_untranslated, std::string& failed_files) override;
};

// No input devices: no key is down, there is no gamepad.
class Null_input_service : public Input_service {
  public:
    void input_update(float dt) override;
    bool key_down(int key_code) override;
    bool key_pressed(int key_code) override;
    bool gamepad_poll() override;
    void gamepad_update_vibration() override;
};
