// The UI manager and the game windows.
#pragma once

class Ui_service {
  public:
    virtual ~Ui_service() = default;
    virtual void show_cursor(bool visible) = 0;
    virtual bool device_cursor_in_use() = 0;
    // Whether the current window wants the mouse cursor; false while the window stack is empty.
    virtual bool window_cursor_wish(bool& wants_cursor) = 0;
    virtual void ui_typed_character(int character) = 0; // -1 for none
    virtual void ui_update_input(float dt) = 0;
    virtual void update_current_window(float dt) = 0; // the window on top of the window stack
    virtual void render_ui() = 0;
    virtual void delete_all_windows() = 0;
    virtual void delete_font() = 0;
    virtual int running_presentation_overlay_count() = 0; // -1 when no presentation runs
    // The inventory window's item information panel for an item (kind, modifier) at a point, with its
    // further arguments.
    virtual void show_item_information(int item_kind, int modifier, float x, float y, int a, int b,
                                       int value) = 0;
    // With the mission window on top: whether one of its runtimes shows the presentation (0 or 1);
    // -1 when the mission window is not on top.
    virtual int mission_presentation_shown(int presentation) = 0;
};
