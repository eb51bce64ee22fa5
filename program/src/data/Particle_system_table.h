// The module's particle system kinds (particle_systems.txt) and the engine's particle codes.
#pragma once

#include "program/src/data/Engine_code_binding.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;
class qorMesh;

constexpr int particle_channel_count = 5;

// Engine particle codes (indices into Particle_system_table::engine_codes) of an agent's ground and
// water effects.
constexpr int particle_hoof_dust = 4; // the default dust kind
constexpr int particle_hoof_dust_snow = 5;
constexpr int particle_hoof_dust_mud = 6;
constexpr int particle_water_splash_1 = 7;
constexpr int particle_water_splash_2 = 8;
constexpr int particle_water_splash_3 = 9;

struct Particle_channel_key {
    float time = 0;
    float value = 0;
};

struct Particle_system_kind {
    qorString id;
    std::uint32_t flags = 0;
    qorString mesh_name;
    qorMesh* mesh = nullptr; // shared; the manager's fall-back for a missing name
    float emission_rate = 0; // particles per second
    float life = 0;          // seconds
    float damping = 0;
    float gravity_strength = 0;
    float turbulence_size = 0;
    float turbulence_strength = 0;
    Particle_channel_key channels[particle_channel_count][2];
    float emitter_box[3] = {};
    float emitter_velocity[3] = {};
    float emitter_spread = 0;
    float rotation_speed = 0; // radians per second (the file gives degrees)
    float rotation_damping = 0;

    void read(qorIO_Stream& stream);
};

struct Particle_system_table {
    std::int32_t count = 0;
    std::unique_ptr<Particle_system_kind[]> kinds;
    std::int32_t engine_codes[engine_particle_code_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // The count and the kinds (the stream is past the header); then the engine codes are bound.
    void read(qorIO_Stream& stream);
    void bind_engine_codes();
};

inline Particle_system_table particle_system_table;
