// The bundled module's characters: its skins build whole heads with hair and beards, and its item
// kinds carry the flags and carry codes the character builder and the carry positions read.
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skin.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class Bundled_characters : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        previous = std::filesystem::current_path();
        std::filesystem::current_path(SORV_GENERATED_DIR);
        platform::clear_path_cache();
        resource_manager.clear();
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes",
                                 "duzeza_scene", "duzeza_skeletons", "duzeza_items_props"})
            resource_manager.load_resource_file(name, false);
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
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
    const Item_kind& kind(const char* id) {
        for (int i = 0; i < item_kind_count; ++i)
            if (item_kinds[i].id == id) return item_kinds[i];
        ADD_FAILURE() << id;
        return item_kinds[0];
    }
    std::filesystem::path previous;
};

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
        params.beard = 0;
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
        EXPECT_GT(high, 0.05f);
        EXPECT_EQ(face.get_vertices()[0].colour >> 24, 63u) << "age 0.5";
        EXPECT_EQ(out.hair->levels[0][0]->material->name, "hair_fair") << "the texture allows hair 1";
        EXPECT_EQ(out.beard->levels[0][0]->material->name, "beard_dark") << "one beard material";
    }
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
    constexpr std::uint64_t skinned = 0xF00;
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
        EXPECT_EQ(carry_code(k), c.carry_code) << c.id;
        EXPECT_EQ(carry_variant(k), c.carry_variant) << c.id;
        EXPECT_NE(resource_manager.find_mesh(k.variations[0].mesh_name.c_str()), nullptr) << c.id;
    }
    // The split boots and gloves name their pieces by their last letter.
    for (const char* name :
         {"boots_leatherR", "gloves_reedR", "gloves_reedLx", "gloves_reedRx", "armor_padded_coat_fem",
          "def_trousers", "troop_label_banner", "troop_label_banner_hl"})
        EXPECT_NE(resource_manager.find_mesh(name), nullptr) << name;
    EXPECT_EQ(kind("itm_reed_arrows").get_tagged_mesh_name(3ull << 60, 0), "arrows_reed_quiver")
        << "the carry mesh";
}
