// The navigation mesh built from the terrain's height grid, and the three debug meshes that show it.
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The grid lies this far above the ground; cut faces and split edges are measured against it.
constexpr float walk_height = 0.25f;
// A sampled point may lie up to 0.48 above or below the walking height before its quad counts as
// leaving the ground, so between 0.23 under the terrain and 0.73 over it.
constexpr float face_tolerance = 0.48f;
constexpr float edge_tolerance = 0.6f;

float ground(const Terrain_height_grid& grid, float x, float y) {
    return grid.sample(x, y);
}

// Whether the quad runs through the ground: its centre and 14 weighted means of its corners are
// measured against the ground under them.
bool quad_leaves_ground(const AI_mesh_face& face, const Terrain_height_grid& grid) {
    // The corners are read through the face's vertices, so the test sees their present heights. It
    // reads four of them, so the caller checks for a quad first.
    const qorVector* p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = &face.vertices[k]->position;
    // The difference counts both ways: a quad hanging over a dip fails just like one buried in a
    // hill.
    const auto off = [&grid](const qorVector& s) {
        return std::fabs(s.z - walk_height - ground(grid, s.x, s.y)) > face_tolerance;
    };
    qorVector centre = p[0]->add(*p[1]).add(*p[2]).add(*p[3]).scaled(0.25f);
    if (off(centre)) return true;
    // The pairs (a, b) give 2 + 3 + 4 + 5 = 14 samples. On a unit square they lie between 1/3 and
    // 2/3 across, so ground that rises only near a side goes unnoticed here and is left to the
    // edge pass of build_from_terrain.
    for (int a = 1; a <= 4; ++a)
        for (int b = a; b >= 0; --b) {
            qorVector sum;
            float total = 0.0f;
            for (int k = 1; k <= 4; ++k) {
                // Corners count from 1, so b = 0 matches none of them. For a = 2, b = 0 the
                // weights are 1, 2, 1, 1 with total 5; for a = b = 1 they are 3, 1, 1, 1 with
                // total 6; for a = 3, b = 1 they are 2, 1, 2, 1, also 6.
                const float w = k == a && k == b ? 3.0f : (k == a || k == b) ? 2.0f : 1.0f;
                sum.add_in_place(p[k - 1]->scaled(w));
                total += w;
            }
            if (off(sum.scaled(1.0f / total))) return true;
        }
    return false;
}

// Has to come after the last vertex is added, because the box covers only what the mesh holds at
// that moment.
void finish_debug_mesh(qorMesh& mesh) {
    // The box that the view test of the entity showing it reads.
    mesh.compute_bounding_box();
    mesh.draw_state.vertex_dynamic = 1;
    mesh.draw_state.index_dynamic = 1;
    mesh.mark_dirty();
}

// Whether count more vertices still have 16-bit indices.
bool room_for(const qorMesh& mesh, int count) {
    return static_cast<int>(mesh.vertices.size()) + count <= max_mesh_vertices;
}

// A vertex of its own at each point, all with one colour; answers the first one's index.
int add_points(qorMesh& mesh, const qorVector* points, int count, float u, float v, std::uint32_t colour) {
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    // Taken before anything is added, so callers can number their triangles from it.
    const int first = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i < count; ++i)
        mesh.add_vertex(mesh.add_position(points[i]), u, v, colour, up, 0.0f);
    return first;
}

// The colour and size factor of a vertex or edge mark: picked out only while its kind is edited.
struct Mark_style {
    std::uint32_t colour;
    float k;
};

Mark_style mark_style(bool editing_kind, bool selected, std::uint32_t dim, std::uint32_t plain) {
    // While another kind is edited the selected flag has no effect, and selected and unselected
    // marks look the same.
    if (!editing_kind) return {dim, 1.0f};
    return selected ? Mark_style{0xaaff5555u, 2.0f} : Mark_style{plain, 1.4f};
}

// The points as vertices of their own, and the triangles over them.
template <int Points, int Triangles>
void add_mark(qorMesh& mesh, const qorVector (&points)[Points], const int (&triangles)[Triangles][3],
              std::uint32_t colour) {
    // Triangle corners count from the mark's own first point: with 8 vertices already in the mesh,
    // {0, 1, 3} becomes 8, 9, 11.
    const int b = add_points(mesh, points, Points, 0.0f, 0.0f, colour);
    for (const auto& t : triangles)
        mesh.add_face(b + t[0], b + t[1], b + t[2]);
}

} // namespace

