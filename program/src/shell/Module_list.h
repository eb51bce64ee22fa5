// The module folders found at start and the choice of the module to run. The program's one Module_list
// is made by main's program objects, on the program context once its module data and missions answer,
// and lives until main ends.
#pragma once

#include "qor/core/qorString.h"

class Program_context;

class Module_list {
  public:
    static constexpr int capacity = 32;
    // The registry value naming the module started last.
    static constexpr const char* last_module_value = "last_module_holdrin";

    // Empty: nothing listed, nothing chosen; its context has only the null providers.
    Module_list();
    // Lists the modules and chooses the current one: the registry's last module when that value is set
    // (even when the list lacks it), else the first listed. First makes the program's folder the working
    // one when enter_folder is set (the program's list; a test's keeps its own folder). Also empties the
    // typed-character slot, clears the game's quit request and creates the mission. The context's module
    // data and missions answer, now and in the list's switches and end; the context outlives the list.
    Module_list(Program_context& context, bool enter_folder);
    ~Module_list() { destroy(); }
    Module_list(const Module_list&) = delete;
    Module_list& operator=(const Module_list&) = delete;

    // Deletes the mission, forgets the names and lets go of the context. Safe to call twice.
    void destroy();

    Program_context& services() const { return *services_; }

    qorString names[capacity]; // in folder order
    int count = 0;

  private:
    Program_context* services_;
};

// Makes the folder holding the running program file the working folder; false when it cannot be found or
// entered.
bool enter_program_folder();

class Main_window;
struct Config;

// The module folder the resources, the language files and the font are read from.
void set_resource_module_folder(const qorString& module_path, bool edit_mode);

// The UI font made anew for the current language from the module's or the program's font_data.xml.
void create_ui_font(const qorString& module_path);

// Multisampling from `antialiasing`: the type in use, alpha to coverage, the frames whose colour is
// cleared too, and the device settings and presentation parameters.
void apply_multisampling(Main_window& application, Config& options);
extern int multisample_type_in_use; // process-wide: the device's

// Replaces the module while the program runs; called in the frame step (holding render_list_lock when
// the render thread runs), asking the list's context. Leaves no Game, a new Mission, the core resources
// only, and the module's data and sounds made anew with only the new module's name and path set.
void switch_module(Module_list& list, const char* name);

// How long the switch waits for the network thread before it says so in the log (and waits on).
constexpr int network_stop_wait_ms = 2000;
