#include "program/src/agents/Fading_out_entity.h"

#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Material flag bits that draw a mesh blended, for as long as it fades.
constexpr std::uint32_t mesh_blended_bits = 0x700;

void set_alpha(qorEntity& entity, std::uint32_t alpha) {
    if (auto* strategic = dynamic_cast<qorStrategic_entity*>(&entity)) strategic->merge_color(alpha << 24);
}

// A fading mesh is drawn blended and casts no shadow into the sun's depth map: a solid shadow under a
// half-gone body would give it away.
void mark_fading(qorMesh* mesh) {
    if (mesh) mesh->flags |= mesh_blended_bits | mesh_casts_no_shadow;
}

void mark_blended(qorEntity& entity, float opacity) {
    for (qorMesh* mesh : entity.meshes)
        mark_fading(mesh);
    for (qorMeta_mesh* meta : entity.meta_meshes) {
        if (!meta) continue;
        for (auto& level : meta->levels)
            for (qorMesh* mesh : level)
                mark_fading(mesh);
    }
    // The ground shadow fades with the body.
    if (auto* strategic = dynamic_cast<qorStrategic_entity*>(&entity)) strategic->shadow_strength = opacity;
}

} // namespace

void Fading_out_entity::take_entity(qorEntity* taken, bool clear_owner) {
    entity = taken;
    if (!entity) return;
    if (clear_owner) entity->owner_kind = 0;
    entity->flags &= ~3u;
}

bool Fading_out_entity::update(qorScene* scene) {
    const float elapsed = fade_timer.get_elapsed_time();
    if (elapsed <= fade_duration && fade_duration != 0.0f) {
        float t = std::clamp(1.0f - elapsed / fade_duration, 0.0f, 1.0f);
        if (!fading_out) t = 1.0f - t;
        if (entity) {
            set_alpha(*entity, static_cast<std::uint32_t>(t * 255.0f));
            mark_blended(*entity, t);
        }
        return false;
    }
    if (remove_when_done) {
        remove_entity(scene);
    } else if (entity) {
        set_alpha(*entity, fading_out ? 0u : 255u);
    }
    entity = nullptr;
    return true;
}

void Fading_out_entity::remove_entity(qorScene* scene) {
    if (entity && scene) scene->remove_entity(entity->id);
    entity = nullptr;
}
