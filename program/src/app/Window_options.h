// The windows the command line opens over the new game once the module has loaded: --window <id>,
// --menu <id> (the game menu window on that menu), --presentation <id> (the presentation window, as
// a script's request opens it) and --battle [<scene id>] (the bundled battle in the battle screen).
#pragma once

#include <string>

// Checks the id of --window against the window table; false with the complaint in error.
bool request_window(const std::string& id, std::string& error);
void request_menu(const std::string& menu_id);
void request_presentation(const std::string& presentation_id);
// The bundled battle on the scene (empty: the marsh field) in the battle screen; headless, fought to
// its end under the AI, reported, and the program ends.
void request_battle(const std::string& scene_id, bool headless = false);
// After the module loaded: opens what was requested (a module without that menu or presentation ends
// the program with 1).
void open_requested_window();
bool window_request_failed();
// Whether the request is a game menu (--menu). With --campaign the menu waits for the new campaign.
bool menu_requested();
// Forgets the request: the module's next load opens nothing of its own.
void clear_window_request();
