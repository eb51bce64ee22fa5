// River carving: a randomised walk from near one edge to the far boundary through low ground,
// widened into a bed with banks, lowered to a fixed depth, the ground next to it pulled down.
#include "qor/core/qorClock.h"
#include "qor/scene/Terrain_generator.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Neighbour offsets in the fixed order the walk, the widening and the pull use.
constexpr int offset_x[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Clockwise from (0, 1): even indices are the edge neighbours, odd ones the diagonals.
// pull_towards_bed relies on this parity, and four_neighbours indexes into the same order.
constexpr int offset_y[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// The partial ring: (1, 0), (0, -1), (-1, -1), (-1, 0).
constexpr int four_neighbours[4] = {2, 4, 5, 6};
constexpr int eight_neighbours[8] = {0, 1, 2, 3, 4, 5, 6, 7};

qorVector_2d unit(float x, float y) {
    qorVector_2d v{x, y};
    vec2_normalize(v);
    return v;
}

float dot(const qorVector_2d& a, const qorVector_2d& b) {
    return a.x * b.x + a.y * b.y;
}

} // namespace

// Walks are tried until one touches low enough ground; four rejected walks leave the terrain
// without a river. After acceptance the order matters: widening spreads the flags, set_bed_height
// lowers what they mark, and pull_towards_bed then reads those lowered heights.
void Terrain_generator::carve_river() {
    bool accepted = false;
    if (place_river) {
        int counted = 0;
        // Fifty failed end points in a row restart without counting; the bound only keeps a
        // pathological sequence finite.
        for (int restarts = 0; counted < 4 && !accepted && restarts < 100000; ++restarts) {
            int start_x = 0;
            int start_y = 0;
            // The first candidate becomes the start. The other nineteen still take four draws each
            // from the shared generator, so shortening this loop would change every later random
            // result for the same code.
            for (int candidate = 0; candidate < 20; ++candidate) {
                int x = 0;
                int y = 0;
                if (random_float() < 0.5f) {
                    const int x0 = 3 + random_int(4);
                    x = random_float() < 0.5f ? count_x - x0 : x0;
                    y = 3 + random_int(count_y - 3);
                } else {
                    x = 3 + random_int(count_x - 3);
                    const int y0 = 3 + random_int(4);
                    y = random_float() < 0.5f ? count_y - y0 : y0;
                }
                if (candidate == 0) {
                    start_x = x;
                    start_y = y;
                }
            }
            bool found = false;
            int end_x = 0;
            int end_y = 0;
            for (int attempt = 0; attempt < 50 && !found; ++attempt) {
                const float u1 = random_float();
                const float u2 = random_float();
                if (u1 < 0.5f) {
                    // count_x + 1 lies one past the last vertex. That is harmless because the end
                    // point merely gives the walk a heading and is not used as a grid index.
                    end_x = u2 < 0.5f ? count_x + 1 : 0;
                    end_y = random_int(count_y + 1);
                } else {
                    end_y = u2 < 0.5f ? count_y + 1 : 0;
                    end_x = random_int(count_x + 1);
                }
                // Start and end must be far apart, measured along the axes. On a 40 by 40 grid the
                // sum must exceed 56: from (3, 20), the end (41, 40) gives 58 and passes, while
                // (41, 30) gives 48 and is drawn again.
                found = static_cast<float>(std::abs(end_x - start_x) + std::abs(end_y - start_y)) >
                        0.7f * static_cast<float>(count_x + count_y);
            }
            if (!found) continue;
            const Walk_result walk =
                walk_river(start_x, start_y, end_x, end_y, vertex_flag_river_bed, 1.5f, 0.9f, true);
            // A walk that ended before its first step still has lowest at 10000, so it is rejected
            // here as well.
            if (walk.lowest < 3.5f) {
                accepted = true;
            } else {
                // The rejected path's flags must go before the next try, otherwise the new walk
                // would treat them as its own bed and refuse to cross them.
                clear_flags(vertex_flag_river_bed | vertex_flag_river_bank);
                ++counted;
            }
        }
    }

    // Drawn with or without a river, then capped for large cells, where each extra ring adds more
    // metres of width.
    river_widening = random_int(3);
    if (cell_size > 2.1f && river_widening > 1) river_widening = 1;
    if (cell_size > 3.1f) river_widening = 0;
    if (code.deep_water()) river_widening = 0;
    if (!accepted) return;

    const std::uint32_t both = vertex_flag_river_bed | vertex_flag_river_bank;
    widen_river(vertex_flag_river_bed, false, both);
    for (int i = 0; i < river_widening; ++i)
        widen_river(vertex_flag_river_bed, true, both);
    // The bank takes one ring around the finished bed, and the next call adds a second. Bed
    // vertices next to other bed vertices carry the bank flag too, so a test for bank alone does
    // not exclude the bed.
    widen_river(vertex_flag_river_bed, true, vertex_flag_river_bank);
    widen_river(vertex_flag_river_bank, true, vertex_flag_river_bank);
    // With the water surface at -0.3, these heights give a depth of 2 metres for deep water and 1
    // metre otherwise.
    set_bed_height(vertex_flag_river_bed, code.deep_water() ? -2.3f : -1.3f);
    pull_towards_bed(vertex_flag_river_bed, 0.5f);
}

// Steps from vertex to neighbour by weighted random choice, favouring the end point, the current
// heading and lower ground. It marks each vertex with bed_flag and its step number, and ends near
// the border, after running into its own older path, or when no neighbour has a positive score.
Terrain_generator::Walk_result Terrain_generator::walk_river(int start_x, int start_y, int end_x, int end_y,
                                                             std::uint32_t bed_flag, float direction_weight,
                                                             float slope_weight, bool write_coordinates) {
    Walk_result result;
    qorVector_2d direction = unit(static_cast<float>(end_x - start_x), static_cast<float>(end_y - start_y));
    qorVector_2d e[8];
    for (int k = 0; k < 8; ++k)
        e[k] = unit(static_cast<float>(offset_x[k]), static_cast<float>(offset_y[k]));
    // Factor on climbs. With hill_height 50 it is 0.14, so at slope_weight 0.9 a neighbour one
    // metre higher costs about 0.38, while one a metre lower gains 2.7.
    const float uphill = 0.25f - static_cast<float>(code.hill_height()) * 0.0022f;

    Terrain_vertex& start = vertex(start_x, start_y);
    start.flags |= bed_flag;
    if (write_coordinates) {
        start.flow = direction;
        start.u = 0.0f;
        start.v = 0.0f;
    }
    int x = start_x;
    int y = start_y;
    for (;;) {
        const qorVector_2d toward = unit(static_cast<float>(end_x - x), static_cast<float>(end_y - y));
        const float here = vertex(x, y).position.z;
        float score[8];
        bool met_older = false;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + offset_x[k];
            const int ny = y + offset_y[k];
            float penalty = 0.0f;
            // Counts how far the neighbour reaches into the 20-vertex border zone, both axes
            // added. The penalty applies to steps leading outward or along the border, not to
            // those leading back in: at nx = 10, far from the other borders, it is -0.4.
            const int margin = std::max(0, 20 - nx) + std::max(0, nx - count_x + 20) + std::max(0, 20 - ny) +
                               std::max(0, ny - count_y + 20);
            if (margin > 0 &&
                ((nx <= 20 && e[k].x <= 0.0f) || (ny <= 20 && e[k].y <= 0.0f) ||
                 (nx >= count_x - 20 && e[k].x >= 0.0f) || (ny >= count_y - 20 && e[k].y >= 0.0f)))
                penalty = -0.04f * static_cast<float>(std::min(margin, 24));
            // There is no height to read outside the used grid, so heading alone decides the
            // score.
            if (!inside(nx, ny)) {
                score[k] = (dot(e[k], direction) + 1.0f) * 0.5f;
                continue;
            }
            const Terrain_vertex& n = vertex(nx, ny);
            // A negative score keeps the walk off its own bed. Touching a much older part sets
            // met_older: at step 50 a neighbour from step 19 does, one from step 20 does not. The
            // walk then takes one more step and stops.
            if (n.flags & bed_flag) {
                score[k] = -1.0f;
                if (n.river_step < result.steps - 30) met_older = true;
                continue;
            }
            float g = (here - n.position.z) * slope_weight * 3.0f;
            if (g < 0.0f) g = g * uphill;
            score[k] = 0.65f * (dot(e[k], toward) + 0.7f) * 0.5f +
                       (dot(e[k], direction) + 0.7f) * 0.5f * direction_weight + g + penalty;
        }
        float total = 0.0f;
        // Cubing sharpens the choice: a score of 1 becomes eight times as likely as 0.5. Scores of
        // zero or less stay out of the total and are skipped in the draw below.
        for (float& s : score)
            if (s > 0.0f) {
                s = s * s * s;
                total += s;
            }
        const float r = random_float() * total;
        int chosen = -1;
        float running = 0.0f;
        for (int k = 0; k < 8 && chosen < 0; ++k) {
            if (!(score[k] > 0.0f)) continue;
            if (running <= r && r < running + score[k]) chosen = k;
            running += score[k];
        }
        // Reached when no neighbour scored above zero, since the total is then 0 and the loop
        // picks nothing.
        if (chosen < 0) break;
        const int nx = x + offset_x[chosen];
        const int ny = y + offset_y[chosen];
        // Tested before the move, so the vertex near the border is neither marked nor counted in
        // lowest.
        if (nx < 3 || nx > count_x - 3 || ny < 3 || ny > count_y - 3) break;
        x = nx;
        y = ny;
        // The heading turns by a tenth towards each step, which smooths the zigzag of the grid and
        // gives the stored flow gentle bends.
        direction = unit(0.9f * direction.x + 0.1f * e[chosen].x, 0.9f * direction.y + 0.1f * e[chosen].y);
        ++result.steps;
        Terrain_vertex& v = vertex(x, y);
        v.flags |= bed_flag;
        v.river_step = result.steps;
        if (write_coordinates) {
            v.flow = direction;
            v.u = 0.0f;
            v.v = static_cast<float>(result.steps) * 0.7f;
        }
        result.lowest = float_min(result.lowest, v.position.z);
        if (result.steps >= 100000 || met_older) break;
    }
    return result;
}

