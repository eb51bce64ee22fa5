// The resources records take by name from the resource manager: meshes with the fall-back, meta
// mesh and body bounds, materials and animation key intervals.
#include "Record_test_support.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorError.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorBody_part.h"

#include <cmath>

namespace {

// The resource manager and the record tables are globals, so this fixture hands each test an empty
// manager and puts the tables back afterwards. A test registers named resources first and then
// reads a fixture file, whose records look those names up. Warning lines are switched on because
// several tests search the log for the text of a failed lookup.
class Record_resources : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        resource_manager.clear();
        install_body_part_io();
        set_warning_lines_enabled(true);
    }
    // The record tables go before the manager is cleared, since their meshes and materials are
    // plain pointers to resources the manager holds. The base class comes last, mirroring SetUp.
    void TearDown() override {
        set_warning_lines_enabled(false);
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        flora_kind_table = Flora_kind_table();
        free_item_kinds();
        resource_manager.clear();
        Data_test::TearDown();
    }
    // Allocates one T from the manager itself and registers it under the pack name test_pack. The
    // name is set before registration, so the resource already has it when the manager takes it
    // in. The manager keeps the resource; the pointer returned is for comparing and filling in.
    template <class T> T* add(const char* name) {
        T* resource = resource_manager.allocate_block<T>(1);
        resource->name = name;
        resource_manager.register_resource(resource, "test_pack", 0);
        return resource;
    }
    // The rectangle starts at the origin, so a mesh of size 2 has a box from 0 to 2 along x. The
    // box is worked out from the geometry and so has to be computed after the rectangle is added;
    // the bounds tests depend on it.
    qorMesh* add_mesh(const char* name, float size) {
        qorMesh* mesh = add<qorMesh>(name);
        mesh->owned_by_pack = 1;
        mesh->add_rectangle({0, 0, 0, 0}, size, size, 0, 1, 1, 1, 0xFFFFFFFF);
        mesh->compute_bounding_box();
        return mesh;
    }
    // The sphere is handed to the body through top_part, and the test keeps no other pointer to
    // it. Its extent on an axis is centre minus radius to centre plus radius.
    qorBody* add_sphere_body(const char* name, qorVector centre, float radius) {
        qorBody* body = add<qorBody>(name);
        auto* sphere = new qorSphere(centre, radius);
        body->top_part = sphere;
        return body;
    }
};

TEST_F(Record_resources, MissingMeshesTakeTheFallBack) {
    qorMesh* blood = add_mesh("prt_blood", 1.0f);
    qorMesh* fallback = add_mesh("battle_track", 1.0f);
    // Meshes are added first, then sorted, and only then are records read that look them up by
    // name.
    resource_manager.sort_meshes();
    Fixture_stream stream("particle_systems.txt");
    read_module_file_header(stream);
    particle_system_table.read(stream);
    EXPECT_EQ(particle_system_table.kinds[0].mesh, blood);
    // No mesh named prt_mist was registered, so kind 1 gets battle_track instead of null, and the
    // log names the mesh that was not found.
    EXPECT_EQ(particle_system_table.kinds[1].mesh, fallback);
    EXPECT_NE(log_text().find("get_object failed for mesh: prt_mist"), std::string::npos) << log_text();

    // Item kinds look their variation meshes up once, on first use.
    Fixture_stream kinds("item_kinds.txt");
    read_item_kinds(kinds);
    EXPECT_EQ(item_kinds[4].mesh_cache[0], nullptr);
    Item sword;
    sword.set_kind(4);
    // The mesh name of kind 4 is not registered either. The fall-back itself goes into mesh_cache,
    // which was still null after reading, so the cache fills on this first request.
    EXPECT_EQ(sword.get_tagged_mesh(0), fallback);
    EXPECT_EQ(item_kinds[4].mesh_cache[0], fallback);
    // This call makes a new mesh that the caller owns, which is why the test deletes it. It must
    // differ from the cached pointer, because deleting that one would free a mesh the manager
    // still holds.
    qorMesh* copy = item_kinds[4].create_variation_mesh(5);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fallback);
    delete copy;
    EXPECT_EQ(item_kinds[0].create_variation_mesh(0), nullptr) << "no untagged variation";
    // One box request is left by the whole test, although more than one mesh name was not found.
    EXPECT_EQ(boxes.requests.size(), 1u);
}

