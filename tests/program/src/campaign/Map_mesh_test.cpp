// The map mesh: reading map.txt, the face under a point, terrain tests and the vertex ring.
#include "Map_fixture.h"

#include "qor/scene/qorManifold.h"

TEST_F(Map_test, AThreeByThreeGridReadsWithItsTerrain) {
    load_map_text(grid_map_text(3, 3, {3, 3, 3, 8, 7, 8, 2, 2, 2}));
    ASSERT_NE(map_mesh.manifold, nullptr);
    EXPECT_EQ(map_mesh.manifold->vertices.size(), 16u);
    EXPECT_EQ(map_mesh.face_count(), 9);
    EXPECT_EQ(map_mesh.faces[4].terrain, 7);
    EXPECT_EQ(find_map_face(1.5f, 1.5f), 4);
}
