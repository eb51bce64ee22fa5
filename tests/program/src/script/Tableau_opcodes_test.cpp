// Tableau blocks drawing into the tableau scene: the scene's view, colours and lights, module meshes
// with their colour, alpha and scale, map icons, nested tableaus, and the guard against a tableau that
// shows itself.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

// Lies beyond the position registers, so a row that uses it must fail its register check.
constexpr std::int64_t invalid_register = 10000;

// Fills the global tables with the least the opcodes need. Each test pushes scenes onto the
// tableau manager, runs rows against the newest one and reads the result from that scene.
class Tableau_opcodes : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        // Emptied first, so that the square registered below is the only mesh a lookup by name can
        // find.
        resource_manager.clear();
        // A unit square from (0, 0) to (1, 1), white and opaque, and a point on each axis.
        auto* quad = resource_manager.allocate_block<qorMesh>(1);
        quad->name = "square";
        resource_manager.register_resource(quad, "test_pack", 0);
        quad->owned_by_pack = 1;
        quad->add_rectangle({0, 0, 0, 1}, 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
        quad->compute_bounding_box();
        resource_manager.sort_meshes();
        // Both entries name the same mesh and differ only in the turn given to entry 1. Ids 0 and
        // 1 are valid, 2 is the first that is not.
        module_mesh_table.count = 2;
        module_mesh_table.meshes = std::make_unique<Module_mesh[]>(2);
        for (int i = 0; i < 2; ++i)
            module_mesh_table.meshes[i].resource_name = "square";
        module_mesh_table.meshes[1].rotation[1] = 90.0f;
        map_icon_count = 1;
        map_icons = std::make_unique<Map_icon[]>(1);
        map_icons[0].mesh_name = "square";
        tableau_material_table.count = 2;
        tableau_material_table.materials.resize(2);
        // The rectangle reaches 0.5 to each side of the origin, so a nested tableau drawn at scale
        // 2 has a largest coordinate of 1.
        for (Tableau_material& t : tableau_material_table.materials) {
            t.width = t.height = 64;
            t.rectangle[0] = t.rectangle[1] = -0.5f;
            t.rectangle[2] = t.rectangle[3] = 0.5f;
        }
        // Fixed-point operands are divided by this: 50 in a row means 0.5, and 250 means 2.5.
        fixed_point_multiplier() = 100;
        // An unturned frame at (1, 2, 3). Cameras and entities start at z 0, so finding z 3 proves
        // that a row used this register.
        position_registers()[3] = qorFrame{};
        position_registers()[3].o = {1, 2, 3, 1};
    }
    void TearDown() override {
        // The scenes go first, so no placed entity is left when the material instances, the tables
        // and the resources are cleared below.
        tableau_manager.scenes.clear();
        tableau_manager.no_depth = false;
        effects_enabled = false;
        for (Tableau_material& t : tableau_material_table.materials)
            t.clear_instances();
        tableau_material_table = Tableau_material_table();
        map_icons.reset();
        map_icon_count = 0;
        module_mesh_table.meshes.reset();
        module_mesh_table.count = 0;
        // Zero is the state in which fixed-point rows report a division by zero, so a test that
        // needs a multiplier must set its own.
        fixed_point_multiplier() = 0;
        resource_manager.clear();
        Script_test::TearDown();
    }
    static void run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        block.run(0);
    }
    // Joins the scene's active and pending lists, so the checks need not know whether a newly
    // placed entity has been taken over yet. Active ones come first, and each list keeps its
    // order.
    static std::vector<qorEntity*> entities(const Tableau_scene& scene) {
        std::vector<qorEntity*> out = scene.scene->active_entities;
        out.insert(out.end(), scene.scene->pending_entities.begin(), scene.scene->pending_entities.end());
        return out;
    }
    // The single mesh of the single entity placed.
    static const qorMesh* placed_mesh(const Tableau_scene& scene) {
        const std::vector<qorEntity*> all = entities(scene);
        // Any other count gives null, so the caller's ASSERT_NE catches a row that placed nothing
        // as well as one that placed too much.
        if (all.size() != 1 || all[0]->meshes.size() != 1) return nullptr;
        return all[0]->meshes[0];
    }
    static qorVector corner(const qorMesh& mesh, int i) { return mesh.get_positions()[i].current; }
    // Looks at x and y only, which is enough for the flat square; a mesh turned out of that plane
    // has to be checked corner by corner.
    static float largest_coordinate(const qorMesh& mesh) {
        float m = 0.0f;
        for (const qorMesh_position& p : mesh.get_positions())
            m = std::fmax(m, std::fmax(std::fabs(p.current.x), std::fabs(p.current.y)));
        return m;
    }
};

} // namespace

