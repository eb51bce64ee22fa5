#include "program/src/driver/Input_devices.h"

#include "program/src/driver/Ui_input_source.h"

#include "platform/dialogs/Dialog_layer.h"
#include "platform/window/Window.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/qorInput_manager.h"

namespace {

platform::Window_system* input_window_system = nullptr;
Shell_ui_input_source ui_source(input_manager, nullptr);

// Keys typed into a dialog of the window and the mouse over one are the dialog's: the game reads them up.
void hide_dialog_input(const platform::Dialog_layer& layer) {
    constexpr int first_mouse_code = 224;
    constexpr int last_mouse_code = 239;
    if (layer.wants_keyboard())
        for (int code = 1; code < first_mouse_code; ++code)
            input_manager.key_state[code] = 0;
    if (layer.wants_mouse()) {
        for (int code = first_mouse_code; code <= last_mouse_code; ++code)
            input_manager.key_state[code] = 0;
        input_manager.mouse_x = input_manager.mouse_y = input_manager.mouse_z = 0;
    }
}

} // namespace

void install_input_devices(platform::Window_system& windows) {
    input_window_system = &windows;
    ui_input_source = &ui_source;
}

void release_input_devices() {
    ui_source.set_window(nullptr);
    ui_input_source = nullptr;
    input_manager.release_devices();
    input_window_system = nullptr;
}

// The devices are taken on the main thread at the first frame, when the window exists.
void update_input_devices(float dt) {
    if (!input_manager.devices && input_window_system)
        input_manager.create_devices(&input_window_system->input());
    // The UI reads its screen size and cursor from the main window, once that exists.
    ui_source.set_window(application ? application->get_main_window() : nullptr);
    input_manager.update(dt);
    if (game_dialog_layer) hide_dialog_input(*game_dialog_layer);
}
