/*
 * Checks how a battle gets its AI mesh: read from the site's stored stream, rebuilt from the
 * ground, or left empty. SetUp writes a one-triangle mesh into the site and gives the scene a flat
 * ground, so the face count alone tells which source was used. The tests then drive
 * set_up_battle_ai_mesh by site flags, steep cell count and network role, and check that scene,
 * agents and debug meshes stay in step with the mesh.
 */
#include "program/src/agents/Battle_ai_mesh.h"

#include "Battle_fixture.h"
#include "program/src/data/Site.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// The battle's agents let go of a removed face.
struct Forgetting_agents : Null_ai_mesh_host {
    // Reached from remove_face while a Scoped_ai_mesh_host has this host installed; it acts on the
    // current battle, which the base SetUp must have set.
    void face_removed(const AI_mesh_face* face) override { forget_ai_mesh_face(current_battle(), face); }
};

class Battle_ai_mesh : public Battle_fixture {
  protected:
    qorScene scene{-16, -16, 64, 64, 4, 4, 0};
    Site site;

    void SetUp() override {
        Battle_fixture::SetUp();
        site.id = "scn_marsh";
        site.flags = site_flag_outdoor_terrain;
        // The stored mesh: one triangle in group 3.
        AI_mesh stored;
        // The arrays have four places but new_face is told 3, so the last entry stays null.
        AI_mesh_vertex* c[4] = {stored.new_vertex(), stored.new_vertex(), stored.new_vertex(), nullptr};
        c[1]->position.x = 2.0f;
        c[2]->position.y = 2.0f;
        AI_mesh_edge* s[4] = {stored.new_edge(), stored.new_edge(), stored.new_edge(), nullptr};
        for (int i = 0; i < 3; ++i) {
            s[i]->vertex_a = c[i];
            // Each edge runs to the next corner and the last wraps round: edge 2 joins corner 2 to
            // corner 0.
            s[i]->vertex_b = c[(i + 1) % 3];
        }
        stored.new_face(3, c, s)->group = 3;
        site.ai_mesh_stream.clear();
        // Only the written stream outlives this function, so whatever the battle's mesh holds
        // later has been read back from it.
        stored.write(site.ai_mesh_stream);
        // A flat 40 x 40 m ground for the rebuilds.
        scene.terrain_height_grid = new Terrain_height_grid;
        scene.terrain_height_grid->resize(40, 40);
    }
    void TearDown() override {
        // The scene points at the battle's mesh and lists its faces in its cells, so it lets go
        // before the mesh is emptied.
        scene.set_ai_mesh(nullptr);
        battle.ai_mesh.clear();
        Battle_fixture::TearDown();
    }
};

TEST_F(Battle_ai_mesh, FlagsSteepCellsAndTheNetworkRoleChooseTheMesh) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        int steep_cells;
        int role;
        // 1 means the stored triangle, 81 a rebuild from the ground, 0 an empty mesh.
        int faces;
        // Whether the scene is handed the battle's mesh. That holds for an empty mesh too, as in
        // the third case, but not on a client.
        bool filed;
    };
    const Case cases[] = {
        {"0x100 alone keeps the stored mesh", 0x100, 50, 0, 1, true},
        {"0x200 alone keeps it too", 0x200, 50, 0, 1, true},
        {"0x300 with 10 steep cells: none", 0x300, 10, 0, 0, true},
        {"0x300 with 11: built with step 3", 0x300, 11, 0, 81, true},
        {"a client reads none", 0x100, 50, role_client, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_role = c.role;
        site.flags = c.flags;
        // A second set-up starts from whatever the first left.
        for (int round = 0; round < 2; ++round) {
            set_up_battle_ai_mesh(battle, scene, site, false, c.steep_cells);
            EXPECT_EQ(battle.ai_mesh.faces.count, c.faces);
            EXPECT_EQ(scene.ai_mesh, c.filed ? &battle.ai_mesh : nullptr);
        }
        if (c.faces == 1) {
            EXPECT_EQ(battle.ai_mesh.first_face()->group, 3);
            EXPECT_FLOAT_EQ(battle.ai_mesh.first_face()->centre.x, 2.0f / 3.0f) << "derived data";
            EXPECT_EQ(scene.find_ai_mesh_face(qorVector{0.5f, 0.5f, 0.0f, 0.0f}),
                      battle.ai_mesh.first_face());
        }
        if (c.faces == 81) {
            EXPECT_EQ(battle.ai_mesh.build_step, 3);
            // Costs were computed: flat ground is free, and the neighbours are known.
            const AI_mesh_face* f = battle.ai_mesh.first_face();
            EXPECT_EQ(f->edges[1]->slope[0], 1.0f);
            EXPECT_NE(f->neighbours[1], nullptr);
        }
        std::size_t filed = 0;
        for (const Grid_cell& cell : scene.cells)
            filed += cell.ai_faces.size();
        // Only none against some is compared, not how many cells list a face.
        EXPECT_EQ(filed > 0, c.faces > 0 && c.filed);
    }
    fixture_role = 0;
}

