// After generation: the flora merged into a few large batch meshes per terrain piece, far trees
// in shared billboard meshes, grass blocks filled later near the camera, and baked flora light.
#include "qor/core/qorMath.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_lighting.h"
#include "qor/scene/Terrain_mesh_ops.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lists are indexed row * piece_slots + column, so the terrain may have at most this many pieces
// along an axis. piece_entities has its own stride, terrain_max_pieces, and the two must not be
// mixed up.
constexpr int piece_slots = 5; // batch lists per axis

// Neither buffer is expected to change from frame to frame. Code that does rewrite vertices later,
// as light_flora_instance does, has to raise vertex_dirty itself.
void mark_static(qorMesh& mesh) {
    mesh.draw_state.vertex_dynamic = 0;
    mesh.draw_state.index_dynamic = 0;
}

} // namespace

// ---- mesh-set operations

void append_mesh_on_slope(qorMesh& target, const qorMesh& source, const qorFrame& frame,
                          std::uint32_t colour) {
    const std::vector<qorMesh_position>& sp = source.get_positions();
    const std::vector<qorMesh_vertex>& sv = source.get_vertices();
    // Positions and vertices are referred to by 16-bit indices, so a source that would push either
    // array past the limit is left out whole. Nothing is reported: the caller sees a target whose
    // size has not changed.
    if (target.get_vertices().size() + sv.size() > static_cast<std::size_t>(max_mesh_vertices) ||
        target.get_positions().size() + sp.size() > static_cast<std::size_t>(max_mesh_vertices))
        return;
    target.make_faces_unique();
    target.make_geometry_unique();
    // Faces point at vertices and vertices point at positions, so the two kinds of index need
    // separate offsets. Both are taken before anything is appended.
    const std::size_t p0 = target.positions.size();
    const std::size_t v0 = target.vertices.size();
    // Builds an upright basis that keeps only the heading. An x_axis of (0.6, 0, 0.8) gives a1 =
    // (0, 0.6, 0), normalized to (0, 1, 0), and then a0 = (1, 0, 0): the tilt and the length of
    // the axis are both gone.
    qorVector a1 = cross_product({0.0f, 0.0f, 1.0f, 0.0f}, frame.x_axis);
    a1.normalize();
    const qorVector a2{0.0f, 0.0f, 1.0f, 0.0f};
    const qorVector a0 = cross_product(a1, a2);
    const qorVector o = frame.o;
    const qorVector n = frame.z_axis;
    for (const qorMesh_position& p : sp) {
        const qorVector& q = p.base;
        const qorVector r = a0.scaled(q.x).add(a1.scaled(q.y)).add(a2.scaled(q.z));
        // The height at which the plane through the origin passes under the point is -lift, and
        // the point keeps its own height above that. With n = (0.6, 0, 0.8) and r = (2, 0, 1),
        // lift is 1.2 / 0.8 = 1.5 and the point lands at o.z - 0.5. The length of n cancels out in
        // the division. A vertical plane, n.z = 0, has no such height and leaves the point
        // unsheared.
        const float lift = n.z != 0.0f ? (r.y * n.y + r.x * n.x) / n.z : 0.0f;
        const qorVector placed{o.x + r.x, o.y + r.y, o.z + r.z - lift, 1.0f};
        target.positions.push_back({placed, placed});
    }
    // Directions get the heading alone. They are not bent by the shear, so a plant on a slope is
    // shaded as if it stood on level ground.
    auto turn = [&](const qorVector& d) {
        return qorVector{a0.x * d.x + a1.x * d.y + a2.x * d.z, a0.y * d.x + a1.y * d.y + a2.y * d.z,
                         a0.z * d.x + a1.z * d.y + a2.z * d.z, 0.0f};
    };
    for (const qorMesh_vertex& s : sv) {
        qorMesh_vertex v = s;
        v.normal = turn(s.normal);
        v.current_normal = turn(s.current_normal);
        v.tangent = turn(s.tangent);
        v.binormal = turn(s.binormal);
        v.position = static_cast<std::uint16_t>(s.position + p0);
        // The tint goes into base_colour as well, because light_flora_instance starts from
        // base_colour whenever it computes a new colour.
        v.colour = v.base_colour = multiply_colours(s.colour, colour);
        target.vertices.push_back(v);
    }
    for (const qorMesh_face& f : source.get_faces()) {
        qorMesh_face g;
        for (int k = 0; k < 3; ++k)
            g.v[k] = static_cast<std::uint16_t>(f.v[k] + v0);
        target.faces.push_back(g);
    }
    target.mark_dirty();
    target.compute_bounding_box();
}

