/*
 * Runs a scene's render passes against a sink that records draws, then checks which meshes each
 * render context was given and what the pass left in the scene, its entities and the context.
 * Boxes made by add_box start in the scene's pending list; update_entities makes them active, and
 * some tests render before and after that step because the two lists are treated differently. The
 * draw log, the traced text, the sink hook and the option structures are global, so the fixture
 * sets them up before a test and resets them after it. A test that renders twice and counts draws
 * empties the log in between.
 */
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// The context is kept beside the mesh so that draws into a nested reflection context can be told
// from draws into the main one.
std::vector<std::pair<Render_context*, qorMesh*>> drawn;
std::vector<std::string> traced;

// The program's debug text, as the scene hands it lines.
struct Tracing_host : Null_scene_host {
    void debug_text(const char* line) override { traced.emplace_back(line); }
};

struct Recording_sink : No_draw_item_sink {
    void add_draw_item(Render_context& c, qorMesh* m) override { drawn.push_back({&c, m}); }
};

// Member order matters, since members are destroyed in reverse. The material goes after the scene,
// whose meshes point to it, and the guard `installed` goes before the host it refers to.
struct Scene_render_test : ::testing::Test {
    Recording_sink sink;
    qorMaterial plain;
    qorScene scene;
    Render_context context;
    Tracing_host tracing;
    Scoped_scene_host installed{tracing};

    void SetUp() override {
        drawn.clear();
        traced.clear();
        set_draw_item_sink(sink);
        // Looking along +x from the origin.
        context.camera.frame.x_axis = {0, -1, 0, 0};
        context.camera.frame.y_axis = {0, 0, 1, 0};
        // The camera looks along its negative z axis, so z_axis is -x for a view along +x. It is
        // also x_axis cross y_axis, which makes the frame right-handed.
        context.camera.frame.z_axis = {-1, 0, 0, 0};
        context.camera.set_perspective(1.2f, 1.0f, 0.1f, 1000.0f);
    }
    void TearDown() override {
        for (auto& entity : scene.pending_entities)
            for (qorMesh* mesh : entity->meshes)
                mesh->set_material(nullptr);
        // The hook is global while the sink is a member of this fixture, so it has to be unset
        // before the fixture is destroyed.
        reset_draw_item_sink();
        reset_scene_options();
        graphics_frame.reset();
    }

    // A strategic entity with one unit mesh at (x, y, z).
    qorEntity* add_box(float x, float y, float z) {
        qorEntity* e = scene.create_entity(entity_type_strategic);
        auto* mesh = new qorMesh;
        mesh->set_material(&plain);
        mesh->add_position({-0.5f, -0.5f, -0.5f, 1});
        mesh->add_position({0.5f, 0.5f, 0.5f, 1});
        // The first argument runs 0, 1, 0 and so stays within the two positions added above. The
        // triangle has no area, which does not matter as draws are recorded by mesh.
        for (int i = 0; i < 3; ++i)
            mesh->add_vertex(i % 2, 0, 0, 0xFFFFFFFF, {0, 0, 1, 0});
        mesh->add_face(0, 1, 2);
        e->add_mesh(mesh);
        e->frame.o = {x, y, z, 1};
        // Comes last, when both the mesh and the frame are in place.
        e->update_bounds();
        return e;
    }
    // Looks at the entity's first mesh alone, so the entity must have one.
    int draws_of(const qorEntity* e, const Render_context* c) const {
        int n = 0;
        for (auto& [ctx, mesh] : drawn)
            if (ctx == c && mesh == e->meshes.front()) ++n;
        return n;
    }
};

} // namespace

TEST_F(Scene_render_test, ShadowBudgetAdaptsTheDistance) {
    scene_options.character_shadow_detail = 0.6f; // budget 48
    // Shadow count and expected factor, against the budget of 48. 72 is one and a half times the
    // budget and halves the distance, 50 is just over it and takes off 5 percent, 30 changes
    // nothing, and 23, less than half, adds 5 percent.
    const std::pair<int, float> cases[] = {{72, 0.5f}, {50, 0.95f}, {30, 1.0f}, {23, 1.05f}};
    for (auto [count, factor] : cases) {
        scene.shadow_distance = 1000.0f;
        scene.shadow_count = count;
        scene.render(context, false);
        EXPECT_NEAR(scene.shadow_distance, 1000.0f * factor, 0.01f) << count;
        // The pass uses up the count, which is why it is set again before each render.
        EXPECT_EQ(scene.shadow_count, 0);
    }
    // Half of 70 would be 35, but the distance is held at 64.
    scene.shadow_distance = 70.0f;
    scene.shadow_count = 1000;
    scene.render(context, false);
    EXPECT_FLOAT_EQ(scene.shadow_distance, 64.0f);
    // 39000 * 1.05 = 40950 is held at 40000.
    scene.shadow_distance = 39000.0f;
    scene.shadow_count = 0;
    scene.render(context, false);
    EXPECT_FLOAT_EQ(scene.shadow_distance, 40000.0f);
}

