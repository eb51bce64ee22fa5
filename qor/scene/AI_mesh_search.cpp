// Searches over the navigation mesh: the face near a point, the straight walk across faces, the
// best-first path search and the step-limited reach test. All of them share one stamp counter and
// the faces' one search mark, so that a mark left by one kind of search never reads as "visited" to
// another.
#include "qor/scene/AI_mesh.h"

#include "qor/scene/Search_heap.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float straight_walk_end_tolerance = 1e-4f; // of the walk's length

constexpr std::int32_t stamp_reset_above = 1000000000;
constexpr float blocked_cost = 1000000.0f;

float square_sum(float dx, float dy) {
    return dx * dx + dy * dy;
}

// The correctly rounded square root, as std::sqrt gives it, without the test for a negative argument
// that std::sqrt makes to set errno (a branch and a library call on every step of the path search).
float root(float x) {
#if defined(__SSE__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
#else
    return std::sqrt(x);
#endif
}

float planar_distance(const qorVector& a, const qorVector& b) {
    return root(square_sum(a.x - b.x, a.y - b.y));
}

float distance(const qorVector& a, const qorVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Heap orders: the smallest key on top (function objects, so that the heap operations inline them).
struct More_steps {
    bool operator()(const AI_open_entry& a, const AI_open_entry& b) const { return a.steps > b.steps; }
};
constexpr More_steps more_steps;

int side_count(const AI_mesh_face& face) {
    return std::clamp(face.num_vertices, 0, 4);
}

// What the path search reads for a side without a neighbour: a face it never enters.
const AI_mesh_face closed_face = [] {
    AI_mesh_face face;
    face.enabled = 0;
    return face;
}();

// The searches write their bookkeeping into faces the mesh owns, whoever hands them in.
AI_mesh_face* own(const AI_mesh_face* face) {
    return const_cast<AI_mesh_face*>(face);
}

} // namespace

bool AI_mesh_face::holds_point(const qorVector& p) const {
    return contains_xy(p) && std::fabs(p.z - plane_height(p.x, p.y)) < 1.5f;
}

std::int32_t AI_mesh::start_search() {
    if (search_stamp > stamp_reset_above) {
        for (AI_mesh_face* f = first_face(); f; f = f->next)
            f->search_mark = 0;
        search_stamp = 0;
    }
    search_stamp += 3;
    return search_stamp;
}

AI_open_entry* AI_mesh::prepare_open_list() {
    // A face enters the open list at most once a search: room for all of them, and no search
    // allocates again until the mesh grows.
    const auto faces_now = static_cast<std::size_t>(faces.count) + 1;
    if (open_list.size() < faces_now) {
        open_list.resize(faces_now);
        open_heap.resize(faces_now);
    }
    return open_list.data();
}

AI_mesh_face* AI_mesh::find_face_near(const qorVector& p, const AI_mesh_face* start, int depth_limit) {
    const std::int32_t mark = start_search() + 1;
    AI_mesh_face* result = nullptr;
    float best = 100000.0f;
    const auto search = [&](const auto& self, const AI_mesh_face* f, int depth) -> void {
        if (!f || result || f->num_vertices <= 0) return;
        for (int i = 0; i < side_count(*f) && !result; ++i) {
            AI_mesh_face* q = f->neighbours[i];
            if (!q || q->search_mark == mark) continue;
            q->search_mark = mark;
            if (q->contains_xy(p)) {
                const float x = std::fabs(p.z - q->plane_height(p.x, p.y));
                if (x < 1.5f && x < best) {
                    result = q;
                    best = x;
                }
            }
            if (!result && depth < depth_limit) self(self, q, depth + 1);
        }
    };
    search(search, start, 0);
    return result;
}

