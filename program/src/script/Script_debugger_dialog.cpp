/*
 * Puts the script debugger's state on a form and turns the user's actions into calls on the
 * debugger; a second dialog edits the stored module folder. The debugger holds the state: form()
 * brings the controls up to date with it, and handle() passes presses and selections back, so a
 * change shows the next time the form is fetched. Debugging and choosing need current_game and do
 * nothing without it. Closing is only noted, for the owner to collect through
 * take_close_request(). The folder dialog keeps the typed text in its own form and writes it to
 * the registry on OK.
 */
#include "program/src/script/Script_debugger_dialog.h"

#include "platform/window/Message_box.h"
#include "program/src/data/Game.h"
#include "program/src/script/Script_debugger.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorString.h"

#include <algorithm>

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Dialog_control;
using platform::Dialog_control_kind;
using platform::Rect;

namespace {

// Counts the typed characters only: the closing backslash is added after the cut, so the stored
// value can reach 4097.
constexpr int max_folder_length = 4096;
// The text box lies at (10, 120), 30 narrower and 245 lower than the dialog; "Close" is centred 115
// above its bottom, 20 high so that it ends where the text box ends rather than over its lower edge.
constexpr Rect text_box_rect{10, 120, Script_debugger_dialog::width - 30,
                             Script_debugger_dialog::height - 245};
constexpr int close_width = 100;
constexpr int close_height = 20;
constexpr Rect close_rect{(Script_debugger_dialog::width - close_width) / 2,
                          Script_debugger_dialog::height - 115 - close_height / 2, close_width, close_height};
// With a height of 700 the text box spans 120 to 575 and "Close" starts at 700 - 115 - 10 = 575,
// so the two just touch; changing either offset alone can stop the build here.
static_assert(close_rect.y >= text_box_rect.y + text_box_rect.height, "Close lies below the text box");

} // namespace

