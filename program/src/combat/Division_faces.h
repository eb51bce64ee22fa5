// The divisions' hold on navigation-mesh faces.
#pragma once

struct AI_mesh_face;
struct Battle_context;

// Clears the face from the order position of every division of every team record of the battle;
// null clears every division's face.
void forget_division_face(Battle_context& battle, const AI_mesh_face* face);
