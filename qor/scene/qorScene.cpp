/*
 * Runs the life of a scene's entities and keeps its lights, particle systems and batch meshes. New
 * entities wait in pending_entities until update_entities places them and moves them to
 * active_entities; the same call then ticks them, ends their frame, files moved ones again in the
 * grid and steps the scene's particle systems. Removal works in a fixed order: the entity leaves
 * its list, raw pointers to it are cleared, its rigid body and cell links go, and it is deleted
 * last. Finished particle systems are kept as spares at the end of their list and handed out
 * again.
 */
#include "qor/scene/qorScene.h"

#include "qor/core/qorError.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int link_nodes_per_block = 1024;

bool physics_world_exists() {
    return physics_manager().has_world();
}

// The pointer is cleared whether or not a physics world exists, so a second call returns at once.
// The manager is asked only while there is a world to take the body out of.
void remove_rigid_body(qorEntity* entity) {
    if (!entity->rigid_body) return;
    if (physics_world_exists()) physics_manager().remove_rigid_body(entity->rigid_body);
    entity->rigid_body = nullptr;
}

} // namespace

// Negative counts become 0, so at least one sample exists. Samples stand at cell corners, hence
// one more than the cells on each axis: resize(4, 2) gives 5 columns of 3 samples. Earlier samples
// are all replaced, while the origin and the cell size stay.
void Terrain_height_grid::resize(int cell_columns, int cell_rows) {
    columns = std::max(cell_columns, 0);
    rows = std::max(cell_rows, 0);
    samples.assign(static_cast<std::size_t>(columns) + 1,
                   std::vector<Terrain_height_sample>(static_cast<std::size_t>(rows) + 1));
}

qorScene::qorScene() : qorScene(-1000.0f, -1000.0f, 1000.0f, 1000.0f, 0, 0, 0) {}

qorScene::qorScene(float min_x, float min_y, float max_x, float max_y, int exponent_x, int exponent_y,
                   int clock)
    : entity_link_pool(sizeof(Entity_grid_link), link_nodes_per_block) {
    construct(min_x, min_y, max_x, max_y, exponent_x, exponent_y, clock);
}

void qorScene::construct(float min_x, float min_y, float max_x, float max_y, int exponent_x, int exponent_y,
                         int clock) {
    clock_index = clock;
    next_entity_id = 1;
    setup_grid(min_x, min_y, max_x, max_y, exponent_x, exponent_y);
    shadow_distance = 1000.0f;
    lod_distance_factor = 100000.0f;
    Scene_view_settings& v = view_settings;
    v.view_distance = 1000.0f;
    v.fog_start = -1.0f;
    v.fog_end = -100.0f;
    v.fog_colour = 0x00384878;
    v.fog_enabled = 0;
    v.fog_density = 0.1f;
    // The renderer's underwater fog is the low fog used while the camera is below its height.
    v.underwater_fog_start = -1.0f;
    v.underwater_fog_end = -100.0f;
    v.underwater_fog_colour = 0x00384878;
    // Far below ordinary camera heights, so the underwater fog stays out of use until an owner
    // sets a real level.
    v.water_level = -10000000.0f;
    v.underwater_fog_density = 0.1f;
    v.shadows_enabled = 0;
    v.shadow_texture = nullptr;
    make_identity_frame(v.frames[0]);
    make_identity_frame(v.frames[1]);
}

// The grid goes last because clear still walks the cells to empty their entity lists.
qorScene::~qorScene() {
    clear();
    remove_all_particle_systems();
    free_grid();
}

// Entities go first, while the cells they are filed in still stand. The deleted pointers are set
// to null so that the scene can be filled again or cleared twice.
void qorScene::clear() {
    delete_all_entities();
    clear_grid();
    delete collision_manifold;
    collision_manifold = nullptr;
    delete terrain_height_grid;
    terrain_height_grid = nullptr;
    // The navigation mesh belongs to someone else, so the scene lets go of it instead of deleting
    // it.
    set_ai_mesh(nullptr);
}

