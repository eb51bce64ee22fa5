#include "qor/scene/Scene_options.h"

Scene_options scene_options;
void (*scene_debug_text)(const char* line) = nullptr;

void reset_scene_options() {
    scene_options = Scene_options{};
}
