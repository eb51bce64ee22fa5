// Mission object entities: meshes, render masks and bodies by meta type and kind flags, the shapes
// items are found by, plants, and the particle emitters of the scene.
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/script/Opcodes.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/Scene_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Serves both as the register operand in the trigger's assignment and as the index into the
// session's registers, so the write and the check use the same slot.
constexpr int register_created = 5;

// A simple trigger of the event that sets a register, so a test sees that it ran.
void event_trigger(Simple_trigger_list& list, int event) {
    list.triggers = std::make_unique<Simple_trigger[]>(1);
    list.count = 1;
    Simple_trigger& trigger = list.triggers[0];
    // The event code travels in the interval field: event -40 is stored as -40.0f.
    trigger.interval = static_cast<float>(event);
    trigger.block.operations = std::make_unique<Operation[]>(1);
    trigger.block.count = 1;
    Operation& op = trigger.block.operations[0];
    op.opcode_word = op_assign;
    op.operand_count = 2;
    op.operands[0] = make_operand(tag_register, register_created);
    // The negated code is the value assigned, as a plain number without a tag. Event -40 therefore
    // leaves 40 in the register and event -50 leaves 50, which also tells which trigger ran.
    op.operands[1] = -event;
}

// Compares with an absolute tolerance, because the expected values are themselves products of
// rounded floats. The fourth component is not checked.
void expect_vector(const qorVector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Sets up a global prop table with a single kind whose mesh and body belong to the fixture, and a
// mission that borrows the fixture's scene. Tests adjust the kind's flags or triggers first and
// then create objects, since creation is what reads them. The global state changed in SetUp is put
// back in TearDown.
struct Mission_object_entities : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-200.0f, -200.0f, 200.0f, 200.0f, 4, 4, 0);
    qorMesh level_mesh;
    qorMeta_mesh kind_mesh;
    qorBody kind_body;
    // Read when the fixture is constructed, which is before SetUp overwrites the setting, so
    // TearDown can restore the original value.
    int edit_before = config.enable_edit_mode;
    // The id of the latest object made by place(), for comparison with the entity's owner and the
    // trigger parameters. Objects allocated directly in a test do not change it.
    int last_id = -1;

    void SetUp() override {
        level_mesh.owned_by_pack = 1;
        kind_mesh.add_mesh(0, &level_mesh);
        // The sphere is centred half a metre up with the same radius, so it spans z from 0 to 1.
        // It is allocated here and deleted by hand in TearDown.
        kind_body.top_part = new qorSphere({0.0f, 0.0f, 0.5f, 0.0f}, 0.5f);
        // A plain pointer: the fixture's unique_ptr stays the owner of the scene.
        mission->scene = scene.get();
        scene_prop_kind_count = 1;
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
        scene_prop_kinds[0].id = "spr_post";
        scene_prop_kinds[0].meta_mesh = &kind_mesh;
        scene_prop_kinds[0].body = &kind_body;
        config.enable_edit_mode = 0;
    }
    void TearDown() override {
        // The order matters: the mission loses its pointer to the scene first and is destroyed
        // next, and the scene goes last, so the mission never holds a pointer to a destroyed
        // scene.
        mission->scene = nullptr;
        mission.reset();
        scene.reset();
        // The kind points at members of the fixture. Both pointers are cleared before the table is
        // freed, so destroying the kind cannot reach them.
        scene_prop_kinds[0].meta_mesh = nullptr;
        scene_prop_kinds[0].body = nullptr;
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        // level_mesh is a fixture member and not a heap object, so its pointer is taken out before
        // kind_mesh is destroyed.
        kind_mesh.levels[0].clear();
        delete kind_body.top_part; // the packs' destroy hook is not installed here
        // kind_body itself lives until the fixture is destroyed and must not keep a pointer to the
        // deleted sphere.
        kind_body.top_part = nullptr;
        config.enable_edit_mode = edit_before;
    }
    // Allocates a record, fills it at (10, 20, 0) and creates its entity. Only meta type 0 gets
    // the name of the table's kind; other types get an empty name, so a test that needs a name
    // fills its record itself.
    Mission_object_record& place(int meta, int kind, const float scale[3] = nullptr) {
        const int id = last_id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        qorFrame at;
        at.o = {10.0f, 20.0f, 0.0f, 1.0f};
        object.fill(meta, kind, 0, at, meta == 0 ? "spr_post" : "");
        // The scale has to be written after fill(), which sets up the record, and before the
        // entity is created from it. Without a scale the record keeps what fill() left.
        if (scale) std::copy(scale, scale + 3, object.scale);
        mission->create_mission_object_entity(id, 0);
        return object;
    }
};

