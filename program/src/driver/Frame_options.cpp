#include "program/src/driver/Frame_options.h"

#include "program/src/shell/Config.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"

// The shadow set-up lowers the map quality or switches shadows off at run time: the options and
// qor_config.txt follow at once.
void save_scene_options() {
    config.shadowmap_quality = scene_options.shadowmap_quality;
    // What the device refused is no longer asked for: the next frame would ask for it again.
    config.requested_shadowmap_quality = scene_options.shadowmap_quality;
    config.enable_environment_shadows = scene_options.enable_environment_shadows;
    save_config(config);
}

void adopt_requested_shadowmap_quality() {
    if (config.requested_shadowmap_quality == scene_options.shadowmap_quality) return;
    scene_options.shadowmap_quality = config.requested_shadowmap_quality;
    // The shadows of the scene on the screen are set up again at the new size (the battle's at its next
    // frame, the map's when it finds its map of another size).
    invalidate_shadow_state();
    save_scene_options();
}
