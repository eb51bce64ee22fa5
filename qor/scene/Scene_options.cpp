#include "qor/scene/Scene_options.h"

Scene_options scene_options;
void (*scene_debug_text)(const char* line) = nullptr;
void (*scene_save_options)() = nullptr;
int (*scene_network_role)() = nullptr;

void reset_scene_options() {
    scene_options = Scene_options{};
}
