/*
 * Drives AI_mesh through its public calls and compares the resulting lists, links and numbers with
 * values worked out by hand. Small meshes come from Mesh_maker and two_quads, larger ones from
 * build_from_terrain on a flat grid with single samples raised. Several expectations lean on list
 * order: new vertices, edges and faces are looked for at the tail, and a corner's number is its
 * place in creation order. Vertex, edge and face pools and the clipboard are shared by all meshes,
 * so tests that measure or use them first take a baseline or clear them.
 */
#include "qor/scene/AI_mesh.h"

#include "qor/core/qorFrame.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Dds_file.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The fourth component is 0 here, whereas the frame origin in the copy and paste test carries 1.
qorVector at(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Builds meshes from corner lists: edges between consecutive corners are made once and shared.
struct Mesh_maker {
    AI_mesh& mesh;
    // Corner numbers index this vector, not the mesh's list. A maker put on a mesh that already
    // has vertices must first be filled from that list, or number 0 would mean the first vertex it
    // adds itself.
    std::vector<AI_mesh_vertex*> vertices;

    explicit Mesh_maker(AI_mesh& m) : mesh(m) {}

    int vertex(float x, float y, float z) {
        AI_mesh_vertex* v = mesh.new_vertex();
        v->position = at(x, y, z);
        vertices.push_back(v);
        return static_cast<int>(vertices.size()) - 1;
    }
    // Looks through every edge of the mesh in both directions, so a side walked backwards by the
    // next face finds the edge already there. The edge keeps the direction of the first request:
    // in two_quads it runs 1 to 2, although the second quad asks for 2 to 1.
    AI_mesh_edge* edge(int a, int b) {
        for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
            if ((e->vertex_a == vertices[a] && e->vertex_b == vertices[b]) ||
                (e->vertex_a == vertices[b] && e->vertex_b == vertices[a]))
                return e;
        AI_mesh_edge* e = mesh.new_edge();
        e->vertex_a = vertices[a];
        e->vertex_b = vertices[b];
        return e;
    }
    // The unit square's corners, anticlockwise, its far side (y = 1) raised by rise.
    void square(float rise = 0.0f) {
        vertex(0, 0, 0);
        vertex(1, 0, 0);
        vertex(1, 1, rise);
        vertex(0, 1, rise);
    }
    // Side i joins corner i to corner i + 1, and the last side wraps to corner 0. The local arrays
    // hold four entries, so four corners are the limit. For {1, 4, 5, 2} side 3 joins 2 and 1, the
    // edge the first quad made as its side 1.
    AI_mesh_face* face(std::vector<int> corners) {
        AI_mesh_vertex* c[4] = {};
        AI_mesh_edge* s[4] = {};
        const int n = static_cast<int>(corners.size());
        for (int i = 0; i < n; ++i) {
            c[i] = vertices[corners[i]];
            s[i] = edge(corners[i], corners[(i + 1) % n]);
        }
        return mesh.new_face(n, c, s);
    }
};

// Two unit quads side by side at z = 0: x 0..1 and 1..2.
void two_quads(AI_mesh& mesh) {
    // Gives 6 vertices, 7 edges and 2 faces, since the side between corners 1 and 2 is shared. The
    // tests count on the shared edge being side 1 of the first quad and side 3 of the second.
    Mesh_maker m{mesh};
    m.square();
    m.vertex(2, 0, 0);
    m.vertex(2, 1, 0);
    m.face({0, 1, 2, 3});
    m.face({1, 4, 5, 2});
}

// A copy of the pointers in list order, so a test can change the mesh while it holds them. A
// pointer to a face that has since been removed may be compared but not followed.
std::vector<AI_mesh_face*> face_list(const AI_mesh& mesh) {
    std::vector<AI_mesh_face*> out;
    for (AI_mesh_face* f = mesh.first_face(); f; f = f->next)
        out.push_back(f);
    return out;
}

std::string bytes_of(const qorIO_Stream& s) {
    // The length is passed because the binary form holds zero bytes, at which a plain C string
    // would end.
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

// A stream of values in either form, rewound for reading.
template <class Stream> struct Block {
    Stream s;
    Block& u(std::uint32_t v) {
        s.write_uint(v);
        return *this;
    }
    Block& f(float v) {
        s.write_float(v);
        return *this;
    }
    // Returns a reference to the member, so the Block must outlive its use by the reader.
    Stream& done() {
        s.rewind();
        return s;
    }
};

// The two quads, filed in a scene of 8 x 8 cells.
class Filed_quads : public ::testing::Test {
  protected:
    // Declared before the mesh, so the mesh is destroyed first and can still leave a living scene.
    qorScene scene{-16, -16, 16, 16, 3, 3, 0};
    AI_mesh mesh;

    void SetUp() override {
        two_quads(mesh);
        mesh.update_derived_data();
        scene.set_ai_mesh(&mesh);
    }
};

// With a cell size of 1 a sample's indices are also its x and y in metres, so samples[5][4] lies
// at (5, 4).
Terrain_height_grid flat_grid(int columns, int rows) {
    Terrain_height_grid grid;
    grid.resize(columns, rows);
    grid.cell_size = 1.0f;
    return grid;
}

} // namespace

// ---- stream form

TEST(AI_mesh_stream, EmptyBlockGivesEmptyMeshInBothForms) {
    Block<qorIO_binary_stream> binary;
    Block<qorIO_text_stream> text;
    // The three zeros are the vertex, edge and face counts, in the order the stream holds them.
    for (qorIO_Stream* s : {static_cast<qorIO_Stream*>(&binary.u(0).u(0).u(0).done()),
                            static_cast<qorIO_Stream*>(&text.u(0).u(0).u(0).done())}) {
        AI_mesh mesh;
        // The mesh starts full, so the read has to throw away the old content and not merely add
        // nothing.
        two_quads(mesh);
        EXPECT_TRUE(mesh.read(*s));
        EXPECT_TRUE(mesh.is_empty());
        // Only for the binary form is the cursor required to stand exactly at the end of the
        // block.
        if (s->binary_form) {
            EXPECT_EQ(s->buffer.cursor, s->buffer.length());
        }
    }
}

TEST(AI_mesh_stream, FaceWithoutExtraHasNoGroupAndTheNextValueStartsTheNextFace) {
    for (bool binary : {true, false}) {
        std::unique_ptr<qorIO_Stream> s;
        if (binary)
            s = std::make_unique<qorIO_binary_stream>();
        else
            s = std::make_unique<qorIO_text_stream>();
        // The block is a vertex count with three floats each, then an edge count with five words
        // each, of which the second and third are the end vertices, then a face count and the face
        // records. A face record is n, n vertex indices, n edge indices, k and k extra values.
        s->write_uint(4);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f})
            s->write_float(v);
        s->write_uint(5);
        const std::uint32_t edges[5][2] = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}};
        for (const auto& e : edges)
            for (std::uint32_t w : {0xFFFFFFFFu, e[0], e[1], 0xFFFFFFFFu, 0xFFFFFFFFu})
                s->write_uint(w);
        s->write_uint(2);
        for (std::uint32_t w : {3u, 0u, 1u, 2u, 0u, 1u, 2u, 0u}) // k = 0: no group
            s->write_uint(w);
        // Were a group taken regardless of k, the first face would swallow the 3 that opens this
        // record and all later words would shift. Here k is 1, and the one extra value, 7, becomes
        // the group.
        for (std::uint32_t w : {3u, 0u, 2u, 3u, 2u, 3u, 4u, 1u, 7u})
            s->write_uint(w);
        s->rewind();
        AI_mesh mesh;
        qorString error;
        ASSERT_TRUE(mesh.read(*s, &error)) << error.c_str();
        const auto faces = face_list(mesh);
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_EQ(faces[0]->extra_count, 0);
        EXPECT_EQ(faces[0]->group, 0);
        EXPECT_EQ(faces[1]->extra_count, 1);
        EXPECT_EQ(faces[1]->group, 7);
        // Corner 2 of this face is vertex 3, which stands at (0, 1, 0).
        EXPECT_EQ(faces[1]->vertices[2]->position.y, 1.0f);
        // The diagonal edge (2, 0) carries both faces.
        const AI_mesh_edge* diagonal = faces[0]->edges[2];
        EXPECT_EQ(diagonal->num_faces, 2);
        EXPECT_EQ(faces[1]->edges[0], diagonal);
    }
}

