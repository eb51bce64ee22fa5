#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A sphere already placed in the world.
qorSphere* ball(float x, float y, float r, std::uint32_t flags = 8) {
    auto* s = new qorSphere(v(x, y, 0), r);
    s->flags = flags;
    return s;
}

// 0..100 on both axes, 2^3 cells: six inner cells of 100 / 6 and two border cells per axis.
std::string fatal_text_of_refile(qorScene& scene) {
    try {
        scene.refile_body_part_tree(nullptr);
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return "(no fatal error)";
}

struct Grid_test : ::testing::Test {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 3, 3, 2};
};

} // namespace

TEST(Scene_grid, CellsOfPointsForEachExponent) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    struct Case {
        int exponent;
        float x;
        int cell;
    };
    const Case cases[] = {
        // One cell: everything, whatever its coordinate.
        {0, -1.0e30f, 0},
        {0, 0.0f, 0},
        {0, 5.0e11f, 0},
        {0, 1.0e13f, 0},
        {0, inf, 0},
        // Two cells: below the middle (50) and from it upward.
        {1, -1.0e6f, 0},
        {1, 49.9f, 0},
        {1, 50.0f, 0},
        {1, 50.1f, 1},
        {1, 1.0e6f, 1},
        // Four cells: two inner cells of 50 between the borders.
        {2, -0.1f, 0},
        {2, 0.0f, 0},
        {2, 49.9f, 1},
        {2, 50.0f, 2},
        {2, 99.9f, 2},
        {2, 100.0f, 3},
        {2, 1.0e6f, 3},
        // Eight cells over 0..100: borders outside, the bounds themselves in the border cells.
        {3, -5.0f, 0},
        {3, 0.0f, 0},
        {3, 1.0f, 1},
        {3, 50.0f, 4},
        {3, 99.0f, 6},
        {3, 100.0f, 7},
        {3, 1.0e9f, 7},
        // Numbers that are no coordinates land in a border cell, never outside the arrays.
        {3, nan, 0},
        {3, inf, 7},
        {3, -inf, 0},
        {1, nan, 0},
        {0, nan, 0},
    };
    for (const Case& c : cases) {
        qorScene scene(0.0f, 0.0f, 100.0f, 100.0f, c.exponent, c.exponent, 0);
        const Grid_cell_index at = scene.get_cell(v(c.x, c.x, 0));
        EXPECT_EQ(at.column, c.cell) << "exponent " << c.exponent << " at " << c.x;
        EXPECT_EQ(at.row, c.cell) << "exponent " << c.exponent << " at " << c.x;
    }
    // Exponents from tiny or huge extents stay within the arrays' reach.
    qorScene tiny(0.0f, 0.0f, 1.0f, 1.0f, -2, 40, 0);
    EXPECT_EQ(tiny.cell_count[0], 1);
    EXPECT_EQ(tiny.cell_count[1], 1 << max_grid_exponent);
}

TEST_F(Grid_test, BoxQueryReturnsEachPartOnceSortedAndNeverMasked) {
    // Over the corner shared by four cells (cells 3 and 4 meet at 50).
    qorSphere* big = ball(50.0f, 50.0f, 5.0f);
    qorSphere* masked = ball(50.0f, 50.0f, 5.0f, 8 | 0x100);
    qorSphere* small = ball(45.0f, 45.0f, 1.0f);
    qorSphere* far = ball(5.0f, 5.0f, 1.0f);
    for (qorSphere* s : {big, masked, small, far})
        scene.add_body_part(s);
    EXPECT_EQ(big->cell_min_x, 3);
    EXPECT_EQ(big->cell_max_x, 4);
    EXPECT_EQ(scene.cell_at(3, 3).sorted_parts.size(), 3u);
    std::vector<qorBody_part*> found;
    scene.collect_bodies_in_area(v(40, 40, -10), v(60, 60, 10), 0x100, found);
    EXPECT_EQ(found, (std::vector<qorBody_part*>{big, small}));
    // The box test is three-dimensional.
    scene.collect_bodies_in_area(v(40, 40, 6), v(60, 60, 10), 0x100, found);
    EXPECT_TRUE(found.empty());
}

