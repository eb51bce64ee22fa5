// Hands the shell's frame and render steps the UI manager, and the UI what it reaches above itself.
#pragma once

void install_ui_hooks();