void append_mesh_list(std::vector<qorMesh*>& target, const std::vector<qorMesh*>& source, int bone,
                      const qorFrame& frame, std::uint32_t colour) {
    for (const qorMesh* s : source) {
        if (!s) continue;
        qorMesh* m;
        // A copy is taken as it is: frame and colour have no effect when bone is -1. In the other
        // branch the new mesh has the placement merged into its vertices and still takes over the
        // source's mesh_frame.
        if (bone == -1) {
            m = qorMesh::create_copy(*s);
            m->mesh_frame = s->mesh_frame;
        } else {
            m = new qorMesh;
            m->set_material(s->material);
            m->mesh_frame = s->mesh_frame;
            m->append_mesh(*s, frame, bone, colour, false);
        }
        target.push_back(m);
    }
}

void merge_meta_mesh(qorMeta_mesh& target, const qorMeta_mesh& source, int bone, const qorFrame& frame,
                     std::uint32_t colour) {
    const int n = std::clamp(target.level_count, 0, meta_mesh_levels);
    const int m = std::clamp(source.level_count, 0, meta_mesh_levels);
    const qorFrame identity;
    // The target lacks levels the source has, so its coarsest level is repeated into them. With n
    // = 1 and m = 3, levels 1 and 2 receive copies of the target's level 0. This must come before
    // the source is merged, or the source's meshes already in level n - 1 would be copied along
    // and appear twice.
    if (n < m) {
        target.level_count = m;
        if (n > 0)
            for (int level = n; level < m; ++level)
                append_mesh_list(target.levels[level], target.levels[n - 1], -1, identity, 0xFFFFFFFFu);
    }
    // The opposite case: the target has more levels, and the source's coarsest level stands in for
    // those it lacks. With 4 target levels and m = 2, levels 2 and 3 take the source's level 1.
    // After the block above level_count equals m, so this loop then does nothing.
    if (m > 0)
        for (int level = m; level < target.level_count; ++level)
            append_mesh_list(target.levels[level], source.levels[m - 1], bone, frame, colour);
    for (int level = 0; level < m; ++level)
        append_mesh_list(target.levels[level], source.levels[level], bone, frame, colour);
}

void set_meta_mesh_visibility_mask(qorMeta_mesh& meta_mesh, std::uint32_t mask) {
    meta_mesh.visibility_mask = mask;
    // Walks the whole level array instead of stopping at level_count, so meshes kept in slots
    // beyond the count get the mask too.
    for (int level = 0; level < meta_mesh_levels; ++level)
        for (qorMesh* mesh : meta_mesh.levels[level])
            if (mesh) mesh->visibility_mask = mask;
}

// ---- flora batches

namespace {

// Sizes of the batch meshes a build will make, per piece in the order it makes them: the batches
// reserve them up front instead of regrowing (and copying) vectors of many megabytes part by part.
struct Batch_plan {
    // Plans are looked up by material, the newest first, in the same way as the batches they stand
    // for.
    const qorMaterial* material = nullptr;
    std::size_t vertices = 0;
    std::size_t positions = 0;
    std::size_t faces = 0;
};

} // namespace

