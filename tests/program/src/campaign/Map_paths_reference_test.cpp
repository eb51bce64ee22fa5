// The map search against a plain A* written from its rules: a standard-library heap, a vector of
// marks cleared for every search, the manifold's own faces. The tuned search must find the very same
// paths (nodes and waypoints) on the bundled map and on a generated map of 10,000 faces.
#include "Map_fixture.h"

#include "qor/scene/qorManifold.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

struct Reference_path {
    bool found = false;
    std::vector<std::int32_t> nodes;
    std::vector<float> points;
};

float centre_distance(const qorVector& a, const qorVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The search's rules: a face is marked (with its parent) the first time an expansion meets it, before
// the side's cost is looked at; sides over 1,000 are not taken; a face lacking a required bit or
// having a forbidden one costs 10,000 more; the priority is g + g (1 - weight) d(goal) / d(start);
// the search ends once the goal is marked, the list is empty or a priority reached the bound.
Reference_path reference_search(int start, int goal, unsigned required, unsigned forbidden, bool exact) {
    const qorManifold& m = *map_mesh.manifold;
    const auto& faces = map_mesh.faces;
    struct Entry {
        float key;
        std::int32_t node;
    };
    const auto later = [](const Entry& a, const Entry& b) { return a.key > b.key; };
    std::vector<Entry> heap;
    std::vector<std::pair<std::int32_t, float>> nodes; // face, cost
    std::vector<int> mark(faces.size(), 0);            // 1 reached, 2 expanded
    std::vector<std::int32_t> parent(faces.size(), -1);
    const float bound = exact ? 1000000.0f : 10000.0f;
    const float greed = 1.0f - (exact ? 0.8f : 0.25f);
    const qorVector& start_centre = m.faces[static_cast<std::size_t>(start)].centre;
    const qorVector& goal_centre = m.faces[static_cast<std::size_t>(goal)].centre;
    mark[static_cast<std::size_t>(start)] = 1;
    parent[static_cast<std::size_t>(start)] = start;
    nodes.emplace_back(start, 0.0f);
    heap.push_back({0.0f, 0});
    float last_priority = 0.0f;
    float expanded_cost = 0.0f;
    while (mark[static_cast<std::size_t>(goal)] == 0 && !heap.empty() && last_priority < bound) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Entry top = heap.back();
        heap.pop_back();
        last_priority = top.key;
        const auto [face, cost] = nodes[static_cast<std::size_t>(top.node)];
        const Manifold_face& f = m.faces[static_cast<std::size_t>(face)];
        for (int k = 0; k < std::clamp(f.corner_count, 0, 4); ++k) {
            const int h = f.neighbours[k];
            if (h < 0 || h >= map_mesh.face_count() || mark[static_cast<std::size_t>(h)] != 0) continue;
            mark[static_cast<std::size_t>(h)] = 1;
            parent[static_cast<std::size_t>(h)] = face;
            float c = faces[static_cast<std::size_t>(face)].edge_costs[k];
            if (c > 1000.0f) continue;
            const auto code = static_cast<unsigned>(faces[static_cast<std::size_t>(h)].terrain);
            if ((code & required) != required) c += 10000.0f;
            if (code & forbidden) c += 10000.0f;
            const float g = cost + c;
            const qorVector& at = m.faces[static_cast<std::size_t>(h)].centre;
            const float to_start = centre_distance(at, start_centre);
            const float ratio = to_start > 0.0f ? centre_distance(at, goal_centre) / to_start : 0.0f;
            nodes.emplace_back(h, g);
            heap.push_back({g + g * greed * ratio, static_cast<std::int32_t>(nodes.size() - 1)});
            std::push_heap(heap.begin(), heap.end(), later);
            expanded_cost = std::max(expanded_cost, cost);
        }
        mark[static_cast<std::size_t>(face)] = 2;
    }
    Reference_path path;
    if (mark[static_cast<std::size_t>(goal)] == 0) return path;
    std::vector<std::int32_t> back{goal};
    for (int at = goal; at != start && back.size() <= 8192;) {
        at = parent[static_cast<std::size_t>(at)];
        back.push_back(at);
    }
    std::reverse(back.begin(), back.end());
    back.resize(std::min<std::size_t>(back.size(), max_path_nodes));
    path.nodes = back;
    for (std::size_t j = 0; j < back.size(); ++j) {
        const Manifold_face& f = m.faces[static_cast<std::size_t>(back[j])];
        qorVector p = f.centre;
        if (j + 1 < back.size()) {
            int side = 0;
            for (int k = 0; k < 4; ++k)
                if (f.neighbours[k] == back[j + 1]) {
                    side = k;
                    break;
                }
            p = m.edges[static_cast<std::size_t>(f.edges[side])].midpoint;
        }
        path.points.insert(path.points.end(), {p.x, p.y, p.z, p.w});
    }
    path.found = expanded_cost < 10000.0f;
    return path;
}

