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
    float character_shadow_detail = 0.5f;       // picks the per-frame budget of entity ground shadows
    float flora_degrade_distance = 100.0f;
    int fake_reflections = 1; // reflections show only the backdrop
    int enable_character_shadows = 1;
    int hdr_enabled = 0;
    int depth_effects_enabled = 0;
    int trace_rendering = 0; // with edit mode: the reflection pass writes a line to the debug text
    // Outdoor terrain: the Config options it reads and, for the shadow set-up, changes.
    int grass_density = 50;
    int enable_environment_shadows = 1;
    int realistic_shadows_on_plants = 2; // 0 none, 1 from the read-back map, 2 by the shaders
    int shadowmap_quality = 1;
};
extern Scene_options scene_options; // process-wide: the renderer's

// Back to the defaults (tests).
void reset_scene_options();
