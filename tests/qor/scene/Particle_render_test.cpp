#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Particle_render_test : ::testing::Test {
    void SetUp() override { Random_seed = 1; }
    void TearDown() override {
        reset_scene_options();
        module_settings.has_forced_particles = 0;
        reset_random_generators();
    }
};

qorParticle one_particle(const qorVector& at) {
    qorParticle p;
    p.x_axis = {1, 0, 0, 0};
    p.y_axis = {0, 1, 0, 0};
    p.z_axis = {0, 0, 1, 0};
    p.position = at;
    p.velocity = {0, 0, 1, 0};
    return p;
}

} // namespace

TEST_F(Particle_render_test, LifetimeOfZeroOrLessRemovesAtFirstUpdate) {
    for (float lifetime : {0.0f, -1.0f}) {
        qorParticle_system s;
        s.reset();
        s.lifetime = lifetime;
        s.particles.push_back(one_particle({0, 0, 0, 1}));
        s.update(0.01f, qorFrame{});
        EXPECT_TRUE(s.particles.empty()) << lifetime;
    }
}

TEST_F(Particle_render_test, EndlessSystemEmitsAtMostOneBatchPerUpdate) {
    qorParticle_system s;
    s.reset();
    s.flags |= particles_endless;
    s.lifetime = 100.0f;
    s.emission_rate = 1e30f;
    s.set_emitter(qorFrame{}, {}, {0, 0, 1, 0}, 0.0f);
    s.update(1.0f, qorFrame{});
    EXPECT_EQ(s.particles.size(), static_cast<std::size_t>(max_particles_emitted_per_update));
    EXPECT_EQ(s.particles_left, 1000000000 - max_particles_emitted_per_update);
    EXPECT_TRUE(std::isfinite(s.emission_accumulator));
    EXPECT_LE(s.emission_accumulator, 2.0f * max_particles_emitted_per_update);
}

