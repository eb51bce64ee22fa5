/*
 * Walks the grid's cells for a ground face to fall back on, stopping at the first whose normal
 * points up enough and otherwise keeping the most upward one seen.
 */
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

namespace {

constexpr float upward_enough = 0.35f;

// True when an upward-enough face was found (it is then in best).
bool search_part(qorBody_part* part, qorQuad*& best) {
    if (part == nullptr) return false;
    if (part->get_type() == body_part_face) {
        auto* face = static_cast<qorQuad*>(part);
        if (face->normal.z >= upward_enough) {
            best = face;
            return true;
        }
        // On a tie the earlier face stays: after 0.2, another 0.2 changes nothing but 0.3 replaces
        // it.
        if (best == nullptr || face->normal.z > best->normal.z) best = face;
    } else if (part->get_type() == body_part_composite) {
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            if (search_part(child, best)) return true;
    }
    return false;
}

} // namespace

qorBody_part* qorScene::find_fallback_ground_face() const {
    qorQuad* best = nullptr;
    for (const Grid_cell& cell : cells)
        for (qorBody_part* part : cell.part_list)
            if (search_part(part, best)) return best;
    // Null only if no face was met; the face may even point down.
    return best;
}
