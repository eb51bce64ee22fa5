#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void expect_vec(const qorVector& a, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, x, tolerance);
    EXPECT_NEAR(a.y, y, tolerance);
    EXPECT_NEAR(a.z, z, tolerance);
}

std::unique_ptr<qorSphere> sphere(float x, float y, float z, float r) {
    return std::make_unique<qorSphere>(v(x, y, z), r);
}

std::unique_ptr<qorCapsule> capsule(const qorVector& a, const qorVector& b, float r) {
    return std::make_unique<qorCapsule>(r, a, b);
}

// The unit square 0..2 x 0..2 in the z = 0 plane, corners anticlockwise seen from above.
std::unique_ptr<qorQuad> floor_square() {
    auto q = std::make_unique<qorQuad>(v(0, 0, 0), v(2, 0, 0), v(2, 2, 0), v(0, 2, 0));
    q->transform(qorFrame{});
    return q;
}

} // namespace

TEST(Body_contact, SphereSphereTouchingOverlappingAndApart) {
    struct Case {
        float distance;
        int count;
        float depth;
    };
    for (const Case& c : {Case{3.0f, 1, 0.0f}, Case{2.0f, 1, 1.0f}, Case{3.5f, 0, 0.0f}}) {
        auto a = sphere(c.distance, 0, 0, 1.0f);
        auto b = sphere(0, 0, 0, 2.0f);
        Body_contact contact[1];
        ASSERT_EQ(collide_body_parts(*a, *b, 1, contact), c.count) << c.distance;
        if (!c.count) continue;
        EXPECT_FLOAT_EQ(contact[0].depth, c.depth);
        expect_vec(contact[0].normal, 1, 0, 0); // from the second towards the first
        // Split in proportion to the radii, measured from the second centre.
        expect_vec(contact[0].point, c.distance * 2.0f / 3.0f, 0, 0);
    }
}

TEST(Body_contact, MaxZeroCountsAndWritesNothing) {
    auto a = sphere(0, 0, 0, 1);
    auto b = sphere(0.5f, 0, 0, 1);
    Body_contact untouched;
    untouched.depth = -42.0f;
    EXPECT_EQ(collide_body_parts(*a, *b, 0, &untouched), 1);
    EXPECT_EQ(untouched.depth, -42.0f);
    EXPECT_EQ(collide_body_parts(*a, *b, 0, nullptr), 1);
}

TEST(Body_contact, CompositeStopsOnceMaxIsReached) {
    qorComposite_body three;
    for (int i = 0; i < 3; ++i)
        three.add_part(new qorSphere(v(static_cast<float>(i) * 0.1f, 0, 0), 1.0f));
    auto other = sphere(0, 0, 0, 1);
    Body_contact contacts[3];
    contacts[2].depth = -7.0f;
    EXPECT_EQ(collide_body_parts(three, *other, 2, contacts), 2);
    EXPECT_EQ(contacts[2].depth, -7.0f);
    EXPECT_GT(contacts[1].depth, 0.0f);
    // With room for all, all three are found; composite against composite walks every pair.
    EXPECT_EQ(collide_body_parts(three, *other, 3, contacts), 3);
    qorComposite_body two;
    two.add_part(new qorSphere(v(0, 0, 0), 1.0f));
    two.add_part(new qorSphere(v(0, 0, 100), 1.0f));
    Body_contact many[8];
    EXPECT_EQ(collide_body_parts(three, two, 8, many), 3);
}

