// The bundled module's scenes, skins and skeleton bodies load through the game's own readers, with
// the scene files and meshes that the build generates.
#include "Data_test_support.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skin.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Body_pack_io.h"

#include <cmath>
#include <filesystem>

namespace {

class Bundled_scene_content : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        std::filesystem::current_path(SORV_GENERATED_DIR);
        platform::clear_path_cache();
        resource_manager.clear();
        install_body_part_io();
        for (const char* name :
             {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "duzeza_skeletons"})
            resource_manager.load_resource_file(name, false);
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        // The scene files name their props by the module's kinds: the module's own table, not what an
        // earlier test left.
        load_scene_props_file();
#endif
    }
    void TearDown() override {
        skin_table = Skin_table();
        skeleton_bodies.clear();
        resource_manager.clear();
        current_module_path.clear();
        Data_test::TearDown();
    }
};

TEST_F(Bundled_scene_content, ScenesAndTheirGeneratedObjectFilesLoad) {
#ifdef SORV_GENERATED_DIR
    Game game;
    load_scenes_file(game);
    ASSERT_EQ(game.scene_count, 4);
    EXPECT_EQ(game.scenes[0].id, "scn_reed_village");
    EXPECT_EQ(game.scenes[1].name, "Ferry_Crossing");
    EXPECT_EQ(game.scenes[0].chest_troops[0], 6u);
    current_module_path = SORV_GENERATED_DIR "/Modules/Duzeza/";
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(load_scene_objects(game.scenes[i], &game, false), Scene_file_status::loaded) << i;
    EXPECT_EQ(game.scenes[0].objects.size(), 11u);
    EXPECT_EQ(game.scenes[1].objects.size(), 35u);
    EXPECT_EQ(game.scenes[1].objects[2].meta_type, meta_type_passage);
    // The talk's 32 entries in the ferry scene: the partner (1) 2.5 m before the player (0), facing
    // back; the player's companions (2-16) behind the player, the other side's heroes (17-31) behind
    // the partner.
    const Mission_object* talk[32] = {};
    for (const Mission_object& object : game.scenes[1].objects)
        if (object.meta_type == meta_type_entry_point && object.kind >= 0 && object.kind < 32)
            talk[object.kind] = &object;
    for (int e = 0; e < 32; ++e)
        ASSERT_NE(talk[e], nullptr) << "entry " << e;
    EXPECT_NEAR(talk[1]->frame.o.y - talk[0]->frame.o.y, 2.5f, 1e-4f);
    EXPECT_NEAR(talk[1]->frame.o.x, talk[0]->frame.o.x, 1e-4f);
    EXPECT_NEAR(talk[0]->frame.y_axis.y, 1.0f, 1e-4f);
    EXPECT_NEAR(talk[1]->frame.y_axis.y, -1.0f, 1e-4f);
    for (int e = 2; e < 32; ++e)
        EXPECT_EQ(talk[e]->frame.o.y < talk[0]->frame.o.y, e < 17) << "entry " << e;
    // The forest by the river keeps its painted clearing and raised mound in its terrain block.
    EXPECT_EQ(game.scenes[2].objects.size(), 5u);
    EXPECT_GT(game.scenes[2].ground_paint_stream.buffer.length(), 100);
    EXPECT_GT(game.scenes[0].ai_mesh_stream.buffer.length(), 12);
    // Real navigation meshes: the village's squares with holes and its gate in group 1, the
    // landing at the ferry, the forest's mesh built from its hills with cut quads among the squares.
    int faces[4] = {}, triangles[4] = {}, gate_faces = 0;
    for (int i = 0; i < 4; ++i) {
        AI_mesh mesh;
        game.scenes[i].ai_mesh_stream.rewind();
        qorString error;
        ASSERT_TRUE(mesh.read(game.scenes[i].ai_mesh_stream, &error)) << i << ": " << error.c_str();
        for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next) {
            ++faces[i];
            triangles[i] += f->num_vertices == 3 ? 1 : 0;
            if (i == 0) gate_faces += f->group == 1 ? 1 : 0;
        }
    }
    EXPECT_GT(faces[0], 180);
    EXPECT_LT(faces[0], 225) << "holes under the huts and the pond";
    EXPECT_EQ(gate_faces, 1);
    EXPECT_EQ(faces[1], 62);
    EXPECT_GT(faces[2], 500);
    EXPECT_GT(triangles[2], 0) << "the hills cut some squares";
    // The marsh field: 60 x 40 squares less two columns along the fence (but for its gap) and the
    // squares under the two huts.
    const Site& field = game.scenes[3];
    EXPECT_EQ(field.id, "scn_marsh_field");
    EXPECT_EQ(field.flags, site_flag_outdoor_terrain);
    EXPECT_EQ(faces[3], 2400 - 2 * (40 - 2) - 2 * 12);
    int entries = 0, fences = 0;
    for (const Mission_object& object : field.objects) {
        entries += object.meta_type == meta_type_entry_point ? 1 : 0;
        fences += object.meta_type == meta_type_scene_prop && object.kind == 5 ? 1 : 0;
    }
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(fences, 19);
    EXPECT_NE(game.scenes[0].file_crc(), 0u);
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
#endif
}

TEST_F(Bundled_scene_content, SkinsFindTheirMeshesAndTheHeadMorphs) {
    load_skins_file();
    ASSERT_EQ(skin_table.count, 2);
    const Skin& man = skin_table.skins[0];
    EXPECT_EQ(man.calf_meshes[1]->name, "skin_calf_r");
    EXPECT_EQ(man.hand_meshes[1]->name, "skin_hand_R");
    EXPECT_EQ(man.hair_meshes.size(), 2u);
    EXPECT_EQ(man.face_textures[0].hair_textures, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(man.skeleton->name, "skel_human");
    // The jaw key takes the widened frame: some vertex moves sideways.
    float largest = 0;
    for (const qorVector& offset : man.face_keys[1].offsets)
        largest = std::max(largest, std::fabs(offset.x));
    EXPECT_GT(largest, 0.001f);
    EXPECT_TRUE(skin_table.skins[1].beard_meshes.empty());
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(Bundled_scene_content, SkeletonBodiesReachTheBundledSkeletons) {
    load_skeleton_bodies(current_module_path.c_str(), "Data/skeleton_bodies.xml");
    ASSERT_EQ(skeleton_bodies.size(), 2u);
    fix_skeleton_models();
    EXPECT_EQ(log_text().find("Unable to find skeleton model"), std::string::npos) << log_text();
    const qorSkeleton_model* human = resource_manager.get_skeleton_model("skel_human");
    EXPECT_FLOAT_EQ(human->bones[0].physics.mass, 12.0f);
    EXPECT_EQ(human->bones[8].physics.collision_bodies.size(), 2u);
    EXPECT_EQ(human->bones[8].physics.ragdoll_bodies.size(), 1u);
    EXPECT_TRUE(boxes.questions.empty());
}

} // namespace
