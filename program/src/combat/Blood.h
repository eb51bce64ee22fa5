// Hit effects: blood painted into the vertex colours of the struck agents' meshes, blood particles.
#pragma once

#include <cstdint>

class qorMesh;
struct qorFrame;
struct qorVector;

// Stains the struck agent and those close to the hit (a host also tells the players near it).
void show_hit_effect(int victim, int attacker, const qorVector& point, const qorVector& direction,
                     float damage, int damage_type);

// Blends the stain colour into the vertices of the mesh (placed by the frame) that lie within the
// squared radius of the point, with the strength; each vertex's random numbers come from a hash of
// its position, so the same hit paints the same stain. Answers whether any vertex changed.
bool paint_blood_on_mesh(qorMesh& mesh, const qorFrame& frame, const qorVector& point, float radius_squared,
                         float strength, const qorVector& colour);