TEST(AI_mesh_stream, WriteAfterReadIsByteIdentical) {
    AI_mesh source;
    // Twenty samples with step 2 give (20 - 8) / 2 = 6 vertices a side at 4, 6 to 14, so the
    // raised sample at (9, 9) lies inside the quad from 8 to 10.
    Terrain_height_grid grid = flat_grid(20, 20);
    grid.samples[9][9].height = 2.0f; // a hill: triangles among the quads
    source.build_from_terrain(grid, 2);
    // Triangles get group 2 and quads 0, so faces with and without a group make the round trip.
    for (AI_mesh_face* f = source.first_face(); f; f = f->next)
        f->group = f->num_vertices == 3 ? 2 : 0;
    qorIO_binary_stream binary;
    qorIO_text_stream text;
    for (qorIO_Stream* first : {static_cast<qorIO_Stream*>(&binary), static_cast<qorIO_Stream*>(&text)}) {
        source.write(*first);
        first->rewind();
        AI_mesh back;
        ASSERT_TRUE(back.read(*first));
        EXPECT_EQ(back.faces.count, source.faces.count);
        std::unique_ptr<qorIO_Stream> second;
        if (first->binary_form)
            second = std::make_unique<qorIO_binary_stream>();
        else
            second = std::make_unique<qorIO_text_stream>();
        back.write(*second);
        // Equal bytes also mean that the order of the lists, and with it every index, survived the
        // reading.
        EXPECT_EQ(bytes_of(*second), bytes_of(*first));
    }
}

