// Every service the lower layers reach the program through, back to its start.
#pragma once

#include "program/src/services/Program_context.h"
#include "qor/core/App_host.h"
#include "qor/render/Message_log.h"

// The message log and the application globals' hooks empty, and the program context's null providers
// back.
inline void reset_program_services() {
    reset_message_log();
    reset_app_host();
    program_context().reset();
}
