// The user's options and module settings the scene reads. The program copies them from its Config
// and module.ini at start-up and whenever they change; the defaults are theirs.
#pragma once

struct Scene_options {
    int flora_lod_detail = 0; // -1: flora keep their own level-of-detail bits
    int use_ondemand_textures = 1;
    int enable_edit_mode = 0;
    int enable_particles = 1; // off: only the module's has_forced_particles keeps one particle in three
    int give_performance_warnings = 0;          // module.ini
    int disable_moveable_flag_optimization = 0; // module.ini: composite body parts move every frame
};
extern Scene_options scene_options;

// Back to the defaults (tests).
void reset_scene_options();
