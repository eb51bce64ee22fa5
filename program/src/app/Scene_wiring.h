// The scene's ties to the program: the options and module settings the scene reads, and the ground
// materials of the terrain.
#pragma once

struct Config;

// Copies the live options and the module's give_performance_warnings into the scene's options;
// called whenever those change (at start-up and after module.ini was read).
void apply_scene_options(const Config& options);

// Copies the module's Data/ground_specs.txt records into the terrain's current tables (the current
// Mission's; each new Mission copies its own); called whenever the data tables have been read (the module
// load, a module switch).
void apply_terrain_ground_specs();
// Copies the module's Data/flora_kinds.txt kinds into the terrain's table, likewise.
void apply_terrain_flora_kinds();

// Shows the module's scene-prop and particle-system kinds to the scene library and runs a prop's
// initialisation triggers for it; apply_scene_options calls it.
void install_prop_instance_hooks();
