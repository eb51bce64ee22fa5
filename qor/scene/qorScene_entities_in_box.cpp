#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

void qorScene::collect_entities_in_box(const qorVector& low, const qorVector& high,
                                       std::vector<qorEntity*>& out) const {
    out.clear();
    if (cells.empty()) return;
    const Grid_cell_index first = get_cell(low);
    const Grid_cell_index last = get_cell(high);
    for (int c = first.column; c <= last.column; ++c)
        for (int r = first.row; r <= last.row; ++r)
            for (const Cell_entity_link* link = cell_at(c, r).entity_chain; link; link = link->next) {
                qorEntity* e = link->entity;
                if (!e) continue;
                const qorVector lo = e->get_body_min();
                const qorVector hi = e->get_body_max();
                if (hi.x >= low.x && hi.y >= low.y && hi.z >= low.z && high.x >= lo.x && high.y >= lo.y &&
                    high.z >= lo.z)
                    out.push_back(e);
            }
    // By id, not by address: the callers' outcome depends on the order, which must not vary by run.
    std::sort(out.begin(), out.end(), [](const qorEntity* a, const qorEntity* b) { return a->id < b->id; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
}
