#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorPhysics_kit.h"
#include "tests/qor/scene/physics_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Drop_layer : qorProxy_collector {
    int dropped_layer = -1;
    int seen = 0;
    bool add_point(const qorProxy_contact& c) override {
        ++seen;
        return c.layer != dropped_layer;
    }
};

struct Character_proxy : ::testing::Test {
    void SetUp() override {
        physics_manager().reset();
        physics_manager().create_world(vec(-100, -100, -40), vec(100, 100, 200));
        add_flat_ground(physics_manager(), 10, 2.0f, 0.0f, 4);
    }
    void TearDown() override {
        proxy.reset(); // before the world
        physics_manager().reset();
    }
    // A box of half extents h centred at c on the layer; dynamic with a mass.
    qorRigid_body* box(const qorVector& c, const qorVector& h, int layer, float mass = 0.0f) {
        auto shape = std::unique_ptr<qorPhysics_shape>(new qorPhysics_shape);
        shape->root = shape->make<btBoxShape>(btVector3(h.x, h.y, h.z));
        qorFrame at;
        at.o = {c.x, c.y, c.z, 1.0f};
        auto* body =
            new qorRigid_body(std::move(shape), mass > 0.0f ? Motion_type::dynamic : Motion_type::fixed, mass,
                              to_transform(at));
        physics_manager().set_collision_filter_info(body, static_cast<std::uint32_t>(layer));
        return physics_manager().add_rigid_body(body, nullptr);
    }
    void make_soldier(const qorVector& at) {
        qorCharacter_proxy_info info;
        info.position = at;
        proxy = create_bullet_character_proxy(info, 2);
        ASSERT_TRUE(proxy);
    }
    // Walks at the velocity for the time, the world stepping with it.
    void walk(const qorVector& v, float seconds, qorProxy_collector* collector = nullptr) {
        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < static_cast<int>(seconds * 60.0f); ++i) {
            proxy->velocity = v;
            proxy->integrate(dt, 60.0f, vec(0, 0, -9.8f), collector, collector);
            physics_manager().step(dt, false);
        }
    }
    std::unique_ptr<qorCharacter_proxy> proxy;
};

TEST_F(Character_proxy, AWallStopsASoldierAndALowStepPassesUnderItsCapsule) {
    box(vec(3, 0, 0.6f), vec(0.2f, 3, 0.6f), 4); // 1.2 m high, its face at x = 2.8
    make_soldier(vec(0, 0, 0));
    walk(vec(3, 0, 0), 2.0f);
    EXPECT_LT(proxy->position.x, 2.8f - 0.25f + 0.01f);
    EXPECT_GT(proxy->position.x, 2.8f - 0.25f - 0.15f);
    EXPECT_NEAR(proxy->position.y, 0.0f, 1e-3f);

    // Sliding along the wall keeps the sideways motion.
    walk(vec(3, 2, 0), 0.5f);
    EXPECT_GT(proxy->position.y, 0.9f);
    EXPECT_LT(proxy->position.x, 2.8f - 0.24f);
}

TEST_F(Character_proxy, AStepBelowTheCapsuleIsNotInItsWay) {
    box(vec(3, 0, 0.15f), vec(0.5f, 3, 0.15f), 4); // 0.3 m step
    make_soldier(vec(0, 0, 0));
    walk(vec(3, 0, 0), 2.0f);
    EXPECT_GT(proxy->position.x, 5.5f);
}

