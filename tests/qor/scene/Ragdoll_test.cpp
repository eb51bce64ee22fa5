/*
 * Exercises ragdolls in the physics manager, from building bones to freeing slots, and the rule
 * that decides which ragdoll contacts count. A ragdoll is built in a fixed order: take a free
 * slot, create its system, create the bones with parents before children, then add the slot to the
 * world. After that the manager's steps move it and its state changes between awake and at rest.
 * The manager is one shared object, so the fixture resets it before and after a test. The contact
 * test uses no physics world and calls the rule directly with a small scene.
 */
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Ragdoll_test : ::testing::Test {
    void SetUp() override { physics_manager().reset(); }
    void TearDown() override { physics_manager().reset(); }
    // Kept out of SetUp because the speed check test runs without a world.
    void make_world() { physics_manager().create_world(vec(-100, -100, -40), vec(100, 100, 200)); }
};

float distance(const btVector3& a, const btVector3& b) {
    return (a - b).length();
}

} // namespace

TEST_F(Ragdoll_test, ARagdollDroppedOnTheGroundComesToRest) {
    make_world();
    add_flat_ground(physics_manager(), 10, 2.0f, 0.0f, layer_terrain);
    Test_ragdoll doll = make_test_ragdoll(physics_manager(), 0.5f);
    ASSERT_EQ(doll.bones.size(), 11u);
    for (qorRigid_body* bone : doll.bones)
        ASSERT_NE(bone, nullptr);
    // Negative means not yet at rest and keeps the loop running; the first step that finds the
    // doll at rest stores the simulated time, for example step 80 gives 2 seconds. 400 steps of
    // 0.025 make the 10 second limit.
    float rested_after = -1.0f;
    for (int i = 1; i <= 400 && rested_after < 0.0f; ++i) {
        physics_manager().step(0.025f, false);
        if (physics_manager().is_ragdoll_at_rest(doll.slot)) rested_after = i * 0.025f;
    }
    // The bound catches two failures at once: a value still at -1, and a doll reported at rest
    // before it had time to fall.
    EXPECT_GT(rested_after, 0.5f) << "never came to rest in 10 s";
    EXPECT_EQ(physics_manager().ragdoll_slots[doll.slot].state, 2);
    for (std::size_t i = 0; i < doll.bones.size(); ++i) {
        const btTransform t = doll.bones[i]->frame_transform();
        // The capsule runs from the bone's origin along its x axis.
        const btVector3 start = t * btVector3(0, 0, 0);
        const btVector3 end = t * btVector3(doll.length[i], 0, 0);
        // The lower end of the capsule's axis minus the radius is the lowest point of its surface.
        // It may sink up to 0.06 below height 0.
        EXPECT_GE(std::min(start.z(), end.z()) - doll.radius[i], -0.06f)
            << "bone " << i << " under the ground";
        // A bone without a parent has a negative index and no joint to check. For the others the
        // pivot, stored in the parent's space, must land on the bone's own origin within 0.05.
        if (doll.parent[i] >= 0) {
            const btTransform parent = doll.bones[doll.parent[i]]->frame_transform();
            EXPECT_LT(distance(parent * to_bt(doll.pivot_local[i]), start), 0.05f)
                << "bone " << i << " off its joint";
        }
    }
    // The fall really happened: the figure lies down.
    EXPECT_LT(doll.bones[2]->frame_transform().getOrigin().z(), 1.0f);
}

