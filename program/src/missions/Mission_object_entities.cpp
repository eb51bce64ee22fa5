// The scene entity of every mission object: props with their kind's meshes and body, entry arrows and
// passages seen in edit mode, items placed or dropped with a shape to pick them by, plants, and the
// creation triggers of their kinds; and the particle emitters scripts, blood and the network start.
#include "program/src/agents/Agent.h"
#include "program/src/combat/Blocks.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/script/Trigger_events.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// These are the values of an object's meta_type that the code below tells apart. Their order
// matters: is_item and add_item_shape test ranges, so 7, which has no constant here, counts as an
// item between dropped (6) and thrown (8).
constexpr int meta_prop = 0;
constexpr int meta_entry_point = 1;
constexpr int meta_placed_item = 2;
constexpr int meta_plant = 4;
constexpr int meta_passage = 5;
constexpr int meta_dropped_item = 6;
constexpr int meta_thrown_item = 8;
constexpr int meta_item_prop = 9;
constexpr int meta_runtime_prop = 10;

// The prop_flag constants are bits of a scene prop kind's 64-bit flags, whose low byte is a number
// of its own and is read with & 0xFF. The prop_flags ones combine several bits, and one of those
// bits is enough to pass the tests.
constexpr std::uint64_t prop_flag_editor_only = 0x4000;
constexpr std::uint64_t prop_flag_no_shadow = 0x20000;
constexpr std::uint64_t prop_flag_lod_child = 0x1000000;
constexpr std::uint64_t prop_flags_ground_mesh = 0x12000;
constexpr std::uint64_t prop_flags_ground_meta = 0x52000;
constexpr std::uint64_t prop_flag_drawn_everywhere = 0x100000;
constexpr std::uint64_t prop_flags_rigid = 0x2050000;
constexpr std::uint32_t body_flags_rigid = 0x860000;
// The two masks differ in bit 0x10000 alone: a ground mesh lacks it, other meshes carry it.
constexpr std::uint32_t render_mask_ground = 0xFFFF;
constexpr std::uint32_t render_mask_all = 0x1FFFF;
constexpr std::uint64_t dropped_mesh_tag = 3ull << 60;
constexpr std::uint32_t entity_object_flags = 12;
constexpr int event_created = -40;
constexpr int event_item_created = -50;
constexpr int event_used = -44;
constexpr int event_hit = -42;
constexpr int use_kind_chest = 5;
constexpr int use_kind_leave_area = 10;
constexpr std::uint32_t item_prop_body_flags = 0x60000;
constexpr int item_prop_collision_layer = 9;
constexpr std::uint32_t particle_flag_far_kind = 0x20000; // far from the camera the next kind stands in

bool is_prop(int meta) {
    return meta == meta_prop || meta == meta_runtime_prop;
}

bool is_item(int meta) {
    return meta == meta_placed_item || (meta >= meta_dropped_item && meta <= meta_item_prop);
}

// The index comes from pointer distance, so the kind must be an element of item_kinds and not a
// copy of one.
int item_index(const Item_kind& kind) {
    return static_cast<int>(&kind - item_kinds.get());
}

// Null means the table is empty or the lookup gave an index outside it; callers must then go on
// without an item. The warning is posted for the empty table only.
Item_kind* item_kind_of(const Mission_object_record& object) {
    if (item_kind_count <= 0 || !item_kinds) {
        post_warning_line("Item kind %d is outside the table of %d kinds.", object.sub_kind_id,
                          item_kind_count);
        return nullptr;
    }
    const int index = find_item_kind_by_id(object.name, object.sub_kind_id);
    return index >= 0 && index < item_kind_count ? &item_kinds[index] : nullptr;
}