TEST_F(Record_resources, ScenePropBoundsFromMeshAndBody) {
    add_mesh("gate_salt", 2.0f);
    add_mesh("ferry_post", 1.0f);
    // The sphere spans -1 to 1 along x and 2 to 4 along z, while the gate's mesh spans 0 to 2
    // along x. The joined box therefore runs from -1 to 2 along x, one end from each shape.
    add_sphere_body("bo_gate_salt", {0.0f, 0.0f, 3.0f, 0.0f}, 1.0f);
    resource_manager.sort_meshes();
    Fixture_stream stream("scene_props.txt");
    read_scene_prop_kinds(stream);
    const Scene_prop_kind& gate = scene_prop_kinds[1];
    ASSERT_NE(gate.meta_mesh, nullptr);
    ASSERT_NE(gate.shape.get(), nullptr);
    const Scene_prop_kind& post = scene_prop_kinds[2];
    // The post's box is its mesh alone; the gate's grows over the body's sphere up to z = 4.
    EXPECT_FLOAT_EQ(gate.box_max[2], 4.0f);
    EXPECT_FLOAT_EQ(gate.box_min[0], -1.0f) << "the sphere reaches past the mesh";
    EXPECT_FLOAT_EQ(gate.box_max[0], 2.0f);
    EXPECT_FLOAT_EQ(post.box_max[0], 1.0f);
    // The centre is the middle of the box and the radius is half its diagonal. For the gate's x
    // axis that is (-1 + 2) / 2 = 0.5 with a half extent of 1.5.
    for (const Scene_prop_kind* k : {&gate, &post}) {
        float squared = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(k->center[i], (k->box_min[i] + k->box_max[i]) * 0.5f);
            squared += (k->box_max[i] - k->center[i]) * (k->box_max[i] - k->center[i]);
        }
        EXPECT_FLOAT_EQ(k->radius, std::sqrt(squared));
    }
    EXPECT_EQ(scene_prop_kinds[0].meta_mesh, nullptr) << "mesh none";
    // A prop without a mesh still gets a small radius, not zero.
    EXPECT_FLOAT_EQ(scene_prop_kinds[0].radius, 0.1f);
}

TEST_F(Record_resources, FloraNamesBodiesAndBoxes) {
    add_mesh("reed_a", 1.0f);
    add_mesh("pine_mesh", 3.0f);
    add_mesh("willow_trunk", 2.0f);
    add_sphere_body("bo_willow", {0, 0, 0, 0}, 0.5f);
    add_sphere_body("bo_pine", {0, 0, 1, 0}, 0.25f);
    resource_manager.sort_meshes();
    Fixture_stream stream("flora_kinds.txt");
    flora_kind_table.read(stream);
    // Stops here on a wrong count, because the lines below index kinds 0 to 2.
    ASSERT_EQ(flora_kind_table.count, 3);
    const Flora_kind& reeds = flora_kind_table.kinds[0];
    EXPECT_EQ(reeds.variants[0].body, nullptr) << "\"0\"";
    EXPECT_EQ(reeds.variants[1].body, nullptr) << "bo_SpeedTree";
    EXPECT_FALSE(reeds.variants[0].box.is_empty());
    EXPECT_TRUE(reeds.variants[1].box.is_empty()) << "reed_b has no mesh";
    EXPECT_FLOAT_EQ(reeds.values[0], -1.0f);
    const Flora_variant& willow = flora_kind_table.kinds[1].variants[0];
    EXPECT_STREQ(willow.shown_mesh_name.c_str(), "willow_trunk") << "0x400000 alone: the first two names";
    EXPECT_STREQ(willow.body->name.c_str(), "bo_willow");
    const Flora_kind& pine = flora_kind_table.kinds[2];
    EXPECT_STREQ(pine.variants[0].mesh_name.c_str(), "pine_mesh_unused");
    // The shown mesh name can differ from the first name of the variant; the box checked below is
    // 3 wide, the size of pine_mesh.
    EXPECT_STREQ(pine.variants[0].shown_mesh_name.c_str(), "pine_mesh");
    EXPECT_STREQ(pine.variants[0].body->name.c_str(), "bo_pine");
    // The sphere's centre is at z = 1 with radius 0.25, so the body's box ends at 1.25.
    EXPECT_FLOAT_EQ(pine.variants[0].body_box.max[2], 1.25f);
    EXPECT_FLOAT_EQ(pine.variants[0].box.max[0] - pine.variants[0].box.min[0], 3.0f);
    EXPECT_FLOAT_EQ(pine.values[1], 3.5f);
}