// The path benchmark's map: 100 x 100 quads of 1.2 over -60..60 with uneven heights, plains and
// steppe crossed by a river (column 50) with three bridges, and two blocks of mountains.
std::string generated_map_text() {
    constexpr int side = 100;
    auto terrain = [](int column, int row) {
        if (column == 50) return row == 20 || row == 50 || row == 80 ? 7 : 8;
        if (column >= 20 && column < 30 && row >= 10 && row < 45) return 1;
        if (column >= 60 && column < 78 && row >= 55 && row < 70) return 9;
        return (column * 7 + row * 3) % 11 == 0 ? 2 : 3;
    };
    std::ostringstream out;
    out << (side + 1) * (side + 1) << "\n";
    for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i)
            out << static_cast<float>(i) * 1.2f - 60.0f << " " << static_cast<float>(j) * 1.2f - 60.0f << " "
                << static_cast<float>((i * 13 + j * 7) % 10) * 0.01f << "\n";
    out << side * side << "\n";
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int v = j * (side + 1) + i;
            out << terrain(i, j) << " 0 4 " << v << " " << v + 1 << " " << v + side + 2 << " " << v + side + 1
                << "\n";
        }
    return out.str();
}

// Searches between seeded pairs of faces, near (10 to 40 faces, as the map AI asks) and anywhere, with
// and without masks, each against the reference. found_count gets how many searches found a path.
void compare_with_reference(int searches, int& found_count) {
    const int n = map_mesh.face_count();
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Masks {
        unsigned required, forbidden;
    };
    const Masks masks[] = {{0, 0}, {0, 0}, {0, 0}, {2, 0}, {0, 8}, {2, 8}};
    std::int32_t nodes[max_path_nodes];
    float points[4 * max_path_nodes];
    found_count = 0;
    for (int s = 0; s < searches; ++s) {
        const int start = static_cast<int>(next() % static_cast<std::uint32_t>(n));
        const int goal = s % 2 == 0 ? std::min(n - 1, start + 10 + static_cast<int>(next() % 31u))
                                    : static_cast<int>(next() % static_cast<std::uint32_t>(n));
        const bool exact = s % 3 == 0;
        const Masks mask = masks[s % 6];
        SCOPED_TRACE(::testing::Message()
                     << "search " << s << ": " << start << " to " << goal << (exact ? " exact" : "")
                     << " masks " << mask.required << " " << mask.forbidden);
        const Reference_path want = reference_search(start, goal, mask.required, mask.forbidden, exact);
        int count = -1;
        const bool found =
            map_mesh.find_map_path(start, goal, nodes, points, count, mask.required, mask.forbidden, exact);
        EXPECT_EQ(found, want.found);
        ASSERT_EQ(count, static_cast<int>(want.nodes.size()));
        for (int j = 0; j < count; ++j) {
            ASSERT_EQ(nodes[j], want.nodes[static_cast<std::size_t>(j)]) << "node " << j;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(points[4 * j + c], want.points[static_cast<std::size_t>(4 * j + c)])
                    << "waypoint " << j;
        }
        found_count += found ? 1 : 0;
    }
}

} // namespace

TEST_F(Map_test, SearchesOnTheBundledMapFindTheReferencePaths) {
    std::ifstream in(std::string(SORV_DATA_DIR) + "/Modules/Duzeza/map.txt");
    ASSERT_TRUE(in) << "the bundled map";
    std::stringstream text;
    text << in.rdbuf();
    load_map_text(text.str());
    ASSERT_GT(map_mesh.face_count(), 500);
    int found = 0;
    compare_with_reference(600, found);
    // Both answers occur: the sea, the ridge and the river keep some goals out of reach.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 600);
}

TEST_F(Map_test, SearchesOnAGeneratedMapOf10000FacesFindTheReferencePaths) {
    load_map_text(generated_map_text());
    ASSERT_EQ(map_mesh.face_count(), 10000);
    int found = 0;
    compare_with_reference(400, found);
    EXPECT_GT(found, 100);
    // Corner to corner, the longest search there is, and the generation wrapping around between two.
    std::int32_t nodes[max_path_nodes];
    float points[4 * max_path_nodes];
    for (int round = 0; round < 2; ++round) {
        if (round == 1) map_mesh.search_generation = 1000000001;
        int count = 0;
        const Reference_path want = reference_search(0, 9999, 0, 0, true);
        EXPECT_EQ(map_mesh.find_map_path(0, 9999, nodes, points, count, 0, 0, true), want.found);
        ASSERT_EQ(count, static_cast<int>(want.nodes.size()));
        EXPECT_TRUE(std::equal(nodes, nodes + count, want.nodes.begin()));
        EXPECT_TRUE(std::equal(points, points + 4 * count, want.points.begin()));
    }
    EXPECT_EQ(map_mesh.search_generation, 3u);
}
