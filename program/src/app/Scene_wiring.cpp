#include "program/src/app/Scene_wiring.h"

#include "program/src/data/Ground_spec.h"
#include "program/src/data/Module_ini.h"
#include "program/src/shell/Config.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_layers.h"

void apply_scene_options(const Config& options) {
    scene_options.flora_lod_detail = options.flora_lod_detail;
    scene_options.use_ondemand_textures = options.use_ondemand_textures;
    scene_options.enable_edit_mode = options.enable_edit_mode;
    scene_options.give_performance_warnings = give_performance_warnings;
    scene_options.disable_moveable_flag_optimization = disable_moveable_flag_optimization;
    scene_options.enable_particles = options.enable_particles;
}

void apply_terrain_ground_specs() {
    static_assert(ground_spec_count == terrain_ground_spec_count);
    for (int i = 0; i < ground_spec_count; ++i) {
        const Ground_spec& from = ground_specs[i];
        Terrain_ground_spec& to = terrain_ground_specs[i];
        to.name = from.name;
        to.flags = from.flags;
        to.material = from.material;
        to.detail_material = from.second_material;
        to.uv_scale = from.value;
        for (int c = 0; c < 3; ++c)
            to.colour[c] = from.color[c];
    }
}
