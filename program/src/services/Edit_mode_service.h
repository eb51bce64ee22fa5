// Edit mode and the debug menu.
#pragma once

class Edit_mode_service {
  public:
    virtual ~Edit_mode_service() = default;
    virtual void update_edit_mode_dialogs() = 0;
    virtual void open_debug_window() = 0;
    virtual void choose_debug_folder() = 0;
    virtual void reload_animation_actions() = 0;
};
