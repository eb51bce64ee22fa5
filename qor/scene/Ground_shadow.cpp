/*
 * Draws an entity's shadow as meshes that copy the ground faces under it, textured with an image
 * taken from the light, with a blob, or with both. For each view consider_ground_shadow decides
 * whether a shadow is worth drawing, and render_ground_shadow then refreshes the stale pieces: the
 * face list after movement, the meshes and the image when their timers are due. Gathering, mesh
 * building and the image camera all take their axes from compute_shadow_frame, which is what makes
 * the image land under its caster. Kept faces are indices into the scene's collision manifold, so
 * they are range-checked again at each use.
 */
#include "qor/scene/Ground_shadow.h"

#include "qor/core/qorClock.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Borrowed from the resource manager's list, so it has to be forgotten when those materials are
// replaced.
qorMaterial* shadow_default = nullptr;

// Quads with any of these carry their own corners and plane rather than the manifold's.
constexpr std::uint32_t own_plane_flags = 0x860000;
constexpr std::uint32_t shadow_query_mask = 0x200104;
constexpr int shadow_image_size = 256;
constexpr int format_a8 = 28;

qorVector world_bounds_centre(const qorEntity& e) {
    qorVector c = e.bounds.centre;
    c.w = 1.0f;
    return transform_point_by_frame(e.frame, c);
}

// Gives plain distances only because the frame's axes are unit length and at right angles; the
// origin itself maps to zero.
qorVector in_frame(const qorFrame& s, const qorVector& origin, const qorVector& p) {
    const qorVector d = p.subtract(origin);
    return {dot_product(d, s.x_axis), dot_product(d, s.y_axis), dot_product(d, s.z_axis), 0.0f};
}

struct Face_corners {
    int count = 0;
    qorVector position[4];
    qorVector normal[4];
    float light[4] = {};
    bool own_plane = false;
};

// The corners of a kept face: the quad's own for flagged quads, else the manifold's vertices.
bool face_corners(const qorManifold& manifold, int face_index, Face_corners& out) {
    // Saved indices can outlive the manifold they were taken from, so both ends of the range are
    // checked.
    if (face_index < 0 || face_index >= static_cast<int>(manifold.faces.size())) return false;
    const Manifold_face& face = manifold.faces[static_cast<std::size_t>(face_index)];
    const qorQuad* quad = face.part;
    if (!quad) return false;
    out.own_plane = (quad->flags & own_plane_flags) != 0;
    if (out.own_plane) {
        // The arrays hold four corners, so a part with more edges gives its first four. The light
        // values stay 0 here, which build_shadow_mesh takes as "work it out from the angle".
        out.count = std::clamp(quad->num_edges, 0, 4);
        for (int k = 0; k < out.count; ++k) {
            out.position[k] = quad->corners[k];
            out.normal[k] = quad->normal;
        }
        return out.count >= 3;
    }
    out.count = std::clamp(face.corner_count, 0, 4);
    for (int k = 0; k < out.count; ++k) {
        const int v = face.vertices[k];
        // A bad vertex index rejects the whole face; out may then be half filled, and callers must
        // not use it.
        if (v < 0 || v >= static_cast<int>(manifold.vertices.size())) return false;
        const Manifold_vertex& vertex = manifold.vertices[static_cast<std::size_t>(v)];
        out.position[k] = vertex.position;
        out.normal[k] = vertex.normal;
        out.light[k] = vertex.light;
    }
    return out.count >= 3;
}

float timer_reading(const qorTimer& timer) {
    return timer.get_elapsed_time();
}

} // namespace

qorMaterial* get_shadow_default_material() {
    if (shadow_default) return shadow_default;
    for (qorMaterial* material : resource_manager.materials)
        if (material && material->name == "shadow_default") return shadow_default = material;
    // A miss is not remembered: the next call searches again and finds a material loaded since.
    return nullptr;
}

void reset_shadow_default_material() {
    shadow_default = nullptr;
}

