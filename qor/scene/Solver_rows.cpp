/*
 * Solves single constraint rows with SSE and plugs them into Bullet's sequential-impulse solver.
 * solveGroup makes sure the two row functions are installed before the base class iterates; each
 * row call then reads both bodies' velocity changes, clamps the row's accumulated impulse and
 * applies the difference to both bodies. That accumulated impulse stays in the constraint, so
 * repeated passes over a row build on each other.
 */
#include "qor/scene/Solver_rows.h"

#include <emmintrin.h>

namespace {

// Unaligned loads: the kit does not promise the alignment of every vector it hands over. The w lane
// is whatever the kit left there: dot products never read it, and what is added to a body has it
// cleared.
inline __m128 load(const btVector3& v) {
    return _mm_loadu_ps(&v.m_floats[0]);
}

// _mm_set_epi32 takes the highest lane first: the leading 0 clears w, the three -1 keep z, y and
// x.
inline __m128 xyz(__m128 v) {
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

inline float lane0(__m128 v) {
    return _mm_cvtss_f32(v);
}

// The kit's dot product is (x + y) + z.
inline float dot(__m128 a, __m128 b) {
    // The _ss additions work in lane 0 only, so the shuffles bring y, then z, down into it.
    // Regrouping the sum could change its last bits.
    const __m128 p = _mm_mul_ps(a, b);
    const __m128 xy = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    return lane0(_mm_add_ss(xy, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2))));
}

inline void add_to(btVector3& target, __m128 addend) {
    _mm_storeu_ps(&target.m_floats[0], _mm_add_ps(_mm_loadu_ps(&target.m_floats[0]), addend));
}

// The body's impulse: linear += (linear component x impulse) x linear factor; angular += angular
// component x (impulse x angular factor); w lanes gain zero.
inline void apply(btSolverBody& body, __m128 normal, const btVector3& angular_component, float impulse) {
    if (!body.m_originalBody) return;
    const __m128 m = _mm_set1_ps(impulse);
    const __m128 linear = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(normal, load(body.internalGetInvMass())), m),
                                     load(body.m_linearFactor));
    const __m128 angular = _mm_mul_ps(load(angular_component), _mm_mul_ps(m, load(body.m_angularFactor)));
    add_to(body.internalGetDeltaLinearVelocity(), xyz(linear));
    add_to(body.internalGetDeltaAngularVelocity(), xyz(angular));
}

// upper_limit is known at compile time, so the lower-limit row carries no upper test.
template <bool upper_limit>
btScalar solve_row(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
    float delta = c.m_rhs - btScalar(c.m_appliedImpulse) * c.m_cfm;
    const __m128 n1 = load(c.m_contactNormal1);
    const __m128 n2 = load(c.m_contactNormal2);
    const float v1 = dot(n1, load(a.internalGetDeltaLinearVelocity())) +
                     dot(load(c.m_relpos1CrossNormal), load(a.internalGetDeltaAngularVelocity()));
    const float v2 = dot(n2, load(b.internalGetDeltaLinearVelocity())) +
                     dot(load(c.m_relpos2CrossNormal), load(b.internalGetDeltaAngularVelocity()));
    // Two subtractions, not one of v1 + v2, which could round differently.
    delta -= v1 * c.m_jacDiagABInv;
    delta -= v2 * c.m_jacDiagABInv;
    const float sum = btScalar(c.m_appliedImpulse) + delta;
    // The limits bound the accumulated impulse, not this step's. With 3 applied, a lower limit of
    // 0 and a delta of -5, the sum is -2: delta becomes -3 and the total 0.
    if (sum < c.m_lowerLimit) {
        delta = c.m_lowerLimit - c.m_appliedImpulse;
        c.m_appliedImpulse = c.m_lowerLimit;
    } else if (upper_limit && sum > c.m_upperLimit) {
        delta = c.m_upperLimit - c.m_appliedImpulse;
        c.m_appliedImpulse = c.m_upperLimit;
    } else {
        c.m_appliedImpulse = sum;
    }
    apply(a, n1, c.m_angularComponentA, delta);
    apply(b, n2, c.m_angularComponentB, delta);
    // Turns the impulse back into a velocity error, the residual by which the solver can stop
    // iterating early.
    return delta * (1. / c.m_jacDiagABInv);
}

btScalar solve_generic_row(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
    return solve_row<true>(a, b, c);
}

btScalar solve_lower_limit_row(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
    return solve_row<false>(a, b, c);
}

} // namespace

// The base constructor has already chosen its own rows; this replaces them.
Bridge_solver::Bridge_solver() {
    install(btContactSolverInfo().m_solverMode);
}

void Bridge_solver::install(int solver_mode) {
    m_cachedSolverMode = solver_mode;
    m_resolveSingleConstraintRowGeneric = solve_generic_row;
    m_resolveSingleConstraintRowLowerLimit = solve_lower_limit_row;
}

btScalar Bridge_solver::solveGroup(btCollisionObject** bodies, int body_count,
                                   btPersistentManifold** manifolds, int manifold_count,
                                   btTypedConstraint** joints, int joint_count,
                                   const btContactSolverInfo& info, btIDebugDraw* drawer,
                                   btDispatcher* dispatcher) {
    // Must precede the base call, which compares the cached mode with info's.
    if (info.m_solverMode != m_cachedSolverMode) install(info.m_solverMode);
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, body_count, manifolds, manifold_count,
                                                           joints, joint_count, info, drawer, dispatcher);
}