// What an object is made of before its entity exists.
struct Object_parts {
    // add_meshes passes this copy and meta_mesh to the entity and sets the pointers to null. The
    // struct has no destructor, so parts that never reach add_meshes would leak both.
    qorMesh* item_mesh = nullptr;      // a copy: items show one mesh
    qorMeta_mesh* meta_mesh = nullptr; // a copy
    const qorBody* body = nullptr;     // shared
    // add_kind_body copies from it and never keeps it, so the function that gathered the parts
    // deletes it afterwards.
    qorBody_part* own_body = nullptr;  // built here (a shield's), freed unless kept
    const char* base_name = "";
    // Both "0" and an empty name mean that no body is looked up by name.
    const char* body_name = "0";
    const Scene_prop_kind* prop = nullptr;
    const Flora_kind* flora = nullptr;
    int flora_variation = 0;
    Item_kind* item = nullptr;
    bool no_shadow = false;
};

// Each object gets its own clone because add_meshes writes visibility masks and shadow flags into
// it, which would otherwise change the kind's shared meshes.
qorMeta_mesh* copy_of(const qorMeta_mesh* source) {
    return source ? clone_meta_mesh(*source) : nullptr;
}

// With try_tagged the mesh tagged for lying on the ground is preferred; a kind without one falls
// back to its ordinary mesh for the same modifier.
qorMesh* item_mesh_for(Item_kind& kind, int modifier, bool try_tagged) {
    qorMesh* mesh = try_tagged ? kind.get_tagged_mesh(dropped_mesh_tag, modifier) : nullptr;
    return mesh ? mesh : kind.get_mesh(modifier);
}

// Turns the shared looks from choose_object_looks into copies the entity can own and adds the body
// to collide with. The object is not const because choosing the looks of a plant may rewrite its
// variation_id.
void gather_parts(Mission_object_record& object, Object_parts& parts) {
    Object_looks looks;
    choose_object_looks(object, looks);
    parts.prop = looks.prop;
    parts.flora = looks.flora;
    parts.flora_variation = looks.flora_variation;
    parts.item = looks.item;
    parts.base_name = looks.mesh_name;
    if (looks.item_mesh) parts.item_mesh = qorMesh::create_copy(*looks.item_mesh);
    parts.meta_mesh = copy_of(looks.mesh_set);
    if (parts.prop) {
        parts.no_shadow = (parts.prop->flags & prop_flag_no_shadow) != 0;
        parts.body = parts.prop->body;
    }
    // The variation indexes the variants directly, so it must be the wrapped one from
    // choose_object_looks, which is set only when the kind has variants.
    if (parts.flora && parts.flora->variant_count > 0)
        parts.body = parts.flora->variants[parts.flora_variation].body;
    if (object.meta_type == meta_passage) parts.body_name = "bo_mesh_passage";
    // A shield's body is built from its own width and height, and the empty body name keeps the
    // later lookup from replacing it. Other item props share the body named "boshield"; an unknown
    // item keeps "0" and gets no body here.
    if (object.meta_type == meta_item_prop && parts.item) {
        if (parts.item->get_type() == item_type_shield) {
            parts.own_body =
                build_shield_body(parts.item->weapon_length, shield_height(item_index(*parts.item)),
                                  item_prop_shield_radius, 1.0f);
            parts.body_name = "";
        } else {
            parts.body_name = "boshield";
        }
    }
}

// Mask for the meshes found by base name. Flags 0x2000 give the ground mask, while 0x102000 give
// the full one, since the drawn-everywhere bit wins.
std::uint32_t base_mesh_mask(const Object_parts& parts) {
    const Scene_prop_kind* kind = parts.prop;
    return kind && (kind->flags & prop_flags_ground_mesh) && !(kind->flags & prop_flag_drawn_everywhere)
               ? render_mask_ground
               : render_mask_all;
}

// Mask for the meta mesh and the item mesh. It differs from base_mesh_mask in two ways: bit
// 0x40000 also counts as ground, and low-byte kinds 8 and 13 are ground even with the
// drawn-everywhere bit, as they are tested first.
std::uint32_t meta_mesh_mask(const Object_parts& parts) {
    const Scene_prop_kind* kind = parts.prop;
    if (!kind) return render_mask_all;
    const std::uint64_t body_kind = kind->flags & 0xFF;
    if (body_kind == 8 || body_kind == 13) return render_mask_ground;
    return (kind->flags & prop_flags_ground_meta) && !(kind->flags & prop_flag_drawn_everywhere)
               ? render_mask_ground
               : render_mask_all;
}

