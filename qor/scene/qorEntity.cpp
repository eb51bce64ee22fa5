/*
 * Places, bounds, loads and draws the objects of a scene, from the plain entity to the strategic
 * one with its skeleton, particle systems, light and physics body. An entity's frame holds axes
 * already multiplied by its scale, and the scale is kept beside it so that the bare rotation can
 * be recovered. Movers set `moved`; the end of the frame reads it with `moved_last_frame` to
 * decide whether the physics body or the entity leads, then shifts both flags and `previous_frame`
 * along. The level-of-detail value must be chosen before drawing, which passes it to the meta
 * meshes. Mesh lists may hold null slots.
 */
#include "qor/scene/qorEntity.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Mesh_particles.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Entity_physics.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Read only in edit mode. -1 leaves the choice to the entity's flags or distance, -2 keeps the
// value the entity already has, and n >= 0 forces entry n + 1 of the level table, capped at entry
// 5.
int entity_debug_forced_lod = -1;

namespace {

// Meshes own their particle systems, which this library defines.
class Scene_mesh_particles final : public Mesh_particles {
  public:
    void destroy(qorParticle_system* system) override { delete system; }
    float update(qorParticle_system* system, float dt, const qorFrame& frame) override {
        system->update(dt, frame);
        return system->radius;
    }
    void render(qorParticle_system* system, Render_context& context) override { system->render(context); }
};

// Installed before main and never destroyed: meshes that live until the process ends give their systems
// back from their destructors.
[[maybe_unused]] const bool scene_mesh_particles_installed = [] {
    set_mesh_particles(*new Scene_mesh_particles);
    return true;
}();

bool unit_scale(const qorVector& s) {
    return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
}

// Division by a scale axis; a zero axis (scene files can hold one) divides by nothing.
float divided(float value, float axis) {
    return axis != 0.0f ? value / axis : value;
}

// Undoes scale_axes: each axis is divided by its own scale component, so an x axis of (2, 0, 0)
// with s.x = 2 becomes (1, 0, 0). The origin and the w components pass through. An axis scaled by
// zero was lost when it was multiplied and stays zero here. The exact test for a unit scale skips
// the divisions in the usual case.
qorFrame without_scale(const qorFrame& f, const qorVector& s) {
    qorFrame out = f;
    if (unit_scale(s)) return out;
    out.x_axis = {divided(f.x_axis.x, s.x), divided(f.x_axis.y, s.x), divided(f.x_axis.z, s.x), f.x_axis.w};
    out.y_axis = {divided(f.y_axis.x, s.y), divided(f.y_axis.y, s.y), divided(f.y_axis.z, s.y), f.y_axis.w};
    out.z_axis = {divided(f.z_axis.x, s.z), divided(f.z_axis.y, s.z), divided(f.z_axis.z, s.z), f.z_axis.w};
    return out;
}

// Works in place and accumulates, so it must be applied once to a frame that has no scale in it
// yet. The origin is not scaled.
void scale_axes(qorFrame& f, const qorVector& s) {
    f.x_axis = f.x_axis.scaled(s.x);
    f.y_axis = f.y_axis.scaled(s.y);
    f.z_axis = f.z_axis.scaled(s.z);
}

// Visits the entity's own meshes, then those of the skeleton and of its bones. For a meta mesh it
// goes through all levels, not just the one being drawn, so a colour set through it survives a
// change of level. The walk cannot be stopped early and ignores what fn returns. A null skeleton
// limits it to the entity's own lists.
template <class Fn> void for_each_shown_mesh(qorEntity& entity, qorSkeleton* skeleton, Fn fn) {
    auto meta_levels = [&fn](qorMeta_mesh* meta) {
        if (!meta) return;
        for (auto& level : meta->levels)
            for (qorMesh* mesh : level)
                if (mesh) fn(*mesh);
    };
    for (qorMesh* mesh : entity.meshes)
        if (mesh) fn(*mesh);
    for (qorMeta_mesh* meta : entity.meta_meshes)
        meta_levels(meta);
    if (!skeleton) return;
    for (qorMesh* mesh : skeleton->meshes)
        if (mesh) fn(*mesh);
    for (qorMeta_mesh* meta : skeleton->meta_meshes)
        meta_levels(meta);
    for (qorBone& bone : skeleton->bones) {
        for (qorMesh* mesh : bone.meshes)
            if (mesh) fn(*mesh);
        for (qorMeta_mesh* meta : bone.meta_meshes)
            meta_levels(meta);
    }
}

// Extends the box by the eight corners of a local box put through a frame, then by the scale.
void extend_by_box(Bounding_box& bounds, const Bounding_box& box, const qorFrame& frame,
                   const qorVector& scale) {
    // All eight corners are needed because a rotated box can have its extremes at any of them;
    // transforming just the minimum and maximum would give a box that is too small.
    for (int i = 0; i < 8; ++i) {
        const qorVector p = transform_point_by_frame(frame, box.corner(i));
        bounds.extend({p.x * scale.x, p.y * scale.y, p.z * scale.z, 0.0f});
    }
}

} // namespace

