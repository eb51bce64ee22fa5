/*
 * Renders one strategic entity over a flat collision manifold under a directional light and checks
 * the ground shadow it leaves. The fixture installs a sink that records drawn meshes, lists a blob
 * material in the global resource manager and places the figure one unit above the origin. A test
 * first lays the ground when it needs one, then either renders the whole entity or calls a single
 * step, such as gathering faces, building the mesh or computing the light's frame. Sink, options,
 * material list and frame state are global, so TearDown puts them back before the fixture's
 * members are destroyed.
 */
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Ground_shadow.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Filled by the sink during a render and emptied only in SetUp, so entries pile up over several
// renders in one test. The pointers are borrowed.
std::vector<qorMesh*> drawn;

qorVector v(float x, float y, float z) {
    return {x, y, z, 1.0f};
}

struct Recording_sink : No_draw_item_sink {
    void add_draw_item(Render_context&, qorMesh* m) override { drawn.push_back(m); }
};

struct Ground_shadow_test : ::testing::Test {
    Recording_sink sink;
    qorMaterial blob;
    qorMaterial plain;
    qorScene scene{-100, -100, 100, 100, 3, 3, 0};
    Render_context context;
    qorStrategic_entity* figure = nullptr;
    Scene_light* sun = nullptr;

    void SetUp() override {
        drawn.clear();
        set_draw_item_sink(sink);
        blob.name = "shadow_default";
        // The global list now holds the address of a fixture member, which TearDown must erase
        // before that member dies.
        resource_manager.materials.push_back(&blob);
        reset_shadow_default_material();
        context.camera.frame.o = v(0, -10, 5);
        sun = scene.add_light();
        sun->kind = scene_light_directional;
        sun->direction[2] = -1.0f;
        sun->diffuse[0] = sun->diffuse[1] = sun->diffuse[2] = 1.0f;
        figure = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
        auto* mesh = new qorMesh;
        mesh->set_material(&plain);
        mesh->add_position(v(-0.5f, -0.5f, -0.5f));
        mesh->add_position(v(0.5f, 0.5f, 0.5f));
        figure->add_mesh(mesh);
        figure->frame.o = v(0, 0, 1);
        figure->update_bounds();
        figure->shadow_radius = 1.0f;
        figure->flags |= 1;
        figure->set_distance_fade(1.0f);
    }
    void TearDown() override {
        // Meshes drop their material pointers while both sides still exist. The shadow meshes may
        // be null, as a test that never renders or builds them leaves them unset.
        figure->meshes.front()->set_material(nullptr);
        for (qorMesh* m : {figure->shadow_mesh, figure->blob_shadow_mesh})
            if (m) m->set_material(nullptr);
        auto& list = resource_manager.materials;
        list.erase(std::remove(list.begin(), list.end(), &blob), list.end());
        reset_shadow_default_material();
        reset_draw_item_sink();
        reset_scene_options();
        graphics_frame.reset();
    }

    // Ground squares of side e over [-n e, n e]^2 at z = 0; turned away ones face down.
    void lay_ground(int n, bool turned_away = false, float e = 1.0f) {
        // Gives (2n)² separate squares: n = 2 makes 16 over [-2, 2]², while n = 12 with e = 0.25
        // makes 576 over [-3, 3]².
        auto* m = new qorManifold;
        for (int i = -n; i < n; ++i)
            for (int j = -n; j < n; ++j) {
                const float x = i * e, y = j * e;
                qorVector c[4] = {v(x, y, 0), v(x + e, y, 0), v(x + e, y + e, 0), v(x, y + e, 0)};
                // The corners run anticlockwise seen from above, so the face normal points up;
                // reversing them keeps the same square but points it down.
                if (turned_away) std::reverse(std::begin(c), std::end(c));
                m->add_face(4, c);
            }
        // Adjacency is built once, after the last face is in and before the scene gets the
        // manifold.
        m->build_adjacency();
        scene.set_collision_manifold(m);
    }
};

} // namespace

