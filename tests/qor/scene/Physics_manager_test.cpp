/*
 * Drives the physics layer over Bullet from the outside: body parts are turned into collision
 * shapes, registered through a scene with a flag word and a frame, stepped by the shared manager,
 * and then checked by their transforms, layers and log lines. A world has to be created before a
 * body can be registered, and the part is transformed to its frame before that frame is handed
 * over with it. The early tests look at layers, stepping and shape choice without simulating
 * contacts; the later ones let bodies fall, rest, roll and overlap, and the last compares two
 * complete simulations bit for bit.
 */
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/physics_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The manager, the log, the scene options and the warning switch are global, so they are put back
// on both sides of a test. A test that stops early at a failed ASSERT still goes through TearDown
// and leaves no world to the next one.
struct Physics_test : ::testing::Test {
    void SetUp() override {
        Engine_log.reset();
        reset_scene_options();
        physics_manager().reset();
    }
    void TearDown() override {
        physics_manager().reset();
        reset_scene_options();
        set_warning_lines_enabled(false);
        Engine_log.reset();
    }
    void make_world() { physics_manager().create_world(vec(-100, -100, -40), vec(100, 100, 200)); }
    // Adding 0.5 before the cast rounds to the nearest count, so a quotient that lands just under
    // a whole number does not lose a step: 6 s gives 240 calls. Each call passes 0.025 s, the
    // length of one substep.
    void run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / 0.025f + 0.5f); ++i)
            physics_manager().step(0.025f, false);
    }
};

qorQuad* face(const qorVector& a, const qorVector& b, const qorVector& c, const qorVector& d) {
    return new qorQuad(a, b, c, d);
}

// The six faces of the cube [lo, lo + size] on every axis, outward normals.
qorComposite_body* cube(float lo, float size) {
    const float h = lo + size;
    // The order of the parts matters to callers: tests that bend the cube reach for parts[1] and
    // expect the top face there.
    auto* box = new qorComposite_body;
    // The corners run so that the normal points outward. Here the first edge goes along +y and the
    // second along +x, and y cross x is -z, which is down and out of the cube.
    box->add_part(face(vec(lo, lo, lo), vec(lo, h, lo), vec(h, h, lo), vec(h, lo, lo))); // bottom
    box->add_part(face(vec(lo, lo, h), vec(h, lo, h), vec(h, h, h), vec(lo, h, h)));     // top
    box->add_part(face(vec(lo, lo, lo), vec(h, lo, lo), vec(h, lo, h), vec(lo, lo, h))); // front
    box->add_part(face(vec(lo, h, lo), vec(lo, h, h), vec(h, h, h), vec(h, h, lo)));     // back
    box->add_part(face(vec(lo, lo, lo), vec(lo, lo, h), vec(lo, h, h), vec(lo, h, lo))); // left
    box->add_part(face(vec(h, lo, lo), vec(h, h, lo), vec(h, h, h), vec(h, lo, h)));     // right
    return box;
}

// The part is moved to the frame first, then the shape is built relative to that same frame, so
// the frame's own offset cancels out. The caller owns the result; in a chained expression such as
// shape_of(p)->root->getShapeType() it lives only until the end of that statement.
std::unique_ptr<qorPhysics_shape> shape_of(qorBody_part* part, const qorFrame& frame = qorFrame{}) {
    part->transform(frame);
    return std::unique_ptr<qorPhysics_shape>(make_physics_shape(part, frame));
}

float z_of(const qorRigid_body* body) {
    return body->getWorldTransform().getOrigin().z();
}

} // namespace

TEST(Physics_layers, MatrixMatchesTheTable) {
    // Row a lists the layers that a collides with. The table is symmetric, as for 7, which lists 3
    // and 12 and is listed by both, so a change to one row needs the matching change in the other.
    // Row 10 is empty, and row 13 has 4 but neither 7 nor 10; the simulation tests below depend on
    // these entries.
    const std::vector<std::vector<int>> table = {{},
                                                 {},
                                                 {4, 5, 6, 8, 13, 15, 16},
                                                 {4, 5, 6, 7, 8, 13, 15},
                                                 {2, 3, 4, 5, 8, 9, 11, 12, 13},
                                                 {2, 3, 4, 8, 9, 11, 12, 13},
                                                 {2, 3, 11, 12, 13},
                                                 {3, 12},
                                                 {2, 3, 4, 5, 11, 12},
                                                 {4, 5, 14},
                                                 {},
                                                 {4, 5, 6, 8, 13, 15, 16},
                                                 {4, 5, 6, 7, 8, 13, 15},
                                                 {2, 3, 4, 5, 6, 11, 12, 13, 15},
                                                 {9},
                                                 {2, 3, 11, 12, 13},
                                                 {2, 11}};
    for (int a = 0; a < 32; ++a) {
        for (int b = 0; b < 32; ++b) {
            // Layer 0 collides with every layer, itself included, so it is handled here and not in
            // the table. Layers 17 to 31 have no row and are expected to meet layer 0 alone.
            bool expected = a == 0 || b == 0;
            if (a < static_cast<int>(table.size()))
                expected = expected || std::count(table[a].begin(), table[a].end(), b) > 0;
            EXPECT_EQ(layers_collide(a, b), expected) << a << " with " << b;
        }
    }
}

