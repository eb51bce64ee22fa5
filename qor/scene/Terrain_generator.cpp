/*
 * Generates a field of terrain from a packed code, whose words seed the random draws and whose
 * other values set the size, valleys, ruggedness and hill height. The stages share one grid of
 * vertices and cells: heights come first, then river, smoothing, normals and layers, then flora,
 * pieces, collision and sunlight. Their order is part of the result, because they draw from one
 * random state: a draw added, dropped or moved changes what follows until the next seeding. The
 * grid is allocated once at its greatest size, and a generation uses only the part its cell counts
 * span.
 */
#include "qor/scene/Terrain_generator.h"

#include "qor/core/qorClock.h"
#include "qor/core/qorDet_math.h"
#include "qor/core/qorNoise.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_layers.h"

#include <algorithm>
#include <cmath>

Terrain_generator terrain_generator;

namespace {

constexpr float pi = 3.14159265358979f;

// Keeps the low 31 bits, so 0x80000005 and 5 start the same sequence.
void seed_with(std::uint32_t word) {
    Random_seed = word & 0x7FFFFFFFu;
}

// Averaging four draws gathers the results around the middle, so very small and very large values
// are rare. Each call advances the random state by four draws.
float mean4() {
    const float a = random_float();
    const float b = random_float();
    const float c = random_float();
    const float d = random_float();
    return (a + b + c + d) / 4.0f;
}

} // namespace

// A grid has one more vertex than cells along each side. The two scratch arrays take their size
// from marks, so marks has to be declared before them in the class: members are initialised in
// declaration order.
Terrain_generator::Terrain_generator()
    : vertices(static_cast<std::size_t>(terrain_max_cells + 1) * (terrain_max_cells + 1)),
      cells(static_cast<std::size_t>(terrain_max_cells) * terrain_max_cells),
      marks(static_cast<std::size_t>(terrain_max_cells + 1) * (terrain_max_cells + 1)), heights(marks.size()),
      hill_factors(marks.size()) {
    tree_list.list_kind = flora_list_trees;
    tree_list.capacity = 2048;
    other_list.list_kind = flora_list_other;
    other_list.capacity = 4096;
    grass_list.list_kind = flora_list_grass;
    grass_list.capacity = 262144;
    fourth_list.list_kind = flora_list_fourth;
    fourth_list.capacity = 1024;
}

// A layer shows if its own weight is at least 0.01 and the layers above leave at least 0.01 of it
// uncovered. Under weights of 0.9 and 0.95, 0.1 * 0.05 = 0.005 remains, so it is hidden. The
// negated comparison also turns away a NaN weight.
bool Terrain_vertex::is_layer_visible(int k) const {
    if (k < 0 || k >= terrain_layer_slots || !(layer_weights[k] >= 0.01f)) return false;
    float shown = 1.0f;
    for (int j = k + 1; j < terrain_layer_slots; ++j) {
        shown *= 1.0f - layer_weights[j];
        if (shown < 0.01f) return false;
    }
    return true;
}

void Terrain_generator::reset() {
    for (Ground_layer& layer : layers)
        layer = Ground_layer();
    for (auto& piece : piece_meshes)
        for (qorMesh*& mesh : piece)
            mesh = nullptr; // the scene owns them through the piece entities
    for (qorEntity*& entity : piece_entities)
        entity = nullptr;
    pieces_x = pieces_y = 0;
    for (Flora_list* list : {&tree_list, &other_list, &grass_list, &fourth_list}) {
        list->instances.clear();
        // by_hand counts the last instances of the list, so it has to fall to zero together with
        // them.
        list->by_hand = 0;
        list->selection.clear();
    }
    grass_blocks_x = grass_blocks_y = 0;
    for (Grass_block& block : grass_blocks)
        block = Grass_block{};
    collision_vertices.clear();
    collision_indices.clear();
}

// The cell size must be known before the counts, and the final size is a whole number of cells, so
// it can differ from the size in the code. A polygon size of 3 gives cells of 5.
void Terrain_generator::decode() {
    cell_size = static_cast<float>(code.polygon_size() + 2);
    seed_with(code.words[0]);
    place_river = code.place_river() ? 1 : 0;
    count_x = terrain_cell_count(code.size_x(), cell_size);
    count_y = terrain_cell_count(code.size_y(), cell_size);
    size_x = static_cast<float>(count_x) * cell_size;
    size_y = static_cast<float>(count_y) * cell_size;
    origin = qorVector();
}

