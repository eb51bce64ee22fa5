// The lines typed at the console and in the chat box while the program runs, with the cursor the arrow
// keys move; a new campaign starts a fresh one. The core's console reaches it through the application
// host.
#pragma once

#include "qor/core/App_host.h"

Console_history& chat_history();