void qorScene::delete_all_entities() {
    // Holds second pointers to entities of the two main lists, so it is emptied without deleting.
    flora_entities.clear();
    for (auto* list : {&active_entities, &pending_entities}) {
        // Deleting may touch the lists (a strategic entity takes its light out of the scene), so the
        // list is taken first.
        std::vector<qorEntity*> doomed;
        doomed.swap(*list);
        // A pass of its own, finished before the first delete, so that no entity being destroyed
        // can reach through its link one that is already gone.
        for (qorEntity* e : doomed)
            e->linked_child = nullptr;
        for (qorEntity* e : doomed)
            delete e;
    }
    active_entities.clear();
    pending_entities.clear();
    // After the entities, because a strategic entity takes its own light out of this list as it is
    // deleted. What remains is the scene's to delete.
    for (Scene_light* light : lights)
        delete light;
    lights.clear();
    for (qorMesh* mesh : batch_meshes)
        delete mesh;
    batch_meshes.clear();
    remove_all_particle_systems();
    backdrop_entity = nullptr;
    far_flora_entity = nullptr;
    // Numbering starts over, so an id remembered from before this call may later name a different
    // entity.
    next_entity_id = 1;
    // The cells may not keep links to the deleted entities, even when no grid clear follows.
    for (Grid_cell& cell : cells)
        cell.entities.clear();
    entity_link_pool.relink_all();
}

// The entity can be found by id at once, but it is not ticked, and collect_entities_of_type does
// not answer it, until the next update_entities has made it active. The scene owns it.
qorEntity* qorScene::create_entity(int type_id) {
    qorEntity* entity = create_entity_of_type(type_id);
    if (!entity) fatal_error("Unable to create entity of type id %d.", type_id);
    entity->id = next_entity_id++;
    entity->scene = this;
    pending_entities.push_back(entity);
    return entity;
}

qorEntity* qorScene::create_flora_entity(int type_id) {
    qorEntity* entity = create_entity(type_id);
    flora_entities.push_back(entity);
    // Puts detail + 1 into bits 4-7: a detail of 2 adds 48, or 0x30. The bits are only added here,
    // whereas apply_flora_lod_detail replaces them.
    if (scene_options.flora_lod_detail != -1)
        entity->flags |= static_cast<std::uint32_t>(16 * scene_options.flora_lod_detail + 16);
    return entity;
}

// Takes ownership of an entity made elsewhere and gives it a new id, so an id it had before no
// longer finds it. It must not be in the scene already: there is no check, and delete_all_entities
// deletes once per list entry.
void qorScene::add_entity(qorEntity* entity) {
    if (!entity) return;
    entity->id = next_entity_id++;
    pending_entities.push_back(entity);
    entity->scene = this;
}

