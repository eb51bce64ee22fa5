// The map mesh: reading map.txt, the face under a point, terrain tests and the vertex ring.
#include "Map_fixture.h"

#include "program/src/campaign/Map_view.h"
#include "program/src/data/Game.h"
#include "qor/core/Context_parts.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorManifold.h"

#include <cmath>
#include <limits>

namespace {

// A 3 x 3 grid: plains, a river with a bridge in the middle, steppe.
const std::vector<int> river_codes = {3, 8, 2, 3, 7, 2, 3, 8, 2};

} // namespace

// Faces are numbered row by row from the bottom, so face 4 is the middle quad with code 7, and the
// point (2.9, 0.1) falls in column 2 of row 0, which is face 2.
TEST_F(Map_test, AThreeByThreeGridReadsWithItsTerrainAndAdjacency) {
    load_map_text(grid_map_text(3, 3, river_codes));
    ASSERT_NE(map_mesh.manifold, nullptr);
    const qorManifold& m = *map_mesh.manifold;
    EXPECT_EQ(m.vertices.size(), 16u);
    EXPECT_FLOAT_EQ(m.vertices[0].light, -1.0f);
    ASSERT_EQ(map_mesh.face_count(), 9);
    EXPECT_EQ(map_mesh.faces[4].terrain, 7);
    EXPECT_EQ(m.faces[4].corner_count, 4);
    // The middle face touches all four of its side neighbours.
    std::vector<int> around(m.faces[4].neighbours, m.faces[4].neighbours + 4);
    // Sorted so that the check does not depend on which side each neighbour is stored under.
    std::sort(around.begin(), around.end());
    EXPECT_EQ(around, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(find_map_face(1.5f, 1.5f), 4);
    EXPECT_EQ(find_map_face(2.9f, 0.1f), 2);
}

TEST_F(Map_test, AMissingMapFileIsFatalWithItsPath) {
    Game game;
    // No such module exists, so opening its map.txt has to fail, and the module name has to appear
    // in the path of the message.
    game.set_identity("No_such_module", -1, false);
    try {
        load_map_mesh(game);
        // Reached only when the load returns normally; without it a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Unable to open Modules/No_such_module/map.txt");
    }
}

TEST_F(Map_test, WhileTheMapIsLoadedMapTxtIsNotReadAgain) {
    load_map_text(grid_map_text(3, 3, river_codes));
    const qorManifold* before = map_mesh.manifold;
    map_loaded = true;
    Game game;
    // A second read would be fatal here, as in the test above, so the absence of an exception
    // shows that the loaded flag stops the read before the file is opened.
    game.set_identity("No_such_module", -1, false);
    EXPECT_NO_THROW(load_map_mesh(game));
    EXPECT_NO_THROW(build_map_scene());
    EXPECT_EQ(map_mesh.manifold, before);
    EXPECT_EQ(find_map_face(1.5f, 1.5f), 4);
}

// The mesh, its scene, the loaded flag and the view are one part of the program context: a fresh
// context, and release_map (a module switch), start all of it as the program started it, in the same
// storage the names reach.
TEST_F(Map_test, AFreshContextAndReleaseMapStartTheWholeMapAnew) {
    // The lambdas capture nothing, so they convert to plain function pointers and both ways run
    // through the same checks.
    const struct {
        const char* way;
        void (*start_anew)();
    } ways[] = {
        {"release_map", [] { release_map(); }},
        {"a fresh context", [] { remake_program_context(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        load_map_text(grid_map_text(3, 3, river_codes));
        ASSERT_NE(map_scene, nullptr);
        // From here each part is moved off its starting value, so a reset that misses one shows up
        // below.
        map_loaded = true;
        map_mesh.search_generation = 9;
        map_view.view_direction_z = -0.9f;
        map_view.trees.push_back(nullptr);
        map_view.cell_count[0] = 3;
        // Only the address is kept: the contents are to be replaced while the object stays where
        // it is.
        const Map_mesh* const mesh_before = &map_mesh;
        way.start_anew();
        EXPECT_EQ(&map_mesh, mesh_before);
        EXPECT_EQ(map_mesh.manifold, nullptr);
        EXPECT_EQ(map_mesh.own_manifold, nullptr);
        EXPECT_EQ(map_mesh.face_count(), 0);
        EXPECT_EQ(map_mesh.search_generation, 0u);
        EXPECT_EQ(map_scene, nullptr);
        EXPECT_FALSE(map_loaded);
        EXPECT_EQ(map_view.view_direction_z, 0.0f);
        EXPECT_TRUE(map_view.trees.empty());
        EXPECT_EQ(map_view.cell_count[0], 0);
        // A starting value other than zero, which tells a proper restart from storage merely
        // filled with zeros.
        EXPECT_EQ(map_view.heights[0], 1.0f) << "the view's own defaults";
        // With no mesh the search has to answer -1 instead of reaching for a manifold.
        EXPECT_EQ(find_map_face(1.5f, 1.5f), -1);
    }
}

TEST_F(Map_test, TerrainCodesAnswerTheirTests) {
    struct Case {
        int code;
        bool water_or_bridge, land_or_bridge, slow;
    };
    // The tests overlap and leave gaps: 7 counts as both water and land, 10 is land and slow,
    // while 1, 15 and 23 answer no to all three.
    const Case cases[] = {
        {0, true, false, false},   {1, false, false, false}, {2, false, true, false},
        {7, true, true, false},    {8, true, false, false},  {10, false, true, true},
        {15, false, false, false}, {21, false, true, false}, {22, false, true, false},
        {23, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_water_or_bridge(c.code), c.water_or_bridge) << c.code;
        EXPECT_EQ(is_land_or_bridge(c.code), c.land_or_bridge) << c.code;
        EXPECT_EQ(is_slow_terrain(c.code), c.slow) << c.code;
    }
}

TEST_F(Map_test, PointsOnSidesAreInsideAndPointsOffTheMeshHaveNoFace) {
    load_map_text(grid_map_text(3, 3, river_codes));
    // In row 1, face 3 covers x from 0 to 1 and face 4 covers x from 1 to 2, so both hold x = 1.
    EXPECT_EQ(find_map_face(1.0f, 1.5f), 3) << "on the side shared by faces 3 and 4 the first filed wins";
    EXPECT_EQ(find_map_face(0.0f, 0.5f), 0) << "on the border";
    EXPECT_EQ(find_map_face(3.0f, 3.0f), 8) << "the far corner";
    // Only 0.01 outside the border, so any tolerance for points on a side has to stay smaller than
    // that.
    EXPECT_EQ(find_map_face(-0.01f, 1.5f), -1);
    EXPECT_EQ(find_map_face(1.5f, 3.2f), -1);
}

TEST_F(Map_test, WhereFacesOverlapTheHigherPlaneWinsAndTheFirstOfEqualOnes) {
    // A river quad at height 0, a bridge quad 1 above it, then a second river quad level with the first.
    const char* text = "12\n"
                       "0 0 0  2 0 0  2 2 0  0 2 0\n"
                       "0 0.5 1  2 0.5 1  2 1.5 1  0 1.5 1\n"
                       "0 0 0  2 0 0  2 2 0  0 2 0\n"
                       "3\n"
                       "8 0 4 0 1 2 3\n"
                       "7 0 4 4 5 6 7\n"
                       "8 0 4 8 9 10 11\n";
    load_map_text(text);
    // All three quads cover this point; the bridge wins at height 1 against 0, although it is
    // neither first nor last in the file.
    EXPECT_EQ(find_map_face(1.0f, 1.0f), 1);
    // The bridge starts at y = 0.5, so only the two river quads remain. They tie at height 0, and
    // face 0 keeps its place over face 2.
    EXPECT_EQ(find_map_face(1.0f, 0.2f), 0);
    EXPECT_FLOAT_EQ(map_face_height(1, 1.0f, 1.0f), 1.0f);
}

// The sides (1, 0, 0) and (0, 0.01, 50) have the cross product (0, -50, 0.01), which gives a unit
// normal with z near 0.0002.
TEST_F(Map_test, AFaceStandingUpHoldsNoPoint) {
    // Its normal's z is about 0.0002.
    load_map_text("4\n0 0 0  1 0 0  1 0.01 50  0 0.01 50\n1\n3 0 4 0 1 2 3\n");
    EXPECT_LT(map_mesh.manifold->faces[0].normal.z, 0.04f);
    // Seen from above the point lies within the quad's thin outline (y from 0 to 0.01), so it is
    // the steepness that rules the face out.
    EXPECT_EQ(find_map_face(0.5f, 0.005f), -1);
}

TEST_F(Map_test, TheRingAroundAnInnerVertexGivesItsFourEdgeNeighbours) {
    load_map_text(grid_map_text(3, 3, river_codes));
    // Vertex 5 stands at (1, 1), a corner of faces 0, 1, 3 and 4.
    std::int32_t ring[8];
    int count = 0;
    // The walk starts at face 0 and may write at most 8 entries. With 4 vertices a row, the edge
    // neighbours of vertex 5 are 5 - 1, 5 + 1, 5 - 4 and 5 + 4; the diagonal ones (0, 2, 8, 10)
    // must not appear.
    const int stopped = map_mesh.collect_vertex_ring(5, 0, ring, count, 8);
    std::vector<int> found(ring, ring + count);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{1, 4, 6, 9}));
    EXPECT_EQ(stopped, 0) << "the walk comes back to its first face";
}

// Each case breaks one rule of the format. Records are numbered from 0, so vertex 2 is the third
// one, and with 3 vertices the valid corner indices are 0 to 2, which makes both 3 and -1 fail.
TEST_F(Map_test, DamagedMapFilesAreFatalNamingTheFileAndTheRecord) {
    // The library's own spelling of NaN goes into the text, while 1e999 in a later case is a
    // number too large for a float.
    const std::string nan = std::to_string(std::numeric_limits<float>::quiet_NaN());
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"1000000000\n0 0 0\n", "map.txt: 1000000000 vertices do not fit in the file"},
        {"-1\n", "map.txt: -1 vertices do not fit in the file"},
        {"3\n0 0 0 1 0 0 1 1 0\n99999999\n3 0 3 0 1 2\n", "map.txt: 99999999 faces do not fit in the file"},
        {"3\n0 0 0 1 0 0 1 1 " + nan + "\n1\n3 0 3 0 1 2\n",
         "map.txt: vertex 2 has a coordinate that is not a finite number"},
        {"3\n0 0 0 1 0 0 1 1 1e999\n1\n3 0 3 0 1 2\n",
         "map.txt: vertex 2 has a coordinate that is not a finite number"},
        {"3\n0 0 0 1 0 0 1 1 0\n1\n3 0 2 0 1\n", "map.txt: face 0 has 2 corners (3 or 4 are allowed)"},
        {"3\n0 0 0 1 0 0 1 1 0\n2\n3 0 3 0 1 2\n3 0 5 0 1 2 0 1\n",
         "map.txt: face 1 has 5 corners (3 or 4 are allowed)"},
        {"3\n0 0 0 1 0 0 1 1 0\n1\n3 0 3 0 1 3\n", "map.txt: face 0 names vertex 3 of 3"},
        {"3\n0 0 0 1 0 0 1 1 0\n1\n3 0 3 -1 1 2\n", "map.txt: face 0 names vertex -1 of 3"},
    };
    for (const Case& c : cases) {
        try {
            // A failed read leaves no trace for the next case, because load_map_text releases the
            // map before it reads.
            load_map_text(c.text);
            ADD_FAILURE() << "no fatal error for " << c.text;
        } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

// The terrain meshes take their layer materials by name each build: after the packs are cleared and
// read again (another module) a layer gets the new material, never the freed one.
TEST_F(Campaign_test, ALayerTakesTheMaterialOfThePacksReadLast) {
    // Found because the Campaign_test set-up registered it.
    qorMaterial* first = resource_manager.get_material("map_ocean");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(map_material_for_terrain(0), first);
    // After this, first must not be dereferenced; the checks below use only the new material.
    resource_manager.clear();
    // Registered under the same name and pack as before, so a lookup by name finds it, while a
    // pointer remembered from the earlier lookup would not lead to it.
    qorMaterial* again = resource_manager.allocate_block<qorMaterial>(1);
    again->name = "map_ocean";
    again->shader_name = "def_shader";
    resource_manager.register_resource(again, "core_materials", 0);
    EXPECT_EQ(map_material_for_terrain(0), again);
    EXPECT_EQ(map_material_for_terrain(6), resource_manager.get_default_material()) << "a code with no layer";
}