// Each prop kind's flags choose the meta mesh's render mask, the shadow mark and its body's flags.
TEST_F(Mission_object_entities, PropKindFlagsChooseMasksShadowsAndBodyFlags) {
    // The mask is expected on both the meta mesh and the mesh inside it. The body flags are
    // compared as a whole word, so an unexpected extra bit fails as well.
    struct Row {
        std::uint64_t kind_flags;
        std::uint32_t mask;
        bool no_shadow;
        std::uint32_t body_flags;
    };
    // The first row is the baseline: 0x8 is the default collision bit. Other rows add to it, as in
    // 0x20008 = 0x20000 + 0x8, or remove it, as 0x8000 does. The two masks differ in the single
    // bit 0x10000.
    const Row rows[] = {
        {0x0, 0x1FFFF, false, 0x8},
        {0x8, 0xFFFF, false, 0x10C},           // body kind 8
        {0xD, 0xFFFF, false, 0x20000C},        // body kind 13
        {0x40000, 0xFFFF, false, 0x20008},     // 0x52000 reaches 0x40000: dynamic in single player
        {0x140000, 0x1FFFF, false, 0x20008},   // ... unless drawn everywhere (0x100000)
        {0x20000, 0x1FFFF, true, 0x8},         // no shadow
        {0x8000, 0x1FFFF, false, 0x0},         // no default collision
        {0x10000, 0xFFFF, false, 0x40008},     // a carrier
        {0x2000000, 0x1FFFF, false, 0x800008}, // static unless moving
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind_flags);
        // Set before place(), because the flags take effect while the entity is being created.
        scene_prop_kinds[0].flags = row.kind_flags;
        const Mission_object_record& object = place(0, 0);
        ASSERT_NE(object.entity, nullptr);
        const qorEntity& entity = *object.entity;
        ASSERT_EQ(entity.meta_meshes.size(), 1u);
        EXPECT_EQ(entity.meta_meshes[0]->visibility_mask, row.mask);
        const qorMesh& mesh = *entity.meta_meshes[0]->levels[0][0];
        EXPECT_EQ(mesh.visibility_mask, row.mask);
        // The row after the no-shadow one expects false again, so the mark must not stay behind on
        // the kind's mesh, which all rows share.
        EXPECT_EQ((mesh.flags & mesh_casts_no_shadow) != 0, row.no_shadow);
        ASSERT_EQ(entity.extra_body_parts.size(), 1u);
        EXPECT_EQ(entity.extra_body_parts[0]->flags, row.body_flags);
        EXPECT_EQ(entity.owner_id, last_id);
        // The level-of-detail bits are masked out, as they are not what this test is about; the
        // remaining flags must be exactly 8 + 4.
        EXPECT_EQ(entity.flags & ~entity_lod_bits_mask, 12u);
    }
}