void mark_mesh(qorMesh& mesh, std::uint32_t mask, bool no_shadow) {
    mesh.visibility_mask = mask;
    if (no_shadow) mesh.flags |= mesh_casts_no_shadow;
}

// A detail setting of 2 gives (2 + 1) * 16 = 48 before the mask. Callers skip this for -1, which
// means the entity keeps the bits it was created with.
std::uint32_t lod_bits() {
    return static_cast<std::uint32_t>((config.flora_lod_detail + 1) * 16) & entity_lod_bits_mask;
}

// The entity for the object: listed among the scene's flora when it degrades with distance.
qorEntity* create_entity_for(qorScene& scene, const Mission_object_record& object, Object_parts& parts) {
    const bool lod_setting = config.flora_lod_detail != -1;
    // Needs at least two levels, since the last one becomes the far child. It reads
    // parts.meta_mesh, so this function has to run before add_meshes, which hands that pointer
    // away.
    if (parts.prop && (parts.prop->flags & prop_flag_lod_child) && parts.meta_mesh &&
        parts.meta_mesh->level_count > 1) {
        qorEntity* entity = effects_enabled ? scene.create_flora_entity(entity_type_strategic)
                                            : scene.create_entity(entity_type_strategic);
        if (lod_setting) entity->flags = (entity->flags & ~entity_lod_bits_mask) | lod_bits();
        if (effects_enabled) {
            // The far level stands in a child of its own that is never culled by the view.
            const qorMeta_mesh& kind_mesh = *parts.meta_mesh;
            // The coarsest level is copied into level 0 of a new meta mesh, so the child has a
            // single level to show whatever the distance. The copies keep it independent of the
            // parent's meshes.
            auto* far = new qorMeta_mesh;
            far->name = kind_mesh.name;
            far->frame = kind_mesh.frame;
            far->visibility_mask = kind_mesh.visibility_mask;
            for (const qorMesh* mesh : kind_mesh.levels[kind_mesh.level_count - 1])
                if (mesh) far->add_mesh(0, qorMesh::create_copy(*mesh));
            qorEntity* child = scene.create_entity(entity_type_mesh);
            child->flags |= entity_no_view_culling;
            child->add_meta_mesh(far);
            // The child is placed here because the callers set the frame and scale of the returned
            // entity, not of its child.
            child->set_frame_and_scale(object.frame,
                                       {object.scale[0], object.scale[1], object.scale[2], 0.0f});
            entity->linked_child = child;
        }
        return entity;
    }
    if (parts.flora && parts.flora->variant_count > 0) {
        // A variation instanced at level 0 becomes a flora entity. One instanced only at level 1
        // stays an ordinary entity and just receives the detail bits.
        if (parts.flora->is_instanced(parts.flora_variation, 0))
            return scene.create_flora_entity(entity_type_strategic);
        qorEntity* entity = scene.create_entity(entity_type_strategic);
        if (parts.flora->is_instanced(parts.flora_variation, 1) && lod_setting)
            entity->flags = (entity->flags & ~entity_lod_bits_mask) | lod_bits();
        return entity;
    }
    return scene.create_entity(entity_type_strategic);
}