TEST_F(Tableau_opcodes, WithNoTableauSceneEveryRowDoesNothing) {
    // The operands are valid ones, register 3 and id 0 among them, so the empty log below shows
    // that a missing scene is passed over silently and not reported as an error.
    run({{op_add_tableau_mesh, {0, 1, 3, 0}},
         {op_set_tableau_no_depth, {}},
         {op_set_tableau_clear_colour, {0x123}},
         {op_set_tableau_ambient, {10, 20, 30}},
         {op_set_tableau_camera, {3}},
         {op_set_tableau_projection, {1, 100, 100, 0, 100}},
         {op_add_tableau_point_light, {3, 100, 100, 100}},
         {op_add_tableau_sun_light, {3, 100, 100, 100}},
         {op_add_tableau_module_mesh, {0, 3, 0, 0}},
         {op_add_tableau_coloured_mesh, {0, 3, 0, 0, 0xFF00FF00}},
         {op_add_mesh_to_tableau, {0, 3, 3, 0, -1}},
         {op_add_tableau_map_icon, {0, 3, 0}},
         {op_set_tableau_equipment_mask, {5}},
         {op_clear_tableau_items, {}},
         {op_add_tableau_item, {1}}});
    EXPECT_TRUE(tableau_manager.scenes.empty());
    EXPECT_FALSE(tableau_manager.no_depth);
    EXPECT_EQ(log_text(), "");
    // The checks still run and report.
    run({{op_add_tableau_module_mesh, {2, 3, 0, 0}}});
    // The table has two entries, so id 2 fails its check even though there is no scene to draw
    // into.
    EXPECT_NE(log_text().find("Invalid Mesh ID: 2"), std::string::npos) << log_text();
}

TEST_F(Tableau_opcodes, TheViewColoursLightsAndDressingOfTheCurrentScene) {
    // Two scenes show which one the rows reach. The manager holds each scene through a pointer, so
    // this reference stays valid when another is pushed.
    Tableau_scene& outer = *tableau_manager.push_scene();
    Tableau_scene& scene = *tableau_manager.push_scene();
    position_registers()[4] = qorFrame{};
    position_registers()[4].rotate_about_x(-1.5707964f); // axis 1 points down
    position_registers()[4].o = {0, 0, 10, 1};
    // Colours, projection sizes and light strengths are hundredths; the clear colour, mask and
    // item kinds are taken as they are. Item 7 is added before the list is cleared, so only 8 and
    // 9 may remain.
    run({{op_set_tableau_clear_colour, {0xFF112233}},
         {op_set_tableau_ambient, {50, 25, 100}},
         {op_set_tableau_camera, {3}},
         {op_set_tableau_projection, {1, 400, 300, 50, 900}},
         {op_add_tableau_point_light, {3, 100, 50, 150}},
         {op_add_tableau_sun_light, {4, 10, 20, 30}},
         {op_set_tableau_no_depth, {}},
         {op_set_tableau_equipment_mask, {0x42}},
         {op_add_tableau_item, {7}},
         {op_clear_tableau_items, {}},
         {op_add_tableau_item, {8}},
         {op_add_tableau_item, {9}}});
    EXPECT_EQ(scene.clear_colour, 0xFF112233u);
    EXPECT_FLOAT_EQ(scene.ambient_colour.x, 0.5f);
    EXPECT_FLOAT_EQ(scene.ambient_colour.y, 0.25f);
    EXPECT_FLOAT_EQ(scene.ambient_colour.z, 1.0f);
    EXPECT_FLOAT_EQ(scene.camera.frame.o.z, 3.0f);
    // The projection row's first operand, 1, turns perspective off. Width 400 then becomes -2 to
    // 2, height 300 becomes 1.5 to -1.5, and 50 and 900 become the near and far distances 0.5 and
    // 9.
    EXPECT_EQ(scene.camera.perspective, 0);
    EXPECT_FLOAT_EQ(scene.camera.left, -2.0f);
    EXPECT_FLOAT_EQ(scene.camera.right, 2.0f);
    EXPECT_FLOAT_EQ(scene.camera.top, 1.5f);
    EXPECT_FLOAT_EQ(scene.camera.bottom, -1.5f);
    EXPECT_FLOAT_EQ(scene.camera.near, 0.5f);
    EXPECT_FLOAT_EQ(scene.camera.far, 9.0f);
    ASSERT_EQ(scene.scene->lights.size(), 2u);
    const Scene_light& point = *scene.scene->lights[0];
    EXPECT_EQ(point.kind, scene_light_point);
    // Light strengths are not cut off at 1: operand 150 gives 1.5.
    EXPECT_FLOAT_EQ(point.diffuse[2], 1.5f);
    EXPECT_FLOAT_EQ(point.specular[1], 0.5f);
    EXPECT_FLOAT_EQ(point.position[1], 2.0f);
    EXPECT_FLOAT_EQ(point.range, 30.0f); // (1 + 0.5 + 1.5) x 10
    const Scene_light& sun = *scene.scene->lights[1];
    EXPECT_EQ(sun.kind, scene_light_directional);
    EXPECT_NEAR(sun.direction[2], -1.0f, 1e-6f);
    // Register 4 lies at z 10 and the light shines towards negative z, so stepping back 1000 gives
    // 10 + 1000 = 1010.
    EXPECT_NEAR(sun.position[2], 1010.0f, 1e-3f); // 1000 back along the direction
    EXPECT_FLOAT_EQ(sun.diffuse[0], 0.1f);
    EXPECT_TRUE(tableau_manager.no_depth);
    EXPECT_EQ(scene.equipment.mask, 0x42);
    ASSERT_EQ(scene.equipment.count, 2);
    EXPECT_EQ(scene.equipment.kinds[0], 8);
    EXPECT_EQ(scene.equipment.kinds[1], 9);
    // Only the newest scene was drawn into.
    EXPECT_EQ(outer.clear_colour, 0u);
    EXPECT_TRUE(outer.scene->lights.empty());
    EXPECT_EQ(outer.equipment.count, 0);
}