// Builds a frame whose z axis points back towards the light and whose x axis is level, with the
// origin one bounding radius from the centre on the light's side. Seen from there, the bounding
// sphere lies between z = 0 and z = -2 * radius.
void qorEntity::compute_shadow_frame(qorFrame& out, qorVector& light_colour) const {
    const qorVector centre = world_bounds_centre(*this);
    qorVector direction{0.0f, 0.0f, -1.0f, 0.0f};
    light_colour = {};
    if (scene) scene->get_light_at(centre, direction, light_colour);
    direction.normalize();
    // Light that is level or rises is bent downwards: (1, 0, 0) becomes (1, 0, -0.1), about
    // (0.995, 0, -0.0995) once normalised. A shadow therefore runs sideways at most ten times as
    // far as it drops.
    direction.z = std::min(direction.z, -0.1f);
    direction.normalize();
    out.z_axis = direction.scaled(-1.0f);
    out.x_axis = cross_product({0.0f, 0.0f, 1.0f, 0.0f}, out.z_axis);
    out.x_axis.normalize();
    out.y_axis = cross_product(out.z_axis, out.x_axis);
    out.y_axis.normalize();
    out.x_axis.w = out.y_axis.w = out.z_axis.w = 0.0f;
    out.o = centre.add(out.z_axis.scaled(bounds.radius));
    out.o.w = 1.0f;
}

void qorEntity::render_shadow_texture() {
    if (!shadow_material) {
        shadow_material = resource_manager.acquire_render_target_material(shadow_image_size,
                                                                          shadow_image_size, format_a8, 0);
        if (shadow_material) {
            // Materials made after the packs were linked have no shader yet, and a pooled one may
            // carry another's: without one the ground mesh that shows the image is never drawn.
            shadow_material->shader_name = "shadow_shader";
            if (resource_manager.get_shader("shadow_shader", false)) shadow_material->resolve_shader();
            shadow_material->flags = 264;
            if (shadow_material->textures[0]) shadow_material->textures[0]->flags |= 0x20300000;
        }
    }
    if (!shadow_context) {
        auto context = std::make_unique<Render_context>();
        context->render_mask = 0x2000;
        context->character_shadow = 1;
        context->flags = 0x8301;
        context->clear_colour = 0;
        if (effects_enabled) {
            context->viewport = {0, 0, shadow_image_size, shadow_image_size, 0.0f, 1.0f};
        } else {
            // Without effects the drawing covers 254 pixels inside the 256, while the clear covers
            // them all, so a cleared rim one pixel wide surrounds the silhouette.
            context->viewport = {1, 1, shadow_image_size - 2, shadow_image_size - 2, 0.0f, 1.0f};
            context->clear_viewport = {0, 0, shadow_image_size, shadow_image_size, 0.0f, 1.0f};
            context->use_clear_viewport = 1;
        }
        shadow_context = std::move(context);
    }
    qorTexture* texture = shadow_material ? shadow_material->textures[0] : nullptr;
    if (texture && !texture->loaded) texture->request_render_target();
    // The context is kept between refreshes, so everything that follows the bounds, the light or
    // the scene is written anew each time.
    Render_context& c = *shadow_context;
    const float r = bounds.radius;
    c.camera.perspective = 0;
    // The view spans one bounding radius each way. build_shadow_mesh scales its texture
    // coordinates by the same radius, so the two must change together.
    c.camera.left = -r;
    c.camera.right = r;
    c.camera.bottom = -r;
    c.camera.top = r;
    c.camera.near = 0.01f;
    c.camera.far = 5.0f * r;
    qorVector colour;
    compute_shadow_frame(c.camera.frame, colour);
    // Comes after the extents and the frame are set, since the frustum depends on both.
    c.camera.update_frustum();
    c.target_colour = texture;
    c.scene = scene;
    graphics_frame.add_render_context(c);
    auto* self = dynamic_cast<qorStrategic_entity*>(this);
    if (self && self->skeleton) render_entity_parts(c, *self->skeleton, frame, lod_value);
    Entity_render_info info;
    qorEntity::render(c, info); // the entity's meshes only: no shadow of the shadow
    // The attached entity's skeleton goes into the same image, so both outlines form one shadow.
    // The type id must match exactly: passing the cast is not enough.
    if (attached_entity_id >= 0 && scene) {
        auto* other = dynamic_cast<qorStrategic_entity*>(scene->find_entity_by_id(attached_entity_id));
        if (other && other->get_type_id() == entity_type_strategic && other->skeleton)
            render_entity_parts(c, *other->skeleton, other->frame, other->lod_value);
    }
}