TEST_F(Scene_render_test, CullingAndTheNoCullingFlag) {
    qorEntity* ahead = add_box(10, 0, 0);
    qorEntity* behind = add_box(-10, 0, 0);
    qorEntity* always = add_box(-10, 0, 0);
    always->flags |= entity_no_view_culling;
    scene.render(context, false);
    EXPECT_EQ(draws_of(ahead, &context), 1);
    EXPECT_EQ(draws_of(behind, &context), 0);
    EXPECT_EQ(draws_of(always, &context), 0); // pending entities are always culled
    // Makes the three boxes active, where the no-culling flag takes effect. The log is emptied so
    // that the counts below belong to the second pass.
    scene.update_entities(0.0f);
    drawn.clear();
    scene.render(context, false);
    EXPECT_EQ(draws_of(ahead, &context), 1);
    EXPECT_EQ(draws_of(behind, &context), 0);
    EXPECT_EQ(draws_of(always, &context), 1);
    EXPECT_EQ(context.scene, &scene);
}

TEST_F(Scene_render_test, FloraFadesWithDistance) {
    scene_options.flora_degrade_distance = 100.0f;
    // Stands straight above the camera and out of its view, so the test reads its visible flag and
    // not its draws.
    qorEntity* far_flora = add_box(0, 0, 50);
    scene.far_flora_entity = far_flora;
    // Distance and expected alpha, with -1 for hidden. The fade takes up the last quarter of the
    // limit: at 90 it gives (100 - 90) / 25 * 255 = 102, at 75 still 255, and at 100 the flora is
    // gone.
    const std::pair<float, int> cases[] = {
        {90.0f, 102}, {75.0f, 255}, {50.0f, 255}, {100.0f, -1}, {120.0f, -1}};
    std::vector<qorEntity*> flora;
    for (auto [distance, alpha] : cases) {
        qorEntity* e = add_box(distance, 0, 0);
        scene.flora_entities.push_back(e);
        flora.push_back(e);
    }
    scene.render(context, false);
    for (std::size_t i = 0; i < flora.size(); ++i) {
        const int alpha = cases[i].second;
        EXPECT_EQ(flora[i]->visible, alpha >= 0 ? 1 : 0) << i;
        if (alpha >= 0) {
            // Alpha is the top byte of the colour; the tolerance of 1 allows for rounding.
            EXPECT_NEAR(static_cast<int>(flora[i]->meshes[0]->colour >> 24), alpha, 1) << i;
        }
    }
    EXPECT_EQ(far_flora->visible, 1);
    context.fade_flora = 0; // a context that does not fade shows all flora, not the far one
    scene.render(context, false);
    for (qorEntity* e : flora)
        EXPECT_EQ(e->visible, 1);
    EXPECT_EQ(far_flora->visible, 0);
}

TEST_F(Scene_render_test, DistantReplacementBand) {
    scene_options.flora_degrade_distance = 100.0f;
    // Near by the entity shows alone, far out its linked child replaces it, and in the band
    // between them both show, so that the change leaves no gap.
    const std::pair<float, std::pair<int, int>> cases[] = {
        {50.0f, {1, 0}}, {90.0f, {1, 1}}, {150.0f, {0, 1}}}; // entity, child
    for (auto [distance, expect] : cases) {
        qorEntity* e = add_box(distance, 0, 0);
        qorEntity* child = add_box(distance, 0, 0);
        e->linked_child = child;
        e->flags |= 0x10;
        scene.update_entities(0.0f);
        scene.camera_position = {0, 0, 0, 1};
        scene.render(context, false);
        EXPECT_EQ(e->visible, expect.first) << distance;
        EXPECT_EQ(child->visible, expect.second) << distance;
        // The pair stays in the scene for the later distances, so it is unlinked to take no
        // further part in the replacement.
        e->linked_child = nullptr;
    }
}

