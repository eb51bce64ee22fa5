/*
 * Computes light on the processor and stores it in vertices: it sums scene lights at a point,
 * bakes the result into mesh colours, and tints, shades and fits terrain. The mesh and manifold
 * paths rest on gather_light; light_mesh_vertices samples it per vertex or once per mesh, and both
 * bake_static_lighting and place_outer_terrain go through light_mesh_vertices. The terrain
 * generator instead keeps its own sun direction and a sun visibility per vertex, the kind of
 * factor light_vertex takes. The global effects_enabled decides whether gamma is applied here and
 * whether the sun goes into the colours of ordinary meshes.
 */
#include "qor/scene/Terrain_lighting.h"

#include "qor/core/qorDet_math.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorNoise.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// The exponent 1 / 2.2, which lifts the middle tones: 0.5 becomes about 0.73.
constexpr float inverse_gamma = 0.45454544f;

float channel(std::uint32_t word, int shift) {
    return static_cast<float>((word >> shift) & 0xFFu) / 255.0f;
}

// Zero and negative light give 0, because pow of a negative base with a fractional exponent is not
// a number.
float gamma(float v) {
    return v > 0.0f ? std::pow(v, inverse_gamma) : 0.0f;
}

} // namespace

// ---- scene lights

void qorScene::gather_light(const qorVector& p, const qorVector& n, std::uint32_t flags, float sun_strength,
                            qorVector& out_colour, qorVector& out_direction) const {
    // In flags, 1 leaves out the obstruction test, 2 the directional lights and 4 the other
    // lights.
    qorVector colour;
    qorVector direction;
    for (const Scene_light* light : lights) {
        const bool sun = light->kind == scene_light_directional;
        if (sun && (flags & 2)) continue;
        if (!sun && (flags & 4)) continue;
        qorVector v;
        float strength;
        qorVector source;
        // In both branches v runs from the light toward the point. A directional light has no
        // position to test against, so its source is put 1000 units back along its direction, and
        // sun_strength replaces the distance falloff.
        if (sun) {
            v = light->get_direction();
            strength = sun_strength;
            source = p.subtract(v.scaled(1000.0f));
        } else {
            v = p.subtract(light->get_position());
            // The length that normalize returns serves both the range cut and the inverse square:
            // distance 2 gives a strength of 0.25, distance 4 gives 0.0625.
            const float distance = v.normalize();
            if (!(distance < light->range)) continue;
            strength = 1.0f / (distance * distance);
            source = light->get_position();
        }
        v.w = 0.0f;
        const float a = dot_product(n, v.scaled(-1.0f));
        // A surface edge-on to the light or turned away from it gets nothing, and the line test
        // below is spared.
        if (!(a > 0.0f)) continue;
        if (!(flags & 1)) {
            // The line starts 0.05 toward the light, so that the surface holding the point does
            // not block it.
            const qorVector from = p.subtract(v.scaled(0.05f));
            if (!is_line_clear(from, source, 150.0f, nullptr)) continue;
        }
        if (light->flags & 1) strength *= 0.5f;
        const qorVector c = light->get_diffuse();
        // Grazing light still counts for a tenth: a of 0.5 gives a factor of 0.55, a of 1 gives 1.
        const float w = strength * (0.9f * a + 0.1f);
        colour.add_in_place(c.scaled(w));
        // Weighted by brightness, so the sum leans toward the strongest light. It still points
        // away from the lights; light_mesh_vertices negates it.
        direction.add_in_place(v.scaled(w * 0.33f * (c.x + c.y + c.z)));
    }
    direction.normalize();
    out_colour = colour;
    out_direction = direction;
}

void qorScene::update_manifold_vertex_light(std::uint32_t flags) {
    if (!collision_manifold) return;
    for (Manifold_vertex& v : collision_manifold->vertices) {
        // A value below -0.1 marks a vertex not yet lit. Others keep their light, so a vertex must
        // be set back to such a value to be gathered again.
        if (!(v.light < -0.1f)) continue;
        qorVector c, d;
        gather_light(v.position, v.normal, flags, 1.0f, c, d);
        v.light = (c.x + c.y + c.z) * 0.33f;
    }
}

// ---- meshes

void modulate_vertex_colours(qorMesh& mesh, const qorVector& colour) {
    mesh.make_geometry_unique();
    for (qorMesh_vertex& v : mesh.vertices) {
        const std::uint32_t c = v.colour;
        v.colour =
            pack_colour(colour.x * channel(c, 16), colour.y * channel(c, 8), colour.z * channel(c, 0), 0.0f);
        // The packing above writes no useful alpha, so the old top byte is put back.
        v.colour = (v.colour & 0x00FFFFFFu) | (c & 0xFF000000u);
    }
    mesh.mark_dirty();
}