TEST_F(Particle_render_test, KeyedCurves) {
    const float alpha[4] = {0.2f, 1.0f, 0.8f, 0.0f};
    EXPECT_NEAR(particle_alpha_at(alpha, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(particle_alpha_at(alpha, 0.1f), 0.5f, 1e-6f);
    EXPECT_NEAR(particle_alpha_at(alpha, 0.9f), 0.0f, 1e-6f);
    const float size[4] = {0.2f, 1.0f, 0.8f, 3.0f};
    EXPECT_FLOAT_EQ(particle_curve_at(size, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(particle_curve_at(size, 0.9f), 3.0f);
    EXPECT_NEAR(particle_curve_at(size, 0.5f), 2.0f, 1e-6f);
}

TEST_F(Particle_render_test, QuadCornersUvAndColour) {
    qorParticle_system s;
    s.reset();
    s.alpha_keys[0] = 0.0f; // full alpha from the start
    s.alpha_keys[1] = 1.0f;
    s.alpha_keys[2] = 1.0f;
    s.alpha_keys[3] = 1.0f;
    s.red_keys[1] = s.red_keys[3] = 1.0f;
    s.green_keys[1] = s.green_keys[3] = 0.0f;
    s.blue_keys[1] = s.blue_keys[3] = 0.0f;
    qorMesh target;
    qorFrame billboard;
    s.build_quads(one_particle({10, 0, 0, 1}), billboard, target, {});
    ASSERT_EQ(target.positions.size(), 4u);
    ASSERT_EQ(target.faces.size(), 2u);
    // Mode 0 with angle 0: a along x, b along z, each half a unit.
    const float expect[4][3] = {{10.5f, 0, 0.5f}, {9.5f, 0, 0.5f}, {9.5f, 0, -0.5f}, {10.5f, 0, -0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(target.positions[i].current.x, expect[i][0], 1e-5f) << i;
        EXPECT_NEAR(target.positions[i].current.z, expect[i][2], 1e-5f) << i;
        EXPECT_FLOAT_EQ(target.vertices[i].u, s.corner_uv[i][0]);
        EXPECT_FLOAT_EQ(target.vertices[i].v, s.corner_uv[i][1]);
        EXPECT_EQ(target.vertices[i].colour, 0xFFFF0000u);
    }
    EXPECT_EQ(target.faces[0].v[1], 1);
    EXPECT_EQ(target.faces[1].v[2], 3);
}

TEST_F(Particle_render_test, OrientationModesCarryTheFrameOnward) {
    // Mode 0x400 reads the third axis the previous particle left in the shared frame.
    qorParticle_system s;
    s.reset();
    s.flags = 0x400;
    qorMesh target;
    qorFrame billboard;
    billboard.z_axis = {0, 0, 1, 0};
    qorParticle first = one_particle({0, 0, 0, 1});
    first.velocity = {0, 1, 0, 0};
    s.build_quads(first, billboard, target, {-10, 0, 0, 1});
    const qorVector left = billboard.z_axis;
    EXPECT_NEAR(left.z, 1.0f, 1e-5f); // velocity y x up z: first x, third z
    qorParticle second = one_particle({0, 0, 0, 1});
    second.velocity = {0, 0, 1, 0};
    s.build_quads(second, billboard, target, {-10, 0, 0, 1});
    // Second along z; first = z x previous third (0, 0, 1) is degenerate, so the frame is not the first's.
    EXPECT_NEAR(billboard.y_axis.z, 1.0f, 1e-5f);
    for (int mode : {0x100, 0x200, 0x300}) {
        s.flags = static_cast<std::uint32_t>(mode);
        qorFrame b;
        s.build_quads(first, b, target, {-10, 0, 0, 1});
        // The quad faces the camera: its normal (second axis) lies along the view direction.
        EXPECT_NEAR(std::fabs(b.y_axis.x), 1.0f, 1e-4f) << mode;
    }
}

TEST_F(Particle_render_test, BatchLimitsStopWriting) {
    qorMaterial smoke;
    qorScene scene;
    Render_context context;
    context.scene = &scene;
    qorParticle_system s;
    s.reset();
    s.material = &smoke;
    s.particles.assign(5000, one_particle({0, 0, 0, 1}));
    s.render(context);
    ASSERT_NE(s.batch_mesh, nullptr);
    // Stops once the mesh holds more than 15999 positions: 4000 quads.
    EXPECT_EQ(s.batch_mesh->positions.size(), 16000u);
    s.render(context); // a full batch takes nothing more
    EXPECT_EQ(s.batch_mesh->positions.size(), 16000u);

    // A particle mesh that would pass 16-bit indices is left out.
    qorMesh big;
    for (int i = 0; i < 40000; ++i) {
        big.add_position({0, 0, 0, 1});
        big.add_vertex(0, 0, 0, 0xFFFFFFFF, {0, 0, 1, 0});
    }
    s.particle_mesh = &big;
    qorMesh target;
    qorFrame billboard;
    s.build_quads(one_particle({0, 0, 0, 1}), billboard, target, {});
    EXPECT_EQ(target.vertices.size(), 40000u);
    s.build_quads(one_particle({0, 0, 0, 1}), billboard, target, {});
    EXPECT_EQ(target.vertices.size(), 40000u);
    s.particle_mesh = nullptr;
}

TEST_F(Particle_render_test, NothingWhenParticlesAreOff) {
    scene_options.enable_particles = 0;
    qorMaterial smoke;
    qorScene scene;
    Render_context context;
    context.scene = &scene;
    qorParticle_system s;
    s.reset();
    s.material = &smoke;
    s.particles.assign(3, one_particle({0, 0, 0, 1}));
    s.render(context);
    EXPECT_EQ(s.batch_mesh, nullptr);
    module_settings.has_forced_particles = 1;
    s.render(context);
    ASSERT_NE(s.batch_mesh, nullptr);
    EXPECT_EQ(s.batch_mesh->positions.size(), 12u);
}
