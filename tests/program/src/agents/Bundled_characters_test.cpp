// The bundled module's characters: its skins build whole heads with hair and beards, and its item
// kinds carry the flags and carry codes the character builder and the carry positions read.
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Loads the bundled packs and moves into the data folder, so that the tests can open module files
// by relative path. The tables and resources are globals shared by the whole test program, which
// is why TearDown empties them and puts the working folder back.
class Bundled_characters : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        // TearDown still runs after a skip; previous is then empty, and the check there leaves the
        // working folder alone.
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        previous = std::filesystem::current_path();
        load_bundled_packs();
        std::filesystem::current_path(SORV_DATA_DIR);
        // Cached paths were resolved against the old working folder, so the cache is dropped after
        // each change of folder, here and in TearDown.
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        // Lets a test search the log for warnings and find only its own.
        Engine_log.clear();
#endif
    }
    void TearDown() override {
        free_item_kinds();
        skin_table = Skin_table();
        resource_manager.clear();
        current_module_path.clear();
        if (!previous.empty()) std::filesystem::current_path(previous);
        platform::clear_path_cache();
    }
    // Needs the item kinds loaded. An unknown id is recorded as a failure and the first kind is
    // returned, so the caller's loop goes on to its other cases.
    const Item_kind& kind(const char* id) {
        for (int i = 0; i < item_kind_count; ++i)
            if (item_kinds[i].id == id) return item_kinds[i];
        ADD_FAILURE() << id;
        return item_kinds[0];
    }
    std::filesystem::path previous;
};

// build_head leaves its meshes to the caller. This frees them on every way out, including the
// return of a failed ASSERT; deleting a null piece does nothing.
struct Owned_head : Head_meshes {
    ~Owned_head() {
        delete head;
        delete hair;
        delete beard;
    }
};

} // namespace

TEST_F(Bundled_characters, SkinsBuildWholeHeadsWithHairAndBeard) {
    load_skins_file();
    ASSERT_EQ(skin_table.count, 2);
    const Skin& man = skin_table.skins[0];
    for (int hair = 0; hair < 2; ++hair) {
        Face_params params;
        params.hair = hair;
        // Beard 0 is a real beard, not the lack of one: the ASSERT below expects a mesh for it.
        params.beard = 0;
        // The same index 1 applies to hair and beard. The hair has a second material to take,
        // while the beard falls back to its only one.
        params.hair_material = 1;
        params.age = 0.5f;
        params.hair_colour = 0.5f;
        Owned_head out;
        build_head(man, params, true, out);
        ASSERT_TRUE(out.head && out.hair && out.beard) << hair;
        const qorMesh& face = *out.head->levels[0][0];
        // The half's positions off the centre line were mirrored: both sides are there.
        float low = 0;
        float high = 0;
        for (const qorMesh_position& p : face.get_positions()) {
            low = std::min(low, p.base.x);
            high = std::max(high, p.base.x);
        }
        EXPECT_NEAR(low, -high, 1e-5f);
        // Without this a face with all its points on the centre line would pass the symmetry
        // check, as 0 equals -0.
        EXPECT_GT(high, 0.05f);
        // The age travels in the top byte of the vertex colour, where 0.5 reads 63.
        EXPECT_EQ(face.get_vertices()[0].colour >> 24, 63u) << "age 0.5";
        EXPECT_EQ(out.hair->levels[0][0]->material->name, "hair_fair") << "the texture allows hair 1";
        EXPECT_EQ(out.beard->levels[0][0]->material->name, "beard_dark") << "one beard material";
    }
    // A warning does not stop the build, so the log is searched for one after both heads are made.
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("WARNING"), std::string::npos)
        << Engine_log.buffer.c_str();
}

