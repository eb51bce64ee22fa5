// Questions asked of the scene without the physics kit: ground height under a point, the parts
// along a segment and whether a line of sight is clear of parts and terrain.
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float far_away = 10000000000.0f;

// floor(v) + offset clamped to [0, count - 1]; a value that is no number goes to cell 0.
int clamped_cell(float v, int offset, int count) {
    if (!(v == v)) return 0;
    const float f = std::floor(v) + static_cast<float>(offset);
    if (f <= 0.0f) return 0;
    if (f >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<int>(f);
}

// A part's flags and box span two cache lines.
void prefetch_part(const qorBody_part* part) {
    __builtin_prefetch(part);
    __builtin_prefetch(reinterpret_cast<const char*>(part) + 64);
}

// Whether the segment from a along d (unit) over length can meet the box grown by margin: a
// part whose box it misses cannot touch the line.
bool segment_meets_box(const qorVector& a, const qorVector& d, float length, const qorVector& lo,
                       const qorVector& hi, float margin) {
    float enter = 0.0f;
    float leave = length;
    const float from[3] = {a.x, a.y, a.z};
    const float dir[3] = {d.x, d.y, d.z};
    const float low[3] = {lo.x - margin, lo.y - margin, lo.z - margin};
    const float high[3] = {hi.x + margin, hi.y + margin, hi.z + margin};
    for (int k = 0; k < 3; ++k) {
        if (dir[k] == 0.0f) {
            if (from[k] < low[k] || from[k] > high[k]) return false;
            continue;
        }
        float t0 = (low[k] - from[k]) / dir[k];
        float t1 = (high[k] - from[k]) / dir[k];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

} // namespace

void qorScene::collect_parts_at_point(const qorVector& point, bool box_in_3d, std::uint32_t mask,
                                      std::vector<qorBody_part*>& out) const {
    out.clear();
    const Grid_cell_index at = get_cell(point);
    for (qorBody_part* part : cell_at(at.column, at.row).part_list) {
        if (part->flags & mask) continue;
        const qorVector lo = part->get_bounds_min();
        const qorVector hi = part->get_bounds_max();
        if (point.x < lo.x || point.x > hi.x || point.y < lo.y || point.y > hi.y) continue;
        if (box_in_3d && (point.z < lo.z || point.z > hi.z)) continue;
        out.push_back(part);
    }
}

float qorScene::get_ground_height_at(const qorVector& point) const {
    float height = no_ground_height;
    get_ground_height(point, height, nullptr);
    return height;
}

void qorScene::get_ground_height(const qorVector& point, float& out_height, qorBody_part** out_face) const {
    float height = -1000000.0f;
    qorBody_part* face = nullptr;
    float best_above = no_ground_height;
    qorBody_part* face_above = nullptr;
    thread_local std::vector<qorBody_part*> parts;
    // Room for the crowded cells from the start: the list is not to grow in the middle of a frame.
    if (parts.capacity() == 0) parts.reserve(256);
    collect_parts_at_point(point, false, ground_height_mask, parts);
    for (qorBody_part* part : parts) {
        if (part->get_type() != body_part_face) continue;
        if ((part->flags & 4) && !(part->flags & 0x10000)) continue;
        auto* quad = static_cast<qorQuad*>(part);
        if (!quad->point_in_face_xy(point)) continue;
        const float h = quad->face_height_at(point);
        if (point.z + 1.0f > h) {
            if (h > height) {
                height = h;
                face = quad;
            }
        } else if (h < best_above) {
            best_above = h;
            face_above = quad;
        }
    }
    if (height <= -900000.0f) {
        height = best_above;
        face = face_above;
    }
    out_height = height;
    if (out_face) *out_face = face;
}

void qorScene::collect_cells_along_segment(const qorVector& start, const qorVector& end,
                                           std::vector<Grid_cell_index>& out) const {
    out.clear();
    qorVector d{end.x - start.x, end.y - start.y, 0.0f, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    d.normalize();
    const float from[2] = {start.x, start.y};
    const float dir[2] = {d.x, d.y};
    int cell[2], step[2];
    float t_max[2], t_delta[2];
    for (int a = 0; a < 2; ++a) {
        const float s = cell_size[a];
        step[a] = dir[a] > 0.0f ? 1 : -1;
        cell[a] = clamped_cell((from[a] - grid_min[a]) / s, 1, cell_count[a]);
        if (dir[a] == 0.0f) {
            // No movement along this axis: it never crosses a boundary.
            t_delta[a] = t_max[a] = far_away;
            continue;
        }
        t_delta[a] = std::fabs(s / dir[a]);
        if (from[a] < grid_min[a]) {
            t_max[a] = step[a] < 0 ? far_away : std::fabs((grid_min[a] - from[a]) / dir[a]);
        } else if (from[a] > grid_max[a]) {
            t_max[a] = step[a] < 0 ? std::fabs((from[a] - grid_max[a]) / dir[a]) : far_away;
        } else {
            const float f = std::fmod(from[a] - grid_min[a], s);
            t_max[a] = step[a] > 0 ? std::fabs((s - f) / dir[a]) : std::fabs(f / dir[a]);
        }
        if (!(t_max[a] == t_max[a])) t_max[a] = far_away;
    }
    out.push_back({cell[0], cell[1]});
    float travelled = 0.0f;
    while (travelled + t_max[0] < length || travelled + t_max[1] < length) {
        // Both axes done (border cells reached): an endless segment may not walk on forever.
        if (t_max[0] > 0.5f * far_away && t_max[1] > 0.5f * far_away) break;
        const int a = t_max[0] < t_max[1] ? 0 : 1;
        const int other = 1 - a;
        const float moved = t_max[a];
        const int next = cell[a] + step[a];
        t_max[other] -= moved;
        travelled += moved;
        if (next < 0 || next >= cell_count[a]) {
            // Already at the edge of the arrays: nothing further along this axis.
            t_max[a] = far_away;
            continue;
        }
        cell[a] = next;
        out.push_back({cell[0], cell[1]});
        t_max[a] = (next == 0 || next == cell_count[a] - 1) ? far_away : t_delta[a];
    }
}

void qorScene::collect_bodies_along_segment(const qorVector& start, const qorVector& end, std::uint32_t mask,
                                            std::vector<qorBody_part*>& out) const {
    thread_local std::vector<Grid_cell_index> walked;
    thread_local std::vector<Filed_part> gathered;
    gathered.clear();
    collect_cells_along_segment(start, end, walked);
    // The cells and their lists lie apart: all the cells are asked for, then all their lists, so
    // that the waits overlap instead of following one another.
    for (const Grid_cell_index& at : walked)
        __builtin_prefetch(&cell_at(at.column, at.row).sorted_parts);
    for (const Grid_cell_index& at : walked) {
        const std::vector<Filed_part>& parts = cell_at(at.column, at.row).sorted_parts;
        if (!parts.empty()) __builtin_prefetch(parts.data());
    }
    for (const Grid_cell_index& at : walked) {
        const std::vector<Filed_part>& parts = cell_at(at.column, at.row).sorted_parts;
        gathered.insert(gathered.end(), parts.begin(), parts.end());
    }
    // One sort of the gathered entries gives the merged cells' order and drops the parts that sit
    // in several cells; the mask is tested after, so that each part is read once.
    merge_filed_parts(gathered, true, out);
    // Parts lie all over the heap: the next ones (their flags, and the box the line of sight tests
    // next) are asked for while this one is read.
    const std::size_t n = out.size();
    for (std::size_t k = 0; k < n && k < 4; ++k)
        prefetch_part(out[k]);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + 4 < n) prefetch_part(out[k + 4]);
        if ((out[k]->flags & mask) == 0) out[kept++] = out[k];
    }
    out.resize(kept);
}

bool qorScene::is_line_clear(const qorVector& start, const qorVector& end, float max_distance,
                             qorBody_part** out_blocking) const {
    if (out_blocking) *out_blocking = nullptr;
    if (terrain_height_grid && !line_clear_of_terrain(start, end)) return false;
    qorVector d = end.subtract(start);
    const float length = d.normalize();
    const float reach_length = std::min(length, max_distance);
    const qorVector reach = start.add(d.scaled(reach_length));
    constexpr float sight_radius = 0.015f;
    qorCapsule sight;
    sight.set_segment(start, reach, sight_radius);
    thread_local std::vector<qorBody_part*> parts;
    collect_bodies_along_segment(start, reach, line_of_sight_mask, parts);
    for (qorBody_part* part : parts) {
        // The box test only skips parts the contact test could not find; the order stays.
        if (!segment_meets_box(start, d, reach_length, part->get_bounds_min(), part->get_bounds_max(),
                               sight_radius * 2.0f))
            continue;
        if (collide_body_parts(*part, sight, 0, nullptr) == 0) continue;
        if (out_blocking) *out_blocking = part;
        return false;
    }
    return true;
}

bool qorScene::line_clear_of_terrain(const qorVector& a, const qorVector& b) const {
    const Terrain_height_grid* grid = terrain_height_grid;
    if (!grid || grid->columns <= 0 || grid->rows <= 0) return true;
    const float s = grid->cell_size;
    const float origin[2] = {grid->origin_x, grid->origin_y};
    const float box_max[2] = {origin[0] + static_cast<float>(grid->columns) * s,
                              origin[1] + static_cast<float>(grid->rows) * s};
    qorVector d = b.subtract(a);
    const float length = d.normalize();
    float entry = 0.0f;
    float exit = length;
    const float from[2] = {a.x, a.y};
    const float dir[2] = {d.x, d.y};
    for (int k = 0; k < 2; ++k) {
        if (dir[k] > 0.0f) {
            entry = std::max(entry, (origin[k] - from[k]) / dir[k]);
            exit = std::min(exit, (box_max[k] - from[k]) / dir[k]);
        } else if (dir[k] < 0.0f) {
            entry = std::max(entry, (box_max[k] - from[k]) / dir[k]);
            exit = std::min(exit, (origin[k] - from[k]) / dir[k]);
        } else if (from[k] < origin[k] || from[k] > box_max[k]) {
            return true;
        }
    }
    if (!(exit > entry)) return true;
    const qorVector p = a.add(d.scaled(entry));
    const qorVector q = a.add(d.scaled(exit));
    const float span = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
    if (span > far_away) return false;
    if (!(span > 0.0f)) return true; // a vertical line crosses no cell side
    const float u[2] = {(q.x - p.x) / span, (q.y - p.y) / span};
    const float start[2] = {p.x, p.y};
    int cell[2], step[2];
    float t_max[2], t_delta[2];
    const int count[2] = {grid->columns, grid->rows};
    for (int k = 0; k < 2; ++k) {
        step[k] = u[k] > 0.0f ? 1 : -1;
        cell[k] = std::clamp(static_cast<int>(std::floor((start[k] - origin[k]) / s)), 0, count[k] - 1);
        if (u[k] == 0.0f) {
            t_max[k] = t_delta[k] = 1000000000.0f;
            continue;
        }
        t_delta[k] = std::fabs(s / u[k]);
        const float f = std::fmod(start[k] - origin[k], s);
        t_max[k] = step[k] > 0 ? std::fabs((s - f) / u[k]) : std::fabs(f / u[k]);
    }
    float travelled = 0.0f;
    while (travelled + t_max[0] < span || travelled + t_max[1] < span) {
        const int k = t_max[0] < t_max[1] ? 0 : 1;
        const int other = 1 - k;
        const float moved = t_max[k];
        travelled += moved;
        t_max[other] -= moved;
        t_max[k] = t_delta[k];
        // The side facing the step, and the crossing's place along it.
        const int side = step[k] > 0 ? cell[k] + 1 : cell[k];
        const float along = start[other] + u[other] * travelled;
        const float along_in_cell = (along - (origin[other] + static_cast<float>(cell[other]) * s)) / s;
        const bool crossed_inside = cell[0] >= 0 && cell[0] < count[0] && cell[1] >= 0 &&
                                    cell[1] < count[1] && side >= 0 && side <= count[k];
        if (crossed_inside) {
            const int c0 = k == 0 ? side : cell[0];
            const int r0 = k == 0 ? cell[1] : side;
            const int c1 = k == 0 ? side : cell[0] + 1;
            const int r1 = k == 0 ? cell[1] + 1 : side;
            const float t = std::clamp(along_in_cell, 0.0f, 1.0f);
            const float terrain = grid->height(c0, r0) + (grid->height(c1, r1) - grid->height(c0, r0)) * t;
            const float line = p.z + (q.z - p.z) * travelled / span;
            if (line < terrain) return false;
        }
        cell[k] += step[k];
        if (cell[k] < 0 || cell[k] >= count[k]) break;
    }
    return true;
}
