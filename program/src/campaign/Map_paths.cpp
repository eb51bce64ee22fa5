// The navigation graph over the map faces: edge costs, connected regions, A* paths, straight walks,
// and the party's use of them.
#include "program/src/campaign/Map_mesh.h"

#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "qor/scene/Search_heap.h"
#include "qor/scene/qorManifold.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

float distance_3d(const qorVector& a, const qorVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int side_count(const Manifold_face& face) {
    return std::clamp(face.corner_count, 0, 4);
}

constexpr std::uint32_t generation_limit = 1000000000u;

// What an expansion needs of the four sides of the face it expands, worked out for all four at once:
// per side the cost of the path through it (g), the neighbour's priority g + g (1 - weight) d(goal) /
// d(start), and whether the side may be taken at all (its cost at most 1,000). Each figure is made by
// the same operations in the same order as one side at a time would make it, distances summed as
// (x + y) + z, so the keys are the very same floats. A side without a neighbour is worked out on the
// face itself; its figures are never read.
struct Side_keys {
    alignas(16) float g[4];
    alignas(16) float key[4];
    unsigned passable = 0; // bit i: side i costs no more than 1,000
};

#if defined(__SSE2__)
// The goal's and the start's centres, and the rest of a search's constants, in vector form.
class Side_key_maker {
  public:
    Side_key_maker(const Map_face& goal_face, const Map_face& start_face, float greed, unsigned required,
                   unsigned forbidden)
        : goal_x(_mm_set1_ps(goal_face.centre[0])), goal_y(_mm_set1_ps(goal_face.centre[1])),
          goal_z(_mm_set1_ps(goal_face.centre[2])), start_x(_mm_set1_ps(start_face.centre[0])),
          start_y(_mm_set1_ps(start_face.centre[1])), start_z(_mm_set1_ps(start_face.centre[2])),
          greed_(_mm_set1_ps(greed)), required_(_mm_set1_epi32(static_cast<int>(required))),
          forbidden_(_mm_set1_epi32(static_cast<int>(forbidden))), masked_((required | forbidden) != 0) {}

    // The faces beyond the four sides into beyond (the face itself where a side has none, which the
    // search has reached), and as bits the sides whose face the search has not reached yet.
    static unsigned fresh_sides(const Map_face& face, int face_id, const Map_search_mark* marks,
                                std::uint32_t generation, int beyond[4]) {
        const __m128i sides = _mm_load_si128(reinterpret_cast<const __m128i*>(face.neighbours));
        const __m128i missing = _mm_cmplt_epi32(sides, _mm_setzero_si128());
        const __m128i faces =
            _mm_or_si128(_mm_and_si128(missing, _mm_set1_epi32(face_id)), _mm_andnot_si128(missing, sides));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(beyond), faces);
        // Stamps stay below 2^31: the signed comparison is the unsigned one.
        const __m128i stamps = _mm_setr_epi32(
            static_cast<int>(marks[beyond[0]].stamp), static_cast<int>(marks[beyond[1]].stamp),
            static_cast<int>(marks[beyond[2]].stamp), static_cast<int>(marks[beyond[3]].stamp));
        const __m128i fresh = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(generation + 1)), stamps);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(fresh)));
    }

    // neighbours: the four faces beyond the sides (the face itself for a missing one).
    void operator()(const Map_face* faces, const Map_face& face, const int neighbours[4], float cost,
                    Side_keys& out) const {
        // Each face record starts with its centre and its terrain code: one row a neighbour.
        __m128 x = _mm_loadu_ps(faces[neighbours[0]].centre);
        __m128 y = _mm_loadu_ps(faces[neighbours[1]].centre);
        __m128 z = _mm_loadu_ps(faces[neighbours[2]].centre);
        __m128 code = _mm_loadu_ps(faces[neighbours[3]].centre);
        _MM_TRANSPOSE4_PS(x, y, z, code);
        __m128 c = _mm_loadu_ps(face.edge_costs);
        out.passable = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpngt_ps(c, _mm_set1_ps(1000.0f))));
        if (masked_) {
            const __m128i terrain = _mm_castps_si128(code);
            const __m128 extra = _mm_set1_ps(10000.0f);
            const __m128i complete = _mm_cmpeq_epi32(_mm_and_si128(terrain, required_), required_);
            c = _mm_add_ps(c, _mm_andnot_ps(_mm_castsi128_ps(complete), extra));
            const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(terrain, forbidden_), _mm_setzero_si128());
            c = _mm_add_ps(c, _mm_andnot_ps(_mm_castsi128_ps(clear), extra));
        }
        const __m128 g = _mm_add_ps(_mm_set1_ps(cost), c);
        const __m128 to_goal = length(_mm_sub_ps(x, goal_x), _mm_sub_ps(y, goal_y), _mm_sub_ps(z, goal_z));
        const __m128 to_start =
            length(_mm_sub_ps(x, start_x), _mm_sub_ps(y, start_y), _mm_sub_ps(z, start_z));
        const __m128 ratio =
            _mm_and_ps(_mm_cmpgt_ps(to_start, _mm_setzero_ps()), _mm_div_ps(to_goal, to_start));
        _mm_store_ps(out.g, g);
        _mm_store_ps(out.key, _mm_add_ps(g, _mm_mul_ps(_mm_mul_ps(g, greed_), ratio)));
    }

  private:
    static __m128 length(__m128 dx, __m128 dy, __m128 dz) {
        return _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    }
    __m128 goal_x, goal_y, goal_z, start_x, start_y, start_z;
    __m128 greed_;
    __m128i required_, forbidden_;
    bool masked_;
};
#else
class Side_key_maker {
  public:
    Side_key_maker(const Map_face& goal_face, const Map_face& start_face, float greed, unsigned required,
                   unsigned forbidden)
        : goal(goal_face.centre), start(start_face.centre), greed_(greed), required_(required),
          forbidden_(forbidden) {}

