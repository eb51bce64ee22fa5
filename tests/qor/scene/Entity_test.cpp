/*
 * Checks entities mostly one at a time, without a graphics device: what the factory builds, how a
 * frame and scale place the body box, how mesh boxes merge into the bounds, and how movement and
 * shadow state change. Most tests set fields directly, call one update step and compare the
 * results with small numbers worked out by hand. Only the strategic entity test builds a scene,
 * because removing an entity there must also take its light off the scene's list.
 */
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// w stays 0, so the same helper serves for positions, box corners and sphere centres here.
qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

} // namespace

TEST(Entity, FactoryTypeIdsAndNames) {
    struct Case {
        int type;
        const char* name;
        bool is_static, is_dynamic;
    };
    const Case cases[] = {{0, "entity", false, false},
                          {1, "mesh_entity", false, false},
                          {5, "static_entity", true, false},
                          {9, "strategic_entity", false, true}};
    for (const Case& c : cases) {
        std::unique_ptr<qorEntity> e(create_entity_of_type(c.type));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->get_type_id(), c.type);
        EXPECT_STREQ(e->get_type_name().c_str(), c.name);
        EXPECT_EQ(e->is_static(), c.is_static);
        EXPECT_EQ(e->is_dynamic(), c.is_dynamic);
        EXPECT_EQ(e->owner_id, -1);
        EXPECT_EQ(e->visible, 1);
        EXPECT_FLOAT_EQ(e->lod_value, 1.0f);
        EXPECT_FLOAT_EQ(e->shadow_radius, 0.01f);
        EXPECT_EQ(e->scale.w, 0.0f);
    }
    // Ids between and beyond the four known ones give null instead of a default entity, so callers
    // have to check the result.
    for (int type : {2, 3, 4, 6, 7, 8, 13, -5})
        EXPECT_EQ(create_entity_of_type(type), nullptr) << type;
}

TEST(Entity, PlacementPutsTheBodyWhereTheFrameSays) {
    qorMesh_entity e;
    qorFrame f;
    f.o = v(3, 4, 5);
    e.set_frame(f);
    e.update_placement();
    // With no mesh or body part yet, the box sits at the frame's origin: 3 on x and 5 on z.
    EXPECT_EQ(e.body_min.x, 3.0f);
    EXPECT_EQ(e.body_max.z, 5.0f);
    // With a scaled frame the scale is divided out before the body is placed.
    e.body_part = new qorSphere(v(1, 0, 0), 0.5f);
    e.scale = {2.0f, 2.0f, 2.0f, 0.0f};
    // The axes are lengthened to match the scale of 2, while the origin stays at (3, 4, 5).
    f.x_axis = f.x_axis.scaled(2.0f);
    f.y_axis = f.y_axis.scaled(2.0f);
    f.z_axis = f.z_axis.scaled(2.0f);
    e.set_frame(f);
    e.update_placement();
    // The sphere's centre lands at 3 + 1 = 4, and the radius of 0.5 gives 3.5 to 4.5. If the scale
    // were left in the axes, the centre would be at 5.
    EXPECT_FLOAT_EQ(e.body_min.x, 3.5f);
    EXPECT_FLOAT_EQ(e.body_max.x, 4.5f);
    EXPECT_FLOAT_EQ(e.previous_frame.o.x, 3.0f);
}

TEST(Entity, BoundsOfMeshesInTheScaledLocalSpace) {
    qorMesh_entity e;
    e.scale = {2.0f, 1.0f, 1.0f, 0.0f};
    auto* mesh = new qorMesh;
    mesh->bounding_box.min = v(-1, -1, 0);
    mesh->bounding_box.max = v(1, 1, 2);
    mesh->mesh_frame.o = v(1, 0, 0);
    e.add_mesh(mesh);
    EXPECT_FLOAT_EQ(e.bounds.min.x, 0.0f); // (-1 + 1) * 2
    EXPECT_FLOAT_EQ(e.bounds.max.x, 4.0f);
    EXPECT_FLOAT_EQ(e.bounds.max.z, 2.0f);
    // The corners are kept scaled but the centre is not: the middle of 0 and 4 is 2, stored as 1.
    EXPECT_FLOAT_EQ(e.bounds.centre.x, 1.0f); // 2 divided by the scale
    auto* meta = new qorMeta_mesh;
    meta->bounding_box.min = v(-10, 0, 0);
    meta->bounding_box.max = v(0, 0, 0);
    e.add_meta_mesh(meta);
    // The meta mesh widens the existing box, and its corner is scaled too: -10 * 2.
    EXPECT_FLOAT_EQ(e.bounds.min.x, -20.0f);
    e.set_radius(1.0f, true);
    EXPECT_FLOAT_EQ(e.bounds.max.x, e.bounds.centre.x + 1.0f);
}

