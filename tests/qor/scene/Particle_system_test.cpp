/*
 * Checks a particle system by setting its fields directly, calling reset or update, and reading
 * back the particle list and counters. The fixture seeds the random generator before a test and
 * restores the scene options and the forced-particles switch after it, because both are globals
 * that update answers to.
 */
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorParticle_system.h"

#include <gtest/gtest.h>

namespace {

struct Particle_test : ::testing::Test {
    void SetUp() override { Random_seed = 1; }
    void TearDown() override {
        reset_scene_options();
        module_settings.has_forced_particles = 0;
        reset_random_generators();
    }
};

} // namespace

TEST_F(Particle_test, ResetDefaults) {
    qorParticle_system s;
    s.clock_index = 2;
    s.lifetime = 3.0f;
    s.damping = 9.0f;
    s.particles.resize(4);
    s.reset();
    EXPECT_EQ(s.flags, particles_stopped);
    EXPECT_EQ(s.kind_index, -1);
    EXPECT_FLOAT_EQ(s.damping, 0.5f);
    EXPECT_FLOAT_EQ(s.gravity.z, -9.8f);
    EXPECT_FLOAT_EQ(s.alpha_keys[3], 0.0f);
    EXPECT_FLOAT_EQ(s.corner_uv[2][0], 0.0f);
    EXPECT_TRUE(s.particles.empty());
    EXPECT_EQ(s.clock_index, 2);       // the creator's, kept
    EXPECT_FLOAT_EQ(s.lifetime, 3.0f); // the kind's, kept
}

TEST_F(Particle_test, ForcedParticlesKeepOneInThree) {
    scene_options.enable_particles = 0;
    module_settings.has_forced_particles = 1;
    qorParticle_system s;
    s.reset();
    // At 1000 a second, one second of update is enough to spend the whole stock of 9; with
    // particles disabled but forced, a third of them, 3, are really made.
    s.emission_rate = 1000.0f;
    s.particles_left = s.particles_total = 9;
    s.update(1.0f, qorFrame{});
    EXPECT_EQ(s.particles_left, 0);
    EXPECT_EQ(s.particles.size(), 3u);
    module_settings.has_forced_particles = 0;
    s.particles.clear();
    s.particles_left = s.particles_total = 9;
    s.update(1.0f, qorFrame{});
    EXPECT_TRUE(s.particles.empty());
    EXPECT_TRUE(s.is_finished());
}

TEST_F(Particle_test, AgingAndDamping) {
    qorParticle_system s;
    s.reset();
    s.lifetime = 2.0f;
    s.gravity = {};
    s.particles.resize(1);
    s.particles[0].velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    s.update(3.0f, qorFrame{});       // damping 0.5 over 3 s: the factor is clamped, the velocity stops
    EXPECT_TRUE(s.particles.empty()); // 3 s of a 2 s life
    s.particles.resize(1);
    s.particles[0].velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    // With gravity zeroed only damping changes the velocity: 1 - 0.5 * 1.5 = 0.25. The age is a
    // fraction of the lifetime, 1.5 / 2 = 0.75, so 0.5 s more brings it to 1.
    s.update(3.0f / 2.0f, qorFrame{});
    ASSERT_EQ(s.particles.size(), 1u);
    EXPECT_FLOAT_EQ(s.particles[0].age, 0.75f);
    EXPECT_FLOAT_EQ(s.particles[0].velocity.x, 0.25f);
    s.update(0.5f, qorFrame{});
    EXPECT_TRUE(s.particles.empty()); // age reaches 1
}
