/*
 * Decides what becomes of a dead agent's body entity: it either stays in the corpses list, oldest
 * first, or passes to a fading-out record. add_corpse takes the body from its agent and makes that
 * choice, and limit_corpses later prunes the list by the same configured limit.
 */
#include "program/src/missions/Mission.h"

#include "program/src/shell/Config.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

constexpr float corpse_rest_tolerance = 1.5f;
constexpr float corpse_snap_lift = 0.2f;
constexpr std::uint32_t moving_body_flags = 0x60000;
// The attached item meshes of the model-mesh table: entries 9 to 20.
constexpr int attached_mesh_first = 9;
constexpr int attached_mesh_count = 12;

int corpse_limit() {
    // A negative setting counts as 0; cast to size_t unchanged, it would become a huge limit.
    return config.corpse_limit < 0 ? 0 : config.corpse_limit;
}

} // namespace

// Leaves the corpses list alone, so a caller that took the entity from there has to erase it as
// well.
void Mission::fade_out_corpse(qorEntity* entity) {
    const int id = new_fading_out_entity();
    fading_out_entities.record_at(id)->take_entity(entity, true);
    entity->resting_entity = -1;
}

void Mission::add_corpse(Agent& agent, bool snap, bool force) {
    qorEntity* entity = agent.body_entity;
    if (!entity) return;
    entity->flags = 0;
    float ground = no_ground_height;
    qorBody_part* face = nullptr;
    if (scene) scene->get_ground_height(entity->frame.o, ground, &face);
    delete entity->body_part;
    entity->body_part = nullptr;
    // No ground under the body reads as lying far above it.
    if (force || !face || std::fabs(entity->frame.o.z - ground) > corpse_rest_tolerance) {
        fade_out_corpse(entity);
    } else {
        const qorEntity* owner = scene->find_entity_by_id(face->owner_id);
        const qorBody_part* first =
            owner && !owner->extra_body_parts.empty() ? owner->extra_body_parts.front() : nullptr;
        // Only a body lying on something with a moving-body flag is snapped, and only a carrier is
        // remembered, for limit_corpses to watch.
        if (first && (first->flags & moving_body_flags) != 0) {
            if (snap) entity->frame.o.z = ground + corpse_snap_lift;
            if ((first->flags & body_part_carrier_flag) != 0) entity->resting_entity = owner->id;
        }
        corpses.push_back(entity);
        const std::size_t limit = static_cast<std::size_t>(corpse_limit());
        if (corpses.size() > limit) {
            // The oldest go first. With a limit of 0 even the body just added fades.
            const std::size_t surplus = corpses.size() - limit;
            for (std::size_t i = 0; i < surplus; ++i)
                fade_out_corpse(corpses[i]);
            corpses.erase(corpses.begin(), corpses.begin() + static_cast<std::ptrdiff_t>(surplus));
        }
    }
    for (int i = attached_mesh_first; i < attached_mesh_first + attached_mesh_count; ++i)
        if (qorMeta_mesh* mesh = agent.body_meshes[i]) mesh->visibility_mask = 0;
    agent.detach_body_entity();
}

void Mission::limit_corpses() {
    const std::size_t limit = static_cast<std::size_t>(corpse_limit());
    std::size_t i = 0;
    while (i < corpses.size()) {
        qorEntity* corpse = corpses[i];
        const qorEntity* rest =
            corpse->resting_entity >= 0 && scene ? scene->find_entity_by_id(corpse->resting_entity) : nullptr;
        // True only when the carrier has moved now but not in the last frame, so the body fades as
        // the motion starts.
        const bool carried_off = rest && rest->moved && !rest->moved_last_frame;
        if (carried_off || corpses.size() > limit) {
            fade_out_corpse(corpse);
            // The index stays put because the next corpse slides into this slot.
            corpses.erase(corpses.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}
