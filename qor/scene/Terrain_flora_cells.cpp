// Grass and the small plants of generated terrain are merged into one batch per 20 m cell, built only
// once the camera first comes near the cell: most of a large field is never walked past.
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_mesh_ops.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float cell_reach = 40.0f;            // metres past a cell's radius at which it is built and shown
constexpr float flora_texture_scale = 0.0125f; // the camera axes' share of the flora texture transform

// The mesh a cell draws an instance with: the first of its variant's nearest level.
const qorMesh* first_variant_mesh(const Terrain_flora_kind& kind, int variant) {
    // The index is checked against the variants actually held, not against variant_count, so a
    // kind whose count is larger than its vector gives null here instead of a read past the end.
    if (variant < 0 || variant >= static_cast<int>(kind.variants.size())) return nullptr;
    const qorMeta_mesh* meta = kind.variants[static_cast<std::size_t>(variant)].meta_mesh;
    if (!meta || meta->levels[0].empty()) return nullptr;
    return meta->levels[0][0];
}

// Null for an index outside the current tables and for a kind without variants. Callers rely on
// the second case: they take inst.variant modulo variant_count, which would otherwise divide by
// zero.
const Terrain_flora_kind* kind_of(const Flora_instance& inst) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    if (inst.kind < 0 || inst.kind >= static_cast<int>(flora_kinds.size())) return nullptr;
    const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(inst.kind)];
    return kind.variant_count > 0 ? &kind : nullptr;
}

} // namespace

// Positions on or past the field's edge belong to the nearest border cell: with five columns, x =
// 100 gives 5 and is clamped to 4. The inner std::max keeps the upper bound at 0 when there are no
// blocks, since std::clamp needs its bounds in order.
void Terrain_generator::flora_cell_of(float x, float y, int& column, int& row) const {
    column = std::clamp(static_cast<int>(x / grass_block_side), 0, std::max(grass_blocks_x - 1, 0));
    row = std::clamp(static_cast<int>(y / grass_block_side), 0, std::max(grass_blocks_y - 1, 0));
}

void Terrain_generator::update_flora_cells_for_view(const qorFrame& camera) {
    for (int row = 0; row < grass_blocks_y; ++row)
        for (int column = 0; column < grass_blocks_x; ++column) {
            // The stride is the fixed grass_block_grid, not the current row count, so column 2,
            // row 3 is entry 99 whatever the field's size.
            Grass_block& block = grass_blocks[column * grass_block_grid + row];
            if (!block.built && !block.bounds.is_empty()) {
                const float dx = camera.o.x - block.bounds.centre.x;
                const float dy = camera.o.y - block.bounds.centre.y;
                // Only the horizontal distance counts for building, while the visibility test
                // below uses the full distance. A camera high above a cell can thus build it and
                // still leave it hidden.
                if (std::sqrt(dx * dx + dy * dy) < block.bounds.radius + cell_reach)
                    build_flora_cell_batch(column, row);
            }
            qorEntity* entity = block.entity;
            // A batch that is not built yet or came out empty is passed over, and its visible flag
            // stays as it was.
            if (!entity || entity->meshes.empty() || entity->meshes.front()->vertices.empty()) continue;
            const qorVector centre = transform_point_by_frame(entity->frame, entity->bounds.centre);
            const float distance = camera.o.subtract(centre).length();
            entity->visible = distance > entity->bounds.radius + cell_reach ? 0 : 1;
            if (entity->visible && !effects_enabled) {
                // Without effects the stages map the camera's view of the batch onto its texture.
                qorFrame& t = entity->meshes.front()->texture_transform;
                // The camera turns between calls, so the axes are written again at each update for
                // every visible cell.
                t.x_axis = camera.x_axis.scaled(flora_texture_scale);
                t.y_axis = camera.y_axis.scaled(flora_texture_scale);
                t.z_axis = camera.z_axis.scaled(flora_texture_scale);
                t.o = {0.5f, 0.5f, 0.5f, 0.0f};
            }
        }
}

