// A tableau block that draws a bundled soldier, dressed through the program's own equipment choice: the
// override mask and item list of the block (1997-1999) put the listed helmet on the soldier's head, read
// back from the tableau's render target on a real GL context (Mesa under Xvfb). The soldier drawn with
// the mask wears what a soldier who owns that helmet wears: the two pictures agree, and differ from the
// soldier in his own kettle hat. With SORV_TEST_PICTURES naming a folder the textures are kept there.
#include "program/src/app/Battle_wiring.h"
#include "program/src/app/Mission_wiring.h"
#include "program/src/services/Program_context.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/script/Tableau_manager.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Body_pack_io.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

constexpr std::uint32_t clear_colour = 0x2040C0;
constexpr int side = 128; // of the tableau's texture

enum Test_troop : int { kettle_hat_soldier = 0, great_helm_soldier = 1, troop_total = 2 };

class Tableau_character_pictures : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "duzeza_scene",
                                 "duzeza_skeletons", "duzeza_items_props"})
            resource_manager.load_resource_file(name, false);
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        texture_device = textures.get();
        std::filesystem::current_path(SORV_DATA_DIR);
        clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        load_skins_file();
        load_item_kinds_file();
        std::filesystem::current_path(SORV_GENERATED_DIR);
        clear_path_cache();
        install_tableau_scene_hooks();
        // The program's wiring: the rows that draw figures and the equipment choice of characters.
        register_battle_opcodes();
        mission_before_ = &program_context().mission();
        install_battle_hooks();
        install_mission_hooks();
        fixed_point_multiplier() = 100;
        // One action without animations: the soldier keeps his rest pose.
        action_set = Action_set{};
        action_set.count = 1;
        action_set.actions = std::make_unique<Animation_action[]>(1);

        // Two soldiers with one face: the first in a kettle hat, the second in a great helm.
        game_.troops = std::make_unique<Troop[]>(troop_total);
        game_.troop_count = troop_total;
        const char* heads[troop_total] = {"itm_kettle_hat", "itm_great_helm"};
        for (int t = 0; t < troop_total; ++t) {
            Troop& troop = game_.troops[t];
            troop.face_codes[0][0] = 0x41;
            troop.face_codes[1][0] = 0x82 | (40ull << 30);
            const char* ids[8] = {
                nullptr, nullptr, nullptr, nullptr, heads[t], "itm_padded_coat", "itm_leather_boots",
                nullptr};
            for (int slot = 0; slot < 8; ++slot)
                if (ids[slot]) troop.equipment[slot].set_kind(find_item_kind_by_id(ids[slot], 0));
        }
        great_helm_ = find_item_kind_by_id("itm_great_helm", 0);
        padded_coat_ = find_item_kind_by_id("itm_padded_coat", 0);
        ASSERT_GT(great_helm_, 0);
        ASSERT_GT(padded_coat_, 0);
        lend_current_game(&game_);