// The entity owns its meshes, its body part and both shadow meshes. The rigid body is handed back
// only while the physics manager still has a world.
qorEntity::~qorEntity() {
    release_meshes();
    delete body_part;
    delete shadow_mesh;
    delete blob_shadow_mesh;
    resource_manager.release_render_target_material(shadow_material);
    if (rigid_body && physics_manager().has_world()) physics_manager().remove_rigid_body(rigid_body);
}

// Times the first meta mesh only; the others keep their own time.
void qorEntity::set_mesh_anim_time(float time) {
    if (!meta_meshes.empty() && meta_meshes.front()) meta_meshes.front()->set_vertex_anim_time(time);
}

// Setting previous_frame to the current frame makes the placement a jump, not a movement: anything
// comparing the two afterwards sees no motion. Without a body part the bounds shrink to a point at
// the origin. The body part is given the frame without its scale.
void qorEntity::update_placement() {
    previous_frame = frame;
    if (!body_part) {
        set_body_bounds(frame.o, frame.o);
        return;
    }
    body_part->transform(without_scale(frame, scale));
    set_body_bounds(body_part->get_bounds_min(), body_part->get_bounds_max());
}

void qorEntity::set_body_bounds(const qorVector& low, const qorVector& high) {
    // Bounds set again unchanged (the end of the frame places a body its agent placed already) leave
    // the cell entries, which hold the same, alone.
    static_assert(sizeof(qorVector) == 4 * sizeof(float));
    if (std::memcmp(&low, &body_min, sizeof low) == 0 && std::memcmp(&high, &body_max, sizeof high) == 0)
        return;
    body_min = low;
    body_max = high;
    // Every link names a grid cell and the entity's index in it. The cell keeps its own copy of
    // the bounds, so a change that skipped this loop would leave the cells with old values. The
    // entity stays in the same cells; only the copies change.
    for (Entity_grid_link* b = grid_links; b; b = b->next)
        b->cell->entities[static_cast<std::size_t>(b->index)].set_bounds(low, high);
}

// Rebuilds the bounds from nothing, so a radius enlarged through set_radius is lost. The box
// limits stay in scaled units while the centre is taken back to unscaled ones, because the
// entity's frame will multiply it again: with scale.x = 2, a centre.x of 1 is stored as 0.5.
void qorEntity::update_bounds() {
    bounds.reset();
    for (qorMesh* mesh : meshes)
        if (mesh) extend_by_box(bounds, mesh->bounding_box, mesh->mesh_frame, scale);
    for (qorMeta_mesh* meta : meta_meshes)
        if (meta) extend_by_box(bounds, meta->bounding_box, meta->frame, scale);
    bounds.update_sphere();
    // The frame carries the scale already.
    bounds.centre.x = divided(bounds.centre.x, scale.x);
    bounds.centre.y = divided(bounds.centre.y, scale.y);
    bounds.centre.z = divided(bounds.centre.z, scale.z);
}

