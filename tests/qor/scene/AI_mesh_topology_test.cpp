// Editing the navigation mesh by hand: picking, the selection rules, deleting and the topology
// operations. Every operation is followed by the link check and a write that reads back.
#include "qor/core/qorFrame.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/AI_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Corner {
    float x, y, z;
};

// A mesh from a vertex table and faces given by vertex numbers (anticlockwise from above); the edges
// between consecutive corners are made once and shared.
struct Fixture {
    AI_mesh mesh;
    std::vector<AI_mesh_vertex*> v;

    Fixture(std::initializer_list<Corner> corners, std::initializer_list<std::vector<int>> faces)
        : Fixture(std::vector<Corner>(corners), std::vector<std::vector<int>>(faces)) {}
    Fixture(const std::vector<Corner>& corners, const std::vector<std::vector<int>>& faces) {
        for (const Corner& c : corners) {
            v.push_back(mesh.new_vertex());
            v.back()->position = {c.x, c.y, c.z, 0.0f};
        }
        for (const std::vector<int>& f : faces) {
            AI_mesh_vertex* c[4] = {};
            AI_mesh_edge* s[4] = {};
            const int n = static_cast<int>(f.size());
            for (int i = 0; i < n; ++i) {
                c[i] = v[static_cast<std::size_t>(f[static_cast<std::size_t>(i)])];
                AI_mesh_vertex* next = v[static_cast<std::size_t>(f[static_cast<std::size_t>((i + 1) % n)])];
                s[i] = mesh.edge_between(c[i], next);
                if (!s[i]) {
                    s[i] = mesh.new_edge();
                    s[i]->vertex_a = c[i];
                    s[i]->vertex_b = next;
                }
            }
            mesh.new_face(n, c, s);
        }
        mesh.update_derived_data();
    }
    AI_mesh_edge* edge(int a, int b) const { return mesh.edge_between(v[a], v[b]); }
    AI_mesh_face* face(int i) const {
        AI_mesh_face* f = mesh.first_face();
        while (f && i-- > 0)
            f = f->next;
        return f;
    }
};

std::string written(AI_mesh& mesh) {
    qorIO_text_stream out;
    mesh.write(out);
    return std::string(out.buffer.c_str(), static_cast<std::size_t>(out.buffer.length()));
}

// The links hold and the mesh's text form reads back to the same text.
void expect_sound(AI_mesh& mesh) {
    EXPECT_EQ(ai_mesh_link_error(mesh), "");
    qorIO_text_stream out;
    mesh.write(out);
    out.rewind();
    AI_mesh back;
    qorString error;
    ASSERT_TRUE(back.read(out, &error)) << error.c_str();
    EXPECT_EQ(written(back), written(mesh));
}

int faces_naming(const AI_mesh& mesh, const AI_mesh_vertex* v) {
    int count = 0;
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next)
        for (int k = 0; k < f->num_vertices; ++k)
            count += f->vertices[k] == v ? 1 : 0;
    return count;
}

// Two unit quads side by side: 0-1-4-3 and 1-2-5-4.
Fixture two_quads() {
    return Fixture({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                   {{0, 1, 4, 3}, {1, 2, 5, 4}});
}

// A 3 x 3 grid of unit quads; vertex (i, j) is number 4 j + i, face (i, j) number 3 j + i.
Fixture grid3() {
    std::vector<Corner> corners;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            corners.push_back({static_cast<float>(i), static_cast<float>(j), 0.0f});
    std::vector<std::vector<int>> faces;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            faces.push_back({4 * j + i, 4 * j + i + 1, 4 * j + i + 5, 4 * j + i + 4});
    return Fixture(corners, faces);
}

const qorVector down{0.0f, 0.0f, -1.0f, 0.0f};

qorVector above(float x, float y, float height) {
    return {x, y, height, 0.0f};
}

} // namespace

// ---- picking

