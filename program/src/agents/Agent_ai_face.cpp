// The agent's face on the battle's navigation mesh, found again cheaply as it walks: the old face,
// then its neighbours, and only then the scene's search of the whole mesh.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

// Compares vertex indices, at most four per face, so faces that touch in a single point count as
// neighbours.
bool share_a_corner(const AI_mesh_face& a, const AI_mesh_face& b) {
    for (int i = 0; i < a.num_vertices && i < 4; ++i)
        for (int j = 0; j < b.num_vertices && j < 4; ++j)
            if (a.vertices[i] == b.vertices[j]) return true;
    return false;
}

// Into -pi..pi by whole turns.
float wrap_turns(float d) {
    // An infinite angle would never leave the loops below.
    if (!std::isfinite(d)) return 0.0f;
    // Subtracting one turn from a huge float may not change it, so fmod first brings the value
    // within reach of the loops.
    if (std::fabs(d) > 4.0f * pi) d = std::fmod(d, two_pi);
    while (d > pi)
        d -= two_pi;
    while (d < -pi)
        d += two_pi;
    return d;
}

} // namespace

const AI_mesh_face* Agent::update_ai_mesh_face() {
    const qorVector moved = position.subtract(ai_mesh_check_position);
    // An agent that hasn't moved keeps its last answer, even a null one.
    if (moved.x * moved.x + moved.y * moved.y + moved.z * moved.z <= 1e-13f) return ai_mesh_face;
    ai_mesh_check_position = position;
    Battle_context& battle = current_battle();
    const auto full_search = [&]() -> const AI_mesh_face* {
        return battle.scene ? battle.scene->find_ai_mesh_face(position) : nullptr;
    };
    const AI_mesh_face* old = ai_mesh_face;
    const AI_mesh_face* found = nullptr;
    if (!old) {
        found = full_search();
    } else if (old->contains_xy(position)) {
        found = old;
    } else {
        found = battle.ai_mesh.find_face_near(position, old, 2);
        if (!found) found = full_search();
    }
    ai_mesh_face = found;
    // Walking onto a touching face keeps the path. A jump to a face without a common corner, or a
    // first face after none, drops it and asks for a new one; leaving the mesh changes nothing
    // here.
    if (ai.path_valid != 0 && found && found != old && !(old && share_a_corner(*old, *found))) {
        ai.path_request = 1;
        ai.path_valid = 0;
    }
    return ai_mesh_face;
}

void Agent::set_control_yaw(float yaw) {
    // The smoothing takes up the jump, so yaw plus smoothing still points the same way: from 3.0
    // to -3.0 the difference 6.0 wraps to -0.283, and -3.283 is 3.0 less one turn.
    look_yaw_smoothing += wrap_turns(control.look_dirf - yaw);
    control.set_yaw(yaw);
}
