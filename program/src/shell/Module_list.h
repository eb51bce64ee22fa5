// The module folders found at start and the choice of the module to run. The program's one Module_list
// is made before main (in the order of the global objects) and lives until the process ends.
#pragma once

#include "qor/core/qorString.h"

// What the list needs of the game data and the missions; the program's entry supplies them.
class Module_list_services {
  public:
    virtual ~Module_list_services() = default;
    // Makes the program's folder the working folder, so that every relative path is the program's.
    virtual void enter_program_folder() = 0;
    // The module folders that hold a module.ini, at most 32, the last found first.
    virtual void list_module_folders(qorString (&names)[32], int& count) = 0;
    // Makes a module current (its name and "Modules/<name>/"); false for a name that is not a plain folder
    // name, which leaves the current module as it was.
    virtual bool set_current_module(const char* name) = 0;
    virtual void clear_game() = 0; // no campaign yet
    virtual void create_mission() = 0;
    virtual void destroy_mission() = 0;
};

// No game data and no missions yet: nothing is listed, no module is made current, no game or mission is
// touched.
class Null_module_list_services : public Module_list_services {
  public:
    void enter_program_folder() override {}
    void list_module_folders(qorString (&)[32], int&) override {}
    bool set_current_module(const char*) override { return false; }
    void clear_game() override {}
    void create_mission() override {}
    void destroy_mission() override {}
};

class Module_list {
  public:
    static constexpr int capacity = 32;
    // The registry value naming the module started last.
    static constexpr const char* last_module_value = "last_module_holdrin";

    // Empty: nothing listed, nothing chosen.
    Module_list();
    // Lists the modules and chooses the current one: the registry's last module when that value is set
    // (even when the list lacks it), else the first listed. Also empties the typed-character slot, clears
    // the game's quit request and creates the mission. The services outlive the list.
    explicit Module_list(Module_list_services& services);
    Module_list(Module_list_services&&) = delete;
    ~Module_list() { destroy(); }
    Module_list(const Module_list&) = delete;
    Module_list& operator=(const Module_list&) = delete;

    // Deletes the mission, forgets the names and lets go of the services. Safe to call twice.
    void destroy();

    Module_list_services& services() const { return *services_; }

    qorString names[capacity]; // in folder order
    int count = 0;

  private:
    Module_list_services* services_;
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
// the render thread runs). Leaves no Game, a new Mission, the core resources only, and the module's data
// and sounds made anew with only the new module's name and path set.
void switch_module(Module_list& list, const char* name);

// How long the switch waits for the network thread before it says so in the log (and waits on).
constexpr int network_stop_wait_ms = 2000;