// Each row makes one change to a common starting state and says whether a shadow must still be
// counted.
TEST_F(Ground_shadow_test, WhenAShadowIsDrawn) {
    lay_ground(2);
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers; the fixture
        // comes in as the argument.
        void (*change)(Ground_shadow_test&);
        bool drawn;
    };
    const Case cases[] = {
        {"plain", [](Ground_shadow_test&) {}, true},
        {"weights 0.04",
         [](Ground_shadow_test& t) {
             t.figure->shadow_weight = 0.04f;
             t.figure->blob_shadow_weight = 0;
         },
         false},
        {"no sun", [](Ground_shadow_test& t) { t.sun->kind = scene_light_point; }, false},
        {"sun without shadows", [](Ground_shadow_test& t) { t.sun->flags = scene_light_no_shadows; }, false},
        {"option off", [](Ground_shadow_test&) { scene_options.enable_character_shadows = 0; }, false},
        {"mode 0", [](Ground_shadow_test& t) { t.figure->flags &= ~3u; }, false},
        {"mask", [](Ground_shadow_test& t) { t.context.render_mask = 0x2000; }, false},
        {"far", [](Ground_shadow_test& t) { t.scene.shadow_distance = 5.0f; }, false},
    };
    for (const Case& c : cases) {
        figure->set_distance_fade(1.0f);
        // The "mode 0" row clears the two lowest bits, so the one set in SetUp is set again here.
        figure->flags |= 1;
        sun->kind = scene_light_directional;
        sun->flags = 0;
        context.render_mask = 1;
        // The camera at (0, -10, 5) is about 10.8 from the figure at (0, 0, 1): within 1000, but
        // beyond the 5 that the "far" row sets.
        scene.shadow_distance = 1000.0f;
        scene_options.enable_character_shadows = 1;
        scene.shadow_count = 0;
        // Must follow the resets above, which would otherwise undo the row's change.
        c.change(*this);
        Entity_render_info info;
        figure->render(context, info);
        EXPECT_EQ(scene.shadow_count, c.drawn ? 1 : 0) << c.name;
        if (c.drawn) {
            ASSERT_NE(figure->shadow_mesh, nullptr);
            // The list is not emptied between rows. The only row that draws comes first, so the
            // mesh found here is its own.
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), figure->shadow_mesh), drawn.end());
            EXPECT_FALSE(figure->shadow_mesh->faces.empty());
        }
    }
}

// The shadow image's render target is lent for the frames that draw it: a frame without the textured
// shadow gives it back, so does the entity's end, and figures that come and go share the pool.
TEST_F(Ground_shadow_test, AShadowImageGoesBackWhenNotDrawnAndWithItsEntity) {
    lay_ground(2);
    figure->flags |= 0x3; // shadow images refreshed
    Entity_render_info info;
    figure->render(context, info);
    qorMaterial* image = figure->shadow_material;
    ASSERT_NE(image, nullptr);
    // Counted with the figure's own image already in the pool, as the base for the rounds below.
    const std::size_t targets = resource_manager.render_targets.size();
    // The first call closes the frame that drew the image and keeps it. The second follows no
    // render, so the image is given back and its use count falls to 0.
    figure->end_of_frame(0.016f);
    EXPECT_EQ(figure->shadow_material, image) << "drawn this frame";
    figure->end_of_frame(0.016f);
    EXPECT_EQ(figure->shadow_material, nullptr) << "not drawn this frame";
    EXPECT_EQ(image->in_use, 0);
    figure->render(context, info);
    EXPECT_EQ(figure->shadow_material, image) << "taken again when drawn again";

    // Round 0 may add one target to the pool; rounds 1 and 2 must take that same one again, so the
    // count stays at targets + 1 instead of growing to targets + 3.
    for (int round = 0; round < 3; ++round) {
        auto* other = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
        auto* mesh = new qorMesh;
        mesh->set_material(&plain);
        mesh->add_position(v(2.5f, -0.5f, -0.5f));
        mesh->add_position(v(3.5f, 0.5f, 0.5f));
        other->add_mesh(mesh);
        other->frame.o = v(3, 0, 1);
        other->update_bounds();
        other->shadow_radius = 1.0f;
        other->flags |= 0x3;
        other->set_distance_fade(1.0f);
        other->render(context, info);
        ASSERT_NE(other->shadow_material, nullptr);
        // The figure was rendered again above with no end_of_frame since, so its image is not free
        // for another entity.
        EXPECT_NE(other->shadow_material, image) << "still lent to the first";
        mesh->set_material(nullptr);
        for (qorMesh* m : {other->shadow_mesh, other->blob_shadow_mesh})
            if (m) m->set_material(nullptr);
        scene.remove_entity(other->id);
        EXPECT_EQ(resource_manager.render_targets.size(), targets + 1) << round;
    }
    // Only the figure still holds an image; a count left on another material would mean that a
    // removed entity had not returned it.
    for (qorMaterial* m : resource_manager.render_target_materials)
        EXPECT_EQ(m->in_use, m == image ? 1 : 0);
    // Two calls again: one for the frame that drew the image, one for a frame that did not. The
    // mesh then lets go of its material before the unused targets are destroyed.
    figure->end_of_frame(0.016f);
    figure->end_of_frame(0.016f);
    figure->shadow_mesh->set_material(nullptr);
    resource_manager.destroy_unused_render_targets(true);
}

TEST_F(Ground_shadow_test, FacesTurnedAwayAreNeverKept) {
    lay_ground(2, true);
    figure->gather_shadow_faces();
    EXPECT_EQ(figure->shadow_face_count, 0);
}