void qorStrategic_entity::consider_ground_shadow(Render_context& context) {
    // The shadow image's own context has render_mask 0x2000, without bit 1, so drawing into it
    // never asks for another shadow.
    if (!(context.render_mask & 1) || !(flags & entity_shadow_mode_mask) ||
        !scene_options.enable_character_shadows || !scene)
        return;
    const Scene_light* sun = scene->find_sun_light();
    if (!sun || (sun->flags & scene_light_no_shadows)) return;
    // Each kind is judged apart: a weight of 0.5 at strength 0.08 gives 0.04 and is skipped, at
    // strength 0.2 it gives 0.1 and is drawn.
    const bool textured = shadow_weight * shadow_strength > 0.05f;
    const bool blob = blob_shadow_weight * shadow_strength > 0.05f;
    if (!textured && !blob) return;
    const float distance = frame.o.subtract(context.camera.frame.o).length();
    if (!(distance < scene->shadow_distance)) return;
    render_ground_shadow(context, textured, blob);
    ++scene->shadow_count;
}

void qorStrategic_entity::render_ground_shadow(Render_context& context, bool textured, bool blob) {
    // With a shadow radius of 1 the faces are searched again only after a move of more than 0.2;
    // smaller moves reuse the list, as the area query and contact tests are the costly part.
    if (frame.o.subtract(shadow_faces_origin).length() > 0.2f * shadow_radius) {
        gather_shadow_faces();
        shadow_faces_origin = frame.o;
    }
    // The timers are due once their reading has climbed to about zero; the refresh timer below is
    // reset to minus its wait for that reason.
    if (timer_reading(shadow_timer) >= -0.0001f) {
        if (textured) build_shadow_mesh(shadow_mesh, true);
        if (blob) {
            build_shadow_mesh(blob_shadow_mesh, false);
            if (qorMaterial* m = get_shadow_default_material()) blob_shadow_mesh->set_material(m);
        }
    }
    // The mesh vertices are already in world space, so they are drawn with no further placement.
    const qorFrame identity;
    if (textured && shadow_mesh) {
        if ((flags & 0x2) && timer_reading(shadow_refresh_timer) >= -0.0001f) {
            // A shadow_detail of 1 gives a wait of 0.04, and 0.5 gives 0.08, plus a small random
            // part that keeps entities from refreshing in step. The floor of 0.001 avoids a
            // division by zero. Between refreshes the mesh goes on showing the last image.
            const float wait = 1.0f / (25.0f * std::max(shadow_detail, 0.001f)) + 0.01f * random_float();
            shadow_refresh_timer.reset(-wait);
            render_shadow_texture();
            qorMaterial* m = shadow_material ? shadow_material : get_shadow_default_material();
            if (m) shadow_mesh->set_material(m);
        }
        shadow_mesh->render(context, identity);
        shadow_drawn = 1;
    }
    if (blob && blob_shadow_mesh) blob_shadow_mesh->render(context, identity);
}

