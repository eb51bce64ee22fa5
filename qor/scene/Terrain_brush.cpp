// The edit mode's ground brushes on generated ground: the per-cell arithmetic on the scene's terrain
// block, the refresh of the vertices near a stroke with only the touched piece meshes built again, and
// the edited heights into the height grid and the collision ground.
#include "qor/core/qorMath.h"
#include "qor/render/Render_hooks.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint16_t all_slots = 0x7FFF;   // layer slots 0-14
constexpr std::uint16_t paint_slots = 0x7FF0; // 4-14, the block's paint layers
// A weight exactly at this value does not hide yet: the test in apply_brush_to_cell is a strict
// greater-than.
constexpr float covered = 0.98f;              // a layer above this hides the ones below
constexpr int texture_reach_cells = 10;       // texture paint reaches this far past the radius
constexpr std::uint32_t opaque = 0xFF000000u;

struct Colour3 {
    float r, g, b;
};

Colour3 colour_of(std::uint32_t packed) {
    return {static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
            static_cast<float>((packed >> 8) & 0xFF) / 255.0f, static_cast<float>(packed & 0xFF) / 255.0f};
}

// Rounds and clamps to a byte, so a blend that leaves 0 to 1 cannot spill into the neighbouring
// channel when the caller shifts it into place.
std::uint32_t channel(float v) {
    return static_cast<std::uint32_t>(std::clamp(round_to_int(v * 255.0f), 0, 255));
}

// Linear blend per channel: strength 0 keeps the packed colour and 1 replaces it. A red of 200
// blended towards 0 at strength 0.25 becomes 150. The old alpha byte is dropped and the result is
// opaque.
std::uint32_t blend_colour(std::uint32_t packed, float strength, const Colour3& towards) {
    const Colour3 c = colour_of(packed);
    const float keep = 1.0f - strength;
    return opaque | channel(c.r * keep + strength * towards.r) << 16 |
           channel(c.g * keep + strength * towards.g) << 8 | channel(c.b * keep + strength * towards.b);
}

// The last two layers of the count do not take texture paint: with a layer_count of 8, indices 0
// to 5 pass. A negative or too large index from the caller is refused here.
bool is_texture_layer(const Terrain_layers& block, int index) {
    return index >= 0 && index <= block.layer_count - 3 && index < terrain_block_layers;
}

} // namespace