bool AI_mesh::is_straight_walk(const AI_mesh_face* start, const qorVector& s, const AI_mesh_face* goal,
                               const qorVector& t, int step_limit) {
    const float dx = t.x - s.x;
    const float dy = t.y - s.y;
    const float dz = t.z - s.z;
    if (dx * dx + dy * dy + dz * dz < 0.0001f) return true;
    const AI_mesh_face* face = start;
    const AI_mesh_edge* crossed = nullptr;
    for (int step = 0; face && step < step_limit; ++step) {
        int through = -1;
        bool ends_on_edge = false;
        for (int i = 0; i < side_count(*face) && through < 0; ++i) {
            if (face->edges[i] && face->edges[i] == crossed) continue;
            const AI_mesh_vertex* va = face->vertices[i];
            const AI_mesh_vertex* vb = face->vertices[(i + 1) % face->num_vertices];
            if (!va || !vb) continue;
            const qorVector& a = va->position;
            const float ex = vb->position.x - a.x;
            const float ey = vb->position.y - a.y;
            const float denominator = dx * ey - dy * ex;
            if (denominator == 0.0f) continue; // parallel: no crossing
            const float u = ((a.x - s.x) * dy - (a.y - s.y) * dx) / denominator;
            if (!(u >= 0.1f && u <= 0.9f)) continue;
            const float px = a.x + ex * u;
            const float py = a.y + ey * u;
            const float along = std::fabs(dx) < 1e-6f ? (py - s.y) / dy : (px - s.x) / dx;
            if (!(along >= 0.0f && along <= 1.0f + straight_walk_end_tolerance)) continue;
            through = i;
            ends_on_edge = along >= 1.0f - straight_walk_end_tolerance;
        }
        // A target on the edge lies in both faces (path slots sit on the edges they cross): the walk
        // has arrived whichever of the two the caller names.
        if (through >= 0 && ends_on_edge) return face == goal || face->neighbours[through] == goal;
        if (through < 0 || !face->neighbours[through]) break;
        crossed = face->edges[through];
        face = face->neighbours[through];
    }
    return face == goal;
}