TEST_F(Ragdoll_test, SettingsFollowMassAndTheNumberOfRagdolls) {
    make_world();
    struct Expect {
        float linear, angular, friction, restitution;
        int level;
    };
    // Each pass adds one ragdoll of two bones, and the settings depend on how many there are when
    // the bones are made. The deactivation level goes from 2 to 3 at the third ragdoll and the
    // restitution drops to 0 at the eleventh, so the loop has to reach 11.
    for (int n = 1; n <= 11; ++n) {
        const int slot = physics_manager().get_free_ragdoll_slot();
        physics_manager().create_ragdoll_system(slot);
        qorFrame at;
        at.o = {3.0f * n, 0, 5, 1};
        // The masses 20.5 and 20 lie on the two sides of the limit; a bone of exactly 20 still
        // gets the light settings. A null parent makes this the root, with no joint.
        qorRigid_body* heavy =
            physics_manager().create_ragdoll(slot, nullptr, 20.5f, at, 0.1f, 0.4f, qorFrame{}, vec(1, 0, 0),
                                             0, 0, vec(0, 1, 0), 0, 0, 0, 0, false);
        qorFrame next;
        next.o = {0.4f, 0, 0, 1};
        qorRigid_body* light =
            physics_manager().create_ragdoll(slot, heavy, 20.0f, next, 0.1f, 0.4f, qorFrame{}, vec(1, 0, 0),
                                             -10, 10, vec(0, 1, 0), -10, 10, -10, 10, false);
        const bool crowded = n > 10;
        const Expect h{0.63f, 0.53f, 0.83f, crowded ? 0.0f : 0.65f, n > 2 ? 3 : 2};
        const Expect l{0.7f, 0.7f, 1.23f, crowded ? 0.0f : 0.95f, n > 2 ? 3 : 2};
        for (auto [body, e] : {std::pair{heavy, h}, std::pair{light, l}}) {
            EXPECT_FLOAT_EQ(body->getLinearDamping(), e.linear) << n;
            EXPECT_FLOAT_EQ(body->getAngularDamping(), e.angular) << n;
            EXPECT_FLOAT_EQ(body->getFriction(), e.friction) << n;
            EXPECT_FLOAT_EQ(body->getRestitution(), e.restitution) << n;
            EXPECT_EQ(body->deactivation_level, e.level) << n;
            EXPECT_EQ(filter_word(body), 9u);
            EXPECT_EQ(body->getUserPointer(), body);
        }
        EXPECT_FLOAT_EQ(1.0f / light->getInvMass(), 20.0f);
        // The child's frame is given relative to its parent.
        EXPECT_NEAR(light->frame_transform().getOrigin().x(), 3.0f * n + 0.4f, 1e-5f);
        physics_manager().add_ragdoll_to_world(slot);
    }
    EXPECT_EQ(physics_manager().ragdoll_count, 11);
    // Jointed bones never collide with each other.
    physics_manager().step(0.03f, false);
    // One joint per ragdoll: the roots have none and each of the eleven children has one.
    EXPECT_EQ(dynamics_world(physics_manager().world)->getNumConstraints(), 11);
}

TEST_F(Ragdoll_test, SlotsAreReusedAndFreedOnce) {
    make_world();
    int slots[3];
    for (int& s : slots) {
        // The lowest free index is handed out, so three calls on an empty manager give 0, 1 and 2.
        // The count rises here, before the slot has a system.
        s = physics_manager().get_free_ragdoll_slot();
        physics_manager().create_ragdoll_system(s);
        physics_manager().create_ragdoll(s, nullptr, 10.0f, qorFrame{}, 0.1f, 0.4f, qorFrame{}, vec(1, 0, 0),
                                         0, 0, vec(0, 1, 0), 0, 0, 0, 0, false);
        physics_manager().add_ragdoll_to_world(s);
    }
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[2], 2);
    // The first argument ties this capsule to slot 0, so it has to go when that slot is freed
    // although it is not one of the ragdoll's bones.
    qorRigid_body* follower =
        physics_manager().create_capsule_rigid_body(0, 0.2f, 1.0f, 0.0f, qorFrame{}, qorFrame{}, true);
    ASSERT_NE(follower, nullptr);
    EXPECT_TRUE(follower->isKinematicObject());
    EXPECT_EQ(filter_word(follower), 15u);
    EXPECT_EQ(physics_manager().rigid_bodies.size(), 1u);
    EXPECT_EQ(physics_manager().extra_bodies.size(), 1u);
    const int objects = dynamics_world(physics_manager().world)->getNumCollisionObjects();
    EXPECT_EQ(physics_manager().free_ragdoll_slot(0), 1);
    // Two objects leave the world: the one bone of slot 0 and its follower.
    EXPECT_EQ(dynamics_world(physics_manager().world)->getNumCollisionObjects(), objects - 2);
    EXPECT_TRUE(physics_manager().rigid_bodies.empty());
    EXPECT_TRUE(physics_manager().extra_bodies.empty());
    EXPECT_EQ(physics_manager().ragdoll_count, 2);
    // Slot 0 is already free and 7 was not handed out; both must answer 0 and not lower the count
    // again.
    EXPECT_EQ(physics_manager().free_ragdoll_slot(0), 0);
    EXPECT_EQ(physics_manager().free_ragdoll_slot(7), 0);
    EXPECT_EQ(physics_manager().get_free_ragdoll_slot(), 0);
    EXPECT_EQ(physics_manager().ragdoll_count, 3);
    // A slot that never got a system answers 0 and leaves the count alone.
    EXPECT_EQ(physics_manager().free_ragdoll_slot(0), 0);
    EXPECT_EQ(physics_manager().ragdoll_count, 3);
    // The world's end takes every slot with it.
    physics_manager().clear_world();
    EXPECT_TRUE(physics_manager().ragdoll_slots.empty());
}