    static unsigned fresh_sides(const Map_face& face, int face_id, const Map_search_mark* marks,
                                std::uint32_t generation, int beyond[4]) {
        unsigned fresh = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = face.neighbours[i];
            beyond[i] = h < 0 ? face_id : h;
            fresh |= static_cast<unsigned>(marks[beyond[i]].stamp <= generation) << i;
        }
        return fresh;
    }

    void operator()(const Map_face* faces, const Map_face& face, const int neighbours[4], float cost,
                    Side_keys& out) const {
        out.passable = 0;
        for (int i = 0; i < 4; ++i) {
            const Map_face& next = faces[neighbours[i]];
            float c = face.edge_costs[i];
            out.passable |= static_cast<unsigned>(!(c > 1000.0f)) << i;
            const auto code = static_cast<unsigned>(next.terrain);
            if ((code & required_) != required_) c += 10000.0f;
            if (code & forbidden_) c += 10000.0f;
            const float g = cost + c;
            const float to_goal = distance(next.centre, goal);
            const float to_start = distance(next.centre, start);
            const float ratio = to_start > 0.0f ? to_goal / to_start : 0.0f;
            out.g[i] = g;
            out.key[i] = g + g * greed_ * ratio;
        }
    }

  private:
    static float distance(const float* a, const float* b) {
        const float dx = a[0] - b[0];
        const float dy = a[1] - b[1];
        const float dz = a[2] - b[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const float* goal;
    const float* start;
    float greed_;
    unsigned required_, forbidden_;
};
#endif

} // namespace

int Map_mesh::compute_edge_costs(int class_mask, int water_class, int blocked_class) {
    const qorManifold& m = *manifold;
    for (int f = 0; f < face_count(); ++f) {
        const Manifold_face& face = m.faces[static_cast<std::size_t>(f)];
        Map_face& nav = faces[static_cast<std::size_t>(f)];
        const int own = nav.terrain & class_mask;
        nav.centre[0] = face.centre.x;
        nav.centre[1] = face.centre.y;
        nav.centre[2] = face.centre.z;
        for (int k = 0; k < 4; ++k)
            nav.neighbours[k] =
                k < side_count(face) && valid_face(face.neighbours[k]) ? face.neighbours[k] : -1;
        for (int k = 0; k < side_count(face); ++k) {
            const int h = face.neighbours[k];
            if (!valid_face(h)) continue;
            const int other = faces[static_cast<std::size_t>(h)].terrain & class_mask;
            const bool blocked = own == blocked_class || other == blocked_class ||
                                 ((own == water_class) != (other == water_class));
            nav.edge_costs[k] = blocked
                                    ? impassable_cost
                                    : distance_3d(face.centre, m.faces[static_cast<std::size_t>(h)].centre);
        }
    }
    return face_count();
}

