/*
 * Checks the searches of AI_mesh on grids whose answers are known: point tests, the neighbourhood
 * search, straight walks, reachability and paths. The small fixture grid pins single rules, while
 * a larger walled field compares find_path with a plain search written here, down to the mark on
 * each face. The searches leave their marks in the faces, relative to the mesh's search_stamp, so
 * several tests run searches one after another on the same mesh to show that old marks do no harm.
 * The remaining tests cover paths over the length limit, the host's notice on clearing, and faces
 * removed from the mesh.
 */
#include "qor/scene/AI_mesh.h"

#include "tests/support/ai_mesh_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

qorVector at(float x, float y, float z = 0.0f) {
    return {x, y, z, 0.0f};
}

// 3 x 3 quads of 2 m: the edge between (0, 0) and (1, 0) costs 1e6 for riders only, and face (2, 2)
// is switched off.
class AI_mesh_paths : public ::testing::Test {
  protected:
    // The mesh is declared before the grid because the grid is built into it.
    AI_mesh mesh;
    Ai_mesh_grid grid{mesh, 3, 3};
    const AI_mesh_face* faces[ai_path_limit] = {};
    Path_slot slots[ai_path_limit];
    // Starting at -1 shows whether a search wrote its results, since 0 is a valid answer for both.
    std::int32_t count = -1;
    std::int32_t expansions = -1;

    void SetUp() override {
        // Side 1 of a face is the one towards the next column, and cost index 1 is the one riders
        // pay; index 0 applies on foot.
        Ai_mesh_grid::set_cost(grid.side(0, 0, 1), 1, 1000000.0f);
        grid.face(2, 2)->enabled = 0;
    }
    bool path(const AI_mesh_face* from, const AI_mesh_face* to, int horseback, float lane = 0.5f) {
        return mesh.find_path(from, to, faces, slots, count, expansions, horseback, lane);
    }
    // A count of -1, before the first search, gives an empty list instead of a range that ends
    // before it begins.
    std::vector<const AI_mesh_face*> path_faces() const { return {faces, faces + (count > 0 ? count : 0)}; }
};

TEST_F(AI_mesh_paths, FaceTestsAreInclusiveAndRefuseHeightsOfOneAndAHalf) {
    // Column 0 spans x from 0 to 2 and column 1 from 2 to 4, so x = 2 belongs to both; column 2
    // starts at 4.
    const qorVector on_shared_edge = at(2.0f, 1.0f);
    EXPECT_TRUE(grid.face(0, 0)->contains_xy(on_shared_edge));
    EXPECT_TRUE(grid.face(1, 0)->contains_xy(on_shared_edge));
    EXPECT_FALSE(grid.face(2, 0)->contains_xy(on_shared_edge));
    EXPECT_TRUE(grid.face(0, 0)->holds_point(at(1.0f, 1.0f, 1.49f)));
    EXPECT_TRUE(grid.face(0, 0)->holds_point(at(1.0f, 1.0f, -1.49f)));
    EXPECT_FALSE(grid.face(0, 0)->holds_point(at(1.0f, 1.0f, 1.5f)));
    EXPECT_FALSE(grid.face(0, 0)->holds_point(at(1.0f, 1.0f, -1.5f)));
}

TEST_F(AI_mesh_paths, TheNeighbourhoodSearchReachesTwoRingsAndRefusesFarPlanes) {
    EXPECT_EQ(mesh.find_face_near(at(3.0f, 1.0f), grid.face(0, 0), 2), grid.face(1, 0));
    EXPECT_EQ(mesh.find_face_near(at(5.0f, 3.0f), grid.face(0, 0), 2), grid.face(2, 1))
        << "three steps away: depth 2 looks at the neighbours of the second ring";
    EXPECT_EQ(mesh.find_face_near(at(5.0f, 5.0f), grid.face(0, 0), 2), nullptr) << "four steps away";
    EXPECT_EQ(mesh.find_face_near(at(5.0f, 3.0f), grid.face(0, 0), 0), nullptr) << "depth 0: neighbours only";
    // The point lies over face (1, 0) but 1.5 above the plane, the first height that holds_point
    // refuses too.
    EXPECT_EQ(mesh.find_face_near(at(3.0f, 1.0f, 1.5f), grid.face(0, 0), 2), nullptr);
    EXPECT_EQ(mesh.find_face_near(at(30.0f, 1.0f), grid.face(0, 0), 2), nullptr);
}