TEST_F(Tableau_opcodes, TheItemListKeepsTen) {
    Tableau_scene& scene = *tableau_manager.push_scene();
    std::vector<Op> block;
    // Adds kinds 100 to 111, two more than the list holds.
    for (int i = 0; i < 12; ++i)
        block.push_back({op_add_tableau_item, {100 + i}});
    run(block);
    ASSERT_EQ(scene.equipment.count, 10);
    // The tenth place still holds 109, so 110 and 111 were dropped and did not push out or
    // overwrite earlier items.
    EXPECT_EQ(scene.equipment.kinds[9], 109);
}

TEST_F(Tableau_opcodes, ModuleMeshesTakeScaleAlphaColourAndTheirEntrysTurn) {
    struct Case {
        const char* what;
        Op op;
        // Copied to the global effects_enabled before the row runs. With it on, operand colours
        // are converted by a power of 2.2 and lose their exact byte values.
        bool effects;
        float extent;         // largest |x| or |y| of the placed copy
        std::uint32_t colour; // every vertex's
        int tolerance;        // per byte
    };
    // The operands are mesh, register, scale, alpha and, for the coloured row, colour. Zero means
    // "not given" for scale and alpha. Alpha 50 is 0.5, and 0.5 x 255 rounds to 128, or 0x80.
    // Alpha 99 would come to about 0xFC by the same sum, yet must give 0xFF. With effects, 0.502
    // to the power 2.2 is about 0.22, and 0.22 x 255 is about 56, or 0x38.
    const Case cases[] = {
        {"scale 0 and alpha 0: unscaled and opaque",
         {op_add_tableau_module_mesh, {0, 3, 0, 0}},
         false,
         1.0f,
         0xFFFFFFFF,
         0},
        {"alpha 50 at multiplier 100: half",
         {op_add_tableau_module_mesh, {0, 3, 0, 50}},
         false,
         1.0f,
         0x80FFFFFF,
         0},
        {"alpha 99 at multiplier 100 is opaque",
         {op_add_tableau_module_mesh, {0, 3, 0, 99}},
         false,
         1.0f,
         0xFFFFFFFF,
         0},
        {"alpha beyond 0..1 is clamped",
         {op_add_tableau_module_mesh, {0, 3, 0, -30}},
         false,
         1.0f,
         0x00FFFFFF,
         0},
        {"scale 250", {op_add_tableau_module_mesh, {0, 3, 250, 0}}, false, 2.5f, 0xFFFFFFFF, 0},
        {"colour bytes 128 as they are",
         {op_add_tableau_coloured_mesh, {0, 3, 0, 0, 0xFF808080}},
         false,
         1.0f,
         0xFF808080,
         0},
        {"colour bytes 128 with effects: 0.502 to the power 2.2",
         {op_add_tableau_coloured_mesh, {0, 3, 0, 0, 0xFF808080}},
         true,
         1.0f,
         0xFF383838,
         1},
        {"colour with its own alpha",
         {op_add_tableau_coloured_mesh, {0, 3, 0, 0, 0x40FF0000}},
         false,
         1.0f,
         0x40FF0000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's scene, so the new one holds just the entity this row places.
        tableau_manager.scenes.clear();
        Tableau_scene& scene = *tableau_manager.push_scene();
        effects_enabled = c.effects;
        run({c.op});
        const qorMesh* mesh = placed_mesh(scene);
        ASSERT_NE(mesh, nullptr);
        EXPECT_NEAR(largest_coordinate(*mesh), c.extent, 1e-5f);
        // The colour is compared byte by byte so that the tolerance holds for each channel; on the
        // packed value, a difference of one in a high byte would look huge.
        for (const qorMesh_vertex& v : mesh->get_vertices())
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(static_cast<int>(v.colour >> shift & 0xFF),
                            static_cast<int>(c.colour >> shift & 0xFF), c.tolerance)
                    << std::hex << v.colour;
        EXPECT_FLOAT_EQ(entities(scene)[0]->frame.o.z, 3.0f);
    }
    // The pack's mesh is shared, never changed.
    EXPECT_EQ(resource_manager.find_mesh("square")->get_vertices()[0].colour, 0xFFFFFFFFu);
}

TEST_F(Tableau_opcodes, AnEntryTurnedBy90AboutYTurnsAboutTheSecondAxisOnly) {
    Tableau_scene& scene = *tableau_manager.push_scene();
    // Entry 1 carries the 90 degree turn. Scale and alpha are 0, so the turn is the only change to
    // the corners.
    run({{op_add_tableau_module_mesh, {1, 3, 0, 0}}});
    const qorMesh* mesh = placed_mesh(scene);
    ASSERT_NE(mesh, nullptr);
    // Corner i of the square: (0, 0), (1, 0), (1, 1), (0, 1) in some order; y stays, x goes into z.
    for (int i = 0; i < 4; ++i) {
        // Corner i of the copy is compared with corner i of the shared mesh, which relies on the
        // copy keeping the order of its positions.
        const qorVector before = resource_manager.find_mesh("square")->get_positions()[i].current;
        const qorVector after = corner(*mesh, i);
        EXPECT_NEAR(after.y, before.y, 1e-6f);
        EXPECT_NEAR(after.x, 0.0f, 1e-6f);
        // The absolute value leaves the direction of the turn open: x 1 may end at z 1 or z -1.
        EXPECT_NEAR(std::fabs(after.z), before.x, 1e-6f);
    }
}

TEST_F(Tableau_opcodes, NestedTableausAndMapIconsArePlaced) {
    Tableau_scene& scene = *tableau_manager.push_scene();
    // Tableau 1 is placed with key 77 at register 3 and scale 200, which is 2. The icon's scale is
    // 0, so it keeps its size.
    run({{op_add_tableau_mesh, {1, 77, 3, 200}}, {op_add_tableau_map_icon, {0, 3, 0}}});
    const std::vector<qorEntity*> all = entities(scene);
    // Entities come back in the order of their rows, so 0 is the nested tableau and 1 the map
    // icon. The count is asserted because both are indexed below.
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0]->meshes.size(), 1u);
    const qorMesh& nested = *all[0]->meshes[0];
    ASSERT_NE(nested.material, nullptr);
    // The material of a nested tableau carries what is needed to draw it later: the tableau's id
    // here, and its key in reserved_a.
    EXPECT_EQ(nested.material->rendered_texture_index, 1);
    EXPECT_EQ(nested.material->reserved_a, 77);
    EXPECT_NEAR(largest_coordinate(nested), 1.0f, 1e-5f); // the rectangle's 0.5, doubled
    EXPECT_EQ(all[0]->get_type_id(), entity_type_strategic);
    ASSERT_EQ(all[1]->meshes.size(), 1u);
    EXPECT_NEAR(largest_coordinate(*all[1]->meshes[0]), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(all[1]->frame.o.y, 2.0f);
}