// ---- build from the terrain

void AI_mesh::build_from_terrain(const Terrain_height_grid& grid, int step) {
    build_step = step;
    // The old mesh goes before the arguments are checked, so a step or grid that is refused leaves
    // an empty mesh. The check on step also keeps the divisions below from dividing by zero.
    clear();
    if (step < 1) return;
    // Four cells stay free at the low side and at least four at the high side. With 64 columns and
    // step 4, n is 56 / 4 = 14, and the vertices stand at columns 4, 8, up to 56.
    const int n = (grid.columns - 8) / step;
    const int m = (grid.rows - 8) / step;
    // A grid under 8 cells wide can give a negative count, which would turn into a huge size in
    // the vectors below. A single row or column passes, giving vertices and edges but no faces.
    if (n < 1 || m < 1) return;
    const float c = grid.cell_size;
    // Row by row, so vertex (i, j) is at i * n + j. The table is needed only while edges and faces
    // are being joined up.
    std::vector<AI_mesh_vertex*> at(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            AI_mesh_vertex* v = new_vertex();
            const float x = grid.origin_x + static_cast<float>(j * step + 4) * c;
            const float y = grid.origin_y + static_cast<float>(i * step + 4) * c;
            v->position = {x, y, ground(grid, x, y) + walk_height, 0.0f};
            at[static_cast<std::size_t>(i) * n + j] = v;
        }
    const auto vertex = [&](int i, int j) { return at[static_cast<std::size_t>(i) * n + j]; };
    // A row of n vertices has n - 1 edges along x, and there are m - 1 rows of edges along y. A 3
    // by 3 grid gets 6 of each.
    std::vector<AI_mesh_edge*> along_x(static_cast<std::size_t>(m) * static_cast<std::size_t>(n - 1));
    std::vector<AI_mesh_edge*> along_y(static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(n));
    const auto join = [this](AI_mesh_vertex* a, AI_mesh_vertex* b) {
        AI_mesh_edge* e = new_edge();
        e->vertex_a = a;
        e->vertex_b = b;
        return e;
    };
    // All edges exist before the first face, so two neighbouring quads receive the same edge
    // object rather than one each.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j + 1 < n; ++j)
            along_x[static_cast<std::size_t>(i) * (n - 1) + j] = join(vertex(i, j), vertex(i, j + 1));
    for (int i = 0; i + 1 < m; ++i)
        for (int j = 0; j < n; ++j)
            along_y[static_cast<std::size_t>(i) * n + j] = join(vertex(i, j), vertex(i + 1, j));
    const auto x_edge = [&](int i, int j) { return along_x[static_cast<std::size_t>(i) * (n - 1) + j]; };
    const auto y_edge = [&](int i, int j) { return along_y[static_cast<std::size_t>(i) * n + j]; };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < m; ++i) {
            // The corners run round the quad, and side k joins corner k to corner k + 1, the last
            // one closing back to corner 0. split_face_diagonal and split_edge depend on this
            // pairing.
            AI_mesh_vertex* const corners[4] = {vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1),
                                                vertex(i + 1, j)};
            AI_mesh_edge* const sides[4] = {x_edge(i, j), y_edge(i, j + 1), x_edge(i + 1, j), y_edge(i, j)};
            new_face(4, corners, sides);
        }

    // Quads that run through a hill become four triangles round a centre on the ground. The pass
    // makes only triangles, which it skips.
    for (AI_mesh_face* face = first_face(); face; face = face->next) {
        if (face->num_vertices != 4 || !quad_leaves_ground(*face, grid)) continue;
        const AI_mesh_vertex* first = face->vertices[0];
        const AI_mesh_vertex* other = nullptr;
        // Finds the opposite corner by position: neighbouring corners share x or y, so only the
        // one across differs in both by more than 0.1. If there is none, the quad stays whole.
        for (int k = 1; k < 4 && !other; ++k) {
            const qorVector& p = face->vertices[k]->position;
            if (std::fabs(p.x - first->position.x) > 0.1f && std::fabs(p.y - first->position.y) > 0.1f)
                other = face->vertices[k];
        }
        if (!other || !split_face_diagonal(face, first, other)) continue;
        // The diagonal is the newest edge, hence the list's tail. It must be fetched before
        // split_edge, which adds further edges behind it.
        AI_mesh_edge* diagonal = static_cast<AI_mesh_edge*>(edges.tail);
        // The diagonal borders two triangles and each is cut in two, which makes the four.
        AI_mesh_vertex* centre = split_edge(diagonal, false);
        centre->position.z = ground(grid, centre->position.x, centre->position.y);
    }

    // Edges whose middle is far off the ground are split there, the new vertex put back above it.
    AI_mesh_edge* const last = static_cast<AI_mesh_edge*>(edges.tail);
    // Splitting appends the new halves and spokes behind last, so the walk ends before them and
    // measures each edge once, with no repeated refinement.
    for (AI_mesh_edge* e = first_edge(); e;) {
        AI_mesh_edge* const next = e->next;
        const qorVector mid = e->vertex_a->position.add(e->vertex_b->position).scaled(0.5f);
        const float height = ground(grid, mid.x, mid.y);
        // With ends at heights 10 and 12 over ground at 10, the middle is at 11 and the difference
        // 11 - 0.25 - 10 = 0.75 exceeds 0.6. The new vertex then goes to 10.25. A neighbouring
        // quad that was still whole becomes three triangles.
        if (std::fabs(mid.z - walk_height - height) > edge_tolerance) {
            AI_mesh_vertex* v = split_edge(e, false);
            v->position.z = height + walk_height;
        }
        if (e == last) break;
        e = next;
    }
}