namespace {

// The vertex's tangent and binormal in the parent's space. A mesh without tangents (a pack record without
// them, or one read with effects off) gets a frame built from its normal alone, as the ground's is; the
// first axis turns to x when the normal lies along y.
void tangent_frame(const qorFrame& frame, const qorMesh_vertex& v, const qorVector& n, qorVector& t,
                   qorVector& b) {
    constexpr float short_squared = 0.00001f;
    t = frame.rotate_to_parent(v.tangent);
    b = frame.rotate_to_parent(v.binormal);
    // Both vectors must be longer than about 0.003; if either is shorter, the pair is rebuilt from
    // the normal.
    if (t.length_squared() >= short_squared && b.length_squared() >= short_squared) {
        t.normalize();
        b.normalize();
        return;
    }
    // For a normal along z this gives x, and the binormal below then comes out as y.
    t = cross_product({0.0f, 1.0f, 0.0f, 0.0f}, n);
    if (t.length_squared() < short_squared) t = cross_product(n, {0.0f, 0.0f, 1.0f, 0.0f});
    t.normalize();
    b = cross_product(n, t);
    b.normalize();
}

} // namespace

void light_mesh_vertices(const qorScene& scene, qorMesh& mesh, const qorFrame& frame, std::uint32_t flags) {
    const qorVector ambient = scene.ambient_colour;
    const std::int32_t material_flags = mesh.material ? mesh.material->flags : 0;
    // These meshes take one sample, at the frame's origin with its z axis as the normal, so the
    // whole mesh is tinted evenly. The tint multiplies the drawn colours in place, so a second
    // call would darken or brighten them again.
    if (material_flags & 0x40) {
        qorVector c, d;
        scene.gather_light(frame.o, frame.z_axis, flags, 1.0f, c, d);
        qorVector light = ambient.add(c.scaled(0.7f));
        if (!effects_enabled) light.set(gamma(light.x), gamma(light.y), gamma(light.z));
        modulate_vertex_colours(mesh, light);
        return;
    }
    mesh.make_geometry_unique();
    // With effects on, the sun stays out of the vertex colours; a bump shader gets its direction
    // separately below.
    const std::uint32_t gather_flags = effects_enabled ? flags | 2 : flags;
    const bool bump =
        mesh.material && mesh.material->shader && mesh.material->shader->uses_alternative_colour();
    for (qorMesh_vertex& v : mesh.vertices) {
        if (v.position >= mesh.positions.size()) continue;
        const qorVector p = transform_point_by_frame(frame, mesh.positions[v.position].base);
        qorVector n = frame.rotate_to_parent(v.normal);
        n.normalize();
        qorVector c, d;
        scene.gather_light(p, n, gather_flags, 1.0f, c, d);
        const qorVector light = ambient.add(c.scaled(0.7f));
        // Read before the bump branch overwrites base_colour with a packed direction. The tint
        // below needs the original colour, so a bump mesh is to be lit once from its original
        // colours.
        const std::uint32_t own = v.base_colour;
        if (bump) {
            // The drawn word of a bump shader is the alternative one: the direction toward the light,
            // in the vertex's tangent space (tangent, binormal, normal). With effects on the sun,
            // skipped above, is gathered on its own for it.
            qorVector toward = d;
            if (effects_enabled) {
                qorVector sun_colour;
                scene.gather_light(p, n, flags | 4, 1.0f, sun_colour, toward);
            }
            toward = toward.scaled(-1.0f);
            qorVector t, b;
            tangent_frame(frame, v, n, t, b);
            v.base_colour = pack_signed_vector_to_argb(
                {dot_product(toward, t), dot_product(toward, b), dot_product(toward, n), 0.0f});
        }
        float r = light.x * channel(own, 16);
        float g = light.y * channel(own, 8);
        float b = light.z * channel(own, 0);
        if (!effects_enabled) {
            r = gamma(r);
            g = gamma(g);
            b = gamma(b);
        }
        v.colour = (pack_colour(r, g, b, 0.0f) & 0x00FFFFFFu) | (v.colour & 0xFF000000u);
    }
    mesh.mark_dirty();
}

void bake_static_lighting(const qorScene& scene, qorMesh* const* meshes, int count, const qorFrame& frame) {
    for (int i = 0; i < count; ++i) {
        qorMesh* mesh = meshes[i];
        if (!mesh || !mesh->material || !mesh->material->shader) continue;
        // Only the exact pattern 0x300 within the three bits is skipped; a mesh with 0x700 set is
        // still lit.
        if (!(mesh->material->shader->flags & 0x80) || (mesh->flags & 0x700) == 0x300) continue;
        // Flag 1: baked light passes through obstacles.
        light_mesh_vertices(scene, *mesh, frame, 1);
    }
}