// Gives target to every vertex with a source neighbour, in two passes. Marks are collected first
// because target may contain source: flagging at once would let one call spread across the grid
// instead of growing by one ring.
void Terrain_generator::widen_river(std::uint32_t source, bool eight, std::uint32_t target) {
    const int* set = eight ? eight_neighbours : four_neighbours;
    const int set_size = eight ? 8 : 4;
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            int k = 0;
            float su = 0.0f;
            float sv = 0.0f;
            float fx = 0.0f;
            float fy = 0.0f;
            for (int i = 0; i < set_size; ++i) {
                const int nx = x + offset_x[set[i]];
                const int ny = y + offset_y[set[i]];
                if (!inside(nx, ny)) continue;
                const Terrain_vertex& n = vertex(nx, ny);
                if (!(n.flags & source)) continue;
                ++k;
                const float dx = (v.position.x - n.position.x) * 0.3f;
                const float dy = (v.position.y - n.position.y) * 0.3f;
                // Carries the neighbour's coordinates over to this vertex: u grows across the
                // flow, v along it, by 0.3 per metre. With flow (0, 1), a vertex 2 metres further
                // in x gets u + 0.6 and the same v.
                su += n.u + dx * n.flow.y - dy * n.flow.x;
                sv += n.v + dx * n.flow.x + dy * n.flow.y;
                fx += n.flow.x;
                fy += n.flow.y;
            }
            std::uint8_t& mark = marks[static_cast<std::size_t>(x) * (terrain_max_cells + 1) + y];
            // Written for every used vertex, so marks from an earlier call cannot leak into the
            // second pass.
            mark = k >= 1;
            if (!mark) continue;
            const float count = static_cast<float>(k);
            v.u = su / count;
            v.v = sv / count;
            v.flow = unit(fx / count, fy / count);
        }
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x)
            if (marks[static_cast<std::size_t>(x) * (terrain_max_cells + 1) + y])
                vertex(x, y).flags |= target;
}

