/*
 * Builds a polygon mesh of faces with up to four corners, works out which faces touch along their
 * sides, and provides a fixed-size store for quads. Faces go in first; build_adjacency then
 * derives edges, neighbours, centres, normals, areas and bounds from the vertex and face lists, so
 * it has to run again after those lists change. Links between faces, edges and vertices are
 * indices, with -1 for no edge or neighbour. The quad store is separate and constructs its
 * elements one by one in a single allocation.
 */
#include "qor/scene/qorManifold.h"

#include "qor/render/Render_hooks.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>

namespace {

// The direction follows the corner order: (0,0,0), (0,0,1), (1,0,0) gives (0,1,0), and swapping
// the last two gives (0,-1,0).
qorVector plane_normal(const qorVector& c0, const qorVector& c1, const qorVector& c2) {
    qorVector n = cross_product(c1.subtract(c0), c2.subtract(c0));
    n.normalize();
    return n;
}

} // namespace

// Each corner gets a new vertex, even where an earlier face has one at the same position. As
// build_adjacency matches sides by vertex index, faces added here become neighbours only once
// their indices are merged. Returns the index of the new face.
int qorManifold::add_face(int corner_count, const qorVector* corners) {
    Manifold_face face;
    // A face has room for four corners.
    corner_count = corner_count < 0 ? 0 : (corner_count > 4 ? 4 : corner_count);
    face.corner_count = corner_count;
    // Fewer than three corners span no plane, so the normal falls back to +y.
    const qorVector n =
        corner_count >= 3 ? plane_normal(corners[0], corners[1], corners[2]) : qorVector{0, 1, 0, 0};
    for (int i = 0; i < corner_count; ++i) {
        Manifold_vertex v;
        v.position = corners[i];
        v.normal = n;
        // Taken before the push, so the size is the index the new vertex will get.
        face.vertices[i] = static_cast<std::int32_t>(vertices.size());
        vertices.push_back(v);
    }
    faces.push_back(face);
    return static_cast<int>(faces.size()) - 1;
}

void qorManifold::build_adjacency() {
    // A second pass starts over rather than doubling the edges.
    edges.clear();
    std::size_t corners = 0;
    for (Manifold_face& face : faces) {
        // All four slots are reset, so a triangle's unused fourth stays -1 and the side weight
        // pass below skips it.
        for (int k = 0; k < 4; ++k)
            face.edges[k] = face.neighbours[k] = -1;
        corners += static_cast<std::size_t>(std::clamp(face.corner_count, 0, 4));
    }
    // No more edges than sides; only the used part of the reserve is ever touched.
    edges.reserve(corners);
    // The edges each vertex ends, in the order they were made: a chain through the edges rather
    // than a fixed table per vertex, which on a large ground would be megabytes cleared for nothing.
    struct Vertex_edges {
        std::int32_t count = 0;
        std::int32_t first = -1;
        std::int32_t last = -1;
    };
    std::vector<Vertex_edges> lists(vertices.size());
    // Runs parallel to edges: entry e is the next edge ending at the same vertex as edge e, or -1
    // at the end of the chain.
    std::vector<std::int32_t> next_at_vertex;
    next_at_vertex.reserve(corners);
    bool warned = false;
    const int vertex_count = static_cast<int>(vertices.size());
    auto valid_vertex = [&](int v) { return v >= 0 && v < vertex_count; };
    for (std::size_t f = 0; f < faces.size(); ++f) {
        Manifold_face& face = faces[f];
        const int n = face.corner_count < 4 ? face.corner_count : 4;
        for (int k = 0; k < n; ++k) {
            const int a = face.vertices[k];
            const int b = face.vertices[(k + 1) % n];
            if (!valid_vertex(a) || !valid_vertex(b)) continue;
            bool found = false;
            // Two faces wound the same way run along a shared side in opposite directions, so side
            // a to b looks for an edge b to a among those ending at a. With faces (0,1,2) and
            // (2,1,3), the first files edge 1 to 2 under vertex 2; the second's side 2 to 1 walks
            // that chain and joins it.
            for (std::int32_t e = lists[a].first; e >= 0; e = next_at_vertex[e]) {
                Manifold_edge& edge = edges[e];
                // The second test rejects edges that start and end at one vertex, so a collapsed
                // side is not joined to another.
                if (edge.first_vertex != b || edge.second_vertex == b) continue;
                face.edges[k] = e;
                edge.second_face = static_cast<std::int32_t>(f);
                // A third face on the edge replaces second_face, while the count stays at 2.
                if (++edge.face_count > 2) edge.face_count = 2;
                found = true;
            }
            if (found) continue;
            Vertex_edges& at_b = lists[b];
            // A side refused here keeps edge -1 and so ends up without a neighbour. The message
            // appears once per call, however many sides are refused.
            if (at_b.count >= manifold_vertex_edge_capacity) {
                if (!warned)
                    message_log().post_game_message(
                        "WARNING: neighbour faces exceeds the maximum in manifold", 0xFFFF8888u);
                warned = true;
                continue;
            }
            Manifold_edge& edge = edges.emplace_back();
            edge.face_count = 1;
            edge.first_face = static_cast<std::int32_t>(f);
            edge.second_face = -1;
            edge.first_vertex = a;
            edge.second_vertex = b;
            const auto index = static_cast<std::int32_t>(edges.size() - 1);
            face.edges[k] = index;
            next_at_vertex.push_back(-1);
            if (at_b.last >= 0)
                next_at_vertex[static_cast<std::size_t>(at_b.last)] = index;
            else
                at_b.first = index;
            at_b.last = index;
            ++at_b.count;
        }
    }
    // Only sides with two valid vertices made edges, so these indices need no further check.
    for (Manifold_edge& edge : edges) {
        edge.midpoint =
            vertices[edge.first_vertex].position.add(vertices[edge.second_vertex].position).scaled(0.5f);
    }
    // Neighbours, centre, normal and area of each face in one sweep over the faces.
    for (std::size_t f = 0; f < faces.size(); ++f) {
        Manifold_face& face = faces[f];
        const int n = face.corner_count < 4 ? face.corner_count : 4;
        for (int k = 0; k < n; ++k) {
            const int e = face.edges[k];
            if (e < 0 || e >= static_cast<int>(edges.size())) {
                face.neighbours[k] = -1;
                continue;
            }
            const Manifold_edge& edge = edges[e];
            // On an open side second_face is still -1, which becomes the neighbour.
            face.neighbours[k] =
                edge.first_face != static_cast<std::int32_t>(f) ? edge.first_face : edge.second_face;
        }
        bool corners_valid = n > 0;
        for (int i = 0; i < n; ++i)
            corners_valid = corners_valid && valid_vertex(face.vertices[i]);
        // A face with an invalid vertex index keeps its previous centre, normal and area.
        if (corners_valid) {
            qorVector centre;
            for (int i = 0; i < n; ++i)
                centre.add_in_place(vertices[face.vertices[i]].position);
            face.centre = centre.scaled(1.0f / static_cast<float>(n));
        }
        if (face.corner_count >= 3 && corners_valid) {
            const qorVector& c0 = vertices[face.vertices[0]].position;
            const qorVector& c1 = vertices[face.vertices[1]].position;
            const qorVector& c2 = vertices[face.vertices[2]].position;
            const qorVector cross = cross_product(c1.subtract(c0), c2.subtract(c0));
            // The unnormalized cross product is kept apart because its length is twice the
            // triangle's area.
            face.normal = cross;
            face.normal.normalize();
            face.area = 0.5f * cross.length();
            // The quad is split along corners 0 and 2: a 2 by 2 square adds 2 and 2 to give 4. The
            // normal comes from the first triangle alone, even if the quad is bent.
            if (face.corner_count == 4) {
                const qorVector& c3 = vertices[face.vertices[3]].position;
                face.area += 0.5f * cross_product(c2.subtract(c0), c3.subtract(c0)).length();
            }
        }
        // Sides without a neighbour keep the weight they had.
        for (int k = 0; k < 4; ++k)
            if (face.neighbours[k] != -1) face.side_weights[k] = 1.0f;
    }
    compute_bounds();
}

