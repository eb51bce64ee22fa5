/*
 * Switches the devices' text input on while either wish is set, touching the devices only when
 * their state differs.
 */
#include "program/src/shell/Dialog_layer_host.h"

#include "platform/window/Input.h"

platform::Dialog_layer* game_dialog_layer = nullptr;
Text_input_wishes text_input_wishes;

void follow_text_input_wishes(platform::Input_devices* devices) {
    const bool wanted = text_input_wishes.ui || text_input_wishes.dialog;
    if (devices && devices->text_input() != wanted) devices->set_text_input(wanted);
}
