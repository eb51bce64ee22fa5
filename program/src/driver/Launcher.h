// The launcher: before the game window exists the player picks the module to run, may open the
// configuration dialog, and plays or quits. Its logic is this model; platform/dialogs shows it.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorString.h"

#include <memory>
#include <string>

class Module_list;

// Controls of the launcher, and its results.
constexpr int launcher_play_button = 1029;
constexpr int launcher_configure_button = 1055;
constexpr int launcher_cancel_button = 1131;
constexpr int launcher_module_label = 1061;
constexpr int launcher_module_list = 1056;
constexpr int launcher_unused_buttons[] = {1040, 1030, 1129};
constexpr int launcher_picture = 1; // the module's picture, painted beside the buttons
constexpr int launcher_result_play = 1029;
constexpr int launcher_result_quit = 2;

// The version modules declare compatibility with ("works_with_version_min"/"_max" of module.ini).
constexpr int module_compatibility_version = 800;

// What the launcher needs of the game data and the other dialogs; the program's entry supplies them.
class Launcher_services {
  public:
    virtual ~Launcher_services() = default;
    // The current language's text of a key.
    virtual qorString get_text(const char* key) = 0;
    // The current module's name (null when none), and making a module current (its name and
    // "Modules/<name>/"); false when the name cannot be made current.
    virtual const char* current_module_name() = 0;
    virtual bool set_current_module(const char* name) = 0;
    // The module's "works_with_version_min" and "works_with_version_max", left as they are for a key
    // the module.ini lacks; false when it has no module.ini.
    virtual bool read_module_version_bounds(const char* module_name, int& min, int& max) = 0;
    // A picture file; null when it cannot be read.
    virtual std::shared_ptr<const platform::Dialog_image> load_image(const std::string& path) = 0;
    // Whether there is a configuration dialog to offer: without one the configure button is not shown.
    virtual bool has_configuration_dialog() = 0;
    // Runs the configuration dialog over the launcher; true when the launcher must end (the program is
    // restarting in another language).
    virtual bool run_configuration_dialog() = 0;
    // The automatic graphics defaults for a first-time options file (all of them when full).
    virtual void apply_graphics_defaults(Config& options, bool full) = 0;
};

// Nothing behind the launcher: texts are their keys, no module is current and any may be chosen, no module
// has bounds, no picture reads, there is no configuration dialog and no graphics default.
class Null_launcher_services : public Launcher_services {
  public:
    qorString get_text(const char* key) override { return qorString(key); }
    const char* current_module_name() override { return nullptr; }
    bool set_current_module(const char*) override { return true; }
    bool read_module_version_bounds(const char*, int&, int&) override { return false; }
    std::shared_ptr<const platform::Dialog_image> load_image(const std::string&) override { return nullptr; }
    bool has_configuration_dialog() override { return false; }
    bool run_configuration_dialog() override { return false; }
    void apply_graphics_defaults(Config&, bool) override {}
};

class Launcher : public platform::Dialog_client {
  public:
    // Opens the dialog: settles a first-time options file, lays out the controls in the current language
    // and lists the modules, the current one selected. With no module it shows the error box and offers
    // only to quit. The services outlive the launcher.
    Launcher(Module_list& modules, Launcher_services& services);
    Launcher(Module_list& modules, Launcher_services&& services) = delete;

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

    // The picture file shown (empty when none could be read).
    const std::string& picture_path() const { return picture_path_; }

  private:
    qorString text(const char* key) const;
    std::string current_module() const;
    void show_picture_of(const char* module_name);
    void select(int item);
    void play();

    Module_list& modules_;
    Launcher_services& services_;
    platform::Dialog_form form_;
    std::string picture_path_;
    int result_ = 0; // 0 while open
};

// Shows the launcher with a dialog backend and gives its result; a launcher that could not be shown gives
// platform::dialog_abandoned.
int run_launcher(platform::Dialog_backend& backend, Module_list& modules, Launcher_services& services);
