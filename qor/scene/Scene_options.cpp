/*
 * Holds the process-wide scene options and puts back their defaults.
 */
#include "qor/scene/Scene_options.h"

Scene_options scene_options;

void reset_scene_options() {
    scene_options = Scene_options{};
}