TEST_F(AI_mesh_paths, StraightWalksCrossEdgesAwayFromTheirEnds) {
    EXPECT_TRUE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(0, 0), at(1.5f, 0.5f), 10));
    EXPECT_TRUE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(0, 0), at(1.0f, 1.0f), 0));
    EXPECT_TRUE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(2, 0), at(5.0f, 1.0f), 10));
    EXPECT_TRUE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 0.5f), grid.face(0, 2), at(1.0f, 5.5f), 10))
        << "a vertical segment";
    EXPECT_FALSE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(2, 0), at(5.0f, 1.0f), 1))
        << "one step reaches (1, 0) only";
    EXPECT_FALSE(mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(1, 1), at(3.0f, 3.0f), 10))
        << "the diagonal runs through the shared corner";
    // The target point lies at x = -5, outside the mesh and on the far side from the goal face it
    // is paired with.
    EXPECT_FALSE(
        mesh.is_straight_walk(grid.face(0, 0), at(1.0f, 1.0f), grid.face(2, 0), at(-5.0f, 1.0f), 10));
    // A target on an edge (where path slots lie) is in both faces of it, from either side, and in no
    // other: faces (1, 0) and (2, 0) share the edge x = 4.
    for (const float from : {1.0f, 3.0f, 5.0f}) {
        // Truncation turns the position into a column of 2 m faces: 1 gives 0, 3 gives 1 and 5
        // gives 2, so the walk starts left of, inside and right of face (1, 0).
        const AI_mesh_face* start = grid.face(static_cast<int>(from / 2.0f), 0);
        EXPECT_TRUE(mesh.is_straight_walk(start, at(from, 0.7f), grid.face(1, 0), at(4.0f, 1.3f), 10))
            << from;
        EXPECT_TRUE(mesh.is_straight_walk(start, at(from, 0.7f), grid.face(2, 0), at(4.0f, 1.3f), 10))
            << from;
        EXPECT_FALSE(mesh.is_straight_walk(start, at(from, 0.7f), grid.face(0, 0), at(4.0f, 1.3f), 10))
            << from;
        // Face (1, 1) begins at y = 2, so a target at y = 1.3 is outside it although x = 4 lies on
        // its border.
        EXPECT_FALSE(mesh.is_straight_walk(start, at(from, 0.7f), grid.face(1, 1), at(4.0f, 1.3f), 10))
            << from;
    }
}

TEST_F(AI_mesh_paths, PathSearchCases) {
    struct Case {
        const char* name;
        int from[2];
        int to[2];
        int horseback;
        bool found;
        std::vector<int> route; // column * 10 + row of each face
        int expansions;         // -1: not checked
    };
    // The search ends once the goal is discovered, not expanded: men expand (0, 0) and (1, 0),
    // which makes 2. For riders (1, 0) is opened at once over the costly edge, at 1000002, and a
    // face is not opened again by a cheaper way. The route therefore cannot enter it from (1, 1)
    // and goes on through (2, 1), after expanding (0, 0), (0, 1), (1, 1) and (2, 1).
    const Case cases[] = {
        {"start = goal", {1, 1}, {1, 1}, 0, true, {11}, 0},
        {"men cross the costly edge", {0, 0}, {2, 0}, 0, true, {0, 10, 20}, 2},
        {"riders go around it", {0, 0}, {2, 0}, 1, true, {0, 1, 11, 21, 20}, 4},
        {"a switched-off goal is never entered", {0, 0}, {2, 2}, 0, false, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path(grid.face(c.from[0], c.from[1]), grid.face(c.to[0], c.to[1]), c.horseback), c.found);
        std::vector<const AI_mesh_face*> want;
        // The code splits into column and row: 21 is column 2, row 1, and 1 is column 0, row 1.
        for (int f : c.route)
            want.push_back(grid.face(f / 10, f % 10));
        EXPECT_EQ(path_faces(), want);
        EXPECT_EQ(count, static_cast<int>(c.route.size()));
        if (c.expansions >= 0) {
            EXPECT_EQ(expansions, c.expansions);
        }
        if (c.found) {
            const AI_mesh_face* last = grid.face(c.to[0], c.to[1]);
            EXPECT_EQ(slots[count - 1].x, last->centre.x) << "the last slot is the goal face's centre";
            EXPECT_EQ(slots[count - 1].y, last->centre.y);
        }
    }
}

