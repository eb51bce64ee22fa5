// Scripts decorating the subject of their event: tableau materials on a prop being made, an item and a
// map icon; vertex colours, mesh copies and materials on an item's meta mesh.
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Trigger_events.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"

namespace {

// Each test builds a short list of opcodes and runs it under an event number. The number decides
// which subject the opcodes may touch: here -40 goes with the prop, -50 with the item and -70 with
// the map icon. The subjects are plain members of the fixture that SetUp and building_item make
// known to the game, so the tests read results straight from the meshes.
class Event_decoration_opcodes : public Script_test {
  protected:
    qorStrategic_entity prop;
    // Joined to the prop only by the tests that need it. A prop without it falls back on its meta
    // meshes.
    qorMesh prop_mesh;
    qorMeta_mesh item; // the item being built: two levels of two meshes
    // The plain mesh of the item events, which takes the decoration when no meta mesh is set. The
    // map icon event uses it too.
    qorMesh item_mesh;

    void SetUp() override {
        Script_test::SetUp();
        resource_manager.clear();
        game_session().set_game(std::make_unique<Game>());
        // Two tableaus make 0 and 1 the valid ids, so 2 and -1 are the nearest invalid ones on
        // either side.
        tableau_material_table.count = 2;
        tableau_material_table.materials.resize(2);
        for (Tableau_material& t : tableau_material_table.materials)
            t.width = t.height = 16;
        for (int level = 0; level < 2; ++level)
            for (int i = 0; i < 2; ++i) {
                auto* mesh = new qorMesh;
                // White vertices are the baseline against which the vertex colour test tells a
                // changed mesh from an untouched one.
                mesh->add_rectangle({0, 0, 0, 1}, 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
                item.add_mesh(level, mesh);
            }
        begin_prop_initialisation(&prop, qorFrame{});
        // Scripts name meshes and materials through these strings. The resources are registered
        // with an underscore where the text has a space, so "reed banner" has to find
        // "reed_banner".
        string_tables.quick_string_count = 3;
        string_tables.quick_strings = std::make_unique<Game_string[]>(3);
        string_tables.quick_strings[0].text = "reed banner";
        string_tables.quick_strings[1].text = "dyed cloth";
        string_tables.quick_strings[2].text = "missing";
    }
    void TearDown() override {
        end_prop_initialisation();
        // Members are destroyed in reverse order, so prop_mesh goes before prop. Left in the list,
        // it would be a dangling pointer by the time the prop is destroyed.
        prop.meshes.clear(); // the test's own mesh
        // Every mesh lets go of its material first, because the tableau instances and the
        // resources that the materials belong to are cleared further down.
        for (qorMesh* mesh : {&prop_mesh, &item_mesh})
            mesh->set_material(nullptr);
        for (std::vector<qorMesh*>& level : item.levels)
            for (qorMesh* mesh : level)
                mesh->set_material(nullptr);
        for (Tableau_material& t : tableau_material_table.materials)
            t.clear_instances();
        tableau_material_table = Tableau_material_table();
        string_tables.quick_strings.reset();
        string_tables.quick_string_count = 0;
        resource_manager.clear();
        Script_test::TearDown();
    }
    // The event number goes to the block as its run argument. The block's result is dropped, since
    // these tests look only at what changed on the meshes and in the log.
    static void run(const std::vector<Op>& ops, int event) {
        Statement_block block;
        load_ops(block, ops);
        block.run(event);
    }
    void building_item(bool with_meta_mesh) {
        current_game->event_meta_mesh = with_meta_mesh ? &item : nullptr;
        current_game->event_mesh = &item_mesh;
    }
    // The key is the second operand of the tableau opcodes and ends up in reserved_a. A mesh
    // without a material gives false instead of a null access.
    static bool is_tableau(const qorMaterial* material, int tableau, int key) {
        return material && material->rendered_texture_index == tableau && material->reserved_a == key;
    }
    // Goes level by level, so with the item of SetUp entries 0 and 1 are level 0 and entries 2 and
    // 3 are level 1.
    std::vector<const qorMaterial*> item_materials() const {
        std::vector<const qorMaterial*> out;
        for (const std::vector<qorMesh*>& level : item.levels)
            for (const qorMesh* mesh : level)
                out.push_back(mesh->material);
        return out;
    }
    qorMesh* add_resource_mesh(const char* name) {
        auto* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        resource_manager.register_resource(mesh, "test_pack", 0);
        mesh->owned_by_pack = 1;
        return mesh;
    }
};

} // namespace

TEST_F(Event_decoration_opcodes, TableauMaterialsGoOnTheSubjectOfTheirOwnEventOnly) {
    prop.meshes.push_back(&prop_mesh);
    building_item(true);
    // All three opcodes run in the prop's event, each with its own key, so a material on the wrong
    // subject would show whose opcode put it there.
    run({{op_set_prop_tableau, {1, 7}}, {op_set_item_tableau, {1, 8}}, {op_set_map_icon_tableau, {1, 9}}},
        -40);
    EXPECT_TRUE(is_tableau(prop_mesh.material, 1, 7));
    EXPECT_EQ(item_materials(), (std::vector<const qorMaterial*>(4, nullptr)));
    EXPECT_EQ(item_mesh.material, nullptr);

    run({{op_set_item_tableau, {0, 3}}}, -50);
    for (const qorMaterial* material : item_materials())
        EXPECT_TRUE(is_tableau(material, 0, 3));
    EXPECT_EQ(item_mesh.material, nullptr) << "the meta mesh comes first";
    building_item(false);
    run({{op_set_item_tableau, {0, 4}}}, -50);
    EXPECT_TRUE(is_tableau(item_mesh.material, 0, 4));

    run({{op_set_map_icon_tableau, {1, 5}}}, -70);
    EXPECT_TRUE(is_tableau(item_mesh.material, 1, 5));
}

TEST_F(Event_decoration_opcodes, APropWithoutItsOwnMeshDressesItsMetaMesh) {
    prop.meta_meshes.push_back(&item);
    run({{op_set_prop_tableau, {0, 2}}}, -40);
    // The item is a member destroyed before the prop, and TearDown empties only the prop's mesh
    // list, so the pointer has to come out here.
    prop.meta_meshes.clear();
    for (const qorMaterial* material : item_materials())
        EXPECT_TRUE(is_tableau(material, 0, 2));
}

TEST_F(Event_decoration_opcodes, AnInvalidTableauIsReportedAndChangesNothing) {
    prop.meshes.push_back(&prop_mesh);
    // The item opcode runs in the prop's event and its id is still reported, so the id check does
    // not depend on the event having an item.
    run({{op_set_prop_tableau, {2, 0}}, {op_set_item_tableau, {-1, 0}}}, -40);
    EXPECT_EQ(prop_mesh.material, nullptr);
    EXPECT_NE(log_text().find("Invalid Tableau ID: 2"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("Invalid Tableau ID: -1"), std::string::npos) << log_text();
}

TEST_F(Event_decoration_opcodes, AnItemsMeshNumberInEachLevelTakesTheColour) {
    building_item(true);
    // The first operand counts meshes within a level, not across the item. Number 1 picks the
    // second mesh of both levels, and number 5, which neither level has, is passed over.
    run({{op_set_subject_vertex_colour, {1, 0xFF00FF00}}, {op_set_subject_vertex_colour, {5, 0xFFFF0000}}},
        -50);
    for (int level = 0; level < 2; ++level) {
        EXPECT_EQ(item.levels[level][0]->get_vertices()[0].colour, 0xFFFFFFFFu);
        EXPECT_EQ(item.levels[level][1]->get_vertices()[0].colour, 0xFF00FF00u);
    }
    // Another event has no item.
    run({{op_set_subject_vertex_colour, {0, 0xFF0000FF}}}, -40);
    EXPECT_EQ(item.levels[0][0]->get_vertices()[0].colour, 0xFFFFFFFFu);
}

TEST_F(Event_decoration_opcodes, MeshCopiesOfTheListedLevelsWithTheirMaterial) {
    // The plain name supplies level 0, and the names ending in .lod1 and .lod2 supply levels 1 and
    // 2.
    qorMesh* lod0 = add_resource_mesh("reed_banner");
    qorMesh* lod1 = add_resource_mesh("reed_banner.lod1");
    qorMesh* lod2 = add_resource_mesh("reed_banner.lod2");
    add_resource_mesh("reed_banner.lod"); // no letter after: not a level
    auto* cloth = resource_manager.allocate_block<qorMaterial>(1);
    cloth->name = "dyed_cloth";
    resource_manager.register_resource(cloth, "test_pack", 0);
    resource_manager.sort_meshes();
    building_item(true);
    struct Case {
        const char* what;
        Op op;
        // Expected mesh counts of levels 0 to 2 after the run, counting the two meshes that levels
        // 0 and 1 start with.
        std::vector<std::size_t> level_sizes;
        bool with_material;
    };
    // The last two operands are the first level and an end that is not included, where an end of 0
    // means no limit. First 1 and end 2 therefore copy level 1 alone, and the sizes go from 2, 2,
    // 0 to 2, 3, 0.
    const Case cases[] = {
        {"end 0: every level",
         {op_add_subject_mesh_copies_with_material, {quick_string(0), quick_string(1), 0, 0}},
         {3, 3, 1},
         true},
        {"first 2, end 2: none", {op_add_subject_mesh_copies, {quick_string(0), 2, 2}}, {2, 2, 0}, false},
        {"first 1, end 2", {op_add_subject_mesh_copies, {quick_string(0), 1, 2}}, {2, 3, 0}, false},
        {"an end past the listed meshes stops at them",
         {op_add_subject_mesh_copies, {quick_string(0), 0, 40}},
         {3, 3, 1},
         false},
        {"a first level below 0 starts at 0",
         {op_add_subject_mesh_copies, {quick_string(0), -3, 1}},
         {3, 2, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.levels[0].resize(2);
        item.levels[1].resize(2);
        for (int level = 2; level < meta_mesh_levels; ++level)
            item.levels[level].clear();
        // Remembers the item's own meshes so that the levels can be put back once the copies are
        // deleted.
        std::vector<qorMesh*> keep[2] = {item.levels[0], item.levels[1]};
        run({c.op}, -50);
        for (std::size_t level = 0; level < c.level_sizes.size(); ++level)
            ASSERT_EQ(item.levels[level].size(), c.level_sizes[level]) << "level " << level;
        const qorMesh* sources[3] = {lod0, lod1, lod2};
        // Copies are appended, so at levels 0 and 1 they start at index 2, behind the item's own
        // meshes. Level 2 starts empty and holds copies only.
        for (std::size_t level = 0; level < 3; ++level)
            for (std::size_t i = level < 2 ? 2 : 0; i < item.levels[level].size(); ++i) {
                qorMesh* copy = item.levels[level][i];
                // A copy names the resource mesh as the owner of its geometry, which also shows
                // that each level got the mesh meant for it.
                EXPECT_EQ(copy->geometry_owner(), sources[level]);
                EXPECT_EQ(copy->material == cloth, c.with_material);
                // The copies are deleted by the test, after letting go of the material, and the
                // levels are then restored without them.
                copy->set_material(nullptr);
                delete copy;
            }
        item.levels[0] = keep[0];
        item.levels[1] = keep[1];
        item.levels[2].clear();
    }
    // Outside an item's event nothing is copied.
    run({{op_add_subject_mesh_copies, {quick_string(0), 0, 0}}}, -40);
    EXPECT_EQ(item.levels[0].size(), 2u);
}

TEST_F(Event_decoration_opcodes, AMaterialOnTheItemsLevelsOrItsMesh) {
    auto* cloth = resource_manager.allocate_block<qorMaterial>(1);
    cloth->name = "dyed_cloth";
    resource_manager.register_resource(cloth, "test_pack", 0);
    building_item(true);
    // First level 1 with end 0 covers level 1 to the last, so the two meshes of level 0 keep no
    // material.
    run({{op_set_subject_material, {quick_string(1), 1, 0}}}, -50);
    EXPECT_EQ(item_materials(), (std::vector<const qorMaterial*>{nullptr, nullptr, cloth, cloth}));
    building_item(false);
    run({{op_set_subject_material, {quick_string(1), 0, 0}}}, -50);
    EXPECT_EQ(item_mesh.material, cloth);
}