// Works in two passes over the instances. The first only counts, to learn how large each batch
// will become. The second merges the geometry and records in each instance which vertex range of
// which batch holds its parts, which light_flora_instance needs later. After that the batches go
// to the piece entities and the billboards to one far entity.
void Terrain_generator::build_flora_batches(Flora_list& list) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    std::vector<qorMesh*> batches[piece_slots * piece_slots];
    std::vector<qorMesh*> billboards;
    // The same choices as the build below, on counts only.
    std::vector<Batch_plan> plans[piece_slots * piece_slots];
    for (const Flora_instance& inst : list.instances) {
        if (inst.kind < 0 || inst.kind >= static_cast<int>(flora_kinds.size())) continue;
        const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(inst.kind)];
        if (kind.variant_count <= 0) continue;
        // The double remainder brings negative numbers into range as well: with 3 variants, -1
        // becomes (-1 + 3) % 3 = 2, and 7 becomes 1.
        const int variant = (inst.variant % kind.variant_count + kind.variant_count) % kind.variant_count;
        if (variant >= static_cast<int>(kind.variants.size())) continue;
        const qorMeta_mesh* meta = kind.variants[static_cast<std::size_t>(variant)].meta_mesh;
        if (!meta) continue;
        // Must be the same test as billboard in the build pass. Those instances put nothing into
        // the piece batches, so counting them would shift the plans against the batches.
        if (!(kind.flags & flora_grass) && effects_enabled && (kind.flags & (flora_on_plane | flora_tree)) &&
            meta->level_count >= 2)
            continue;
        // Cells past the last whole piece fall into the last one. The inner max keeps the upper
        // bound from dropping below 0 when there are no pieces, which std::clamp does not allow.
        const int column = std::clamp(inst.cell_x / piece_cells, 0, std::max(pieces_x - 1, 0));
        const int row = std::clamp(inst.cell_y / piece_cells, 0, std::max(pieces_y - 1, 0));
        std::vector<Batch_plan>& piece_plans = plans[row * piece_slots + column];
        for (const qorMesh* g : meta->levels[0]) {
            if (!g) continue;
            Batch_plan* b = nullptr;
            for (auto it = piece_plans.rbegin(); it != piece_plans.rend(); ++it)
                if (it->material == g->material) {
                    b = &*it;
                    break;
                }
            // A batch is closed once it has passed the limit, not before it would pass, so it can
            // exceed the limit by the last part added. The build pass uses the same comparison.
            if (!b || b->vertices > static_cast<std::size_t>(terrain_batch_vertex_limit)) {
                piece_plans.push_back({g->material, 0, 0, 0});
                // Taken again after push_back, since growing the vector may move its elements.
                b = &piece_plans.back();
            }
            const std::size_t v = b->vertices + g->get_vertices().size();
            const std::size_t p = b->positions + g->get_positions().size();
            const std::size_t limit = static_cast<std::size_t>(max_mesh_vertices);
            // Parts that would not fit are left out of the totals, as append_mesh_on_slope leaves
            // them out of the mesh; the other path is counted with one position more. The totals
            // serve only as reserve sizes, so a wrong count would cost memory or regrowth but not
            // change the geometry.
            if (v > limit || p > ((kind.flags & flora_on_slope) ? limit : limit + 1)) continue;
            b->vertices = v;
            b->positions = p;
            b->faces += g->get_faces().size();
        }
    }
    for (Flora_instance& inst : list.instances) {
        // Cleared before the checks, so an instance skipped below has no vertex ranges left from
        // an earlier build.
        inst.batch_count = 0;
        if (inst.kind < 0 || inst.kind >= static_cast<int>(flora_kinds.size())) continue;
        const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(inst.kind)];
        if (kind.variant_count <= 0) continue;
        // The scale is folded into the axes here, and inst.frame stays unscaled.
        // append_mesh_on_slope drops the scale again, so flora on slopes is merged at its source
        // size.
        qorFrame placed = inst.frame;
        placed.x_axis = placed.x_axis.scaled(inst.scale.x);
        placed.y_axis = placed.y_axis.scaled(inst.scale.y);
        placed.z_axis = placed.z_axis.scaled(inst.scale.z);
        // The wrapped number is stored back because light_flora_instance does not wrap it: there,
        // a number out of range means no variant.
        inst.variant = (inst.variant % kind.variant_count + kind.variant_count) % kind.variant_count;
        if (inst.variant >= static_cast<int>(kind.variants.size())) continue;
        const Terrain_flora_variant& variant = kind.variants[static_cast<std::size_t>(inst.variant)];
        const int column = std::clamp(inst.cell_x / piece_cells, 0, std::max(pieces_x - 1, 0));
        const int row = std::clamp(inst.cell_y / piece_cells, 0, std::max(pieces_y - 1, 0));
        std::vector<qorMesh*>& piece_batches = batches[row * piece_slots + column];
        const qorMeta_mesh* meta = variant.meta_mesh;
        if (!meta) continue;
        // Trees and flora on the plane with at least two levels are drawn in two ways: near the
        // camera as their own entity, far away through the last level merged into a shared mesh.
        // Grass and flora with a single level go to the piece batches, and so does everything when
        // effects are off.
        const bool billboard = !(kind.flags & flora_grass) && effects_enabled &&
                               (kind.flags & (flora_on_plane | flora_tree)) && meta->level_count >= 2;
        if (billboard) {
            // An instance that already has an entity gets no second one. The meta mesh is cloned
            // so that the visibility mask can be set without changing the one the flora kind
            // holds.
            if (!inst.has_entity && scene) {
                qorEntity* entity = scene->create_flora_entity(terrain_piece_entity_type);
                qorMeta_mesh* copy = clone_meta_mesh(*meta);
                set_meta_mesh_visibility_mask(*copy, 0x1FFFF);
                entity->add_meta_mesh(copy);
                entity->frame = placed;
                entity->scale = inst.scale;
                entity->update_bounds();
            }
            // The far meshes use the coarsest level. level_count is cut to the size of the array
            // first, so it cannot lead past the end.
            const int last = std::min(meta->level_count, meta_mesh_levels) - 1;
            for (const qorMesh* g : meta->levels[last]) {
                if (!g) continue;
                // One name per source material: it finds the shared mesh in the list and also
                // names the dynamic material. Parts without a material share the bare prefix.
                qorString name = "nt_low_material";
                if (g->material) name.append(g->material->name);
                qorMesh* target = nullptr;
                // The last mesh of the name; one past 16-bit indices starts another (far trees
                // would otherwise vanish).
                for (qorMesh* b : billboards)
                    if (b->material_name == name) target = b;
                if (target && target->vertices.size() + g->get_vertices().size() >
                                  static_cast<std::size_t>(max_mesh_vertices))
                    target = nullptr;
                if (!target) {
                    target = new qorMesh;
                    target->visibility_mask = 0xFFFF;
                    // The source's shader decides between leaves and bark, which differ in both
                    // the shader and the flags of the new material.
                    const bool leaves =
                        g->material && g->material->shader && g->material->shader->name == "flora_shader";
                    qorMaterial* material = resource_manager.get_dynamic_material(
                        name.c_str(), leaves ? "tree_billboards_flora" : "tree_billboards_bark",
                        leaves ? 0x4002004 : 0x4002000);
                    if (material && g->material) {
                        for (int s = 0; s < material_texture_slots; ++s)
                            material->textures[s] = g->material->textures[s];
                        material->specular_red = g->material->specular_red;
                        material->specular_green = g->material->specular_green;
                        material->specular_blue = g->material->specular_blue;
                        material->reserved_float = g->material->reserved_float;
                        material->specular_power = g->material->specular_power;
                    }
                    target->set_material(material);
                    // The search above compares this field, so it has to hold exactly the name the
                    // mesh was made for.
                    target->material_name = name;
                    mark_static(*target);
                    billboards.push_back(target);
                }
                // No vertex range is recorded, so batch_count stays 0 for these instances and
                // light_flora_instance finds nothing to do for them.
                target->append_mesh(*g, placed, -1, 0xFFFFFFFFu, false);
            }
            continue;
        }
        // Batches take the finest level alone; once merged, their parts can no longer switch level
        // by distance.
        for (const qorMesh* g : meta->levels[0]) {
            if (!g) continue;
            // The newest batch of the material: going back to the first full one would start a
            // batch for every later part (thousands of draws for a forest).
            qorMesh* b = nullptr;
            for (auto it = piece_batches.rbegin(); it != piece_batches.rend(); ++it)
                if ((*it)->material == g->material) {
                    b = *it;
                    break;
                }
            if (!b || b->vertices.size() > static_cast<std::size_t>(terrain_batch_vertex_limit)) {
                b = new qorMesh;
                b->set_material(g->material);
                const std::vector<Batch_plan>& piece_plans = plans[row * piece_slots + column];
                // The number of batches made so far is the index of the next plan, which works
                // because both passes create them in the same order.
                if (piece_batches.size() < piece_plans.size()) {
                    const Batch_plan& plan = piece_plans[piece_batches.size()];
                    b->vertices.reserve(plan.vertices);
                    b->positions.reserve(plan.positions);
                    b->faces.reserve(plan.faces);
                }
                b->visibility_mask = 0x1FFFF;
                mark_static(*b);
                piece_batches.push_back(b);
            }
            const int slot = inst.batch_count;
            // An instance remembers at most flora_batch_entries parts. Further parts are still
            // merged and drawn, but light_flora_instance cannot reach them.
            if (slot < flora_batch_entries) {
                inst.batch_meshes[slot] = b;
                inst.batch_first_vertex[slot] = static_cast<std::int32_t>(b->vertices.size());
            }
            if (kind.flags & flora_on_slope)
                append_mesh_on_slope(*b, *g, placed, 0xFFFFFFFFu);
            else
                b->append_mesh(*g, placed, -1, 0xFFFFFFFFu, false);
            if (slot < flora_batch_entries) {
                // The range is half open. If the part did not fit into the batch, first and end
                // are equal and the range is empty.
                inst.batch_end_vertex[slot] = static_cast<std::int32_t>(b->vertices.size());
                inst.batch_count = slot + 1;
            }
        }
    }
    const qorFrame identity;
    for (int row = 0; row < piece_slots; ++row)
        for (int column = 0; column < piece_slots; ++column)
            for (qorMesh* mesh : batches[row * piece_slots + column]) {
                // The vertices are still in world space, hence the identity frame. Materials with
                // flag 0x40 are passed over here because light_flora_instance computes their
                // colours, instance by instance.
                if (!effects_enabled && scene && !(mesh->material && (mesh->material->flags & 0x40)))
                    light_mesh_vertices(*scene, *mesh, identity, 1);
                mesh->compute_bounding_box();
                qorEntity* entity = row < terrain_max_pieces && column < terrain_max_pieces
                                        ? piece_entities[row * terrain_max_pieces + column]
                                        : nullptr;
                if (!entity) {
                    // Without a piece entity nothing would own it.
                    for (Flora_instance& inst : list.instances)
                        for (int j = 0; j < inst.batch_count; ++j)
                            if (inst.batch_meshes[j] == mesh) inst.batch_meshes[j] = nullptr;
                    delete mesh;
                    continue;
                }
                // Merged in world space; the piece entity stands at its middle, 2 m up.
                mesh->mesh_frame.o = {-entity->frame.o.x, -entity->frame.o.y, -entity->frame.o.z, 1.0f};
                entity->add_mesh(mesh);
            }
    // Bounds once per entity, after all its batches are in.
    for (qorEntity* entity : piece_entities)
        if (entity) entity->update_bounds();
    // Billboards are made only with effects on, so the list is empty here and no far entity is
    // needed.
    if (!effects_enabled) {
        for (qorMesh* mesh : billboards)
            delete mesh;
        return;
    }
    // Without a scene there is no entity to own the billboards. No instance points at them, so
    // they can simply be deleted.
    if (!scene) {
        for (qorMesh* mesh : billboards)
            delete mesh;
        return;
    }
    qorEntity* far = scene->create_entity(terrain_piece_entity_type);
    far_flora_entity = far;
    scene->far_flora_entity = far;
    for (qorMesh* mesh : billboards) {
        mesh->compute_bounding_box();
        mark_static(*mesh);
        mesh->sort_order = 10;
        far->add_mesh(mesh);
    }
    far->update_bounds();
    // Comes after update_bounds so that the fixed radius is the one that remains.
    far->set_radius(10000.0f, true);
}

