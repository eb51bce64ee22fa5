// Ground for the tests and benchmarks of agent movement: faces filed in a scene, which the agents'
// ground query reads, and the same triangles as one fixed body of the physics world, which their
// proxies collide with.
#pragma once

#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <cstdint>
#include <vector>

// A face of three or four corners, anticlockwise seen from above, filed in the scene (which owns it).
inline qorQuad* file_ground_face(qorScene& scene, const std::vector<qorVector>& corners) {
    const qorVector& last = corners.back();
    auto* face = new qorQuad(corners[0], corners[1], corners[2], corners.size() > 3 ? corners[3] : last);
    face->num_edges = static_cast<std::int32_t>(corners.size());
    face->transform(qorFrame{});
    scene.add_body_part(face);
    return face;
}

// A level rectangle at height z.
inline qorQuad* file_level_face(qorScene& scene, float x0, float y0, float x1, float y1, float z) {
    return file_ground_face(scene, {{x0, y0, z, 0}, {x1, y0, z, 0}, {x1, y1, z, 0}, {x0, y1, z, 0}});
}

// count x count squares of size metres from (x0, y0) over a height function, two triangles each.
struct Ground_mesh {
    std::vector<qorVector> vertices;
    std::vector<std::int32_t> indices; // three a triangle, anticlockwise seen from above

    template <class Height> Ground_mesh(float x0, float y0, int count, float size, Height height) {
        for (int j = 0; j <= count; ++j)
            for (int i = 0; i <= count; ++i) {
                const float x = x0 + size * static_cast<float>(i), y = y0 + size * static_cast<float>(j);
                vertices.push_back({x, y, height(x, y), 0});
            }
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < count; ++i) {
                const int a = j * (count + 1) + i;
                for (int k : {a, a + 1, a + count + 2, a, a + count + 2, a + count + 1})
                    indices.push_back(k);
            }
    }

    // Every triangle as a face of the scene.
    void file_in(qorScene& scene) const {
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
            file_ground_face(scene, {vertices[static_cast<std::size_t>(indices[t])],
                                     vertices[static_cast<std::size_t>(indices[t + 1])],
                                     vertices[static_cast<std::size_t>(indices[t + 2])]});
    }

    // One fixed body of the physics world on the scene's collision layer (4).
    void add_to_physics() const {
        qorRigid_body* ground = qorPhysics_manager::create_fixed_mesh_body(vertices, indices);
        physics_manager().set_collision_filter_info(ground, 4);
        physics_manager().add_rigid_body(ground, nullptr);
    }
};
