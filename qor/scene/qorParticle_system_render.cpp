/*
 * Writes living particles as triangles into the batch mesh the scene holds for their material.
 * render derives a starting billboard frame from the camera and the up axis, then hands it by
 * reference to build_quads for one particle after another. build_quads orients the frame by the
 * mode in the flags, reads size and colour from the key curves at the particle's age, and appends
 * a copy of the particle mesh or a quad.
 */
#include "qor/core/Module_settings.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

qorVector normalised(qorVector v) {
    v.normalize();
    return v;
}

// Turns the first and third axes about the second by angle radians.
void turn_about_second(qorFrame& f, float angle) {
    if (angle == 0.0f) return;
    f.rotate_about_y(angle);
}

} // namespace

// The keys are time 1, value 1, time 2, value 2. With {0.2, 0, 0.8, 1} an age of 0.5 gives 0.5.
float particle_curve_at(const float keys[4], float t) {
    if (t < keys[0]) return keys[1];
    if (t > keys[2]) return keys[3];
    const float span = keys[2] - keys[0];
    // Equal key times would divide by zero below.
    if (!(span > 0.0f)) return keys[1];
    return keys[1] + (keys[3] - keys[1]) * (t - keys[0]) / span;
}

float particle_alpha_at(const float keys[4], float t) {
    // With time 1 at 0.2 and value 1 at 1, an age of 0.1 gives 0.5. A time 1 of zero has no fade
    // to compute.
    if (t < keys[0]) return keys[0] > 0.0f ? keys[1] * t / keys[0] : keys[1];
    // With time 2 at 0.8 and value 2 at 1, an age of 0.9 gives 0.5.
    if (t > keys[2]) return keys[2] < 1.0f ? keys[3] * (1.0f - t) / (1.0f - keys[2]) : keys[3];
    const float span = keys[2] - keys[0];
    if (!(span > 0.0f)) return keys[1];
    return keys[1] + (keys[3] - keys[1]) * (t - keys[0]) / span;
}

void qorParticle_system::render(Render_context& context) {
    qorScene* scene = context.scene;
    if (!scene || particles.empty()) return;
    if (!scene_options.enable_particles && !module_settings.has_forced_particles) return;
    // Looked up once and kept, so a later change of material has no effect while this pointer is
    // set.
    if (!batch_mesh) batch_mesh = scene->get_batch_mesh(material);
    const qorVector camera_axis = context.camera.frame.z_axis;
    const qorVector camera_position = context.camera.frame.o;
    qorFrame billboard;
    billboard.x_axis = normalised(cross_product(camera_axis, up_axis));
    billboard.y_axis = cross_product(up_axis, billboard.x_axis);
    billboard.z_axis = up_axis;
    for (const qorParticle& p : particles) {
        // Tested before each particle, so the last one written may carry the mesh past the limit.
        if (batch_mesh->get_positions().size() > static_cast<std::size_t>(batch_mesh_vertex_limit - 1)) break;
        build_quads(p, billboard, *batch_mesh, camera_position);
    }
}

