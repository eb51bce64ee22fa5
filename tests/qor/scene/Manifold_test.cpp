/*
 * Checks how a manifold turns a list of faces into edges, neighbours, areas and bounds. Tests fill
 * it either with faces that index shared vertices or through add_face, which gives each face its
 * own, and then call build_adjacency, which derives the links. Two faces are joined only where
 * they use the same vertex indices and run along the side in opposite directions. A recording log
 * captures the warning given when a vertex has no room for more edges.
 */
#include "qor/render/Render_hooks.h"
#include "qor/scene/qorManifold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Faces over shared vertices, as terrain pieces fill them.
void add_shared_face(qorManifold& m, std::vector<int> corners) {
    Manifold_face face;
    face.corner_count = static_cast<int>(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
        face.vertices[i] = corners[i];
    m.faces.push_back(face);
}

void add_vertices(qorManifold& m, std::initializer_list<qorVector> points) {
    for (const qorVector& p : points)
        m.vertices.push_back({p, {}, 0.0f});
}

// Shared by the log and the tests, and emptied in SetUp so that counts start at zero for each
// test.
std::vector<std::string> messages;

struct Recording_log : Message_log {
    void post_game_message(const char* text, std::uint32_t colour) override {
        EXPECT_EQ(colour, 0xFFFF8888u);
        messages.push_back(text);
    }
} recording_log;

struct Manifold_test : ::testing::Test {
    void SetUp() override {
        messages.clear();
        set_message_log(recording_log);
    }
    void TearDown() override { reset_render_hooks(); }
};

} // namespace

TEST_F(Manifold_test, OppositeWindingJoinsSameWindingDoesNot) {
    for (bool opposite : {true, false}) {
        qorManifold m;
        add_vertices(m, {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(1, 1, 0)});
        add_shared_face(m, {0, 1, 2});
        // Shares side 1-2; opposite winding runs it 2 -> 1, the same winding 1 -> 2.
        add_shared_face(m, opposite ? std::vector<int>{1, 3, 2} : std::vector<int>{1, 2, 3});
        m.build_adjacency();
        const int joined = opposite ? 1 : -1;
        // Side k runs from corner k to the next and the last side wraps round: side 1 of {0, 1, 2}
        // is 1 -> 2, and side 2 of {1, 3, 2} is 2 -> 1.
        EXPECT_EQ(m.faces[0].neighbours[1], joined) << opposite;
        EXPECT_EQ(m.faces[0].side_weights[1], opposite ? 1.0f : 0.0f);
        EXPECT_EQ(m.faces[0].neighbours[0], -1);
        EXPECT_EQ(m.faces[0].side_weights[0], 0.0f);
        if (opposite) {
            EXPECT_EQ(m.faces[1].neighbours[2], 0);
            EXPECT_EQ(m.faces[0].edges[1], m.faces[1].edges[2]);
            EXPECT_EQ(m.edges[m.faces[0].edges[1]].face_count, 2);
        }
    }
}

TEST_F(Manifold_test, AddFaceSharesNoVerticesAndAreasSumTheTriangles) {
    qorManifold m;
    const qorVector square[4] = {v(0, 0, 0), v(2, 0, 0), v(2, 3, 0), v(0, 3, 0)};
    const qorVector triangle[3] = {v(2, 0, 0), v(4, 0, 0), v(2, 3, 0)};
    EXPECT_EQ(m.add_face(4, square), 0);
    EXPECT_EQ(m.add_face(3, triangle), 1);
    // 4 + 3 vertices, although (2, 0, 0) and (2, 3, 0) occur in both faces. Vertex 4 is the
    // triangle's first, and its normal is set before adjacency is built.
    ASSERT_EQ(m.vertices.size(), 7u);
    EXPECT_FLOAT_EQ(m.vertices[4].normal.z, 1.0f);
    m.build_adjacency();
    // The 2 by 3 square splits into two triangles of 3 each; the other face has base 2 and height
    // 3, so 3. The centre is the mean of the corners: x = (0 + 2 + 2 + 0) / 4 = 1.
    EXPECT_FLOAT_EQ(m.faces[0].area, 6.0f);
    EXPECT_FLOAT_EQ(m.faces[1].area, 3.0f);
    EXPECT_FLOAT_EQ(m.faces[0].centre.x, 1.0f);
    EXPECT_FLOAT_EQ(m.faces[0].centre.y, 1.5f);
    // Touching in space is not sharing: no neighbours at all.
    for (const Manifold_face& f : m.faces)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f.neighbours[k], -1);
    EXPECT_FLOAT_EQ(m.bounds_max.x, 4.0f);
    EXPECT_FLOAT_EQ(m.bounds_max.y, 3.0f);
    EXPECT_FLOAT_EQ(m.bounds_min.x, 0.0f);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Manifold_test, AnEdgeFoundByThreeFacesCountsTwo) {
    qorManifold m;
    add_vertices(m, {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 1, 1)});
    add_shared_face(m, {0, 1, 2});
    add_shared_face(m, {1, 3, 2}); // 2 -> 1
    add_shared_face(m, {2, 1, 4}); // 2 -> 1 again
    m.build_adjacency();
    const int edge = m.faces[0].edges[1];
    // The count stops at 2 while the second face is overwritten, so face 1 is no longer named by
    // the edge.
    EXPECT_EQ(m.edges[edge].face_count, 2);
    EXPECT_EQ(m.edges[edge].second_face, 2); // the last face that found it
}

TEST_F(Manifold_test, TheThirtyThirdEdgeAtAVertexWarnsOncePerPass) {
    qorManifold m;
    // A fan of 34 triangles around vertex 0, unshared rims: every face's side into vertex 0 ends
    // there, so vertex 0's list fills at 32.
    m.vertices.push_back({v(0, 0, 0), {}, 0.0f});
    for (int i = 0; i < 34; ++i) {
        // Each face adds two rim vertices, and its side 2 runs from a + 1 back to vertex 0. Faces
        // 0 to 31 take the 32 places, leaving none for faces 32 and 33.
        const int a = static_cast<int>(m.vertices.size());
        m.vertices.push_back({v(static_cast<float>(i), 1, 0), {}, 0.0f});
        m.vertices.push_back({v(static_cast<float>(i) + 0.5f, 1, 0), {}, 0.0f});
        add_shared_face(m, {0, a, a + 1});
    }
    m.build_adjacency();
    // Two sides find no room, yet only one message is posted.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "WARNING: neighbour faces exceeds the maximum in manifold");
    // The sides that found no room have no edge and no neighbour.
    EXPECT_EQ(m.faces[32].edges[2], -1);
    EXPECT_EQ(m.faces[33].edges[2], -1);
    EXPECT_NE(m.faces[31].edges[2], -1);
    // A second build warns once more, bringing the total to 2, so the limit of one message holds
    // for each call and not for the manifold's lifetime.
    m.build_adjacency();
    EXPECT_EQ(messages.size(), 2u);
}
