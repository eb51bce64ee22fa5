/*
 * Builds the bodies the physics tests run on: a flat triangle mesh as fixed ground, and a jointed
 * figure made from a table of bones. Each bone gets a world frame from its start and direction,
 * then a body placed relative to its parent's body, so a parent must stand before its children in
 * the table. Both builders add their result to the manager's world before returning it.
 */
#include "tests/qor/scene/physics_test_support.h"

#include <cmath>

qorRigid_body* add_flat_ground(qorPhysics_manager& manager, int cells, float size, float z, int layer) {
    std::vector<qorVector> vertices;
    std::vector<std::int32_t> indices;
    // Half the total width to the negative side, so 4 cells of size 2 run from -4 to 4.
    const float start = -cells * size * 0.5f;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            vertices.push_back(vec(start + i * size, start + j * size, z));
    const int row = cells + 1;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // With 2 cells a row holds 3 vertices, so the square at i = 1, j = 0 has corners 1, 2,
            // 5, 4 and gives the triangles 1 2 5 and 1 5 4.
            const int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    qorRigid_body* ground = qorPhysics_manager::create_fixed_mesh_body(vertices, indices);
    manager.set_collision_filter_info(ground, static_cast<std::uint32_t>(layer));
    return manager.add_rigid_body(ground, nullptr);
}

qorFrame frame_along(const qorVector& origin, const qorVector& direction) {
    const btVector3 x = to_bt(direction).normalized();
    // A helper parallel to x would give a zero cross product that cannot be normalised, so
    // directions close to vertical use the y axis instead.
    const btVector3 helper =
        std::fabs(x.z()) < 0.9f ? btVector3(0.0f, 0.0f, 1.0f) : btVector3(0.0f, 1.0f, 0.0f);
    const btVector3 y = helper.cross(x).normalized();
    // x and y are perpendicular unit vectors, so z needs no normalising and the frame is
    // right-handed.
    const btVector3 z = x.cross(y);
    qorFrame f;
    f.x_axis = to_qor(x);
    f.y_axis = to_qor(y);
    f.z_axis = to_qor(z);
    f.o = {origin.x, origin.y, origin.z, 1.0f};
    return f;
}

Test_ragdoll make_test_ragdoll(qorPhysics_manager& manager, float lift, float ox, float oy, float root_mass) {
    struct Bone {
        int parent;
        qorVector start;
        qorVector direction;
        float length;
        float radius;
        float mass;
    };
    const float h = lift;
    const Bone bones[] = {
        {-1, vec(0, 0, 0.95f + h), vec(0, 0, 1), 0.3f, 0.13f, root_mass}, // pelvis
        {0, vec(0, 0, 1.25f + h), vec(0, 0, 1), 0.3f, 0.12f, 10.0f},      // spine
        {1, vec(0, 0, 1.6f + h), vec(0, 0, 1), 0.2f, 0.11f, 5.0f},        // head
        {1, vec(0.18f, 0, 1.5f + h), vec(1, 0, 0), 0.28f, 0.05f, 2.5f},   // upper arms
        {1, vec(-0.18f, 0, 1.5f + h), vec(-1, 0, 0), 0.28f, 0.05f, 2.5f},
        {3, vec(0.46f, 0, 1.5f + h), vec(1, 0, 0), 0.26f, 0.045f, 2.0f}, // lower arms
        {4, vec(-0.46f, 0, 1.5f + h), vec(-1, 0, 0), 0.26f, 0.045f, 2.0f},
        {0, vec(0.1f, 0, 0.95f + h), vec(0, 0, -1), 0.4f, 0.08f, 8.0f}, // upper legs
        {0, vec(-0.1f, 0, 0.95f + h), vec(0, 0, -1), 0.4f, 0.08f, 8.0f},
        {7, vec(0.1f, 0, 0.5f + h), vec(0, 0, -1), 0.4f, 0.06f, 4.0f}, // lower legs
        {8, vec(-0.1f, 0, 0.5f + h), vec(0, 0, -1), 0.4f, 0.06f, 4.0f},
    };
    Test_ragdoll doll;
    doll.slot = manager.get_free_ragdoll_slot();
    manager.create_ragdoll_system(doll.slot);
    for (const Bone& b : bones) {
        const qorVector start = vec(b.start.x + ox, b.start.y + oy, b.start.z);
        const qorFrame world = frame_along(start, b.direction);
        qorRigid_body* parent = b.parent >= 0 ? doll.bones[b.parent] : nullptr;
        qorFrame bone_frame = world;
        qorVector pivot_local;
        // The root keeps its world frame and a default pivot; a child's frame and pivot are both
        // converted into its parent's space.
        if (parent) {
            const qorFrame parent_frame = qorPhysics_manager::get_rigid_body_frame(parent);
            bone_frame = parent_frame.frame_to_local(world);
            pivot_local = parent_frame.world_to_local({start.x, start.y, start.z, 1.0f});
        }
        qorFrame shape_frame;
        // The bone's frame sits at its joint, so the shape's centre lies half a length along x:
        // 0.15 for a bone of 0.3.
        shape_frame.o = {b.length * 0.5f, 0.0f, 0.0f, 1.0f};
        // The bones point along x or z, and the skewed vector is parallel to neither, so this
        // cross product never vanishes.
        const qorVector plane = to_qor(to_bt(b.direction).cross(btVector3(0.3f, 1.0f, 0.2f)).normalized());
        doll.bones.push_back(manager.create_ragdoll(doll.slot, parent, b.mass, bone_frame, b.radius, b.length,
                                                    shape_frame, b.direction, -30.0f, 60.0f, plane, -20.0f,
                                                    20.0f, -15.0f, 15.0f, false));
        doll.parent.push_back(b.parent);
        doll.pivot_local.push_back(pivot_local);
        doll.radius.push_back(b.radius);
        doll.length.push_back(b.length);
    }
    manager.add_ragdoll_to_world(doll.slot);
    return doll;
}