// One instance per key; a request first gives back, over every tableau, the instances no mesh uses, so
// an unused instance is made afresh (undrawn) when it is asked for again.
TEST_F(Record_resources, TableauInstancesAreKeyedAndEvictedWhenUnused) {
    add<qorMaterial>("tableau_sample");
    Fixture_stream tableaus("tableau_materials.txt");
    tableau_material_table.read(tableaus);
    // The texture sizes expected below are checked at this detail. The setting is global, so the
    // test resets the configuration at its end.
    config.texture_detail = 100;
    qorMaterial* seven = get_tableau_instance(0, 7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->reserved_a, 7);
    EXPECT_EQ(seven->rendered_texture_index, 0);
    EXPECT_EQ(seven->textures[0]->width, 512);
    EXPECT_EQ(seven->textures[0]->height, 256);
    // A reference stands for a mesh using the instance. Without it the next request would give
    // seven back before looking for its key, and the same pointer could not be expected.
    seven->reference_count = 1;
    EXPECT_EQ(get_tableau_instance(0, 7), seven);
    qorMaterial* eight = get_tableau_instance(0, 8);
    ASSERT_NE(eight, seven);
    EXPECT_EQ(tableau_material_table.materials[0].instances.size(), 2u);

    // Seven falls out of use: the next request, for another tableau, gives it back.
    seven->textures[0]->rendered = 1;
    seven->reference_count = 0;
    eight->reference_count = 1;
    qorMaterial* heraldry = get_tableau_instance(1, 3);
    ASSERT_NE(heraldry, nullptr);
    EXPECT_EQ(heraldry->textures[0]->width, 128);
    EXPECT_EQ(tableau_material_table.materials[0].instances, std::vector<qorMaterial*>{eight});
    EXPECT_EQ(seven->reserved_a, -1);
    EXPECT_EQ(seven->rendered_texture_index, -1);
    EXPECT_EQ(seven->in_use, 0);
    qorMaterial* again = get_tableau_instance(0, 7);
    EXPECT_EQ(again->reserved_a, 7);
    // The flag was set to 1 on seven before it was given back, so 0 here shows that a remade
    // instance does not inherit the drawn state.
    EXPECT_EQ(again->textures[0]->rendered, 0) << "drawn afresh";
    // Heraldry was not in use either: it went with that request.
    EXPECT_TRUE(tableau_material_table.materials[1].instances.empty());

    // The two indices just outside a table of two: one below the first and one past the last.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(get_tableau_instance(bad, 0), nullptr);
        EXPECT_NE(log_text().find("Tableau " + std::to_string(bad) + " is outside the table of 2"),
                  std::string::npos)
            << log_text();
    }
    tableau_material_table.destroy();
    config.reset_to_defaults();
}

TEST_F(Record_resources, MaterialsOfTableausAndGroundSpecs) {
    qorMaterial* sample = add<qorMaterial>("tableau_sample");
    qorMaterial* turf = add<qorMaterial>("ground_turf");
    qorMaterial* detail = add<qorMaterial>("ground_turf_detail");
    Fixture_stream tableaus("tableau_materials.txt");
    tableau_material_table.read(tableaus);
    EXPECT_EQ(tableau_material_table.materials[0].material, sample);
    EXPECT_EQ(tableau_material_table.materials[1].material, nullptr) << "none";

    // Instances are the manager's render-target materials: reading again gives them back.
    qorMaterial* kept = get_tableau_instance(0, 5);
    ASSERT_NE(kept, nullptr);
    // Even an instance that is still referenced is given back when the table is read again, unlike
    // in a request for another instance.
    kept->reference_count = 1;
    Fixture_stream again("tableau_materials.txt");
    tableau_material_table.read(again);
    EXPECT_EQ(kept->in_use, 0);
    EXPECT_EQ(kept->textures[0]->in_use, 0);
    EXPECT_TRUE(tableau_material_table.materials[0].instances.empty());
    tableau_material_table.destroy();

    Fixture_stream grounds("ground_specs.txt");
    read_ground_specs(grounds);
    EXPECT_EQ(ground_specs[2].material, turf);
    EXPECT_EQ(ground_specs[2].second_material, detail);
    EXPECT_EQ(ground_specs[0].second_material, nullptr);
    EXPECT_NE(log_text().find("WARNING: Unable to find material ground_gray_stone"), std::string::npos);
}

TEST_F(Record_resources, ActionSequencesCacheKeyIntervals) {
    qorSkeleton_anim* stand = add<qorSkeleton_anim>("anim_stand");
    stand->channels.resize(2);
    // The sequence ends at frame 60. In the first channel the end key is the one at or after it,
    // index 3 at time 80; in the second it is index 1 at time 100. Each channel gets its own
    // interval.
    stand->channels[0].rotations.times = {0, 20, 40, 80};
    stand->channels[0].rotations.values.resize(4);
    stand->channels[1].rotations.times = {0, 100};
    stand->channels[1].rotations.values.resize(2);
    Fixture_stream stream("actions.txt");
    action_set.read(stream);
    const Action_sequence& s = action_set.actions[0].sequences[0]; // frames 0 to 60
    EXPECT_EQ(s.animation, stand);
    ASSERT_EQ(s.start_keys.size(), 2u);
    EXPECT_EQ(s.start_keys[0], 0);
    EXPECT_EQ(s.end_keys[0], 3) << "60 lies between keys 2 and 3";
    EXPECT_EQ(s.end_keys[1], 1);
    EXPECT_EQ(action_set.actions[1].sequences[0].animation, stand) << "a missing animation takes the first";
}

} // namespace
