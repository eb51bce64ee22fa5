/*
 * Resets three process-wide services in turn, so nothing installed earlier stays in them.
 */
#include "program/src/shell/Service_reset.h"

#include "program/src/services/Program_context.h"
#include "qor/core/App_host.h"
#include "qor/render/Render_hooks.h"

void reset_program_services() {
    reset_message_log();
    reset_app_host();
    program_context().reset();
}