TEST(AI_mesh_pick, VertexWithinATenthOfItsDistanceButNeverUnderTwentyCentimetres) {
    // A vertex at the origin; the ray looks straight down from the given height, off by the offset.
    struct Case {
        float height, offset;
        bool picked;
    } cases[] = {
        {10.0f, 0.9f, true}, {10.0f, 1.1f, false}, // 0.1 x 10 m
        {1.0f, 0.19f, true}, {1.0f, 0.21f, false}, // the distance is raised to 2 m
        {0.5f, 0.19f, true},
    };
    Fixture f({{0, 0, 0}}, {});
    for (const Case& c : cases)
        EXPECT_EQ(f.mesh.pick_vertex(above(c.offset, 0.0f, c.height), down) != nullptr, c.picked)
            << c.height << " " << c.offset;
    // Behind the start the distance to the start counts.
    EXPECT_EQ(f.mesh.pick_vertex(above(0, 0, -1), down), nullptr);
    EXPECT_EQ(f.mesh.pick_vertex(above(0, 0, -0.1f), down), f.v[0]);
}

TEST(AI_mesh_pick, TheSmallestConeRatioWinsTheFirstOnTies) {
    Fixture f({{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}}, {});
    EXPECT_EQ(f.mesh.pick_vertex(above(0.4f, 0, 10), down), f.v[1]);
    EXPECT_EQ(f.mesh.pick_vertex(above(0.05f, 0, 10), down), f.v[0]);
}

TEST(AI_mesh_pick, EdgeByTheClosestPointsOfRayAndSegment) {
    Fixture f = two_quads();
    // Over the middle of the shared edge 1-4, slightly off it.
    EXPECT_EQ(f.mesh.pick_edge(above(1.05f, 0.5f, 5), down), f.edge(1, 4));
    EXPECT_EQ(f.mesh.pick_edge(above(0.5f, 0.02f, 5), down), f.edge(0, 1));
    // The middle of a face is more than a tenth of the distance from every edge.
    EXPECT_EQ(f.mesh.pick_edge(above(0.5f, 0.5f, 1), down), nullptr);
    // Beside the segment's end the closest point is the end.
    EXPECT_EQ(f.mesh.pick_edge(above(3.0f, 0.0f, 5), down), nullptr);
}

TEST(AI_mesh_pick, FaceNearestAlongTheRayInsideItsEdges) {
    // A lower and an upper quad over the same ground.
    Fixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}},
              {{0, 1, 2, 3}, {4, 5, 6, 7}});
    EXPECT_EQ(f.mesh.pick_face(above(0.5f, 0.5f, 5), down), f.face(1));
    EXPECT_EQ(f.mesh.pick_face(above(0.5f, 0.5f, 1), down), f.face(0));
    EXPECT_EQ(f.mesh.pick_face(above(1.5f, 0.5f, 5), down), nullptr);
    // Both lie behind a ray looking up from below.
    EXPECT_EQ(f.mesh.pick_face(above(0.5f, 0.5f, -1), qorVector{0, 0, -1, 0}), nullptr);
    EXPECT_EQ(f.mesh.pick_face(above(0.5f, 0.5f, -1), qorVector{0, 0, 1, 0}), f.face(0));
}

// ---- marks and moving