TEST(AI_mesh_stream, BadBlocksLeaveTheMeshEmptyAndSayWhichFace) {
    // A triangle 0-1-2 with edges 0, 1, 2, then a face record as given.
    const auto block = [](std::vector<std::uint32_t> face, std::uint32_t face_count = 2) {
        // face_count is written as given and not checked against the records that follow, so a
        // case can announce more faces than it supplies.
        auto s = std::make_unique<qorIO_binary_stream>();
        s->write_uint(3);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            s->write_float(v);
        s->write_uint(3);
        const std::uint32_t edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (const auto& e : edges)
            for (std::uint32_t w : {0xFFFFFFFFu, e[0], e[1], 0xFFFFFFFFu, 0xFFFFFFFFu})
                s->write_uint(w);
        s->write_uint(face_count);
        // This first face is sound. Each bad record after it therefore has to be reported as face
        // 1, counting from 0, and the mesh already holds one face when the reading fails.
        for (std::uint32_t w : {3u, 0u, 1u, 2u, 0u, 1u, 2u, 1u, 0u})
            s->write_uint(w);
        for (std::uint32_t w : face)
            s->write_uint(w);
        s->rewind();
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> face;
        std::uint32_t face_count;
        const char* message;
    };
    // In "third face" the first two records fill both face places of edge 0, so the third is
    // refused. "ends inside" announces four corners, which need eight indices, but only six words
    // follow. In "count too big", 0x40000000 times four bytes is 2^32, which wraps to 0 in 32
    // bits, so a size check in that width would let it through.
    const Case cases[] = {
        {"two corners", {2, 0, 1, 0, 1, 1, 0, 0, 0}, 2, "face 1 of 2: 2 corners"},
        {"five corners", {5, 0, 1, 2, 0, 1, 0, 1, 2, 0, 1, 1, 0}, 2, "face 1 of 2: 5 corners"},
        {"vertex index",
         {3, 0, 1, 3, 0, 1, 2, 1, 0},
         2,
         "face 1 of 2: vertex index 3 is outside the 3 vertices"},
        {"edge index", {3, 0, 1, 2, 0, 1, 9, 1, 0}, 2, "face 1 of 2: edge index 9 is outside the 3 edges"},
        {"no edge",
         {3, 0, 1, 2, 0, 1, 0xFFFFFFFFu, 1, 0},
         2,
         "face 1 of 2: edge index 4294967295 is outside the 3 edges"},
        {"third face",
         {3, 0, 1, 2, 0, 1, 2, 1, 0, 3, 0, 1, 2, 0, 1, 2, 1, 0},
         3,
         "face 2 of 3: edge 0 already has two faces"},
        {"ends inside", {4, 0, 1, 2, 0, 0, 1}, 2, "face 1 of 2: the block ends inside it"},
        {"count too big", {}, 0x40000000u, "face count 1073741824 does not fit in the block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = block(c.face, c.face_count);
        AI_mesh mesh;
        qorString error;
        EXPECT_FALSE(mesh.read(*s, &error));
        EXPECT_STREQ(error.c_str(), c.message);
        // One good face was read before the fault, so emptiness shows that a failed read also
        // drops what it had built.
        EXPECT_TRUE(mesh.is_empty());
    }
    // Lying counts before the faces, in both forms.
    Block<qorIO_binary_stream> vertices;
    // Mesh and message are shared by the next three reads, so each failure must replace the
    // message of the one before.
    AI_mesh mesh;
    qorString error;
    // At three floats of four bytes this count claims 3221225472 bytes, more than a signed 32-bit
    // number can hold.
    EXPECT_FALSE(mesh.read(vertices.u(0x10000000u).f(1).f(2).f(3).done(), &error));
    EXPECT_STREQ(error.c_str(), "vertex count 268435456 does not fit in the block");
    Block<qorIO_text_stream> edges;
    // An edge takes five words and only three follow, so the count itself is refused before any
    // edge is read.
    EXPECT_FALSE(mesh.read(edges.u(1).f(0).f(0).f(0).u(1).u(0xFFFFFFFFu).u(0).u(1).done(), &error));
    EXPECT_STREQ(error.c_str(), "edge count 1 does not fit in the block");
    Block<qorIO_text_stream> short_text;
    // One of the three coordinates is lacking. Here the count passes and the reading of the vertex
    // reports the end.
    EXPECT_FALSE(mesh.read(short_text.u(1).f(0).f(0).done(), &error));
    EXPECT_STREQ(error.c_str(), "vertex 0: the block ends inside it");
    EXPECT_TRUE(mesh.is_empty());
}

// ---- pools

TEST(AI_mesh_pools, RebuildingTakesNoNewBlocks) {
    // (210 - 8) / 2 gives 101 vertices a side, hence 100 x 100 faces.
    const Terrain_height_grid grid = flat_grid(8 + 2 * 101, 8 + 2 * 101);
    AI_mesh mesh;
    mesh.build_from_terrain(grid, 2);
    EXPECT_EQ(mesh.faces.count, 10000);
    // The baseline is taken after the first build because the pools are shared and may have grown
    // in earlier tests.
    const int blocks[3] = {ai_mesh_vertex_pool().block_count(), ai_mesh_edge_pool().block_count(),
                           ai_mesh_face_pool().block_count()};
    // The old items must be back in the pools before the new ones are taken. Held together, the
    // two meshes would need room for 20000 faces at once.
    mesh.build_from_terrain(grid, 2);
    qorIO_binary_stream s;
    mesh.write(s);
    s.rewind();
    ASSERT_TRUE(mesh.read(s));
    EXPECT_EQ(mesh.faces.count, 10000);
    EXPECT_EQ(ai_mesh_vertex_pool().block_count(), blocks[0]);
    EXPECT_EQ(ai_mesh_edge_pool().block_count(), blocks[1]);
    EXPECT_EQ(ai_mesh_face_pool().block_count(), blocks[2]);
}

TEST(AI_mesh_pools, RemovingANullFaceIsTheItemAssertion) {
    AI_mesh mesh;
    try {
        // The message names the pool's own check on the item, so the null has to reach the pool
        // without being followed on the way.
        mesh.remove_face(nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Assertion failed: item, file qorPool");
    }
}

// ---- derived data and costs

TEST(AI_mesh_derived, NeighboursCentresMidpointsAndNormals) {
    AI_mesh mesh;
    two_quads(mesh);
    Mesh_maker m{mesh};
    // The list keeps creation order, so the maker's numbers 0 to 5 match those in two_quads and
    // the vertices added below become 6, 7 and 8.
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        m.vertices.push_back(v);
    m.vertex(5, 5, 0);
    m.vertex(6, 6, 0);
    m.vertex(7, 7, 0);
    // The three corners lie on the line y = x, so the cross product of the sides is zero and has
    // no direction. The normal then falls back to (0, 1, 0) instead of the result of a division by
    // zero length.
    AI_mesh_face* degenerate = m.face({6, 7, 8});
    mesh.update_derived_data();
    const auto faces = face_list(mesh);
    // Neighbour i is the face across side i, and null where the side is on the border.
    EXPECT_EQ(faces[0]->neighbours[1], faces[1]);
    EXPECT_EQ(faces[1]->neighbours[3], faces[0]);
    for (int i : {0, 2, 3})
        EXPECT_EQ(faces[0]->neighbours[i], nullptr) << i;
    // The centre is the mean of the corners: (1 + 2 + 2 + 1) / 4 = 1.5.
    EXPECT_FLOAT_EQ(faces[1]->centre.x, 1.5f);
    EXPECT_FLOAT_EQ(faces[1]->centre.y, 0.5f);
    EXPECT_FLOAT_EQ(faces[0]->normal.z, 1.0f);
    EXPECT_FLOAT_EQ(faces[0]->edges[1]->midpoint.y, 0.5f);
    EXPECT_EQ(degenerate->normal.x, 0.0f);
    EXPECT_EQ(degenerate->normal.y, 1.0f);
    EXPECT_EQ(degenerate->normal.z, 0.0f);
}

TEST(AI_mesh_costs, BothScalesOverTheSlope) {
    // A square that rises 60 degrees along y: its normal's z is 0.5; the lower edge runs along x.
    const float rise = std::sqrt(3.0f);
    struct Case {
        float slope_up; // height gained over one metre in y
        float first;
        float second;
    };
    // A plane rising by tan(a) per metre has a normal with z = cos(a), so tan(acos(s)) gives the
    // rise for a wanted s. Both costs fall as s grows, and the second reaches zero later: at 0.75
    // the first is already 0 while the second is still 3.
    const Case cases[] = {
        {rise, 62.25f, 110.25f},                       // s 0.5
        {std::tan(std::acos(0.585f)), 18.75f, 59.25f}, // s 0.585
        {std::tan(std::acos(0.635f)), 7.5f, 29.25f},   // s 0.635
        {std::tan(std::acos(0.68f)), 2.25f, 14.25f},   // s 0.68
        {std::tan(std::acos(0.75f)), 0.0f, 3.0f},      // s 0.75
        {std::tan(std::acos(0.9f)), 0.0f, 0.0f},       // s 0.9
    };
    for (const Case& c : cases) {
        AI_mesh mesh;
        Mesh_maker m{mesh};
        m.square(c.slope_up);
        AI_mesh_face* face = m.face({0, 1, 2, 3});
        // The costs depend on the slope of the face, so the normals have to be brought up to date
        // before the costs are computed.
        mesh.update_derived_data();
        mesh.compute_edge_costs();
        const AI_mesh_edge* low = face->edges[0];
        const AI_mesh_edge* high = face->edges[2];
        SCOPED_TRACE(low->slope[0]);
        // The second index of cost picks the scale.
        EXPECT_NEAR(low->cost[0][0], c.first, 0.01f);
        EXPECT_NEAR(low->cost[0][1], c.second, 0.01f);
        // Leaving through the upper edge goes downhill: free.
        EXPECT_EQ(high->slope[0], 1.0f);
        EXPECT_EQ(high->cost[0][0], 0.0f);
        EXPECT_EQ(high->cost[0][1], 0.0f);
    }
    // The steepest case once more with tighter limits, and with the slope itself checked as well
    // as the costs made from it.
    AI_mesh mesh;
    Mesh_maker m{mesh};
    m.square(rise);
    AI_mesh_face* face = m.face({0, 1, 2, 3});
    mesh.update_derived_data();
    mesh.compute_edge_costs();
    EXPECT_NEAR(face->edges[0]->slope[0], 0.5f, 1e-5f);
    EXPECT_NEAR(face->edges[0]->cost[0][0], 62.25f, 1e-3f);
    EXPECT_NEAR(face->edges[0]->cost[0][1], 110.25f, 1e-3f);
}

// ---- face search

TEST(AI_mesh_search, StagesOfTheSearch) {
    qorScene scene(-16, -16, 16, 16, 3, 3, 0); // 8 x 8 cells of 5.33 m
    EXPECT_EQ(scene.find_ai_mesh_face(at(0.5f, 0.5f, 0)), nullptr) << "no mesh";
    AI_mesh mesh;
    two_quads(mesh);
    Mesh_maker m{mesh};
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        m.vertices.push_back(v);
    // A raised quad far out beside the first two, 0.5 above them at x 1..2: on the shared edge
    // x = 1 the lower plane is closer for a point at 0.1.
    m.vertex(1, -1, 0.5f);
    m.vertex(2, -1, 0.5f);
    m.vertex(2, 0, 0.5f);
    m.vertex(1, 0, 0.5f);
    // This quad has corners of its own, so its side along y = 0 lies above the second quad's lower
    // side without being the same edge.
    m.face({6, 7, 8, 9});
    mesh.update_derived_data();
    scene.set_ai_mesh(&mesh);
    const auto faces = face_list(mesh);
    struct Case {
        const char* name;
        qorVector p;
        AI_mesh_face* expected;
    };
    // At (1.5, 0, 0.4) the second quad's plane is 0.4 away and the raised one 0.1, so the raised
    // one wins. On x = 1 both flat quads are equally close and the first in the list is expected.
    // From (3, 0.5) the second quad is 1 away, while (14, 14) is about 17.7 from its nearest
    // corner.
    const Case cases[] = {
        {"inside, 1.2 above", at(0.5f, 0.5f, 1.2f), faces[0]},
        {"inside, 2.0 above", at(0.5f, 0.5f, 2.0f), faces[0]},
        {"on the shared edge", at(1.0f, 0.5f, 0.0f), faces[0]},
        {"shared edge, closer plane", at(1.5f, 0.0f, 0.4f), faces[2]},
        {"beside the mesh", at(3.0f, 0.5f, 0.0f), faces[1]},
        {"too far", at(14.0f, 14.0f, 0.0f), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene.find_ai_mesh_face(c.p), c.expected) << c.name;
    // 2.0 above is beyond step 1: only the measure finds it, at 2.0.
    EXPECT_FLOAT_EQ(ai_face_distance(*faces[0], at(0.5f, 0.5f, 2.0f)), 2.0f);
    // A small height counts as nothing, while a larger one counts in full: 0.9 below gives 0, but
    // 2.0 above gives 2.0 and not the excess over some limit. In the next line the 0.05 of height
    // is likewise dropped and only the 2.0 beside the quad remains.
    EXPECT_FLOAT_EQ(ai_face_distance(*faces[0], at(0.5f, 0.5f, -0.9f)), 0.0f);
    EXPECT_FLOAT_EQ(ai_face_distance(*faces[0], at(-2.0f, 0.5f, 0.05f)), 2.0f);
    // Nothing is filed in the point's cell or around it, but the face lies within 10: the full scan.
    scene.clear_ai_faces();
    EXPECT_EQ(scene.find_ai_mesh_face(at(0.5f, 0.5f, 0.0f)), faces[0]);
    // The second quad ends at x = 2, so it is 6 away.
    EXPECT_EQ(scene.find_ai_mesh_face(at(8.0f, 0.5f, 0.0f)), faces[1]);
}

TEST_F(Filed_quads, FilingTwiceAndClearingLeaveNoStaleFaces) {
    // SetUp has already filed this mesh, so a second filing must not leave any face twice in a
    // cell.
    scene.set_ai_mesh(&mesh);
    // Adds up entries over all cells, so a face filed in two cells would count twice.
    const auto filed = [this] {
        std::size_t n = 0;
        for (const Grid_cell& cell : scene.cells)
            n += cell.ai_faces.size();
        return n;
    };
    const std::size_t once = filed();
    EXPECT_GT(once, 0u);
    const Grid_cell& cell =
        scene.cell_at(scene.get_cell(at(0.5f, 0.5f, 0)).column, scene.get_cell(at(0.5f, 0.5f, 0)).row);
    // A set drops repeats, so equal sizes mean that no face occurs twice in this cell.
    EXPECT_EQ(std::set<AI_mesh_face*>(cell.ai_faces.begin(), cell.ai_faces.end()).size(),
              cell.ai_faces.size());
    // Clearing empties the cells but leaves the mesh attached to the scene, which is why the build
    // below can file its faces without another set_ai_mesh.
    mesh.clear();
    EXPECT_EQ(filed(), 0u);
    EXPECT_EQ(scene.find_ai_mesh_face(at(0.5f, 0.5f, 0)), nullptr);
    // A build on the filed mesh files its faces as they are made.
    mesh.build_from_terrain(flat_grid(12, 12), 1);
    // (12 - 8) / 1 gives 4 vertices a side at 4 to 7, hence 3 x 3 quads. The point (5.5, 5.5)
    // falls in the one that begins at x = 5.
    EXPECT_EQ(mesh.faces.count, 9);
    EXPECT_EQ(scene.find_ai_mesh_face(at(5.5f, 5.5f, 0.25f))->vertices[0]->position.x, 5.0f);
    {
        AI_mesh other;
        two_quads(other);
        // A scene holds one mesh, so taking another detaches the first. The end of this block then
        // destroys the mesh the scene holds.
        scene.set_ai_mesh(&other);
        EXPECT_EQ(mesh.scene, nullptr);
    }
    EXPECT_EQ(scene.ai_mesh, nullptr) << "a mesh leaves its scene when it goes";
    EXPECT_EQ(filed(), 0u);
}

// ---- build from the terrain

TEST(AI_mesh_build, CountsOfTheGridAndFlatGround) {
    AI_mesh mesh;
    // (40 - 8) / 2 gives 16 vertices a side, so 16 x 16 = 256 vertices, 2 x 16 x 15 = 480 edges
    // and 15 x 15 = 225 faces. The first vertex stands at 4, and corners lie 0.25 above the
    // ground.
    mesh.build_from_terrain(flat_grid(40, 40), 2);
    EXPECT_EQ(mesh.build_step, 2);
    EXPECT_EQ(mesh.vertices.count, 256);
    EXPECT_EQ(mesh.edges.count, 480);
    EXPECT_EQ(mesh.faces.count, 225);
    const AI_mesh_face* first = mesh.first_face();
    EXPECT_FLOAT_EQ(first->vertices[0]->position.x, 4.0f);
    EXPECT_FLOAT_EQ(first->vertices[2]->position.y, 6.0f);
    EXPECT_FLOAT_EQ(first->vertices[0]->position.z, 0.25f);
    // Column by column: the second face lies above the first.
    EXPECT_FLOAT_EQ(first->next->vertices[0]->position.y, 6.0f);
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
        ASSERT_EQ(f->num_vertices, 4);
        for (int i = 0; i < 4; ++i) {
            // Side i must join corners i and i + 1, but in either direction, since two faces share
            // one edge and walk it opposite ways.
            const AI_mesh_edge* e = f->edges[i];
            const AI_mesh_vertex* a = f->vertices[i];
            const AI_mesh_vertex* b = f->vertices[(i + 1) % 4];
            EXPECT_TRUE((e->vertex_a == a && e->vertex_b == b) || (e->vertex_a == b && e->vertex_b == a));
        }
    }
    // Eight columns leave no column of vertices and nine leave one, and neither can form a quad.
    for (int columns : {8, 9}) {
        mesh.build_from_terrain(flat_grid(columns, 40), 1);
        EXPECT_EQ(mesh.faces.count, 0) << columns;
    }
    mesh.build_from_terrain(flat_grid(40, 5), 2);
    EXPECT_TRUE(mesh.is_empty());
}

TEST(AI_mesh_build, RidgeCutsAQuadIntoFourTrianglesRoundACentreOnTheGround) {
    Terrain_height_grid grid = flat_grid(40, 40);
    grid.samples[5][5].height = 0.5f; // inside the first quad, 4..6 x 4..6
    AI_mesh mesh;
    mesh.build_from_terrain(grid, 2);
    // Four triangles replace one quad, 225 - 1 + 4 = 228, and the centre is one more vertex than
    // the 256.
    EXPECT_EQ(mesh.faces.count, 228);
    EXPECT_EQ(mesh.vertices.count, 257);
    // The centre is made after the grid's vertices, so it is the last in the list. At 0.5 it lies
    // on the sample itself, without the 0.25 the grid corners are raised by.
    const auto* centre = static_cast<const AI_mesh_vertex*>(mesh.vertices.tail);
    EXPECT_FLOAT_EQ(centre->position.x, 5.0f);
    EXPECT_FLOAT_EQ(centre->position.y, 5.0f);
    EXPECT_FLOAT_EQ(centre->position.z, 0.5f);
    int around = 0;
    for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
        bool has = false;
        for (int i = 0; i < f->num_vertices; ++i)
            has = has || f->vertices[i] == centre;
        if (!has) continue;
        ++around;
        EXPECT_EQ(f->num_vertices, 3);
    }
    EXPECT_EQ(around, 4);
    // Just below the tolerance nothing is cut.
    grid.samples[5][5].height = 0.47f;
    mesh.build_from_terrain(grid, 2);
    EXPECT_EQ(mesh.faces.count, 225);
}

TEST(AI_mesh_build, EdgesFarOffTheGroundAreSplitAboveIt) {
    Terrain_height_grid grid = flat_grid(40, 40);
    // A wall under the middle of the x edge (4,4)-(6,4) only: the faces' samples do not reach it.
    grid.samples[5][4].height = 2.0f;
    AI_mesh mesh;
    mesh.build_from_terrain(grid, 2);
    bool found = false;
    // Grid corners have even coordinates here, so a vertex at x = 5 on the line y = 4 can only
    // come from a split edge. Its height is the wall's 2.0 plus 0.25. Comparing floats with == is
    // exact for such small whole numbers.
    for (const AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        if (v->position.x == 5.0f && v->position.y == 4.0f) {
            found = true;
            EXPECT_FLOAT_EQ(v->position.z, 2.25f);
        }
    EXPECT_TRUE(found);
}

// ---- debug meshes

TEST(AI_mesh_debug, VertexAndEdgeMeshesByMode) {
    AI_mesh mesh;
    two_quads(mesh);
    // Only the first vertex and the first edge are selected, so the first group of points in each
    // debug mesh shows the selected colour and the second group the plain one.
    mesh.first_vertex()->selected = 1;
    mesh.first_edge()->selected = 1;
    qorMesh vertices, edges;
    struct Case {
        int mode;
        std::uint32_t vertex_first, vertex_second, edge_first, edge_second;
    };
    // A selection shows only in the mode of its own kind. In vertex mode the selected edge looks
    // like the others, and in face mode neither the vertex nor the edge stands out.
    const Case cases[] = {
        {ai_select_vertices, 0xaaff5555u, 0xaa4455ddu, 0x77668866u, 0x77668866u},
        {ai_select_edges, 0x77555577u, 0x77555577u, 0xaaff5555u, 0xaa66cc55u},
        {ai_select_faces, 0x77555577u, 0x77555577u, 0x77668866u, 0x77668866u},
    };
    for (const Case& c : cases) {
        mesh.selection_mode = c.mode;
        mesh.build_vertex_debug_mesh(vertices);
        mesh.build_edge_debug_mesh(edges);
        // Each vertex is drawn as 4 points and 4 triangles, and each edge as 6 points and 4
        // triangles. The sizes stay the same over the three passes, so a build replaces what the
        // mesh held before.
        ASSERT_EQ(vertices.vertices.size(), 4u * 6);
        ASSERT_EQ(vertices.faces.size(), 4u * 6);
        EXPECT_EQ(vertices.vertices[0].colour, c.vertex_first);
        EXPECT_EQ(vertices.vertices[4].colour, c.vertex_second);
        ASSERT_EQ(edges.vertices.size(), 6u * 7);
        ASSERT_EQ(edges.faces.size(), 4u * 7);
        EXPECT_EQ(edges.vertices[0].colour, c.edge_first);
        EXPECT_EQ(edges.vertices[6].colour, c.edge_second);
        EXPECT_EQ(vertices.draw_state.vertex_dynamic, 1);
        EXPECT_EQ(edges.draw_state.index_dynamic, 1);
    }
    // Sizes: the tip of a selected vertex in vertex mode stands 2 x 0.2 above it, a plain one 1.4 x.
    mesh.selection_mode = ai_select_vertices;
    mesh.build_vertex_debug_mesh(vertices);
    EXPECT_FLOAT_EQ(vertices.positions[0].base.z, 0.4f);
    EXPECT_FLOAT_EQ(vertices.positions[4].base.z, 0.2f * 1.4f);
    EXPECT_EQ(vertices.faces[3].v[0], 1);
    EXPECT_EQ(vertices.faces[3].v[2], 3);
    // The first edge runs (0,0)-(1,0): its prism starts 0.3 in and its top is 0.08 above.
    mesh.selection_mode = ai_select_faces;
    mesh.build_edge_debug_mesh(edges);
    const qorVector top = edges.positions[0].base;
    EXPECT_FLOAT_EQ(top.x, 0.3f);
    EXPECT_FLOAT_EQ(top.z, 0.08f);
    EXPECT_FLOAT_EQ(edges.positions[3].base.x, 0.7f);
    EXPECT_FLOAT_EQ(edges.positions[1].base.z, -0.2f);
    // The point may lie on either side of the edge, so only its distance is checked.
    EXPECT_NEAR(std::fabs(edges.positions[1].base.y), 0.07f, 1e-6f);
    // Points 0 to 2 are one end of the prism and 3 to 5 the other, with 0 and 3 on top. The first
    // two triangles form one long side and the last two the other; the underside and the ends are
    // not drawn.
    const int prism[4][3] = {{0, 3, 4}, {0, 4, 1}, {0, 2, 3}, {2, 5, 3}};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(edges.faces[t].v[k], prism[t][k]);
}

TEST(AI_mesh_debug, FacesArePulledInShownFromBothSidesAndTintedByGroup) {
    AI_mesh mesh;
    two_quads(mesh);
    qorMaterial font;
    font.name = "ui_font";
    mesh.face_material = &font;
    auto faces = face_list(mesh);
    faces[1]->group = 1;
    faces[0]->selected = 1;
    mesh.selection_mode = ai_select_faces;
    qorMesh out;
    mesh.build_face_debug_mesh(out);
    EXPECT_EQ(out.material, &font);
    // Each quad has its own four points, since colour and pull differ by face. Its two triangles
    // are each listed in both windings, which makes four per quad.
    ASSERT_EQ(out.vertices.size(), 8u);
    ASSERT_EQ(out.faces.size(), 8u);
    // The corner (0, 0) moves 0.1 along the diagonal towards the centre, so about 0.0707 in x and
    // in y.
    const float pull = 0.1f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(out.positions[0].base.x, pull);
    EXPECT_FLOAT_EQ(out.positions[0].base.y, pull);
    EXPECT_FLOAT_EQ(out.vertices[0].u, 0.045f);
    EXPECT_FLOAT_EQ(out.vertices[0].v, 0.275f);
    const int windings[4][3] = {{0, 1, 2}, {0, 2, 1}, {0, 2, 3}, {0, 3, 2}};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out.faces[t].v[k], windings[t][k]);
    // Flat faces under the light (1, 1, 1): m = (1 / sqrt 3 + 1) / 2.
    const float m = (1.0f / std::sqrt(3.0f) + 1.0f) / 2.0f;
    // m is about 0.789, so red comes to about 0.851, green to 0.394 and blue to 0.340 for a
    // selected face without a group.
    const float red = 1.0f * (m + (1.0f - m) * 0.294f);
    EXPECT_EQ(out.vertices[0].colour, pack_colour(red, 0.5f * m, 0.4f * (m + (1.0f - m) * 0.286f), 0.7f));
    // Group 1 in face mode: blue outweighs the others.
    const qorVector tinted = unpack_colour(out.vertices[4].colour);
    EXPECT_GT(tinted.z, tinted.y);
    // With the group's factors red is about 1.28 and blue about 1.70 before packing, so both sides
    // of the comparison go through pack_colour and meet the same treatment above 1.
    EXPECT_EQ(out.vertices[4].colour, pack_colour(1.5f * (m + (1.0f - m) * 0.294f), 0.45f * m,
                                                  2.0f * (m + (1.0f - m) * 0.286f), 0.7f));
    mesh.selection_mode = ai_select_vertices;
    mesh.build_face_debug_mesh(out);
    // The expected alpha is packed and unpacked too, so both sides carry the same rounding to a
    // byte.
    EXPECT_EQ(unpack_colour(out.vertices[0].colour).w, unpack_colour(pack_colour(0, 0, 0, 0.45f)).w);
    out.set_material(nullptr);
}

// ---- editing

TEST(AI_mesh_edit, DiagonalSplitNeedsTwoOppositeCorners) {
    AI_mesh mesh;
    two_quads(mesh);
    // Walks k steps along the list, which is the corner number used in two_quads; k must be below
    // the vertex count.
    const auto corner = [&mesh](int k) {
        AI_mesh_vertex* v = mesh.first_vertex();
        while (k--)
            v = v->next;
        return v;
    };
    // One corner is too few. {0, 2, 3} holds an opposite pair but has one corner too many. {0, 1}
    // and {1, 4} are neighbours along a side, so no diagonal joins them.
    for (const std::vector<int>& chosen : std::vector<std::vector<int>>{{0}, {0, 2, 3}, {0, 1}, {1, 4}}) {
        mesh.select_all(ai_select_vertices, false);
        for (int k : chosen)
            corner(k)->selected = 1;
        EXPECT_FALSE(mesh.split_face_at_selected_diagonal()) << chosen.size();
        EXPECT_EQ(mesh.faces.count, 2);
    }
    mesh.select_all(ai_select_vertices, false);
    // Corner 1 belongs to both quads but corner 3 only to the first, so just the first quad is
    // cut.
    corner(1)->selected = corner(3)->selected = 1;
    ASSERT_TRUE(mesh.split_face_at_selected_diagonal());
    const auto faces = face_list(mesh);
    ASSERT_EQ(faces.size(), 3u);
    // The old face keeps its place in the list and shrinks to corners 0, 1, 3. The new one, 1, 2,
    // 3, goes to the end, behind the second quad, so it is number 2. The diagonal is side 1 of the
    // former and side 2 of the latter.
    EXPECT_EQ(faces[0]->num_vertices, 3);
    EXPECT_EQ(faces[0]->vertices[2], corner(3));
    EXPECT_EQ(faces[2]->vertices[0], corner(1));
    EXPECT_EQ(faces[2]->vertices[2], corner(3));
    const AI_mesh_edge* diagonal = static_cast<const AI_mesh_edge*>(mesh.edges.tail);
    EXPECT_EQ(faces[0]->edges[1], diagonal);
    EXPECT_EQ(faces[2]->edges[2], diagonal);
    EXPECT_EQ(diagonal->num_faces, 2);
    // Nothing here calls update_derived_data, so the split itself has to give the new face its
    // normal.
    EXPECT_FLOAT_EQ(faces[2]->normal.z, 1.0f);
    for (const AI_mesh_face* f : faces)
        for (int i = 0; i < f->num_vertices; ++i) {
            const AI_mesh_edge* e = f->edges[i];
            // Sides 1-2 and 2-3 passed from the old face to the new one, so their face entries had
            // to be changed with them.
            EXPECT_TRUE(e->faces[0] == f || e->faces[1] == f);
        }
}

TEST(AI_mesh_edit, SplittingAnEdgeOfATriangleAndAQuadLeavesFiveTriangles) {
    AI_mesh mesh;
    Mesh_maker m{mesh};
    m.square();
    m.vertex(2, 0.5f, 0);
    m.face({0, 1, 2, 3});
    m.face({1, 4, 2});
    // Finds the edge both faces already share and makes none.
    AI_mesh_edge* shared = m.edge(1, 2);
    EXPECT_FALSE(mesh.split_selected_edge()) << "nothing selected";
    shared->selected = 1;
    m.edge(0, 1)->selected = 1;
    EXPECT_FALSE(mesh.split_selected_edge()) << "two selected";
    m.edge(0, 1)->selected = 0;
    const int edges_before = mesh.edges.count;
    ASSERT_TRUE(mesh.split_selected_edge());
    // The new middle vertex turns the quad into three triangles and the triangle into two.
    EXPECT_EQ(mesh.faces.count, 5);
    for (const AI_mesh_face* f : face_list(mesh))
        EXPECT_EQ(f->num_vertices, 3);
    const auto* middle = static_cast<const AI_mesh_vertex*>(mesh.vertices.tail);
    EXPECT_FLOAT_EQ(middle->position.x, 1.0f);
    EXPECT_FLOAT_EQ(middle->position.y, 0.5f);
    // Cutting the edge in two adds one. The other three run from the middle to the quad's corners
    // 0 and 3 and to the triangle's tip, corner 4.
    EXPECT_EQ(mesh.edges.count, edges_before + 1 + 3);
    int selected = 0;
    for (const AI_mesh_edge* e = mesh.first_edge(); e; e = e->next) {
        selected += e->selected;
        EXPECT_LE(e->num_faces, 2);
        if (e->selected) {
            EXPECT_TRUE(e->vertex_a == middle || e->vertex_b == middle);
        }
    }
    // Both halves stay selected, so another split straight after this one would find two selected
    // edges and refuse.
    EXPECT_EQ(selected, 2) << "the halves";
    // Every face's sides join its corners and carry the face.
    double area = 0;
    for (const AI_mesh_face* f : face_list(mesh)) {
        for (int i = 0; i < 3; ++i) {
            const AI_mesh_edge* e = f->edges[i];
            const AI_mesh_vertex* a = f->vertices[i];
            const AI_mesh_vertex* b = f->vertices[(i + 1) % 3];
            EXPECT_TRUE((e->vertex_a == a && e->vertex_b == b) || (e->vertex_a == b && e->vertex_b == a));
            EXPECT_TRUE(e->faces[0] == f || e->faces[1] == f);
        }
        const qorVector n = cross_product(f->vertices[1]->position.subtract(f->vertices[0]->position),
                                          f->vertices[2]->position.subtract(f->vertices[0]->position));
        EXPECT_GT(n.z, 0.0f) << "anticlockwise";
        area += n.z / 2;
    }
    EXPECT_NEAR(area, 1.5, 1e-6);
}

TEST(AI_mesh_edit, CopyAndPasteThroughFrames) {
    AI_mesh mesh;
    two_quads(mesh);
    auto faces = face_list(mesh);
    faces[0]->selected = faces[1]->selected = 1;
    AI_mesh_clipboard& clipboard = ai_mesh_clipboard();
    mesh.selection_mode = ai_select_edges;
    // The clipboard is shared by all meshes, so it is emptied here before use and again at the end
    // of the test.
    clipboard.clear();
    mesh.copy_selection(qorFrame{});
    EXPECT_EQ(clipboard.faces.count, 0) << "copy only in face mode";
    mesh.selection_mode = ai_select_faces;
    qorFrame frame;
    frame.o = {10, 20, 1, 1};
    // Positions are kept relative to the frame, so pasting through the same frame puts each corner
    // back where it was.
    mesh.copy_selection(frame);
    EXPECT_EQ(clipboard.faces.count, 2);
    EXPECT_EQ(clipboard.vertices.count, 6) << "the shared edge's ends once";
    EXPECT_EQ(clipboard.edges.count, 7) << "the shared edge once";
    mesh.paste(frame);
    EXPECT_EQ(mesh.faces.count, 4);
    faces = face_list(mesh);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) {
            const qorVector& a = faces[k]->vertices[i]->position;
            const qorVector& b = faces[k + 2]->vertices[i]->position;
            EXPECT_FLOAT_EQ(a.x, b.x);
            EXPECT_FLOAT_EQ(a.y, b.y);
            EXPECT_FLOAT_EQ(a.z, b.z);
            EXPECT_FALSE(faces[k + 2]->selected);
        }
    // Pasted faces get vertices and edges of their own. They share these with each other but not
    // with the originals they lie on, so the shared edge has two faces and not four.
    EXPECT_EQ(faces[2]->edges[1], faces[3]->edges[3]) << "the pasted faces share their edge";
    EXPECT_EQ(faces[2]->edges[1]->num_faces, 2);
    // Turned 90 degrees about z: (x, y) becomes (-y, x) about the origin.
    qorFrame turned = frame;
    turned.rotate_about_z(static_cast<float>(M_PI / 2));
    mesh.paste(turned);
    faces = face_list(mesh);
    ASSERT_EQ(faces.size(), 6u);
    // Relative to the origin (10, 20, 1) the corner (2, 0, 0) is (-8, -20, -1). Turned, it becomes
    // (20, -8, -1), and adding the origin gives (30, 12, 0).
    const qorVector& corner = faces[5]->vertices[1]->position; // (2, 0) of the second quad
    EXPECT_NEAR(corner.x, 10.0f + 20.0f, 1e-4f);
    EXPECT_NEAR(corner.y, 20.0f + 2.0f - 10.0f, 1e-4f);
    EXPECT_NEAR(corner.z, 0.0f, 1e-6f);
    clipboard.clear();
}