void Map_mesh::build_regions(int class_mask, int water_class, int bridge_code) {
    const qorManifold& m = *manifold;
    const int n = face_count();
    for (Map_face& face : faces)
        face.region = face.bridge_region_a = face.bridge_region_b = -1;
    // Regions are numbered in the order they appear and merge into the older one; a union-find over
    // those numbers, ranked at the end, gives the same ids as renumbering at every merge.
    std::vector<std::int32_t> parent;
    auto root = [&parent](int r) {
        while (parent[static_cast<std::size_t>(r)] != r) {
            parent[static_cast<std::size_t>(r)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(r)])];
            r = parent[static_cast<std::size_t>(r)];
        }
        return r;
    };
    auto is_bridge = [&](int f) { return faces[static_cast<std::size_t>(f)].terrain == bridge_code; };
    auto is_water = [&](int f) {
        return (faces[static_cast<std::size_t>(f)].terrain & class_mask) == water_class;
    };
    std::vector<std::int32_t> work;
    std::vector<std::int32_t> chain;
    std::vector<std::uint32_t> chain_mark(static_cast<std::size_t>(n), 0);
    std::uint32_t chain_serial = 0;
    // The region of the first face beyond the chain of bridges from bridge_face that has one and the
    // given water state; -1 for none.
    auto region_beyond_bridges = [&](int bridge_face, bool water) {
        ++chain_serial;
        chain.clear();
        chain.push_back(bridge_face);
        chain_mark[static_cast<std::size_t>(bridge_face)] = chain_serial;
        while (!chain.empty()) {
            const int b = chain.back();
            chain.pop_back();
            const Manifold_face& face = m.faces[static_cast<std::size_t>(b)];
            for (int k = 0; k < side_count(face); ++k) {
                const int h = face.neighbours[k];
                if (!valid_face(h) || chain_mark[static_cast<std::size_t>(h)] == chain_serial) continue;
                if (is_bridge(h)) {
                    chain_mark[static_cast<std::size_t>(h)] = chain_serial;
                    chain.push_back(h);
                } else if (faces[static_cast<std::size_t>(h)].region >= 0 && is_water(h) == water) {
                    return root(faces[static_cast<std::size_t>(h)].region);
                }
            }
        }
        return -1;
    };
    int next_face = 0;
    while (true) {
        int f;
        if (!work.empty()) {
            f = work.back();
            work.pop_back();
        } else {
            while (next_face < n && faces[static_cast<std::size_t>(next_face)].region != -1)
                ++next_face;
            if (next_face >= n) break;
            f = next_face;
        }
        Map_face& nav = faces[static_cast<std::size_t>(f)];
        if (nav.region != -1) continue;
        const Manifold_face& face = m.faces[static_cast<std::size_t>(f)];
        if (nav.terrain == bridge_code) {
            nav.region = bridge_region;
            for (int k = 0; k < side_count(face); ++k) {
                const int h = face.neighbours[k];
                if (valid_face(h) && faces[static_cast<std::size_t>(h)].region == -1) work.push_back(h);
            }
            continue;
        }
        const bool water = is_water(f);
        int r = -1;
        for (int k = 0; k < side_count(face); ++k) {
            const int a = face.neighbours[k];
            if (!valid_face(a)) continue;
            const bool bridge = is_bridge(a);
            int v = bridge ? region_beyond_bridges(a, water) : -1;
            if (nav.edge_costs[k] < impassable_cost || bridge) {
                const int a_region = faces[static_cast<std::size_t>(a)].region;
                if (v == -1 && !bridge && a_region >= 0) v = root(a_region);
                if (a_region == -1) work.push_back(a);
            }
            if (v < 0) continue;
            if (r < 0) {
                r = v;
            } else if (root(r) != v) {
                const int keep = std::min(root(r), v);
                const int drop = std::max(root(r), v);
                parent[static_cast<std::size_t>(drop)] = keep;
                r = keep;
            }
        }
        if (r < 0) {
            r = static_cast<int>(parent.size());
            parent.push_back(r);
        }
        nav.region = r;
    }
    // Rank the surviving regions by their first number.
    std::vector<std::int32_t> rank(parent.size(), -1);
    int live = 0;
    for (std::size_t r = 0; r < parent.size(); ++r)
        if (parent[r] == static_cast<std::int32_t>(r)) rank[r] = live++;
    for (Map_face& face : faces)
        if (face.region >= 0 && face.region != bridge_region)
            face.region = rank[static_cast<std::size_t>(root(face.region))];
    // The regions around each chain of bridges.
    for (int i = 0; i < n; ++i) {
        Map_face& bridge = faces[static_cast<std::size_t>(i)];
        if (bridge.terrain != bridge_code) continue;
        ++chain_serial;
        chain.clear();
        chain.push_back(i);
        chain_mark[static_cast<std::size_t>(i)] = chain_serial;
        bool done = false;
        while (!chain.empty() && !done) {
            const int b = chain.back();
            chain.pop_back();
            const Manifold_face& face = m.faces[static_cast<std::size_t>(b)];
            for (int k = 0; k < side_count(face) && !done; ++k) {
                const int h = face.neighbours[k];
                if (!valid_face(h) || chain_mark[static_cast<std::size_t>(h)] == chain_serial) continue;
                chain_mark[static_cast<std::size_t>(h)] = chain_serial;
                if (is_bridge(h)) {
                    chain.push_back(h);
                    continue;
                }
                const int region = faces[static_cast<std::size_t>(h)].region;
                if (bridge.bridge_region_a == -1) {
                    bridge.bridge_region_a = region;
                } else if (region != bridge.bridge_region_a) {
                    bridge.bridge_region_b = region;
                    done = true;
                }
            }
        }
    }
}