void qorParticle_system::build_quads(const qorParticle& p, qorFrame& a, qorMesh& target,
                                     const qorVector& camera_position) {
    const qorVector d = normalised(p.position.subtract(camera_position));
    switch (flags & particles_orientation_mask) {
    // Turns about the frame's third axis towards the camera. The view direction only serves to
    // find the first axis; the second is then made square to both.
    case 0x100:
        a.y_axis = d;
        a.x_axis = normalised(cross_product(a.y_axis, a.z_axis));
        a.y_axis = normalised(cross_product(a.z_axis, a.x_axis));
        break;
    // Faces the camera fully, with the first axis kept level against world z.
    case 0x200:
        a.y_axis = d;
        a.x_axis = normalised(cross_product(d, qorVector{0.0f, 0.0f, 1.0f, 0.0f}));
        a.z_axis = normalised(cross_product(a.x_axis, a.y_axis));
        break;
    // Stretches along the flight path as seen from the camera: the third axis ends as the part of
    // the velocity square to the view.
    case 0x300:
        a.y_axis = d;
        a.z_axis = normalised(p.velocity);
        a.x_axis = normalised(cross_product(a.y_axis, a.z_axis));
        a.z_axis = normalised(cross_product(a.x_axis, a.y_axis));
        break;
    // Points the second axis along the velocity. The third axis left by the previous particle
    // settles the roll, which is why the frame is passed on.
    case 0x400:
        a.y_axis = normalised(p.velocity);
        a.x_axis = normalised(cross_product(a.y_axis, a.z_axis));
        a.z_axis = normalised(cross_product(a.x_axis, a.y_axis));
        break;
    default:
        a.x_axis = p.x_axis;
        a.y_axis = p.y_axis;
        a.z_axis = p.z_axis;
        a.rotate_about_z(p.angle);
        break;
    }
    // The default mode has already turned by the angle about its third axis.
    if (flags & particles_orientation_mask) turn_about_second(a, p.angle);
    a.x_axis.w = a.y_axis.w = a.z_axis.w = 0.0f;
    a.o = qorVector{0.0f, 0.0f, 0.0f, 1.0f};

    const float t = p.age;
    const float size = particle_curve_at(size_keys, t) * p.scale;
    const std::uint32_t colour = pack_colour(
        particle_curve_at(red_keys, t) * colour_factor, particle_curve_at(green_keys, t) * colour_factor,
        particle_curve_at(blue_keys, t) * colour_factor, particle_alpha_at(alpha_keys, t));

    // Taken before anything is added, as they shift the copied indices: with 100 vertices present,
    // face 0, 1, 2 becomes 100, 101, 102.
    const std::size_t base_positions = target.get_positions().size();
    const std::size_t base_vertices = target.get_vertices().size();
    if (particle_mesh) {
        const auto& positions = particle_mesh->get_positions();
        const auto& vertices = particle_mesh->get_vertices();
        // 16-bit indices: a copy that would pass them is left out.
        if (base_vertices + vertices.size() > static_cast<std::size_t>(max_mesh_vertices) ||
            base_positions + positions.size() > static_cast<std::size_t>(max_mesh_vertices))
            return;
        for (const qorMesh_position& pos : positions) {
            // Scaled about the mesh's origin first, then turned, then moved; another order would
            // scale or turn the position as well.
            qorVector placed = a.rotate_to_parent(pos.current.scaled(size)).add(p.position);
            placed.w = 1.0f;
            target.add_position(placed);
        }
        for (const qorMesh_vertex& v : vertices) {
            const qorVector n = a.rotate_to_parent(v.current_normal);
            const int index =
                target.add_vertex(static_cast<int>(base_positions + v.position), v.u, v.v, colour, n);
            target.vertices[static_cast<std::size_t>(index)].tangent = n;
        }
        for (const qorMesh_face& f : particle_mesh->get_faces())
            target.add_face(static_cast<int>(base_vertices + f.v[0]),
                            static_cast<int>(base_vertices + f.v[1]),
                            static_cast<int>(base_vertices + f.v[2]));
        return;
    }
    if (base_vertices + 4 > static_cast<std::size_t>(max_mesh_vertices) ||
        base_positions + 4 > static_cast<std::size_t>(max_mesh_vertices))
        return;
    // Width and height count from the centre: 0.5 at size 2 reaches 1 to each side, so the quad is
    // 2 wide.
    const qorVector across = a.x_axis.scaled(quad_width * size);
    const qorVector up = a.z_axis.scaled(quad_height * size);
    // The order runs round the quad and matches corner_uv.
    const qorVector corners[4] = {p.position.add(up).add(across), p.position.add(up).subtract(across),
                                  p.position.subtract(up).subtract(across),
                                  p.position.subtract(up).add(across)};
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        qorVector c = corners[i];
        c.w = 1.0f;
        const int position = target.add_position(c);
        const int vertex = target.add_vertex(position, corner_uv[i][0], corner_uv[i][1], colour, a.y_axis);
        if (i == 0) first = vertex;
    }
    // The two triangles share the diagonal from corner 0 to corner 2; the four vertices must have
    // consecutive indices.
    target.add_face(first, first + 1, first + 2);
    target.add_face(first, first + 2, first + 3);
}
