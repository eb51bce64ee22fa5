#include "qor/scene/qorEntity.h"

#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

namespace {

bool unit_scale(const qorVector& s) {
    return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
}

// Extends the box by the eight corners of a local box put through a frame, then by the scale.
void extend_by_box(Bounding_box& bounds, const Bounding_box& box, const qorFrame& frame,
                   const qorVector& scale) {
    for (int i = 0; i < 8; ++i) {
        const qorVector p = transform_point_by_frame(frame, box.corner(i));
        bounds.extend({p.x * scale.x, p.y * scale.y, p.z * scale.z, 0.0f});
    }
}

} // namespace

qorEntity::~qorEntity() {
    release_meshes();
    delete body_part;
    delete shadow_mesh;
    delete blob_shadow_mesh;
    if (rigid_body && physics_bridge.world_exists && physics_bridge.world_exists() &&
        physics_bridge.remove_rigid_body)
        physics_bridge.remove_rigid_body(rigid_body);
}

void qorEntity::update_placement() {
    previous_frame = frame;
    if (!body_part) {
        body_min = body_max = frame.o;
        return;
    }
    qorFrame placement = frame;
    if (!unit_scale(scale)) {
        placement.x_axis = placement.x_axis.scaled(1.0f / scale.x);
        placement.y_axis = placement.y_axis.scaled(1.0f / scale.y);
        placement.z_axis = placement.z_axis.scaled(1.0f / scale.z);
    }
    body_part->transform(placement);
    body_min = body_part->get_bounds_min();
    body_max = body_part->get_bounds_max();
}

void qorEntity::update_bounds() {
    bounds.reset();
    for (qorMesh* mesh : meshes)
        if (mesh) extend_by_box(bounds, mesh->bounding_box, mesh->mesh_frame, scale);
    for (qorMeta_mesh* meta : meta_meshes)
        if (meta) extend_by_box(bounds, meta->bounding_box, meta->frame, scale);
    bounds.update_sphere();
    // The frame carries the scale already.
    bounds.centre.x /= scale.x;
    bounds.centre.y /= scale.y;
    bounds.centre.z /= scale.z;
}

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

int qorEntity::load_ondemand_textures() {
    if (!scene_options.use_ondemand_textures) return 0;
    int count = 0;
    for (qorMesh* mesh : meshes)
        if (mesh) count += mesh->load_ondemand_textures();
    for (qorMeta_mesh* meta : meta_meshes) {
        if (!meta) continue;
        for (int level = 0; level < meta_mesh_levels; ++level)
            for (qorMesh* mesh : meta->levels[level])
                if (mesh) count += mesh->load_ondemand_textures();
    }
    return count;
}

qorStrategic_entity::qorStrategic_entity() {
    shadow_weight = 0.5f;
    blob_shadow_weight = 0.5f;
    set_distance_fade(0.0f);
}

qorStrategic_entity::~qorStrategic_entity() {
    for (qorParticle_system* system : particle_systems)
        delete system;
    particle_systems.clear();
    if (attached_light) {
        if (scene) {
            auto& lights = scene->lights;
            lights.erase(std::remove(lights.begin(), lights.end(), attached_light), lights.end());
        }
        delete attached_light;
        attached_light = nullptr;
    }
    carrier = nullptr;
}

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
