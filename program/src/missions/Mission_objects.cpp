// The mission's objects (props, entry points, items, plants, passages) and the entities that fade
// away.
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorEntity.h"
#include "qor/render/qorMeta_mesh.h"

#include <algorithm>

namespace {

constexpr int meta_type_prop = 0;
constexpr int meta_type_entry_point = 1;
constexpr int meta_type_placed_item = 2;
constexpr int meta_type_plant = 4;
constexpr int meta_type_spawned_prop = 10;

} // namespace

// The pointer leads into the kind's own text, so it holds only while that table entry stays
// unchanged.
const char* mission_object_kind_name(int meta_type, int kind) {
    if ((meta_type == meta_type_prop || meta_type == meta_type_spawned_prop) && kind >= 0 &&
        kind < scene_prop_kind_count)
        return scene_prop_kinds[kind].id.c_str();
    // Types 6 to 9 share the item table with placed items; type 10 is the spawned prop and was
    // answered above.
    if ((meta_type == meta_type_placed_item || (meta_type >= 6 && meta_type <= 9)) && kind >= 0 &&
        kind < item_kind_count)
        return item_kinds[kind].id.c_str();
    if (meta_type == meta_type_plant && kind >= 0 && kind < flora_kind_table.count)
        return flora_kind_table.kinds[kind].name.c_str();
    return nullptr;
}

// A prop's stored kind is answered as it stands, without a check against the table, so a caller
// has to test the range before indexing.
int scene_prop_kind_of(const Mission_object_record& object) {
    return object.meta_type == meta_type_prop || object.meta_type == meta_type_spawned_prop
               ? object.sub_kind_id
               : -1;
}

int Mission::add_mission_object(int meta_type, int kind, int variation, const qorFrame& frame,
                                int creation_flags, int id) {
    if (id < 0) {
        id = mission_objects.allocate();
    } else if (mission_objects.is_valid(id) || !mission_objects.claim(id)) {
        // A peer's create for an id that is taken (or that no pool can hold): the caller drops it.
        return -1;
    }
    Mission_object_record& object = *mission_objects.record_at(id);
    object.fill(meta_type, kind, variation, frame, mission_object_kind_name(meta_type, kind));
    if (meta_type >= 6 && meta_type <= 10) object.origin = 2;
    if (meta_type == meta_type_entry_point) {
        // The lowest number no entry point holds, the new one counted with the number it was given.
        int n = 0;
        // Records lie in no order of number, so one pass may miss a step and passes repeat until n
        // stays put. With the numbers 1, 0, 3 in pool order, the first pass moves n from 0 to 1,
        // the second to 2, and the third changes nothing, which leaves 2.
        for (int pass = 0; pass < mission_entry_count; ++pass) {
            const int before = n;
            for (int other = mission_objects.first_used(); other < mission_objects.count;
                 mission_objects.next_used(other)) {
                const Mission_object_record& record = *mission_objects.record_at(other);
                if (record.meta_type == meta_type_entry_point && record.variation_id == n) ++n;
            }
            if (n == before) break;
        }
        // With every number taken, the entry point keeps the one it was given.
        if (n < mission_entry_count) object.variation_id = n;
    }
    // Made last and by number alone, so whatever it reads from the record, such as the name or the
    // entry number, is settled by now.
    create_mission_object_entity(id, creation_flags);
    return id;
}

int Mission::spawn_mission_object(int meta_type, int kind, int variation, const qorFrame& frame,
                                  int creation_flags, float lifetime) {
    const int id = add_mission_object(meta_type, kind, variation, frame, creation_flags);
    Mission_object_record& object = *mission_objects.record_at(id);
    // A negative lifetime leaves the record as fill set it; zero is a real lifetime.
    if (lifetime >= 0.0f) object.set_lifetime(lifetime);
    if (current_network_role() != role_single_player) {
        // The message names objects by number, so a carrier entity is turned back into the object
        // that owns it. The parent stays -1 when the entity is missing or of another class, has no
        // carrier, or is carried by something that is no mission object.
        int parent = -1;
        if (const auto* entity = dynamic_cast<const qorStrategic_entity*>(object.entity);
            entity && entity->carrier)
            parent = find_mission_object_by_entity(entity->carrier);
        if (is_host_role(current_network_role()))
            program_context().host_messages().send_create_mission_object(id, creation_flags, parent);
    }
    return id;
}