void Terrain_generator::set_bed_height(std::uint32_t flag, float height) {
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            if (v.flags & flag) set_height(v, height);
        }
}

// Reads heights of flagged vertices and writes unflagged ones, so the result does not depend on
// scan order. With factor 0.5 and a bed at -1.3, ground at 2.0 drops to 0.35 beside the bed and to
// about 0.85 when it touches diagonally.
void Terrain_generator::pull_towards_bed(std::uint32_t flag, float factor) {
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            Terrain_vertex& v = vertex(x, y);
            if (v.flags & flag) continue;
            float target = 0.0f;
            bool edge = false;
            bool diagonal = false;
            for (int k = 0; k < 8; ++k) {
                const int nx = x + offset_x[k];
                const int ny = y + offset_y[k];
                if (!inside(nx, ny) || !(vertex(nx, ny).flags & flag)) continue;
                target = vertex(nx, ny).position.z;
                (k % 2 == 0 ? edge : diagonal) = true;
            }
            if (edge)
                set_height(v, v.position.z + (target - v.position.z) * factor);
            else if (diagonal)
                set_height(v, v.position.z + (target - v.position.z) * 0.7f * factor);
        }
}

// Clears flags alone; river_step, flow and the texture coordinates keep their values.
void Terrain_generator::clear_flags(std::uint32_t mask) {
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x)
            vertex(x, y).flags &= ~mask;
}