TEST_F(Physics_test, SteppingKeepsTheRemainderAndCapsTheFrame) {
    make_world();
    // Two substeps of 0.025 s fit into 0.06 s and 0.01 s stays in the accumulator. The next frame
    // adds 0.02 s to it, and the 0.03 s together give one substep, which 0.02 s alone would not.
    physics_manager().step(0.06f, false);
    EXPECT_EQ(physics_manager().substeps, 2);
    EXPECT_NEAR(physics_manager().accumulator, 0.01f, 1e-6f);
    physics_manager().step(0.02f, false);
    EXPECT_EQ(physics_manager().substeps, 1);
    physics_manager().reset();
    // A full second holds 40 substeps, but an ordinary frame is cut to 4 so that one long frame
    // cannot stall the program. With the second argument true the same second is allowed 19. The
    // reset before each call clears the remainder that would otherwise be carried in.
    physics_manager().step(1.0f, false);
    EXPECT_EQ(physics_manager().substeps, 4);
    physics_manager().reset();
    physics_manager().step(1.0f, true);
    EXPECT_EQ(physics_manager().substeps, 19);
    physics_manager().step(-5.0f, false); // never below zero
    EXPECT_EQ(physics_manager().substeps, 0);
    EXPECT_EQ(physics_manager().accumulator, 0.0f);
}