// Only the kind and the modifier pass through the spawn; the item's whole word is stored on the
// record once that exists. A prune time of 60 gives a lifetime of 60, and a negative one becomes
// -1, which sets none.
int Mission::spawn_dropped_item(const Item& item, const qorFrame& frame, int creation_flags, int meta_type) {
    const int prune_time = module_settings.mission_object_prune_time;
    const int id = spawn_mission_object(meta_type, item.kind, item.get_modifier(), frame, creation_flags,
                                        prune_time >= 0 ? static_cast<float>(prune_time) : -1.0f);
    // What is left of it (units, hit points) goes with it to whoever picks it up.
    if (Mission_object_record* object = mission_objects.checked_record_at(id)) object->item_word = item.word;
    return id;
}

int Mission::find_mission_object_by_entity(const qorEntity* entity) const {
    // Without this test a null would match the first object that has no entity.
    if (!entity) return -1;
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id))
        if (mission_objects.record_at(id)->entity == entity) return id;
    return -1;
}

// The sound plays here whatever notify says; the message goes out only from a host, when both
// notify and the module setting allow it.
void Mission::play_mission_object_sound(int object, bool notify, int sound, int sound_flags) {
    if (!mission_objects.is_valid(object)) return;
    mission_objects.record_at(object)->play_sound(sound, sound_flags);
    if (notify && module_settings.can_objects_make_sound && is_host_role(current_network_role()))
        program_context().host_messages().send_object_sound(object, sound, sound_flags);
}

int Mission::new_fading_out_entity() {
    const int id = fading_out_entities.allocate();
    // A slot may have served an earlier fade, so it is reset before the caller fills it.
    fading_out_entities.record_at(id)->reset();
    return id;
}

void Mission::release_fading_entity(const qorEntity* entity) {
    if (!entity) return;
    for (int id = fading_out_entities.first_used(); id < fading_out_entities.count;
         fading_out_entities.next_used(id)) {
        Fading_out_entity& fade = *fading_out_entities.record_at(id);
        if (fade.entity != entity) continue;
        // The entity is only forgotten, not deleted, and stays with the caller. The walk goes on
        // after a match, so every slot that fades this entity is freed.
        fade.entity = nullptr;
        fading_out_entities.free(id);
    }
}

// Two lists run in parallel, a mesh and its object at the same index, and are compacted in place.
// Removing object 4 from the objects 4, 7, 4, 9 moves 7 and 9 to the front and cuts both lists to
// two.
void Mission::remove_attached_meta_meshes(int object) {
    const Mission_object_record* record = mission_objects.checked_record_at(object);
    qorEntity* entity = record && record->in_use ? record->entity : nullptr;
    // An entry without a partner in the other list cannot be matched; the resize at the end drops
    // it.
    const std::size_t n = std::min(attached_meta_meshes.size(), attached_meta_mesh_objects.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (attached_meta_mesh_objects[i] != object) {
            attached_meta_mesh_objects[kept] = attached_meta_mesh_objects[i];
            attached_meta_meshes[kept++] = attached_meta_meshes[i];
            continue;
        }
        // With no entity there is no owner to take the mesh from, so the pair is dropped and the
        // pointer left alone.
        if (!entity) continue;
        // The entity owns its meta meshes: one taken off is deleted.
        auto& meshes = entity->meta_meshes;
        const auto it = std::find(meshes.begin(), meshes.end(), attached_meta_meshes[i]);
        // A mesh the entity no longer holds may already be deleted; only its address was compared,
        // and it must not be deleted here.
        if (it == meshes.end()) continue;
        meshes.erase(it);
        delete attached_meta_meshes[i];
    }
    attached_meta_mesh_objects.resize(kept);
    attached_meta_meshes.resize(kept);
}

void Mission::update_fading_out_entities() {
    for (int id = fading_out_entities.first_used(); id < fading_out_entities.count;
         fading_out_entities.next_used(id))
        if (fading_out_entities.record_at(id)->update(scene)) fading_out_entities.free(id);
}