void Terrain_generator::init_grid() {
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y) {
            Terrain_vertex& v = vertex(x, y);
            v = Terrain_vertex();
            v.position.set(static_cast<float>(x) * cell_size, static_cast<float>(y) * cell_size, 0.0f);
            // Texture coordinates follow the plan position alone, so later height changes leave
            // them valid: x = 10 gives u = 7.
            v.u = 0.7f * v.position.x;
            v.v = 0.7f * v.position.y;
        }
    for (int x = 0; x < count_x; ++x)
        for (int y = 0; y < count_y; ++y)
            cell(x, y) = Terrain_cell();
}

// Both pointers may be null: without a scene the shadow bounds are not reset, and without a block
// no block layers are applied. With init set, the block is first filled with its defaults.
void Terrain_generator::generate(qorScene* target, Terrain_layers* block, bool init) {
    reset();
    decode();
    scene = target;
    setup_base_layers();
    init_grid();
    generate_heightfield();
    // The number of draws the heightfield takes varies with its bumps. Seeding again here makes
    // the river and the later stages independent of that number.
    seed_with(code.words[1]);
    carve_river();
    smooth();
    compute_normals();
    compute_layer_weights();
    choose_cell_diagonals();
    assign_triangle_layers();
    rocky_jitter();
    seed_after_jitter = Random_seed;
    if (block && init) {
        if (scene_options.enable_edit_mode)
            block->init_default_for_editing(count_x, count_y);
        else
            block->init_default(count_x, count_y);
    }
    seed_with(code.words[2]);
    // Three separate statements fix the order of the draws; as arguments of one call they could be
    // evaluated in any order.
    const float nx = 1000.0f * random_float();
    const float ny = 1000.0f * random_float();
    const float nz = 1000.0f * random_float();
    colour_noise_offset.set(nx, ny, nz);
    if (block)
        for (int i = 0; i < block->layer_count; ++i)
            apply_block_layer(*block, i);
    // The jitter has moved vertices since the first pass, so the normals are taken again before
    // the later stages run.
    compute_normals();
    compute_cell_coverage();
    place_outer_terrain();
    choose_flora_kinds();
    place_flora(tree_list);
    place_flora(other_list);
    place_flora(fourth_list);
    place_flora(grass_list);
    create_pieces();
    if (scene) shadow_reset_bounds(*scene);
    take_sun_from_scene();
    build_collision_ground();
    compute_sun_visibility();
}

// ---- heightfield