TEST(AI_mesh_select, MarksFollowTheSelectionOfEachMode) {
    Fixture f = two_quads();
    f.v[0]->selected = 1;
    f.edge(1, 4)->selected = 1;
    f.face(1)->selected = 1;
    const auto marked = [&] {
        std::string s;
        for (const AI_mesh_vertex* v = f.mesh.first_vertex(); v; v = v->next)
            s += v->mark ? '1' : '0';
        return s;
    };
    ai_mesh_mark_selection(f.mesh, ai_select_vertices);
    EXPECT_EQ(marked(), "100000");
    ai_mesh_mark_selection(f.mesh, ai_select_edges);
    EXPECT_EQ(marked(), "010010");
    ai_mesh_mark_selection(f.mesh, ai_select_faces);
    EXPECT_EQ(marked(), "011011");
    f.mesh.mark_edges_of_selection(ai_select_vertices);
    EXPECT_EQ(f.edge(0, 1)->mark + f.edge(3, 0)->mark + f.edge(1, 4)->mark, 2);
    f.mesh.mark_edges_of_selection(ai_select_faces);
    EXPECT_EQ(f.edge(0, 1)->mark, 0);
    EXPECT_EQ(f.edge(1, 4)->mark, 1);
    EXPECT_EQ(f.edge(2, 5)->mark, 1);
}