// With rebuild the box becomes a cube of half-width radius around the current centre; without it
// the box keeps its old limits and only the sphere changes.
void qorEntity::set_radius(float radius, bool rebuild) {
    bounds.radius = radius;
    if (!rebuild) return;
    bounds.min = {bounds.centre.x - radius, bounds.centre.y - radius, bounds.centre.z - radius, bounds.min.w};
    bounds.max = {bounds.centre.x + radius, bounds.centre.y + radius, bounds.centre.z + radius, bounds.max.w};
}

void qorEntity::end_of_frame(float) {
    previous_frame = frame;
    moved_last_frame = moved;
    moved = 0;
}

void qorEntity::release_meshes() {
    for (qorMesh* mesh : meshes)
        delete mesh;
    meshes.clear();
    for (qorMeta_mesh* meta : meta_meshes)
        delete meta; // its destructor destroys it
    meta_meshes.clear();
}

// The entity takes ownership: release_meshes deletes what is added here.
void qorEntity::add_mesh(qorMesh* mesh) {
    meshes.push_back(mesh);
    update_bounds();
}

void qorEntity::add_meta_mesh(qorMeta_mesh* meta_mesh) {
    meta_meshes.push_back(meta_mesh);
    update_bounds();
}

bool qorEntity::has_special_first_body_part() const {
    return !extra_body_parts.empty() && extra_body_parts.front() &&
           (extra_body_parts.front()->flags & body_part_carrier_flag) != 0;
}

// Returns the sum of what the meshes report, or 0 when the option is off.
int qorEntity::load_ondemand_textures() {
    if (!scene_options.use_ondemand_textures) return 0;
    int count = 0;
    // A strategic entity's part set is drawn too (a figure's body and items).
    auto* strategic = dynamic_cast<qorStrategic_entity*>(this);
    for_each_shown_mesh(*this, strategic ? strategic->skeleton : nullptr,
                        [&count](qorMesh& mesh) { count += mesh.load_ondemand_textures(); });
    return count;
}

// A body named "none", or one the resource manager does not know, leaves the present body part in
// place. The body part is a clone, so the entity can move and delete it without touching the
// shared one.
void qorEntity::read(qorIO_Stream& stream) {
    qorString body_name;
    stream.read_string(body_name);
    if (!(body_name == "none")) {
        const qorBody* body = resource_manager.get_body(body_name.c_str());
        if (body) {
            delete body_part;
            body_part = body->clone_part();
        }
    }
    for (qorVector* axis : {&frame.x_axis, &frame.y_axis, &frame.z_axis, &frame.o}) {
        stream.read_float(axis->x);
        stream.read_float(axis->y);
        stream.read_float(axis->z);
    }
    // The stream holds three floats per vector, so the w components are filled in here: 0 for
    // axes, 1 for the origin.
    frame.x_axis.w = frame.y_axis.w = frame.z_axis.w = 0.0f;
    frame.o.w = 1.0f;
    std::int32_t count = 0;
    stream.read_int(count);
    // Every name takes at least a length word (binary) or one character (text): a count the rest of
    // the file cannot hold is refused before anything is allocated.
    const int length = stream.buffer.length();
    // Clamping the cursor keeps the remaining length from going negative. With 40 bytes left, a
    // binary file can hold at most 10 names and a text file at most 40.
    const int cursor = std::clamp(stream.buffer.cursor, 0, length);
    const std::int64_t room = (length - cursor) / (stream.binary_form ? 4 : 1);
    if (count < 0 || count > room)
        fatal_error("Scene file \"%s\": entity record %d has a bad mesh count %d.", stream.file_name.c_str(),
                    id, count);
    for (qorMesh* mesh : meshes)
        delete mesh;
    // Slots start as null and stay so for "none" or an unknown mesh, which keeps a mesh's index
    // equal to its place in the file.
    meshes.assign(static_cast<std::size_t>(count), nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        qorString name;
        stream.read_string(name);
        if (name == "none") continue;
        const qorMesh* source = resource_manager.get_mesh(name.c_str());
        if (source) meshes[static_cast<std::size_t>(i)] = qorMesh::create_copy(*source);
    }
}

