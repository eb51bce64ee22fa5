// One physics sub-step of a busy battle: 200 props (boxes, spheres, capsules) and 20 ragdolls of 11
// bones dropped on a 2,000-triangle ground mesh, over the first 4 simulated seconds.
#include "qor/scene/qorPhysics_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>

namespace {

qorVector v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void add_ground(qorPhysics_manager& manager) {
    // 32 x 31 squares of 2 m: 1,984 triangles, gently rolling.
    std::vector<qorVector> vertices;
    // Vertices are stored row by row, 33 to a row, from (-32, -31) to (32, 31), with heights
    // within 0.3 m of zero.
    std::vector<std::int32_t> indices;
    const int nx = 32, ny = 31;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            vertices.push_back(
                v3(i * 2.0f - 32.0f, j * 2.0f - 31.0f, 0.3f * std::sin(i * 0.7f) * std::cos(j * 0.5f)));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // The square's corners, counterclockwise from above: a and b on this row, d and c on
            // the next. For i = 0, j = 1 they are 33, 34, 67 and 66. Both triangles share the
            // diagonal from a to c and face up.
            const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 2, d = a + nx + 1;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    qorRigid_body* ground = qorPhysics_manager::create_fixed_mesh_body(vertices, indices);
    manager.set_collision_filter_info(ground, 5);
    manager.add_rigid_body(ground, nullptr);
}

void add_props(qorPhysics_manager& manager) {
    for (int k = 0; k < 200; ++k) {
        auto shape = std::make_unique<qorPhysics_shape>();
        if (k % 3 == 0) {
            // Bullet takes half extents, so the box measures 0.6 by 0.8 by 0.5 m.
            auto* box = shape->make<btBoxShape>(btVector3(0.3f, 0.4f, 0.25f));
            box->setMargin(0.05f);
            shape->root = box;
        } else if (k % 3 == 1) {
            shape->root = shape->make<btSphereShape>(0.35f);
        } else {
            shape->root = make_capsule(*shape, v3(-0.4f, 0, 0), v3(0.4f, 0, 0), 0.2f);
        }
        qorFrame at;
        // Twenty columns by ten rows, 2.5 m apart, so that no two props overlap at the start. The
        // height varies from 1.5 to 3.9 m, which staggers the landings: prop 45 starts at (-11.5,
        // -7, 2.7).
        at.o = {(k % 20) * 2.5f - 24.0f, (k / 20) * 2.5f - 12.0f, 1.5f + (k % 7) * 0.4f, 1.0f};
        at.rotate_about_y(0.3f * (k % 5));
        auto* body = new qorRigid_body(std::move(shape), Motion_type::dynamic, 30.0f, to_transform(at));
        body->setFriction(0.9f);
        manager.set_collision_filter_info(body, 13);
        manager.add_rigid_body(body, nullptr);
    }
}

// Builds a right-handed frame whose x axis is the given direction. That direction must have unit
// length, since neither x nor z is normalized here.
qorFrame along(const qorVector& o, const btVector3& x) {
    // A direction close to z would make the cross product with z nearly zero, so y serves as the
    // helper there. For x = (0, 0, 1) the result is y = (1, 0, 0) and z = (0, 1, 0).
    const btVector3 helper = std::fabs(x.z()) < 0.9f ? btVector3(0, 0, 1) : btVector3(0, 1, 0);
    const btVector3 y = helper.cross(x).normalized();
    const btVector3 z = x.cross(y);
    qorFrame f;
    f.x_axis = to_qor(x);
    f.y_axis = to_qor(y);
    f.z_axis = to_qor(z);
    f.o = {o.x, o.y, o.z, 1.0f};
    return f;
}

void add_ragdoll(qorPhysics_manager& manager, float ox, float oy) {
    struct Bone {
        // Index of an earlier row in the table, or -1 for the root. Bodies are made in table
        // order, so a parent must stand above its children.
        int parent;
        float x, y, z;
        btVector3 dir;
        float length, radius, mass;
    };
    const Bone bones[] = {
        {-1, 0, 0, 1.45f, {0, 0, 1}, 0.3f, 0.13f, 15},
        {0, 0, 0, 1.75f, {0, 0, 1}, 0.3f, 0.12f, 10},
        {1, 0, 0, 2.1f, {0, 0, 1}, 0.2f, 0.11f, 5},
        {1, 0.18f, 0, 2.0f, {1, 0, 0}, 0.28f, 0.05f, 2.5f},
        {1, -0.18f, 0, 2.0f, {-1, 0, 0}, 0.28f, 0.05f, 2.5f},
        {3, 0.46f, 0, 2.0f, {1, 0, 0}, 0.26f, 0.045f, 2},
        {4, -0.46f, 0, 2.0f, {-1, 0, 0}, 0.26f, 0.045f, 2},
        {0, 0.1f, 0, 1.45f, {0, 0, -1}, 0.4f, 0.08f, 8},
        {0, -0.1f, 0, 1.45f, {0, 0, -1}, 0.4f, 0.08f, 8},
        {7, 0.1f, 0, 1.0f, {0, 0, -1}, 0.4f, 0.06f, 4},
        {8, -0.1f, 0, 1.0f, {0, 0, -1}, 0.4f, 0.06f, 4},
    };
    // The slot is reserved and its system created before any bone goes in, and the ragdoll enters
    // the world only when all the bones are made.
    const int slot = manager.get_free_ragdoll_slot();
    manager.create_ragdoll_system(slot);
    std::vector<qorRigid_body*> made;
    for (const Bone& b : bones) {
        const qorFrame world = along({b.x + ox, b.y + oy, b.z, 1.0f}, b.dir);
        qorRigid_body* parent = b.parent >= 0 ? made[b.parent] : nullptr;
        // The root is placed in world space, and every other bone relative to the frame its
        // parent's body has at this moment.
        const qorFrame frame =
            parent ? qorPhysics_manager::get_rigid_body_frame(parent).frame_to_local(world) : world;
        qorFrame shape_frame;
        // A bone's frame sits at its start, so the shape is centred half a length along x: 0.15
        // for a bone of 0.3.
        shape_frame.o = {b.length * 0.5f, 0, 0, 1};
        // The plane axis has to be perpendicular to the bone. The slanted vector is parallel to
        // none of the directions in the table, so the cross product is never zero.
        const btVector3 plane = b.dir.cross(btVector3(0.3f, 1.0f, 0.2f)).normalized();
        made.push_back(manager.create_ragdoll(slot, parent, b.mass, frame, b.radius, b.length, shape_frame,
                                              to_qor(b.dir), -30, 60, to_qor(plane), -20, 20, -15, 15,
                                              false));
    }
    manager.add_ragdoll_to_world(slot);
}

// This thread's processor time: the machine may be shared.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The scene: 0 everything, 1 the ragdolls alone, 2 the props alone (both on the ground).
void BM_physics_battle_substep(benchmark::State& state) {
    // Each flag rules out one scene, so scene 0 leaves both on.
    const bool with_props = state.range(0) != 1;
    const bool with_ragdolls = state.range(0) != 2;
    double worst = 0.0;
    double total = 0.0;
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qorPhysics_manager manager;
        manager.create_world(v3(-80, -80, -40), v3(80, 80, 200));
        add_ground(manager);
        if (with_props) add_props(manager);
        // Five columns by four rows, 5 m apart: ragdoll 7 stands at (0, -14). The last two rows,
        // at y = -9 and -4, come down among the props.
        for (int r = 0; r < (with_ragdolls ? 20 : 0); ++r)
            add_ragdoll(manager, (r % 5) * 5.0f - 10.0f, (r / 5) * 5.0f + 12.0f - 31.0f);
        state.ResumeTiming();
        // 160 steps of 0.025 s make the 4 simulated seconds.
        for (int i = 0; i < 160; ++i) {
            const double start = thread_ms();
            manager.step(0.025f, false);
            const double ms = thread_ms() - start;
            // The worst time belongs to a whole step() call, while the mean below is divided by
            // sub-steps. The two compare directly only when a step runs a single sub-step. Both
            // gather over all iterations of a scene.
            worst = std::max(worst, ms);
            total += ms;
            steps += manager.substeps;
        }
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["mean_ms_per_substep"] = steps ? total / static_cast<double>(steps) : 0.0;
    state.counters["worst_step_ms"] = worst;
}
BENCHMARK(BM_physics_battle_substep)
    ->ArgName("scene")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
