// The navigation graph: edge costs, regions, A* paths and straight walks over the map faces.
#include "Map_fixture.h"

#include "qor/scene/qorManifold.h"

#include <cmath>

namespace {

// Plains, a river with a bridge in the middle, steppe: columns of a 3 x 3 grid.
const std::vector<int> river_codes = {3, 8, 2, 3, 7, 2, 3, 8, 2};

std::vector<int> corridor(int length, int code = 3) {
    return std::vector<int>(static_cast<std::size_t>(length), code);
}

struct Path {
    std::int32_t nodes[max_path_nodes];
    float points[4 * max_path_nodes];
    int count = -1;
    bool found = false;
};

Path search(int start, int goal, unsigned required = 0, unsigned forbidden = 0, bool exact = true) {
    Path p;
    p.found = map_mesh.find_map_path(start, goal, p.nodes, p.points, p.count, required, forbidden, exact);
    return p;
}

} // namespace

TEST_F(Map_test, TwoBanksAndABridgeGiveTwoRegionsTheBridgeJoiningBoth) {
    load_map_text(grid_map_text(3, 3, river_codes));
    const Map_face& bridge = map_mesh.faces[4];
    EXPECT_EQ(bridge.region, 99999999);
    // Land on both banks is one region through the bridge, the river above and below it the other.
    EXPECT_EQ(map_mesh.faces[0].region, 0);
    EXPECT_EQ(map_mesh.faces[2].region, 0);
    EXPECT_EQ(map_mesh.faces[8].region, 0);
    EXPECT_EQ(map_mesh.faces[1].region, 1);
    EXPECT_EQ(map_mesh.faces[7].region, 1);
    // Side 0 of the bridge leads into the river below it.
    EXPECT_EQ(bridge.bridge_region_a, 1);
    EXPECT_EQ(bridge.bridge_region_b, 0);
    EXPECT_EQ(map_mesh.faces[0].bridge_region_a, -1);
    EXPECT_FALSE(map_mesh.faces_connected(3, 4, false));
    EXPECT_TRUE(map_mesh.faces_connected(3, 4, true));
    EXPECT_TRUE(map_mesh.faces_connected(4, 1, true)) << "the river reaches the bridge too";
    EXPECT_FALSE(map_mesh.faces_connected(0, 1, true)) << "a bank and the river";
    EXPECT_TRUE(map_mesh.faces_connected(0, 8, false));
}

TEST_F(Map_test, MountainsAndShoresAreImpassableOtherSidesCostTheCentreDistance) {
    // One row: plains, mountain, plains, sea, plains.
    load_map_text(grid_map_text(5, 1, {3, 1, 3, 0, 3}));
    const qorManifold& m = *map_mesh.manifold;
    auto cost_between = [&](int a, int b) {
        for (int k = 0; k < 4; ++k)
            if (m.faces[static_cast<std::size_t>(a)].neighbours[k] == b)
                return map_mesh.faces[static_cast<std::size_t>(a)].edge_costs[k];
        return -1.0f;
    };
    EXPECT_EQ(cost_between(0, 1), 1e9f);
    EXPECT_EQ(cost_between(1, 2), 1e9f);
    EXPECT_EQ(cost_between(2, 3), 1e9f);
    EXPECT_EQ(cost_between(3, 4), 1e9f);
    load_map_text(grid_map_text(2, 1, {3, 5}, 0, 0, 2.5f));
    EXPECT_FLOAT_EQ(map_mesh.faces[0].edge_costs[1], 2.5f);
    // Every face is its own region: nothing joins them.
    load_map_text(grid_map_text(5, 1, {3, 1, 3, 0, 3}));
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(map_mesh.faces[static_cast<std::size_t>(f)].region, f);
}

TEST_F(Map_test, ASearchFromAFaceToItselfIsOneNodeAtItsCentre) {
    load_map_text(grid_map_text(3, 3, river_codes));
    const Path p = search(0, 0);
    EXPECT_TRUE(p.found);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.nodes[0], 0);
    EXPECT_FLOAT_EQ(p.points[0], 0.5f);
    EXPECT_FLOAT_EQ(p.points[1], 0.5f);
}

TEST_F(Map_test, ACorridorPathListsItsFacesAndTheCrossingsBetweenThem) {
    load_map_text(grid_map_text(10, 1, corridor(10)));
    for (bool exact : {true, false}) {
        const Path p = search(0, 9, 0, 0, exact);
        EXPECT_TRUE(p.found);
        ASSERT_EQ(p.count, 10);
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(p.nodes[j], j);
        for (int j = 0; j < 9; ++j) {
            EXPECT_FLOAT_EQ(p.points[4 * j], static_cast<float>(j + 1)) << j;
            EXPECT_FLOAT_EQ(p.points[4 * j + 1], 0.5f) << j;
        }
        EXPECT_FLOAT_EQ(p.points[4 * 9], 9.5f) << "the goal's centre";
        EXPECT_FLOAT_EQ(p.points[4 * 9 + 1], 0.5f);
    }
}