bool qorScene::erase_entity(std::vector<qorEntity*>& list, qorEntity* entity) {
    auto it = std::find(list.begin(), list.end(), entity);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// remove_entity calls this after the entity has left its list and before it is deleted. Every
// entity in both lists is visited, so the cost grows with the scene.
void qorScene::clear_references_to(qorEntity* entity) {
    if (backdrop_entity == entity) backdrop_entity = nullptr;
    if (far_flora_entity == entity) far_flora_entity = nullptr;
    auto flora = std::find(flora_entities.begin(), flora_entities.end(), entity);
    if (flora != flora_entities.end()) flora_entities.erase(flora);
    // Parents and carried entities keep raw pointers to it.
    for (auto* list : {&active_entities, &pending_entities}) {
        for (qorEntity* other : *list) {
            if (other->linked_child == entity) other->linked_child = nullptr;
            if (other->get_type_id() == entity_type_strategic) {
                auto* strategic = static_cast<qorStrategic_entity*>(other);
                if (strategic->carrier == entity) strategic->carrier = nullptr;
            }
        }
    }
}

// Removes the entity and then, by recursion, the chain of children linked to it. The id must
// exist, as an unknown one ends in fatal_error.
void qorScene::remove_entity(int id) {
    qorEntity* entity = nullptr;
    bool active = false;
    for (qorEntity* e : active_entities) {
        if (e->id == id) {
            entity = e;
            active = true;
            break;
        }
    }
    if (!entity) {
        for (qorEntity* e : pending_entities) {
            if (e->id == id) {
                entity = e;
                break;
            }
        }
    }
    if (!entity) fatal_error("unable to remove entity %d \n", id);

    // An entity linked to itself has no other child to remove.
    qorEntity* child = entity->linked_child != entity ? entity->linked_child : nullptr;
    // Read now because the child may be gone once the entity is deleted. The check at the end
    // therefore looks it up by this id and only compares pointers, without reading through child.
    const int child_id = child ? child->id : 0;
    entity->linked_child = nullptr;
    erase_entity(active ? active_entities : pending_entities, entity);
    // This also ends cycles: if A links to B and B back to A, removing A clears B's link here, so
    // the recursion on B finds no child to follow.
    clear_references_to(entity);
    remove_rigid_body(entity);
    // The cell entries hold the entity's pointer, so they must go before it is deleted.
    if (entity->grid_links) unfile_entity(entity);
    delete entity;

    // A child that already left the scene (detached by its owner) is not the scene's to remove.
    if (child && find_entity_by_id(child_id) == child) remove_entity(child_id);
}

// Takes the entity out of the active list without deleting it; from here it is the caller's to
// keep or delete.
void qorScene::detach_entity(qorEntity* entity) {
    active_entities.erase(std::remove(active_entities.begin(), active_entities.end(), entity),
                          active_entities.end());
    // It leaves the cells as well: its links are nodes of this scene's pools, which the next
    // deletion of all entities recycles while the caller still holds the entity.
    if (entity && entity->grid_links) unfile_entity(entity);
}

// Searches the active list first, then the pending one, and answers null when neither holds the
// id.
qorEntity* qorScene::find_entity_by_id(int id) const {
    for (qorEntity* e : active_entities)
        if (e->id == id) return e;
    qorEntity* found = nullptr;
    for (qorEntity* e : pending_entities)
        if (e->id == id) found = e;
    return found;
}

namespace {

void prefetch_lines(const void* start, std::size_t bytes) {
    // One request per 64 bytes counted from the start: 130 bytes ask at offsets 0, 64 and 128, and
    // 0 bytes ask for nothing.
    const char* const first = static_cast<const char*>(start);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(first + offset, 1, 2);
}

// The end of an entity's frame poses its skeleton: its bones' posed lines, reached through the entity
// and the skeleton, each far from the last and from the other entities'. Before each entity the loop
// asks, for those that come next, for one level more of each: the third's record, the second's
// skeleton, body part and lists (its record asked for one entity ago), the next one's channels, posed
// bone lines, particle systems and meta meshes (each read through a list asked for one entity ago).
void prefetch_for_end_of_frame(const std::vector<qorEntity*>& active_entities, std::size_t i) {
    // The bounds tests let the last entities ask for less: with 5 active entities, i = 2 asks only
    // for entities 4 and 3.
    const std::size_t n = active_entities.size();
    // Asked at the size of a strategic entity whatever its type, since reading the type would
    // touch the very memory being waited for. A prefetch is only a hint and does not fault past a
    // smaller record.
    if (i + 3 < n) prefetch_lines(active_entities[i + 3], sizeof(qorStrategic_entity));
    if (i + 2 < n) {
        const qorEntity& second = *active_entities[i + 2];
        if (second.body_part) prefetch_lines(second.body_part, 128);
        if (!second.meta_meshes.empty()) __builtin_prefetch(second.meta_meshes.data(), 0, 2);
        if (!second.meshes.empty()) __builtin_prefetch(second.meshes.data(), 0, 2);
        if (second.get_type_id() == entity_type_strategic) {
            const auto& strategic = static_cast<const qorStrategic_entity&>(second);
            if (!strategic.particle_systems.empty())
                __builtin_prefetch(strategic.particle_systems.data(), 0, 2);
            if (strategic.skeleton) prefetch_lines(strategic.skeleton, sizeof(qorSkeleton));
        }
    }
    if (i + 1 < n) {
        const qorEntity& next = *active_entities[i + 1];
        for (const qorMeta_mesh* meta : next.meta_meshes)
            if (meta) {
                __builtin_prefetch(&meta->anim_mode, 0, 2);
                __builtin_prefetch(&meta->current_level, 0, 2);
            }
        for (const qorMesh* mesh : next.meshes)
            if (mesh) __builtin_prefetch(&mesh->particle_systems, 0, 2);
        // The rest is reached through members that only a strategic entity has, so the type must
        // be tested before the cast.
        if (next.get_type_id() != entity_type_strategic) return;
        const auto& strategic = static_cast<const qorStrategic_entity&>(next);
        for (const qorParticle_system* system : strategic.particle_systems)
            if (system) prefetch_lines(system, sizeof(qorParticle_system));
        if (const qorSkeleton* skeleton = strategic.skeleton) {
            if (skeleton->frozen || skeleton->physics_driven) return;
            prefetch_lines(skeleton->channels.data(), skeleton->channels.size() * sizeof(Animation_channel));
            for (const qorBone& bone : skeleton->bones)
                prefetch_lines(&bone, posed_bone_bytes);
        }
    }
}

// Whether the entity is filed in exactly the cells its body bounds cover (filing links it to each
// once).
bool filed_in_its_cells(const qorScene& scene, const qorEntity& entity) {
    // An entity without links is not filed at all, so answering false gets it filed.
    if (!entity.grid_links) return false;
    const Grid_cell_index low = scene.get_cell(entity.get_body_min());
    const Grid_cell_index high = scene.get_cell(entity.get_body_max());
    int count = 0;
    for (const Entity_grid_link* b = entity.grid_links; b; b = b->next, ++count)
        if (b->column < low.column || b->column > high.column || b->row < low.row || b->row > high.row)
            return false;
    // Every link lies inside the range and no cell is linked twice, so an equal count means full
    // cover. Cells (2, 3) to (3, 5) need 2 * 3 = 6 links.
    return count == (high.column - low.column + 1) * (high.row - low.row + 1);
}

} // namespace

// Steps the scene by dt in separate passes. Each pass covers the active list before the next
// begins, so all ticks are done before the first end_of_frame. Entities made through create_entity
// during a tick go to pending_entities and get their first tick in the next update.
void qorScene::update_entities(float dt) {
    // Entities created while placing wait for the next update.
    std::vector<qorEntity*> joining;
    joining.swap(pending_entities);
    for (qorEntity* e : joining) {
        e->update_placement();
        active_entities.push_back(e);
    }
    // Index loops: an entity may create or remove others on the way.
    for (std::size_t i = 0; i < active_entities.size(); ++i)
        active_entities[i]->tick(dt);
    for (std::size_t i = 0; i < active_entities.size(); ++i) {
        prefetch_for_end_of_frame(active_entities, i);
        active_entities[i]->end_of_frame(dt);
    }
    // A moved entity is filed again only when its cells change: set_body_bounds keeps the bounds of
    // its cell entries current, and the box query orders what it finds by id, not by chain.
    for (std::size_t i = 0; i < active_entities.size(); ++i) {
        qorEntity* e = active_entities[i];
        // Entities that are not dynamic are passed over, so this loop does not follow a change of
        // their bounds.
        if (!e->is_dynamic() || filed_in_its_cells(*this, *e)) continue;
        // The old links go first, or the entity would stay listed in cells it has left.
        unfile_entity(e);
        file_entity(e);
    }
    const qorFrame own_frame;
    // Covers the whole list, spares included; the compaction that follows counts afresh which
    // systems are still in use.
    for (std::size_t i = 0; i < particle_systems.size(); ++i) {
        qorParticle_system* system = particle_systems[i];
        system->update(dt, own_frame);
    }
    compact_particle_systems();
}

// Drops what out held before and leaves out pending entities. The answers keep the order of the
// active list.
void qorScene::collect_entities_of_type(int type_id, std::vector<qorEntity*>& out) const {
    out.clear();
    for (qorEntity* e : active_entities)
        if (entity_type_derives_from(e->get_type_id(), type_id)) out.push_back(e);
}

// Clears only the carrier pointers, for an entity that is let go without being removed. The type
// test is exact, which makes the cast valid.
void qorScene::release_carried_references(qorEntity* entity) {
    for (auto* list : {&active_entities, &pending_entities}) {
        for (qorEntity* other : *list) {
            if (other->get_type_id() != entity_type_strategic) continue;
            auto* strategic = static_cast<qorStrategic_entity*>(other);
            if (strategic->carrier == entity) strategic->carrier = nullptr;
        }
    }
}

// Pending entities are asked too, so their textures need not wait for the next update. The answer
// is the sum of what the entities report, or 0 with the option off.
int qorScene::request_entity_textures() {
    if (!scene_options.use_ondemand_textures) return 0;
    int count = 0;
    for (qorEntity* e : active_entities)
        count += e->load_ondemand_textures();
    for (qorEntity* e : pending_entities)
        count += e->load_ondemand_textures();
    return count;
}

// The scene owns the light, but construct is not called here, so the caller has to set it up.
Scene_light* qorScene::add_light() {
    auto* light = new Scene_light;
    lights.push_back(light);
    return light;
}

Scene_light* qorScene::add_directional_light(qorVector direction, const qorVector& colour) {
    Scene_light* light = add_light();
    // Comes before the fields below, which it would otherwise set back to a constructed light's
    // values.
    light->construct();
    light->kind = scene_light_directional;
    direction.normalize();
    light->direction[0] = direction.x;
    light->direction[1] = direction.y;
    light->direction[2] = direction.z;
    light->diffuse[0] = colour.x;
    light->diffuse[1] = colour.y;
    light->diffuse[2] = colour.z;
    return light;
}

// With several candidates the order of the list decides, as the first unflagged directional light
// is taken. Callers must expect null.
Scene_light* qorScene::find_sun_light() const {
    for (Scene_light* light : lights)
        if (light->kind == scene_light_directional && !(light->flags & scene_light_not_sun)) return light;
    return nullptr;
}

// Uses the directional lights find_sun_light skips, those flagged as not the sun; the last one in
// the list wins. Ambient 0.2 with a light of 0.5 gives 0.2 + 0.7 * 0.5 = 0.55. The sum is not
// clamped, and out.w is left alone.
void qorScene::get_shadow_light_colour(qorVector& out) const {
    qorVector colour;
    for (Scene_light* light : lights)
        if (light->kind == scene_light_directional && (light->flags & scene_light_not_sun))
            colour = light->get_diffuse();
    out.x = ambient_colour.x + 0.7f * colour.x;
    out.y = ambient_colour.y + 0.7f * colour.y;
    out.z = ambient_colour.z + 0.7f * colour.z;
}

// Sums the sun and the positional lights without testing for obstacles. The direction runs from
// the lights towards the point and is the mean of theirs weighted by brightness.
void qorScene::get_light_at(const qorVector& point, qorVector& out_direction, qorVector& out_colour) const {
    qorVector direction;
    qorVector colour;
    for (Scene_light* light : lights) {
        qorVector dir;
        qorVector c = light->get_diffuse();
        if (light->kind == scene_light_directional) {
            if (light->flags & scene_light_not_sun) continue;
            dir = light->get_direction();
        } else {
            dir = point.subtract(light->get_position());
            const float squared = dir.length_squared();
            if (!(squared > 0.0f)) continue; // a light at the point has no direction
            dir.normalize();
            // Falls off with the square of the distance: a colour of (1, 1, 1) at distance 2
            // arrives as 0.25 in each channel and weighs 0.33 * 0.75 = 0.2475 in the direction.
            c = c.scaled(1.0f / squared);
        }
        direction.add_in_place(dir.scaled(0.33f * (c.x + c.y + c.z)));
        colour.add_in_place(c);
    }
    direction.normalize();
    out_direction.set(direction.x, direction.y, direction.z);
    // Only the colour given out is capped; the direction was weighted with the uncapped values.
    out_colour.set(std::min(colour.x, 0.95f), std::min(colour.y, 0.95f), std::min(colour.z, 0.95f));
}

// Hands out the first spare, or makes a new system when none is left. Only a new one is reset and
// given the scene's clock here. The caller must give it particles, living or still to come, before
// the next compaction, or it counts as spare again and may be handed to someone else.
qorParticle_system* qorScene::acquire_particle_system() {
    if (live_particle_systems < static_cast<std::int32_t>(particle_systems.size()))
        return particle_systems[live_particle_systems++];
    auto* system = new qorParticle_system;
    system->reset();
    system->clock_index = clock_index;
    particle_systems.push_back(system);
    ++live_particle_systems;
    return system;
}

// Moves systems with nothing alive and nothing left to emit behind the live ones, and recounts
// those. This changes the order, so keep pointers to systems, not indices.
void qorScene::compact_particle_systems() {
    live_particle_systems = static_cast<std::int32_t>(particle_systems.size());
    std::int32_t i = 0;
    while (i < live_particle_systems) {
        qorParticle_system* system = particle_systems[i];
        if (system->particles_left <= 0 && system->particles.empty()) {
            // The index stays put, because the system swapped in has not been tested yet. With A
            // finished in [A, B, C], the list becomes [C, B, A], the count drops to 2, and C is
            // tested next.
            std::swap(particle_systems[i], particle_systems[live_particle_systems - 1]);
            --live_particle_systems;
        } else {
            ++i;
        }
    }
}

// Deletes spare and live systems alike, so pointers handed out by acquire_particle_system are
// invalid afterwards.
void qorScene::remove_all_particle_systems() {
    for (qorParticle_system* system : particle_systems)
        delete system;
    particle_systems.clear();
    live_particle_systems = 0;
}

// Answers the first batch mesh of the material that is still under the vertex limit, so one
// material can own several. The limit is tested only here: a mesh with 15999 vertices is still
// handed out and may grow past it.
qorMesh* qorScene::get_batch_mesh(qorMaterial* material) {
    if (!material) material = resource_manager.get_default_material();
    for (qorMesh* mesh : batch_meshes)
        if (mesh->material == material && mesh->get_vertices().size() < batch_mesh_vertex_limit) return mesh;
    auto* mesh = new qorMesh;
    mesh->set_material(material);
    // Rebuilt every frame: dynamic vertex and index storage.
    mesh->draw_state.vertex_dynamic = 1;
    mesh->invalidate_sort_key();
    mesh->draw_state.index_dynamic = 1;
    mesh->invalidate_sort_key();
    mesh->make_geometry_unique();
    batch_meshes.push_back(mesh);
    return mesh;
}

void qorScene::apply_flora_lod_detail(int detail) {
    // The bits are replaced, so repeated calls do not pile up: a detail of 2 gives 0x30 and -1
    // gives 0. The mask keeps the value within four bits, so a detail of 15 also ends as 0.
    const std::uint32_t bits = (static_cast<std::uint32_t>(detail + 1) & 0xFu) << 4;
    for (qorEntity* flora : flora_entities)
        if (flora) flora->flags = (flora->flags & ~0xF0u) | bits;
}
