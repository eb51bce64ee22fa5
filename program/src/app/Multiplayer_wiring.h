// Connects the frame step and the script engine to the default network context.
#pragma once

void install_multiplayer_hooks();
