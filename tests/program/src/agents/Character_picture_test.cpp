// A bundled soldier built by create_character_entity, drawn by the graphics manager on a real GL
// context (Mesa under Xvfb): the character covers its projected outline, from the helmet to the feet,
// and the clear colour stays around it. With SORV_TEST_PICTURES naming a folder the frame is kept there.
#include "program/src/agents/Character_model_builder.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#ifdef SORV_GENERATED_DIR
SORV_GL_LEAK_SUPPRESSIONS
#endif

using namespace platform;

namespace {

constexpr int width = 128;
constexpr int height = width; // the fixture's back buffer is square
constexpr std::uint32_t clear_colour = 0xFF2040C0;

class Character_picture : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        size = width;
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;

        // The generated program content: the main effect, the core and the module's packs; then the
        // module's skins and item kinds from its folder.
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes",
                                 "duzeza_scene", "duzeza_skeletons", "duzeza_items_props"})
            resource_manager.load_resource_file(name, false);
        resource_manager.load_textures(0, qorString(""), -1);
        // No render hooks hand the main effect over here: the techniques are looked up in it again.
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        std::filesystem::current_path(SORV_DATA_DIR);
        clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        load_skins_file();
        load_item_kinds_file();
        std::filesystem::current_path(SORV_GENERATED_DIR);
        clear_path_cache();

        game.troops = std::make_unique<Troop[]>(1);
        game.troop_count = 1;
        game.troops[0].face_codes[0][0] = 0x41;
        game.troops[0].face_codes[1][0] = 0x82 | (40ull << 30);
        const char* ids[8] = {
            "itm_reed_sword",  "itm_willow_shield", nullptr,          nullptr, "itm_kettle_hat",
            "itm_padded_coat", "itm_leather_boots", "itm_reed_gloves"};
        for (int slot = 0; slot < 8; ++slot)
            if (ids[slot]) game.troops[0].equipment[slot].set_kind(find_item_kind_by_id(ids[slot], 0));
        lend_current_game(&game);

        sun.kind = scene_light_directional;
        sun.direction[0] = 0.3f;
        sun.direction[1] = 0.6f;
        sun.direction[2] = -0.75f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.8f;
        context.lights = {&sun};
        context.ambient_colour = qorVector{0.5f, 0.5f, 0.5f, 1.0f};
        context.viewport = {0, 0, width, height, 0.0f, 1.0f};
        context.flags = context_clear_colour | context_clear_depth;
        context.clear_colour = clear_colour;
        // Looking along +y from 3.5 m back at the height of the hips; the camera's up is +z.
        context.camera.frame.o = qorVector{0, -3.5f, 0.95f, 1};
        context.camera.frame.rotate_about_x(1.5707964f);
        context.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
#endif
    }
    void TearDown() override {
        if (previous_folder_.empty()) return Gl_render_fixture::TearDown();
        for (qorMeta_mesh*& entry : table)
            entry = nullptr;
        scene.reset();
        clear_current_game();
        face_mesh_cache.reset();
        context.visible_items.clear();
        graphics_frame.clear_render_contexts();
        graphics_frame.reset();
        free_item_kinds();
        skin_table = Skin_table();
        current_module_path.clear();
        reset_device_objects();
        leave_content_folder(previous_folder_);
        Gl_render_fixture::TearDown();
    }

    // Where a world point lands on the picture (top row 0), through the camera's frame and lens.
    void project(const qorVector& world, int& x, int& y) const {
        const qorFrame& f = context.camera.frame;
        const qorVector d = world.subtract(f.o);
        const float cx = dot_product(d, f.x_axis), cy = dot_product(d, f.y_axis),
                    depth = -dot_product(d, f.z_axis);
        const float focal = 1.0f / std::tan(0.5f); // a vertical field of 1.0 rad
        x = static_cast<int>((0.5f + 0.5f * focal * cx / depth) * width);
        y = static_cast<int>((0.5f - 0.5f * focal * cy / depth) * height);
    }

    std::uint32_t pixel(const Gfx_image& image, int x, int y) const {
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }

    Game game;
    Scene_light sun;
    Render_context context;
    std::unique_ptr<qorScene> scene;
    qorMeta_mesh* table[character_mesh_count] = {};

  private:
    std::string previous_folder_;
};

} // namespace

TEST_F(Character_picture, AHelmetedSoldierCoversItsOutlineAndNothingElse) {
    scene = std::make_unique<qorScene>(-50.0f, -50.0f, 50.0f, 50.0f, 2, 2, 0);
    qorFrame frame;
    // Facing the camera: its forward axis (y) points back along -y.
    frame.x_axis = {-1, 0, 0, 0};
    frame.y_axis = {0, -1, 0, 0};
    const Equipment_choice own_equipment; // the troop's own items
    qorStrategic_entity* soldier = create_character_entity(*scene, 0, -1, frame, -1, 3, table, own_equipment);
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(table[mesh_entry_head_armour], nullptr) << "the kettle hat";
    ASSERT_NE(table[mesh_entry_body], nullptr);
    scene->update_entities(0.0f);
    scene->render(context, true);
    EXPECT_GT(context.visible_items.size(), 8u) << "the skinned body parts and the hung ones";
    device->begin_scene();
    ASSERT_TRUE(graphics_frame.render_frame());
    ASSERT_TRUE(graphics_frame.frame_ok) << Engine_log.buffer.c_str();
    graphics_frame.clear_render_contexts();

    Gfx_image image;
    ASSERT_EQ(device->read_back_buffer(image), Gfx_status::ok);
    ASSERT_EQ(image.width, width);
    const std::uint32_t clear = clear_colour & 0xFFFFFF;
    // Rows through the helmet, the chest and the feet: some pixel of each, near the body's middle line,
    // is the character's.
    for (float z : {1.75f, 1.3f, 0.06f}) {
        int x = 0, y = 0;
        project(qorVector{0, 0, z, 1}, x, y);
        ASSERT_GE(y, 0);
        ASSERT_LT(y, height);
        int covered = 0;
        for (int dx = -6; dx <= 6; ++dx)
            covered += pixel(image, std::clamp(x + dx, 0, width - 1), y) != clear;
        EXPECT_GT(covered, 0) << "height " << z << " at row " << y;
    }
    // Outside the projected box (1.6 m either side for the arms and the sword at the hip, up to 2.2 m)
    // nothing but the clear colour.
    int left = 0, right = 0, top = 0, bottom = 0;
    project(qorVector{-1.6f, 0, 2.2f, 1}, left, top);
    project(qorVector{1.6f, 0, -0.2f, 1}, right, bottom);
    int stray = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= std::min(left, right) && x <= std::max(left, right) && y >= top && y <= bottom;
            if (!inside) stray += pixel(image, x, y) != clear;
        }
    EXPECT_EQ(stray, 0);
}