TEST(AI_mesh_select, TranslateRotateAndScaleAboutTheCentroidOfTheMarked) {
    Fixture f = two_quads();
    f.v[0]->selected = f.v[1]->selected = 1; // centroid (0.5, 0, 0)
    f.mesh.translate_marked(ai_select_vertices, {0, 0, 2, 0});
    EXPECT_FLOAT_EQ(f.v[0]->position.z, 2.0f);
    EXPECT_FLOAT_EQ(f.v[3]->position.z, 0.0f);
    qorFrame quarter;
    quarter.rotate_about_z(static_cast<float>(M_PI / 2));
    f.mesh.rotate_marked(ai_select_vertices, quarter);
    EXPECT_NEAR(f.v[0]->position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(f.v[0]->position.y, -0.5f, 1e-5f);
    EXPECT_NEAR(f.v[1]->position.y, 0.5f, 1e-5f);
    f.mesh.scale_marked(ai_select_vertices, {1, 3, 1, 0});
    EXPECT_NEAR(f.v[0]->position.y, -1.5f, 1e-5f);
    EXPECT_NEAR(f.v[1]->position.y, 1.5f, 1e-5f);
    EXPECT_NEAR(f.v[1]->position.x, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(f.v[4]->position.x, 1.0f);
}

TEST(AI_mesh_select, ConversionsAndGrowth) {
    Fixture f = grid3();
    const auto count_selected = [&](int mode) {
        int n = 0;
        for (AI_mesh_vertex* v = f.mesh.first_vertex(); v && mode == 0; v = v->next)
            n += v->selected;
        for (AI_mesh_edge* e = f.mesh.first_edge(); e && mode == 1; e = e->next)
            n += e->selected;
        for (AI_mesh_face* g = f.mesh.first_face(); g && mode == 2; g = g->next)
            n += g->selected;
        return n;
    };
    f.mesh.selection_mode = ai_select_faces;
    f.face(4)->selected = 1; // the middle
    f.mesh.convert_selection_to_vertices();
    EXPECT_EQ(count_selected(0), 4);
    EXPECT_EQ(f.mesh.picked, f.v[9]); // the last corner visited
    f.mesh.convert_selection_to_edges();
    EXPECT_EQ(count_selected(1), 4);
    f.mesh.selection_mode = ai_select_vertices;
    f.mesh.convert_selection_to_faces();
    EXPECT_EQ(count_selected(2), 9); // every face touches the middle ring
    f.mesh.convert_selection_to_edges();
    EXPECT_EQ(count_selected(1), 12); // 4 inside the ring + 8 with one end in it
    f.mesh.selection_mode = ai_select_edges;
    f.mesh.select_all(ai_select_faces, false);
    f.mesh.convert_selection_to_faces();
    EXPECT_EQ(count_selected(2), 9);
    f.mesh.convert_selection_to_vertices();
    EXPECT_EQ(count_selected(0), 12); // the ends of those edges: all but the grid's corners

    // Growing one ring at a time from a corner.
    f.mesh.select_all(ai_select_vertices, false);
    f.mesh.selection_mode = ai_select_vertices;
    f.v[0]->selected = 1;
    ai_mesh_grow_selection(f.mesh);
    EXPECT_EQ(count_selected(0), 3);
    EXPECT_EQ(f.mesh.picked, f.v[4]);
    f.mesh.select_all(ai_select_faces, false);
    f.mesh.selection_mode = ai_select_faces;
    f.face(0)->selected = 1;
    ai_mesh_grow_selection(f.mesh);
    EXPECT_EQ(count_selected(2), 3); // across edges only
    f.mesh.select_all(ai_select_edges, false);
    f.mesh.selection_mode = ai_select_edges;
    f.edge(0, 1)->selected = 1;
    ai_mesh_grow_selection(f.mesh);
    EXPECT_EQ(count_selected(1), 4); // 0-1, 0-4, 1-2, 1-5

    f.mesh.select_all(ai_select_faces, false);
    f.face(2)->selected = f.face(3)->selected = 1;
    f.mesh.set_selected_faces_id(7);
    EXPECT_EQ(f.face(2)->group + f.face(3)->group + f.face(4)->group, 14);
    expect_sound(f.mesh);
}

// ---- deleting

TEST(AI_mesh_delete, TheOnlySelectedVertexOfAQuad) {
    Fixture f = two_quads();
    AI_mesh_edge* kept = f.edge(1, 4);
    f.v[0]->selected = 1;
    f.mesh.picked = f.v[0];
    f.mesh.selection_mode = ai_select_vertices;
    f.mesh.delete_selection();
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 1);
    EXPECT_EQ(f.mesh.picked, nullptr);
    // The edges at the vertex go; 1-4 stays with the other quad, 4-3 goes with vertex 3.
    EXPECT_EQ(f.mesh.edges.count, 4);
    EXPECT_EQ(f.mesh.edge_between(f.v[1], f.v[4]), kept);
    EXPECT_EQ(f.mesh.vertices.count, 4);
    for (AI_mesh_vertex* v = f.mesh.first_vertex(); v; v = v->next)
        EXPECT_TRUE(v != f.v[0] && v != f.v[3]);
}

TEST(AI_mesh_delete, EdgesTakeTheirFacesAndFacesTheirBareEdges) {
    struct Case {
        int mode;
        int remaining_faces, remaining_edges, remaining_vertices;
    } cases[] = {{ai_select_edges, 0, 0, 0}, {ai_select_faces, 1, 4, 4}};
    for (const Case& c : cases) {
        Fixture f = two_quads();
        f.mesh.selection_mode = c.mode;
        f.edge(1, 4)->selected = 1;
        f.face(0)->selected = 1;
        f.mesh.delete_selection();
        expect_sound(f.mesh);
        EXPECT_EQ(f.mesh.faces.count, c.remaining_faces);
        EXPECT_EQ(f.mesh.edges.count, c.remaining_edges);
        EXPECT_EQ(f.mesh.vertices.count, c.remaining_vertices);
    }
    // An isolated selected vertex goes too.
    Fixture lone({{0, 0, 0}, {5, 5, 5}}, {});
    lone.v[1]->selected = 1;
    lone.mesh.delete_selection();
    EXPECT_EQ(lone.mesh.vertices.count, 0);
}

// ---- Extrude

TEST(AI_mesh_extrude, AnEdgeWithTwoFacesStaysAsItIs) {
    Fixture f = two_quads();
    f.edge(1, 4)->selected = 1;
    const std::string before = written(f.mesh);
    ai_mesh_extrude(f.mesh);
    EXPECT_EQ(written(f.mesh), before);
    EXPECT_EQ(f.edge(1, 4)->selected, 0);
}

TEST(AI_mesh_extrude, AdjacentBorderEdgesShareTheSideEdgeAtTheAveragedOffset) {
    Fixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    f.edge(0, 1)->selected = 1; // outward -y
    f.edge(1, 2)->selected = 1; // outward +x
    ai_mesh_extrude(f.mesh);
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 3);
    // Corner 1 gets one new vertex at the average (0.5, -0.5); the far corners a whole metre.
    EXPECT_EQ(f.mesh.vertices.count, 7);
    int at_average = 0;
    for (AI_mesh_vertex* v = f.mesh.first_vertex(); v; v = v->next)
        if (std::fabs(v->position.x - 1.5f) < 1e-5f && std::fabs(v->position.y + 0.5f) < 1e-5f) ++at_average;
    EXPECT_EQ(at_average, 1);
    // The side edge between the two strips carries both.
    int shared_sides = 0;
    int selected = 0;
    for (AI_mesh_edge* e = f.mesh.first_edge(); e; e = e->next) {
        if (e->vertex_a == f.v[1] && e->num_faces == 2 && e != f.edge(0, 1) && e != f.edge(1, 2))
            ++shared_sides;
        selected += e->selected;
    }
    EXPECT_EQ(shared_sides, 1);
    EXPECT_EQ(selected, 2);
    // The strips turn like the face they grew from.
    for (AI_mesh_face* g = f.mesh.first_face(); g; g = g->next)
        EXPECT_GT(g->corner_normal().z, 0.9f);
    // Again: the outer edges are the selection and grow further.
    ai_mesh_extrude(f.mesh);
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 5);
}