TEST_F(Battle_ai_mesh, ABadBlockStopsAModuleSceneAndOnlyWarnsForAUserScene) {
    site.ai_mesh_stream.clear();
    // The 1 and the 5 return in the message below as the face count and the corner count; a face
    // of 5 corners is refused.
    for (std::uint32_t w : {0u, 0u, 1u, 5u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
        site.ai_mesh_stream.write_uint(w);
    try {
        set_up_battle_ai_mesh(battle, scene, site, false, 0);
        // Reached only if the call returned instead of throwing.
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Bad AI mesh in scn_marsh.sco: face 0 of 1: 5 corners");
    }
    // The same block with the user scene argument set: the call returns, and the scene still gets
    // the mesh, now empty.
    set_up_battle_ai_mesh(battle, scene, site, true, 0);
    EXPECT_TRUE(battle.ai_mesh.is_empty());
    EXPECT_EQ(scene.ai_mesh, &battle.ai_mesh);
}

TEST_F(Battle_ai_mesh, RemovingAFaceClearsItFromTheAgents) {
    set_up_battle_ai_mesh(battle, scene, site, false, 0);
    AI_mesh_face* face = battle.ai_mesh.first_face();
    Agent& a = spawn();
    Agent& b = spawn();
    a.ai_mesh_face = face;
    a.ai.goal_face = face;
    a.ai.path_goal_face = face;
    a.ai.path_faces[0] = face;
    // Slots 0 and 5 with a gap between them, and slot 2 of a second agent: clearing must go
    // through the whole path of every agent and not stop at the first match.
    a.ai.path_faces[5] = face;
    b.ai.path_faces[2] = face;
    {
        Forgetting_agents forgetting;
        const Scoped_ai_mesh_host scoped(forgetting);
        battle.ai_mesh.remove_face(face);
    }
    EXPECT_EQ(a.ai_mesh_face, nullptr);
    EXPECT_EQ(a.ai.goal_face, nullptr);
    EXPECT_EQ(a.ai.path_goal_face, nullptr);
    EXPECT_EQ(a.ai.path_faces[0], nullptr);
    EXPECT_EQ(a.ai.path_faces[5], nullptr);
    EXPECT_EQ(b.ai.path_faces[2], nullptr);
    EXPECT_EQ(scene.find_ai_mesh_face(qorVector{0.5f, 0.5f, 0.0f, 0.0f}), nullptr);
}

TEST_F(Battle_ai_mesh, DebugMeshesAreNamedAndFollowTheMesh) {
    set_up_battle_ai_mesh(battle, scene, site, false, 0);
    qorMaterial font;
    battle.ai_mesh.face_material = &font;
    rebuild_ai_debug_meshes(battle);
    const char* names[3] = {"AI_vertex_mesh", "AI_edge_mesh", "AI_face_mesh"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(battle.ai_debug_meshes[i]->name.c_str(), names[i]);
    EXPECT_EQ(battle.ai_debug_meshes[0]->vertices.size(), 3u * 4);
    EXPECT_EQ(battle.ai_debug_meshes[1]->vertices.size(), 3u * 6);
    EXPECT_EQ(battle.ai_debug_meshes[2]->vertices.size(), 3u);
    EXPECT_EQ(battle.ai_debug_meshes[2]->material, &font);
    // The corner at (2, 0) is drawn 0.1 towards the centre (2/3, 2/3). That direction is (-4/3,
    // 2/3), or (-0.894, 0.447) at unit length, so x ends near 1.911.
    EXPECT_FLOAT_EQ(battle.ai_debug_meshes[2]->bounding_box.max.x, 2.0f - 0.1f * 0.8944272f);
    // The material is a local of this test while the debug meshes live on in the fixture's battle,
    // so the mesh drops it first.
    battle.ai_debug_meshes[2]->set_material(nullptr);
}

} // namespace