// ---- debug meshes

void AI_mesh::build_vertex_debug_mesh(qorMesh& mesh) {
    mesh.clear_geometry();
    static const qorVector shape[4] = {{0.034f, 0.0154f, 0.2f, 0.0f},
                                       {-0.0602f, -0.148f, -0.0666f, 0.0f},
                                       {-0.0602f, 0.1786f, -0.0666f, 0.0f},
                                       {0.2226f, 0.0154f, -0.0666f, 0.0f}};
    // Once four more vertices would not fit, the loop ends and the remaining mesh vertices go
    // without a mark.
    for (const AI_mesh_vertex* v = first_vertex(); v && room_for(mesh, 4); v = v->next) {
        const Mark_style style =
            mark_style(selection_mode == ai_select_vertices, v->selected != 0, 0x77555577u, 0xaa4455ddu);
        qorVector points[4];
        for (int i = 0; i < 4; ++i)
            points[i] = v->position.add(shape[i].scaled(style.k));
        // Point 0 is the tip above the vertex; the first three triangles are the sides and the
        // last one is the base.
        static const int tetrahedron[4][3] = {{0, 1, 3}, {0, 3, 2}, {0, 2, 1}, {1, 2, 3}};
        add_mark(mesh, points, tetrahedron, style.colour);
    }
    finish_debug_mesh(mesh);
}