// ---- Remove

TEST(AI_mesh_remove, TwoTrianglesBecomeOneQuadrilateral) {
    Fixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    AI_mesh_edge* diagonal = f.edge(0, 2);
    diagonal->selected = 1;
    ASSERT_TRUE(ai_mesh_remove_edge(f.mesh, nullptr));
    expect_sound(f.mesh);
    ASSERT_EQ(f.mesh.faces.count, 1);
    EXPECT_EQ(f.mesh.edges.count, 4);
    const AI_mesh_face* q = f.mesh.first_face();
    EXPECT_EQ(q->num_vertices, 4);
    // The first triangle's corners after the edge (it is edge 2, from corner 2 to corner 0), then the
    // edge's start and the far corner.
    EXPECT_EQ(q->vertices[0], f.v[0]);
    EXPECT_EQ(q->vertices[1], f.v[1]);
    EXPECT_EQ(q->vertices[2], f.v[2]);
    EXPECT_EQ(q->vertices[3], f.v[3]);
    EXPECT_EQ(q->edges[1], f.edge(1, 2));
}

TEST(AI_mesh_remove, FailsUnlessOneEdgeBetweenTwoTriangles) {
    Fixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
    const std::string before = written(f.mesh);
    EXPECT_FALSE(ai_mesh_remove_edge(f.mesh, nullptr)); // nothing selected
    f.edge(1, 2)->selected = 1;                         // between the quad and the triangle
    EXPECT_FALSE(ai_mesh_remove_edge(f.mesh, nullptr));
    f.edge(1, 4)->selected = 1;
    EXPECT_FALSE(ai_mesh_remove_edge(f.mesh, nullptr)); // two selected
    EXPECT_FALSE(ai_mesh_remove_edge(f.mesh, f.edge(1, 4)));
    EXPECT_EQ(written(f.mesh), before);
}

// ---- Break Selected

TEST(AI_mesh_break, TheSelectedFacesLiftOffAsAnIslandOfTheirOwn) {
    Fixture f = grid3();
    f.face(4)->selected = 1;
    f.face(5)->selected = 1;
    ai_mesh_break_selected(f.mesh);
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 9);
    // Six copies for the island's corners; the old border stays with the faces around.
    EXPECT_EQ(f.mesh.vertices.count, 16 + 6);
    for (AI_mesh_face* g = f.mesh.first_face(); g; g = g->next)
        for (int k = 0; k < g->num_vertices; ++k) {
            EXPECT_FLOAT_EQ(g->vertices[k]->position.z, g->selected ? 1.0f : 0.0f);
        }
    f.mesh.update_derived_data();
    // The island's inside edge still joins its two faces; across its border there is nothing.
    EXPECT_EQ(f.face(4)->neighbours[1], f.face(5));
    for (AI_mesh_face* g = f.mesh.first_face(); g; g = g->next)
        for (const AI_mesh_face* n : g->neighbours)
            EXPECT_TRUE(n == nullptr || n->selected == g->selected);
    for (AI_mesh_vertex* v : f.v)
        EXPECT_GT(faces_naming(f.mesh, v), 0);
}