qorVector ambient_at_point(const Ambient_probe (&probes)[4], const qorVector& base, const qorScene* scene,
                           const qorVector& point) {
    qorVector mixed;
    float mixed_w = 0.0f;
    float weights = 0.0f;
    bool on_probe = false;
    for (const Ambient_probe& probe : probes) {
        // Probes are weighted by inverse distance in the ground plane; height plays no part.
        // Distances 1, 2, 4 and 4 give weights 1, 0.5, 0.25 and 0.25, so the nearest probe
        // supplies half of the mix.
        const float dx = point.x - probe.point.x;
        const float dy = point.y - probe.point.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (!(distance > 0.0f)) {
            // A point on a probe takes that probe's value (the weight would be infinite).
            mixed = probe.value;
            mixed_w = probe.value.w;
            weights = 1.0f;
            on_probe = true;
            break;
        }
        const float w = 1.0f / distance;
        mixed.add_in_place(probe.value.scaled(w));
        mixed_w += probe.value.w * w;
        weights += w;
    }
    if (!on_probe && weights > 0.0f) {
        mixed = mixed.scaled(1.0f / weights);
        mixed_w /= weights;
    }
    qorVector out{mixed.x + base.x, mixed.y + base.y, mixed.z + base.z, mixed_w + base.w};
    // Without a scene the ground term counts as height 1: x drops by 10, while z and w double. A
    // height of 0 leaves the mix unchanged.
    float h = 1.0f;
    if (scene) {
        h = 0.0f; // no face under the point: no ground term
        float ground = 0.0f;
        if (scene->get_ground_height_in_cell(point, ground)) h = ground;
    }
    out.x -= 10.0f * h;
    out.z += h * out.z;
    out.w += h * out.w;
    return out;
}

// ---- terrain

qorVector Terrain_generator::get_ground_colour(const qorVector& point, bool desert) const {
    const int t = code.region_type();
    // These regions stay white, without noise; region 5 does so only when desert is set.
    if (t == 4 || t == 12 || (t == 5 && desert)) return {1.0f, 1.0f, 1.0f, 0.0f};
    const qorVector n = turbulence_3d(15.0f, 0.6f, 3, false, point.add(colour_noise_offset));
    float r = float_min(1.2f * n.x + 0.97f, 1.0f);
    float g = float_min(n.y + 0.975f, 1.0f);
    // Keeps the tint from drifting to red or green: green is at most 0.022 below red, and red at
    // most 0.2 below green. Red 1.0 with green 0.9 raises green to 0.978. Blue is then capped by
    // the lower of the two.
    g = float_max(g, r - 0.022f);
    r = float_max(r, g - 0.2f);
    float b = float_min(float_min(n.z + 0.97f, 1.0f), float_min(r, g));
    if (t == 5 || t == 13) g = float_min(g, r + 0.02f);
    // Squared for the effects path: zero noise gives 0.97, 0.975, 0.97, which become about 0.941,
    // 0.951, 0.941.
    if (effects_enabled) {
        r *= r;
        g *= g;
        b *= b;
    }
    return {r, g, b, 0.0f};
}

qorVector Terrain_generator::light_vertex(const qorVector& normal, float sun_visibility) const {
    // sun_direction points away from the sun, hence the minus; faces turned away keep the ambient
    // colour alone.
    const float d = float_max(0.0f, -dot_product(normal, sun_direction)) * sun_visibility;
    return {ambient_colour.x + d * sun_colour.x, ambient_colour.y + d * sun_colour.y,
            ambient_colour.z + d * sun_colour.z, 0.0f};
}

float Terrain_generator::is_sunlit(const qorVector& point) const {
    // With effects on, or without a scene, points count as fully lit and no line is tested.
    if (effects_enabled || !scene) return 1.0f;
    qorVector d, colour;
    scene->get_light_at(point, d, colour);
    const qorVector from = point.subtract(d.scaled(0.05f));
    const qorVector to = point.subtract(d.scaled(1000.0f));
    return scene->line_clear_of_terrain(from, to) ? 1.0f : 0.0f;
}

void Terrain_generator::compute_sun_visibility() {
    // The bounds are inclusive because a grid of count_x cells has count_x + 1 vertices per row.
    // Positions must be set first, and a later height change calls for another run.
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            v.sun_visibility = is_sunlit(v.position);
        }
}

