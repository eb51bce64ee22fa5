// The sequential-impulse solver with its two hot row updates done four lanes at a time. Each row is
// computed with the very operations, in the very order, of the kit's own scalar rows, so the results
// are the same bits; only the instruction count drops.
#pragma once

#include <btBulletDynamicsCommon.h>

class Bridge_solver : public btSequentialImpulseConstraintSolver {
  public:
    Bridge_solver();
    btScalar solveGroup(btCollisionObject** bodies, int body_count, btPersistentManifold** manifolds,
                        int manifold_count, btTypedConstraint** joints, int joint_count,
                        const btContactSolverInfo& info, btIDebugDraw* drawer,
                        btDispatcher* dispatcher) override;

  private:
    // The kit re-installs its own rows when it sees a new solver mode: claim the mode first.
    void install(int solver_mode);
};