TEST_F(Mission_object_entities, EditorOnlyPropOutsideEditModeHasItsBodyButNoMeshes) {
    scene_prop_kinds[0].flags = 0x4000;
    const Mission_object_record& hidden = place(0, 0);
    EXPECT_TRUE(hidden.entity->meta_meshes.empty());
    ASSERT_EQ(hidden.entity->extra_body_parts.size(), 1u);
    EXPECT_EQ(hidden.entity->extra_body_parts[0]->flags, 0xCu); // 8 and 4 for the editor-only kind

    // The edit mode is consulted at creation, so the kind keeps its flag and a second object is
    // needed to see the mesh appear.
    config.enable_edit_mode = 1;
    const Mission_object_record& shown = place(0, 0);
    EXPECT_EQ(shown.entity->meta_meshes.size(), 1u);
}

TEST_F(Mission_object_entities, MirroredScaleMarksTheMeshes) {
    // One negative axis is enough to mirror the object.
    const float mirrored[3] = {-1.0f, 1.0f, 1.0f};
    const Mission_object_record& object = place(0, 0, mirrored);
    EXPECT_EQ(object.entity->meta_meshes[0]->levels[0][0]->mirror_mode, mesh_mirror_on);
    // Placed after the mirrored object from the same kind: the mark belongs to one object's mesh
    // and must not leak into the next.
    const Mission_object_record& plain = place(0, 0);
    EXPECT_EQ(plain.entity->meta_meshes[0]->levels[0][0]->mirror_mode, mesh_mirror_none);
}

TEST_F(Mission_object_entities, PropKindOutsideTheTableGivesAnObjectWithoutKind) {
    const int id = mission->mission_objects.allocate();
    Mission_object_record& object = *mission->mission_objects.record_at(id);
    // Neither way to a kind works here: index 7 is past the one-entry table and the name is not in
    // it. The record still gets an entity, just an empty one.
    object.fill(10, 7, 0, qorFrame{}, "spr_missing");
    mission->create_mission_object_entity(id, 0);
    ASSERT_NE(object.entity, nullptr);
    EXPECT_TRUE(object.entity->meta_meshes.empty());
    EXPECT_TRUE(object.entity->extra_body_parts.empty());
}

// Entry points and passages show their arrow meshes only in edit mode: outside it, nothing to draw.
TEST_F(Mission_object_entities, EntryPointsAndPlainObjectsGetAnEmptyEntity) {
    for (int meta : {1, 3}) {
        const Mission_object_record& object = place(meta, 0);
        ASSERT_NE(object.entity, nullptr) << meta;
        EXPECT_TRUE(object.entity->meshes.empty());
        EXPECT_TRUE(object.entity->meta_meshes.empty());
        // An entity with nothing to draw still records that it belongs to a mission object.
        EXPECT_EQ(object.entity->owner_kind, mission_object_entity_kind);
    }
}

TEST_F(Mission_object_entities, PlantVariationWrapsAndAKindWithoutVariationsShowsNothing) {
    qorMeta_mesh variant_mesh;
    variant_mesh.add_mesh(0, &level_mesh);
    flora_kind_table.count = 2;
    flora_kind_table.kinds = std::make_unique<Flora_kind[]>(2);
    flora_kind_table.kinds[0].name = "bare";
    flora_kind_table.kinds[1].name = "reeds";
    flora_kind_table.kinds[1].variant_count = 3;
    flora_kind_table.kinds[1].variants = std::make_unique<Flora_variant[]>(3);
    // Only variant 1 has a mesh, so finding one meta mesh proves that the wrapped index was used
    // for the lookup.
    flora_kind_table.kinds[1].variants[1].meta_mesh = &variant_mesh;

    for (const char* name : {"reeds", "bare"}) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        // Both records carry kind number 1, which is "reeds" in the table. The one named "bare"
        // must still show nothing, so the name decides over the number.
        object.fill(4, 1, 7, qorFrame{}, name);
        mission->create_mission_object_entity(id, 0);
        ASSERT_NE(object.entity, nullptr);
        if (name[0] == 'r') {
            EXPECT_EQ(object.variation_id, 1); // 7 mod 3
            EXPECT_EQ(object.entity->meta_meshes.size(), 1u);
        } else {
            EXPECT_EQ(object.variation_id, 7); // nothing to wrap into
            EXPECT_TRUE(object.entity->meta_meshes.empty());
        }
    }
    // variant_mesh is a local, so the table lets go of it before being reset, and the mesh list is
    // emptied before the local is destroyed.
    flora_kind_table.kinds[1].variants[1].meta_mesh = nullptr;
    flora_kind_table = Flora_kind_table();
    variant_mesh.levels[0].clear();
}

