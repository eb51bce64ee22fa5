// Particle systems that scripts put on the subject of their event: a scene prop being made (-40), an
// agent's wielded item (-50, -51), and the offset from the subject at which they appear.
#include "program/src/data/Game.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Trigger_events.h"
#include "qor/render/Mesh_particle_flag.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorSkeleton.h"

namespace {

// Null both for a missing meta mesh and for one whose level 0 holds no mesh, so callers need a
// single test.
qorMesh* first_level_mesh(qorMeta_mesh* meta) {
    return meta && !meta->levels[0].empty() ? meta->levels[0].front() : nullptr;
}

// The operands are hundredths whatever the fixed-point multiplier is: 150 is stored as 1.5. The
// offset is read when a system is added, so a script sets it before 1965, and changing it does not
// move systems created earlier by that opcode.
void set_script_light_offset(Opcode_call& call) { // 1955
    if (!current_game) return;
    for (int k = 0; k < 3; ++k)
        current_game->script_light_offset[k] = static_cast<float>(call.value[k]) * 0.01f;
}

// The target is chosen in order: the first level 0 mesh of the event's meta mesh, then the wield
// bone of an item event, then the entity itself. The system is created only once a target is
// known, so none is left without an owner.
void add_subject_particle_system(Opcode_call& call) { // 1965
    const int kind = call.int_value(0);
    if (!check_particle_system_id(kind)) return;
    const int event = call.context.id_word;
    qorFrame at;
    if (current_game)
        at.o = {current_game->script_light_offset[0], current_game->script_light_offset[1],
                current_game->script_light_offset[2], 1.0f};
    if (qorMesh* mesh = first_level_mesh(event_meta_mesh(event))) {
        if (qorParticle_system* system = create_particle_system(kind, at, 0)) {
            mesh->particle_systems.push_back(system);
            note_mesh_particle_system();
        }
        // Returns even when creation failed: a subject with a mesh never falls through to its
        // entity or bone.
        return;
    }
    qorStrategic_entity* entity = event_strategic_entity(event);
    if (!entity) return;
    const int bone = event_item_bone(event);
    // Prop events have no item bone and arrive here with -1, as do item events without a recorded
    // slot; the system then goes on the whole entity.
    if (bone < 0) {
        if (qorParticle_system* system = create_particle_system(kind, at, 0))
            entity->add_particle_system(system);
        return;
    }
    if (qorBone* target = skeleton_bone(*entity, bone))
        if (qorParticle_system* system = create_particle_system(kind, at, 0))
            target->attach_particle_system(system);
}

void remove_subject_particle_systems(Opcode_call& call) { // 1966
    if (qorStrategic_entity* entity = event_strategic_entity(call.context.id_word))
        entity->remove_all_particle_systems();
}

// Looks the kind up on the entity, or on the wield bone's meshes for a held item, and does nothing
// when it is not found.
void restart_subject_particle_system(Opcode_call& call) { // 1968
    const int kind = call.int_value(0);
    if (!check_particle_system_id(kind)) return;
    const int event = call.context.id_word;
    qorStrategic_entity* entity = event_strategic_entity(event);
    if (!entity) return;
    const int bone = event_item_bone(event);
    qorParticle_system* system = nullptr;
    if (bone < 0) {
        const int index = entity->find_particle_system(kind);
        if (index >= 0) system = entity->particle_systems[static_cast<std::size_t>(index)];
    } else if (qorBone* target = skeleton_bone(*entity, bone)) {
        // Starts at -1 so that a search that sets nothing fails the range test below.
        int index = -1;
        bool on_meta_mesh = false;
        target->find_particle_system(index, on_meta_mesh, kind);
        // The index alone is ambiguous: on_meta_mesh tells whether it counts in the bone's first
        // meta mesh or in its first plain mesh, so the holder must be picked from the same side.
        qorMesh* holder =
            on_meta_mesh
                ? first_level_mesh(target->meta_meshes.empty() ? nullptr : target->meta_meshes.front())
                : (target->meshes.empty() ? nullptr : target->meshes.front());
        if (holder && index >= 0 && index < static_cast<int>(holder->particle_systems.size()))
            system = holder->particle_systems[static_cast<std::size_t>(index)];
    }
    if (system) restart_particle_system(*system, call.int_value(1));
}

} // namespace

void register_subject_effect_opcodes() {
    constexpr const char* family = "subject effects";
    register_opcode_body(op_set_script_light_offset, set_script_light_offset, family);
    register_opcode_body(op_add_subject_particle_system, add_subject_particle_system, family);
    register_opcode_body(op_remove_subject_particle_systems, remove_subject_particle_systems, family);
    register_opcode_body(op_restart_subject_particle_system, restart_subject_particle_system, family);
}
