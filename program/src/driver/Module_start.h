// The start of the first module, once per run before the device exists.
#pragma once

#include "qor/core/qorString.h"

class Main_window;
struct Config;

// The one-time initialisation before the device exists: the random seed, the graphics manager's state,
// the module folder, the core packs, the language files, the UI font, the UI and the game windows,
// then the multisampling choice.
void one_time_module_init(Main_window& application, Config& options, const qorString& module_path);