// Changes the block's values at one grid vertex, row along x and column along y, and marks the
// pieces to rebuild. The terrain's own vertices stay as they were until refresh_brush_area copies
// the block into them.
void Terrain_generator::apply_brush_to_cell(Terrain_layers& block, int layer, int row, int column,
                                            float distance, int kind, bool erase, bool inside,
                                            const Ground_brush& brush) {
    if (row < 0 || column < 0 || row >= terrain_block_side || column >= terrain_block_side) return;
    // The distance runs from 0 at the centre to 1 at the rim and stays 1 beyond it. The strength
    // falls from the full weight to weight times hardness: with weight 0.5 and hardness 0.25,
    // halfway out gives a falloff of 0.625 and s = 0.3125.
    const float f = brush.radius > 0.0f ? clamp_float(distance / brush.radius, 0.0f, 1.0f) : 0.0f;
    const float falloff = 1.0f - (1.0f - brush.hardness) * f;
    const float s = brush.weight * falloff;
    const int top_texture = block.layer_count - 3;
    // An elevate or colour stroke on a block without a usable layer index matches no branch below,
    // so it changes nothing and marks no piece.
    const bool elevation_ok = block.elevation_layer >= 0 && block.elevation_layer < terrain_block_layers;
    const bool colour_ok = block.leveling_layer >= 0 && block.leveling_layer < terrain_block_layers;
    std::uint16_t slots = all_slots;
    bool changed = false;

    if (erase) {
        if (!inside) return;
        if (kind == brush_texture_paint) {
            // Erasing texture thins all texture layers that hold data, whatever layer the caller
            // named. Only the paint slots are marked, so the meshes of slots 0 to 3 are kept.
            for (int i = 0; i <= top_texture && i < terrain_block_layers; ++i) {
                Terrain_layer& l = block.layers[i];
                if (!l.data) continue;
                l.set_value(row, column, float_max(0.0f, l.value(row, column) - s));
            }
            slots = paint_slots;
            changed = true;
        } else if (kind == brush_elevate && elevation_ok) {
            Terrain_layer& l = block.layers[block.elevation_layer];
            // A raised height shrinks by the share s, so 4 at s = 0.25 is set to 3, and the result
            // is held at 0 or above.
            l.set_value(row, column, float_max(0.0f, l.value(row, column) * (1.0f - s)));
            changed = true;
        } else if (kind == brush_colour_paint && colour_ok) {
            Terrain_layer& l = block.layers[block.leveling_layer];
            // Erased colour moves towards white by the share s instead of being cleared at once.
            l.set_colour(row, column, blend_colour(l.get_colour(row, column), s, {1.0f, 1.0f, 1.0f}));
            changed = true;
        }
    } else if (kind == brush_texture_paint) {
        if (!is_texture_layer(block, layer)) return;
        Terrain_layer& painted = block.layers[layer];
        bool hidden = false;
        // Looks for a higher texture layer that covers this vertex. Under such cover the painted
        // layer goes straight to full weight, even past the radius, which is why apply_brush
        // visits extra cells for texture paint. Without cover, only vertices inside the radius
        // gain s.
        for (int j = layer + 1; j <= top_texture && !hidden; ++j)
            hidden = block.layers[j].value(row, column) > covered;
        if (hidden) {
            painted.set_value(row, column, 1.0f);
            changed = true;
        } else if (inside) {
            painted.set_value(row, column, float_min(1.0f, painted.value(row, column) + s));
            changed = true;
        }
        // The layers above lose the same s that the painted one gains, so repeated strokes bring
        // the painted layer into view.
        if (inside)
            for (int j = layer + 1; j <= top_texture; ++j) {
                Terrain_layer& above = block.layers[j];
                const float v = above.value(row, column);
                if (above.data && v > 0.0f) above.set_value(row, column, float_max(0.0f, v - s));
            }
    } else if (kind == brush_elevate && elevation_ok) {
        if (!inside) return;
        Terrain_layer& l = block.layers[block.elevation_layer];
        const float e = l.value(row, column);
        float next = e;
        // In the up and down modes s is a height step, added to or taken from the elevation. The
        // base height is not touched in any mode.
        switch (brush.elevate_mode) {
        case elevate_up:
            next = e + s;
            break;
        case elevate_down:
            next = e - s;
            break;
        // Averages the heights around the vertex and moves towards the average by the share s.
        // With an own height of 10, eight neighbours at 1 and s = 1, the sum is 28 over 10 parts,
        // so the height becomes 2.8. Heights are base plus block value, because the vertex
        // positions are not refreshed until the stroke ends; neighbours visited earlier in the
        // stroke already count with their new values.
        case elevate_smooth: {
            // The cell's own vertex weighs double; neighbours outside the grid are left out.
            auto height = [&](int x, int y) { return vertex(x, y).base_height + l.value(x, y); };
            const float h = height(row, column);
            float sum = 2.0f * h;
            int n = 2;
            for (int x = row - 1; x <= row + 1; ++x)
                for (int y = column - 1; y <= column + 1; ++y)
                    if ((x != row || y != column) && this->inside(x, y)) {
                        sum += height(x, y);
                        ++n;
                    }
            const float blended = s * (sum / static_cast<float>(n)) + (1.0f - s) * h;
            // Only the elevation may move, so the change in total height is added to it.
            next = e + blended - h;
            break;
        }
        // Steps towards the level height by s and lands exactly on it once the gap is no larger
        // than s, so repeated strokes do not swing around the target. With base 2, elevation 1,
        // target 5 and s = 0.5, the elevation becomes 1.5.
        case elevate_level: {
            const float base = vertex(row, column).base_height;
            const float current = base + e;
            const float target = brush.level_height;
            if (std::fabs(target - current) <= s)
                next = target - base;
            else
                next = current > target ? e - s : e + s;
            break;
        }
        default:
            break;
        }
        l.set_value(row, column, next);
        changed = true;
    } else if (kind == brush_colour_paint && colour_ok) {
        if (!inside) return;
        Terrain_layer& l = block.layers[block.leveling_layer];
        l.set_colour(row, column,
                     blend_colour(l.get_colour(row, column), s,
                                  {brush.paint_colour[0], brush.paint_colour[1], brush.paint_colour[2]}));
        changed = true;
    }
    if (!changed || pieces_x <= 0 || pieces_y <= 0) return;
    // The pieces of the cell and of its diagonal neighbours: a vertex on a piece's border is in both.
    const int p = piece_cells > 0 ? piece_cells : 1;
    for (int d = -1; d <= 1; ++d) {
        // Vertices run one past the last cell, so the division can give an index past the last
        // piece; the clamp keeps it on the grid.
        const int px = std::clamp((row + d) / p, 0, pieces_x - 1);
        const int py = std::clamp((column + d) / p, 0, pieces_y - 1);
        // The marks are stored with a fixed stride of terrain_max_pieces, not pieces_x. Or-ing
        // keeps what other cells of the stroke have marked.
        piece_rebuild[py * terrain_max_pieces + px] |= slots;
    }
}

