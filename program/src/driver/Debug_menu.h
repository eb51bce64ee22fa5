// The window's menu ("&File", with the application frame's go/stop, single step, device change and
// exit, and the debug menu "View") as a menu bar in the game's window while the edit-mode option is
// on; the File commands go to the application frame, the others to debug_menu_command.
#pragma once

#include "platform/dialogs/Dialog_menu.h"

class Debug_menu_bar : public platform::Dialog_menu_bar {
  public:
    bool shown() const override;
    std::vector<platform::Dialog_menu_item> menus() const override;
    void command(int id) override;
};

extern Debug_menu_bar debug_menu_bar; // process-wide: the window's menu
