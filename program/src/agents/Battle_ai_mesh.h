// The battle's navigation mesh at scene set-up, the meshes that show it, and the agents' hold on its
// faces.
#pragma once

#include <cstdint>

class Site;
class qorScene;
struct AI_mesh_face;
struct Battle_context;

// Fewer steep cells than this, and a scene rebuilt from its terrain walks without a navigation mesh.
constexpr int ai_mesh_min_steep_cells = 11;

// The scene set-up of the battle's navigation mesh (nothing but an empty mesh on a multiplayer
// client): the site's AI mesh block is read and its derived data computed; a site flagged 0x100 and
// 0x200 then has the mesh emptied, when the generated terrain has fewer than 11 steep cells, or built
// again from the scene's height grid with step 3 and its slope costs. The scene files the faces in
// every case. A block that does not read leaves the mesh empty: from a module it is fatal, naming
// the file and the face; from the user's scene folder (user_scene) a warning.
void set_up_battle_ai_mesh(Battle_context& battle, qorScene& scene, Site& site, bool user_scene,
                           int steep_cells);

// Rebuilds the three debug meshes from the battle's mesh, making them on first use.
void rebuild_ai_debug_meshes(Battle_context& battle);

// Clears the face wherever the battle's agents hold it: their current face, their path's two end
// faces and the entries of their path. Null: the whole mesh goes; every agent lets go of its face and
// its path (a path still followed asks for a new one).
void forget_ai_mesh_face(Battle_context& battle, const AI_mesh_face* face);