TEST_F(Physics_test, ShapesFollowThePartsKind) {
    auto sphere = std::make_unique<qorSphere>(vec(0, 0, 0), 0.5f);
    EXPECT_EQ(shape_of(sphere.get())->root->getShapeType(), SPHERE_SHAPE_PROXYTYPE);

    auto off = std::make_unique<qorSphere>(vec(1, 2, 3), 0.5f);
    // A Bullet sphere is centred on its own origin, so a part whose centre lies elsewhere is
    // wrapped in a compound whose single child carries the offset. The sphere at the origin above
    // needs no wrapper.
    auto placed = shape_of(off.get());
    ASSERT_EQ(placed->root->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    auto* translated = static_cast<btCompoundShape*>(placed->root);
    ASSERT_EQ(translated->getNumChildShapes(), 1);
    EXPECT_EQ(translated->getChildShape(0)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(translated->getChildTransform(0).getOrigin(), btVector3(1, 2, 3));

    // A cube placed away from the origin is one box at its centre.
    std::unique_ptr<qorComposite_body> box(cube(-0.5f, 1.0f));
    qorFrame away;
    // The part and the shape get the same frame, so although the cube stands at (10, 5, 2) its
    // child transform has to come out as zero. A leftover offset would mean the placement was
    // applied twice.
    away.o = {10, 5, 2, 1};
    auto boxed = shape_of(box.get(), away);
    ASSERT_EQ(boxed->root->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    auto* box_holder = static_cast<btCompoundShape*>(boxed->root);
    ASSERT_EQ(box_holder->getChildShape(0)->getShapeType(), BOX_SHAPE_PROXYTYPE);
    const auto* bt_box = static_cast<const btBoxShape*>(box_holder->getChildShape(0));
    // The half extent of 0.5 already includes the margin of 0.05, so the box keeps the cube's
    // outer size and its core is 0.45. Adding the margin on top would make the crate float or look
    // too large.
    EXPECT_NEAR(bt_box->getHalfExtentsWithMargin().x(), 0.5f, 1e-5f);
    EXPECT_NEAR(bt_box->getMargin(), 0.05f, 1e-6f);
    EXPECT_TRUE(box_holder->getChildTransform(0).getOrigin().fuzzyZero());

    // One face turned by 45 degrees, or a seventh child: a mesh.
    std::unique_ptr<qorComposite_body> bent(cube(-0.5f, 1.0f));
    auto* top = static_cast<qorQuad*>(bent->parts[1]);
    // Corners 2 and 3 are the top face's edge at y = 0.5. Lifting them from 0.5 to 1.5 makes the
    // face rise 1 over a run of 1, the 45 degrees, and the six faces no longer form a box.
    top->local_corners[2] = vec(0.5f, 0.5f, 1.5f);
    top->local_corners[3] = vec(-0.5f, 0.5f, 1.5f);
    EXPECT_EQ(shape_of(bent.get())->root->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    std::unique_ptr<qorComposite_body> seven(cube(-0.5f, 1.0f));
    // The extra face lies inside the cube at z = 0 and leaves its outline unchanged; the seventh
    // part alone is enough to rule out the box.
    seven->add_part(face(vec(-0.5f, -0.5f, 0), vec(0.5f, -0.5f, 0), vec(0.5f, 0.5f, 0), vec(-0.5f, 0.5f, 0)));
    EXPECT_EQ(shape_of(seven.get())->root->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);

    // Two spheres and a face: a list of the mesh and a list of the spheres.
    auto mixed = std::make_unique<qorComposite_body>();
    // The spheres are added before the face, yet the mesh comes first in the resulting list: the
    // order follows the kind of child, not the order of adding.
    mixed->add_part(new qorSphere(vec(0, 0, 0), 0.3f));
    mixed->add_part(new qorSphere(vec(1, 0, 0), 0.3f));
    mixed->add_part(face(vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)));
    auto list = shape_of(mixed.get());
    ASSERT_EQ(list->root->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    auto* both = static_cast<btCompoundShape*>(list->root);
    ASSERT_EQ(both->getNumChildShapes(), 2);
    EXPECT_EQ(both->getChildShape(0)->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    ASSERT_EQ(both->getChildShape(1)->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btCompoundShape*>(both->getChildShape(1))->getNumChildShapes(), 2);

    // A lone face is a triangle with the convex radius; a manifold gives nothing to collide with.
    std::unique_ptr<qorQuad> lone(new qorQuad(vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)));
    // With three edges the quad stands for a triangle of its first three corners, and gets a
    // triangle shape of its own instead of a mesh.
    lone->num_edges = 3;
    auto triangle = shape_of(lone.get());
    EXPECT_EQ(triangle->root->getShapeType(), TRIANGLE_SHAPE_PROXYTYPE);
    EXPECT_NEAR(triangle->root->getMargin(), 0.05f, 1e-6f);
    // The segment runs from z = 0 to z = 2, so its middle is at z = 1 and not at the origin. The
    // capsule therefore sits inside a compound, as the offset sphere does.
    auto capsule = std::make_unique<qorCapsule>(0.2f, vec(0, 0, 0), vec(0, 0, 2));
    auto capsule_shape = shape_of(capsule.get());
    ASSERT_EQ(capsule_shape->root->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btCompoundShape*>(capsule_shape->root)->getChildShape(0)->getShapeType(),
              CAPSULE_SHAPE_PROXYTYPE);
}

TEST_F(Physics_test, MeshShapesTakeVerticesByThreesAndDropBadIndices) {
    const std::vector<qorVector> vertices = {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0), vec(2, 0, 0),
                                             vec(3, 0, 0), vec(2, 1, 0), vec(9, 9, 9)};
    // Without indices the vertices are taken in threes. Seven vertices give two triangles, and the
    // seventh, which cannot fill a third, is left out.
    std::unique_ptr<qorPhysics_shape> threes(make_mesh_shape(vertices, {}));
    ASSERT_EQ(threes->meshes.size(), 1u);
    EXPECT_EQ(threes->meshes[0]->indices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Valid indices here are 0 to 6. The second triple holds 7 and the third holds -1, and one bad
    // index drops its whole triangle, which keeps the remaining indices aligned in threes.
    std::unique_ptr<qorPhysics_shape> checked(make_mesh_shape(vertices, {0, 1, 2, 4, 7, 5, -1, 0, 1}));
    EXPECT_EQ(checked->meshes[0]->indices, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("HK: Mesh shape: 2 triangles"), std::string::npos);
}

TEST_F(Physics_test, ReportFilterDropsTheKitsChatter) {
    // The filter looks for its phrases anywhere in the text, as the case with a leading x shows,
    // and is case-sensitive, so the lowercase variant is logged. A message that passes gets the
    // HK: prefix and a newline.
    struct Case {
        const char* text;
        bool logged;
    } cases[] = {{"Warning : Building Mopp code at runtime", false},
                 {"x Warning : Building Mopp code", false},
                 {"Welding disabled", false},
                 {"Server started", false},
                 {"Listening on port", false},
                 {"Body has no mass", true},
                 {"warning : building mopp code", true}};
    for (const Case& c : cases) {
        Engine_log.reset();
        report_physics_message(c.text);
        const std::string expected = std::string("HK: ") + c.text + "\n";
        EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find(expected) != std::string::npos, c.logged)
            << c.text;
        // A dropped message must leave the buffer completely empty, with no stray prefix or
        // newline. This works because the log is reset before each case.
        EXPECT_EQ(Engine_log.buffer.is_empty(), !c.logged) << c.text;
    }
}

TEST_F(Physics_test, WithoutAWorldNothingIsMade) {
    qorScene scene;
    auto* part = new qorSphere(vec(0, 0, 0), 1.0f);
    // The same flag gives a dynamic body in the tests that have a world, so the null result here
    // comes from the missing world and not from the part's settings.
    part->flags = 0x20000;
    EXPECT_EQ(scene.register_body(part, qorFrame{}, false), nullptr);
    // Building a body needs no world; adding it does. The manager turns this one down and does not
    // list it, so the unique_ptr stays its owner.
    std::unique_ptr<qorRigid_body> loose(
        qorPhysics_manager::create_fixed_mesh_body({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)}, {}));
    EXPECT_EQ(physics_manager().add_rigid_body(loose.get(), nullptr), nullptr);
    // Removing a body that was never added counts as success, so callers can clean up without
    // first asking whether the body got into a world.
    EXPECT_TRUE(physics_manager().remove_rigid_body(loose.get()));
    EXPECT_TRUE(physics_manager().rigid_bodies.empty());
    EXPECT_FALSE(physics_manager().has_world());
    EXPECT_EQ(physics_manager().create_capsule_rigid_body(-1, 0.2f, 1.0f, 5.0f, qorFrame{}, qorFrame{}, true),
              nullptr);
}

TEST_F(Physics_test, RegisteredBodiesTakeTheirSettingsFromTheFlags) {
    make_world();
    scene_options.give_performance_warnings = 1;
    // Both the scene option and the warning lines are switched on, so that the missing warning
    // after the loop says something about the sphere bodies and not about muted output.
    set_warning_lines_enabled(true);
    qorScene scene;
    // Flag 0x20000 makes the body dynamic with mass 30 and layer 13, whatever the keyframed
    // argument says. For the other flag words that argument chooses between keyframed and fixed
    // motion, and the flags choose the layer: 8 gives 4, 0x100 gives 7 and 0x8002 gives 10.
    struct Case {
        std::uint32_t flags;
        bool keyframed;
        float mass;
        float friction;
        Motion_type motion;
        int layer;
    } cases[] = {{0x20000, false, 30.0f, 0.9f, Motion_type::dynamic, 13},
                 {0x20000, true, 30.0f, 0.9f, Motion_type::dynamic, 13},
                 {8, true, 0.0f, 2.0f, Motion_type::keyframed, 4},
                 {8, false, 0.0f, 2.0f, Motion_type::fixed, 4},
                 {0x100, false, 0.0f, 2.0f, Motion_type::fixed, 7},
                 {0x8002, true, 0.0f, 2.0f, Motion_type::keyframed, 10}};
    for (const Case& c : cases) {
        auto* part = new qorSphere(vec(0, 0, 0), 0.5f);
        part->flags = c.flags;
        qorFrame frame;
        frame.o = {3, 4, 5, 1};
        part->transform(frame);
        qorRigid_body* body = scene.register_body(part, frame, c.keyframed);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->motion, c.motion);
        // Bullet stores the inverse mass, and bodies that cannot be pushed have zero there. They
        // are reported as mass 0 here to match the table and to avoid dividing by zero.
        EXPECT_FLOAT_EQ(body->getInvMass() > 0 ? 1.0f / body->getInvMass() : 0.0f, c.mass);
        EXPECT_FLOAT_EQ(body->getFriction(), c.friction);
        EXPECT_EQ(body->getRestitution(), 0.0f);
        EXPECT_EQ(body->isKinematicObject(), c.motion == Motion_type::keyframed);
        EXPECT_EQ(body->isStaticObject() && !body->isKinematicObject(), c.motion == Motion_type::fixed);
        EXPECT_EQ(static_cast<int>(filter_word(body)), c.layer);
        EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(3, 4, 5));
        EXPECT_EQ(physics_manager().find_body_record(part), body);
    }
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("Performance Warning"), std::string::npos);

    // A dynamic mesh warns only when the module asks for performance warnings.
    for (int warn : {0, 1}) {
        scene_options.give_performance_warnings = warn;
        Engine_log.reset();
        std::unique_ptr<qorComposite_body> bent(cube(-0.5f, 1.0f));
        // One lifted corner is enough to make the cube a mesh instead of a box, and a dynamic mesh
        // is what the warning is about. The log is reset in each pass so that the pass without
        // warnings is judged on its own output.
        static_cast<qorQuad*>(bent->parts[1])->local_corners[2] = vec(0.5f, 0.5f, 1.5f);
        bent->set_flags(0x20000, false);
        bent->transform(qorFrame{});
        qorScene mesh_scene;
        mesh_scene.collision_manifold = new qorManifold;
        // release gives up the unique_ptr's hold on the part as it is handed to the scene; keeping
        // it would leave two owners.
        ASSERT_NE(mesh_scene.register_body(bent.release(), qorFrame{}, false), nullptr);
        EXPECT_EQ(
            std::string(Engine_log.buffer.c_str())
                    .find("Performance Warning: Using dynamic physics with triangular meshes can decrease "
                          "performance!") != std::string::npos,
            warn == 1);
    }
}