bool Map_mesh::faces_connected(int face_a, int face_b, bool allow_bridges) const {
    if (!valid_face(face_a) || !valid_face(face_b)) return false;
    const Map_face& a = faces[static_cast<std::size_t>(face_a)];
    const Map_face& b = faces[static_cast<std::size_t>(face_b)];
    int a1 = a.region, a2 = -1;
    if (allow_bridges && a1 == bridge_region) {
        a1 = a.bridge_region_a;
        a2 = a.bridge_region_b;
    }
    int b1 = b.region, b2 = -2;
    if (allow_bridges && b1 == bridge_region) {
        b1 = b.bridge_region_a;
        b2 = b.bridge_region_b >= 0 ? b.bridge_region_b : -2;
    }
    return a1 == b1 || a1 == b2 || a2 == b1 || a2 == b2;
}

bool Map_mesh::find_map_path(int start, int goal, std::int32_t* nodes_out, float* points_out, int& count_out,
                             unsigned required_mask, unsigned forbidden_mask, bool exact) {
    count_out = 0;
    if (!manifold || !valid_face(start) || !valid_face(goal)) return false;
    const qorManifold& m = *manifold;
    // A face enters the open list at most once a search: room for all of them, allocated once. The
    // heap entries name their face; a face's cost so far waits in its mark.
    if (open_heap.size() < faces.size()) open_heap.resize(faces.size());
    if (search_marks.size() != faces.size()) search_marks.assign(faces.size(), {});
    Map_search_mark* marks = search_marks.data();
    const Map_face* face_data = faces.data();
    search_heap::Fixed open(open_heap.data(), search_heap::Later_key{});
    if (search_generation > generation_limit) {
        for (Map_search_mark& mark : search_marks)
            mark.stamp = 0;
        search_generation = 0;
    }
    search_generation += 3;
    const std::uint32_t generation = search_generation;
    marks[start] = {generation + 1, start, 0.0f};
    open.push({0.0f, start});
    bool goal_marked = start == goal;
    float expanded_cost = 0.0f;
    float last_priority = 0.0f;
    const float bound = exact ? 1000000.0f : 10000.0f;
    const float greed = 1.0f - (exact ? 0.8f : 0.25f);
    const Side_key_maker make_keys(face_data[goal], face_data[start], greed, required_mask, forbidden_mask);
    Side_keys keys;
    while (!goal_marked && !open.empty() && last_priority < bound) {
        // The face on top is worked on before the heap is put in order without it: its keys, long in
        // the making, do not wait for the heap's steps, nor are they undone by the heap's branches.
        const search_heap::Slot top = open.top();
        const int face = top.node;
        const float cost = marks[face].cost;
        last_priority = top.key;
        const Map_face& nav = face_data[face];
        // The sides whose neighbour this search has not reached yet, found without a branch a side.
        // Every face has four sides here; past its last one the neighbour is -1.
        alignas(16) int beyond[4];
        unsigned fresh = Side_key_maker::fresh_sides(nav, face, marks, generation, beyond);
        make_keys(face_data, nav, beyond, cost, keys);
        open.pop();
        bool opened = false;
        for (; fresh != 0; fresh &= fresh - 1) {
            const int i = __builtin_ctz(fresh);
            const int h = beyond[i];
            Map_search_mark& mark = marks[h];
            if (mark.stamp > generation) continue; // two sides onto one face: the first reached it
            // Marked before the cost is looked at: a face reached across an impassable side stays
            // reached for the rest of the search, and ends it when it is the goal.
            mark.stamp = generation + 1;
            mark.parent = face;
            goal_marked |= h == goal;
            if ((keys.passable >> i & 1u) == 0) continue;
            mark.cost = keys.g[i];
            open.push({keys.key[i], h});
            opened = true;
        }
        // Only an expansion that opened a face counts toward the answer.
        if (opened) expanded_cost = std::max(expanded_cost, cost);
        marks[face].stamp = generation + 2;
    }
    if (!goal_marked) return false;
    // Parents from the goal back to the start; the path keeps the faces nearest the start.
    walk_back.clear();
    int at = goal;
    walk_back.push_back(at);
    for (int step = 0; step < 8192 && at != start; ++step) {
        at = marks[at].parent;
        if (!valid_face(at)) break;
        walk_back.push_back(at);
    }
    const int total = static_cast<int>(walk_back.size());
    const int count = std::min(total, max_path_nodes);
    for (int j = 0; j < count; ++j)
        nodes_out[j] = walk_back[static_cast<std::size_t>(total - 1 - j)];
    // Waypoint j: where the path crosses from node j into node j + 1; the last the last node's centre.
    for (int j = 0; j + 1 < count; ++j) {
        const Manifold_face& face = m.faces[static_cast<std::size_t>(nodes_out[j])];
        int side = 0;
        for (int k = 0; k < side_count(face); ++k)
            if (face.neighbours[k] == nodes_out[j + 1]) {
                side = k;
                break;
            }
        const int e = face.edges[side];
        const qorVector p = e >= 0 && e < static_cast<int>(m.edges.size())
                                ? m.edges[static_cast<std::size_t>(e)].midpoint
                                : face.centre;
        points_out[4 * j] = p.x;
        points_out[4 * j + 1] = p.y;
        points_out[4 * j + 2] = p.z;
        points_out[4 * j + 3] = p.w;
    }
    const qorVector& last = m.faces[static_cast<std::size_t>(nodes_out[count - 1])].centre;
    points_out[4 * (count - 1)] = last.x;
    points_out[4 * (count - 1) + 1] = last.y;
    points_out[4 * (count - 1) + 2] = last.z;
    points_out[4 * (count - 1) + 3] = last.w;
    count_out = count;
    return expanded_cost < 10000.0f;
}