TEST_F(Filed_quads, RemovingAFaceLeavesNothingPointingAtIt) {
    auto faces = face_list(mesh);
    // Keeps the last face it was told of, so the test can see that the host is informed of a
    // removal.
    struct Told : Null_ai_mesh_host {
        const AI_mesh_face* face = nullptr;
        void face_removed(const AI_mesh_face* removed) override { face = removed; }
    } told;
    mesh.picked = faces[1];
    faces[0]->reached_from = faces[1];
    // Fetched before the removal, because faces[1] must not be followed afterwards.
    AI_mesh_edge* shared = faces[1]->edges[3];
    {
        // The host is in place only for this block, so later tests do not call into a local object
        // that is gone.
        const Scoped_ai_mesh_host scoped(told);
        mesh.remove_face(faces[1]);
    }
    EXPECT_EQ(told.face, faces[1]);
    EXPECT_EQ(mesh.faces.count, 1);
    EXPECT_EQ(mesh.picked, nullptr);
    EXPECT_EQ(faces[0]->neighbours[1], nullptr);
    EXPECT_EQ(faces[0]->reached_from, nullptr);
    EXPECT_EQ(shared->num_faces, 1);
    // The face that remains has to be in slot 0, whichever slot the removed one held.
    EXPECT_EQ(shared->faces[0], faces[0]);
    for (const Grid_cell& cell : scene.cells)
        for (const AI_mesh_face* f : cell.ai_faces)
            EXPECT_EQ(f, faces[0]);
    EXPECT_EQ(scene.find_ai_mesh_face(at(1.5f, 0.5f, 0)), faces[0]) << "by the measure, 0.5 away";
}