// Gathers meshes from up to three sources: all variants of the base name, the item's mesh and the
// meta mesh. Ownership of the last two moves to the entity, and the pointers are cleared so that
// nothing uses or frees them through parts again.
void add_meshes(qorEntity& entity, Object_parts& parts) {
    if (parts.base_name[0]) {
        const std::uint32_t mask = base_mesh_mask(parts);
        for (qorMesh* mesh : resource_manager.find_mesh_variants(parts.base_name)) {
            qorMesh* copy = qorMesh::create_copy(*mesh);
            mark_mesh(*copy, mask, parts.no_shadow);
            entity.add_mesh(copy);
        }
    }
    const std::uint32_t mask = meta_mesh_mask(parts);
    if (parts.item_mesh) {
        mark_mesh(*parts.item_mesh, mask, parts.no_shadow);
        entity.add_mesh(parts.item_mesh);
        parts.item_mesh = nullptr;
    }
    if (parts.meta_mesh) {
        parts.meta_mesh->visibility_mask = mask;
        // The mask and shadow flag go on every mesh of every level, as well as the mask on the
        // meta mesh itself, so a change of level does not change where the object is drawn.
        for (auto& level : parts.meta_mesh->levels)
            for (qorMesh* mesh : level)
                if (mesh) mark_mesh(*mesh, mask, parts.no_shadow);
        entity.add_meta_mesh(parts.meta_mesh);
        parts.meta_mesh = nullptr;
    }
}

// Decides between a rigid body and a plain body part in the scene. Item props always get a rigid
// body, and plants and passages never do. A prop gets one when edit mode or the disabled
// optimisation demands it for all props, or when its kind's flags or its body part's flags ask for
// it.
bool wants_rigid_body(const Object_parts& parts, int meta, std::uint32_t body_flags) {
    if (meta == meta_item_prop) return true;
    if (!parts.prop) return false;
    return config.enable_edit_mode || disable_moveable_flag_optimization ||
           (parts.prop->flags & prop_flags_rigid) || (body_flags & body_flags_rigid);
}

// True for objects that need a body part on the entity itself besides the one in the world:
// passages, chests, exits from the area, and props whose scripts react to being used or hit.
bool keeps_own_body_part(const Object_parts& parts, int meta) {
    if (meta == meta_passage) return true;
    if (!parts.prop) return false;
    const int use_kind = static_cast<int>(parts.prop->flags & 0xFF);
    return use_kind == use_kind_chest || use_kind == use_kind_leave_area ||
           parts.prop->triggers.has_event(event_used) || parts.prop->triggers.has_event(event_hit);
}

// Gives an item prop its friction, bounce, mass and collision layer. A null body is accepted, and
// a body that is not dynamic keeps its mass but still gets the rest.
void settle_item_prop_body(qorRigid_body* body) {
    if (!body) return;
    body->setFriction(0.2f);
    body->setRestitution(0.65f);
    if (body->motion == Motion_type::dynamic && body->getCollisionShape()) {
        btVector3 inertia(0, 0, 0);
        // Bullet takes mass and local inertia together, so the inertia is computed from the shape
        // for this same mass. The world inertia tensor is cached and has to be updated after the
        // change; the body's own mass field is kept in step by hand.
        body->getCollisionShape()->calculateLocalInertia(item_prop_mass, inertia);
        body->setMassProps(item_prop_mass, inertia);
        body->mass = item_prop_mass;
        body->updateInertiaTensor();
    }
    physics_manager().set_collision_filter_info(body, item_prop_collision_layer);
}

void add_kind_body(qorScene& scene, qorEntity& entity, const Mission_object_record& object,
                   Object_parts& parts, const qorBody_part& source) {
    // Starting flags are 8 for an object without a prop kind, such as a plant. A passage adds 4
    // and ends with 12, while an item prop replaces the whole value.
    const int meta = object.meta_type;
    std::uint32_t flags = 8;
    if (parts.prop)
        flags = prop_body_part_flags(static_cast<std::uint32_t>(parts.prop->flags), current_network_role());
    if (meta == meta_passage) flags |= 4;
    if (meta == meta_item_prop) flags = item_prop_body_flags;
    const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
    // The source is shared by all objects of the kind, so a copy is changed. Scaling comes before
    // the transform so that it acts along the object's own axes; the other order would stretch the
    // rotated and moved shape along the world's.
    qorBody_part* part = copy_body_part_tree(source);
    part->set_flags(flags, false);
    part->scale(scale);
    part->transform(object.frame);
    part->set_owner_id(entity.id);
    // An entity that is not strategic cannot take a physics body, so it falls through to the plain
    // path even when a rigid body is wanted.
    auto* strategic = dynamic_cast<qorStrategic_entity*>(&entity);
    if (strategic && wants_rigid_body(parts, meta, flags)) {
        qorRigid_body* body =
            strategic->add_body_part_with_physics(part, object.frame, !(flags & body_part_dynamic_physics));
        if (meta == meta_item_prop) settle_item_prop_body(body);
    } else {
        // The part is listed with the entity and also added to the scene.
        entity.extra_body_parts.push_back(part);
        scene.add_body_part(part);
        if (flags & body_part_dynamic_physics) entity.dynamic_physics = 1;
    }
    // This second copy is scaled but not transformed: it stays in the entity's own space, unlike
    // the first, which is already at the object's place in the world. The part it replaces is
    // deleted first.
    if (keeps_own_body_part(parts, meta)) {
        qorBody_part* own = copy_body_part_tree(source);
        own->set_flags(flags, false);
        own->scale(scale);
        own->set_owner_id(entity.id);
        delete entity.body_part;
        entity.body_part = own;
    }
}