void AI_mesh::build_edge_debug_mesh(qorMesh& mesh) {
    mesh.clear_geometry();
    for (const AI_mesh_edge* e = first_edge(); e && room_for(mesh, 6); e = e->next) {
        // Edges can lack an end, for instance after paste found no vertex for it, and there is
        // then no line to draw.
        if (!e->vertex_a || !e->vertex_b) continue;
        const Mark_style style =
            mark_style(selection_mode == ai_select_edges, e->selected != 0, 0x77668866u, 0xaa66cc55u);
        const float k = style.k;
        const qorVector& a = e->vertex_a->position;
        qorVector d = e->vertex_b->position.subtract(a);
        const float length = d.length();
        d.normalize();
        // A level direction at right angles to the edge, so the mark never rolls sideways. For d =
        // (1, 0, 0), s is (0, -1, 0) and u comes out as (0, 0, 1), pointing up.
        qorVector s{d.y, -d.x, 0.0f, 0.0f};
        s.normalize();
        const qorVector u = cross_product(s, d);
        // The ridge runs 0.08 above the edge, the two lower rims 0.2 below it and 0.07 to either
        // side, all scaled by the mark's size factor.
        const qorVector top = u.scaled(0.08f * k);
        const qorVector left = s.scaled(-0.07f * k).add(u.scaled(-0.2f * k));
        const qorVector right = s.scaled(0.07f * k).add(u.scaled(-0.2f * k));
        // The mark stops 0.3 short of both ends, leaving room for the vertex marks: on an edge of
        // length 2 it runs from 0.3 to 1.7.
        const qorVector start = a.add(d.scaled(0.3f));
        const qorVector end = a.add(d.scaled(length - 0.3f));
        const qorVector points[6] = {start.add(top), start.add(left), start.add(right),
                                     end.add(top),   end.add(left),   end.add(right)};
        // The two upper sides of a prism, without bottom or ends.
        static const int roof[4][3] = {{0, 3, 4}, {0, 4, 1}, {0, 2, 3}, {2, 5, 3}};
        add_mark(mesh, points, roof, style.colour);
    }
    finish_debug_mesh(mesh);
}

void AI_mesh::build_face_debug_mesh(qorMesh& mesh) {
    // Looked up on the first build and kept in the member for later ones.
    if (!face_material) face_material = resource_manager.get_material("ui_font");
    mesh.set_material(face_material);
    mesh.clear_geometry();
    for (const AI_mesh_face* f = first_face(); f && room_for(mesh, 4); f = f->next) {
        const int n = f->num_vertices;
        if (n < 3 || n > 4) continue;
        qorVector centre;
        for (int i = 0; i < n; ++i)
            centre.add_in_place(f->vertices[i]->position);
        centre = centre.scaled(1.0f / static_cast<float>(n));
        qorVector pulled[4];
        for (int i = 0; i < n; ++i) {
            const qorVector& corner = f->vertices[i]->position;
            // Each corner moves 0.1 towards the centre, so a gap shows between adjoining faces and
            // their borders can be told apart.
            qorVector in = centre.subtract(corner);
            in.normalize();
            pulled[i] = corner.add(in.scaled(0.1f));
        }
        qorVector normal = cross_product(pulled[1].subtract(pulled[0]), pulled[2].subtract(pulled[0]));
        normal.normalize();
        float r = 0.9f, g = 0.9f, b = 0.9f, alpha = 0.45f;
        if (selection_mode == ai_select_faces) {
            r = 1.0f;
            g = f->selected ? 0.5f : 0.9f;
            b = 0.4f;
            alpha = 0.7f;
        }
        // The group tint multiplies the colour chosen above, so selection still shows through it.
        // Outside face selection, group 1 turns 0.9, 0.9, 0.9 into 1.35, 0.45, 4.5; components can
        // thus pass 1 before they are packed.
        if (f->group == 1) {
            r *= 1.5f;
            g *= 0.5f;
            b *= 5.0f;
        } else if (f->group == 2) {
            r *= 1.5f;
            g *= 1.5f;
            b *= 0.5f;
        }
        // Maps the cosine from -1..1 to 0..1, given a light direction of unit length. At 0.5 red
        // is scaled by 0.647, green by 0.5 and blue by 0.643; a face turned fully away loses its
        // green but keeps some red and blue.
        const float light = (dot_product(normal, light_direction) + 1.0f) / 2.0f;
        r *= light + (1.0f - light) * 0.294f;
        g *= light;
        b *= light + (1.0f - light) * 0.286f;
        const int base = add_points(mesh, pulled, n, 0.045f, 0.275f, pack_colour(r, g, b, alpha));
        // Each triangle is added in both windings, so the face can be seen from above and below. A
        // quad is a fan from its corner 0.
        mesh.add_face(base, base + 1, base + 2);
        mesh.add_face(base, base + 2, base + 1);
        if (n == 4) {
            mesh.add_face(base, base + 2, base + 3);
            mesh.add_face(base, base + 3, base + 2);
        }
    }
    finish_debug_mesh(mesh);
    // This refreshes the navigation mesh's own faces, not the debug mesh; the shading above used
    // normals worked out from the pulled corners.
    compute_face_normals();
}