TEST_F(Filed_quads, FacesMadeBySplitsAreFiledAtOnce) {
    AI_mesh_edge* shared = face_list(mesh)[0]->edges[1];
    shared->selected = 1;
    // Both quads border this edge, so they become six triangles.
    ASSERT_TRUE(mesh.split_selected_edge());
    // Brings the centres used below up to date. The scene is not given the mesh again, so the
    // search can find these faces only if the split filed them.
    mesh.update_derived_data();
    for (AI_mesh_face* f : face_list(mesh)) {
        const qorVector c = f->centre;
        EXPECT_EQ(scene.find_ai_mesh_face(c), f);
    }
}

#ifdef SORV_GENERATED_DIR
// The face mesh samples the font texture at (0.045, 0.275) for a plain colour: the generated texture
// is opaque white there, in the smaller levels too.
TEST(AI_mesh_debug, FontTextureIsOpaqueWhiteWhereTheFacesSampleIt) {
    std::ifstream file(SORV_GENERATED_DIR "/Textures/font.dds", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    Texture_image image;
    std::string error;
    ASSERT_TRUE(read_dds(bytes.data(), bytes.size(), image, error)) << error;
    ASSERT_EQ(image.format, platform::tf_a8r8g8b8);
    // Levels follow one another without gaps, each size x size pixels of four bytes. The width
    // stands for both dimensions, so the image has to be square.
    std::size_t level_start = 0;
    for (int level = 0, size = image.width; level < 4; ++level, size /= 2) {
        // Rows run from the top; the mesh's v counts from the bottom.
        const int x = static_cast<int>(0.045f * static_cast<float>(size));
        // At size 256, for example, x is 11 and y is 0.725 x 256 = 185, both cut to whole numbers.
        const int y = static_cast<int>((1.0f - 0.275f) * static_cast<float>(size));
        // The neighbouring pixels are checked too, since filtering blends them into the sample.
        // The pixel to the left exists only while 0.045 x size is at least 1, so the smallest of
        // the four levels must be 23 or more pixels wide.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::size_t at = level_start + (static_cast<std::size_t>(y + dy) * size + x + dx) * 4;
                ASSERT_LT(at + 3, image.bytes.size());
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(image.bytes[at + k], 0xFF) << "level " << level << " channel " << k;
            }
        level_start += static_cast<std::size_t>(size) * size * 4;
    }
}
#endif