TEST(AI_mesh_break, AFaceOnTheMeshBorderTakesItsOuterEdgesAlong) {
    Fixture f = two_quads();
    f.face(1)->selected = 1;
    ai_mesh_break_selected(f.mesh);
    expect_sound(f.mesh);
    // The quad left behind keeps its four edges and corners; the island has four of each.
    EXPECT_EQ(f.mesh.edges.count, 8);
    EXPECT_EQ(f.mesh.vertices.count, 8);
    ai_mesh_break_selected(f.mesh); // a lone island again: nothing left over
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.vertices.count, 8);
}

// ---- Create New Face and Fill

TEST(AI_mesh_new_face, ASixMetreSquareAboutThePoint) {
    Fixture f({}, {});
    ai_mesh_create_new_face(f.mesh, {10, 20, 3, 1});
    expect_sound(f.mesh);
    ASSERT_EQ(f.mesh.faces.count, 1);
    const AI_mesh_face* q = f.mesh.first_face();
    EXPECT_EQ(q->num_vertices, 4);
    EXPECT_FLOAT_EQ(q->vertices[0]->position.x, 7.0f);
    EXPECT_FLOAT_EQ(q->vertices[0]->position.y, 17.0f);
    EXPECT_FLOAT_EQ(q->vertices[2]->position.x, 13.0f);
    EXPECT_FLOAT_EQ(q->vertices[2]->position.y, 23.0f);
    EXPECT_FLOAT_EQ(q->vertices[3]->position.z, 3.0f);
    EXPECT_EQ(q->selected + q->vertices[0]->selected + q->edges[0]->selected, 0);
}

// Four vertices 0..3 to fill, with a quad below them on 0 and 1 giving the upward normal.
Fixture hole(Corner v0, Corner v1, Corner v2, Corner v3) {
    return Fixture({v0, v1, v2, v3, {0, -1, 0}, {1, -1, 0}}, {{4, 5, 1, 0}});
}

TEST(AI_mesh_fill, AConvexQuadrilateralOnTheDiagonalFromTheFirstVertex) {
    Fixture f = hole({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    for (int i = 0; i < 4; ++i)
        f.v[i]->selected = 1;
    f.mesh.selection_mode = ai_select_vertices;
    ASSERT_TRUE(ai_mesh_fill(f.mesh));
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 3);
    ASSERT_NE(f.edge(0, 2), nullptr);
    EXPECT_EQ(f.edge(0, 2)->num_faces, 2);
    EXPECT_EQ(f.edge(1, 3), nullptr);
    EXPECT_EQ(f.edge(0, 1)->num_faces, 2); // the existing edge was taken
    for (AI_mesh_face* g = f.mesh.first_face(); g; g = g->next)
        EXPECT_GT(g->corner_normal().z, 0.9f);
}

TEST(AI_mesh_fill, FailuresLeaveTheMeshAsItWas) {
    // The first vertex inside the triangle of the other three.
    Fixture inside = hole({0.5f, 0.3f, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0});
    // Three corners of one face.
    Fixture same_face = hole({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Four vertices of which one face has three.
    Fixture three_of_a_face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 3, 0}}, {{0, 1, 2, 3}});
    // The second triangle (0, 2, 3) would need edge 2-3, which has two faces already: the first one
    // made is taken away again.
    Fixture full_edge({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}, {0.5f, 0.5f, 0}},
                      {{3, 2, 4}, {2, 3, 5}});
    struct Case {
        Fixture* fixture;
        std::vector<int> chosen;
    } cases[] = {{&inside, {0, 1, 2, 3}},
                 {&same_face, {4, 5, 1}},
                 {&three_of_a_face, {0, 1, 2, 4}},
                 {&full_edge, {0, 1, 2, 3}},
                 {&inside, {0, 1}}};
    for (Case& c : cases) {
        AI_mesh& mesh = c.fixture->mesh;
        mesh.select_all(ai_select_vertices, false);
        for (int i : c.chosen)
            c.fixture->v[static_cast<std::size_t>(i)]->selected = 1;
        mesh.selection_mode = ai_select_vertices;
        const std::string before = written(mesh);
        EXPECT_FALSE(ai_mesh_fill(mesh)) << c.chosen.size();
        EXPECT_EQ(written(mesh), before);
        EXPECT_EQ(ai_mesh_link_error(mesh), "");
    }
}