// The parts come in the order they were filed, wherever they lie in memory: filed once from the
// highest address down and once from the lowest up, the queries answer in each filing order, so a
// scene built again answers the same however its allocations fell.
TEST(Scene_grid, QueriesAnswerInFilingOrderWhateverTheAddresses) {
    std::vector<qorSphere*> balls;
    for (int i = 0; i < 6; ++i)
        balls.push_back(ball(30.0f + 8.0f * static_cast<float>(i), 50.0f, 3.0f));
    std::sort(balls.begin(), balls.end());
    for (bool downward : {true, false}) {
        qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 3, 3, 2};
        std::vector<qorBody_part*> filed;
        for (int k = 0; k < 6; ++k) {
            qorSphere* s = balls[static_cast<std::size_t>(downward ? 5 - k : k)];
            filed.push_back(s->clone()); // a copy is numbered when it is filed, not with its original
            scene.add_body_part(filed.back());
        }
        std::vector<qorBody_part*> found;
        scene.collect_bodies_in_area(v(0, 40, -10), v(100, 60, 10), 0, found);
        EXPECT_EQ(found, filed) << (downward ? "downward" : "upward");
        scene.collect_bodies_along_segment(v(1, 50, 0), v(99, 50, 0), 0, found);
        EXPECT_EQ(found, filed) << (downward ? "downward" : "upward");
    }
    for (qorSphere* s : balls)
        delete s;
}

// Cells' lists gathered one after another: however many runs, of whatever lengths, sharing whichever
// parts, the merge answers each part once in filing order, as one sort of everything would.
TEST(Scene_grid, MergingGatheredCellListsGivesTheSortedPartsOnce) {
    std::vector<qorSphere> parts(40);
    const auto filed = [&](int number) {
        return Filed_part{static_cast<std::uint64_t>(number % 20), &parts[number]};
    };
    struct Layout {
        const char* name;
        std::vector<std::vector<int>> runs; // each ascending, as a cell's list is
    };
    const Layout layouts[] = {
        {"nothing", {}},
        {"one cell", {{1, 4, 7}}},
        {"empty cells between", {{}, {3, 9}, {}, {}, {1, 2}, {}}},
        {"two interleaved", {{0, 2, 4, 6}, {1, 3, 5, 7}}},
        {"three, the last alone in its pass", {{5, 6}, {0, 9}, {1, 2, 3}}},
        {"shared parts", {{1, 5, 9}, {5, 9, 13}, {1, 13}}},
        {"equal filing numbers, other parts", {{3, 23}, {3}, {23, 30}}},
        {"runs that join into one", {{0, 1}, {2, 3}, {4}}},
        {"fourteen cells",
         {{9},
          {8, 12},
          {7},
          {6, 16},
          {5},
          {4, 14},
          {3},
          {2},
          {1, 11},
          {0},
          {19},
          {18, 38},
          {17},
          {10, 15, 17}}},
    };
    for (const Layout& layout : layouts) {
        std::vector<Filed_part> gathered;
        for (const std::vector<int>& run : layout.runs) {
            std::vector<Filed_part> cell;
            for (int k : run)
                cell.push_back(filed(k));
            std::sort(cell.begin(), cell.end());
            gathered.insert(gathered.end(), cell.begin(), cell.end());
        }
        std::vector<Filed_part> expected = gathered;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<qorBody_part*> want;
        for (const Filed_part& f : expected)
            want.push_back(f.part);
        std::vector<qorBody_part*> out{nullptr};
        merge_filed_parts(gathered, true, out);
        EXPECT_EQ(out, want) << layout.name;
    }
}

TEST_F(Grid_test, BoxQueryReturnsEveryPartBeyondTheOldScratchSize) {
    for (int i = 0; i < 9000; ++i)
        scene.add_body_part(ball(20.0f + static_cast<float>(i % 100) * 0.01f, 20.0f, 0.5f));
    std::vector<qorBody_part*> found;
    scene.collect_bodies_in_area(v(0, 0, -1), v(100, 100, 1), 0, found);
    EXPECT_EQ(found.size(), 9000u);
}

