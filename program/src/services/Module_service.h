// What the shell asks of the game data above it as modules come and go: the module folders found at
// start, the current module, the game cleared, the module's tables and the tableaus' materials let go
// of, and the language tables read anew. The game data answers (program/src/app/Program_module_service.h;
// Program_hooks.cpp installs it).
#pragma once

class qorString;

class Module_service {
  public:
    virtual ~Module_service() = default;
    // The module folders that hold a module.ini, at most 32, the last found first.
    virtual void list_module_folders(qorString (&names)[32], int& count) = 0;
    // Makes a module current (its name and "Modules/<name>/"); false for a name that is not a plain folder
    // name, which leaves the current module as it was. The resources' folder is left to the caller.
    virtual bool set_current_module(const char* name) = 0;
    virtual void clear_game() = 0; // no campaign
    // The module's data let go of (the campaign lets go of its map on its own: Campaign_service).
    virtual void free_module_tables() = 0;
    // The tableaus hold render-target materials of the old module's resources.
    virtual void clear_tableau_materials() = 0;
    virtual void reload_language_tables() = 0; // the game's and then the module's language files
};