TEST_F(AI_mesh_paths, AGoalBehindSwitchedOffFacesHasNoPath) {
    // These two are the sole neighbours of the corner face (2, 2), which is switched on again so
    // that the refusal comes from the ring around it and not from the goal. The limit of 100 steps
    // exceeds the 9 faces, so running out of steps is not the cause either.
    grid.face(1, 2)->enabled = 0;
    grid.face(2, 1)->enabled = 0;
    grid.face(2, 2)->enabled = 1;
    EXPECT_FALSE(path(grid.face(0, 0), grid.face(2, 2), 0));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(mesh.is_reachable_within(grid.face(0, 0), grid.face(2, 2), 100));
}

TEST_F(AI_mesh_paths, CrossingsLieOnTheLaneAndEachSlotLeavesItsFace) {
    // Searched as a rider, so the route avoids the costly edge and turns through row 1. The lane
    // of 0.2 puts each crossing a fifth of the way from vertex_a to vertex_b, 0.4 m along a 2 m
    // edge; an uneven value would expose swapped ends.
    ASSERT_TRUE(path(grid.face(0, 0), grid.face(2, 1), 1, 0.2f));
    ASSERT_EQ(count, 4); // (0, 0) (0, 1) (1, 1) (2, 1)
    for (int j = 0; j + 1 < count; ++j) {
        SCOPED_TRACE(j);
        const AI_mesh_edge* e = slots[j].edge;
        ASSERT_NE(e, nullptr);
        const qorVector& a = e->vertex_a->position;
        const qorVector& b = e->vertex_b->position;
        EXPECT_FLOAT_EQ(slots[j].x, a.x + (b.x - a.x) * 0.2f);
        EXPECT_FLOAT_EQ(slots[j].y, a.y + (b.y - a.y) * 0.2f);
        // An edge may hold its two faces in either order, so both are accepted.
        const bool joins = (e->faces[0] == faces[j] && e->faces[1] == faces[j + 1]) ||
                           (e->faces[1] == faces[j] && e->faces[0] == faces[j + 1]);
        EXPECT_TRUE(joins) << "slot j crosses from face j into face j + 1";
    }
    EXPECT_EQ(slots[count - 1].edge, grid.side(1, 1, 1))
        << "the last slot keeps the edge that leads into the last face";
}

TEST_F(AI_mesh_paths, AStampPastOneBillionClearsEveryMarkAndRestartsAtThree) {
    // A path search raises the stamp by 3, then marks discovered faces with stamp + 1 and expanded
    // ones with stamp + 2. The next stamp is thus above all marks of the search before. The limit
    // is tested before the raise, so a stamp of exactly 1000000000 goes on to 1000000003.
    mesh.search_stamp = 1000000000;
    ASSERT_TRUE(path(grid.face(0, 0), grid.face(1, 0), 0));
    EXPECT_EQ(mesh.search_stamp, 1000000003) << "exactly 1e9 is not past it";
    // Stale marks far above the restarted stamp: if they stayed, they would exceed the new marks 4
    // and 5 and could pass for visited faces.
    for (AI_mesh_face* f = mesh.first_face(); f; f = f->next)
        f->search_mark = 1000000005;
    mesh.search_stamp = 1000000006;
    ASSERT_TRUE(path(grid.face(0, 0), grid.face(1, 0), 0));
    EXPECT_EQ(mesh.search_stamp, 3);
    // This face is switched off and so not entered; its 0 can come only from the sweep over all
    // faces.
    EXPECT_EQ(grid.face(2, 2)->search_mark, 0) << "a face the search never saw";
    EXPECT_EQ(grid.face(0, 0)->search_mark, 5) << "expanded";
    EXPECT_EQ(grid.face(1, 0)->search_mark, 4) << "discovered";
}

