// The script debugger's two dialogs on their forms: "Script Debugging" (the script and the statement to
// stop at, the "Debug" / "Stop" button, the statement text with the traced lines) and the folder of the
// module's source files. Any dialog backend shows them; the game shows them inside its window.
#pragma once

#include "platform/dialogs/Dialog.h"

#include <string>

class Script_debugger;

enum Script_debugger_control : int {
    sdc_close = 1,
    sdc_script_caption,
    sdc_scripts,
    sdc_debug,
    sdc_help,
    sdc_line_caption,
    sdc_lines,
    sdc_text,
};

enum Module_folder_control : int { mfc_caption = 1, mfc_folder, mfc_ok, mfc_cancel };

// The folder a stored module_system_folder value names, with '/' for every '\', ending with '/'; empty
// when the value is empty.
std::string debug_folder_path(const std::string& stored);

class Script_debugger_dialog : public platform::Dialog_client {
  public:
    static constexpr int width = 640;
    static constexpr int height = 700;

    explicit Script_debugger_dialog(Script_debugger& debugger);

    // The form with what the debugger holds now (its text changes while a stopped run traces).
    const platform::Dialog_form& form() const override;
    void handle(const platform::Dialog_action& action) override;
    // Never: "Close" clears the game's flag, and the frame step takes the dialog away.
    bool ended(int&) const override { return false; }

    // Opens over the stored folder: the script names, no text. False when the names file cannot be
    // read: an "ERROR" box names it, and the dialog must not be shown.
    bool open(const std::string& stored_folder);
    // Set when "Close" was pressed, until taken.
    bool take_close_request();

  private:
    void sync() const;
    void report_error() const;

    Script_debugger& debugger_;
    mutable platform::Dialog_form form_;
    bool close_requested_ = false;
};

// The folder dialog: shows the stored folder; OK stores what was typed (at most 4096 characters, a
// backslash added when it does not end with one) and ends with 1, "Cancel" or closing ends with 2.
class Module_folder_dialog : public platform::Dialog_client {
  public:
    Module_folder_dialog();
    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

  private:
    platform::Dialog_form form_;
    int result_ = 0;
};