// Expects a frame without scale, since the scale is multiplied in here. The flag `moved` is not
// set, so this counts as placement, unlike move_and_rescale.
void qorEntity::set_frame_and_scale(const qorFrame& f, const qorVector& new_scale) {
    frame = f;
    scale = new_scale;
    scale_axes(frame, scale);
    update_bounds();
    // An odd number of negative axes turns the handedness around: (-1, 1, 1) gives -1 and is
    // mirrored, (-1, -1, 1) gives 1 and is not. Meshes whose mode is fixed keep it.
    const bool mirrored = scale.x * scale.y * scale.z < 0.0f;
    for_each_shown_mesh(*this, nullptr, [mirrored](qorMesh& mesh) {
        if (mesh.mirror_mode != mesh_mirror_fixed)
            mesh.mirror_mode = mirrored ? mesh_mirror_on : mesh_mirror_none;
    });
}

// Also expects a frame without scale. The extra parts are placed while `frame` is still unscaled,
// so scale_axes has to come after them.
void qorEntity::move_and_rescale(const qorFrame& f, const qorVector& new_scale) {
    frame = f;
    const bool changed = std::fabs(new_scale.x - scale.x) >= 0.01f ||
                         std::fabs(new_scale.y - scale.y) >= 0.01f ||
                         std::fabs(new_scale.z - scale.z) >= 0.01f;
    if (changed) {
        // The parts already carry the old scale, so they get the ratio of new to old: going from 2
        // to 3 passes 1.5. The old scale must therefore not be overwritten before this point.
        const qorVector factor{divided(new_scale.x, scale.x), divided(new_scale.y, scale.y),
                               divided(new_scale.z, scale.z), 0.0f};
        for (qorBody_part* part : extra_body_parts) {
            if (!part) continue;
            part->scale(factor);
            part->transform(frame);
        }
        // The collision shape is rebuilt from the first extra part, after that part has been
        // scaled and placed.
        if (rigid_body && !extra_body_parts.empty() && extra_body_parts.front() &&
            entity_physics_world_exists())
            entity_body_rebuild_shape(rigid_body, extra_body_parts.front(), frame);
    }
    scale = new_scale;
    scale_axes(frame, scale);
    moved = 1;
}

bool qorEntity::has_animated_textures() const {
    bool animated = false;
    const auto* strategic = dynamic_cast<const qorStrategic_entity*>(this);
    qorSkeleton* parts = strategic ? strategic->skeleton : nullptr;
    // The walker takes a mutable entity, hence the cast; the function passed to it only reads.
    for_each_shown_mesh(const_cast<qorEntity&>(*this), parts, [&animated](qorMesh& mesh) {
        if (!mesh.material) return;
        for (const qorTexture* texture : mesh.material->textures)
            if (texture && texture->is_animated()) animated = true;
    });
    return animated;
}