TEST_F(AI_mesh_paths, NeighbourhoodMarksNeverLookVisitedToThePathSearch) {
    // The neighbourhood search marks (1, 0) and its neighbours; a path search right after must still
    // enter them.
    ASSERT_EQ(mesh.find_face_near(at(3.0f, 1.0f), grid.face(0, 0), 2), grid.face(1, 0));
    EXPECT_TRUE(path(grid.face(0, 0), grid.face(1, 0), 0));
    EXPECT_EQ(count, 2);
    // A second neighbourhood search leaves fresh marks, this time ahead of the reachability test,
    // which has to ignore them as well.
    ASSERT_EQ(mesh.find_face_near(at(3.0f, 3.0f), grid.face(0, 0), 2), grid.face(1, 1));
    EXPECT_TRUE(mesh.is_reachable_within(grid.face(0, 0), grid.face(1, 0), 0));
}

TEST_F(AI_mesh_paths, ReachWithinZeroStepsGetsOnlyTheNeighbours) {
    EXPECT_TRUE(mesh.is_reachable_within(grid.face(1, 1), grid.face(1, 1), 0));
    EXPECT_TRUE(mesh.is_reachable_within(grid.face(1, 1), grid.face(2, 1), 0));
    // Face (2, 0) is two faces away. A limit of 0 still looks at the direct neighbours, so a limit
    // of 1 is enough to reach it.
    EXPECT_FALSE(mesh.is_reachable_within(grid.face(0, 0), grid.face(2, 0), 0));
    EXPECT_TRUE(mesh.is_reachable_within(grid.face(0, 0), grid.face(2, 0), 1));
    EXPECT_FALSE(mesh.is_reachable_within(grid.face(0, 0), grid.face(2, 2), 10)) << "switched off";
}

// The search written plainly, with the standard library's heap over whole entries (face, g, f):
// the faces it opens, in the order they open, and the faces it expands, for the same start and goal.
struct Plain_search {
    std::vector<const AI_mesh_face*> route; // goal back to start, empty when not found
    int expansions = 0;
    std::map<const AI_mesh_face*, int> state; // 1 opened, 2 expanded
};
// Takes the start s, the goal g and the cost index k, 0 on foot and 1 on horseback. It is the
// reference for find_path, so the order in which it pushes and pops entries is part of the
// expected result: a change there can alter which of two equal keys comes out first.
Plain_search plain_search(const AI_mesh_face* s, const AI_mesh_face* g, int k) {
    struct Entry {
        const AI_mesh_face* face;
        float cost;
        float key;
    };
    // The standard heap puts the greatest element first; comparing the other way round brings the
    // smallest key to the front.
    const auto later = [](const Entry& a, const Entry& b) { return a.key > b.key; };
    const auto planar = [](const qorVector& a, const qorVector& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    };
    Plain_search out;
    // The start is opened before the loop, so a search with s equal to g expands nothing and
    // returns a route of one face.
    std::map<const AI_mesh_face*, const AI_mesh_face*> parent{{s, s}};
    out.state[s] = 1;
    std::vector<Entry> open{{s, 0.0f, planar(g->centre, s->centre)}};
    float current = 0.0f;
    // Three ways to stop: the goal has been discovered, no open face is left, or the face expanded
    // last had a cost of 1000000 or more.
    while (!out.state.count(g) && !open.empty() && current < 1000000.0f) {
        ++out.expansions;
        std::pop_heap(open.begin(), open.end(), later);
        const Entry e = open.back();
        open.pop_back();
        current = e.cost;
        for (int i = 0; i < e.face->num_vertices; ++i) {
            const AI_mesh_face* n = e.face->neighbours[i];
            // A face that has been opened keeps its first parent and cost, even if a cheaper way
            // to it turns up later.
            if (!n || !n->enabled || out.state.count(n)) continue;
            parent[n] = e.face;
            out.state[n] = 1;
            float cost = current + planar(e.face->centre, n->centre);
            // An edge has separate costs for its two directions: entry 0 applies when entering
            // faces[0], entry 1 when entering faces[1].
            if (const AI_mesh_edge* edge = e.face->edges[i])
                cost += edge->cost[edge->faces[0] == n ? 0 : 1][k];
            open.push_back({n, cost, cost + planar(g->centre, n->centre)});
            std::push_heap(open.begin(), open.end(), later);
        }
        out.state[e.face] = 2;
    }
    // Follows the parents from the goal to the start, so the route comes out backwards; if the
    // goal was not discovered it stays empty.
    if (out.state.count(g))
        for (const AI_mesh_face* f = g;; f = parent[f]) {
            out.route.push_back(f);
            if (f == s) break;
        }
    return out;
}