TEST_F(Physics_test, RemovedBodiesAreGoneAndUnlisted) {
    make_world();
    qorScene scene;
    auto* part = new qorSphere(vec(0, 0, 0), 0.5f);
    qorRigid_body* body = scene.register_body(part, qorFrame{}, false);
    ASSERT_EQ(physics_manager().rigid_bodies.size(), 1u);
    // The removal has to show in three places: the manager's list, the lookup from part to body,
    // and the Bullet world itself. A body left in one of them could still be found or collided
    // with after it is gone.
    EXPECT_TRUE(physics_manager().remove_rigid_body(body));
    EXPECT_TRUE(physics_manager().rigid_bodies.empty());
    EXPECT_EQ(physics_manager().find_body_record(part), nullptr);
    EXPECT_EQ(dynamics_world(physics_manager().world)->getNumCollisionObjects(), 0);
}

TEST_F(Physics_test, SphereAndBoxComeToRestOnAMeshGround) {
    make_world();
    add_flat_ground(physics_manager(), 8, 2.0f, 0.0f, 4);
    qorScene scene;
    auto* sphere = new qorSphere(vec(0, 0, 0), 0.5f);
    sphere->flags = 0x20000;
    qorFrame high;
    high.o = {-3, 0, 2, 1};
    sphere->transform(high);
    qorRigid_body* ball = scene.register_body(sphere, high, false);
    qorComposite_body* box = cube(-0.5f, 1.0f);
    box->set_flags(0x20000, false);
    qorFrame turned;
    turned.o = {3, 1, 3, 1};
    turned.rotate_about_z(0.3f);
    box->transform(turned);
    qorRigid_body* crate = scene.register_body(box, turned, false);
    ASSERT_TRUE(ball && crate);
    // Six seconds is long enough for both bodies to land, stop and be put to sleep, which the
    // isActive checks require. A body that kept jittering on the mesh would stay active.
    run(6.0f);
    EXPECT_FALSE(ball->isActive());
    EXPECT_FALSE(crate->isActive());
    // The ground is at z = 0, so the ball's centre should end near its radius of 0.5. The range
    // allows 0.01 of sinking and 0.06 of gap.
    EXPECT_GE(z_of(ball), 0.49f);
    EXPECT_LE(z_of(ball), 0.56f);
    btVector3 lo, hi;
    crate->getAabb(lo, hi);
    float lowest = 1e9f;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the signs of x, y and z, so i = 5 is the corner (0.5, -0.5,
        // 0.5). Taking the lowest of the eight transformed corners works whichever face the crate
        // lands on.
        const btVector3 corner((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        lowest = std::min(lowest, (crate->getWorldTransform() * corner).z());
    }
    EXPECT_GE(lowest, -0.01f);
    EXPECT_LE(lowest, 0.11f);
}

// Capsules meet mesh triangles through the closed-form contacts: a lying one rests on two points of
// the triangle below it at its radius; one started through the ground is pushed out by the general
// search and rests too.
TEST_F(Physics_test, CapsulesRestOnAMeshGround) {
    struct Case {
        const char* name;
        qorVector a, b;
        float lowest_min, lowest_max; // the lowest point of the capsule's skin at rest
    };
    const Case cases[] = {
        {"lying", vec(-0.6f, 0.3f, 0.5f), vec(0.6f, 0.3f, 0.5f), -0.01f, 0.07f},
        {"through the ground", vec(0.3f, 0.3f, -0.15f), vec(0.3f, 0.3f, 0.9f), -0.01f, 0.07f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh world, so the first capsule cannot disturb the second. The scene
        // is local to the loop body and is gone before the next world is created.
        make_world();
        add_flat_ground(physics_manager(), 8, 2.0f, 0.0f, 4);
        qorScene scene;
        auto* capsule = new qorCapsule(0.2f, c.a, c.b);
        capsule->flags = 0x20000;
        qorRigid_body* body = scene.register_body(capsule, qorFrame{}, false);
        ASSERT_TRUE(body);
        run(6.0f);
        EXPECT_FALSE(body->isActive());
        // The capsule's segment in the world, wherever the shape placed it.
        const btCollisionShape* shape = body->getCollisionShape();
        btTransform at = body->getWorldTransform();
        // A capsule off the origin is the child of a compound, so the child's transform has to be
        // applied after the body's. Without it the segment would be measured around the body's
        // origin.
        if (shape->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            at = at * compound->getChildTransform(0);
            shape = compound->getChildShape(0);
        }
        ASSERT_EQ(shape->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
        const auto* bare = static_cast<const btCapsuleShape*>(shape);
        btVector3 half(0, 0, 0);
        // Bullet's half height leaves out the round caps, so p and q are the centres of the two
        // end spheres and the radius still has to be taken off to reach the skin.
        half[bare->getUpAxis()] = bare->getHalfHeight();
        const btVector3 p = at * half, q = at * -half;
        const float lowest = std::min(p.z(), q.z()) - bare->getRadius();
        EXPECT_GE(lowest, c.lowest_min);
        EXPECT_LE(lowest, c.lowest_max);
        // The second capsule starts upright with its ends 1.05 apart in height, so this also
        // requires it to have toppled over.
        EXPECT_LT(std::fabs(p.z() - q.z()), 0.02f); // both lie down
    }
}

// A box whose core starts through the ground is pushed out by the general search, then rests on the
// closed-form box contacts at its convex radius.
TEST_F(Physics_test, ABoxStartedThroughTheGroundRestsOnIt) {
    make_world();
    add_flat_ground(physics_manager(), 8, 2.0f, 0.0f, 4);
    qorScene scene;
    qorComposite_body* box = cube(-0.5f, 1.0f);
    box->set_flags(0x20000, false);
    qorFrame sunk;
    // The centre is 0.35 up and the tilt is 0.2 rad, so even the 0.45 core reaches about 0.35 -
    // 0.45 * (cos 0.2 + sin 0.2) = -0.18, well under the ground.
    sunk.o = {0.4f, -0.3f, 0.35f, 1};
    sunk.rotate_about_x(0.2f);
    box->transform(sunk);
    qorRigid_body* crate = scene.register_body(box, sunk, false);
    ASSERT_TRUE(crate);
    run(6.0f);
    EXPECT_FALSE(crate->isActive());
    float lowest = 1e9f;
    float highest = -1e9f;
    for (int i = 0; i < 8; ++i) {
        const btVector3 corner((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        const float z = (crate->getWorldTransform() * corner).z();
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
    }
    EXPECT_GE(lowest, -0.01f);
    EXPECT_LE(lowest, 0.11f);
    // A unit cube lying flat spans exactly its side in height. At the starting tilt of 0.2 rad it
    // would span about 1.18, so a crate leaning on an edge fails here.
    EXPECT_NEAR(highest - lowest, 1.0f, 0.01f); // flat on a face
}

// A sphere and a capsule rolling down a long slope of small triangles cross many of the mesh's
// cached neighbourhoods and never sink into it.
TEST_F(Physics_test, BodiesRollingAcrossAMeshStayOnIt) {
    make_world();
    std::vector<qorVector> vertices;
    std::vector<std::int32_t> indices;
    const int cells = 40;
    // Five rows of 41 vertices make a strip from x = -10 to 10 and y = -1 to 1 that drops 0.3 for
    // each unit of x. The vertices are stored row by row, which the index arithmetic below relies
    // on.
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= cells; ++i)
            vertices.push_back(vec(i * 0.5f - 10.0f, j * 0.5f - 1.0f, -0.3f * (i * 0.5f - 10.0f)));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < cells; ++i) {
            // A row holds cells + 1 = 41 vertices, so for j = 1 and i = 2 the corners are a = 43,
            // b = 44, c = 85 and d = 84. Both triangles of the cell run counterclockwise seen from
            // above, which turns their normals up.
            const int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 2, d = a + cells + 1;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    qorRigid_body* ground = qorPhysics_manager::create_fixed_mesh_body(vertices, indices);
    // The mesh body is made directly and not through a scene, so no flags choose its layer. Layer
    // 4 is one that the props' layer 13 collides with.
    physics_manager().set_collision_filter_info(ground, 4);
    physics_manager().add_rigid_body(ground, nullptr);
    qorScene scene;
    qorFrame ball_at, log_at;
    // At x = -8 the slope is at z = 2.4, so both bodies start 0.6 above it. They are a unit apart
    // in y to keep out of each other's way.
    ball_at.o = {-8.0f, -0.5f, 3.0f, 1};
    log_at.o = {-8.0f, 0.5f, 3.0f, 1};
    auto* ball_part = new qorSphere(vec(0, 0, 0), 0.3f);
    ball_part->flags = 0x20000;
    ball_part->transform(ball_at);
    // The capsule's axis lies along y, across the slope, so it rolls down like a log instead of
    // sliding lengthwise.
    auto* log_part = new qorCapsule(0.2f, vec(0, -0.3f, 0), vec(0, 0.3f, 0));
    log_part->flags = 0x20000;
    log_part->transform(log_at);
    qorRigid_body* ball = scene.register_body(ball_part, ball_at, false);
    qorRigid_body* log = scene.register_body(log_part, log_at, false);
    ASSERT_TRUE(ball && log);
    // Height above the slope (z = -0.3 x) along its normal.
    auto clearance = [](const btVector3& p) { return (p.z() + 0.3f * p.x()) / std::sqrt(1.0f + 0.09f); };
    float lowest_ball = 1e9f, lowest_log = 1e9f;
    for (int i = 0; i < 160; ++i) {
        // The clearance is sampled after each of the 160 steps, 4 s in all. Looking only at the
        // end would miss a body that sank at a triangle edge and was pushed out again.
        physics_manager().step(0.025f, false);
        btVector3 lo, hi;
        ball->getAabb(lo, hi);
        // The middle of the bounding box is the body's centre for a sphere and a capsule in any
        // rotation, and it does not depend on how the shape was placed inside the body.
        lowest_ball = std::min(lowest_ball, clearance((lo + hi) * 0.5f));
        log->getAabb(lo, hi);
        lowest_log = std::min(lowest_log, clearance((lo + hi) * 0.5f));
    }
    btVector3 lo, hi;
    ball->getAabb(lo, hi);
    EXPECT_GT((lo + hi).x() * 0.5f, -5.0f); // it rolled well past its start
    // A body touching the slope keeps its centre one radius away, 0.3 for the ball and 0.2 for the
    // log. Both limits leave 0.03 for penetration.
    EXPECT_GE(lowest_ball, 0.27f);
    EXPECT_GE(lowest_log, 0.17f);
}

TEST_F(Physics_test, LayersDecideWhatAPropRestsOn) {
    make_world();
    qorScene scene;
    auto make_slab = [&](float x, std::uint32_t flags) {
        qorComposite_body* slab = cube(-1.0f, 2.0f);
        slab->set_flags(flags, false);
        qorFrame at;
        at.o = {x, 0, -1, 1}; // top face at z = 0
        slab->transform(at);
        return scene.register_body(slab, at, false);
    };
    auto drop_prop = [&](float x) {
        auto* prop = new qorSphere(vec(0, 0, 0), 0.3f);
        prop->flags = 0x20000;
        qorFrame at;
        at.o = {x, 0, 1, 1};
        prop->transform(at);
        return scene.register_body(prop, at, false);
    };
    make_world();
    // The two slabs differ only in position and flags. The props are on layer 13, which collides
    // with 4 but not with 7, so one prop is held and the other drops through.
    qorRigid_body* solid = make_slab(-5, 8);      // layer 4
    qorRigid_body* ghostly = make_slab(5, 0x100); // layer 7
    ASSERT_EQ(filter_word(solid), 4u);
    ASSERT_EQ(filter_word(ghostly), 7u);
    qorRigid_body* resting = drop_prop(-5);
    qorRigid_body* falling = drop_prop(5);
    run(3.0f);
    EXPECT_NEAR(z_of(resting), 0.3f, 0.06f);
    // The slabs reach down to z = -2, so a centre below -5 shows that the prop passed right
    // through and was not merely pushed into the slab.
    EXPECT_LT(z_of(falling), -5.0f);

    // The slab's part turns layer 10 (collides with nothing): the prop resting on it falls.
    qorBody_part* slab_part = scene.body_parts[0];
    slab_part->add_flags(0x8000, true);
    EXPECT_EQ(filter_word(solid), 10u);
    run(1.0f);
    EXPECT_LT(z_of(resting), -1.0f);
}

TEST_F(Physics_test, RefreshingFlagChangesMoveTheBodyToItsNewLayer) {
    // No world yet: a refreshing change only changes the part.
    qorComposite_body loose;
    loose.add_part(new qorSphere(vec(0, 0, 0), 1.0f));
    loose.add_flags(0x8000, true);
    EXPECT_TRUE(loose.flags & 0x8000u);

    make_world();
    qorScene scene;
    qorRigid_body* body = scene.register_body(cube(-1.0f, 2.0f), qorFrame{}, false);
    ASSERT_EQ(filter_word(body), 4u);
    qorBody_part& part = *scene.body_parts[0];
    // The scene has never seen this part, so the refresh finds no body for it and must leave the
    // world alone.
    loose.clear_flags(0x8000, true); // a part the world made no body for
    enum class Change { set, add, clear };
    // The steps build on each other. The pending 0x8000 stays unnoticed when 0x8 is added with a
    // refresh, since that is no layer bit, and takes effect when 0x2 is added. Setting 0x100
    // replaces the earlier bits, so once it is cleared too, the last step's refresh works the
    // layer out afresh and arrives at 4.
    struct Step {
        Change change;
        std::uint32_t value;
        bool refresh;
        std::uint32_t layer;
    } steps[] = {
        {Change::add, 0x8000, false, 4}, // no refresh: the body keeps its layer
        {Change::add, 0x8, true, 4},     // not a layer bit
        {Change::add, 0x2, true, 10},     {Change::set, 0x100, true, 7},
        {Change::clear, 0x100, false, 7}, {Change::clear, 0x2, true, 4},
    };
    for (const Step& s : steps) {
        if (s.change == Change::add) part.add_flags(s.value, s.refresh);
        if (s.change == Change::set) part.set_flags(s.value, s.refresh);
        if (s.change == Change::clear) part.clear_flags(s.value, s.refresh);
        EXPECT_EQ(filter_word(body), s.layer) << std::hex << s.value << " " << s.refresh;
    }
}

TEST_F(Physics_test, PhantomsOverlapByLayer) {
    make_world();
    qorScene scene;
    auto* part = new qorSphere(vec(0, 0, 0), 0.5f);
    qorRigid_body* wall = scene.register_body(part, qorFrame{}, false);
    ASSERT_EQ(filter_word(wall), 4u);
    const int slot = physics_manager().get_free_ragdoll_slot();
    physics_manager().create_ragdoll_system(slot);
    qorFrame bone_frame;
    bone_frame.o = {5, 0, 0, 1};
    qorRigid_body* bone =
        physics_manager().create_ragdoll(slot, nullptr, 10.0f, bone_frame, 0.2f, 0.5f, qorFrame{},
                                         vec(1, 0, 0), -10, 10, vec(0, 1, 0), -10, 10, -10, 10, false);
    bone->setGravity(btVector3(0, 0, 0));
    physics_manager().add_ragdoll_to_world(slot);

    qorPhantom* near_wall = qorPhysics_manager::create_capsule_phantom(vec(0, 0, -1), vec(0, 0, 1), 0.4f, 2);
    qorPhantom* near_bone = qorPhysics_manager::create_capsule_phantom(vec(5, 0, -1), vec(5, 0, 1), 0.4f, 2);
    physics_manager().add_phantom(near_wall);
    physics_manager().add_phantom(near_bone);
    // Overlaps are brought up to date by stepping, so they are read only after a step. A frame of
    // 0.03 s is longer than a substep of 0.025 s, which makes sure that at least one runs.
    physics_manager().step(0.03f, false);
    ASSERT_EQ(near_wall->getNumOverlappingObjects(), 1);
    EXPECT_EQ(near_wall->getOverlappingObject(0), wall);
    // The phantom encloses the bone in space, so the empty list shows the layers at work and not
    // the distance.
    EXPECT_EQ(near_bone->getNumOverlappingObjects(), 0);

    // A proxy walks from the bone to the wall.
    qorPhantom* proxy = qorPhysics_manager::create_character_proxy(vec(5, 0, -0.9f), 0.4f, 1.8f, 2);
    physics_manager().add_phantom(proxy);
    physics_manager().step(0.03f, false);
    EXPECT_EQ(proxy->getNumOverlappingObjects(), 0);
    physics_manager().set_character_proxy_position(proxy, vec(0, 0, -0.9f));
    physics_manager().step(0.03f, false);
    EXPECT_EQ(proxy->getNumOverlappingObjects(), 1);
    EXPECT_NEAR(proxy->getWorldTransform().getOrigin().z(), 0.0f, 1e-6f);
    physics_manager().remove_phantom(near_bone);
    EXPECT_EQ(physics_manager().phantoms.size(), 2u);
}

namespace {

// Props, a ragdoll and a pushed body over 500 steps; every transform's bits.
std::vector<float> run_world_bits(qorPhysics_manager& manager) {
    manager.create_world(vec(-100, -100, -40), vec(100, 100, 200));
    add_flat_ground(manager, 6, 2.0f, 0.0f, 5);
    std::vector<qorRigid_body*> bodies;
    for (int i = 0; i < 6; ++i) {
        auto shape = std::unique_ptr<qorPhysics_shape>(new qorPhysics_shape);
        // Even bodies are slightly slanted capsules and odd ones are spheres, each with its own
        // mass, position and turn, so that the run goes through different kinds of contact.
        shape->root = i % 2 ? static_cast<btCollisionShape*>(shape->make<btSphereShape>(0.4f))
                            : make_capsule(*shape, vec(-0.3f, 0, 0), vec(0.3f, 0.1f, 0), 0.25f);
        qorFrame at;
        at.o = {0.3f * i - 1.0f, 0.2f * i, 1.0f + 0.7f * i, 1};
        at.rotate_about_y(0.2f * i);
        auto* body = new qorRigid_body(std::move(shape), Motion_type::dynamic, 5.0f + i, to_transform(at));
        // Layer 13 collides with itself, so the props also hit one another and the result depends
        // on the order in which contacts are solved.
        manager.set_collision_filter_info(body, 13);
        bodies.push_back(manager.add_rigid_body(body, nullptr));
    }
    // The first body starts at (-1, 0, 1) and the impulse acts 0.2 above that, so it gains spin
    // along with speed.
    manager.apply_point_impulse(bodies[0], vec(10, 0, 5), vec(-1, 0, 1.2f));
    Test_ragdoll doll = make_test_ragdoll(manager, 0.5f, 3.0f, 0.0f);
    for (int i = 0; i < 500; ++i)
        manager.step(0.025f, false);
    // The values are read before the reset that ends the world. The first float is the x of the
    // first body, which starts at -1, and the caller uses it to make sure that the run was not a
    // standstill.
    std::vector<float> bits;
    for (qorRigid_body* body : bodies)
        for (int k = 0; k < 3; ++k)
            bits.push_back(body->getWorldTransform().getOrigin()[k]);
    for (qorRigid_body* bone : doll.bones) {
        const btQuaternion q = bone->getWorldTransform().getRotation();
        bits.insert(bits.end(), {bone->getWorldTransform().getOrigin().x(),
                                 bone->getWorldTransform().getOrigin().z(), q.x(), q.y(), q.z(), q.w()});
    }
    manager.reset();
    return bits;
}

} // namespace

TEST_F(Physics_test, IdenticalWorldsStayBitIdentical) {
    // Both managers exist at once but run one after the other, so a difference would point to
    // state shared between them or to an order that depends on memory addresses.
    qorPhysics_manager first;
    qorPhysics_manager second;
    const std::vector<float> a = run_world_bits(first);
    const std::vector<float> b = run_world_bits(second);
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than comparing floats: it tells 0.0 from -0.0 and allows no
    // rounding difference in any of the stored values.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // Something really moved.
    EXPECT_GT(std::fabs(a[0] + 1.0f), 0.5f);
}
