// What the shell's module switch asks of the module data above it: choosing a module, its tables let go
// of, and the tableaus' materials of the old resources.
// The game data answers (program/src/app/Program_hooks.cpp and Game_application.cpp install it).
#pragma once

class Module_service {
  public:
    virtual ~Module_service() = default;
    virtual bool set_current_module(const char* name) = 0;
    // The module's data and the campaign map that belongs to it let go of.
    virtual void free_module_tables() = 0;
    // The tableaus hold render-target materials of the old module's resources.
    virtual void clear_tableau_materials() = 0;
};