// The edit mode's preview of a kind shows what an object of that kind shows in the scene.
TEST_F(Mission_object_entities, ThePreviewOfAKindShowsWhatItsObjectsShow) {
    std::vector<qorMesh*> meshes;
    qorMeta_mesh* mesh_set = nullptr;
    int variant = 0;
    scene_prop_kinds[0].flags = 0x4000; // editor only
    for (int edit : {0, 1}) {
        config.enable_edit_mode = edit;
        mission->collect_preview_meshes(0, 0, variant, meshes, mesh_set);
        // The preview hands out the kind's own meta mesh, not a copy.
        EXPECT_EQ(mesh_set, edit ? &kind_mesh : nullptr) << edit;
        EXPECT_EQ(place(0, 0).entity->meta_meshes.size(), edit ? 1u : 0u) << edit;
    }
    // mesh_set still points at kind_mesh from the edit mode pass, so this also checks that the
    // call clears its outputs when there is no such kind.
    mission->collect_preview_meshes(0, 5, variant, meshes, mesh_set); // outside the table
    EXPECT_EQ(mesh_set, nullptr);
    EXPECT_TRUE(meshes.empty());

    qorMeta_mesh variant_mesh;
    variant_mesh.add_mesh(0, &level_mesh);
    flora_kind_table.count = 1;
    flora_kind_table.kinds = std::make_unique<Flora_kind[]>(1);
    flora_kind_table.kinds[0].name = "reeds";
    flora_kind_table.kinds[0].variant_count = 3;
    flora_kind_table.kinds[0].variants = std::make_unique<Flora_variant[]>(3);
    flora_kind_table.kinds[0].variants[1].meta_mesh = &variant_mesh;
    // The variant goes in and comes out: the call writes the wrapped number back to the caller's
    // variable.
    variant = 7;
    mission->collect_preview_meshes(4, 0, variant, meshes, mesh_set);
    EXPECT_EQ(variant, 1); // 7 mod 3, as a plant's variation
    EXPECT_EQ(mesh_set, &variant_mesh);
    flora_kind_table.kinds[0].variants[1].meta_mesh = nullptr;
    flora_kind_table = Flora_kind_table();
    variant_mesh.levels[0].clear();
}

// A dropped spear is found by its capsule; a shield lying as a prop rolls on its two capsules.
TEST_F(Mission_object_entities, ItemsGetTheShapesTheyAreFoundBy) {
    item_kind_count = 2;
    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kinds[0].id = "itm_spear";
    item_kinds[0].flags = item_type_polearm;
    item_kinds[0].weapon_length = 250;
    item_kinds[1].id = "itm_shield";
    item_kinds[1].flags = item_type_shield;
    item_kinds[1].weapon_length = 60;
    item_kinds[1].missile_speed = 80; // a shield's height
    // Unlike place(), this takes a name for each meta type and leaves the object at the default
    // frame.
    auto make = [&](int meta, int kind, const char* name) -> Mission_object_record& {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        object.fill(meta, kind, 0, qorFrame{}, name);
        mission->create_mission_object_entity(id, 0);
        return object;
    };
    const Mission_object_record& spear = make(6, 0, "itm_spear");
    ASSERT_NE(spear.entity, nullptr);
    ASSERT_NE(spear.entity->body_part, nullptr);
    // The type is asserted before the static_cast, which checks nothing itself.
    ASSERT_EQ(spear.entity->body_part->get_type(), body_part_capsule);
    const auto& capsule = static_cast<const qorCapsule&>(*spear.entity->body_part);
    // A length of 250 puts the far end at y = 2.375, while the near end lies 0.45 behind the
    // origin.
    expect_vector(capsule.local_a, 0.0f, -0.45f, 0.0f);
    expect_vector(capsule.local_b, 0.0f, 2.375f, 0.0f);

    // With meta type 9 the shape arrives among the extra body parts, whereas the spear of type 6
    // had it as the entity's body_part.
    const Mission_object_record& shield = make(9, 1, "itm_shield");
    ASSERT_EQ(shield.entity->extra_body_parts.size(), 1u);
    const qorBody_part& body = *shield.entity->extra_body_parts[0];
    EXPECT_EQ(body.get_type(), body_part_composite);
    // 0x40000 + 0x20000, the bits that the carrier and dynamic rows of the prop flag test show one
    // at a time.
    EXPECT_EQ(body.flags, 0x60000u);
    EXPECT_FLOAT_EQ(
        static_cast<const qorCapsule&>(*static_cast<const qorComposite_body&>(body).parts[0]).radius,
        item_prop_shield_radius);
    // The item table is global and TearDown does not touch it, so the test empties it itself.
    item_kinds.reset();
    item_kind_count = 0;
}