// One stroke: clears old marks, changes the block at each vertex within reach, then refreshes the
// touched box once. A refused stroke still clears the marks. The height grid and the collision
// ground keep their old heights until apply_edited_heights runs.
void Terrain_generator::apply_brush(Terrain_layers& block, const qorVector& point, int layer, int kind,
                                    bool allowed, bool erase, const Ground_brush& brush) {
    for (std::uint16_t& flags : piece_rebuild)
        flags = 0;
    if (!allowed || !(brush.radius > 0.0f) || !(cell_size > 0.0f)) return;
    const float radius_sq = brush.radius * brush.radius;
    const float reach = kind == brush_texture_paint && !erase
                            ? brush.radius + static_cast<float>(texture_reach_cells) * cell_size
                            : brush.radius;
    const float reach_sq = reach * reach;
    // The first and last vertex index within reach along one axis, with count itself allowed
    // because there is one more vertex than cells. With cell size 2, origin 0, a point at 11 and a
    // reach of 3, the range is 4 to 7.
    auto first = [&](float at, float o, int count) {
        return std::clamp(static_cast<int>(std::floor((at - reach - o) / cell_size)), 0, count);
    };
    auto last = [&](float at, float o, int count) {
        return std::clamp(static_cast<int>(std::ceil((at + reach - o) / cell_size)), 0, count);
    };
    // Must come before the index helpers are called: converting a NaN or infinite float to int is
    // undefined.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
    const int x0 = first(point.x, origin.x, count_x);
    const int x1 = last(point.x, origin.x, count_x);
    const int y0 = first(point.y, origin.y, count_y);
    const int y1 = last(point.y, origin.y, count_y);
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            // The distance includes height, so a point well above the ground reaches fewer
            // vertices. Positions do not change during the loop, so the visiting order has no
            // effect on which vertices are hit.
            const qorVector d = vertex(x, y).position.subtract(point);
            const float dsq = d.x * d.x + d.y * d.y + d.z * d.z;
            if (dsq > reach_sq) continue;
            apply_brush_to_cell(block, layer, x, y, std::sqrt(dsq), kind, erase, dsq <= radius_sq, brush);
        }
    refresh_brush_area(block, x0, y0, x1, y1);
}

