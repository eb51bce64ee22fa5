#include "program/src/shell/Shell_services.h"

#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"

Ui_service ui_service;
Campaign_service campaign_service;
Network_service network_service;
Mission_service mission_service;
Graphics_service graphics_service;
Resource_service resource_service;

void reset_program_services() {
    ui_service = Ui_service{};
    campaign_service = Campaign_service{};
    network_service = Network_service{};
    mission_service = Mission_service{};
    graphics_service = Graphics_service{};
    resource_service = Resource_service{};
    message_log = Message_log_service{};
    app_globals.hooks = App_globals_hooks{};
    program_context().reset();
}
