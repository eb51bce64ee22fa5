// A running emitter of a mesh or a scene: particles from a box in its own frame, moved by gravity,
// damping and turbulence, aged out. Drawing into the scene's batch meshes is the renderer's part.
#pragma once

#include "qor/core/qorFrame.h"

#include <cstdint>
#include <vector>

class qorMaterial;
class qorMesh;
class Render_context;

struct qorParticle {
    qorVector x_axis;
    qorVector y_axis;
    qorVector z_axis;
    qorVector position;
    qorVector velocity;
    float age = 0.0f; // 0 at emission, removed at 1
    float unused = 0.0f;
    float angle = 0.0f;
    float angular_speed = 0.0f;
    float scale = 1.0f;
};

// Particle system flags.
constexpr std::uint32_t particles_stopped = 0x1;
constexpr std::uint32_t particles_endless = 0x2;
constexpr std::uint32_t particles_world_velocity = 0x10;
constexpr std::uint32_t particles_fixed_height = 0x20;
constexpr std::uint32_t particles_orientation_mask = 0xF00;
constexpr std::uint32_t particles_random_rotation = 0x1000;
constexpr std::uint32_t particles_random_size = 0x2000;
constexpr std::uint32_t particles_flat_turbulence = 0x10000;

class qorParticle_system {
  public:
    qorMesh* batch_mesh = nullptr;
    qorMaterial* material = nullptr;
    qorMesh* particle_mesh = nullptr;
    std::vector<qorParticle> particles;
    float turbulence_size = 1.0f;
    float turbulence_strength = 0.0f;
    float damping = 0.5f;
    float alpha_keys[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    float red_keys[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float green_keys[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float blue_keys[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float size_keys[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float quad_width = 0.5f;
    float quad_height = 0.5f;
    float corner_uv[4][2] = {{1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
    float lifetime = 1.0f;
    qorVector up_axis{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector gravity{0.0f, 0.0f, -9.8f, 0.0f};
    float gravity_factor = 1.0f;
    float colour_factor = 1.0f;
    std::uint32_t flags = particles_stopped;
    float fixed_height = 0.0f;
    std::uint8_t emission_blocked = 0;
    qorFrame world_frame;
    qorFrame local_frame;
    qorVector emission_box;
    qorVector base_velocity{0.0f, 0.0f, 1.0f, 0.0f};
    float velocity_spread = 1.0f;
    float emission_rate = 0.0f;
    std::int32_t particles_left = 0;
    std::int32_t particles_total = 0;
    float emission_accumulator = 0.0f;
    std::int32_t kind_index = -1;
    float radius = 0.0f;
    float angular_spread = 0.0f;
    float angular_damping = 0.0f;
    std::int32_t clock_index = 0;

    // The defaults of a fresh system; the particles go, their storage stays.
    void reset();
    void set_emitter(const qorFrame& frame, const qorVector& box, const qorVector& velocity, float spread);
    void set_emit_velocity(const qorVector& velocity) { base_velocity = velocity; }
    // Moves and ages the particles, then emits what the budget and rate allow.
    void update(float dt, const qorFrame& owner_frame);
    void emit(qorParticle& particle);
    // Writes one copy of the particle mesh (a quad without one) per particle into the scene's batch
    // mesh of the material.
    void render(Render_context& context);
    // One particle; the billboard frame carries each particle's orientation on to the next.
    void build_quads(const qorParticle& particle, qorFrame& billboard, qorMesh& target,
                     const qorVector& camera_position);
    // Nothing left to emit and no particle alive: the scene may reuse it.
    bool is_finished() const { return particles_left <= 0 && particles.empty(); }
};

// A batch of particle writes never asks more of one update than a batch mesh can show.
constexpr int max_particles_emitted_per_update = 16000;

// Keyed channels at normalised age t: value 1 before time 1, value 2 after time 2, linear between.
float particle_curve_at(const float keys[4], float t);
// Alpha fades in from 0 before time 1 and out to 0 after time 2.
float particle_alpha_at(const float keys[4], float t);