// ---- grass blocks

void Terrain_generator::build_grass_blocks() {
    // The whole grid is reset, not just the part in use, and before the density check, so that
    // turning grass off leaves no block pointing at an earlier entity.
    for (Grass_block& block : grass_blocks) {
        block.entity = nullptr;
        block.built = 0;
        block.bounds.reset();
    }
    grass_blocks_x = grass_blocks_y = 0;
    if (scene_options.grass_density < 10) return;
    // Rounded up so that a partial strip at the edge has a block too: were the side 20, a size of
    // 230 would give 12 blocks. The grid size caps the count.
    grass_blocks_x = std::min(static_cast<int>(std::ceil(size_x / grass_block_side)), grass_block_grid);
    grass_blocks_y = std::min(static_cast<int>(std::ceil(size_y / grass_block_side)), grass_block_grid);
    qorMaterial* no_shadow = resource_manager.get_material("grass_no_shadow");
    qorMaterial* shadowed = resource_manager.get_material("grass");
    if (scene)
        for (int y = 0; y < grass_blocks_y; ++y)
            for (int x = 0; x < grass_blocks_x; ++x) {
                // Blocks are stored x first, unlike the pieces, which are stored row first. The
                // two loops below use the same index.
                Grass_block& block = grass_blocks[x * grass_block_grid + y];
                block.entity = scene->create_entity(terrain_piece_entity_type);
                auto* mesh = new qorMesh;
                mesh->set_material(
                    effects_enabled && scene_options.realistic_shadows_on_plants == 2 ? shadowed : no_shadow);
                mesh->draw_state.vertex_dynamic = 0;
                block.entity->add_mesh(mesh);
                block.entity->update_bounds();
            }
    // The bounds grow by the plants' origins, not by their extent. The spheres are derived in a
    // separate loop, once all points are in.
    for (const Flora_instance& inst : grass_list.instances) {
        int x = 0, y = 0;
        flora_cell_of(inst.frame.o.x, inst.frame.o.y, x, y);
        grass_blocks[x * grass_block_grid + y].bounds.extend(inst.frame.o);
    }
    for (int x = 0; x < grass_blocks_x; ++x)
        for (int y = 0; y < grass_blocks_y; ++y)
            grass_blocks[x * grass_block_grid + y].bounds.update_sphere();
}