// An item without a body of its own is still found on the ground by a shape of its type.
void add_item_shape(qorScene& scene, qorEntity& entity, const Mission_object_record& object,
                    Object_parts& parts) {
    const int meta = object.meta_type;
    if (!parts.item) return;
    const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
    // A placed item's shape is moved into the world and registered with the scene, and the entity
    // keeps no body_part of its own. Only horses and goods have such a shape; for other types
    // nothing is added.
    if (meta == meta_placed_item) {
        qorBody_part* shape = placed_item_shape(parts.item->get_type());
        if (!shape) return;
        const bool movable = config.enable_edit_mode || disable_moveable_flag_optimization ||
                             (shape->flags & body_flags_rigid);
        shape->scale(scale);
        shape->transform(object.frame);
        shape->set_owner_id(entity.id);
        entity.extra_body_parts.push_back(shape);
        scene.register_body(shape, object.frame, movable);
        return;
    }
    // Dropped and thrown items (6 to 8) get a shape in the entity's own space, so it is scaled but
    // not transformed. Item props (9) leave here without one.
    if (meta < meta_dropped_item || meta > meta_thrown_item) return;
    qorBody_part* shape =
        parts.item->get_type() == item_type_shield
            ? build_shield_body(parts.item->weapon_length, shield_height(item_index(*parts.item)), 0.1f,
                                dropped_shield_size_factor)
            : dropped_item_shape(parts.item->get_type(), parts.item->weapon_length);
    if (!shape) return;
    shape->scale(scale);
    shape->set_owner_id(entity.id);
    delete entity.body_part;
    entity.body_part = shape;
}

void fire_creation_triggers(Mission& mission, int id, qorEntity& entity, const Object_parts& parts,
                            int agent) {
    if (!current_game) return;
    Game& game = *current_game;
    Mission_object_record& object = *mission.mission_objects.record_at(id);
    // Scripts get one target: the first plain mesh if there is one, otherwise the first meta mesh.
    // The other pointer stays null.
    qorMesh* mesh = entity.meshes.empty() ? nullptr : entity.meshes.front();
    qorMeta_mesh* meta_mesh = !mesh && !entity.meta_meshes.empty() ? entity.meta_meshes.front() : nullptr;
    if (is_prop(object.meta_type) && parts.prop && parts.prop->triggers.count > 0) {
        // The event fields and trigger parameters are globals that the scripts read while they
        // run, so they must be filled before fire.
        game.event_prop_instance = id;
        game.event_mesh = mesh;
        game.event_meta_mesh = meta_mesh;
        trigger_parameters()[0] = id;
        // Brackets the trigger so that the prop's initialisation state, with this entity and
        // frame, exists only while its creation scripts run.
        begin_prop_initialisation(&entity, object.frame);
        const_cast<Scene_prop_kind*>(parts.prop)->triggers.fire(event_created);
        end_prop_initialisation();
        return;
    }
    if (!is_item(object.meta_type) || !parts.item || parts.item->triggers.count <= 0) return;
    const Agent* owner = mission.agent_at(agent);
    // An item's scripts see the agent, its troop (-1 when there is no such agent) and the item's
    // modifier. Slot -1000 stands where an equipment slot would be, since this item lies in the
    // scene.
    game.event_agent = agent;
    game.event_troop = owner ? owner->troop_no : -1;
    game.event_equipment_slot = -1000;
    game.event_mesh = mesh;
    game.event_meta_mesh = meta_mesh;
    trigger_parameters()[0] = agent;
    trigger_parameters()[1] = game.event_troop;
    trigger_parameters()[2] = object.variation_id;
    trigger_parameters()[3] = 0;
    parts.item->triggers.fire(event_item_created);
}

} // namespace

