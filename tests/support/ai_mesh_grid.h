// A navigation mesh of square quads laid with the mesh's own calls, for the tests and benchmarks of
// the searches over it.
#pragma once

#include "qor/scene/AI_mesh.h"

#include <vector>

struct Ai_mesh_grid {
    AI_mesh& mesh;
    int columns = 0;
    int rows = 0;
    std::vector<AI_mesh_face*> faces; // by row, then column

    // columns x rows quads of size metres with their lower left corner at (x0, y0), height z, each
    // anticlockwise from its lower left corner: edge 0 below, 1 right, 2 above, 3 left.
    Ai_mesh_grid(AI_mesh& m, int c, int r, float size = 2.0f, float x0 = 0.0f, float y0 = 0.0f,
                 float z = 0.0f)
        : mesh(m), columns(c), rows(r) {
        std::vector<AI_mesh_vertex*> corner;
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= columns; ++i) {
                AI_mesh_vertex* v = mesh.new_vertex();
                v->position = {x0 + size * static_cast<float>(i), y0 + size * static_cast<float>(j), z, 0.0f};
                corner.push_back(v);
            }
        const auto at = [&](int i, int j) { return corner[static_cast<std::size_t>(j * (columns + 1) + i)]; };
        // Horizontal edges, then vertical ones; vertex a is the lower or left end.
        std::vector<AI_mesh_edge*> across, up;
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i < columns; ++i)
                across.push_back(new_edge(at(i, j), at(i + 1, j)));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i <= columns; ++i)
                up.push_back(new_edge(at(i, j), at(i, j + 1)));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                AI_mesh_vertex* c4[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                AI_mesh_edge* s4[4] = {across[static_cast<std::size_t>(j * columns + i)],
                                       up[static_cast<std::size_t>(j * (columns + 1) + i + 1)],
                                       across[static_cast<std::size_t>((j + 1) * columns + i)],
                                       up[static_cast<std::size_t>(j * (columns + 1) + i)]};
                faces.push_back(mesh.new_face(4, c4, s4));
            }
        mesh.update_derived_data();
    }

    AI_mesh_face* face(int column, int row) const {
        return faces[static_cast<std::size_t>(row * columns + column)];
    }
    // The edge that face (column, row) shares with its neighbour across side (0 below ... 3 left).
    AI_mesh_edge* side(int column, int row, int side_index) const {
        return face(column, row)->edges[side_index];
    }
    // Sets both directions' cost of an edge for the kind (0 on foot, 1 horseback).
    static void set_cost(AI_mesh_edge* edge, int kind, float cost) {
        edge->cost[0][kind] = cost;
        edge->cost[1][kind] = cost;
    }

  private:
    AI_mesh_edge* new_edge(AI_mesh_vertex* a, AI_mesh_vertex* b) {
        AI_mesh_edge* e = mesh.new_edge();
        e->vertex_a = a;
        e->vertex_b = b;
        return e;
    }
};