TEST(AI_mesh_fill, ATriangleTurnsLikeItsNeighboursAndEdgesFromTheSelection) {
    Fixture f = hole({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Listed clockwise: the triangle is turned over to face up.
    ASSERT_TRUE(f.mesh.make_triangle(f.v[0], f.v[2], f.v[1]));
    const AI_mesh_face* t = static_cast<AI_mesh_face*>(f.mesh.faces.tail);
    EXPECT_GT(t->corner_normal().z, 0.9f);
    EXPECT_FALSE(f.mesh.make_triangle(f.v[0], f.v[1], f.v[2])); // already a face
    // Edge mode: the ends of the selected edges.
    f.mesh.selection_mode = ai_select_edges;
    f.edge(0, 2)->selected = 1;
    f.mesh.new_edge()->vertex_a = f.v[2];
    static_cast<AI_mesh_edge*>(f.mesh.edges.tail)->vertex_b = f.v[3];
    static_cast<AI_mesh_edge*>(f.mesh.edges.tail)->selected = 1;
    EXPECT_TRUE(ai_mesh_fill(f.mesh));
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.faces.count, 3);
}

// ---- Weld

TEST(AI_mesh_weld, AcrossAnEdgeBorderingATriangleFails) {
    Fixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
    f.mesh.selection_mode = ai_select_edges;
    f.edge(1, 2)->selected = 1;
    const std::string before = written(f.mesh);
    EXPECT_FALSE(ai_mesh_weld(f.mesh));
    EXPECT_EQ(written(f.mesh), before);
}

TEST(AI_mesh_weld, BetweenTwoQuadsBothBecomeTrianglesAtTheActivePosition) {
    struct Case {
        int active; // 1, 4 or none
        float y;
    } cases[] = {{4, 1.0f}, {1, 0.0f}, {-1, 0.5f}};
    for (const Case& c : cases) {
        Fixture f = two_quads();
        f.mesh.selection_mode = ai_select_vertices;
        f.v[1]->selected = f.v[4]->selected = 1;
        f.mesh.picked = c.active < 0 ? nullptr : f.v[static_cast<std::size_t>(c.active)];
        ASSERT_TRUE(ai_mesh_weld(f.mesh));
        expect_sound(f.mesh);
        EXPECT_EQ(f.mesh.vertices.count, 5);
        EXPECT_EQ(f.mesh.edges.count, 6);
        for (AI_mesh_face* g = f.mesh.first_face(); g; g = g->next)
            EXPECT_EQ(g->num_vertices, 3);
        EXPECT_FLOAT_EQ(f.v[1]->position.y, c.y);
        EXPECT_EQ(f.mesh.picked, c.active < 0 ? nullptr : f.v[1]);
    }
}

TEST(AI_mesh_weld, TwoBorderVerticesJoinAndTheirEdgesMerge) {
    // Two quads with a slit between them along x = 1: vertices 1, 4 on the left, 6, 7 on the right.
    Fixture f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 0, 0}, {1, 1, 0}},
              {{0, 1, 4, 3}, {6, 2, 5, 7}});
    f.mesh.selection_mode = ai_select_vertices;
    f.v[1]->selected = f.v[6]->selected = 1;
    ASSERT_TRUE(ai_mesh_weld(f.mesh));
    f.mesh.select_all(ai_select_vertices, false);
    f.v[4]->selected = f.v[7]->selected = 1;
    ASSERT_TRUE(ai_mesh_weld(f.mesh));
    expect_sound(f.mesh);
    EXPECT_EQ(f.mesh.vertices.count, 6);
    EXPECT_EQ(f.mesh.edges.count, 7);
    ASSERT_NE(f.edge(1, 4), nullptr);
    EXPECT_EQ(f.edge(1, 4)->num_faces, 2);
}