// A thin mesh wall (one quad, no depth) is met by the cast though the capsule starts each run clear of
// every triangle: at a dash one step carries the whole capsule from clear ground past the wall's
// plane, at walking pace it closes in step by step.
TEST_F(Character_proxy, AMeshWallIsMetFromClearGroundAtAnyPace) {
    // A small triangle far behind the soldier stretches the wall body's box over the capsule, so that
    // the body is paired with it from the start.
    const std::vector<qorVector> corners = {vec(2.8f, -3, 0), vec(2.8f, 3, 0),   vec(2.8f, 3, 2),
                                            vec(2.8f, -3, 2), vec(-3, -3, 1.9f), vec(-3, -2.9f, 1.9f),
                                            vec(-3, -3, 2.0f)};
    qorRigid_body* wall = qorPhysics_manager::create_fixed_mesh_body(corners, {0, 1, 2, 0, 2, 3, 4, 5, 6});
    physics_manager().set_collision_filter_info(wall, 4u);
    ASSERT_TRUE(physics_manager().add_rigid_body(wall, nullptr));
    struct Row {
        float start_x; // the capsule's surface 0.3 m short of the wall: beyond the start points' reach
        float speed;   // m/s; 60 covers 1 m a step
    } rows[] = {{2.25f, 3.0f}, {2.25f, 60.0f}, {1.0f, 60.0f}};
    for (const Row& row : rows) {
        make_soldier(vec(row.start_x, 0, 0));
        Drop_layer seen;
        walk(vec(row.speed, 0, 0), 0.5f, &seen);
        EXPECT_GT(seen.seen, 0) << row.speed;
        EXPECT_LT(proxy->position.x, 2.8f - 0.25f + 0.01f) << row.speed;
        EXPECT_GT(proxy->position.x, 2.8f - 0.25f - 0.15f) << row.speed;
        proxy.reset();
    }
}

// A mesh body found clear of the capsule and then moved into its way stops it: what was found clear
// was found in the body's own space.
TEST_F(Character_proxy, AMeshWallMovedIntoTheWayAfterItWasFoundClearStopsTheSoldier) {
    // The wall 3.3 m ahead at first; the small triangle behind keeps the body paired with the capsule.
    const std::vector<qorVector> corners = {vec(5.8f, -3, 0), vec(5.8f, 3, 0),   vec(5.8f, 3, 2),
                                            vec(5.8f, -3, 2), vec(-3, -3, 1.9f), vec(-3, -2.9f, 1.9f),
                                            vec(-3, -3, 2.0f)};
    qorRigid_body* wall = qorPhysics_manager::create_fixed_mesh_body(corners, {0, 1, 2, 0, 2, 3, 4, 5, 6});
    physics_manager().set_collision_filter_info(wall, 4u);
    ASSERT_TRUE(physics_manager().add_rigid_body(wall, nullptr));
    make_soldier(vec(2.25f, 0, 0));
    walk(vec(0.1f, 0, 0), 0.1f);
    qorFrame moved;
    moved.o = {-3, 0, 0, 1};
    physics_manager().set_rigid_body_frame(wall, moved);
    walk(vec(60, 0, 0), 0.5f);
    EXPECT_LT(proxy->position.x, 2.8f - 0.25f + 0.01f);
    EXPECT_GT(proxy->position.x, 2.8f - 0.25f - 0.15f);
}

TEST_F(Character_proxy, DroppedPointsDoNotStopIt) {
    box(vec(3, 0, 0.6f), vec(0.2f, 3, 0.6f), 4);
    make_soldier(vec(0, 0, 0));
    Drop_layer drop;
    drop.dropped_layer = 4;
    walk(vec(3, 0, 0), 2.0f, &drop);
    EXPECT_GT(drop.seen, 0);
    EXPECT_GT(proxy->position.x, 5.5f);
}

TEST_F(Character_proxy, ACrateIsPushed) {
    qorRigid_body* crate = box(vec(2, 0, 0.5f), vec(0.5f, 0.5f, 0.5f), 13, 20.0f);
    ASSERT_TRUE(crate);
    make_soldier(vec(0, 0, 0));
    walk(vec(2, 0, 0), 2.0f);
    EXPECT_GT(crate->getWorldTransform().getOrigin().x(), 2.3f);
}

TEST_F(Character_proxy, PenetrationRecoversAndNothingNonFiniteIsTaken) {
    box(vec(0.3f, 0, 1.0f), vec(0.2f, 2, 1.0f), 4); // through the capsule's side
    make_soldier(vec(0, 0, 0));
    physics_manager().step(1.0f / 60.0f, false);
    walk(vec(0, 0, 0), 0.5f);
    EXPECT_LT(proxy->position.x, -0.1f);

    const qorVector before = proxy->position;
    proxy->velocity = vec(NAN, 0, 0);
    proxy->integrate(1.0f / 60.0f, 60.0f, vec(0, 0, -9.8f), nullptr, nullptr);
    proxy->set_position(vec(INFINITY, 0, 0));
    EXPECT_EQ(proxy->position.x, before.x);

    qorProxy_contact points[4];
    EXPECT_LE(proxy->closest_points(points, 4, 1.0f), 4);
}