TEST_F(Scene_render_test, ParticleSystemsOfferedWhileInView) {
    qorMaterial& smoke = plain;
    auto add_system = [&](float x) {
        auto* s = new qorParticle_system;
        s->reset();
        s->material = &smoke;
        s->world_frame.o = {x, 0, 0, 1};
        s->radius = 1.0f;
        qorParticle p;
        p.position = {x, 0, 0, 1};
        s->particles.push_back(p);
        scene.particle_systems.push_back(s);
        return s;
    };
    qorParticle_system* seen = add_system(10.0f);
    qorParticle_system* unseen = add_system(-10.0f);
    scene.render(context, false);
    ASSERT_NE(seen->batch_mesh, nullptr);
    // One particle becomes a quad of four corners.
    EXPECT_EQ(seen->batch_mesh->positions.size(), 4u);
    EXPECT_EQ(unseen->batch_mesh, nullptr);
    // The batch mesh is drawn once with the identity frame, and emptied by the next pass.
    int batch_draws = 0;
    for (auto& [c, m] : drawn)
        batch_draws += m == seen->batch_mesh;
    EXPECT_EQ(batch_draws, 1);
    // If the next pass did not empty the batch mesh, the quad of the last pass would still be in
    // it.
    seen->particles.clear(); // finished but still listed
    scene.render(context, false);
    EXPECT_TRUE(seen->batch_mesh->positions.empty());
    scene.remove_all_particle_systems();
}

TEST_F(Scene_render_test, SubsetByIdModulo) {
    std::vector<qorEntity*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(add_box(10.0f + i, 0, 0));
    scene.shadow_count = 9;
    // The arguments are the remainder and the divisor. The six boxes have ids 1 to 6, so 1 and 4
    // are drawn.
    scene.render_subset(context, 1, 3);
    EXPECT_EQ(scene.shadow_count, 0);
    for (qorEntity* e : boxes)
        EXPECT_EQ(draws_of(e, &context), e->id % 3 == 1 ? 1 : 0) << e->id;
    scene.render_subset(context, 0, 0); // no divisor: nothing, no fault
}

TEST_F(Scene_render_test, ReflectionContext) {
    context.flags = 0x20;
    context.render_mask = 0x5;
    context.camera.frame.o = {0, 0, 10, 1};
    qorEntity* above = add_box(20, 0, 3);
    qorEntity* below = add_box(30, 0, -10); // in view of the mirror, under the water
    qorEntity* backdrop = add_box(50, 0, 0);
    scene.backdrop_entity = backdrop;
    scene.update_entities(0.0f);
    scene_options.fake_reflections = 0;
    scene_options.enable_edit_mode = 1;
    scene_options.trace_rendering = 1;
    scene_options.hdr_enabled = 1;
    scene.render_reflection(context, 2.0f);
    ASSERT_NE(context.nested_context, nullptr);
    Render_context& nested = *context.nested_context;
    ASSERT_NE(context.reflection_texture, nullptr);
    EXPECT_EQ(context.reflection_texture->width, 1024);
    EXPECT_EQ(context.reflection_texture->format, 113);
    EXPECT_EQ(nested.target_colour, context.reflection_texture);
    EXPECT_EQ(nested.viewport.width, 1024);
    EXPECT_EQ(nested.render_mask, 0x5u);
    // The nested context takes over the outer flags and adds two bits of its own.
    EXPECT_EQ(nested.flags, 0x20u | 0x300u);
    EXPECT_EQ(nested.clip_plane_enabled, 1);
    EXPECT_FLOAT_EQ(nested.clip_plane[2], 1.0f);
    // A point at height z gives z - 1.75, which is zero a quarter unit under the mirror height of
    // 2, so geometry right at the water line is not cut off.
    EXPECT_FLOAT_EQ(nested.clip_plane[3], -1.75f);
    // Mirrored in z = 2: eye at -6, still a right-handed frame.
    const qorFrame& m = nested.camera.frame;
    EXPECT_FLOAT_EQ(m.o.z, -6.0f);
    // Mirroring a frame flips its handedness, which would make this product -1; the sign shows
    // that the pass has corrected it.
    EXPECT_NEAR(dot_product(cross_product(m.x_axis, m.y_axis), m.z_axis), 1.0f, 1e-5f);
    EXPECT_EQ(draws_of(above, &nested), 1);
    EXPECT_EQ(draws_of(below, &nested), 0);
    EXPECT_EQ(traced.size(), context.reflection_texture->loaded ? 1u : 0u);

    // Made once: a second pass reuses the target and the plane of the first height.
    qorTexture* first = context.reflection_texture;
    // With this option on, the backdrop is drawn and the ordinary entity above the water is not.
    scene_options.fake_reflections = 1;
    drawn.clear();
    scene.render_reflection(context, 7.0f);
    EXPECT_EQ(context.reflection_texture, first);
    // A plane made for height 7 would have -6.75 here.
    EXPECT_FLOAT_EQ(nested.clip_plane[3], -1.75f);
    EXPECT_EQ(draws_of(backdrop, &nested), 1);
    EXPECT_EQ(draws_of(above, &nested), 0);

    // Destroys the nested context, so the reference `nested` must not be used after this call.
    context.release_resources();
    EXPECT_EQ(context.nested_context, nullptr);
    EXPECT_EQ(context.reflection_texture, nullptr);
    // The texture object outlives the release and is marked as no longer in use.
    EXPECT_EQ(first->in_use, 0);
}