bool AI_mesh::find_path(const AI_mesh_face* start, const AI_mesh_face* goal, const AI_mesh_face** out_faces,
                        Path_slot* out_slots, std::int32_t& out_count, std::int32_t& out_expansions,
                        int horseback, float lane) {
    const int k = horseback != 0 ? 1 : 0;
    const std::int32_t stamp = start_search();
    const std::int32_t opened_mark = stamp + 1;
    const std::int32_t expanded_mark = stamp + 2;
    AI_mesh_face* s = own(start);
    AI_mesh_face* g = own(goal);
    // Kept in registers: the stores into the faces could alias the goal as far as the compiler
    // knows, and every push would load it again.
    const float goal_x = g->centre.x;
    const float goal_y = g->centre.y;
    // The heap holds the keys and node numbers; the nodes (face and cost) stay where they were
    // written.
    AI_open_entry* nodes = prepare_open_list();
    search_heap::Fixed open(open_heap.data(), search_heap::Later_key{});
    s->search_mark = opened_mark;
    s->reached_from = s;
    nodes[0] = {s, 0.0f, 0};
    open.push({planar_distance(g->centre, s->centre), 0});
    std::int32_t opened = 1;
    std::int32_t staged = 0;
    std::int32_t expansions = 0;
    float current = 0.0f;
    while (g->search_mark <= stamp && !open.empty() && current < blocked_cost) {
        ++expansions;
        const AI_open_entry& entry = nodes[open.pop().node];
        AI_mesh_face* p = entry.face;
        current = entry.cost;
        const int sides = side_count(*p);
        const float from_x = p->centre.x;
        const float from_y = p->centre.y;
        // The neighbours and edges lie anywhere in the pools. Most faces that open are expanded
        // soon after: ask for the neighbours and edges of those opened a few steps ago (their links
        // were asked for when they opened) while this one is expanded.
        for (const std::int32_t ready = opened - 4; staged < ready; ++staged) {
            const AI_mesh_face* q = nodes[staged].face;
            for (int i = 0; i < 4; ++i) {
                __builtin_prefetch(q->neighbours[i]);
                __builtin_prefetch(q->edges[i]);
            }
        }
        // Which neighbours open, tested without a branch: a branch each would be a coin toss the
        // processor cannot predict. A missing side or neighbour reads the closed stand-in.
        unsigned opening = 0;
        for (int i = 0; i < 4; ++i) {
            const AI_mesh_face* n = p->neighbours[i];
            const AI_mesh_face* probe = i < sides && n ? n : &closed_face;
            opening |= static_cast<unsigned>((probe->enabled != 0) & (probe->search_mark <= stamp)) << i;
        }
        for (; opening != 0; opening &= opening - 1) {
            const int i = __builtin_ctz(opening);
            AI_mesh_face* n = p->neighbours[i];
            // A face listed twice opens once.
            if (n->search_mark > stamp) [[unlikely]]
                continue;
            const float to_x = n->centre.x;
            const float to_y = n->centre.y;
            n->reached_from = p;
            n->search_mark = opened_mark;
            float g_cost = current + root(square_sum(from_x - to_x, from_y - to_y));
            if (const AI_mesh_edge* e = p->edges[i]) g_cost += e->cost[e->faces[0] == n ? 0 : 1][k];
            __builtin_prefetch(n->neighbours);
            nodes[opened].face = n;
            nodes[opened].cost = g_cost;
            open.push({g_cost + root(square_sum(goal_x - to_x, goal_y - to_y)), opened});
            ++opened;
        }
        p->search_mark = expanded_mark;
    }
    out_expansions = expansions;
    if (g->search_mark <= stamp) {
        out_count = 0;
        return false;
    }
    // Every parent was set once in this search, so the chain ends at the start. A chain longer than
    // the path keeps the faces nearest the start.
    int chain = 1;
    for (const AI_mesh_face* f = g; f != s; f = f->reached_from)
        ++chain;
    const int count = std::min(chain, ai_path_limit);
    const AI_mesh_face* f = g;
    for (int skip = chain - count; skip > 0; --skip)
        f = f->reached_from;
    for (int j = count - 1; j >= 0; --j) {
        out_faces[j] = f;
        f = f->reached_from;
    }
    for (int j = 0; j < count; ++j) {
        const AI_mesh_face* previous = j == 0 ? s : out_faces[j - 1];
        int side = 0;
        for (int i = 0; i < side_count(*previous); ++i)
            if (previous->neighbours[i] == out_faces[j]) {
                side = i;
                break;
            }
        const AI_mesh_edge* e = previous->edges[side];
        Path_slot& slot = out_slots[j];
        slot.edge = e;
        if (e && e->vertex_a && e->vertex_b) {
            const qorVector& a = e->vertex_a->position;
            const qorVector& b = e->vertex_b->position;
            slot.x = a.x + (b.x - a.x) * lane;
            slot.y = a.y + (b.y - a.y) * lane;
            slot.z = a.z + (b.z - a.z) * lane;
        } else {
            slot.x = out_faces[j]->centre.x;
            slot.y = out_faces[j]->centre.y;
            slot.z = out_faces[j]->centre.z;
        }
    }
    for (int j = 0; j + 1 < count; ++j)
        out_slots[j] = out_slots[j + 1];
    const AI_mesh_face* last = out_faces[count - 1];
    out_slots[count - 1].x = last->centre.x;
    out_slots[count - 1].y = last->centre.y;
    out_slots[count - 1].z = last->centre.z;
    out_count = count;
    return true;
}

bool AI_mesh::is_reachable_within(const AI_mesh_face* start, const AI_mesh_face* goal, int step_limit) {
    const std::int32_t stamp = start_search();
    AI_mesh_face* s = own(start);
    const AI_mesh_face* g = goal;
    search_heap::Fixed open(prepare_open_list(), more_steps);
    s->search_mark = stamp + 1;
    s->reached_from = s;
    open.push({s, 0.0f, 0});
    float current = 0.0f;
    while (g->search_mark <= stamp && !open.empty() && current < blocked_cost) {
        const AI_open_entry entry = open.pop();
        AI_mesh_face* p = entry.face;
        current = entry.cost;
        if (entry.steps <= step_limit) {
            const float next = static_cast<float>(entry.steps + 1);
            for (int i = 0; i < side_count(*p); ++i) {
                AI_mesh_face* v = p->neighbours[i];
                if (!v || v->enabled == 0 || v->search_mark > stamp) continue;
                v->reached_from = p;
                v->search_mark = stamp + 1;
                const float key =
                    next + distance(v->centre, g->centre) / distance(v->centre, s->centre) * next * 0.7f;
                open.push({v, key, entry.steps + 1});
            }
        }
        p->search_mark = stamp + 2;
    }
    return g->search_mark > stamp;
}