// Paths over an open field are full of equal keys (mirrored faces cost the same): which of them comes
// out first decides the route and the expansions, so the search must match the plain one face for
// face, mark for mark, on foot and on horseback, around walls and a ford that riders pay for.
TEST(AI_mesh_walled_field, EverySearchMatchesThePlainSearchAmongEqualKeys) {
    AI_mesh mesh;
    Ai_mesh_grid field(mesh, 24, 24);
    // Column 8 is a wall open at rows 9 to 11, and column 16 a wall open at rows 3 and 19, so
    // crossing the field takes detours with many mirrored alternatives.
    for (int row = 0; row < 24; ++row) {
        if (row < 9 || row > 11) field.face(8, row)->enabled = 0;
        if (row != 3 && row != 19) field.face(16, row)->enabled = 0;
    }
    for (int row = 9; row <= 11; ++row)
        Ai_mesh_grid::set_cost(field.side(8, row, 1), 1, 7.0f);
    static const AI_mesh_face* faces[ai_path_limit];
    static Path_slot slots[ai_path_limit];
    // The standard fixes the output of mt19937 for a given seed, so the same 300 pairs are drawn
    // in each run and a failing search number can be reproduced.
    std::mt19937 random(58);
    int found = 0;
    for (int search = 0; search < 300; ++search) {
        const AI_mesh_face* from = field.faces[random() % field.faces.size()];
        const AI_mesh_face* to = field.faces[random() % field.faces.size()];
        if (!from->enabled || !to->enabled) continue;
        // Odd searches ride and even ones walk, so both cost tables are used on the same mesh.
        const int horseback = search & 1;
        SCOPED_TRACE(search);
        std::int32_t count = -1, expansions = -1;
        const bool ok = mesh.find_path(from, to, faces, slots, count, expansions, horseback, 0.5f);
        const Plain_search want = plain_search(from, to, horseback);
        ASSERT_EQ(ok, !want.route.empty());
        ASSERT_EQ(expansions, want.expansions);
        ASSERT_EQ(count, static_cast<int>(want.route.size()));
        // The plain route runs from goal to start and is read from its end: with 5 faces, j = 0
        // compares with entry 4.
        for (int j = 0; j < count; ++j)
            ASSERT_EQ(faces[j], want.route[want.route.size() - 1 - static_cast<std::size_t>(j)]) << j;
        for (const AI_mesh_face* f : field.faces) {
            // Marks of earlier searches come out below 1: a face expanded in the search before
            // holds the old stamp + 2, which is -1 against a stamp raised by 3. The maximum with 0
            // below folds these into "not seen".
            const int mark = f->search_mark - mesh.search_stamp; // 1 opened, 2 expanded, 0 or less not
            const auto it = want.state.find(f);
            ASSERT_EQ(std::max(mark, 0), it == want.state.end() ? 0 : it->second);
        }
        found += ok ? 1 : 0;
    }
    // Guards against a loop that passes because nearly all pairs were skipped or had no path.
    EXPECT_GT(found, 100) << "most pairs are joined";
}

