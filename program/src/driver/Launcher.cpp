/*
 * Fills a dialog form with the launcher's controls and turns the actions sent to it into a module
 * choice and a result code. The constructor builds the whole form, so the backend in run_launcher
 * gets it ready to show. From then on handle() is the way in: a list choice goes to select(), a
 * press on play to play(), and both make a module current through the services. The dialog stays
 * open while result_ is 0, and ended() reports the first nonzero value.
 */
#include "program/src/driver/Launcher.h"

#include "platform/window/Message_box.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/driver/Language_charset.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Module_paths.h"
#include "qor/core/Localisation.h"

#include <algorithm>

namespace {

constexpr int button_x = 20;
constexpr int button_width = 230;
// The buttons stand 40 pixels apart; drawn 40 high they would touch, and a click on the line between two
// would land on either. Each leaves a band below it that no click reaches.
constexpr int button_height = 34;
// Used twice: as the file name inside a module's folder, and as a bare path for the fallback
// picture.
constexpr const char* picture_file = "main.bmp";

platform::Dialog_control button(int id, int y) {
    platform::Dialog_control c;
    c.id = id;
    c.kind = platform::Dialog_control_kind::button;
    c.rect = {button_x, y, button_width, button_height};
    return c;
}

} // namespace

Launcher::Launcher(Module_list& modules, Launcher_services& services)
    : modules_(modules), services_(services) {
    Config first_time_options;
    first_time_options.apply_first_time_defaults(
        true, [this](Config& options, bool full) { services_.apply_graphics_defaults(options, full); });

    using platform::Dialog_control;
    using platform::Dialog_control_kind;
    form_.title = "Sorvantel!";
    form_.width = 640;
    form_.height = 480;
    form_.script = dialog_script_of_charset(language_charset(current_language_code.c_str()));
    // The controls must all be in the form before the lines below set their texts and visibility,
    // because the result of find() is dereferenced without a test.
    form_.controls.push_back(button(1040, 70));
    form_.controls.push_back(button(launcher_play_button, 110));
    form_.controls.push_back(button(launcher_configure_button, 150));
    form_.controls.push_back(button(launcher_cancel_button, 190));
    form_.controls.push_back(button(1030, 230));
    form_.controls.push_back(button(1129, 270));
    form_.controls.push_back(
        Dialog_control{launcher_module_label, Dialog_control_kind::label, "", {20, 0, 150, 70}});
    form_.controls.push_back(
        Dialog_control{launcher_module_list, Dialog_control_kind::drop_down_list, "", {180, 28, 410, 22}});
    form_.controls.push_back(
        Dialog_control{launcher_picture, Dialog_control_kind::picture, "", {264, 63, 340, 275}});

    // Without a skin kit the buttons always carry their own texts.
    form_.find(launcher_play_button)->text = text("ui_play").c_str();
    form_.find(launcher_configure_button)->text = text("ui_configure").c_str();
    form_.find(launcher_cancel_button)->text = text("ui_cancel2").c_str();
    form_.find(launcher_module_label)->text = text("ui_current_setting").c_str();
    // These stay in the form but hidden, and handle() drops a press on a hidden control.
    for (int id : launcher_unused_buttons)
        form_.find(id)->visible = false;
    form_.find(launcher_configure_button)->visible = services_.has_configuration_dialog();

    // Runs before the test for an empty module list, so the form has its picture in that case too.
    show_picture_of(current_module().c_str());

    Dialog_control& list = *form_.find(launcher_module_list);
    if (modules_.count <= 0) {
        form_.find(launcher_play_button)->visible = false;
        form_.find(launcher_module_label)->visible = false;
        platform::show_message_box("ERROR", text("ui_there_are_no_modules_installed").c_str(),
                                   platform::Box_icon::error);
        return;
    }
    const std::string current = current_module();
    // Each module goes in at the front, so the rows run backwards: modules 0, 1, 2 are listed as
    // 2, 1, 0. The number stored with each row is the module's index, and it must be used instead
    // of the row number to reach modules_.names.
    for (int i = 0; i < modules_.count; ++i)
        list.items.insert(list.items.begin(), {modules_.names[i].c_str(), i});
    // If no row bears the current name, the selection stays as the control was created; if several
    // do, the last row wins.
    for (std::size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].text == current) list.selected = static_cast<int>(i);
}

qorString Launcher::text(const char* key) const {
    return services_.get_text(key);
}

// A null name becomes an empty string, since a std::string cannot be built from null.
std::string Launcher::current_module() const {
    const char* name = services_.current_module_name();
    return name ? name : "";
}

