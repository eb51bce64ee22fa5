// Instances made from the module's kinds: scene-prop entities with their visual, collision body and
// initialisation trigger, and particle systems filled from a particle kind. The kind tables belong to
// the game data; the program shows them to this library through its Scene_host (Scene_host.h).
#pragma once

#include "qor/core/qorFrame.h"

#include <cstdint>

class qorBody;
class qorEntity;
class qorMesh;
class qorMeta_mesh;
class qorParticle_system;
class qorScene;

// Scene-prop kind flags read here (the low byte is the collision kind).
constexpr std::uint32_t prop_no_visual = 0x4000;
constexpr std::uint32_t prop_no_default_collision = 0x8000;
constexpr std::uint32_t prop_carrier = 0x10000;
constexpr std::uint32_t prop_mesh_word = 0x20000;
constexpr std::uint32_t prop_dynamic = 0x40000;
constexpr std::uint32_t prop_static_unless_moving = 0x2000000;

struct Prop_kind_view {
    std::uint32_t flags = 0;
    qorMeta_mesh* meta_mesh = nullptr;
    qorBody* body = nullptr;
    bool has_triggers = false;
};

struct Particle_kind_view {
    std::uint32_t flags = 0;
    qorMesh* mesh = nullptr; // kinds without one make nothing
    float emission_rate = 0.0f;
    float lifetime = 0.0f;
    float damping = 0.0f;
    float gravity_factor = 0.0f;
    float turbulence_size = 0.0f;
    float turbulence_strength = 0.0f;
    float keys[5][4] = {}; // alpha, red, green, blue, size: time 1, value 1, time 2, value 2
    qorVector box;
    qorVector velocity;
    float spread = 0.0f;
    float angular_spread = 0.0f;
    float angular_damping = 0.0f;
};

// Body-part flags of a prop kind: its collision kind's, then the modifier bits.
std::uint32_t prop_body_part_flags(std::uint32_t prop_flags, int network_role);

// None and a warning for an index outside the kind table.
qorParticle_system* create_particle_system(int kind_index, const qorFrame& frame, int clock_index);
void init_particle_system_from_kind(qorParticle_system& system, int kind_index, const qorFrame& frame);
void restart_particle_system(qorParticle_system& system, int count);
