// A menu bar along the top of the game's window, drawn by the dialog layer: named menus of commands,
// nested menus and check marks. The program's logic lists the menus each frame and hears the commands.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A caption as menus write it: "&" marks the key letter ("&&" is an "&"), and a tab leads the shortcut's
// label. An item with no caption, command or entries is a separator.
struct Dialog_menu_item {
    std::string caption;
    int command = 0; // heard by the bar when chosen; 0 for a menu of items
    bool checked = false;
    std::vector<Dialog_menu_item> items; // a menu's entries
};

// The text shown for a caption, and its shortcut's label (empty when none).
struct Menu_caption {
    std::string label;
    std::string shortcut;
};
Menu_caption split_menu_caption(const std::string& caption);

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