void qorStrategic_entity::gather_shadow_faces() {
    // Cleared before the early returns, so an entity without a scene, manifold or radius keeps no
    // old faces.
    shadow_face_count = 0;
    if (!scene || !scene->collision_manifold || !(shadow_radius > 0.0f)) return;
    const qorManifold& manifold = *scene->collision_manifold;
    qorFrame s;
    qorVector colour;
    compute_shadow_frame(s, colour);
    const qorVector c = world_bounds_centre(*this);
    const float length = 3.0f * shadow_radius;
    // The capsule runs from the centre three radii away from the light, the stretch where the
    // shadow can fall.
    qorCapsule capsule(1.1f * shadow_radius, c.subtract(s.z_axis.scaled(length)), c);
    qorVector low, high;
    capsule.compute_min_corner(low);
    capsule.compute_max_corner(high);
    const qorVector widen{0.1f, 0.1f, 0.1f, 0.0f};
    std::vector<qorBody_part*> parts;
    scene->collect_bodies_in_area(low.subtract(widen), high.add(widen), shadow_query_mask, parts);
    const qorVector light = s.z_axis.scaled(-1.0f);
    const float to_unit = 0.5f / shadow_radius;
    for (qorBody_part* part : parts) {
        // Once the list is full the remaining parts are dropped in the order the query gave them.
        if (shadow_face_count >= entity_shadow_face_capacity) break;
        if (part->get_type() != body_part_face) continue;
        auto* quad = static_cast<qorQuad*>(part);
        const int index = quad->manifold_face;
        if (index < 0 || index >= static_cast<int>(manifold.faces.size())) continue;
        const qorVector normal = (quad->flags & own_plane_flags)
                                     ? quad->normal
                                     : manifold.faces[static_cast<std::size_t>(index)].normal;
        // Keeps faces turned against the light: with light (0, 0, -1) a floor of normal (0, 0, 1)
        // gives -1 and stays, while a ceiling gives 1 and is dropped.
        if (!(dot_product(light, normal) < 0.0f)) continue;
        if (!collide_body_parts(capsule, *part, 0, nullptr)) continue;
        Face_corners corners;
        if (!face_corners(manifold, index, corners)) continue;
        // Tests the face against a pyramid that opens away from the light, in units where the
        // shadow radius is 0.5. At z = -1 it spans x from -0.5 to 0.5. A face with all corners at
        // x = 2 fails z + x <= -0.5 and goes. Different corners may satisfy different planes, so a
        // large face with corners at x = -2 and x = 2 stays although no corner is inside.
        bool planes[5] = {};
        for (int k = 0; k < corners.count; ++k) {
            const qorVector p = in_frame(s, s.o, corners.position[k]).scaled(to_unit);
            planes[0] |= p.z <= -0.5f;
            planes[1] |= p.z - p.x <= -0.5f;
            planes[2] |= p.z + p.x <= -0.5f;
            planes[3] |= p.z - p.y <= -0.5f;
            planes[4] |= p.z + p.y <= -0.5f;
        }
        if (std::all_of(std::begin(planes), std::end(planes), [](bool b) { return b; }))
            shadow_faces[shadow_face_count++] = index;
    }
}