namespace {

// Limits for the level-of-detail value. From entry 2 on each is a quarter of the one before, which
// matches a doubling of distance because the value falls with the square of the distance.
constexpr float entity_lod_table[6] = {-1000000.0f, 1.0f, 0.01f, 0.0025f, 0.000625f, 0.00015625f};

// Animation time of time-animated (water) meshes whose owner does not time them: the mission clock in
// seconds, slowed.
float water_animation_time() {
    // The remainder is taken before the conversion to float, so the time stays small enough to
    // keep its precision: it reaches at most 10000 * 0.75 = 7500 and then starts again from 0. A
    // clock of 400000 gives 3.
    return static_cast<float>(Clocks[mission_clock] % 1000000000) / 100000.0f * 0.75f;
}

// The depth is the world z of the mesh's first vertex, taken through the mesh's frame and then the
// entity's. Later meshes overwrite it, so the last one noted decides.
void note_time_animated(qorMesh& mesh, const qorFrame& entity_frame, Render_context& context,
                        Entity_render_info& out, bool& depth_set) {
    const qorShader* shader = mesh.get_shader();
    if (!shader || !shader->has_flag(shader_time_animated) || mesh.get_positions().empty()) return;
    out.has_animated = 1;
    if (!(context.flags & context_no_animated_depth)) {
        const qorVector first =
            transform_point_by_frame(mesh.mesh_frame, mesh.get_positions().front().current);
        out.depth = transform_point_by_frame(entity_frame, first).z;
        depth_set = true;
    }
    if (!mesh.owner_timed) mesh.anim_time = water_animation_time();
}

} // namespace

void qorEntity::render(Render_context& context, Entity_render_info& out) {
    bool depth_set = false;
    for (qorMesh* mesh : meshes) {
        if (!mesh) continue;
        mesh->render(context, frame);
        note_time_animated(*mesh, frame, context, out, depth_set);
    }
    for (qorMeta_mesh* meta : meta_meshes) {
        if (!meta) continue;
        meta->select_lod(lod_value);
        meta->render(context, frame);
        // The clamp keeps the index inside the level array. Only the first mesh of the drawn level
        // is tested for time animation.
        const int level = std::clamp(meta->current_level, 0, meta_mesh_levels - 1);
        if (!meta->levels[level].empty() && meta->levels[level].front())
            note_time_animated(*meta->levels[level].front(), frame, context, out, depth_set);
    }
    if (depth_set && context.view_settings) context.view_settings->water_level = out.depth;
}

void qorEntity::select_lod(const qorVector& eye_position) {
    if (meta_meshes.empty()) return;
    if (scene_options.enable_edit_mode && entity_debug_forced_lod == -2) return;
    float value = 0.0f;
    // A non-zero level in the flags overrides the distance. The small subtraction puts the value
    // just under the table's limit: k = 1 gives 0.999995.
    const int k = static_cast<int>((flags & entity_lod_bits_mask) >> 4);
    if (scene_options.enable_edit_mode && entity_debug_forced_lod >= 0) {
        value = entity_lod_table[std::min(entity_debug_forced_lod + 1, 5)] - 0.000005f;
    } else if (k != 0) {
        value = entity_lod_table[std::min(k, 5)] - 0.000005f;
    } else {
        const qorVector p = get_position();
        const float dx = p.x - eye_position.x, dy = p.y - eye_position.y, dz = p.z - eye_position.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float factor = scene ? scene->lod_distance_factor : 100000.0f;
        // Within one unit the value stays at the factor, which also avoids dividing by zero when
        // the eye is at the entity. With no scene the factor is 100000, so a distance of 100 gives
        // 100000 / 10000 = 10.
        value = d2 > 1.0f ? factor / d2 : factor;
    }
    set_lod_value(value);
}