TEST_F(Grid_test, RefilingMovesAPartBetweenCellsAndTouchesNothingWhenUnchanged) {
    auto* cap = new qorCapsule(0.5f, v(10, 10, 0), v(12, 10, 0));
    cap->set_segment(v(10, 10, 0), v(12, 10, 0), 0.5f);
    scene.add_body_part(cap);
    ASSERT_EQ(cap->cell_min_x, 1);
    // Take it out of its cell by hand: an unchanged re-file must not put it back.
    scene.cell_at(1, 1).remove_part(cap);
    scene.refile_body_part_tree(cap);
    EXPECT_TRUE(scene.cell_at(1, 1).sorted_parts.empty());
    scene.cell_at(1, 1).add_part(cap);
    scene.cell_at(1, 1).part_list.pop_back();
    // Stretch across to the next column, then move wholly into it.
    cap->set_segment(v(10, 10, 0), v(20, 10, 0), 0.5f);
    scene.refile_body_part(cap);
    EXPECT_EQ(scene.cell_at(1, 1).sorted_parts.size(), 1u);
    EXPECT_EQ(scene.cell_at(2, 1).sorted_parts.size(), 1u);
    EXPECT_EQ(scene.cell_at(2, 1).part_list.size(), 1u);
    cap->set_segment(v(20, 10, 0), v(21, 10, 0), 0.5f);
    scene.refile_body_part(cap);
    EXPECT_TRUE(scene.cell_at(1, 1).sorted_parts.empty());
    EXPECT_TRUE(scene.cell_at(1, 1).part_list.empty());
    EXPECT_EQ(scene.cell_at(2, 1).sorted_parts.size(), 1u);
    EXPECT_EQ(cap->cell_min_x, 2);
    EXPECT_EQ(fatal_text_of_refile(scene), "Assertion failed: body, file qorScene.h");
}

TEST_F(Grid_test, UnfilingAnEntityReturnsEveryNodeToThePools) {
    qorEntity* e = scene.create_entity(9);
    e->body_min = v(10, 10, 0);
    e->body_max = v(40, 40, 0); // cells 1..3 on both axes
    scene.file_entity(e);
    EXPECT_EQ(scene.entity_link_pool.free_count(), scene.entity_link_pool.item_count() - 9);
    qorEntity* other = scene.create_entity(9);
    other->body_min = other->body_max = v(20, 20, 0);
    scene.file_entity(other);
    // Filed after e in cell (2, 2), its entry moves into e's place there when e leaves.
    ASSERT_EQ(scene.cell_at(2, 2).entities.size(), 2u);
    scene.unfile_entity(e);
    EXPECT_EQ(e->grid_links, nullptr);
    EXPECT_EQ(scene.entity_link_pool.free_count(), scene.entity_link_pool.item_count() - 1);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r) {
            const std::vector<Cell_entity_entry>& entries = scene.cell_at(c, r).entities;
            if (c == 2 && r == 2) {
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].entity, other);
                ASSERT_NE(other->grid_links, nullptr);
                EXPECT_EQ(entries[0].back, other->grid_links);
                EXPECT_EQ(other->grid_links->index, 0);
            } else {
                EXPECT_TRUE(entries.empty()) << c << "," << r;
            }
        }
    // The moved entry still takes the entity's bounds, and leaves with it.
    other->set_body_bounds(v(21, 21, 0), v(22, 22, 0));
    EXPECT_EQ(scene.cell_at(2, 2).entities[0].body_max[0], 22.0f);
    scene.unfile_entity(other);
    EXPECT_TRUE(scene.cell_at(2, 2).entities.empty());
    EXPECT_EQ(scene.entity_link_pool.free_count(), scene.entity_link_pool.item_count());
}

TEST_F(Grid_test, RegisteringFilesInTheGridAndTheManifold) {
    // No manifold yet: registering a quad makes one.
    auto* floor = new qorQuad(v(10, 10, 0), v(30, 10, 0), v(30, 30, 0), v(10, 30, 0));
    floor->transform(qorFrame{});
    EXPECT_EQ(scene.register_body(floor, qorFrame{}, false), nullptr); // no physics world
    ASSERT_NE(scene.collision_manifold, nullptr);
    EXPECT_EQ(floor->manifold_face, 0);
    EXPECT_EQ(scene.collision_manifold->faces[0].part, floor);
    EXPECT_EQ(scene.body_parts.size(), 1u);
    EXPECT_EQ(scene.cell_at(1, 1).sorted_parts.front().part, floor);
    // A composite enters its quads one level deep and files every leaf.
    auto* box = new qorComposite_body;
    auto* wall = new qorQuad(v(50, 50, 0), v(60, 50, 0), v(60, 50, 3), v(50, 50, 3));
    box->add_part(wall);
    box->add_part(new qorSphere(v(55, 55, 1), 1.0f));
    box->transform(qorFrame{});
    scene.register_body(box, qorFrame{}, true);
    EXPECT_EQ(wall->manifold_face, 1);
    EXPECT_EQ(scene.collision_manifold->faces.size(), 2u);
    std::vector<qorBody_part*> found;
    scene.collect_bodies_in_area(v(49, 49, -1), v(61, 61, 4), 0, found);
    EXPECT_EQ(found.size(), 2u); // the leaves, never the composite
    scene.clear();
    EXPECT_EQ(scene.collision_manifold, nullptr);
    EXPECT_TRUE(scene.body_parts.empty());
    EXPECT_TRUE(scene.cell_at(1, 1).sorted_parts.empty());
}