// Copies the block's values into the vertices of the box, then updates what depends on them in
// order: normals, ground colours, cell coverage and last the marked meshes. Bounds are inclusive
// and may exceed the grid; an empty box returns without rebuilding.
void Terrain_generator::refresh_brush_area(const Terrain_layers& block, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, count_x);
    y1 = std::min(y1, count_y);
    if (x0 > x1 || y0 > y1) return;
    const int layers_used = std::clamp(block.layer_count, 0, terrain_block_layers);
    bool heights = false;
    for (int i = 0; i < layers_used; ++i) {
        const Terrain_layer& layer = block.layers[i];
        const bool elevation = layer.ground_spec == elevation_ground_spec;
        const bool leveling = layer.ground_spec == leveling_ground_spec;
        // Block layer i feeds weight slot 4 + i, so layer 3 goes to slot 7. Elevation and leveling
        // layers use no weight slot and pass the limit check below.
        const int slot = 4 + i;
        if (!elevation && !leveling && slot >= terrain_layer_slots) continue;
        heights = heights || elevation;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                Terrain_vertex& v = vertex(x, y);
                if (elevation) {
                    v.elevation = layer.value(x, y);
                    // Rebuilt from the untouched base height each time, so repeated refreshes do
                    // not add up and a zero elevation restores the generated ground.
                    v.position.z = v.base_height + v.elevation;
                } else if (leveling) {
                    v.leveling = layer.get_colour(x, y);
                } else {
                    v.layer_weights[slot] = layer.value(x, y);
                }
            }
    }
    if (heights) {
        // Normals change one vertex beyond the moved ones.
        compute_normals_in(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
        // The ground colour's noise follows the point.
        if (ground_colours.size() == static_cast<std::size_t>(count_x + 1) * (count_y + 1))
            for (int x = x0; x <= x1; ++x)
                for (int y = y0; y <= y1; ++y)
                    ground_colours[static_cast<std::size_t>(x) * (count_y + 1) + y] =
                        get_ground_colour(vertex(x, y).position, ground_colour_flag);
    }
    // A cell reads its four corner vertices, so the cells just before the box have changed corners
    // too.
    compute_cell_coverage_in(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    rebuild_marked_pieces();
}

// Builds the marked slots of each piece again and clears the marks, so a second call without new
// edits does nothing.
void Terrain_generator::rebuild_marked_pieces() {
    const float divisor = 0.3f * (ambient_colour.x + ambient_colour.y + ambient_colour.z);
    const bool paired = effects_enabled && layers[1].detail_material;
    for (int py = 0; py < pieces_y; ++py)
        for (int px = 0; px < pieces_x; ++px) {
            std::uint16_t& flags = piece_rebuild[py * terrain_max_pieces + px];
            if (!flags) continue;
            for (int k = 0; k < terrain_layer_slots; ++k) {
                if (!(flags & (1u << k)) || layers[k].ground_spec < 0) continue;
                // With effects and a detail material, slots 1 and 2 share one mesh, built when k
                // is 1. The brushes mark both slots or neither, so skipping 2 loses no update.
                if (paired && k == 2) continue;
                build_layer_piece_mesh(k, paired && k == 1 ? 2 : -1, px, py, divisor);
            }
            flags = 0;
            if (qorEntity* entity = piece_entities[py * terrain_max_pieces + px]) entity->update_bounds();
        }
}

// Carries the vertex heights into the height grid, the manifold and the collision vertices. Each
// target is optional: a missing or too small one is passed over.
void Terrain_generator::apply_edited_heights(bool rebuild_physics) {
    Terrain_height_grid* grid = scene ? scene->terrain_height_grid : nullptr;
    qorManifold* manifold = scene ? scene->collision_manifold : nullptr;
    const int manifold_vertices = manifold ? static_cast<int>(manifold->vertices.size()) : 0;
    const int collision_count = static_cast<int>(collision_vertices.size());
    const bool grid_fits = grid && grid->columns >= count_x && grid->rows >= count_y;
    // Only the faces at moved vertices need their corners again: a stroke moves few of them.
    moved_vertices.assign(static_cast<std::size_t>(manifold_vertices), 0);
    bool any_moved = false;
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y) {
            const Terrain_vertex& v = vertex(x, y);
            if (grid_fits) grid->samples[x][y].height = v.position.z;
            // A negative index means this vertex has no counterpart in the collision ground. The
            // grid sample above is written before this check, so it is updated all the same.
            const int m = v.mesh_index[1];
            if (m < 0) continue;
            qorVector p = v.position;
            p.w = 1.0f;
            if (m < manifold_vertices) {
                qorVector& held = manifold->vertices[m].position;
                // Exact comparison on purpose of the marks: when nothing changed since the last
                // call, no vertex is marked and the faces and bounds below are left alone.
                if (held.x != p.x || held.y != p.y || held.z != p.z) {
                    held = p;
                    moved_vertices[static_cast<std::size_t>(m)] = 1;
                    any_moved = true;
                }
            }
            if (m < collision_count) collision_vertices[m] = p;
        }
    if (manifold && any_moved) {
        // The ground's faces take their corners again, for the identity frame.
        const qorFrame identity;
        for (const Manifold_face& face : manifold->faces) {
            qorQuad* quad = face.part;
            if (!quad) continue;
            const int n = std::clamp(face.corner_count, 0, 4);
            bool moved = false;
            for (int k = 0; k < n; ++k)
                moved = moved || (face.vertices[k] >= 0 && face.vertices[k] < manifold_vertices &&
                                  moved_vertices[static_cast<std::size_t>(face.vertices[k])]);
            if (!moved) continue;
            // A face with one moved corner gets all its valid corners copied before the single
            // transform.
            for (int k = 0; k < n; ++k)
                if (face.vertices[k] >= 0 && face.vertices[k] < manifold_vertices)
                    quad->local_corners[k] = manifold->vertices[face.vertices[k]].position;
            quad->transform(identity);
        }
        manifold->compute_bounds();
    }
    // Runs after the heights are copied, and on request even when no vertex moved.
    if (rebuild_physics) create_terrain_piece_physics_body();
}

// Drops the values of all used layers, so painted textures, heights and colours go together, then
// refreshes the whole grid. As with a stroke, the collision ground follows only through
// apply_edited_heights.
void Terrain_generator::clear_manual_edits(Terrain_layers& block, bool allowed) {
    if (!allowed) return;
    const int layers_used = std::clamp(block.layer_count, 0, terrain_block_layers);
    for (int i = 0; i < layers_used; ++i)
        block.layers[i].clear_values();
    // Walks the pieces by a dense index and converts it to the fixed stride: with pieces_x = 3, i
    // = 4 is column 1 of row 1. With no pieces the body does not run, so there is no division by
    // zero.
    for (int i = 0; i < pieces_x * pieces_y; ++i)
        piece_rebuild[(i / pieces_x) * terrain_max_pieces + i % pieces_x] = all_slots;
    refresh_brush_area(block, 0, 0, count_x, count_y);
}
