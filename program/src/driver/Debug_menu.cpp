/*
 * Builds the menu tree anew on each call of menus(), so the check mark shows its flag at that
 * moment. Selectable entries carry a command id, which command() later receives and sends on;
 * headings that open a sub-menu carry 0.
 */
#include "program/src/driver/Debug_menu.h"

#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Main_loop.h"

#include <string>

Debug_menu_bar debug_menu_bar;

bool Debug_menu_bar::shown() const {
    return config.enable_edit_mode != 0;
}

std::vector<platform::Dialog_menu_item> Debug_menu_bar::menus() const {
    using Item = platform::Dialog_menu_item;
    Item lod{"Set Lod Quality", 0, false, {{"Auto", command_lod_auto, false, {}}}};
    // The five level ids must be consecutive: "Lod-3" sends command_lod_0 + 3.
    for (int level = 0; level <= 4; ++level)
        lod.items.push_back({"Lod-" + std::to_string(level), command_lod_0 + level, false, {}});
    lod.items.push_back({"Freeze", command_lod_freeze, false, {}});
    // lod is copied into this tree, so its items have to be complete by now.
    Item view{"View",
              0,
              false,
              {{"Debug Mode Window", command_debug_window, false, {}},
               {"Set Debug Mode Folder", command_debug_folder, false, {}},
               {"Restore Module Data", command_restore_module_data, false, {}},
               {"Create Language Template",
                0,
                false,
                {{"Default", command_language_template, false, {}},
                 {"Mark Non-translated Lines", command_language_template_marked, false, {}}}},
               lod,
               // Its check mark follows the flag, as after every command.
               {"Reset PostFX", command_reset_postfx, reset_postfx != 0, {}}}};
    // A default-constructed item serves as the separator between groups of entries.
    const Item separator{};
    Item file{"&File",
              0,
              false,
              {{"&Go/stop\tEnter", command_go_stop, false, {}},
               {"&Single step\tSpace", command_single_step, false, {}},
               separator,
               {"&Change device...\tF2", command_change_device, false, {}},
               separator,
               {"Exi&t", command_exit, false, {}}}};
    return {file, view};
}

void Debug_menu_bar::command(int id) {
    switch (id) {
    // Without an application these four do nothing; they return here so that debug_menu_command
    // does not receive them.
    case command_go_stop:
    case command_single_step:
    case command_change_device:
    case command_exit:
        // The application frame's own commands, as the window's menu sends them.
        if (application) application->msg_proc(Window_message_data(Window_message::command, id));
        return;
    default:
        debug_menu_command(id);
    }
}
