/*
 * Wraps the resource manager's look-ups by name, each of which first tests whether any resource of
 * its kind is loaded. Look-ups that take a Resource_box widen it by the bounds of what they found,
 * so one box can gather several resources. Shapes from module_derive_body_shape are copies that go
 * back through module_free_body_shape, whereas looked-up meshes, bodies and materials are shared.
 */
#include "program/src/data/Module_resources.h"

#include "program/src/data/Module_folders.h"

#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorBody_part.h"

// The limits start crossed over, so the first point added replaces both. A start of 0 instead
// gives a box that already holds the origin and does not count as empty.
Resource_box::Resource_box(float start) {
    for (int k = 0; k < 3; ++k) {
        min[k] = start;
        max[k] = -start;
    }
}

void Resource_box::add(const Resource_box& other) {
    // An empty box still has its crossed limits; adding those as points would stretch this box to
    // 10000000 on both sides.
    if (other.is_empty()) return;
    add_point(other.min);
    add_point(other.max);
}

void Resource_box::add_point(const float (&p)[3]) {
    for (int k = 0; k < 3; ++k) {
        // Two separate tests, not an else: the first point added to an empty box has to set min
        // and max alike.
        if (p[k] < min[k]) min[k] = p[k];
        if (p[k] > max[k]) max[k] = p[k];
    }
}

namespace {

void add_vector(Resource_box& box, const qorVector& v) {
    const float p[3] = {v.x, v.y, v.z};
    box.add_point(p);
}

} // namespace

qorMesh* module_get_mesh(const char* name) {
    if (resource_manager.meshes.empty()) return nullptr;
    return resource_manager.get_mesh(name);
}

qorMesh* module_copy_mesh(const qorMesh* mesh) {
    return mesh ? qorMesh::create_copy(*mesh) : nullptr;
}

qorMeta_mesh* module_get_meta_mesh(const char* name, Resource_box& box) {
    if (resource_manager.meshes.empty()) return nullptr;
    qorMeta_mesh* meta = resource_manager.get_meta_mesh(name);
    // A meta mesh with no levels is still returned, but its bounds are kept out of the box.
    if (meta->level_count > 0) {
        add_vector(box, meta->bounding_box.min);
        add_vector(box, meta->bounding_box.max);
    }
    return meta;
}

qorBody* module_get_body(const char* name) {
    if (resource_manager.bodies.empty()) return nullptr;
    return resource_manager.get_body(name);
}

qorBody_part* module_derive_body_shape(const qorBody* body, Resource_box& box) {
    qorBody_part* shape = body ? body->clone_part() : nullptr;
    if (!shape) return nullptr;
    // The bounds are read after this step, so the box describes the shape as placed.
    shape->transform(qorFrame());
    add_vector(box, shape->get_bounds_min());
    add_vector(box, shape->get_bounds_max());
    return shape;
}

void module_free_body_shape(qorBody_part* shape) {
    // Null is accepted because a moved-from or default Body_shape passes it from its destructor.
    if (shape) body_part_io().destroy(shape);
}

qorMaterial* module_get_material(const char* name) {
    if (resource_manager.materials.empty()) return nullptr;
    return resource_manager.get_material(name);
}

qorSkeleton_anim* module_get_animation(const char* name) {
    if (resource_manager.skeleton_anims.empty()) return nullptr;
    return resource_manager.get_skeleton_anim(name);
}

int module_animation_channel_count(const qorSkeleton_anim* animation) {
    return animation ? static_cast<int>(animation->channels.size()) : 0;
}

void module_animation_key_interval(const qorSkeleton_anim* animation, int channel, int frame, int& lower,
                                   int& upper) {
    // Set before the checks, so each early return leaves the "no interval" answer.
    lower = -1;
    upper = -1;
    if (!animation || channel < 0 || channel >= module_animation_channel_count(animation)) return;
    const qorRotation_keys& keys = animation->channels[static_cast<std::size_t>(channel)].rotations;
    find_animation_key_interval(keys.times.data(), keys.count(), static_cast<float>(frame), lower, upper);
}

void module_release_render_target(qorTexture* texture) {
    if (texture) resource_manager.release_render_target(texture);
}

bool choose_module(const char* name) {
    if (!set_current_module(name)) return false;
    // Copied only once the switch has succeeded, which keeps the manager's folder in step with the
    // current module.
    resource_manager.module_folder = current_module_path;
    return true;
}