// A prop kind's -40 triggers see the new object as their subject and its frame as the spawn frame;
// an item kind's -50 triggers get the agent, its troop, the modifier and 0.
TEST_F(Mission_object_entities, CreationTriggersSeeTheObjectAndItsFrame) {
    auto game = std::make_unique<Game>();
    // The game is only lent: the local unique_ptr keeps it, and it has to be withdrawn before the
    // test returns.
    lend_current_game(game.get());
    event_trigger(scene_prop_kinds[0].triggers, -40);
    game_session().registers[register_created] = 0;
    const Mission_object_record& prop = place(0, 0);
    EXPECT_EQ(game_session().registers[register_created], 40);
    EXPECT_EQ(game->event_prop_instance, last_id);
    EXPECT_EQ(trigger_parameters()[0], last_id);
    EXPECT_FLOAT_EQ(game->spawn_frame.o.x, 10.0f);
    EXPECT_FLOAT_EQ(game->spawn_frame.o.y, 20.0f);
    EXPECT_EQ(game->event_mesh, nullptr); // no plain meshes: the first meta mesh
    EXPECT_EQ(game->event_meta_mesh, prop.entity->meta_meshes[0]);

    item_kind_count = 1;
    item_kinds = std::make_unique<Item_kind[]>(1);
    item_kinds[0].id = "itm_sack";
    item_kinds[0].flags = item_type_goods;
    event_trigger(item_kinds[0].triggers, -50);
    // The prop's trigger left 40 here. Clearing it makes sure that the 50 expected below comes
    // from the item's own trigger.
    game_session().registers[register_created] = 0;
    const int id = mission->mission_objects.allocate();
    // The 7 given as the record's variation is what the trigger receives as the item modifier in
    // parameter 2.
    mission->mission_objects.record_at(id)->fill(6, 0, 7, qorFrame{}, "itm_sack");
    mission->create_mission_object_entity(id, 0);
    EXPECT_EQ(game_session().registers[register_created], 50);
    EXPECT_EQ(trigger_parameters()[0], -1); // no agent behind it
    EXPECT_EQ(trigger_parameters()[1], -1);
    EXPECT_EQ(trigger_parameters()[2], 7);
    EXPECT_EQ(trigger_parameters()[3], 0);
    EXPECT_EQ(game->event_equipment_slot, -1000);

    scene_prop_kinds[0].triggers = Simple_trigger_list();
    item_kinds.reset();
    item_kind_count = 0;
    clear_current_game();
}