// ---- flora light

void Terrain_generator::light_flora_instance(Flora_list& list, int index, bool detail) {
    // Writes the colours of one instance's vertices inside the shared batches. Light starts at 1,
    // is lowered by the slope for grass and by shadow where that is tested, and then scales the
    // sun's share; the ambient share is not shadowed.
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    if (effects_enabled && scene_options.realistic_shadows_on_plants == 2) return;
    if (index < 0 || index >= static_cast<int>(list.instances.size())) return;
    Flora_instance& inst = list.instances[static_cast<std::size_t>(index)];
    if (inst.kind < 0 || inst.kind >= static_cast<int>(flora_kinds.size())) return;
    const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(inst.kind)];
    const Terrain_flora_variant* variant =
        inst.variant >= 0 && inst.variant < static_cast<int>(kind.variants.size())
            ? &kind.variants[static_cast<std::size_t>(inst.variant)]
            : nullptr;
    for (int j = 0; j < inst.batch_count && j < flora_batch_entries; ++j) {
        qorMesh* b = inst.batch_meshes[j];
        // Only materials with flag 0x40 are lit here. When effects are off, build_flora_batches
        // has already baked the others.
        if (!b || !b->material || !(b->material->flags & 0x40)) continue;
        float light = 1.0f;
        if ((kind.flags & flora_grass) && scene && scene->terrain_height_grid) {
            const Terrain_height_grid& grid = *scene->terrain_height_grid;
            if (inst.cell_x >= 0 && inst.cell_x <= grid.columns && inst.cell_y >= 0 &&
                inst.cell_y <= grid.rows) {
                const Terrain_height_sample& s = grid.samples[inst.cell_x][inst.cell_y];
                // sun_direction points away from the sun, hence the minus. On level ground under a
                // vertical sun the light is 1, and on a slope of 60 degrees 0.5. Where the cell's
                // triangle has no face, the light stays 1.
                if ((inst.triangle ? s.face1 : s.face0) >= 0)
                    light = float_max(0.0f, -dot_product(sun_direction, inst.frame.z_axis));
            }
        }
        if ((!effects_enabled || scene_options.realistic_shadows_on_plants == 0) && variant && scene) {
            qorVector c = variant->box_min.add(variant->box_max).scaled(0.5f);
            // The test point is raised to at least 0.3 so that the line does not start in the
            // ground, and plants whose box centre is at 1.5 or higher are not tested. A box from 0
            // to 0.4 is tested at 0.3; one from 0 to 4 has its centre at 2 and is skipped.
            c.z = float_max(c.z, 0.3f);
            if (c.z < 1.5f) {
                const qorVector p{inst.frame.o.x + c.x, inst.frame.o.y + c.y, inst.frame.o.z + c.z, 1.0f};
                // Subtracting the direction leads towards the sun. The line starts 0.05 away from
                // the point and ends 1000 away.
                const qorVector from = p.subtract(sun_direction.scaled(0.05f));
                const qorVector to = p.subtract(sun_direction.scaled(1000.0f));
                // With detail the line is tested against the scene, otherwise against the terrain
                // alone. A blocked line leaves a tenth of the light.
                const bool clear = detail ? scene->is_line_clear(from, to, 50.0f, nullptr)
                                          : scene->line_clear_of_terrain(from, to);
                if (!clear) light *= 0.1f;
            }
        }
        const bool per_vertex_map = effects_enabled && scene_options.realistic_shadows_on_plants == 1;
        // Where the renderer draws the vertices: the piece entity's frame times the mesh frame.
        qorFrame to_world = b->mesh_frame;
        const int column = std::clamp(inst.cell_x / piece_cells, 0, std::max(pieces_x - 1, 0));
        const int row = std::clamp(inst.cell_y / piece_cells, 0, std::max(pieces_y - 1, 0));
        if (const qorEntity* piece = piece_entities[row * terrain_max_pieces + column])
            to_world = piece->frame.transform_frame(b->mesh_frame);
        // Cut to the vertices the batch really has, so an outdated range cannot lead past the end.
        const int end = std::min(inst.batch_end_vertex[j], static_cast<std::int32_t>(b->vertices.size()));
        for (int i = std::max(inst.batch_first_vertex[j], 0); i < end; ++i) {
            qorMesh_vertex& v = b->vertices[static_cast<std::size_t>(i)];
            float lv = light;
            if (per_vertex_map && v.position < b->positions.size())
                lv *= shadow_is_point_lit(transform_point_by_frame(to_world, b->positions[v.position].base));
            // The flora's own colour is read from base_colour and the result goes to colour, so
            // lighting can be repeated without darkening further. With own red 128, ambient 0.2,
            // sun 0.8 and lv 1, red is (0.3 + 0.8) * 128 / 255, about 0.55.
            const std::uint32_t own = v.base_colour;
            const float r = (1.5f * ambient_colour.x + lv * sun_colour.x) *
                            static_cast<float>((own >> 16) & 0xFF) / 255.0f;
            const float g = (1.5f * ambient_colour.y + lv * sun_colour.y) *
                            static_cast<float>((own >> 8) & 0xFF) / 255.0f;
            const float bl =
                (1.5f * ambient_colour.z + lv * sun_colour.z) * static_cast<float>(own & 0xFF) / 255.0f;
            v.colour = pack_colour(r, g, bl, 1.0f);
        }
        b->draw_state.vertex_dirty = 1;
    }
}