TEST(AI_mesh_weld, MergedEdgesThatWouldCarryThreeFacesFailBeforeAnyChange) {
    // s = 0 sits on edge 0-2 with two faces; t = 5 on edge 5-2 with one: merged they would hold three.
    Fixture f({{0, 0, 0}, {1, -1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0.1f, 0.1f, 0}},
              {{0, 1, 2}, {0, 2, 3}, {5, 2, 4}});
    f.mesh.selection_mode = ai_select_vertices;
    f.v[0]->selected = f.v[5]->selected = 1;
    const std::string before = written(f.mesh);
    EXPECT_FALSE(ai_mesh_weld(f.mesh));
    EXPECT_EQ(written(f.mesh), before);
    // Neither border vertex: refused as well.
    Fixture g = grid3();
    g.mesh.selection_mode = ai_select_vertices;
    g.v[5]->selected = g.v[10]->selected = 1;
    EXPECT_FALSE(ai_mesh_weld(g.mesh));
    g.mesh.selection_mode = ai_select_faces;
    EXPECT_FALSE(ai_mesh_weld(g.mesh));
}

// ---- sequences

TEST(AI_mesh_edit_sequence, OperationsInTurnKeepTheLinks) {
    Fixture f = grid3();
    AI_mesh& m = f.mesh;
    AI_mesh_face* const corner_faces[2] = {f.face(7), f.face(8)};
    AI_mesh_edge* const bottom[2] = {f.edge(0, 1), f.edge(1, 2)};
    m.selection_mode = ai_select_edges;
    bottom[0]->selected = bottom[1]->selected = 1;
    ai_mesh_extrude(m);
    expect_sound(m);
    ai_mesh_extrude(m);
    expect_sound(m);
    EXPECT_EQ(m.faces.count, 13);
    m.selection_mode = ai_select_faces;
    m.select_all(ai_select_faces, false);
    corner_faces[0]->selected = corner_faces[1]->selected = 1;
    ai_mesh_break_selected(m);
    expect_sound(m);
    m.delete_selection();
    expect_sound(m);
    EXPECT_EQ(m.faces.count, 11);
    // Cut the middle quad along its diagonal, join the halves again, then weld across an inside edge.
    m.selection_mode = ai_select_vertices;
    m.select_all(ai_select_vertices, false);
    f.v[5]->selected = f.v[10]->selected = 1;
    ASSERT_TRUE(m.split_face_at_selected_diagonal());
    expect_sound(m);
    m.select_all(ai_select_edges, false);
    f.edge(5, 10)->selected = 1;
    m.selection_mode = ai_select_edges;
    ASSERT_TRUE(ai_mesh_remove_edge(m, nullptr));
    expect_sound(m);
    f.edge(5, 6)->selected = 1;
    ASSERT_TRUE(ai_mesh_weld(m));
    expect_sound(m);
    m.update_derived_data();
    EXPECT_EQ(ai_mesh_link_error(m), "");
}
