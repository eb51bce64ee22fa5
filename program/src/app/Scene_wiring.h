// The scene's ties to the program: the module's prop and particle kinds the scene reads, and the ground
// materials of the terrain. The options it reads are the driver's to copy (Frame_options.h).
#pragma once

// Copies the module's Data/ground_specs.txt records into the terrain's current tables (the current
// Mission's; each new Mission copies its own); called whenever the data tables have been read (the module
// load, a module switch).
void apply_terrain_ground_specs();
// Copies the module's Data/flora_kinds.txt kinds into the terrain's table, likewise.
void apply_terrain_flora_kinds();

// Shows the module's scene-prop and particle-system kinds to the scene library and runs a prop's
// initialisation triggers for it; installed with the program's hooks.
void install_prop_instance_hooks();
