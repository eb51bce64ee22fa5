// Light baked into vertex colours when an outdoor scene is built: what meshes show without
// programmable effects, and what flora shows when the shaders do not light it.
#pragma once

#include "qor/core/qorFrame.h"

#include <cstdint>

class qorMesh;
class qorScene;

// Every vertex colour's red, green and blue become colour x (byte / 255); alpha kept.
void modulate_vertex_colours(qorMesh& mesh, const qorVector& colour);
// Bakes the scene's ambient and lights (gathered with flags) into a mesh placed by the frame.
void light_mesh_vertices(const qorScene& scene, qorMesh& mesh, const qorFrame& frame, std::uint32_t flags);
// light_mesh_vertices over the meshes that take baked light: their material's shader carries 0x80
// and their flags masked with 0x700 are not 0x300.
void bake_static_lighting(const qorScene& scene, qorMesh* const* meshes, int count,
                          const qorFrame& frame = qorFrame{});

// A probe of the battle's ambient field: a point in the ground plane and its value.
struct Ambient_probe {
    qorVector point;
    qorVector value;
};
// The four probes mixed by inverse distance in the ground plane plus the base, then shaped by the
// ground height under the point (1 without a scene, 0 where no face lies under it).
qorVector ambient_at_point(const Ambient_probe (&probes)[4], const qorVector& base, const qorScene* scene,
                           const qorVector& point);