TEST_F(Grid_test, CollisionManifoldBecomesFiledFaces) {
    auto* m = new qorManifold;
    const qorVector a[3] = {v(10, 10, 0), v(20, 10, 0), v(10, 20, 0)};
    const qorVector b[4] = {v(60, 60, 0), v(70, 60, 0), v(70, 70, 0), v(60, 70, 0)};
    m->add_face(3, a);
    m->add_face(4, b);
    m->faces[1].flags = 0x100;
    m->build_adjacency();
    scene.set_collision_manifold(m);
    ASSERT_NE(m->faces[1].part, nullptr);
    EXPECT_EQ(m->faces[1].part->id, 1);
    EXPECT_EQ(m->faces[1].part->flags, 0x100u);
    EXPECT_EQ(m->faces[1].part->num_edges, 4);
    EXPECT_FLOAT_EQ(m->faces[1].part->normal.z, 1.0f);
    EXPECT_FLOAT_EQ(m->vertices[3].normal.z, 1.0f);
    std::vector<qorBody_part*> found;
    scene.collect_bodies_in_area(v(0, 0, -1), v(100, 100, 1), 0, found);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(Grid_test, DynamicEntitiesAreRefiledWhenTheirCellsChange) {
    qorEntity* mover = scene.create_entity(9);
    qorEntity* still = scene.create_entity(5);
    qorFrame f;
    f.o = v(10, 10, 0);
    mover->set_frame(f);
    still->set_frame(f);
    scene.update_entities(0.1f);
    // A static entity is not filed here.
    ASSERT_EQ(scene.cell_at(1, 1).entities.size(), 1u);
    EXPECT_EQ(scene.cell_at(1, 1).entities[0].entity, mover);
    f.o = v(90, 90, 0);
    mover->set_frame(f);
    mover->update_placement();
    scene.update_entities(0.1f);
    EXPECT_TRUE(scene.cell_at(1, 1).entities.empty());
    ASSERT_EQ(scene.cell_at(6, 6).entities.size(), 1u);
    // Moving within its cell keeps its entry, whose bounds follow the entity: the query sees it there.
    const Entity_grid_link* link = mover->grid_links;
    f.o = v(93, 92, 0);
    mover->set_frame(f);
    mover->update_placement();
    scene.update_entities(0.1f);
    EXPECT_EQ(mover->grid_links, link);
    std::vector<qorEntity*> out;
    scene.collect_entities_in_box(v(92.5f, 91.5f, -1), v(93.5f, 92.5f, 1), out);
    EXPECT_EQ(out, std::vector<qorEntity*>{mover});
    scene.collect_entities_in_box(v(89.5f, 89.5f, -1), v(90.5f, 90.5f, 1), out);
    EXPECT_TRUE(out.empty());
    // Bounds reaching into the next cell file it in both; shrinking back leaves that one.
    mover->set_body_bounds(v(80, 92, 0), v(93, 92, 0));
    scene.update_entities(0.1f);
    ASSERT_EQ(scene.cell_at(5, 6).entities.size(), 1u);
    EXPECT_EQ(scene.cell_at(5, 6).entities[0].entity, mover);
    ASSERT_EQ(scene.cell_at(6, 6).entities.size(), 1u);
    EXPECT_EQ(scene.cell_at(6, 6).entities[0].entity, mover);
    mover->set_body_bounds(v(93, 92, 0), v(93, 92, 0));
    scene.update_entities(0.1f);
    EXPECT_TRUE(scene.cell_at(5, 6).entities.empty());
    scene.collect_entities_in_box(v(79, 91, -1), v(81, 93, 1), out);
    EXPECT_TRUE(out.empty());
    scene.remove_entity(mover->id);
    EXPECT_TRUE(scene.cell_at(6, 6).entities.empty());
    EXPECT_EQ(scene.entity_link_pool.free_count(), scene.entity_link_pool.item_count());
}

// The campaign map parks its cell entities out of the scene, deletes the rest and takes them back:
// a parked entity keeps no link into the cells or the pools, which the deletion recycles.
TEST_F(Grid_test, ADetachedEntityLeavesItsCellsAndComesBackFiledAfresh) {
    qorEntity* parked = scene.create_entity(9);
    qorEntity* doomed = scene.create_entity(9);
    qorFrame f;
    f.o = v(10, 10, 0);
    parked->set_frame(f);
    doomed->set_frame(f);
    scene.update_entities(0.0f);
    ASSERT_NE(parked->grid_links, nullptr);
    scene.detach_entity(parked);
    EXPECT_EQ(parked->grid_links, nullptr);
    std::vector<qorEntity*> out;
    scene.collect_entities_in_box(v(0, 0, -1), v(20, 20, 1), out);
    EXPECT_EQ(out, std::vector<qorEntity*>{doomed});
    scene.delete_all_entities();
    scene.create_entity(9)->set_frame(f); // takes nodes from the recycled pools
    scene.add_entity(parked);
    scene.update_entities(0.0f);
    scene.collect_entities_in_box(v(0, 0, -1), v(20, 20, 1), out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_NE(std::find(out.begin(), out.end(), parked), out.end());
    scene.remove_entity(parked->id);
    scene.collect_entities_in_box(v(0, 0, -1), v(20, 20, 1), out);
    EXPECT_EQ(out.size(), 1u);
}

namespace {

TEST_F(Grid_test, EntitiesInABoxComeOnceByIdWhenTheirBoundsOverlap) {
    qorEntity* wide = scene.create_entity(9);
    wide->body_min = v(10, 10, 0);
    wide->body_max = v(40, 40, 2);
    qorEntity* near = scene.create_entity(9);
    near->body_min = near->body_max = v(21, 21, 1);
    qorEntity* high = scene.create_entity(9);
    high->body_min = high->body_max = v(21, 21, 9);
    qorEntity* far = scene.create_entity(9);
    far->body_min = far->body_max = v(90, 90, 0);
    // Filed newest first, so the id order is not the filing order.
    for (qorEntity* e : {far, high, near, wide})
        scene.file_entity(e);
    std::vector<qorEntity*> out{far};
    scene.collect_entities_in_box(v(20, 20, 0), v(30, 30, 2), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], wide->id < near->id ? wide : near);
    EXPECT_LT(out[0]->id, out[1]->id);
    scene.collect_entities_in_box(v(50, 50, 0), v(60, 60, 2), out);
    EXPECT_TRUE(out.empty());
    // Bounds that change while the entity stays filed in its cells are what the query sees.
    near->set_body_bounds(v(21, 21, 5), v(21, 21, 6));
    high->set_body_bounds(v(21, 21, 2), v(21, 21, 2));
    scene.collect_entities_in_box(v(20, 20, 0), v(30, 30, 2), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], wide->id < high->id ? wide : high);
    EXPECT_EQ(out[1], wide->id < high->id ? high : wide);
}

} // namespace

// A second ground replaces the first: the first one's faces leave the grid with it, so neither queries
// nor the ground height meet faces of a manifold that is gone.
TEST_F(Grid_test, AReplacedManifoldTakesItsFacesOutOfTheGrid) {
    auto ground = [](float z) {
        auto* m = new qorManifold;
        const qorVector square[4] = {v(10, 10, z), v(30, 10, z), v(30, 30, z), v(10, 30, z)};
        m->add_face(4, square);
        m->build_adjacency();
        return m;
    };
    scene.set_collision_manifold(ground(5.0f));
    scene.set_collision_manifold(ground(1.0f));
    EXPECT_EQ(scene.body_parts.size(), 1u);
    std::vector<qorBody_part*> found;
    scene.collect_bodies_in_area(v(0, 0, -10), v(40, 40, 10), 0, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], scene.collision_manifold->faces[0].part);
    float height = 0.0f;
    ASSERT_TRUE(scene.get_ground_height_in_cell(v(20, 20, 0), height));
    EXPECT_FLOAT_EQ(height, 1.0f);
}