TEST(Body_contact, SwappedPairsNegateTheirNormals) {
    // Capsule-sphere normal points from the capsule to the sphere; sphere-capsule is negated.
    auto cap = capsule(v(0, 0, 0), v(0, 0, 4), 0.5f);
    auto ball = sphere(1.0f, 0, 2, 1.0f);
    Body_contact direct[1], swapped[1];
    ASSERT_EQ(collide_body_parts(*cap, *ball, 1, direct), 1);
    ASSERT_EQ(collide_body_parts(*ball, *cap, 1, swapped), 1);
    EXPECT_FLOAT_EQ(direct[0].depth, 0.5f);
    expect_vec(swapped[0].normal, -direct[0].normal.x, -direct[0].normal.y, -direct[0].normal.z);
    expect_vec(swapped[0].point, direct[0].point.x, direct[0].point.y, direct[0].point.z);

    // Face-capsule normal is minus the face normal; capsule-face is negated to +normal.
    auto face = floor_square();
    auto standing = capsule(v(1, 1, 0.2f), v(1, 1, 3), 0.5f);
    Body_contact f[1], c[1];
    ASSERT_EQ(collide_body_parts(*face, *standing, 1, f), 1);
    ASSERT_EQ(collide_body_parts(*standing, *face, 1, c), 1);
    expect_vec(f[0].normal, 0, 0, -1);
    expect_vec(c[0].normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(f[0].depth, 0.3f);
    expect_vec(f[0].point, 1, 1, 0); // the nearer end projected onto the plane

    // Sphere-face goes through the face-sphere test and is negated as well.
    auto resting = sphere(1, 1, 0.5f, 1.0f);
    Body_contact s[1];
    ASSERT_EQ(collide_body_parts(*resting, *face, 1, s), 1);
    expect_vec(s[0].normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(s[0].depth, 0.5f);
    expect_vec(s[0].point, 1, 1, 0);
}

TEST(Body_contact, PairsThatNeverTouch) {
    auto a = floor_square();
    auto b = floor_square();
    qorManifold_body manifold;
    auto ball = sphere(0, 0, 0, 5);
    EXPECT_EQ(collide_body_parts(*a, *b, 1, nullptr), 0);
    EXPECT_EQ(collide_body_parts(manifold, *ball, 1, nullptr), 0);
    EXPECT_EQ(collide_body_parts(*ball, manifold, 1, nullptr), 0);
}

TEST(Body_contact, SphereNearAFaceCornerGetsAnEdgeContactOnTheEdgeLine) {
    auto face = floor_square();
    // Outside edge 0 (y = 0) by 0.3, above the plane by 0.1, radius 0.5.
    auto ball = sphere(1.5f, -0.3f, 0.1f, 0.5f);
    Body_contact c[1];
    ASSERT_EQ(collide_body_parts(*face, *ball, 1, c), 1);
    expect_vec(c[0].point, 1.5f, 0, 0); // the foot on the edge's line
    expect_vec(c[0].normal, 0, 0, -1);
    EXPECT_NEAR(c[0].depth, 0.5f - std::sqrt(0.09f + 0.01f), 1e-6f);
    // Past the corner along the edge line but within the radius: still the unclamped foot.
    auto beyond = sphere(2.3f, -0.2f, 0.0f, 0.5f);
    ASSERT_EQ(collide_body_parts(*face, *beyond, 1, c), 1);
    expect_vec(c[0].point, 2.3f, 0, 0);
    // Too far from the edge line.
    auto away = sphere(1.0f, -0.6f, 0.0f, 0.5f);
    EXPECT_EQ(collide_body_parts(*face, *away, 1, c), 0);
}

TEST(Body_contact, ParallelCapsulesSideBySide) {
    auto first = capsule(v(0, 0, 0), v(0, 0, 4), 0.5f);
    auto second = capsule(v(0.8f, 0, 1), v(0.8f, 0, 3), 0.5f);
    Body_contact c[1];
    ASSERT_EQ(collide_body_parts(*first, *second, 1, c), 1);
    EXPECT_NEAR(c[0].depth, 0.2f, 1e-6f);
    expect_vec(c[0].normal, -1, 0, 0);
    // Midway between an end of the second axis and its foot on the first axis.
    expect_vec(c[0].point, 0.4f, 0, 1);
}

TEST(Body_contact, CapsuleSphereBeyondTheSphereRadiusStaysFinite) {
    // The axis passes 1.2 from the centre: more than the sphere's radius 1, less than 1 + 0.5.
    auto cap = capsule(v(-5, 1.2f, 0), v(5, 1.2f, 0), 0.5f);
    auto ball = sphere(0, 0, 0, 1.0f);
    Body_contact c[1];
    ASSERT_EQ(collide_body_parts(*cap, *ball, 1, c), 1);
    EXPECT_NEAR(c[0].depth, 0.3f, 1e-6f);
    for (float value :
         {c[0].point.x, c[0].point.y, c[0].point.z, c[0].normal.x, c[0].normal.y, c[0].normal.z})
        EXPECT_TRUE(std::isfinite(value));
    expect_vec(c[0].point, 0, 0.7f, 0); // the capsule surface towards the sphere
    expect_vec(c[0].normal, 0, -1, 0);
    EXPECT_NEAR(capsule_sphere_distance(*cap, *ball), -0.3f, 1e-6f);
}

TEST(Body_contact, SegmentClosestPoints) {
    struct Case {
        const char* name;
        qorVector p1, p2, q1, q2;
        qorVector on_first, on_second;
    };
    const Case cases[] = {
        {"crossing", v(-1, 0, 0), v(1, 0, 0), v(0, -1, 1), v(0, 1, 1), v(0, 0, 0), v(0, 0, 1)},
        {"past the end of the second", v(0, 0, 0), v(4, 0, 0), v(2, 1, 1), v(2, 3, 1), v(2, 0, 0),
         v(2, 1, 1)},
        {"parallel overlapping", v(0, 0, 0), v(4, 0, 0), v(1, 1, 0), v(3, 1, 0), v(1, 0, 0), v(1, 1, 0)},
        {"parallel beyond", v(0, 0, 0), v(4, 0, 0), v(6, 1, 0), v(9, 1, 0), v(4, 0, 0), v(6, 1, 0)},
        {"parallel before", v(0, 0, 0), v(4, 0, 0), v(-9, 1, 0), v(-6, 1, 0), v(0, 0, 0), v(-6, 1, 0)},
        {"degenerate second", v(0, 0, 0), v(4, 0, 0), v(2, 2, 0), v(2, 2, 0), v(2, 0, 0), v(2, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qorVector a, b;
        segment_closest_points(c.p1, c.p2, c.q1, c.q2, a, b);
        expect_vec(a, c.on_first.x, c.on_first.y, c.on_first.z);
        expect_vec(b, c.on_second.x, c.on_second.y, c.on_second.z);
    }
    // A degenerate first segment gives finite points.
    qorVector a, b;
    segment_closest_points(v(1, 1, 1), v(1, 1, 1), v(0, 0, 0), v(4, 0, 0), a, b);
    for (float value : {a.x, a.y, a.z, b.x, b.y, b.z})
        EXPECT_TRUE(std::isfinite(value));
}

// The distance between two segments in double precision: the distance to the second segment is
// convex along the first, so a ternary search finds its least value.
double segment_distance(const qorVector& p1, const qorVector& p2, const qorVector& q1, const qorVector& q2) {
    const auto at = [](const qorVector& a, const qorVector& b, double s, double out[3]) {
        out[0] = a.x + (double(b.x) - a.x) * s;
        out[1] = a.y + (double(b.y) - a.y) * s;
        out[2] = a.z + (double(b.z) - a.z) * s;
    };
    const auto to_second = [&](double s) {
        double p[3];
        at(p1, p2, s, p);
        const double d[3] = {double(q2.x) - q1.x, double(q2.y) - q1.y, double(q2.z) - q1.z};
        const double r[3] = {p[0] - q1.x, p[1] - q1.y, p[2] - q1.z};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double t = dd > 0 ? std::clamp((r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / dd, 0.0, 1.0) : 0.0;
        double q[3];
        at(q1, q2, t, q);
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double m1 = low + (high - low) / 3, m2 = high - (high - low) / 3;
        (to_second(m1) < to_second(m2) ? high : low) = to_second(m1) < to_second(m2) ? m2 : m1;
    }
    return to_second((low + high) / 2);
}

// Capsules 0.25 and 0.3 thick just within and just beyond their reach of 0.55, in the poses the
// battle meets (upright bodies side by side, limbs crossing, a far corner of a large scene, lying end
// to end, skewed): a contact exactly when the axes come within the reach, its depth what is left.
TEST(Body_contact, CapsulesTouchExactlyWithinTheirReach) {
    struct Case {
        const char* name;
        qorVector a1, a2, b1, b2;
    };
    std::vector<Case> cases;
    for (float gap : {0.53f, 0.57f}) {
        const float side = gap / std::sqrt(2.0f);
        for (const qorVector& at : {v(0, 0, 0), v(5000, -3000, 20)}) {
            cases.push_back({"upright side by side", at, at.add(v(0, 0.01f, 1.8f)), at.add(v(side, side, 0)),
                             at.add(v(side + 0.02f, side, 1.7f))});
        }
        cases.push_back({"crossing", v(-1, 0, 1), v(1, 0, 1), v(0.2f, -1, 1 + gap), v(0.1f, 1, 1 + gap)});
        cases.push_back({"end to end", v(0, 0, 0), v(1, 0, 0), v(1 + gap, 0.001f, 0), v(3, 0.002f, 0)});
        cases.push_back({"skewed", v(0, 0, 0), v(2, 1, 0.5f), v(1, -1, 0.9f + gap), v(0.5f, 2, 0.2f + gap)});
    }
    for (const Case& c : cases) {
        const double distance = segment_distance(c.a1, c.a2, c.b1, c.b2);
        SCOPED_TRACE(testing::Message() << c.name << " at distance " << distance);
        ASSERT_GT(std::fabs(distance - 0.55), 1e-3); // each case lies clearly on one side
        auto first = capsule(c.a1, c.a2, 0.25f);
        auto second = capsule(c.b1, c.b2, 0.3f);
        for (bool swapped : {false, true}) {
            Body_contact contact[1];
            const int count = swapped ? collide_body_parts(*second, *first, 1, contact)
                                      : collide_body_parts(*first, *second, 1, contact);
            EXPECT_EQ(count, distance < 0.55 ? 1 : 0);
            if (count == 1) {
                EXPECT_NEAR(contact[0].depth, 0.55 - distance, 1e-3);
            }
        }
    }
}

TEST(Body_contact, FaceCapsuleAcrossAnEdgeAndThroughThePlane) {
    auto face = floor_square();
    // Lying across the plane, axis crossing it inside the face.
    auto through = capsule(v(1, 1, -1), v(1, 1, 1), 0.1f);
    Body_contact c[1];
    ASSERT_EQ(collide_body_parts(*face, *through, 1, c), 1);
    expect_vec(c[0].point, 1, 1, 0);
    // Flat beside the face, outside edge 0 but within the radius of it.
    auto beside = capsule(v(0.5f, -0.3f, 0), v(1.5f, -0.3f, 0), 0.5f);
    ASSERT_EQ(collide_body_parts(*face, *beside, 1, c), 1);
    EXPECT_NEAR(c[0].point.y, 0.0f, 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.2f, 1e-6f);
    auto far_beside = capsule(v(0.5f, -0.8f, 0), v(1.5f, -0.8f, 0), 0.5f);
    EXPECT_EQ(collide_body_parts(*face, *far_beside, 1, c), 0);
}
