#pragma once

// Meshes seldom carry particle systems (a flame on a torch, a script's smoke on an item), yet posing
// would look through every attached mesh of every bone of a battle's skeletons each frame for them.
// Whoever puts a system on a mesh says so here; until then the looking is skipped.
void note_mesh_particle_system();
bool any_mesh_particle_system();