TEST_F(Bundled_characters, ItemKindsCarryTheBuildersFlags) {
    load_item_kinds_file();
    struct Case {
        const char* id;
        int type;
        std::uint64_t flags; // that must be set
        std::uint64_t absent;
        int carry_code, carry_variant;
    };
    // A group of four bits. Listed under flags all four must be set, as for the helmets; listed
    // under absent all four must be clear, as for the boots.
    constexpr std::uint64_t skinned = 0xF00;
    // Bit 36, above the low 32 bits, so the constant has to be 64 bits wide before the shift.
    constexpr std::uint64_t hides_hair = 0x10ull << 32;
    for (const Case& c :
         {Case{"itm_kettle_hat", item_type_head_armor, skinned | 0x1000000, 0x80000000 | hides_hair, 0, 0},
          Case{"itm_nasal_helm", item_type_head_armor, skinned, 0x1000000 | 0x80000000, 0, 0},
          Case{"itm_great_helm", item_type_head_armor, skinned | 0x80000000, 0, 0, 0},
          Case{"itm_reed_hood", item_type_head_armor, skinned | hides_hair | 0x1000000, 0x80000000, 0, 0},
          Case{"itm_padded_coat", item_type_body_armor, 0, 0x1000000, 0, 0},
          Case{"itm_leather_boots", item_type_foot_armor, 0, skinned, 0, 0},
          Case{"itm_reed_gloves", item_type_hand_armor, 0, 0, 0, 0},
          Case{"itm_reed_sword", item_type_one_handed, 0, 0, 1, 0},
          Case{"itm_ash_bow", item_type_bow, 0, 0, 11, 0},
          Case{"itm_willow_shield", item_type_shield, 0, 0, 3, 1},
          Case{"itm_reed_greatsword", item_type_two_handed, 0, 0, 1, 1},
          Case{"itm_reed_arrows", item_type_arrows, 0, 0, 5, 0}}) {
        const Item_kind& k = kind(c.id);
        EXPECT_EQ(k.get_type(), c.type) << c.id;
        EXPECT_EQ(k.flags & c.flags, c.flags) << c.id;
        EXPECT_EQ(k.flags & c.absent, 0u) << c.id;
        // Code and variant count together: the sword and the greatsword share code 1 and differ
        // only in variant 0 or 1.
        EXPECT_EQ(carry_code(k), c.carry_code) << c.id;
        EXPECT_EQ(carry_variant(k), c.carry_variant) << c.id;
        EXPECT_NE(resource_manager.find_mesh(k.variations[0].mesh_name.c_str()), nullptr) << c.id;
    }
    // The split boots and gloves name their pieces by their last letter.
    for (const char* name :
         {"boots_leatherR", "gloves_reedR", "gloves_reedLx", "gloves_reedRx", "armor_padded_coat_fem",
          "def_trousers", "troop_label_banner", "troop_label_banner_hl"})
        EXPECT_NE(resource_manager.find_mesh(name), nullptr) << name;
    // The tag in the top bits picks another mesh of the same item kind, here the quiver in place
    // of the arrows.
    EXPECT_EQ(kind("itm_reed_arrows").get_tagged_mesh_name(3ull << 60, 0), "arrows_reed_quiver")
        << "the carry mesh";
}