// Meshes attached to a bone move rigidly and are drawn with the bone's frame put through the
// entity's. Meshes of the skeleton itself are deformed by apply_to_mesh first and then drawn with
// the entity's frame alone.
void render_entity_parts(Render_context& context, qorSkeleton& skeleton, const qorFrame& frame,
                         float lod_value) {
    for (int b = 0; b < skeleton.bone_count; ++b) {
        qorBone& bone = skeleton.bones[static_cast<std::size_t>(b)];
        if (bone.meshes.empty() && bone.meta_meshes.empty()) continue;
        const qorFrame placed = frame.transform_frame(skeleton.get_bone_frame(b));
        for (qorMesh* mesh : bone.meshes)
            if (mesh) mesh->render(context, placed);
        for (qorMeta_mesh* meta : bone.meta_meshes) {
            if (!meta) continue;
            meta->select_lod(lod_value);
            meta->render(context, placed);
        }
    }
    for (qorMesh* mesh : skeleton.meshes) {
        if (!mesh) continue;
        skeleton.apply_to_mesh(*mesh, false);
        mesh->render(context, frame);
    }
    for (qorMeta_mesh* meta : skeleton.meta_meshes) {
        if (!meta) continue;
        meta->select_lod(lod_value);
        // The level must be selected before this loop, since only the meshes of the current level
        // are given the pose.
        const int level = std::clamp(meta->current_level, 0, meta_mesh_levels - 1);
        for (qorMesh* mesh : meta->levels[level])
            if (mesh) skeleton.apply_to_mesh(*mesh, false);
        meta->render(context, frame);
    }
}

qorStrategic_entity::qorStrategic_entity() {
    shadow_weight = 0.5f;
    blob_shadow_weight = 0.5f;
    set_distance_fade(0.0f);
}

qorStrategic_entity::~qorStrategic_entity() {
    delete skeleton;
    skeleton = nullptr;
    for (qorParticle_system* system : particle_systems)
        delete system;
    particle_systems.clear();
    if (attached_light) {
        // The scene's list holds a plain pointer to the light, so it has to be taken out before
        // the light is deleted.
        if (scene) {
            auto& lights = scene->lights;
            lights.erase(std::remove(lights.begin(), lights.end(), attached_light), lights.end());
        }
        delete attached_light;
        attached_light = nullptr;
    }
    carrier = nullptr;
}

// Fades from the drawn shadow to the blob and then to nothing as detail falls. The divisors are
// the widths of the bands (0.25 - 0.0225 and 0.0009 - 0.000225), so the weights meet without a
// step at the limits. Detail 0.1 gives about 0.34 and 0.66; detail 0.0005 gives 0 and about 0.41.
void qorStrategic_entity::set_distance_fade(float detail) {
    shadow_detail = detail;
    if (detail > 0.25f) {
        shadow_weight = 1.0f;
        blob_shadow_weight = 0.0f;
    } else if (detail > 0.0225f) {
        const float f = (detail - 0.0225f) / 0.2275f;
        shadow_weight = f;
        blob_shadow_weight = 1.0f - f;
    } else if (detail > 0.0009f) {
        shadow_weight = 0.0f;
        blob_shadow_weight = 1.0f;
    } else if (detail > 0.000225f) {
        shadow_weight = 0.0f;
        blob_shadow_weight = (detail - 0.000225f) / 0.000675f;
    } else {
        shadow_weight = 0.0f;
        blob_shadow_weight = 0.0f;
    }
}

// Carries the entity along with its carrier: its origin is expressed in the carrier's previous
// frame and put back through the current one. If the carrier went from x = 10 to x = 12 without
// turning, an entity at 11 ends at 13. Only the origin follows, not the rotation. It must run
// before the carrier's own end_of_frame, which makes the two frames equal.
void qorStrategic_entity::tick(float dt) {
    if (!carrier || !carrier->is_moving() || !(dt > 0.0f)) return;
    const qorFrame before = without_scale(carrier->previous_frame, carrier->scale);
    const qorFrame now = without_scale(carrier->frame, carrier->scale);
    const qorVector local = before.world_to_local(frame.o);
    const qorVector placed = transform_point_by_frame(now, {local.x, local.y, local.z, 1.0f});
    if (placed.x != frame.o.x || placed.y != frame.o.y || placed.z != frame.o.z) {
        frame.o = {placed.x, placed.y, placed.z, frame.o.w};
        moved = 1;
    }
}

