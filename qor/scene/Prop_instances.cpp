/*
 * Builds scene props and particle systems from kind tables that the scene host owns. A caller
 * passes a kind index, which is checked against the host's count before the host fills a view of
 * that kind. For a prop, the view's mesh and part tree are copied, and its flag word is translated
 * into body part flags before the part joins the scene. For a particle system, the view's settings
 * are copied into the system, which can later be restarted with a new particle count.
 */
#include "qor/scene/Prop_instances.h"

#include "qor/core/qorError.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

namespace {

// Each result contains bit 8, the default collision bit that prop_body_part_flags may take away
// again. Unlisted kinds get that bit alone.
std::uint32_t collision_kind_flags(std::uint32_t kind) {
    switch (kind) {
    case 8:
        return 0x10C;
    case 9:
        return 0x10008;
    case 11:
        return 0x80008;
    case 12:
        return 0x100008;
    case 13:
        return 0x20000C;
    default:
        return 0x8;
    }
}

// Manifold faces are the scene's; a prop's faces are not.
void clear_manifold_faces(qorBody_part* part) {
    if (!part) return;
    if (part->get_type() == body_part_face) static_cast<qorQuad*>(part)->manifold_face = -1;
    // The walk goes one level down: direct children of a composite are reset, and null children
    // are skipped.
    if (part->get_type() == body_part_composite)
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            if (child && child->get_type() == body_part_face)
                static_cast<qorQuad*>(child)->manifold_face = -1;
}

} // namespace

// The low byte of prop_flags selects the base flags, then single bits adjust them. For example,
// low byte 13 gives 0x20000C, and prop_no_default_collision turns that into 0x200004.
std::uint32_t prop_body_part_flags(std::uint32_t prop_flags, int network_role) {
    std::uint32_t flags = collision_kind_flags(prop_flags & 0xFF);
    if (prop_flags & prop_no_visual) flags |= 4;
    if (prop_flags & prop_no_default_collision) flags &= ~8u;
    if (prop_flags & prop_carrier) flags |= 0x40000;
    if (prop_flags & prop_static_unless_moving) flags |= 0x800000;
    // A dynamic prop gets this bit only where the network role is 0; under other roles its flags
    // lack it.
    if ((prop_flags & prop_dynamic) && network_role == 0) flags |= 0x20000;
    return flags;
}

qorEntity* qorScene::create_scene_prop(int kind_index, const qorFrame& frame, const qorVector& scale) {
    Scene_host& host = scene_host();
    const int count = host.prop_kind_count();
    if (kind_index < 0 || kind_index >= count) {
        show_warning("Scene prop kind %d is outside the table of %d kinds.", kind_index, count);
        return nullptr;
    }
    Prop_kind_view kind;
    host.get_prop_kind(kind_index, kind);
    qorMeta_mesh* copy = nullptr;
    // Edit mode also copies meshes of kinds marked as having no visual. Without a copy, the entity
    // gets no mesh, body part or frame here.
    if ((scene_options.enable_edit_mode || !(kind.flags & prop_no_visual)) && kind.meta_mesh)
        copy = clone_meta_mesh(*kind.meta_mesh);
    qorEntity* entity = create_entity(entity_type_strategic);
    if (copy) {
        copy->visibility_mask = 0xFFFF;
        for (auto& level : copy->levels)
            for (qorMesh* mesh : level) {
                if (!mesh) continue;
                mesh->visibility_mask = 0xFFFF;
                if (kind.flags & prop_mesh_word) mesh->kept_int = 1;
            }
        entity->add_meta_mesh(copy);
        if (kind.body && kind.body->top_part) {
            // The scene's own copy of the part tree, as the packs' copy hook makes it.
            qorBody_part* part = copy_body_part_tree(*kind.body->top_part);
            const int role = host.network_role();
            const std::uint32_t flags = prop_body_part_flags(kind.flags, role);
            part->set_flags(flags, false);
            // Scaling comes before the frame, so the size applies in the prop's own axes and not
            // the scene's.
            part->scale(scale);
            part->transform(frame);
            part->set_owner_id(entity->id);
            entity->extra_body_parts.push_back(part);
            part->set_owner_id(entity->id);
            add_body_part(part);
            if (flags & body_part_dynamic_physics) entity->dynamic_physics = 1;
            clear_manifold_faces(part);
        }
        entity->set_frame_and_scale(frame, scale);
        entity->owner_id = -1;
        entity->owner_kind = 12;
    }
    // This runs last, so the host receives an entity whose mesh and body are already in place. It
    // also runs when no mesh was copied.
    if (kind.has_triggers) host.fire_prop_init(kind_index, *entity, frame);
    return entity;
}

qorParticle_system* create_particle_system(int kind_index, const qorFrame& frame, int clock_index) {
    const int count = scene_host().particle_kind_count();
    if (kind_index < 0 || kind_index >= count) {
        show_warning("Particle system kind %d is outside the table of %d kinds.", kind_index, count);
        return nullptr;
    }
    auto* system = new qorParticle_system;
    system->clock_index = clock_index;
    // The init call returns before its own reset when the kind has no mesh, so this one covers
    // that case.
    system->reset();
    init_particle_system_from_kind(*system, kind_index, frame);
    return system;
}

void init_particle_system_from_kind(qorParticle_system& system, int kind_index, const qorFrame& frame) {
    Scene_host& host = scene_host();
    const int count = host.particle_kind_count();
    if (kind_index < 0 || kind_index >= count) return;
    Particle_kind_view kind;
    host.get_particle_kind(kind_index, kind);
    // A kind without a mesh leaves the system as it was, including settings from an earlier kind.
    if (!kind.mesh) return;
    system.reset();
    system.kind_index = kind_index;
    system.particle_mesh = kind.mesh;
    system.material = kind.mesh->material;
    // The whole word is replaced, so a particles_stopped bit set earlier survives only if the kind
    // has it too.
    system.flags = kind.flags;
    system.emission_rate = kind.emission_rate;
    system.lifetime = kind.lifetime;
    system.damping = kind.damping;
    system.gravity_factor = kind.gravity_factor;
    system.turbulence_size = kind.turbulence_size;
    system.turbulence_strength = kind.turbulence_strength;
    // The order must match the rows of kind.keys: row 0 is alpha and row 4 is size, so keys[4][2]
    // lands in size_keys[2].
    float* curves[5] = {system.alpha_keys, system.red_keys, system.green_keys, system.blue_keys,
                        system.size_keys};
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 4; ++i)
            curves[c][i] = kind.keys[c][i];
    system.angular_spread = kind.angular_spread;
    system.angular_damping = kind.angular_damping;
    system.gravity = {0.0f, 0.0f, -9.8f, 0.0f};
    system.set_emitter(frame, kind.box, kind.velocity, kind.spread);
}

void restart_particle_system(qorParticle_system& system, int count) {
    system.flags &= ~particles_stopped;
    system.particles_left = system.particles_total = count;
    // Clearing the accumulator keeps a remainder of the previous run from counting towards the new
    // one.
    system.emission_accumulator = 0.0f;
}
