#include "program/src/driver/Frame_options.h"

#include "program/src/data/Module_ini.h"
#include "program/src/shell/Config.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"

void apply_scene_options(const Config& options) {
    scene_options.flora_lod_detail = options.flora_lod_detail;
    scene_options.use_ondemand_textures = options.use_ondemand_textures;
    scene_options.enable_edit_mode = options.enable_edit_mode;
    scene_options.give_performance_warnings = give_performance_warnings;
    scene_options.disable_moveable_flag_optimization = disable_moveable_flag_optimization;
    scene_options.enable_particles = options.enable_particles;
    scene_options.character_shadow_detail = options.character_shadow_detail;
    scene_options.flora_degrade_distance = options.flora_degrade_distance;
    scene_options.fake_reflections = options.fake_reflections;
    scene_options.enable_character_shadows = options.enable_character_shadows;
    scene_options.grass_density = options.grass_density;
    scene_options.enable_environment_shadows = options.enable_environment_shadows;
    scene_options.realistic_shadows_on_plants = options.realistic_shadows_on_plants;
    scene_options.shadowmap_quality = options.shadowmap_quality;
}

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
