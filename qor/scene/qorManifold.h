// A polygon soup made into a connected surface: vertices, faces of three or four corners and the
// edges that join neighbouring faces. The scene keeps one for its static geometry; terrain pieces
// build their own with shared vertices.
#pragma once

#include "qor/core/qorVector.h"
#include "qor/scene/Bulk_memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class qorBody_part;
class qorQuad;

struct Manifold_vertex {
    qorVector position;
    qorVector normal;
    float light = 0.0f; // 0 until terrain lighting fills it
};

struct Manifold_face {
    std::int32_t corner_count = 0; // 3 or 4
    std::int32_t vertices[4] = {};
    std::int32_t edges[4] = {-1, -1, -1, -1}; // side k joins corner k and corner k + 1
    std::uint32_t flags = 0;                  // the flags of the face part made for it
    std::int32_t neighbours[4] = {-1, -1, -1, -1};
    float side_weights[4] = {}; // 1 where the side has a neighbour
    std::uint32_t words[3] = {};
    qorVector normal;
    float area = 0.0f;
    std::uint32_t word_2 = 0;
    std::uint32_t words_2[2] = {};
    qorVector centre;
    qorQuad* part = nullptr; // the body part the face came from
};

struct Manifold_edge {
    std::int32_t face_count = 1; // 1 or 2
    std::int32_t first_face = -1;
    std::int32_t second_face = -1;
    std::int32_t first_vertex = -1;
    std::int32_t second_vertex = -1;
    qorVector midpoint;
    std::uint32_t word = 0;
};

// Edges a vertex can list during the adjacency pass.
constexpr int manifold_vertex_edge_capacity = 32;

class qorManifold {
  public:
    std::vector<Manifold_vertex, Bulk_allocator<Manifold_vertex>> vertices;
    std::vector<Manifold_face, Bulk_allocator<Manifold_face>> faces;
    std::vector<Manifold_edge, Bulk_allocator<Manifold_edge>> edges;
    std::vector<std::uint32_t> extra; // freed with the manifold; the engine never fills it
    qorVector bounds_min;
    qorVector bounds_max;
    std::uint32_t word = 0;

    // One unshared vertex per corner (with the face's plane normal), then the face; answers its index.
    int add_face(int corner_count, const qorVector* corners);
    // Finds the edges, neighbours, centres, midpoints, normals, areas and bounds.
    void build_adjacency();
    void compute_bounds();
    void destroy();
};

// The face parts a scene makes for a manifold's faces, in one bulk block rather than one allocation
// per face.
class Face_part_block {
  public:
    explicit Face_part_block(std::size_t capacity);
    ~Face_part_block();
    Face_part_block(const Face_part_block&) = delete;
    Face_part_block& operator=(const Face_part_block&) = delete;

    // A new default face in the block; null once capacity faces were made.
    qorQuad* add();
    bool holds(const qorBody_part* part) const;
    std::size_t size() const { return used; }

  private:
    qorQuad* first = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
};