TEST(Entity, EndOfFrameShiftsTheMovedFlags) {
    qorEntity e;
    qorFrame f;
    f.o = v(1, 2, 3);
    e.set_frame_and_mark_moved(f);
    EXPECT_TRUE(e.is_moving());
    e.end_of_frame(0.1f);
    EXPECT_EQ(e.moved, 0);
    EXPECT_EQ(e.moved_last_frame, 1);
    EXPECT_EQ(e.previous_frame.o.y, 2.0f);
    // Either flag counts as moving, so one move is reported until the second end of frame.
    EXPECT_TRUE(e.is_moving());
    e.end_of_frame(0.1f);
    EXPECT_FALSE(e.is_moving());
    e.set_shadow_flags(2);
    e.flags |= 0x100;
    e.set_shadow_flags(1);
    // The new shadow value replaces the old 2, where a plain OR would leave 0x103, and the
    // unrelated 0x100 survives.
    EXPECT_EQ(e.flags, 0x101u);
}

TEST(Entity, StrategicShadowFadeAndOwnedPieces) {
    qorStrategic_entity e;
    EXPECT_EQ(e.shadow_weight, 0.0f); // set_distance_fade(0) at construction
    EXPECT_EQ(e.blob_shadow_weight, 0.0f);
    EXPECT_FLOAT_EQ(e.shadow_faces_origin.x, -100000000.0f);
    struct Case {
        float detail, weight, blob;
    };
    // In order: full shadow, blob alone, neither, halfway through the cross-fade between the two,
    // and the blob half faded with the full shadow already gone.
    for (const Case& c : {Case{1.0f, 1.0f, 0.0f}, Case{0.01f, 0.0f, 1.0f}, Case{0.0f, 0.0f, 0.0f},
                          Case{0.13625f, 0.5f, 0.5f}, Case{0.0005625f, 0.0f, 0.5f}}) {
        e.set_distance_fade(c.detail);
        EXPECT_NEAR(e.shadow_weight, c.weight, 1e-5f) << c.detail;
        EXPECT_NEAR(e.blob_shadow_weight, c.blob, 1e-5f) << c.detail;
    }
    // Its attached light leaves the scene's list with it.
    qorScene scene;
    // The downcast relies on type 9 being the strategic entity, as the factory test checks.
    auto* carried = static_cast<qorStrategic_entity*>(scene.create_entity(9));
    carried->attached_light = scene.add_light();
    scene.add_light();
    carried->particle_systems.push_back(new qorParticle_system);
    scene.update_entities(0.0f);
    scene.remove_entity(carried->id);
    EXPECT_EQ(scene.lights.size(), 1u);
}

TEST(Entity, CarrierIsTheFirstExtraPartsFlag) {
    qorEntity e;
    EXPECT_FALSE(e.has_special_first_body_part());
    qorSphere deck(v(0, 0, 0), 1.0f), other(v(0, 0, 0), 1.0f);
    // The order matters: deck is second, so flagging it alone changes nothing until other, the
    // first part, is flagged as well.
    e.extra_body_parts = {&other, &deck};
    deck.flags |= body_part_carrier_flag;
    EXPECT_FALSE(e.has_special_first_body_part());
    other.flags |= body_part_carrier_flag;
    EXPECT_TRUE(e.has_special_first_body_part());
    e.extra_body_parts.clear(); // the scene owns them
}