void Terrain_generator::take_sun_from_scene() {
    if (!scene) return;
    // Sampled once at the origin and used for the whole block. The colour goes to
    // scene_sun_colour, not to the sun_colour that light_vertex reads.
    scene->get_light_at({0.0f, 0.0f, 0.0f, 1.0f}, sun_direction, scene_sun_colour);
    sun_direction.w = 0.0f;
}

void Terrain_generator::fit_outer_terrain_mesh(qorMesh& mesh) const {
    mesh.make_geometry_unique();
    // Water is laid flat at the water level, and its texture follows x and y, repeating about
    // every 11.4 units, so neighbouring pieces line up.
    if (mesh.material && (mesh.material->flags & 0x100)) {
        for (qorMesh_position& p : mesh.positions) {
            p.base.z = terrain_water_level;
            p.current = p.base;
        }
        for (qorMesh_vertex& v : mesh.vertices) {
            if (v.position >= mesh.positions.size()) continue;
            v.u = 0.0875f * mesh.positions[v.position].base.x;
            v.v = 0.0875f * mesh.positions[v.position].base.y;
        }
        mesh.sort_order = 200;
        mesh.mark_dirty();
        return;
    }
    for (qorMesh_position& p : mesh.positions) {
        qorVector& q = p.base;
        // The nearest ground point: clamped into its cell, height along y then along x.
        const float gx = clamp_float(q.x, 0.0f, size_x);
        const float gy = clamp_float(q.y, 0.0f, size_y);
        // The far edge belongs to the last cell: with 10 cells of 4 units, 40 gives index 10,
        // clamped to 9 with fx 1, so i + 1 stays within the grid.
        const int i = std::clamp(static_cast<int>(gx / cell_size), 0, count_x - 1);
        const int j = std::clamp(static_cast<int>(gy / cell_size), 0, count_y - 1);
        const float fx = gx / cell_size - static_cast<float>(i);
        const float fy = gy / cell_size - static_cast<float>(j);
        const float left =
            vertex(i, j).position.z + fy * (vertex(i, j + 1).position.z - vertex(i, j).position.z);
        const float right = vertex(i + 1, j).position.z +
                            fy * (vertex(i + 1, j + 1).position.z - vertex(i + 1, j).position.z);
        const float gz = left + fx * (right - left);
        const float dx = q.x - gx;
        const float dy = q.y - gy;
        // The pull toward the ground is full at the block and fades to nothing 50 units out. At 25
        // units, ground at 10 and an own height of 4 give 0.5 * 8.5 + 0.5 * 4 = 6.25. The 1.5
        // keeps the mesh below the ground where they overlap.
        const float f = clamp_float(1.0f - 0.02f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        if (f > 0.00001f) q.z = f * (gz - 1.5f) + (1.0f - f) * q.z;
        p.current = q;
    }
    mesh.mark_dirty();
}

void Terrain_generator::place_outer_terrain() {
    if (!scene || outer_terrain_name.length() <= 3) return;
    qorEntity* block[3][3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            block[x][y] = scene->create_entity(terrain_piece_entity_type);
    const std::vector<qorMesh*> set = resource_manager.find_mesh_variants(outer_terrain_name.c_str());
    for (const qorMesh* source : set) {
        // A copy, since the scaling and fitting below must not alter the resource that later calls
        // find again.
        qorMesh* mesh = qorMesh::create_copy(*source);
        // A coordinate of 0 lands at 5 and 1 at size_x - 5, which tucks the piece under the
        // block's edge. Fitting must follow, as it works in block coordinates.
        mesh->scale({size_x - 10.0f, size_y - 10.0f, (size_x + size_y) * 0.5f, 0.0f});
        mesh->translate({5.0f, 5.0f, 0.0f, 0.0f});
        fit_outer_terrain_mesh(*mesh);
        // Taken after fitting has moved the heights; its centre picks the entity.
        mesh->compute_bounding_box();
        const qorVector c = mesh->bounding_box.min.add(mesh->bounding_box.max).scaled(0.5f);
        // Sorts the centre into before, within or beyond the block, so block[1][1] covers the
        // block itself.
        auto along = [](float v, float extent) { return v < 0.0f ? 0 : (v <= extent ? 1 : 2); };
        qorEntity* entity = block[along(c.x, size_x)][along(c.y, size_y)];
        const bool water = mesh->material && (mesh->material->flags & 0x100);
        // Replaces the 200 that fitting gave a water mesh.
        mesh->sort_order = water ? 128 : 10;
        entity->add_mesh(mesh);
        if (!effects_enabled || (mesh->material && (mesh->material->flags & 0x40)))
            light_mesh_vertices(*scene, *mesh, entity->frame, 1);
    }
    // Bounds are updated last, once the meshes have been handed out.
    for (auto& column : block)
        for (qorEntity* e : column)
            e->update_bounds();
}