// Troops standing idle carry their sword, bow and quiver along the hips and a greatsword upright on
// the back: what hangs (a blade, a quiver, a scabbard) has its far end lower than its near end, and
// nothing sticks out sideways more than a hand or two from the body.
TEST_F(Bundled_characters, CarriedWeaponsHangAlongTheBody) {
    load_skins_file();
    load_item_kinds_file();
    // The relative path works because SetUp made the data folder the working folder.
    std::FILE* variables = std::fopen("Modules/Duzeza/game_variables.txt", "r");
    ASSERT_NE(variables, nullptr);
    Game_variables.read_file(variables, "game_variables.txt");
    std::fclose(variables);
    Game game;
    game.troops = std::make_unique<Troop[]>(2);
    game.troop_count = 2;
    // The column is the equipment slot, and the entries checked below count from it: sword 0, bow
    // 2, quiver 3. The second troop has the greatsword alone, in slot 0.
    const char* ids[2][4] = {{"itm_reed_sword", "itm_willow_shield", "itm_ash_bow", "itm_reed_arrows"},
                             {"itm_reed_greatsword", nullptr, nullptr, nullptr}};
    for (int troop = 0; troop < 2; ++troop)
        for (int slot = 0; slot < 4; ++slot)
            if (ids[troop][slot])
                game.troops[troop].equipment[slot].set_kind(find_item_kind_by_id(ids[troop][slot], 0));
    // The game is a local that is only lent, so it has to be cleared as the current one before
    // this function ends.
    lend_current_game(&game);
    qorScene scene{-50.0f, -50.0f, 50.0f, 50.0f, 2, 2, 0};

    struct Carried {
        const char* what;
        int troop;
        int entry;
        int bone;
        float hangs_by; // far end (the mesh's +y end, or its lowest point for the upright greatsword)
                        // at least this far below the near end; 0 when it need not hang
        bool behind;    // every point behind the body's middle
    };
    // The sword and bow are looked up under their item entry, the quiver and greatsword under
    // their carry entry. Bone 0 bears what hangs at the hips and bone 8 what lies on the back.
    for (const Carried& c : {Carried{"sword", 0, item_mesh_entry + 0, 0, 0.3f, false},
                             Carried{"bow", 0, item_mesh_entry + 2, 0, 0.0f, false},
                             Carried{"quiver", 0, carry_mesh_entry + 3, 0, 0.3f, false},
                             Carried{"greatsword", 1, carry_mesh_entry + 0, 8, 0.6f, true}}) {
        // Starts as all nulls and is filled by create_character_entity, so a piece that was not
        // made is caught by the ASSERT on its entry.
        qorMeta_mesh* table[character_mesh_count] = {};
        const Equipment_choice own_equipment; // the troop's own items
        qorStrategic_entity* soldier =
            create_character_entity(scene, c.troop, -1, qorFrame{}, -1, 3, table, own_equipment);
        ASSERT_NE(soldier, nullptr) << c.what;
        qorSkeleton& skeleton = *soldier->skeleton;
        const qorMeta_mesh* meta = table[c.entry];
        ASSERT_NE(meta, nullptr) << c.what;
        EXPECT_EQ(meta->visibility_mask, 0xFFFFu) << c.what;
        const auto& on = skeleton.bones[static_cast<std::size_t>(c.bone)].meta_meshes;
        // The placement below goes through this bone's frame, so it means something only if the
        // mesh really hangs on that bone.
        ASSERT_NE(std::find(on.begin(), on.end(), meta), on.end()) << c.what << " on bone " << c.bone;
        // The mesh's own frame lies within the bone's, so both are joined before any point is
        // measured.
        const qorFrame placed = skeleton.get_bone_frame(c.bone).transform_frame(meta->frame);
        qorVector near_end{}, far_end{};
        // The extremes start far beyond any real point, so the first position replaces them.
        // widest is a distance from the middle and can start at 0.
        float low_y = 1e9f, high_y = -1e9f, widest = 0, front = -1e9f, top = -1e9f, bottom = 1e9f;
        for (const qorMesh_position& p : meta->levels[0][0]->get_positions()) {
            // The last component is 1 so that the frame's origin is added to the point.
            const qorVector at = transform_point_by_frame(placed, qorVector{p.base.x, p.base.y, p.base.z, 1});
            widest = std::max(widest, std::fabs(at.x));
            front = std::max(front, at.y);
            top = std::max(top, at.z);
            bottom = std::min(bottom, at.z);
            // The ends are chosen by the mesh's own y, along its length, but remembered where they
            // sit on the body. That is what lets a piece hung upside down be noticed.
            if (p.base.y < low_y) low_y = p.base.y, near_end = at;
            if (p.base.y > high_y) high_y = p.base.y, far_end = at;
        }
        // The hips reach 0.2 m either side of the middle; a carried piece keeps within 0.3 m of them.
        EXPECT_LT(widest, 0.5f) << c.what << " sticks out sideways";
        // An upright piece is judged by its whole height, whichever end is up: the greatsword must
        // span more than 0.6 m and keep every point more than 0.05 m behind the middle.
        if (c.behind) {
            EXPECT_LT(front, -0.05f) << c.what;
            EXPECT_LT(bottom, top - c.hangs_by) << c.what << " does not stand upright";
        } else if (c.hangs_by > 0) {
            // For the sword, a near end at height 1.0 needs its far end below 0.7.
            EXPECT_LT(far_end.z, near_end.z - c.hangs_by) << c.what << " does not hang down";
        }
        // Each case builds its own soldier, so the last one leaves the scene first.
        scene.remove_entity(soldier->id);
    }
    // TearDown does not touch the face cache, the current game or the game variables, so this test
    // clears them itself.
    face_mesh_cache.reset();
    clear_current_game();
    Game_variables.clear();
}
