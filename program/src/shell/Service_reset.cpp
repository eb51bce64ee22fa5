#include "program/src/shell/Service_reset.h"

#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"

void reset_program_services() {
    reset_message_log();
    app_globals.hooks = App_globals_hooks{};
    program_context().reset();
}