TEST_F(Tableau_opcodes, AMeshScaledPerAxisByASecondRegister) {
    struct Case {
        const char* what;
        qorVector scale_origin; // of register 4, in fixed point at multiplier 100
        std::int64_t alpha, colour;
        // The square's far corner is at (1, 1), so the values expected here equal the scale
        // itself.
        float x, y;           // the far corner of the placed copy
        std::uint32_t vertex; // every vertex's colour
    };
    // Origin (200, 50, 100) is a scale of 2, 0.5 and 1. A scale of 0 is honoured here and flattens
    // the copy, unlike the scale operand of a module mesh row, where 0 means unscaled. Colour -1
    // leaves the white vertices as they are, and alpha 50 replaces the alpha byte of 0xFF00FF00 to
    // give 0x8000FF00.
    const Case cases[] = {
        {"two by a half, alpha 0 opaque, colour kept", {200, 50, 100, 1}, 0, -1, 2.0f, 0.5f, 0xFFFFFFFF},
        {"even scale 3", {300, 300, 300, 1}, 0, -1, 3.0f, 3.0f, 0xFFFFFFFF},
        {"unit scale, alpha 50, coloured", {100, 100, 100, 1}, 50, 0xFF00FF00, 1.0f, 1.0f, 0x8000FF00},
        {"flattened to nothing along y", {100, 0, 100, 1}, 100, -1, 1.0f, 0.0f, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tableau_manager.scenes.clear();
        Tableau_scene& scene = *tableau_manager.push_scene();
        // The whole frame is reset before its origin is set, so nothing but the origin carries the
        // scale.
        position_registers()[4] = qorFrame{};
        position_registers()[4].o = c.scale_origin;
        run({{op_add_mesh_to_tableau, {0, 3, 4, c.alpha, c.colour}}});
        const qorMesh* mesh = placed_mesh(scene);
        ASSERT_NE(mesh, nullptr);
        // Starting from 0 is enough because neither the square nor the scales have negative
        // values.
        float x = 0.0f, y = 0.0f;
        for (const qorMesh_position& p : mesh->get_positions()) {
            x = std::fmax(x, p.current.x);
            y = std::fmax(y, p.current.y);
        }
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
        for (const qorMesh_vertex& v : mesh->get_vertices())
            EXPECT_EQ(v.colour, c.vertex) << std::hex << v.colour;
        EXPECT_FLOAT_EQ(entities(scene)[0]->frame.o.z, 3.0f); // at the first register's frame
    }
    EXPECT_EQ(largest_coordinate(*resource_manager.find_mesh("square")), 1.0f); // the pack's is untouched
}

TEST_F(Tableau_opcodes, FailedChecksReportAndChangeNothing) {
    struct Case {
        Op op;
        const char* message;
    };
    // Each row has one bad operand: an id or register of -1, an id past the end of its table, or
    // the invalid register. The rest are valid, so the message can only come from the operand
    // meant.
    const Case cases[] = {
        {{op_add_tableau_mesh, {2, 0, 3, 0}}, "Invalid Tableau ID: 2"},
        {{op_add_tableau_mesh, {0, 0, invalid_register, 0}}, "Invalid Register ID"},
        {{op_set_tableau_camera, {invalid_register}}, "Invalid Register ID"},
        {{op_add_tableau_point_light, {-1, 1, 1, 1}}, "Invalid Register ID"},
        {{op_add_tableau_sun_light, {invalid_register, 1, 1, 1}}, "Invalid Register ID"},
        {{op_add_tableau_module_mesh, {5, 3, 0, 0}}, "Invalid Mesh ID: 5"},
        {{op_add_tableau_module_mesh, {0, invalid_register, 0, 0}}, "Invalid Register ID"},
        {{op_add_tableau_coloured_mesh, {-1, 3, 0, 0, 0}}, "Invalid Mesh ID: -1"},
        {{op_add_mesh_to_tableau, {2, 3, 3, 0, -1}}, "Invalid Mesh ID: 2"},
        {{op_add_mesh_to_tableau, {0, invalid_register, 3, 0, -1}}, "Invalid Register ID"},
        {{op_add_mesh_to_tableau, {0, 3, -1, 0, -1}}, "Invalid Register ID"},
        {{op_add_tableau_map_icon, {1, 3, 0}}, "Invalid Map Icon ID: 1"},
        {{op_add_tableau_map_icon, {0, invalid_register, 0}}, "Invalid Register ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        tableau_manager.scenes.clear();
        Tableau_scene& scene = *tableau_manager.push_scene();
        // Several cases expect the same text, so the log is emptied to keep an earlier message
        // from satisfying a later case.
        Engine_log.reset();
        run({c.op});
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_TRUE(entities(scene).empty());
        EXPECT_TRUE(scene.scene->lights.empty());
        // The camera must still be at its starting place, since a rejected register may not move
        // it.
        EXPECT_FLOAT_EQ(scene.camera.frame.o.z, 0.0f);
    }
}

TEST_F(Tableau_opcodes, WithoutAMultiplierFixedPointRowsWarnAndChangeNothing) {
    fixed_point_multiplier() = 0;
    Tableau_scene& scene = *tableau_manager.push_scene();
    // Each row has something to divide. In the last one the alpha is 0, but the scale comes from
    // the origin of register 3, (1, 2, 3), and that needs the multiplier too.
    run({{op_set_tableau_ambient, {1, 1, 1}},
         {op_set_tableau_projection, {1, 100, 100, 0, 100}},
         {op_add_tableau_point_light, {3, 1, 1, 1}},
         {op_add_tableau_module_mesh, {0, 3, 50, 0}},
         {op_add_tableau_mesh, {0, 0, 3, 50}},
         {op_add_mesh_to_tableau, {0, 3, 3, 0, -1}}});
    EXPECT_NE(log_text().find("Division by zero"), std::string::npos) << log_text();
    // These are a new scene's own values: full ambient light and perspective on. The projection
    // row would have switched perspective off.
    EXPECT_FLOAT_EQ(scene.ambient_colour.x, 1.0f);
    EXPECT_EQ(scene.camera.perspective, 1);
    EXPECT_TRUE(scene.scene->lights.empty());
    EXPECT_TRUE(entities(scene).empty());
    // Rows whose fixed operands are 0 need no multiplier.
    run({{op_add_tableau_module_mesh, {0, 3, 0, 0}}});
    EXPECT_EQ(entities(scene).size(), 1u);
}

TEST_F(Tableau_opcodes, ABlockRunsWithItsKeyAndATableauIsNotDrawnInsideItself) {
    // Tableau 0 records its key in register 9 and marks its scene; tableau 1 only marks.
    load_ops(tableau_material_table.materials[0].operations,
             {{op_store_parameter_1, {reg(9)}}, {op_set_tableau_clear_colour, {0xA0}}});
    // Tableau 1 has a colour of its own, so the clear colour of a scene tells which tableau's
    // block ran into it.
    load_ops(tableau_material_table.materials[1].operations, {{op_set_tableau_clear_colour, {0xB1}}});
    Tableau_scene& outer = *tableau_manager.push_scene();
    // Runs the block of tableau 0 with key 41 while outer is the newest scene, which is where the
    // rows draw.
    tableau_manager.run_script(outer, 0, 41);
    EXPECT_EQ(game_session().registers[9], 41);
    EXPECT_EQ(outer.clear_colour, 0xA0u);
    // With inner on top, outer still counts as drawing tableau 0. The refusal goes by tableau and
    // not by key: 42 is a new key, yet the block does not run and register 9 keeps 41.
    Tableau_scene& inner = *tableau_manager.push_scene();
    tableau_manager.run_script(inner, 0, 42);
    EXPECT_EQ(inner.clear_colour, 0u) << "tableau 0 is already being drawn";
    EXPECT_EQ(game_session().registers[9], 41);
    // Being refused does not spoil the scene; another tableau can still be run into it.
    tableau_manager.run_script(inner, 1, 42);
    EXPECT_EQ(inner.clear_colour, 0xB1u);
    // At most eight scenes deep.
    while (static_cast<int>(tableau_manager.scenes.size()) < tableau_scene_limit)
        ASSERT_NE(tableau_manager.push_scene(), nullptr);
    // A full stack gives null and no scene, so whoever pushes one must test the result before
    // using it.
    EXPECT_EQ(tableau_manager.push_scene(), nullptr);
    // Takes a scene out from the middle of the stack. The reference inner must not be used after
    // this, while outer stays at the bottom.
    tableau_manager.delete_scene(&inner);
    EXPECT_EQ(static_cast<int>(tableau_manager.scenes.size()), tableau_scene_limit - 1);
    EXPECT_EQ(tableau_manager.scenes[0].get(), &outer);
}