void Terrain_generator::generate_heightfield() {
    // For a 400 by 400 field, draws of 0.5 give a largest wavelength of 500 and a valley period of
    // 200.
    const float u1 = random_float();
    const float u2 = random_float();
    const float largest = (size_x + size_y) * 0.5f * (1.0f + 0.5f * u1);
    valley_period = (size_x + size_y) * 0.2f * (1.0f + 0.5f * u2);

    // Valley factor.
    const float valley = static_cast<float>(code.valley()) / 100.0f;
    const float ox = 10000.0f * random_float();
    const float oy = 10000.0f * random_float();
    const float oz = 10000.0f * random_float();
    const qorVector offset{ox, oy, oz, 0.0f};
    // Per vertex and without draws: walked in memory order.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y) {
            Terrain_vertex& v = vertex(x, y);
            const qorVector n = turbulence_3d(valley_period, 0.6f, 1, false, v.position.add(offset));
            const float t = clamp_float((n.x + n.y + n.z) * valley * 9.0f, 0.0f, 1.0f);
            // Runs from 1.0 where t is 0 down to 0.1 where t is 1, so bumps in a full valley keep
            // a tenth of their height. A valley setting of 0 leaves 1.0 everywhere.
            v.hill_factor = (det_cos(pi * t) + 1.0f) * 0.45f + 0.1f;
        }

    // The bumps touch millions of vertices: they work on compact copies of the heights and hill
    // factors, written back at the end.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y) {
            heights[scratch_index(x, y)] = vertex(x, y).position.z;
            hill_factors[scratch_index(x, y)] = vertex(x, y).hill_factor;
        }

    // Raised rim: x pass, then y pass.
    const float k = 7.0f + 3.0f * random_float();
    // Only ever lifts a vertex, so where the two passes overlap in the corners the higher value
    // stays. The outermost ring also gets an edge factor of zero.
    auto raise = [&](int x, int y, float amp, bool outermost) {
        Terrain_vertex& v = vertex(x, y);
        float& z = heights[scratch_index(x, y)];
        // The position's height is the current one: the x pass may have raised it.
        const qorVector at{v.position.x, v.position.y, z, 0.0f};
        const qorVector n = turbulence_3d(40.0f, 0.6f, 4, false, at.add(offset));
        const float h = (2.0f * n.z + 0.4f) * amp;
        if (h > z) z = h;
        if (outermost) v.edge_factor = 0.0f;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i <= 12; ++i) {
            // The sine is slightly negative on the outermost ring, peaks near i = 7 and falls to
            // about 0.24 at i = 12, so the rim is a ridge a little way inside the border.
            const float amp = k * det_sin(3.2f * (1.0f - static_cast<float>(i) * 0.07692308f));
            const int span = pass == 0 ? count_y : count_x;
            for (int j = 0; j <= span; ++j) {
                if (pass == 0) {
                    raise(i, j, amp, i == 0);
                    raise(count_x - i, j, amp, i == 0);
                } else {
                    raise(j, i, amp, i == 0);
                    raise(j, count_y - i, amp, i == 0);
                }
            }
        }

    // Hills: octaves of bumps from the largest wavelength down.
    int ruggedness = code.ruggedness();
    if (ruggedness > 99) ruggedness = 99;
    // This is the shortest wavelength: about 90 at ruggedness 0, 19 at 50 and 4.1 at 99.
    const float d = 4.0f * det_exp2(static_cast<float>(100 - ruggedness) * 0.045f);
    float ratio = largest / d;
    if (ratio < 2.0f) ratio = 2.0f;
    // The factor turns a natural logarithm into base 2. With a largest wavelength of 500 and
    // ruggedness 50, the ratio is about 26.3, which gives octaves 0 to 4. The last one gets the
    // weight (26.3 - 16) / 16, about 0.64, so fine detail fades in gradually instead of appearing
    // as a whole octave.
    const int octaves = static_cast<int>(det_log(ratio) * 1.442695f);
    for (int i = 0; i <= octaves; ++i) {
        const float power = det_exp2(static_cast<float>(i));
        const float weight = i == octaves ? (ratio - power) / power : 1.0f;
        place_bumps(largest / power, weight, 1.0f - 0.05f * static_cast<float>(i));
    }

    float lowest = 10000.0f;
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x)
            lowest = float_min(lowest, heights[scratch_index(x, y)]);
    // Shifts the field so that its lowest vertex lies at height 0 before the river is carved.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y)
            set_height(vertex(x, y), heights[scratch_index(x, y)] - lowest);
}

// The count grows with the area and with the inverse square of the wavelength. A 400 by 400 field
// at wavelength 100 and weight 1 gives n = 64, and with q = 0.5 that makes 960 bumps.
void Terrain_generator::place_bumps(float wavelength, float weight, float amplitude) {
    const float q = 0.4f + 0.2f * random_float();
    const int n = round_to_int(size_x * weight * size_y / (0.25f * wavelength * wavelength));
    const float wanted = static_cast<float>(n) * q * 30.0f;
    // Saturated: weights and sizes bound it far below, but the loop must stay finite.
    const std::int64_t bumps = wanted < 1.0e9f ? static_cast<std::int64_t>(wanted) : 1000000000;
    for (std::int64_t b = 0; b < bumps; ++b) {
        const float radius = wavelength * (0.5f * mean4() + 0.05f);
        // Centres may lie up to one wavelength outside the field, so that the border is covered as
        // densely as the middle; a radius is about half a wavelength at most.
        const float y = random_float() * (size_y + 2.0f * wavelength) - wavelength;
        const float x = random_float() * (size_x + 2.0f * wavelength) - wavelength;
        const float height = radius * amplitude * (0.2f + 0.1f * random_float());
        apply_bump(x, y, radius, height);
    }
}