TEST(AI_mesh_long_path, AChainLongerThanThePathKeepsTheFacesNearestTheStart) {
    AI_mesh mesh;
    // The full path needs 1100 faces, more than the arrays hold. The search still reports success,
    // so a caller must not take the last entry for the goal: here it is face 1023, and the last
    // slot is that face's centre.
    Ai_mesh_grid strip(mesh, 1100, 1, 1.0f);
    static const AI_mesh_face* faces[ai_path_limit];
    static Path_slot slots[ai_path_limit];
    std::int32_t count = 0;
    std::int32_t expansions = 0;
    ASSERT_TRUE(
        mesh.find_path(strip.face(0, 0), strip.face(1099, 0), faces, slots, count, expansions, 0, 0.5f));
    ASSERT_EQ(count, ai_path_limit);
    for (int j = 0; j < count; ++j)
        ASSERT_EQ(faces[j], strip.face(j, 0)) << j;
    EXPECT_EQ(slots[count - 1].x, strip.face(1023, 0)->centre.x);
    EXPECT_FLOAT_EQ(slots[0].x, 1.0f) << "the first crossing leaves the start face";
}

TEST(AI_mesh_clear, EmptyingAMeshTellsTheHostThatEveryFaceGoes) {
    // Records each notice. The host is declared outside the mesh's block so that it outlives the
    // mesh and would still hear from its destructor.
    struct Told : Null_ai_mesh_host {
        std::vector<const AI_mesh_face*> faces;
        void face_removed(const AI_mesh_face* face) override { faces.push_back(face); }
    } host;
    const Scoped_ai_mesh_host scoped(host);
    std::vector<const AI_mesh_face*>& told = host.faces;
    {
        AI_mesh mesh;
        mesh.clear();
        EXPECT_TRUE(told.empty()) << "an empty mesh tells nobody";
        Ai_mesh_grid grid(mesh, 2, 2);
        mesh.clear();
        // Clearing sends one notice with a null face, which stands for all faces, rather than one
        // notice per face.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], nullptr);
        // Filled again so that the mesh still has faces when it is destroyed; the list is emptied
        // first, so anything in it afterwards would come from the destructor.
        Ai_mesh_grid again(mesh, 2, 2);
        told.clear();
    }
    EXPECT_TRUE(told.empty()) << "a mesh that goes itself tells nobody";
}

} // namespace

namespace {

TEST(AI_mesh_fence, ThePathRunsThroughTheOnlyGap) {
    AI_mesh mesh;
    Ai_mesh_grid field(mesh, 12, 10);
    // A fence along column 6 with its gap at row 7: the faces under it are taken out of the mesh.
    for (int row = 0; row < 10; ++row)
        if (row != 7) mesh.remove_face(field.face(6, row));
    static const AI_mesh_face* faces[ai_path_limit];
    static Path_slot slots[ai_path_limit];
    std::int32_t count = 0;
    std::int32_t expansions = 0;
    for (int horseback : {0, 1}) {
        SCOPED_TRACE(horseback);
        // Start and goal are both in row 1 and the gap is in row 7, so the path has to go up to
        // the gap and back down.
        ASSERT_TRUE(mesh.find_path(field.face(1, 1), field.face(11, 1), faces, slots, count, expansions,
                                   horseback, 0.5f));
        bool through_gap = false;
        for (int j = 0; j < count; ++j) {
            through_gap = through_gap || faces[j] == field.face(6, 7);
            // Column 6 covers x from 12 to 14, so a face centre between those is in the fence
            // column, where the gap is the one face allowed.
            EXPECT_FALSE(faces[j]->centre.x > 12.0f && faces[j]->centre.x < 14.0f &&
                         faces[j] != field.face(6, 7));
        }
        EXPECT_TRUE(through_gap);
        EXPECT_EQ(faces[count - 1], field.face(11, 1));
        // Every crossing lies on an edge that joins the faces it leads between.
        for (int j = 0; j + 1 < count; ++j) {
            const AI_mesh_edge* e = slots[j].edge;
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE((e->faces[0] == faces[j] || e->faces[1] == faces[j]) &&
                        (e->faces[0] == faces[j + 1] || e->faces[1] == faces[j + 1]));
        }
    }
    // Closing the gap leaves no way across.
    mesh.remove_face(field.face(6, 7));
    // The earlier searches left a positive count, so the 0 expected below shows that a failed
    // search resets it.
    EXPECT_FALSE(
        mesh.find_path(field.face(1, 1), field.face(11, 1), faces, slots, count, expansions, 0, 0.5f));
    EXPECT_EQ(count, 0);
}

} // namespace
