/*
 * Assigns freshly built structs over the live ones, so an entry added later is put back to its
 * default too.
 */
#include "program/src/shell/Shell_services.h"

#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"

Network_service network_service;

void reset_program_services() {
    network_service = Network_service{};
    message_log = Message_log_service{};
    app_globals.hooks = App_globals_hooks{};
    program_context().reset();
}
