/*
 * Solves the same constraint row with the kit's row function and the bridge's, for the generic and
 * the lower limit kind, and compares the outcomes as raw bits. Helpers build two solver bodies and
 * one row from fixed numbers. A row function changes velocities and impulse in place, so each side
 * gets its own copies, made before either runs.
 */
#include "qor/scene/Solver_rows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

btSolverBody body(float seed, btRigidBody* original) {
    btSolverBody b;
    // Zeroing first gives every field not set below a defined value, so both solvers start from
    // the same bytes.
    std::memset(static_cast<void*>(&b), 0, sizeof(b));
    b.m_deltaLinearVelocity.setValue(0.3f * seed, -1.1f, 0.7f + seed);
    b.m_deltaAngularVelocity.setValue(-0.2f, 0.9f * seed, 0.05f);
    b.m_angularFactor.setValue(1.0f, 0.5f, 1.0f);
    b.m_linearFactor.setValue(1.0f, 1.0f, 0.25f);
    b.m_invMass.setValue(1.0f / 30.0f, 1.0f / 30.0f, 1.0f / 30.0f);
    b.m_originalBody = original;
    return b;
}

btSolverConstraint row(float rhs, float lower, float upper) {
    btSolverConstraint c;
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    c.m_contactNormal1.setValue(0.0f, 0.6f, 0.8f);
    c.m_contactNormal2 = -c.m_contactNormal1;
    c.m_relpos1CrossNormal.setValue(0.1f, -0.25f, 0.3f);
    c.m_relpos2CrossNormal.setValue(-0.4f, 0.2f, 0.05f);
    c.m_angularComponentA.setValue(0.01f, 0.02f, -0.03f);
    c.m_angularComponentB.setValue(-0.02f, 0.015f, 0.04f);
    c.m_jacDiagABInv = 12.5f;
    c.m_rhs = rhs;
    c.m_cfm = 0.001f;
    c.m_appliedImpulse = 0.4f;
    c.m_lowerLimit = lower;
    c.m_upperLimit = upper;
    return c;
}

// Compares the bits of x, y and z, so 0.0 and -0.0 differ here; the unused fourth float is left
// out.
bool same_bits(const btVector3& a, const btVector3& b) {
    return std::memcmp(a.m_floats, b.m_floats, 3 * sizeof(btScalar)) == 0;
}

} // namespace

// The bridge's rows give the kit's scalar rows' results bit for bit: free, clamped at either limit,
// against a fixed body (no original body: it takes no impulse).
TEST(Solver_rows, SameBitsAsTheKitsRows) {
    btSequentialImpulseConstraintSolver kit;
    Bridge_solver bridge;
    const btSingleConstraintRowSolver pairs[2][2] = {
        {kit.getScalarConstraintRowSolverGeneric(), bridge.getActiveConstraintRowSolverGeneric()},
        {kit.getScalarConstraintRowSolverLowerLimit(), bridge.getActiveConstraintRowSolverLowerLimit()}};
    // If both getters returned one function, every comparison below would pass without testing
    // anything.
    ASSERT_NE(pairs[0][0], pairs[0][1]);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, nullptr);
    btRigidBody moving(info);
    struct Case {
        float rhs, lower, upper;
        bool fixed_second;
    };
    const Case cases[] = {
        {0.7f, -10.0f, 10.0f, false},
        {50.0f, -1.0f, 1.0f, false},
        {-50.0f, 0.0f, 1e30f, false},
        {3.0f, -10.0f, 10.0f, true},
    };
    for (const auto& kind : pairs) {
        for (const Case& k : cases) {
            // The second body keeps its inverse mass of 1/30 even when fixed, so the null pointer
            // alone marks it as such.
            btSolverBody a1 = body(1.0f, &moving), b1 = body(-0.5f, k.fixed_second ? nullptr : &moving);
            btSolverBody a2 = a1, b2 = b1;
            const btSolverConstraint c1 = row(k.rhs, k.lower, k.upper);
            // The impulse is a mutable member, written even through a const row, hence a separate
            // copy.
            const btSolverConstraint c2 = c1;
            const btScalar r1 = kind[0](a1, b1, c1);
            const btScalar r2 = kind[1](a2, b2, c2);
            EXPECT_EQ(std::memcmp(&r1, &r2, sizeof r1), 0);
            EXPECT_EQ(std::memcmp(&c1.m_appliedImpulse, &c2.m_appliedImpulse, sizeof(btScalar)), 0);
            EXPECT_TRUE(same_bits(a1.m_deltaLinearVelocity, a2.m_deltaLinearVelocity));
            EXPECT_TRUE(same_bits(a1.m_deltaAngularVelocity, a2.m_deltaAngularVelocity));
            EXPECT_TRUE(same_bits(b1.m_deltaLinearVelocity, b2.m_deltaLinearVelocity));
            EXPECT_TRUE(same_bits(b1.m_deltaAngularVelocity, b2.m_deltaAngularVelocity));
        }
    }
}
