#include "program/src/app/Scene_wiring.h"

#include "program/src/data/Module_ini.h"
#include "program/src/shell/Config.h"
#include "qor/scene/Scene_options.h"

void apply_scene_options(const Config& options) {
    scene_options.flora_lod_detail = options.flora_lod_detail;
    scene_options.use_ondemand_textures = options.use_ondemand_textures;
    scene_options.enable_edit_mode = options.enable_edit_mode;
    scene_options.give_performance_warnings = give_performance_warnings;
    scene_options.enable_particles = options.enable_particles;
}
