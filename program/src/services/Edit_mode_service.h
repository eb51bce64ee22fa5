// What the screens ask of the edit mode above them: the battle screen's frame in edit mode, its leaving and
// the terrain generator's window. The editmode library answers (program/src/app/Program_hooks.cpp installs
// its provider).
#pragma once

struct Battle_screen;
class Game_window;

class Edit_mode_service {
  public:
    virtual ~Edit_mode_service() = default;
    // The battle screen's frame in edit mode, and the edit mode's end (edited: the scene changed).
    virtual void update_edit_mode(Battle_screen& screen, float dt) = 0;
    virtual void leave_edit_mode(bool edited) = 0;
    // The terrain generator's window (17) of the window table, new; the caller owns it. Null when edit
    // mode has none.
    virtual Game_window* create_terrain_gen_window() = 0;
};