void qorStrategic_entity::end_of_frame(float dt) {
    if (body_part) {
        const bool composite = body_part->get_type() == body_part_composite;
        // A composite part without moveable flags is not placed again, unless the optimization is
        // disabled or edit mode is on; nor is a part marked static unless moving while the entity
        // is still.
        const bool stays =
            (composite && !(body_part->flags & body_part_moveable_flags) &&
             !scene_options.disable_moveable_flag_optimization && !scene_options.enable_edit_mode) ||
            ((body_part->flags & body_part_static_unless_moving) && !is_moving());
        if (!stays) {
            body_part->transform(without_scale(frame, scale));
            set_body_bounds(body_part->get_bounds_min(), body_part->get_bounds_max());
        }
    }
    for (qorParticle_system* system : particle_systems) {
        if (!system) continue;
        system->update(dt, frame);
        // Bounds only grow here, so a system that shrinks again does not reduce them.
        if (system->radius > get_radius()) set_radius(system->radius, true);
    }
    if (skeleton) skeleton->update(this, dt, frame);
    for (qorMesh* mesh : meshes)
        if (mesh) mesh->update_particle_systems(bounds, frame, dt);
    for (qorMeta_mesh* meta : meta_meshes)
        if (meta) meta->update(owner_kind == 12 ? owner_id : -1, bounds, frame, dt);
    // The awake state is asked for only when the entity was not moved in this frame or the last,
    // and before sync_with_physics, which relies on it.
    if (dynamic_physics && rigid_body && entity_physics_world_exists() && !moved && !moved_last_frame)
        physics_active = entity_body_is_awake(rigid_body) ? 1 : 0;
    sync_with_physics(dt);
    // These shifts come after sync_with_physics, which needs this frame's and last frame's flags
    // as they were and may still change the frame.
    previous_frame = frame;
    moved_last_frame = moved;
    moved = 0;
    // A shadow image not drawn this frame gives its target back: the next one drawn takes one again.
    if (shadow_material && !shadow_drawn) {
        resource_manager.release_render_target_material(shadow_material);
        shadow_material = nullptr;
        shadow_refresh_timer.reset(0.0f);
    }
    render_count = 0;
    shadow_drawn = 0;
}

void qorStrategic_entity::render(Render_context& context, Entity_render_info& out) {
    if (!visible) return;
    if (skeleton) render_entity_parts(context, *skeleton, frame, lod_value);
    qorEntity::render(context, out);
    consider_ground_shadow(context);
    for (qorParticle_system* system : particle_systems)
        if (system) system->render(context);
    ++render_count;
}

void qorStrategic_entity::set_color(std::uint32_t colour) {
    for_each_shown_mesh(*this, skeleton, [colour](qorMesh& mesh) { mesh.set_color(colour); });
}

void qorStrategic_entity::merge_color(std::uint32_t colour) {
    for_each_shown_mesh(*this, skeleton, [colour](qorMesh& mesh) { mesh.merge_color(colour); });
}

void qorStrategic_entity::add_particle_system(qorParticle_system* system) {
    particle_systems.push_back(system);
}

// Kept systems are moved forward over the deleted ones in their old order: removing kind 3 from 3,
// 5, 3, 7 leaves 5, 7. Null entries are kept. Indices from find_particle_system are no longer
// valid afterwards.
void qorStrategic_entity::remove_particle_systems_of_kind(int kind_index) {
    auto keep = particle_systems.begin();
    for (qorParticle_system* system : particle_systems) {
        if (system && system->kind_index == kind_index)
            delete system;
        else
            *keep++ = system;
    }
    particle_systems.erase(keep, particle_systems.end());
}

void qorStrategic_entity::remove_all_particle_systems() {
    for (qorParticle_system* system : particle_systems)
        delete system;
    particle_systems.clear();
}

// The systems stay in the list and are still updated and drawn; only their flag, counts and
// accumulator are reset.
void qorStrategic_entity::stop_particle_systems() {
    for (qorParticle_system* system : particle_systems) {
        if (!system) continue;
        system->flags &= ~particles_stopped;
        system->particles_left = 0;
        system->particles_total = 0;
        system->emission_accumulator = 0.0f;
    }
}