TEST_F(Ragdoll_test, TheSpeedCheckPullsFastBonesBackOntoTheirJoints) {
    // No world: the check runs before every sub-step all the same.
    const int slot = physics_manager().get_free_ragdoll_slot();
    // The chain lies along x with the root at 0, the child at 0.5 and the tip at 0.5 + 0.5 = 1.0,
    // since a bone's frame is relative to its parent.
    physics_manager().create_ragdoll_system(slot);
    qorRigid_body* root =
        physics_manager().create_ragdoll(slot, nullptr, 10.0f, qorFrame{}, 0.1f, 0.5f, qorFrame{},
                                         vec(1, 0, 0), 0, 0, vec(0, 1, 0), 0, 0, 0, 0, false);
    qorFrame next;
    next.o = {0.5f, 0, 0, 1};
    qorRigid_body* child =
        physics_manager().create_ragdoll(slot, root, 5.0f, next, 0.1f, 0.5f, qorFrame{}, vec(1, 0, 0), -10,
                                         10, vec(0, 1, 0), -10, 10, -10, 10, false);
    qorFrame last;
    last.o = {0.5f, 0, 0, 1};
    qorRigid_body* tip =
        physics_manager().create_ragdoll(slot, child, 5.0f, last, 0.1f, 0.5f, qorFrame{}, vec(1, 0, 0), -10,
                                         10, vec(0, 1, 0), -10, 10, -10, 10, false);
    // Moves a body by writing its transform, which pulls it off its joint without giving it any
    // speed.
    auto displace = [](qorRigid_body* body, const btVector3& by) {
        btTransform t = body->getWorldTransform();
        t.setOrigin(t.getOrigin() + by);
        body->setWorldTransform(t);
    };
    displace(child, btVector3(0, 2, 0));
    displace(tip, btVector3(0, 0, 3));
    child->setLinearVelocity(btVector3(0, 0, 20)); // slow: nothing moves
    physics_manager().step(0.03f, false);
    EXPECT_NEAR(child->getWorldTransform().getOrigin().y(), 2.0f, 1e-6f);
    tip->setAngularVelocity(btVector3(0, 0, 9.5f)); // spinning too fast: the chain is pulled back
    physics_manager().step(0.03f, false);
    EXPECT_LT(distance(child->getWorldTransform().getOrigin(), btVector3(0.5f, 0, 0)), 1e-5f);
    // Only the tip was spinning too fast, yet the child went back too. Parents have to be
    // corrected first: a tip placed from the displaced child would end near y = 2 instead of 0.
    EXPECT_LT(distance(tip->getWorldTransform().getOrigin(), btVector3(1.0f, 0, 0)), 1e-5f);
}

TEST_F(Ragdoll_test, ABoneAtRestWakesWhenPushed) {
    make_world();
    add_flat_ground(physics_manager(), 4, 2.0f, 0.0f, 4);
    const int slot = physics_manager().get_free_ragdoll_slot();
    physics_manager().create_ragdoll_system(slot);
    qorFrame lying;
    lying.o = {0, 0, 0.15f, 1};
    qorRigid_body* bone =
        physics_manager().create_ragdoll(slot, nullptr, 10.0f, lying, 0.1f, 0.5f, qorFrame{}, vec(1, 0, 0), 0,
                                         0, vec(0, 1, 0), 0, 0, 0, 0, false);
    physics_manager().add_ragdoll_to_world(slot);
    // Checked before stepping, so that the later answer shows the bone settled and was not at rest
    // from the start.
    EXPECT_FALSE(physics_manager().is_ragdoll_at_rest(slot));
    for (int i = 0; i < 200; ++i)
        physics_manager().step(0.025f, false);
    EXPECT_TRUE(physics_manager().is_ragdoll_at_rest(slot));
    EXPECT_GT(bone->getWorldTransform().getOrigin().z(), 0.05f);
    physics_manager().set_linear_velocity(bone, vec(0, 0, 2));
    // No step runs in between: setting a velocity must itself wake the ragdoll and put its state
    // back to 1.
    EXPECT_FALSE(physics_manager().is_ragdoll_at_rest(slot));
    EXPECT_EQ(physics_manager().ragdoll_slots[slot].state, 1);
}

