// A menu bar along the top of the game's window, drawn by the dialog layer: named menus of commands,
// nested menus and check marks. The program's logic lists the menus each frame and hears the commands.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Dialog_menu_item {
    std::string caption;
    int command = 0; // heard by the bar when chosen; 0 for a menu of items
    bool checked = false;
    std::vector<Dialog_menu_item> items; // a menu's entries
};

class Dialog_menu_bar {
  public:
    virtual ~Dialog_menu_bar() = default;
    // Whether the bar is in the window now.
    virtual bool shown() const = 0;
    // The menus, left to right; read once a frame.
    virtual std::vector<Dialog_menu_item> menus() const = 0;
    virtual void command(int id) = 0;
};

} // namespace platform