bool Map_mesh::straight_walk(int start_face, float x, float y, int goal_face, const float point[2],
                             unsigned required_mask, int max_faces) const {
    if (start_face < 0 || goal_face < 0 || !manifold) return false;
    if (!faces_connected(start_face, goal_face, true)) return false;
    const float ex = point[0] - x;
    const float ey = point[1] - y;
    if (ex * ex + ey * ey < 0.0001f) return true;
    const bool along_x = std::fabs(ex) >= 0.001f;
    const qorManifold& m = *manifold;
    int face = start_face;
    int crossed_edge = -1;
    for (int step = 0; step < max_faces && face != goal_face; ++step) {
        const Manifold_face& f = m.faces[static_cast<std::size_t>(face)];
        const int n = side_count(f);
        int taken = -1;
        int fallback = -1;
        for (int k = 0; k < n; ++k) {
            if (f.edges[k] == crossed_edge && crossed_edge >= 0) continue;
            const qorVector& a = m.vertices[static_cast<std::size_t>(f.vertices[k])].position;
            const qorVector& b = m.vertices[static_cast<std::size_t>(f.vertices[(k + 1) % n])].position;
            const float dx = b.x - a.x;
            const float dy = b.y - a.y;
            const float denominator = ex * dy - ey * dx;
            if (denominator == 0.0f) continue;
            const float s = ((a.x - x) * ey - (a.y - y) * ex) / denominator;
            const float ix = a.x + s * dx;
            const float iy = a.y + s * dy;
            const float t = along_x ? (ix - x) / ex : (iy - y) / ey;
            if (s < 0.07f || s > 0.93f) continue;
            if (t >= 0.0f && t <= 1.0f) {
                taken = k;
                break;
            }
            if (t >= -0.1f) fallback = k;
        }
        if (taken < 0) taken = fallback;
        if (taken < 0) break;
        const int next = f.neighbours[taken];
        if (!valid_face(next)) break;
        if (faces[static_cast<std::size_t>(face)].edge_costs[taken] > 100.0f) break;
        if ((static_cast<unsigned>(faces[static_cast<std::size_t>(next)].terrain) & required_mask) !=
            required_mask)
            break;
        crossed_edge = f.edges[taken];
        face = next;
    }
    return face == goal_face;
}