// Adds a raised cosine: the full height at the centre, half of it at half the radius and nothing
// at the circle. The hill height setting is a percentage, and each vertex's hill factor damps the
// result.
void Terrain_generator::apply_bump(float x, float y, float radius, float height) {
    // Rounding inwards keeps only grid lines within the circle's box: x = 13, radius 5 and cell
    // size 4 give columns 2 to 4.
    const float low_x = std::ceil((x - radius) / cell_size);
    const float high_x = std::floor((x + radius) / cell_size);
    const float low_y = std::ceil((y - radius) / cell_size);
    const float high_y = std::floor((y + radius) / cell_size);
    // Tested while still in floats, because converting a float that does not fit an int is
    // undefined. The negated form also drops NaN.
    if (!(high_x >= 0.0f && high_y >= 0.0f && low_x <= static_cast<float>(count_x) &&
          low_y <= static_cast<float>(count_y)))
        return;
    const int x0 = low_x > 0.0f ? static_cast<int>(low_x) : 0;
    const int y0 = low_y > 0.0f ? static_cast<int>(low_y) : 0;
    const int x1 = high_x < static_cast<float>(count_x) ? static_cast<int>(high_x) : count_x;
    const int y1 = high_y < static_cast<float>(count_y) ? static_cast<int>(high_y) : count_y;
    const float scale = static_cast<float>(code.hill_height()) * 0.01f;
    // Vertices clearly outside the circle are skipped before the exact test below.
    const float outside = radius * radius * 1.001f;
    for (int column = x0; column <= x1; ++column) {
        const float dx = static_cast<float>(column) * cell_size - x;
        const float dx2 = dx * dx;
        for (int row = y0; row <= y1; ++row) {
            const float dy = static_cast<float>(row) * cell_size - y;
            const float d2 = dx2 + dy * dy;
            if (d2 > outside) continue;
            const float ratio = std::sqrt(d2) / radius;
            if (!(ratio < 1.0f)) continue;
            const std::size_t at = scratch_index(column, row);
            heights[at] += scale * (det_cos(pi * ratio) + 1.0f) * 0.5f * height * hill_factors[at];
        }
    }
}

// ---- smoothing, normals, jitter

void Terrain_generator::smooth() {
    // Works in place, so a vertex sees neighbours already smoothed earlier in this walk. Changing
    // the loop order would change the terrain, as would skipping the draw each vertex takes.
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            float sum = 0.0f;
            int count = 0;
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx)
                    if (inside(nx, ny)) {
                        sum += vertex(nx, ny).position.z;
                        ++count;
                    }
            Terrain_vertex& v = vertex(x, y);
            // The limits are uneven: peaks may come down far more than hollows fill. A vertex 5
            // below its surroundings is limited to 2, and a draw of 0.5 then raises it by 0.8.
            const float d = clamp_float(sum / static_cast<float>(count) - v.position.z, -10.0f, 2.0f);
            set_height(v, v.position.z + d * (0.2f + 0.4f * random_float()));
        }
}

void Terrain_generator::compute_normals() {
    compute_normals_in(0, 0, count_x, count_y);
}

// The range is in vertices and includes both ends. Cells one step outside it are visited too,
// since they touch its border vertices; vertices outside keep their normals.
void Terrain_generator::compute_normals_in(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, count_x);
    y1 = std::min(y1, count_y);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            vertex(x, y).normal = qorVector();
    // Every cell at a vertex of the range; its triangles' normals go to the corners in the range.
    for (int y = std::max(y0 - 1, 0); y < std::min(y1 + 1, count_y); ++y)
        for (int x = std::max(x0 - 1, 0); x < std::min(x1 + 1, count_x); ++x) {
            Terrain_vertex* c[4] = {&vertex(x, y), &vertex(x + 1, y), &vertex(x + 1, y + 1),
                                    &vertex(x, y + 1)};
            const int at[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            Terrain_cell& cl = cell(x, y);
            // Corners are numbered round the cell from (x, y). The first split runs between
            // corners 1 and 3, the second between 0 and 2, and all four triangles wind the same
            // way, so their normals point to the same side.
            static const int corners[2][2][3] = {{{1, 3, 0}, {1, 2, 3}}, {{0, 1, 2}, {0, 2, 3}}};
            for (int t = 0; t < 2; ++t) {
                const int* k = corners[cl.diagonal ? 1 : 0][t];
                const qorVector& a = c[k[0]]->position;
                qorVector n = cross_product(c[k[1]]->position.subtract(a), c[k[2]]->position.subtract(a));
                n.w = 0.0f;
                // Normalised before it is added, so a large steep triangle weighs no more than a
                // small one.
                n.normalize();
                cl.triangle_normals[t] = n;
                for (int i = 0; i < 3; ++i) {
                    const int* p = at[k[i]];
                    if (p[0] >= x0 && p[0] <= x1 && p[1] >= y0 && p[1] <= y1) c[k[i]]->normal.add_in_place(n);
                }
            }
        }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            vertex(x, y).normal.normalize();
}

// Moves only vertices where layers 1 and 2 together weigh less than half; the others take no draw.
// With no weight in layer 1 and cells of 4, a draw of 0 lowers the vertex by 1.4.
void Terrain_generator::rocky_jitter() {
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            const float ground = v.layer_weights[1];
            if (!(ground + v.layer_weights[2] < 0.5f)) continue;
            const float d = (random_float() - 0.5f) * (1.0f - ground) * cell_size * 0.7f;
            set_height(v, v.position.z + d);
        }
}
