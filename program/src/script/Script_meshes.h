// The meshes script operations and presentations build from module records: module mesh entries,
// tableau pictures, and items as inventory pictures (Item::create_display_mesh, in Item.h).
#pragma once

class qorMesh;

// A new mesh (the caller's) from the entry of meshes.txt, with the entry's sort, scale, rotation and
// offset applied; null for an index outside the table or without its resource mesh.
qorMesh* create_module_mesh(int index);
// A new mesh (the caller's) over the tableau material's rectangle wearing its rendered instance for
// the value; null for a tableau outside the table.
qorMesh* create_tableau_mesh(int tableau, int value);
