// A join the server browser could not make in the module that was running: the program switches to
// the server's module and the browser takes the join up again once that module has loaded. The
// password is the player's secret: it is never logged and is forgotten once the join has been tried.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

struct Pending_join {
    std::uint8_t active = 0;
    qorString address; // host, ":", port
    qorString password;

    // Nothing pending any more, the password forgotten.
    void clear();
};

extern Pending_join pending_join; // process-wide: outlives a module switch