TEST_F(Scene_render_test, ReflectionTargetFormats) {
    const std::pair<std::pair<int, int>, int> cases[] = {{{1, 1}, 113}, {{0, 1}, 21}, {{0, 0}, 22}};
    for (auto [options, format] : cases) {
        scene_options.hdr_enabled = options.first;
        scene_options.depth_effects_enabled = options.second;
        // A target is made once per context, so each case needs a new context; a reused one would
        // keep the first format.
        Render_context c;
        scene.render_reflection(c, 0.0f);
        ASSERT_NE(c.reflection_texture, nullptr);
        EXPECT_EQ(c.reflection_texture->format, format);
        c.release_resources();
    }
}

TEST_F(Scene_render_test, ReleaseResourcesTakesTheDeviceLockFirst) {
    // Reports itself as threaded and logs the locking steps in order.
    struct Threaded_host : Null_render_host {
        std::vector<std::string> steps;
        bool threaded() override { return true; }
        bool lock(Render_lock which) override {
            steps.push_back(which == Render_lock::device ? "lock device" : "lock list");
            return true;
        }
        void unlock(Render_lock which) override {
            steps.push_back(which == Render_lock::device ? "unlock device" : "unlock list");
        }
    } host;
    Scoped_render_host installed(host);
    scene.render_reflection(context, 0.0f);
    context.temporary_meshes.push_back(new qorMesh);
    context.release_resources();
    // The list lock is expected to be held on entry and is held again on return. It is let go
    // first so that the order is device, then list; waiting for the device while holding the list
    // could deadlock with a thread that locks in that order. The host is installed before
    // render_reflection, so the list also shows that this call takes no lock.
    const std::vector<std::string> expect = {"unlock list", "lock device", "lock list", "unlock device"};
    EXPECT_EQ(host.steps, expect);
    EXPECT_TRUE(context.temporary_meshes.empty());
    EXPECT_EQ(context.nested_context, nullptr);
}

TEST_F(Scene_render_test, AMeshMovesItsParticleSystemsAndGrowsToHoldThem) {
    qorMesh mesh; // owns the system from here
    auto* system = new qorParticle_system;
    system->reset();
    // Without gravity, and with a long lifetime, the particle stays at (3, 4) for the distances
    // below.
    system->gravity_factor = 0.0f;
    system->lifetime = 100.0f;
    qorParticle p;
    p.position = {3, 4, 0, 1};
    system->particles.push_back(p);
    mesh.particle_systems.push_back(system);
    Bounding_box bounds;
    bounds.radius = 1.0f;
    mesh.update_particle_systems(bounds, qorFrame{}, 0.01f);
    // sqrt(3 * 3 + 4 * 4) = 5, more than the bounds' radius of 1, so the bounds grow to 5 as well.
    EXPECT_NEAR(system->radius, 5.0f, 1e-4f);
    EXPECT_NEAR(bounds.radius, 5.0f, 1e-4f);
    // A system within the bounds leaves them as they are.
    bounds.radius = 9.0f;
    qorFrame moved;
    moved.o = {0, 0, 1, 1};
    mesh.update_particle_systems(bounds, moved, 0.01f);
    EXPECT_FLOAT_EQ(system->world_frame.o.z, 1.0f);
    EXPECT_FLOAT_EQ(bounds.radius, 9.0f);
}