TEST(Ragdoll_contacts, RulesByLayerAndShape) {
    // A ground face of the scene under x < 0 facing up; none under x > 0.
    qorScene scene;
    scene.collision_manifold = new qorManifold;
    // The face ends at x = -0.5, so a contact at x = -2 is over it and those at 0 or 3 are not.
    auto* ground = new qorQuad(vec(-10, -10, 0), vec(-0.5f, -10, 0), vec(-0.5f, 10, 0), vec(-10, 10, 0));
    ground->flags = 0;
    ground->transform(qorFrame{});
    scene.register_body(ground, qorFrame{}, false);

    const qorVector up = vec(0, 0, 1);
    // Has length 1 (0.36 + 0.64). A terrain triangle is kept at 0.8 up and refused at 0.76, so the
    // limit lies between the two.
    const qorVector slanted = vec(0.6f, 0, 0.8f); // 0.8 up
    const qorVector steep = vec(0.995f, 0, 0.0998f);
    qorFrame turned; // the other body lies on its side: its triangle faces +x
    turned.x_axis = vec(0, 0, -1);
    turned.z_axis = vec(1, 0, 0);
    // One contact and the answer expected for it. Some rows differ in a single input to show what
    // decides: on a terrain shape that is neither triangle nor mesh, the normal (0.7, 0, 0.71) is
    // refused over the ground face at x = -2 and kept at x = 3, where the scene has no face.
    struct Case {
        const char* what;
        int layer;
        Ragdoll_contact::Other_shape shape;
        qorVector normal;
        bool turned;
        float x;
        bool keep_others;
        bool kept;
    } cases[] = {
        {"static triangle below", 4, Ragdoll_contact::triangle, up, false, 0, false, true},
        {"static triangle from behind", 4, Ragdoll_contact::triangle, vec(0, 0, -1), false, 0, false, false},
        {"prop triangle turned, normal along it", 13, Ragdoll_contact::triangle, vec(1, 0, 0), true, 0, false,
         true},
        {"prop triangle turned, normal up", 13, Ragdoll_contact::triangle, up, true, 0, false, false},
        {"static mesh", 4, Ragdoll_contact::mesh, up, false, 0, false, false},
        {"static other shape", 4, Ragdoll_contact::other, vec(0, 0, -1), false, 0, false, true},
        {"terrain pushing sideways", 5, Ragdoll_contact::triangle, steep, false, 0, false, false},
        {"terrain triangle, 0.8 up", 5, Ragdoll_contact::triangle, slanted, false, 0, false, true},
        {"terrain triangle, steeper", 5, Ragdoll_contact::triangle, vec(0.65f, 0, 0.76f), false, 0, false,
         false},
        {"terrain mesh", 5, Ragdoll_contact::mesh, up, false, 0, false, false},
        {"terrain other, ground face up", 5, Ragdoll_contact::other, up, false, -2, false, true},
        {"terrain other, ground face, slanted normal", 5, Ragdoll_contact::other, vec(0.7f, 0, 0.71f), false,
         -2, false, false},
        {"terrain other, no ground face", 5, Ragdoll_contact::other, vec(0.7f, 0, 0.71f), false, 3, false,
         true},
        {"extra capsule", 14, Ragdoll_contact::other, up, false, 0, false, false},
        {"extra capsule, others kept", 14, Ragdoll_contact::other, up, false, 0, true, true},
        {"layer 9", 9, Ragdoll_contact::other, up, false, 0, false, true},
    };
    for (const Case& c : cases) {
        Ragdoll_contact contact;
        contact.normal = c.normal;
        contact.position = {c.x, 0, 0.1f, 1};
        contact.other_layer = c.layer;
        contact.shape = c.shape;
        // Anticlockwise from above: the normal is +z in the other body's space.
        contact.corners[0] = vec(0, 0, 0);
        // (1, 0, 0) cross (0, 1, 0) is (0, 0, 1). The turned rotation makes that normal +x, so the
        // turned prop keeps a contact along x and refuses one pointing up.
        contact.corners[1] = vec(1, 0, 0);
        contact.corners[2] = vec(0, 1, 0);
        if (c.turned) contact.other_rotation = turned;
        contact.keep_other_contacts = c.keep_others;
        EXPECT_EQ(ragdoll_contact_kept(contact, &scene), c.kept) << c.what;
    }
}