TEST(Mission_object_shapes, DroppedItemShapesByType) {
    // The end points a and b apply to capsules alone; for the sphere rows they are fillers that
    // are not compared.
    struct Row {
        int type;
        int length;
        int kind; // body part type expected, -1 none
        float radius;
        float a[3];
        float b[3];
    };
    // Several rows pass length 0 and still expect a shape with extent: the one-handed weapon runs
    // from -0.15 to 0.4275, so a missing length must not shrink the capsule to a point.
    const Row rows[] = {
        {item_type_polearm, 250, body_part_capsule, 0.16f, {0, -0.45f, 0}, {0, 2.375f, 0}},
        {item_type_one_handed, 0, body_part_capsule, 0.16f, {0, -0.15f, 0}, {0, 0.4275f, 0}},
        {item_type_bow, 100, body_part_capsule, 0.25f, {0, -0.6f, 0}, {0, 0.6f, 0}},
        {item_type_horse, 0, body_part_capsule, 0.4f, {0, -0.3f, 1.05f}, {0, 0.67f, 1.15f}},
        {item_type_arrows, 0, body_part_sphere, 0.5f, {0, 0, 0}, {0, 0, 0}},
        {item_type_goods, 0, body_part_sphere, 0.3f, {0, 0, 0}, {0, 0, 0}},
        {item_type_body_armor, 0, -1, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The returned shape belongs to the caller, so the unique_ptr deletes it at the end of
        // each row.
        std::unique_ptr<qorBody_part> shape(dropped_item_shape(row.type, row.length));
        // A type without a shape gives null, and the loop moves on before anything is
        // dereferenced.
        if (row.kind < 0) {
            EXPECT_EQ(shape, nullptr);
            continue;
        }
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->get_type(), row.kind);
        if (row.kind == body_part_capsule) {
            const auto& capsule = static_cast<const qorCapsule&>(*shape);
            EXPECT_FLOAT_EQ(capsule.radius, row.radius);
            expect_vector(capsule.local_a, row.a[0], row.a[1], row.a[2]);
            expect_vector(capsule.local_b, row.b[0], row.b[1], row.b[2]);
        } else {
            EXPECT_FLOAT_EQ(static_cast<const qorSphere&>(*shape).radius, row.radius);
        }
    }
    // Placed items: only horses and goods are found by a shape.
    EXPECT_EQ(std::unique_ptr<qorBody_part>(placed_item_shape(item_type_polearm)), nullptr);
}

// A 60 x 80 shield: h = 0.8, J = 0.6, U = 0.3 (0.33 dropped, its width grown by 1.1).
TEST(Mission_object_shapes, ShieldCapsulesFollowItsDiagonals) {
    for (const float factor : {1.0f, dropped_shield_size_factor}) {
        SCOPED_TRACE(factor);
        std::unique_ptr<qorBody_part> body(build_shield_body(60, 80, 0.08f, factor));
        ASSERT_EQ(body->get_type(), body_part_composite);
        const auto& parts = static_cast<const qorComposite_body&>(*body).parts;
        ASSERT_EQ(parts.size(), 2u);
        // The factor scales u but not j: the capsules move further apart, from 0.3 to 0.33 off the
        // middle, and keep their length.
        const float j = 0.6f, u = 0.3f * factor;
        // 0.70711356 is about the sine of 45 degrees, so q points along (1, -1) and p, below,
        // along (-1, -1). For u = 0.3, qx is about 0.212 and qz about 0.024.
        const float qx = 0.70711356f * u, qy = -0.70711356f * u, qz = 0.078563f * u;
        const float px = -0.70711356f * j, pz = 0.04564f * j;
        const auto& first = static_cast<const qorCapsule&>(*parts[0]);
        const auto& second = static_cast<const qorCapsule&>(*parts[1]);
        EXPECT_FLOAT_EQ(first.radius, 0.08f);
        expect_vector(first.local_a, 0.14142272f + qx, 0.14142272f + qy, -0.009128f + qz);
        expect_vector(first.local_b, px + qx, px + qy, pz + qz);
        // The second capsule is the first with the offset q reversed. At factor 1 the first starts
        // near (0.354, -0.071) and the second near (-0.071, 0.354).
        expect_vector(second.local_a, 0.14142272f - qx, 0.14142272f - qy, -0.009128f - qz);
        expect_vector(second.local_b, px - qx, px - qy, pz - qz);
    }
}