#endif
    }
    void TearDown() override {
        if (previous_folder_.empty()) return Gl_render_fixture::TearDown();
        program_context().set_mission(*mission_before_);
        reset_tableau_scenes();
        tableau_material_table.clear();
        clear_current_game();
        // A head the skins' load built (with the program's hooks installed before this test) holds this
        // test's meshes: it goes with them, or the next load of the skins would free it over their ruins.
        release_generator_head();
        face_mesh_cache.reset();
        action_set = Action_set{};
        fixed_point_multiplier() = 0;
        graphics_frame.clear_render_contexts();
        graphics_frame.reset();
        for (qorTexture* texture : resource_manager.textures)
            texture->release_device_objects();
        texture_device = nullptr;
        free_item_kinds();
        skin_table = Skin_table();
        current_module_path.clear();
        reset_device_objects();
        leave_content_folder(previous_folder_);
        Gl_render_fixture::TearDown();
    }

    // A tableau whose block looks at the soldier's upper body from the front, 1.2 m across, lit from the
    // front, and draws the troop dressed by the block's mask and item list.
    void define_tableau(int troop, std::int32_t mask, const std::vector<std::int32_t>& items) {
        std::vector<Op> block = {
            {op_set_tableau_clear_colour, {0xFF000000 | clear_colour}},
            {op_set_tableau_ambient, {60, 60, 60}},
            // The camera 5 m in front of the soldier at the height of his shoulders, looking at him.
            {op_set_position_identity, {40}},
            {op_rotate_position_x, {40, 90}},
            {op_set_position_y, {40, -500}},
            {op_set_position_z, {40, 140}},
            {op_set_tableau_camera, {40}},
            {op_set_tableau_projection, {1, 120, 120, 10, 10000}},
            {op_set_position_identity, {41}},
            {op_set_position_y, {41, -300}},
            {op_set_position_z, {41, 200}},
            {op_add_tableau_point_light, {41, 100, 100, 100}},
            // The soldier faces the camera.
            {op_set_position_identity, {42}},
            {op_rotate_position_z, {42, 180}},
            {op_set_tableau_equipment_mask, {mask}},
            {op_clear_tableau_items, {}},
        };
        for (std::int32_t kind : items)
            block.push_back({op_add_tableau_item, {kind}});
        block.push_back({op_add_tableau_troop, {troop, 42, 0, 0}});
        const std::string text = "tab_soldier 0 mat_tableau_sample " + std::to_string(side) + " " +
                                 std::to_string(side) + " -500 -500 500 500 " + block_text(block);
        tableau_material_table.clear();
        tableau_material_table.materials.resize(1);
        tableau_material_table.count = 1;
        qorIO_text_stream stream;
        stream.buffer = text.c_str();
        tableau_material_table.materials[0].read(stream);
    }

    // The tableau drawn into its render target and read back, 0xRRGGBB per texel, top row first.
    std::vector<std::uint32_t> draw(const char* name) {
        std::vector<std::uint32_t> texels;
        qorMaterial* instance = get_tableau_instance(0, 1);
        EXPECT_NE(instance, nullptr);
        if (!instance) return texels;
        qorTexture* target = instance->textures[0];
        EXPECT_NE(target, nullptr);
        if (!target) return texels;
        target->create_render_target();
        render_tableau(*instance);
        EXPECT_EQ(target->rendered, 1) << Engine_log.buffer.c_str();
        EXPECT_TRUE(tableau_manager.scenes.empty()) << "the scene is gone once drawn";
        Gfx_image image;
        const std::unique_ptr<Gfx_surface> surface = target->first_frame()->surface(0, 0);
        EXPECT_NE(surface, nullptr);
        if (!surface || textures->read_back(*surface, image) != Gfx_status::ok) return texels;
        if (const char* folder = std::getenv("SORV_TEST_PICTURES"); folder && *folder)
            save_image((std::string(folder) + "/tableau_soldier_" + name + ".png").c_str(),
                       Image_file_format::png, image);
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
            texels.push_back(std::uint32_t(image.rgba[i]) << 16 | std::uint32_t(image.rgba[i + 1]) << 8 |
                             image.rgba[i + 2]);
        for (Tableau_material& t : tableau_material_table.materials)
            t.clear_instances();
        return texels;
    }

    // Texels that differ by more than a rounding step in any channel.
    static int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int count = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF);
                if (d > 2 || d < -2) {
                    ++count;
                    break;
                }
            }
        return count;
    }
    static int covered(const std::vector<std::uint32_t>& texels) {
        int count = 0;
        for (std::uint32_t t : texels)
            count += t != clear_colour;
        return count;
    }

    int great_helm_ = -1;
    int padded_coat_ = -1;

  private:
    Game game_;
    Mission_service* mission_before_ = nullptr;
    std::string previous_folder_;
};

} // namespace

TEST_F(Tableau_character_pictures, TheMasksItemsAreWhatTheSoldierWears) {
    // The soldier who owns the great helm, in his own equipment: the picture to match.
    define_tableau(great_helm_soldier, 0, {});
    const std::vector<std::uint32_t> owns_helm = draw("own_great_helm");
    // The kettle-hat soldier, in his own equipment.
    define_tableau(kettle_hat_soldier, 0, {});
    const std::vector<std::uint32_t> own_hat = draw("own_kettle_hat");
    // The kettle-hat soldier with the head slot (bit 4) overridden by the list: the coat does not fit
    // the head, so the first fitting kind, the great helm, is taken.
    define_tableau(kettle_hat_soldier, 0x10, {padded_coat_, great_helm_});
    const std::vector<std::uint32_t> masked = draw("masked_great_helm");
    // The head slot overridden by a list with nothing that fits it: bare-headed.
    define_tableau(kettle_hat_soldier, 0x10, {padded_coat_});
    const std::vector<std::uint32_t> bare = draw("masked_bare_head");

    // The texture's size follows the texture detail option.
    ASSERT_FALSE(owns_helm.empty());
    for (const std::vector<std::uint32_t>* picture : {&own_hat, &masked, &bare})
        ASSERT_EQ(picture->size(), owns_helm.size());
    EXPECT_GT(covered(owns_helm), static_cast<int>(owns_helm.size()) / 50) << "the soldier is in the picture";
    EXPECT_GT(differing(own_hat, owns_helm), 20) << "a kettle hat is not a great helm";
    EXPECT_EQ(differing(masked, owns_helm), 0) << "the masked soldier wears the listed great helm";
    EXPECT_GT(differing(bare, own_hat), 20) << "the overridden slot with no fitting kind is empty";
    EXPECT_GT(differing(bare, owns_helm), 20);
}