// Builds just the visible side of an object: no body, creation triggers, owner or settling on the
// ground, and object.entity is left unset.
qorEntity* create_object_look_entity(qorScene& scene, Mission_object_record& object) {
    Object_parts parts;
    gather_parts(object, parts);
    // gather_parts may have built a shield body, which a look has no use for.
    delete parts.own_body;
    qorEntity* entity = create_entity_for(scene, object, parts);
    add_meshes(*entity, parts);
    entity->set_frame_and_scale(object.frame, {object.scale[0], object.scale[1], object.scale[2], 0.0f});
    return entity;
}

// The looks returned point into the shared tables, and callers must copy meshes before changing
// them. An unknown item or prop leaves its looks empty, so the object still gets an entity, but
// without meshes.
void choose_object_looks(Mission_object_record& object, Object_looks& looks) {
    looks = Object_looks{};
    const int meta = object.meta_type;
    const int modifier = object.variation_id;
    switch (meta) {
    case meta_placed_item:
        // A placed item is shown with modifier 0, whatever its variation_id; the other item cases
        // pass the variation as the modifier.
        if ((looks.item = item_kind_of(object))) looks.item_mesh = item_mesh_for(*looks.item, 0, false);
        break;
    case meta_dropped_item:
    case 7:
    case meta_thrown_item:
        if ((looks.item = item_kind_of(object))) {
            const int type = looks.item->get_type();
            // Dropped items try the tagged mesh except bows; thrown ones try it only for
            // ammunition and throwing weapons. A thrown sword, or anything of type 7, uses the
            // ordinary mesh.
            const bool tagged =
                (meta == meta_dropped_item && type != item_type_bow) ||
                (meta == meta_thrown_item && (type == item_type_arrows || type == item_type_bolts ||
                                              type == item_type_thrown || type == item_type_bullets));
            looks.item_mesh = item_mesh_for(*looks.item, modifier, tagged);
        }
        break;
    case meta_item_prop:
        if ((looks.item = item_kind_of(object)))
            looks.item_mesh = item_mesh_for(*looks.item, modifier, false);
        break;
    case meta_prop:
    case meta_runtime_prop: {
        // The name decides first, and the stored number is used only when no kind has that name.
        // Either result is checked against the table before use.
        int index = find_scene_prop_kind(object.name, -1);
        if (index < 0) index = object.sub_kind_id;
        if (index < 0 || index >= scene_prop_kind_count || !scene_prop_kinds) {
            post_warning_line("Scene prop kind %d is outside the table of %d kinds.", index,
                              scene_prop_kind_count);
            break;
        }
        const Scene_prop_kind& kind = scene_prop_kinds[index];
        looks.prop = &kind;
        // A kind only the editor shows stays unseen in a battle.
        if (!(kind.flags & prop_flag_editor_only) || config.enable_edit_mode) looks.mesh_set = kind.meta_mesh;
        break;
    }
    case meta_plant: {
        if (flora_kind_table.count <= 0 || !flora_kind_table.kinds) break;
        // An unknown plant name gives -1, which max turns into kind 0, so the first flora kind
        // stands in.
        const Flora_kind& kind = flora_kind_table.kinds[std::max(find_flora_kind(object.name, -1), 0)];
        looks.flora = &kind;
        // A kind without variations has none to show.
        if (kind.variant_count <= 0) break;
        // The wrapped variation is written back to the object, so its record, its meshes and its
        // body all agree on the same variant.
        object.variation_id = wrap_flora_variation(object.variation_id, kind.variant_count);
        looks.flora_variation = object.variation_id;
        looks.mesh_set = kind.variants[object.variation_id].meta_mesh;
        break;
    }
    case meta_entry_point:
        if (config.enable_edit_mode) looks.mesh_name = "entry_arrow";
        break;
    case meta_passage:
        // Outside edit mode the passage has no mesh, but gather_parts still gives it its body.
        if (config.enable_edit_mode) looks.mesh_name = "_mesh_passage";
        break;
    default:
        break;
    }
}