// Covers every vertex, including those no face uses. With no vertices the previous bounds remain.
void qorManifold::compute_bounds() {
    if (vertices.empty()) return;
    bounds_min = bounds_max = vertices[0].position;
    for (const Manifold_vertex& v : vertices) {
        bounds_min.x = std::fmin(bounds_min.x, v.position.x);
        bounds_min.y = std::fmin(bounds_min.y, v.position.y);
        bounds_min.z = std::fmin(bounds_min.z, v.position.z);
        bounds_max.x = std::fmax(bounds_max.x, v.position.x);
        bounds_max.y = std::fmax(bounds_max.y, v.position.y);
        bounds_max.z = std::fmax(bounds_max.z, v.position.z);
    }
}

// Face indices handed out earlier no longer refer to anything; the bounds are left as they were.
void qorManifold::destroy() {
    vertices = {};
    faces = {};
    edges = {};
    extra = {};
}

// Reserves raw memory only; no quad exists until add constructs it.
Face_part_block::Face_part_block(std::size_t count) : capacity(count) {
    if (count > 0) first = static_cast<qorQuad*>(allocate_bulk(count * sizeof(qorQuad)));
}

// Only the first used slots hold constructed quads, so only those are destroyed before the whole
// block is released.
Face_part_block::~Face_part_block() {
    for (std::size_t i = 0; i < used; ++i)
        first[i].~qorQuad();
    release_bulk(first, capacity * sizeof(qorQuad));
}

// Returns null when full. The block never grows or moves, so pointers already handed out stay
// valid for its lifetime.
qorQuad* Face_part_block::add() {
    if (used >= capacity) return nullptr;
    return new (first + used++) qorQuad;
}

// std::less orders unrelated pointers consistently, which the built-in comparison does not
// guarantee. Only the constructed range counts: with 3 of 10 slots used, an address in the fourth
// is not held.
bool Face_part_block::holds(const qorBody_part* part) const {
    const std::less<const void*> before;
    const void* p = part;
    return used > 0 && !before(p, first) && before(p, first + used);
}