// A helmet whose mesh has two meshes in its first level is drawn whole on the soldier's head in a
// tableau: a fixture of two small cubes apart from each other, each also registered alone under its own
// name. The soldier in the pair wears what either lone cube shows and more: only the first mesh drawn
// would match the left cube's picture.
TEST_F(Tableau_character_pictures, AHelmetOfTwoMeshesIsDrawnWhole) {
    Item_kind& kind = item_kinds[great_helm_];
    const qorMesh* helm_mesh = resource_manager.get_mesh(kind.variations[0].mesh_name.c_str());
    ASSERT_NE(helm_mesh, nullptr);
    qorMaterial* material = helm_mesh->material;
    ASSERT_NE(material, nullptr);
    // A cube 10 cm across on the head bone, each face both ways round so that it shows from any side.
    auto cube = [&](const char* name, float cx, float cy, float cz) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        mesh->material = material;
        for (int axis = 0; axis < 3; ++axis)
            for (float side_sign : {-1.0f, 1.0f}) {
                int first = -1;
                for (int corner = 0; corner < 4; ++corner) {
                    float p[3];
                    p[axis] = side_sign * 0.05f;
                    p[(axis + 1) % 3] = (corner == 1 || corner == 2) ? 0.05f : -0.05f;
                    p[(axis + 2) % 3] = corner >= 2 ? 0.05f : -0.05f;
                    qorVector normal{0, 0, 0, 0};
                    (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = side_sign;
                    const int v =
                        mesh->add_vertex(mesh->add_position(qorVector{cx + p[0], cy + p[1], cz + p[2], 1}),
                                         corner == 1 || corner == 2 ? 1.0f : 0.0f, corner >= 2 ? 1.0f : 0.0f,
                                         0xFFFFFFFF, normal);
                    if (first < 0) first = v;
                }
                mesh->add_face(first, first + 1, first + 2);
                mesh->add_face(first, first + 2, first + 3);
                mesh->add_face(first, first + 2, first + 1);
                mesh->add_face(first, first + 3, first + 2);
            }
        mesh->compute_bounding_box();
        resource_manager.register_resource(mesh, "tst_cube_meshes", 0);
    };
    // Apart along every axis, so that neither hides the other whatever way the head bone turns.
    const float left[3] = {-0.14f, -0.08f, 0.08f}, right[3] = {0.14f, 0.08f, -0.08f};
    cube("tst_cubes", left[0], left[1], left[2]);
    cube("tst_cubes.right", right[0], right[1], right[2]);
    cube("tst_left_cube", left[0], left[1], left[2]);
    cube("tst_right_cube", right[0], right[1], right[2]);
    // Worn on the head bone as modelled: covering the head, not skinned, head armour.
    kind.flags = 0x80000000 | 12;
    kind.variation_count = 1;
    kind.variations[0].mask = 0;
    auto wearing = [&](const char* mesh_name) {
        kind.variations[0].mesh_name = mesh_name;
        define_tableau(kettle_hat_soldier, 0x10, {great_helm_});
        return draw(mesh_name);
    };
    const std::vector<std::uint32_t> pair = wearing("tst_cubes");
    const std::vector<std::uint32_t> left_only = wearing("tst_left_cube");
    const std::vector<std::uint32_t> right_only = wearing("tst_right_cube");
    ASSERT_FALSE(pair.empty());
    ASSERT_EQ(left_only.size(), pair.size());
    ASSERT_EQ(right_only.size(), pair.size());
    EXPECT_GT(differing(left_only, right_only), 20) << "the cubes lie apart in the picture";
    EXPECT_GT(differing(pair, left_only), 20) << "the second mesh is drawn";
    EXPECT_GT(differing(pair, right_only), 20) << "the first mesh is drawn";
    // Where the lone cubes' pictures differ one cube or the other lies: the pair shows each in places.
    int as_left = 0, as_right = 0;
    for (std::size_t i = 0; i < pair.size(); ++i) {
        if (differing({left_only[i]}, {right_only[i]}) == 0) continue;
        as_left += differing({pair[i]}, {left_only[i]}) == 0;
        as_right += differing({pair[i]}, {right_only[i]}) == 0;
    }
    EXPECT_GT(as_left, 20) << "the first cube where it lies";
    EXPECT_GT(as_right, 20) << "the second cube where it lies";
}