// Models a shield as two parallel capsules joined in one composite, with sizes given in
// centimetres. The caller owns the result.
qorBody_part* build_shield_body(int width_cm, int height_cm, float radius, float size_factor) {
    float w = static_cast<float>(width_cm) / 100.0f;
    const float height = static_cast<float>(height_cm) / 100.0f;
    // The length is taken before the size factor, so the factor narrows the shield without
    // shortening it. A height of 0 falls back to the width.
    const float h = std::max(w, height);
    w *= size_factor;
    const float j = h - 0.2f;
    // The axes run from c to p, shifted by plus and minus q. With width 50, height 90 and factor
    // 1, j is 0.7 and u is 0.25: c lies 0.2 on one side of the origin and p 0.7 on the other, so
    // each axis is about 0.9 long and the two stand about 0.5 apart.
    const qorVector p{-0.70711356f * j, -0.70711356f * j, 0.04564f * j, 0.0f};
    const float u = w / 2.0f;
    const qorVector q{0.70711356f * u, -0.70711356f * u, 0.078563f * u, 0.0f};
    const qorVector c{0.14142272f, 0.14142272f, -0.009128f, 0.0f};
    auto* body = new qorComposite_body;
    body->add_part(new qorCapsule(radius, c.add(q), p.add(q)));
    body->add_part(new qorCapsule(radius, c.subtract(q), p.subtract(q)));
    body->transform(qorFrame{});
    return body;
}

// Returns a new shape that the caller owns, or null for types that are not picked by one when
// placed.
qorBody_part* placed_item_shape(int item_type) {
    if (item_type == item_type_horse)
        return new qorCapsule(0.4f, {0.0f, -0.3f, 1.05f, 0.0f}, {0.0f, 0.67f, 1.15f, 0.0f});
    if (item_type == item_type_goods) return new qorSphere({0.0f, 0.0f, 0.0f, 0.0f}, 0.3f);
    return nullptr;
}

qorBody_part* dropped_item_shape(int item_type, int length_cm) {
    switch (item_type) {
    case item_type_horse:
    case item_type_goods:
        return placed_item_shape(item_type);
    case item_type_bow:
        return new qorCapsule(0.25f, {0.0f, -0.6f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.0f, 0.0f});
    case item_type_one_handed:
    case item_type_two_handed:
    case item_type_polearm:
    case item_type_crossbow:
    case item_type_thrown:
    case item_type_pistol:
    case item_type_musket: {
        // The capsule runs along y from a short grip behind the origin to 95% of the length. A
        // polearm of 200 cm spans -0.45 to 1.9; a sword without a length uses 0.45 m and spans
        // -0.15 to about 0.43.
        const float l = length_cm > 0 ? static_cast<float>(length_cm) / 100.0f : 0.45f;
        const float a = item_type == item_type_polearm ? 0.45f : 0.15f;
        return new qorCapsule(0.16f, {0.0f, -a, 0.0f, 0.0f}, {0.0f, 0.95f * l, 0.0f, 0.0f});
    }
    case item_type_arrows:
    case item_type_bolts:
    case item_type_bullets:
        return new qorSphere({0.0f, 0.0f, 0.0f, 0.0f}, 0.5f);
    default:
        return nullptr;
    }
}