// Works in two passes over the whole grass list: the first adds up the sizes, the second appends
// the meshes and records where each instance landed. Lighting comes last, once the batch is
// complete.
void Terrain_generator::build_flora_cell_batch(int column, int row) {
    if (column < 0 || column >= grass_blocks_x || row < 0 || row >= grass_blocks_y) return;
    Grass_block& block = grass_blocks[column * grass_block_grid + row];
    // Set before the mesh is looked up, so a cell without an entity or a mesh is tried once and
    // not again at each view update.
    block.built = 1;
    qorEntity* entity = block.entity;
    qorMesh* batch = entity && !entity->meshes.empty() ? entity->meshes.front() : nullptr;
    if (!batch) return;
    const auto in_cell = [&](const Flora_instance& inst) {
        int c = 0, r = 0;
        flora_cell_of(inst.frame.o.x, inst.frame.o.y, c, r);
        return c == column && r == row;
    };

    // One allocation for the whole cell.
    std::size_t vertices = 0, positions = 0, faces = 0;
    for (const Flora_instance& inst : grass_list.instances) {
        const Terrain_flora_kind* kind = kind_of(inst);
        if (!kind || !in_cell(inst)) continue;
        // The same wrap of the variant is stored in the second pass, so both passes pick the same
        // mesh for an instance.
        if (const qorMesh* mesh = first_variant_mesh(*kind, inst.variant % kind->variant_count)) {
            vertices += mesh->get_vertices().size();
            positions += mesh->get_positions().size();
            faces += mesh->get_faces().size();
        }
    }
    batch->vertices.reserve(batch->vertices.size() + vertices);
    batch->positions.reserve(batch->positions.size() + positions);
    batch->faces.reserve(batch->faces.size() + faces);

    std::vector<int> members;
    for (int i = 0; i < static_cast<int>(grass_list.instances.size()); ++i) {
        Flora_instance& inst = grass_list.instances[static_cast<std::size_t>(i)];
        const Terrain_flora_kind* kind = kind_of(inst);
        if (!kind || !in_cell(inst)) continue;
        members.push_back(i);
        const qorVector ground = get_ground_colour(inst.frame.o, ground_colour_flag);
        const std::uint32_t colour = pack_colour(ground.x, ground.y, ground.z, 1.0f);
        // Scaling goes into a copy; the instance keeps its unscaled frame.
        qorFrame placed = inst.frame;
        placed.x_axis = placed.x_axis.scaled(inst.scale.x);
        placed.y_axis = placed.y_axis.scaled(inst.scale.y);
        placed.z_axis = placed.z_axis.scaled(inst.scale.z);
        if (kind->flags & flora_on_plane) {
            const float r1 = random_float();
            const float r2 = random_float();
            const float r3 = random_float();
            // A draw of 0.5 gives a factor of 1.25 on x and y and 1.0 on z. The draws sit in
            // separate statements, which fixes their order, and z takes the first one.
            placed.x_axis = placed.x_axis.scaled(1.5f * r3 + 0.5f);
            placed.y_axis = placed.y_axis.scaled(1.5f * r2 + 0.5f);
            placed.z_axis = placed.z_axis.scaled(r1 + 0.5f);
        }
        inst.variant %= kind->variant_count;
        inst.batch_count = 1;
        inst.batch_meshes[0] = batch;
        // First and end form a half-open range: a 24-vertex plant added to a batch of 120 gets 120
        // to 144. An instance whose variant has no mesh still becomes a member, with an empty
        // range.
        inst.batch_first_vertex[0] = static_cast<std::int32_t>(batch->vertices.size());
        if (const qorMesh* mesh = first_variant_mesh(*kind, inst.variant)) {
            if (kind->flags & flora_on_slope)
                append_mesh_on_slope(*batch, *mesh, placed, colour);
            else
                batch->append_mesh(*mesh, placed, -1, colour, false);
        }
        inst.batch_end_vertex[0] = static_cast<std::int32_t>(batch->vertices.size());
    }

    if (!batch->vertices.empty()) {
        // The mesh's box has to be current before the entity derives its own bounds, which the
        // visibility test then reads.
        batch->compute_bounding_box();
        entity->update_bounds();
        batch->texture_transform = qorFrame{};
        batch->draw_state.vertex_dynamic = 0;
        batch->draw_state.index_dynamic = 0;
    }
    if (effects_enabled && scene_options.realistic_shadows_on_plants == 2) return;
    // Instances are passed by their index in the list, which is why members holds indices; it
    // spares a second search for the cell's plants.
    for (const int i : members)
        light_flora_instance(grass_list, i, false);
}
