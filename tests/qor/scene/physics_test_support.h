// Shared pieces of the physics tests: real headless worlds with a flat mesh ground and an 11-bone
// ragdoll.
#pragma once

#include "qor/scene/qorPhysics_kit.h"

#include <vector>

inline qorVector vec(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A flat ground of cells x cells squares of the size, centred on the origin at height z, two
// triangles a square (anticlockwise seen from above), on the layer, added to the manager's world.
qorRigid_body* add_flat_ground(qorPhysics_manager& manager, int cells, float size, float z, int layer);

// A frame at the origin whose x axis points along the direction.
qorFrame frame_along(const qorVector& origin, const qorVector& direction);

struct Test_ragdoll {
    int slot = -1;
    std::vector<qorRigid_body*> bones;
    std::vector<int> parent;            // index into bones, -1 for the root
    std::vector<qorVector> pivot_local; // each joint's pivot in its parent's space at creation
    std::vector<float> radius;
    std::vector<float> length;
};

// A standing figure of 11 capsule bones whose feet are lift above z = 0, offset in x and y; added to
// the world.
Test_ragdoll make_test_ragdoll(qorPhysics_manager& manager, float lift, float offset_x = 0.0f,
                               float offset_y = 0.0f, float root_mass = 15.0f);