void Mission::create_mission_object_entity(int id, int respawn, int agent) {
    if (!mission_objects.is_valid(id) || !scene) return;
    Mission_object_record& object = *mission_objects.record_at(id);
    const int meta = object.meta_type;
    // Everything below reads object.frame, so it goes back to the placed frame first; a respawned
    // object does not start from where it last lay.
    object.frame = object.placed_frame;
    // The respawn mark is passed on only for types 6, 8 and 9; other objects settle as if newly
    // created.
    const bool respawn_mark =
        respawn && (meta == meta_dropped_item || meta == meta_thrown_item || meta == meta_item_prop);

    Object_parts parts;
    gather_parts(object, parts);
    const qorBody* body = parts.body;
    // A named body missing from the packs stands in as the resource manager answers; with no body
    // loaded at all there is nothing to stand in, and the object goes without (a scene file may name
    // passages whatever the packs hold).
    if (parts.body_name[0] && !(parts.body_name[0] == '0' && parts.body_name[1] == 0) &&
        !resource_manager.bodies.empty())
        body = resource_manager.get_body(parts.body_name);

    // A shield lying as a prop collides by the capsules built for it, copied like any kind's body.
    const qorBody_part* body_source = parts.own_body ? parts.own_body : body ? body->top_part : nullptr;

    qorEntity* entity = create_entity_for(*scene, object, parts);
    add_meshes(*entity, parts);
    // The item shape is a fallback for objects with no body at all. A body that has no top part
    // gives neither a kind body nor an item shape.
    if (body_source)
        add_kind_body(*scene, *entity, object, parts, *body_source);
    else if (!body)
        add_item_shape(*scene, *entity, object, parts);
    delete parts.own_body;

    entity->set_frame_and_scale(object.frame, {object.scale[0], object.scale[1], object.scale[2], 0.0f});
    object.second_frame = object.frame;
    // Only the detail bits chosen by create_entity_for survive; all other flags are replaced by
    // the common object flags.
    entity->flags = (entity->flags & entity_lod_bits_mask) | entity_object_flags;
    entity->owner_kind = mission_object_entity_kind;
    entity->owner_id = id;
    // Set before the triggers fire, so that scripts which look the object up find its entity.
    // Settling comes last, after the scripts have run.
    object.entity = entity;

    fire_creation_triggers(*this, id, *entity, parts, agent);
    object.settle_on_ground(respawn_mark, scene);
}

qorParticle_system* Mission::create_particle_emitter(int kind, const qorFrame& frame, int count) {
    if (!scene || !particle_system_table.kinds) return nullptr;
    if (kind < 0 || kind >= particle_system_table.count) {
        post_warning_line("Particle system kind %d is outside the table of %d kinds.", kind,
                          particle_system_table.count);
        return nullptr;
    }
    // A negative count is treated as 0.
    count = std::max(count, 0);
    const qorVector offset = frame.o.subtract(scene->camera_position);
    const float dx = offset.x, dy = offset.y, dz = offset.z;
    // The test compares squared distances, so 625 means 25 units from the camera. Kind 4 with a
    // count of 9, started 30 units away, becomes kind 5 with a count of 4.
    if ((particle_system_table.kinds[kind].flags & particle_flag_far_kind) &&
        dx * dx + dy * dy + dz * dz > 625.0f) {
        // Far away a lighter kind stands in, when it emits anything.
        if (kind + 1 >= particle_system_table.count) {
            post_warning_line("Particle system kind %d is outside the table of %d kinds.", kind + 1,
                              particle_system_table.count);
            return nullptr;
        }
        // A next kind with no emission means nothing is shown at this distance, and the caller
        // gets null, as it does for a bad kind or a missing scene.
        if (!(particle_system_table.kinds[kind + 1].emission_rate > 0.0f)) return nullptr;
        kind += 1;
        count /= 2;
    }
    qorParticle_system* system = scene->acquire_particle_system();
    // The system is reset before it is set up, so that nothing from an earlier use remains, and it
    // takes the scene's clock so that both run on the same time.
    system->reset();
    system->clock_index = scene->clock_index;
    init_particle_system_from_kind(*system, kind, frame);
    restart_particle_system(*system, count);
    return system;
}