bool Party::request_path(const Game& game, int goal_face, const float point[2]) {
    if (path_nodes.size() < static_cast<std::size_t>(max_path_nodes)) {
        path_nodes.resize(max_path_nodes);
        path_points.resize(4 * max_path_nodes);
    }
    int count = 0;
    const bool found = map_mesh.find_map_path(current_face, goal_face, path_nodes.data(), path_points.data(),
                                              count, 0, 0, id == game.main_party_id);
    path_count = count;
    path_end_point[0] = point[0];
    path_end_point[1] = point[1];
    path_index = 0;
    return found;
}

void Party::advance_along_path(const Game& game) {
    const bool main = id == game.main_party_id;
    const bool on_last_node =
        path_count > 0 && current_face == path_nodes[static_cast<std::size_t>(path_count - 1)];
    if (!on_last_node) {
        if (current_face >= 0) {
            const int next = path_index + 1;
            float point[2];
            int node;
            if (next < path_count) {
                point[0] = path_points[4 * static_cast<std::size_t>(next)];
                point[1] = path_points[4 * static_cast<std::size_t>(next) + 1];
                node = path_nodes[static_cast<std::size_t>(next)];
            } else {
                point[0] = path_end_point[0];
                point[1] = path_end_point[1];
                node = path_goal_face_id;
            }
            const float dx = point[0] - position[0];
            const float dy = point[1] - position[1];
            if (dx * dx + dy * dy < (main ? 22500.0f : 900.0f) &&
                map_mesh.straight_walk(current_face, position[0], position[1], node, point, 0,
                                       main ? 200 : 10))
                ++path_index;
        }
        if (path_index < path_count) {
            for (int k = 0; k < 4; ++k)
                steer_point[k] = path_points[4 * static_cast<std::size_t>(path_index) + k];
            return;
        }
    }
    path_valid = 0;
    repath = 0;
}