// "C:\Mod" becomes "C:/Mod/". An empty value stays empty, because adding the slash would turn it
// into the root folder.
std::string debug_folder_path(const std::string& stored) {
    std::string folder = stored;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// sync() looks controls up by id and dereferences the result untested, so the two lists, the
// button and the text box must all be added here.
Script_debugger_dialog::Script_debugger_dialog(Script_debugger& debugger) : debugger_(debugger) {
    form_.title = "Script Debugging";
    form_.width = width;
    form_.height = height;
    auto& c = form_.controls;
    c.emplace_back(sdc_script_caption, Dialog_control_kind::label,
                   "Select the name of the script:", Rect{10, 8, 200, 20});
    c.emplace_back(sdc_scripts, Dialog_control_kind::drop_down_list, "", Rect{215, 6, 300, 22});
    c.emplace_back(sdc_debug, Dialog_control_kind::button, "Debug", Rect{525, 5, 100, 24});
    c.emplace_back(sdc_help, Dialog_control_kind::label, debugger_help_text, Rect{10, 32, width - 30, 60});
    c.emplace_back(sdc_line_caption, Dialog_control_kind::label, "Stop at line:", Rect{10, 96, 100, 20});
    c.emplace_back(sdc_lines, Dialog_control_kind::drop_down_list, "", Rect{110, 94, width - 130, 22});
    c.emplace_back(sdc_text, Dialog_control_kind::coloured_text, "", text_box_rect);
    c.emplace_back(sdc_close, Dialog_control_kind::button, "Close", close_rect);
}

bool Script_debugger_dialog::open(const std::string& stored_folder) {
    // A press left over from an earlier showing must not close the dialog as soon as it opens
    // again.
    close_requested_ = false;
    // The debugger's scroll rule works with this height, so it gets the real 455 in place of its
    // default 400.
    debugger_.box_height = text_box_rect.height;
    if (!debugger_.open_window(debug_folder_path(stored_folder))) {
        report_error();
        return false;
    }
    return true;
}

// Reading clears the request, so one press is reported once.
bool Script_debugger_dialog::take_close_request() {
    const bool requested = close_requested_;
    close_requested_ = false;
    return requested;
}

void Script_debugger_dialog::report_error() const {
    platform::show_message_box("ERROR", debugger_.error.c_str(), platform::Box_icon::error);
}

// form_ is mutable so that this const call can refresh it; the debugger therefore never has to
// tell the dialog about a change.
const platform::Dialog_form& Script_debugger_dialog::form() const {
    sync();
    return form_;
}

void Script_debugger_dialog::sync() const {
    Dialog_control& scripts = *form_.find(sdc_scripts);
    if (scripts.items.size() != debugger_.script_names.size()) {
        scripts.items.clear();
        for (std::size_t i = 0; i < debugger_.script_names.size(); ++i)
            scripts.items.push_back({debugger_.script_names[i], static_cast<int>(i), false});
    }
    // The debugger's -1 for "nothing chosen" is passed on as it is.
    scripts.selected = debugger_.chosen_script;

    Dialog_control& lines = *form_.find(sdc_lines);
    lines.items.clear();
    for (const Debug_statement& statement : debugger_.statements)
        lines.items.push_back({statement.text, statement.index, false});
    lines.selected = debugger_.chosen_statement;

    // Without a game there is no debugging state to ask for, so the caption falls back to "Debug".
    form_.find(sdc_debug)->text =
        current_game ? Script_debugger::debug_button_caption(*current_game) : "Debug";

    Dialog_control& text = *form_.find(sdc_text);
    // The text is copied only when it differs, which spares a long statements file a copy at each
    // fetch. The runs are byte offsets into this text and are rebuilt every time to match it.
    if (text.text != debugger_.text) text.text = debugger_.text;
    text.runs.clear();
    for (const Debug_text_run& run : debugger_.runs)
        text.runs.push_back({run.start, run.end, run.colour.r, run.colour.g, run.colour.b});
    text.scroll_top = debugger_.scroll_top;
}

void Script_debugger_dialog::handle(const Dialog_action& action) {
    Game* game = current_game;
    switch (action.control) {
    case sdc_close:
        if (action.kind == Dialog_action_kind::pressed) close_requested_ = true;
        return;
    case sdc_debug:
        if (action.kind == Dialog_action_kind::pressed && game) debugger_.toggle_debugging(*game);
        return;
    case sdc_scripts:
        // The order of the tests matters: choose_script() runs only for a real selection with a
        // game present, and the box appears only when it failed and left an error text.
        if (action.kind == Dialog_action_kind::selection_made && game &&
            !debugger_.choose_script(*game, action.item) && !debugger_.error.empty())
            report_error();
        return;
    case sdc_lines:
        if (action.kind == Dialog_action_kind::selection_made && game)
            debugger_.choose_statement(*game, action.item);
        return;
    default:
        // The window's close box does what "Close" does.
        if (action.kind == Dialog_action_kind::close_requested) close_requested_ = true;
        return;
    }
}

Module_folder_dialog::Module_folder_dialog() {
    form_.title = "Set Debug Mode Folder";
    form_.width = 460;
    form_.height = 110;
    qorString stored;
    registry_settings.read_string(module_system_folder_key, stored);
    auto& c = form_.controls;
    c.emplace_back(mfc_caption, Dialog_control_kind::label,
                   "Please enter the folder of the module system files:", Rect{10, 10, 440, 20});
    c.emplace_back(mfc_folder, Dialog_control_kind::text_edit, stored.c_str(), Rect{10, 36, 440, 22});
    c.emplace_back(mfc_ok, Dialog_control_kind::button, "OK", Rect{250, 74, 90, 24});
    c.emplace_back(mfc_cancel, Dialog_control_kind::button, "Cancel", Rect{350, 74, 90, 24});
}

// The field's text is taken over on each change and again when it loses focus, so OK can read it
// from the form. Cancelling or closing leaves the registry untouched.
void Module_folder_dialog::handle(const Dialog_action& action) {
    Dialog_control& folder = *form_.find(mfc_folder);
    switch (action.kind) {
    case Dialog_action_kind::text_changed:
    case Dialog_action_kind::focus_lost:
        if (action.control == mfc_folder) folder.text = action.text;
        return;
    case Dialog_action_kind::close_requested:
        result_ = 2;
        return;
    case Dialog_action_kind::pressed:
        if (action.control == mfc_cancel) {
            result_ = 2;
        } else if (action.control == mfc_ok) {
            std::string value = folder.text.substr(0, max_folder_length);
            // The empty test comes first because back() on an empty string is undefined.
            if (value.empty() || value.back() != '\\') value += '\\';
            registry_settings.write_string(module_system_folder_key, value.c_str());
            result_ = 1;
        }
        return;
    default:
        return;
    }
}

// result is written even while the dialog is still open; it is then 0, which neither way of ending
// uses.
bool Module_folder_dialog::ended(int& result) const {
    result = result_;
    return result_ != 0;
}