TEST_F(Character_proxy, ClosestPointsReportTheGroundWithinTheDistanceButNoOtherProxy) {
    // The capsule's bottom lies 0.5 above the proxy's position.
    struct Row {
        float gap;
        bool found;
    } rows[] = {{0.05f, true}, {0.2f, false}};
    for (const Row& row : rows) {
        make_soldier(vec(0, 0, row.gap - 0.5f));
        qorCharacter_proxy_info info;
        info.position = vec(0.1f, 0, row.gap - 0.5f); // another proxy inside this one
        std::unique_ptr<qorCharacter_proxy> other = create_bullet_character_proxy(info, 2);
        physics_manager().step(1.0f / 60.0f, false);
        qorProxy_contact points[4];
        const int count = proxy->closest_points(points, 4, 0.1f);
        EXPECT_EQ(count > 0, row.found) << row.gap;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].layer, 4) << row.gap;
            EXPECT_NEAR(points[i].distance, row.gap, 0.01f) << row.gap;
            EXPECT_GT(points[i].normal.z, 0.99f) << row.gap;
        }
        proxy.reset();
    }
}

// A horse's capsule lies along its heading. Turned where it stands, the capsule turns with it, though
// its position is what it was; moved back where it was, it is where it was.
TEST_F(Character_proxy, ACapsuleTurnedInPlaceTurnsAndOneMovedBackIsBack) {
    qorCharacter_proxy_info info;
    info.position = vec(0, 0, 1);
    info.end_a = vec(0, -1, 0.6f);
    info.end_b = vec(0, 1, 0.6f);
    info.radius = 0.3f;
    proxy = create_bullet_character_proxy(info, 2);
    ASSERT_TRUE(proxy);
    const auto extent = [&] {
        btVector3 low, high;
        proxy->phantom()->getCollisionShape()->getAabb(proxy->phantom()->getWorldTransform(), low, high);
        return high - low;
    };
    qorFrame heading;
    heading.o = {0, 0, 1, 1};
    proxy->set_transform(heading);
    EXPECT_NEAR(extent().y(), 2.6f, 0.01f);
    EXPECT_NEAR(extent().x(), 0.6f, 0.01f);
    heading.x_axis = {0, 1, 0, 0};
    heading.y_axis = {-1, 0, 0, 0};
    proxy->set_transform(heading);
    EXPECT_NEAR(extent().x(), 2.6f, 0.01f);
    EXPECT_NEAR(extent().y(), 0.6f, 0.01f);
    const btVector3 there = proxy->phantom()->getWorldTransform().getOrigin();
    proxy->set_position(vec(5, 0, 1));
    EXPECT_NEAR(proxy->phantom()->getWorldTransform().getOrigin().x(), there.x() + 5.0f, 1e-4f);
    proxy->set_position(vec(0, 0, 1));
    EXPECT_EQ(proxy->phantom()->getWorldTransform().getOrigin(), there);
    EXPECT_NEAR(extent().x(), 2.6f, 0.01f);
}

TEST(Kinematic_proxy, MovesByItsVelocity) {
    qorKinematic_proxy proxy;
    proxy.set_position(vec(1, 2, 3));
    proxy.velocity = vec(2, 0, -1);
    proxy.integrate(0.5f, 2.0f, vec(0, 0, -9.8f), nullptr, nullptr);
    EXPECT_FLOAT_EQ(proxy.position.x, 2.0f);
    EXPECT_FLOAT_EQ(proxy.position.z, 2.5f);
}

TEST(Character_proxy_world, NoProxyWithoutAWorld) {
    physics_manager().reset();
    qorCharacter_proxy_info info;
    EXPECT_EQ(create_bullet_character_proxy(info, 2), nullptr);
}

} // namespace
