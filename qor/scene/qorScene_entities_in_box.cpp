#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

void qorScene::collect_entities_in_box(const qorVector& low, const qorVector& high,
                                       std::vector<qorEntity*>& out) const {
    out.clear();
    if (cells.empty()) return;
    // The cell entries carry each entity's id and bounds: only the entities answered are touched.
    struct Found {
        std::int32_t id;
        qorEntity* entity;
    };
    static thread_local std::vector<Found> found;
    found.clear();
    const Grid_cell_index first = get_cell(low);
    const Grid_cell_index last = get_cell(high);
    for (int c = first.column; c <= last.column; ++c)
        for (int r = first.row; r <= last.row; ++r)
            for (const Cell_entity_entry& entry : cell_at(c, r).entities) {
                if (!entry.entity) continue;
                const float* lo = entry.body_min;
                const float* hi = entry.body_max;
                if (hi[0] >= low.x && hi[1] >= low.y && hi[2] >= low.z && high.x >= lo[0] &&
                    high.y >= lo[1] && high.z >= lo[2]) {
                    // Callers go on to the entity's owner and body part: asked for while the
                    // cells are scanned and the finds are sorted.
                    __builtin_prefetch(&entry.entity->owner_kind, 0, 3);
                    __builtin_prefetch(&entry.entity->body_part, 0, 3);
                    found.push_back({entry.entity_id, entry.entity});
                }
            }
    // By id, not by address: the callers' outcome depends on the order, which must not vary by run.
    // Ids are unique, so an entity filed in several of the cells comes once.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i == 0 || found[i].id != found[i - 1].id) out.push_back(found[i].entity);
}