void Terrain_generator::light_flora_list(Flora_list& list, bool detail) {
    for (int i = 0; i < static_cast<int>(list.instances.size()); ++i)
        light_flora_instance(list, i, detail);
}

// ---- the whole render data

qorEntity* Terrain_generator::build_render_data(bool create_bodies, bool detail, bool no_grass) {
    register_flora_bodies(fourth_list, create_bodies);
    register_flora_bodies(tree_list, create_bodies);
    register_flora_bodies(other_list, create_bodies);
    // build_flora_batches deletes batches whose piece has no entity, so the piece entities have to
    // be in place before it is called.
    qorEntity* river = build_ground_meshes(detail);
    build_flora_batches(other_list);
    build_flora_batches(tree_list);
    build_flora_batches(fourth_list);
    if (!no_grass) build_grass_blocks();
    // With effects on and plant shadows at 1, the light depends on the shadow map and is left to
    // update_terrain_materials. At 2, light_flora_instance returns at once.
    if (!effects_enabled || scene_options.realistic_shadows_on_plants == 0) {
        light_flora_list(other_list, detail);
        light_flora_list(tree_list, detail);
        light_flora_list(fourth_list, detail);
    }
    // Cut to whole metres and capped: 230.9 becomes 230 and 1500 becomes 1023.
    const auto metres = [](float v) { return std::min(static_cast<int>(v), 1023); };
    code.set_size_x(metres(size_x));
    code.set_size_y(metres(size_y));
    if (create_bodies) create_terrain_piece_physics_body();
    return river;
}

void Terrain_generator::update_terrain_materials() {
    if (!effects_enabled) {
        if (!scene_options.enable_environment_shadows) return;
        shadow_setup_locked();
        for (auto& piece : piece_meshes)
            if (qorMesh* overlay = piece[15]) overlay->set_material(shadow_overlay_material());
        return;
    }
    // Has to come before the relighting, which asks shadow_is_point_lit about each vertex.
    shadow_setup_locked();
    if (scene_options.realistic_shadows_on_plants == 1) {
        // detail makes no difference here: with effects on and plant shadows at 1, the line test
        // that uses it is skipped.
        light_flora_list(other_list, false);
        light_flora_list(tree_list, false);
    }
}
