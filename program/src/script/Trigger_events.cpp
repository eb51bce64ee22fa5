/*
 * Turns an event id into the entity, bone or mesh the event is about. Subjects are found through
 * the indices recorded in the current Game, so those must be set before the block is fired. A prop
 * under construction is the exception: between begin and end it is held in this file's own state
 * and answers -40 directly. The strategic entity and bone lookups build on event_entity and pass
 * its null on as null or -1.
 */
#include "program/src/script/Trigger_events.h"

#include "program/src/data/Game.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorFrame.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

namespace {

// Doubles as the flag that an initialisation is running. There is one slot, so a second begin
// before the end replaces the first prop.
qorEntity* initialising_prop = nullptr;
qorFrame initialising_frame;

bool is_prop_event(int event) {
    return event == -40 || event == -42 || event == -43;
}

bool is_item_event(int event) {
    return event == -50 || event == -51;
}

qorEntity* prop_entity(int event) {
    if (event == -40 && initialising_prop) return initialising_prop;
    if (!current_game) return nullptr;
    return program_context().mission().prop_instance_entity(current_game->event_prop_instance);
}

} // namespace

void begin_prop_initialisation(qorEntity* entity, const qorFrame& spawn_frame) {
    initialising_prop = entity;
    initialising_frame = spawn_frame;
    if (current_game) current_game->set_spawn_frame(spawn_frame);
}

// Drops the pointer alone; the spawn frame given to the Game is not restored.
void end_prop_initialisation() {
    initialising_prop = nullptr;
}

// Points at shared storage that the next begin overwrites, so a caller that needs the frame longer
// must copy it.
const qorFrame* prop_spawn_frame() {
    return initialising_prop ? &initialising_frame : nullptr;
}

qorEntity* event_entity(int event) {
    // Comes before the game test, so a prop being made is found even without a current game.
    if (event == -40 && initialising_prop) return initialising_prop;
    if (!current_game) return nullptr;
    if (is_prop_event(event)) return prop_entity(event);
    if (is_item_event(event)) return program_context().mission().agent_body_entity(current_game->event_agent);
    if (event == -74) return program_context().mission().missile_entity(current_game->event_missile);
    return nullptr;
}

qorStrategic_entity* event_strategic_entity(int event) {
    qorEntity* entity = event_entity(event);
    // The type is tested before the static_cast, which would not itself detect another kind of
    // entity.
    if (!entity || !entity_type_derives_from(entity->get_type_id(), entity_type_strategic)) return nullptr;
    return static_cast<qorStrategic_entity*>(entity);
}

qorBone* skeleton_bone(qorStrategic_entity& entity, int bone) {
    if (!entity.skeleton || bone < 0 || bone >= entity.skeleton->bone_count) return nullptr;
    return &entity.skeleton->bones[static_cast<std::size_t>(bone)];
}

int event_item_bone(int event) {
    // An item event yields an entity only when there is a game, so current_game needs no test of
    // its own below.
    if (!is_item_event(event) || !event_entity(event)) return -1;
    const int slot = current_game->event_equipment_slot;
    if (slot < 0) return -1;
    return program_context().mission().agent_item_wield_bone(current_game->event_agent, slot);
}

qorMeta_mesh* event_meta_mesh(int event) {
    if (!current_game) return nullptr;
    if (is_item_event(event)) return current_game->event_meta_mesh;
    if (!is_prop_event(event)) return nullptr;
    qorEntity* entity = prop_entity(event);
    return entity && !entity->meta_meshes.empty() ? entity->meta_meshes.front() : nullptr;
}

// Covers fewer events than event_meta_mesh: -51, -42 and -43 give null here, while -70 is
// answered.
qorMesh* event_mesh(int event) {
    if (!current_game) return nullptr;
    if (event == -50 || event == -70) return current_game->event_mesh;
    if (event != -40) return nullptr;
    qorEntity* entity = prop_entity(event);
    return entity && !entity->meshes.empty() ? entity->meshes.front() : nullptr;
}