TEST_F(Map_test, ALongPathKeepsThe1024FacesNearestTheStart) {
    load_map_text(grid_map_text(1500, 1, corridor(1500)));
    const Path p = search(0, 1499);
    EXPECT_TRUE(p.found);
    ASSERT_EQ(p.count, 1024);
    EXPECT_EQ(p.nodes[0], 0);
    EXPECT_EQ(p.nodes[1023], 1023);
    EXPECT_FLOAT_EQ(p.points[4 * 1023], 1023.5f) << "the last kept face's centre";
}

TEST_F(Map_test, APathThatNeedsAPenalisedFaceAnswersFalseButIsKept) {
    load_map_text(grid_map_text(4, 1, corridor(4)));
    const Path lacking = search(0, 3, 4); // plains (3) lack bit 4
    EXPECT_FALSE(lacking.found);
    EXPECT_EQ(lacking.count, 4);
    const Path forbidden = search(0, 3, 0, 1);
    EXPECT_FALSE(forbidden.found);
    EXPECT_TRUE(search(0, 3, 3, 4).found) << "plains have bits 1 and 2, none of 4";
    // A penalty on the goal's side alone: the goal is marked before anything beyond 10,000 is expanded.
    EXPECT_TRUE(search(0, 1, 4).found);
}

TEST_F(Map_test, AGoalReachedOnlyAcrossAnImpassableSideEndsTheSearchAcrossIt) {
    // The face beyond the mountain is marked when the mountain's neighbour is expanded, before its
    // cost is looked at.
    load_map_text(grid_map_text(3, 1, {3, 1, 3}));
    const Path p = search(0, 1);
    EXPECT_TRUE(p.found);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.nodes[1], 1);
    // The face behind the mountain is never reached.
    const Path beyond = search(0, 2);
    EXPECT_FALSE(beyond.found);
    EXPECT_EQ(beyond.count, 0);
}

TEST_F(Map_test, SearchesStayRightWhenTheGenerationWrapsAround) {
    load_map_text(grid_map_text(6, 1, corridor(6)));
    ASSERT_EQ(search(0, 5).count, 6);
    // Stale stamps of an old search, higher than any new generation until the reset.
    map_mesh.search_generation = 999999999;
    for (Map_search_mark& mark : map_mesh.search_marks)
        mark.stamp = 999999999;
    const Path first = search(0, 5);
    EXPECT_EQ(map_mesh.search_generation, 1000000002u);
    const Path second = search(5, 0);
    EXPECT_EQ(map_mesh.search_generation, 3u);
    ASSERT_EQ(first.count, 6);
    ASSERT_EQ(second.count, 6);
    EXPECT_EQ(first.nodes[5], 5);
    EXPECT_EQ(second.nodes[5], 0);
}

TEST_F(Map_test, TheStraightWalkIgnoresSidesCrossedNearACorner) {
    load_map_text(grid_map_text(3, 3, corridor(9)));
    const float x = 0.5f, y = 0.5f;
    struct Case {
        float to[2];
        int goal;
        bool reached;
    };
    const Case cases[] = {
        {{2.5f, 0.5f}, 2, true},    // straight along a row
        {{0.5f, 2.5f}, 6, true},    // along a column
        {{1.5f, 1.5f}, 4, false},   // through the shared corner (1, 1): both sides are cut within 7 %
        {{1.45f, 1.55f}, 4, false}, // the side x = 1 is crossed at y 1.025, within 7 % of its corner
        {{1.6f, 1.2f}, 4, true},    // crosses x = 1 at 0.8, then y = 1 well inside
        {{2.5f, 2.5f}, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_mesh.straight_walk(0, x, y, c.goal, c.to, 0, 10), c.reached)
            << c.to[0] << " " << c.to[1];
    const float far[2] = {2.5f, 0.5f};
    EXPECT_FALSE(map_mesh.straight_walk(0, x, y, 2, far, 0, 1)) << "one face is not enough";
    EXPECT_TRUE(map_mesh.straight_walk(2, 2.5f, 0.5f, 2, far, 0, 0)) << "already there";
    EXPECT_FALSE(map_mesh.straight_walk(-1, x, y, 2, far, 0, 10));
    EXPECT_FALSE(map_mesh.straight_walk(0, x, y, 2, far, 4, 10)) << "the next face lacks the required bit";
}