// Searches from the back, so of several systems of one kind the last added is found; -1 means
// none.
int qorStrategic_entity::find_particle_system(int kind_index) const {
    for (int i = static_cast<int>(particle_systems.size()) - 1; i >= 0; --i)
        if (particle_systems[static_cast<std::size_t>(i)] &&
            particle_systems[static_cast<std::size_t>(i)]->kind_index == kind_index)
            return i;
    return -1;
}

// The part must not be null. Its frame is orthonormalized first, so the body is registered without
// scale. With no scene nothing is registered and the result is whatever rigid_body already held.
qorRigid_body* qorStrategic_entity::add_body_part_with_physics(qorBody_part* part, const qorFrame& f,
                                                               bool keyframed) {
    extra_body_parts.push_back(part);
    part->set_owner_id(id);
    qorFrame placed = f;
    placed.orthonormalize();
    if (scene) rigid_body = scene->register_body(part, placed, keyframed);
    if (part->flags & body_part_dynamic_physics) dynamic_physics = 1;
    return rigid_body;
}

void qorStrategic_entity::sync_with_physics(float dt) {
    if (!is_moving()) return;
    const bool world = rigid_body && entity_physics_world_exists();
    // The body leads only if it is dynamic and awake and the entity was left alone in this frame
    // and the last. In every other case the entity's frame leads and the body is brought to it.
    const bool follows = dynamic_physics && !moved && !moved_last_frame && physics_active && world;
    qorFrame used;
    if (follows) {
        used = entity_body_frame(rigid_body);
        used.o.w = 1.0f;
        scale_axes(used, scale);
    } else {
        used = frame;
        used.orthonormalize();
    }
    for (qorBody_part* part : extra_body_parts) {
        if (!part) continue;
        part->transform(used);
        if (scene) scene->refile_body_part(part);
    }
    if (!follows && world && !entity_body_is_fixed(rigid_body)) {
        // A step without duration gives no rate to move by, and in the first still frame after a
        // move the body is set straight to its final frame. Otherwise the rate is capped at 40: dt
        // 0.01 counts as 0.025, while dt 0.05 gives 20.
        if (!(dt > 0.0f) || (moved_last_frame && !moved))
            entity_body_set_frame(rigid_body, used);
        else
            entity_body_move_keyframed(rigid_body, used, 1.0f / std::max(dt, 0.025f));
    }
    if (follows) frame = used;
    // The light is placed after the body's frame has been adopted; earlier it would trail one
    // frame behind.
    if (attached_light) {
        attached_light->position[0] = frame.o.x;
        attached_light->position[1] = frame.o.y;
        attached_light->position[2] = frame.o.z;
    }
    if (linked_child) linked_child->set_frame_and_mark_moved(used);
}

// The caller owns the new entity; an unknown type id gives null.
qorEntity* create_entity_of_type(int type_id) {
    switch (type_id) {
    case entity_type_entity:
        return new qorEntity;
    case entity_type_mesh:
        return new qorMesh_entity;
    case entity_type_static:
        return new qorStatic_entity;
    case entity_type_strategic:
        return new qorStrategic_entity;
    default:
        return nullptr;
    }
}

// A type's id continues its base's id towards the higher bits, so t derives from a when it agrees
// with a in every bit up to a's highest set one. For t = 5 (101), a = 1 matches, but a = 3 (11)
// fails at the second bit. An a of 0 matches every type.
bool entity_type_derives_from(int t, int a) {
    if (t == a) return true;
    auto tu = static_cast<unsigned>(t);
    auto au = static_cast<unsigned>(a);
    while (au != 0) {
        if ((tu & 1u) != (au & 1u)) return false;
        tu >>= 1;
        au >>= 1;
    }
    return true;
}
