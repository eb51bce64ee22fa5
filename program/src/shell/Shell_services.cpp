#include "program/src/shell/Shell_services.h"

#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"

Ui_service ui_service;
Module_service module_service;
Language_service language_service;
Campaign_service campaign_service;
Network_service network_service;
Input_service input_service;
Sound_service sound_service;
Mission_service mission_service;
Graphics_service graphics_service;
Resource_service resource_service;
Achievement_service achievement_service;
Edit_mode_service edit_mode_service;
Dialog_service dialog_service;
Physics_service physics_service;
System_service system_service;

void reset_program_services() {
    ui_service = Ui_service{};
    module_service = Module_service{};
    language_service = Language_service{};
    campaign_service = Campaign_service{};
    network_service = Network_service{};
    input_service = Input_service{};
    sound_service = Sound_service{};
    mission_service = Mission_service{};
    graphics_service = Graphics_service{};
    resource_service = Resource_service{};
    achievement_service = Achievement_service{};
    edit_mode_service = Edit_mode_service{};
    dialog_service = Dialog_service{};
    physics_service = Physics_service{};
    system_service = System_service{};
    message_log = Message_log_service{};
    app_globals.hooks = App_globals_hooks{};
}