TEST_F(Ground_shadow_test, AtMost64FacesGatheredAgainOnlyAfterMoving) {
    // With a radius of 2, the steps of 0.25 below are 0.125 radii each, so the two renders fall on
    // either side of the distance that triggers a new gather.
    figure->shadow_radius = 2.0f;
    figure->frame.o.z = 3.0f;
    lay_ground(12, false, 0.25f); // 576 small faces, hundreds under the figure
    figure->gather_shadow_faces();
    EXPECT_EQ(figure->shadow_face_count, 64);

    Entity_render_info info;
    // Movement is measured from this point, so it is set to the present position before the figure
    // is shifted.
    figure->shadow_faces_origin = figure->frame.o;
    figure->shadow_face_count = 3; // what a gather would overwrite
    figure->frame.o.x += 0.25f;    // 0.125 r
    figure->render(context, info);
    EXPECT_EQ(figure->shadow_face_count, 3);
    // The steps add up, since the first render did not gather: 0.5 from the origin, divided by 2,
    // is 0.25 radii.
    figure->frame.o.x += 0.25f; // 0.25 r from the last gather
    figure->render(context, info);
    EXPECT_EQ(figure->shadow_face_count, 64);
}

TEST_F(Ground_shadow_test, MeshSamplesAndDistanceFade) {
    lay_ground(2);
    figure->gather_shadow_faces();
    ASSERT_GT(figure->shadow_face_count, 0);
    const int corners = 4 * figure->shadow_face_count;
    // Detail multiplies vertices and triangles but not positions. For each ground square, 0.6
    // gives 4 positions, 8 vertices and 4 triangles; 0.9 gives 4, 12 and 6.
    const std::pair<float, int> detail_samples[] = {{0.4f, 1}, {0.6f, 2}, {0.9f, 3}};
    for (auto [detail, samples] : detail_samples) {
        figure->shadow_detail = detail;
        // Starting from null makes the build create a new mesh, which the test then deletes
        // itself.
        qorMesh* mesh = nullptr;
        figure->build_shadow_mesh(mesh, true);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(static_cast<int>(mesh->positions.size()), corners) << detail;
        EXPECT_EQ(static_cast<int>(mesh->vertices.size()), corners * samples) << detail;
        EXPECT_EQ(static_cast<int>(mesh->faces.size()), 2 * figure->shadow_face_count * samples) << detail;
        EXPECT_EQ(mesh->colour, 0xFF000915u);
        // Corners lie lifted over the ground; those 3.6 radii away or more are clear.
        for (const qorMesh_vertex& vertex : mesh->vertices) {
            const qorVector p = mesh->positions[vertex.position].current;
            EXPECT_NEAR(p.z, 0.05f, 1e-5f);
            if (p.subtract(figure->frame.o).length() >= 3.6f * figure->shadow_radius) {
                EXPECT_EQ(vertex.colour >> 24, 0u);
            }
            // The vertex colour stays white; only the alpha in the top byte varies.
            EXPECT_EQ(vertex.colour & 0xFFFFFFu, 0xFFFFFFu);
        }
        delete mesh;
    }
    // The corner nearest the figure is darkest.
    qorMesh* mesh = nullptr;
    // The faces gathered earlier are used again; only the radius used for the build changes.
    figure->shadow_radius = 0.8f;
    figure->build_shadow_mesh(mesh, true);
    std::uint32_t near_alpha = 0;
    for (const qorMesh_vertex& vertex : mesh->vertices) {
        const qorVector p = mesh->positions[vertex.position].current;
        // Four squares meet at (0, 0), directly below the figure, so several vertices match and
        // the last one's alpha is kept.
        if (std::fabs(p.x) < 0.01f && std::fabs(p.y) < 0.01f) near_alpha = vertex.colour >> 24;
        EXPECT_LT(vertex.colour >> 24, 256u);
    }
    EXPECT_GT(near_alpha, 0u);
    delete mesh;
}

TEST_F(Ground_shadow_test, ShadowFrameLooksAlongTheLight) {
    sun->direction[0] = 1.0f;
    sun->direction[2] = 0.0f; // a horizontal light is held at -0.1 down
    qorFrame s;
    qorVector colour;
    figure->compute_shadow_frame(s, colour);
    // The z axis points back towards the light. A direction of (1, 0, -0.1) reversed has negative
    // x and positive z.
    EXPECT_GT(s.z_axis.z, 0.0f);
    EXPECT_LT(s.z_axis.x, 0.0f);
    // The triple product is 1 for a right-handed frame of unit, perpendicular axes; a mirrored one
    // would give -1.
    EXPECT_NEAR(dot_product(cross_product(s.x_axis, s.y_axis), s.z_axis), 1.0f, 1e-5f);
    EXPECT_NEAR(s.o.subtract(figure->frame.o).length(), figure->bounds.radius, 1e-4f);
}