// Tries the module's own picture first, then the shared one when the name is null or empty or the
// first load gives nothing. picture_path_ follows each attempt, so it ends up naming the file
// really shown.
void Launcher::show_picture_of(const char* module_name) {
    picture_path_.clear();
    std::shared_ptr<const platform::Dialog_image> image;
    if (module_name && *module_name) {
        picture_path_ = module_file_path(module_name, picture_file);
        image = services_.load_image(picture_path_);
    }
    if (!image) {
        picture_path_ = picture_file;
        image = services_.load_image(picture_path_);
    }
    if (!image) picture_path_.clear();
    form_.find(launcher_picture)->image = image;
}

// The item is a row of the list, not a module index. With three modules, row 0 carries index 2.
void Launcher::select(int item) {
    platform::Dialog_control& list = *form_.find(launcher_module_list);
    if (item < 0 || item >= static_cast<int>(list.items.size()) || modules_.count <= 0) return;
    list.selected = item;
    // The clamp keeps the index inside modules_ even if the count is now smaller than when the
    // rows were made: a stored 2 with two modules left gives 1. It needs a count above 0, which
    // the test above ensures, as its upper bound would otherwise fall below its lower one.
    const int index = std::clamp(list.items[static_cast<std::size_t>(item)].data, 0, modules_.count - 1);
    const char* name = modules_.names[index].c_str();
    services_.set_current_module(name);
    show_picture_of(name);

    // These starting values let a module that states no bounds pass both tests. The bounds
    // themselves are allowed: against 800, a minimum of 800 is silent and 801 warns. When both
    // tests would fail, just the first message appears.
    int min_version = 0;
    int max_version = 1000000;
    services_.read_module_version_bounds(name, min_version, max_version);
    if (min_version > module_compatibility_version)
        platform::show_message_box(form_.title.c_str(), text("ui_module_newer_than_application").c_str(),
                                   platform::Box_icon::warning);
    else if (max_version < module_compatibility_version)
        platform::show_message_box(form_.title.c_str(), text("ui_module_older_than_application").c_str(),
                                   platform::Box_icon::information);
}

void Launcher::play() {
    if (modules_.count <= 0) return;
    int index = 0;
    // A single module is played without looking at the selection; with more, a missing or
    // out-of-range selection leaves the launcher open.
    if (modules_.count > 1) {
        const platform::Dialog_control& list = *form_.find(launcher_module_list);
        if (list.selected < 0 || list.selected >= static_cast<int>(list.items.size())) return;
        index = std::clamp(list.items[static_cast<std::size_t>(list.selected)].data, 0, modules_.count - 1);
    }
    const char* name = modules_.names[index].c_str();
    // On failure result_ stays 0, so the dialog remains open for another choice.
    if (!services_.set_current_module(name)) return;
    // The start-up stores the module as the last one once it has started.
    result_ = launcher_result_play;
}

void Launcher::handle(const platform::Dialog_action& action) {
    using platform::Dialog_action_kind;
    // Once a result is set, later actions cannot replace it.
    if (result_ != 0) return;
    switch (action.kind) {
    case Dialog_action_kind::close_requested:
        result_ = launcher_result_quit;
        return;
    case Dialog_action_kind::selection_made:
        if (action.control == launcher_module_list) select(action.item);
        return;
    case Dialog_action_kind::pressed:
        break;
    default: // the launcher has no other kind of control
        return;
    }
    const platform::Dialog_control* control = form_.find(action.control);
    if (!control || !control->visible) return;
    switch (action.control) {
    case launcher_play_button:
        play();
        return;
    case launcher_cancel_button:
        result_ = launcher_result_quit;
        return;
    case launcher_configure_button:
        if (services_.run_configuration_dialog()) result_ = launcher_result_quit;
        return;
    default:
        return;
    }
}

// A quit request (SIGINT, SIGTERM) closes the launcher as its cancel button does.
bool Launcher::ended(int& result) const {
    // A result already chosen comes before a quit request, so a signal arriving after play was
    // accepted still reports play. While the launcher is open, result is set to 0.
    result = result_ != 0 ? result_ : game_quit_requested ? launcher_result_quit : 0;
    return result != 0;
}

// The constructor finishes before run_modal starts, so the error box for an empty module list
// comes up ahead of the launcher itself.
int run_launcher(platform::Dialog_backend& backend, Module_list& modules, Launcher_services& services) {
    Launcher launcher(modules, services);
    return backend.run_modal(launcher);
}