// The slot is a reference to the entity's own mesh pointer: the first call creates the mesh, later
// calls refill it.
void qorStrategic_entity::build_shadow_mesh(qorMesh*& slot, bool textured) {
    qorFrame s;
    qorVector light;
    compute_shadow_frame(s, light);
    const float s1 = 0.33f * (light.x + light.y + light.z);
    qorVector second;
    if (scene) scene->get_shadow_light_colour(second);
    const float s2 = 0.35f * (second.x + second.y + second.z);
    if (!slot) {
        slot = new qorMesh;
        if (qorMaterial* m = get_shadow_default_material()) slot->set_material(m);
        slot->draw_state.vertex_dynamic = 1;
        slot->draw_state.index_dynamic = 1;
        slot->make_geometry_unique();
    }
    qorMesh& mesh = *slot;
    mesh.clear_geometry();
    // Detail 0.5 lays one copy of each face, 0.6 two and 0.8 three.
    const int samples = shadow_detail <= 0.5f ? 1 : shadow_detail <= 0.7f ? 2 : 3;
    // The shifts stay below one texel of the 256-pixel image: 0.002734375 * 256 is 0.7. Overlaid
    // copies moved this little soften the edge.
    static const float offsets[3][3][2] = {
        {{0.0f, 0.0f}},
        {{-0.0021484375f, 0.00234375f}, {0.001953125f, -0.0021484375f}},
        {{0.000390625f, 0.002734375f}, {-0.002539062f, -0.002734375f}, {0.002734375f, -0.002539062f}}};
    // The image drawn from the light spans the bounding radius each way (render_shadow_texture); the
    // blob spreads over the shadow radius.
    const float image_radius = bounds.radius > 0.0f ? bounds.radius : shadow_radius;
    // With an image radius of 2 the scale is 0.25, so local x from -2 to 2 covers u from 0 to 1.
    // The blob's scale is 0.75 / shadow_radius, which reaches u = 1 at two thirds of that radius.
    const float uv_scale = textured ? 0.5f / image_radius : 0.5f / shadow_radius * 1.5f;
    const float weight = textured ? shadow_weight : 0.9f * blob_shadow_weight;
    const qorManifold* manifold = scene ? scene->collision_manifold : nullptr;
    for (int f = 0; manifold && f < shadow_face_count; ++f) {
        Face_corners corners;
        if (!face_corners(*manifold, shadow_faces[f], corners)) continue;
        // Stops before a face that would pass the vertex limit, counting every copy of it.
        if (mesh.vertices.size() + static_cast<std::size_t>(samples * corners.count) > max_mesh_vertices)
            break;
        int position_index[4];
        float u[4], v[4];
        std::uint32_t colour[4];
        for (int k = 0; k < corners.count; ++k) {
            const qorVector n = corners.normal[k];
            // Lifted along the normal so the shadow does not fight with the ground for the same
            // depth.
            qorVector p = corners.position[k].add(n.scaled(corners.own_plane ? 0.03f : 0.05f));
            p.w = 1.0f;
            position_index[k] = mesh.add_position(p);
            const qorVector local = in_frame(s, s.o, p);
            // Texture rows count down the image, while the frame's axis 1 points up the picture the
            // light's camera takes: v grows against it, or the image lands mirrored beside the caster.
            u[k] = local.x * uv_scale + 0.5f;
            v[k] = 0.5f - local.y * uv_scale;
            float light_value = corners.own_plane ? 0.0f : corners.light[k];
            // A corner without stored light gets it from the angle instead: a face square to the
            // light takes all of s1, one edge-on takes none.
            if (light_value == 0.0f) light_value = std::max(0.0f, dot_product(n, s.z_axis)) * s1;
            const float denominator = light_value + s2;
            // The share of the light that is blocked: 0.6 against a second light of 0.4 gives 0.6,
            // while 0.6 against 0.1 gives 0.86 and is capped at 0.75.
            float darkness = denominator > 0.0f ? std::clamp(light_value / denominator, 0.0f, 0.75f) : 0.0f;
            // Two layers multiply what they let through, so each takes the square root: darkness
            // 0.75 becomes 0.5 per layer, and 0.5 * 0.5 leaves the wanted 0.25.
            if (samples == 2) darkness = 1.0f - std::sqrt(1.0f - darkness);
            // Three layers use a quadratic approximation: 0.75 becomes about 0.33 per layer.
            // Darkness 0 comes out just below zero, which the alpha clamp turns into 0.
            if (samples == 3)
                darkness = (3.0f - std::sqrt(std::max(0.0f, 9.0f - 12.0f * (darkness - 0.01f)))) / 8.0f;
            // Fades with distance from the entity: up to three shadow radii q stays at 0.2 and the
            // shadow keeps 0.8 of its strength; at 3.6 radii 4.8 - 3.8 gives 1 and it is gone.
            const float q =
                std::clamp(p.subtract(frame.o).length() / shadow_radius * 4.0f / 3.0f - 3.8f, 0.2f, 1.0f);
            const float a = (1.0f - q) * darkness * shadow_strength * weight;
            const int alpha = static_cast<int>(std::clamp(a * 256.0f, 0.0f, 255.0f));
            colour[k] = static_cast<std::uint32_t>(alpha) << 24 | 0x00FFFFFFu;
        }
        // The copies share positions and alpha and differ only in their texture coordinates.
        for (int sample = 0; sample < samples; ++sample) {
            int vertex[4];
            for (int k = 0; k < corners.count; ++k)
                vertex[k] =
                    mesh.add_vertex(position_index[k], u[k] + offsets[samples - 1][sample][0],
                                    v[k] + offsets[samples - 1][sample][1], colour[k], corners.normal[k]);
            // Both triangles turn the same way round: 1, 2, 0 is the order 0, 1, 2 started
            // elsewhere, and 0, 2, 3 completes a quad.
            mesh.add_face(vertex[1], vertex[2], vertex[0]);
            if (corners.count == 4) mesh.add_face(vertex[0], vertex[2], vertex[3]);
        }
    }
    // Reached with no faces too, so a mesh that has become empty replaces the old shadow.
    mesh.mark_dirty();
    mesh.colour = 0xFF000915;
}