// Fills the global particle table with three kinds and installs a scene host that answers from
// that same table, so the mission and the scene see the same kinds. TearDown restores the earlier
// host, because the installed one is a member of the fixture.
struct Particle_emitters : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-200.0f, -200.0f, 200.0f, 200.0f, 4, 4, 0);
    // The table's kinds, each drawn with one mesh.
    struct Table_kinds : Null_scene_host {
        int particle_kind_count() override { return particle_system_table.count; }
        void get_particle_kind(int index, Particle_kind_view& out) override {
            // Static, so the pointer handed out stays valid after the call; all kinds share this
            // mesh.
            static qorMesh mesh;
            out.mesh = &mesh;
            out.flags = particle_system_table.kinds[index].flags;
            // Read from the table on each call, so a rate changed in the middle of a test is seen
            // by the next query.
            out.emission_rate = particle_system_table.kinds[index].emission_rate;
        }
    } kinds;
    // Bound while the fixture is constructed, before SetUp installs its own host.
    Scene_host& host_before = scene_host();
    qorMesh quad;

    void SetUp() override {
        mission->scene = scene.get();
        particle_system_table.count = 3;
        particle_system_table.kinds = std::make_unique<Particle_system_kind[]>(3);
        particle_system_table.kinds[0].flags = 0x20000; // far away, kind 1 stands in
        particle_system_table.kinds[1].emission_rate = 10.0f;
        particle_system_table.kinds[2].flags = 0x20000; // the last: no lighter kind after it
        set_scene_host(kinds);
    }
    void TearDown() override {
        mission->scene = nullptr;
        // The mission and the scene are destroyed while the table and the host are still in place,
        // so their destruction can still query the kinds.
        mission.reset();
        scene.reset();
        particle_system_table = Particle_system_table();
        set_scene_host(host_before);
    }
    // Places the emitter on the x axis. The distance equals that to the camera as long as the
    // camera stands at the origin, and no test here moves it.
    qorParticle_system* emit(int kind, float distance, int count) {
        qorFrame at;
        at.o = {distance, 0.0f, 0.0f, 1.0f};
        return mission->create_particle_emitter(kind, at, count);
    }
};

TEST_F(Particle_emitters, FarFromTheCameraTheNextKindEmitsHalf) {
    qorParticle_system* far = emit(0, 30.0f, 7);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->kind_index, 1);
    // Half of 7 in whole numbers: the remainder is dropped, and the total is reduced along with
    // what is left to emit.
    EXPECT_EQ(far->particles_left, 3);
    EXPECT_EQ(far->particles_total, 3);
    EXPECT_EQ(far->flags & particles_stopped, 0u);

    qorParticle_system* near = emit(0, 25.0f, 7); // exactly 25 m is not past it
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->kind_index, 0);
    EXPECT_EQ(near->particles_left, 7);
}

TEST_F(Particle_emitters, KindsOutsideTheTableOrSilentStandInsGiveNone) {
    EXPECT_EQ(emit(3, 0.0f, 5), nullptr);
    EXPECT_EQ(emit(-1, 0.0f, 5), nullptr);
    EXPECT_EQ(emit(2, 40.0f, 5), nullptr); // kind 3 is past the table
    particle_system_table.kinds[1].emission_rate = 0.0f;
    EXPECT_EQ(emit(0, 40.0f, 5), nullptr); // the stand-in emits nothing
    // Has to come before the next emitter, which does succeed: the refused ones must leave no live
    // system in the scene.
    EXPECT_EQ(scene->live_particle_systems, 0);
    qorParticle_system* negative = emit(1, 0.0f, -4);
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->particles_left, 0);
}

} // namespace
