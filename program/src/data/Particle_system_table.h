// The module's particle system kinds (particle_systems.txt).
#pragma once

#include <cstdint>

struct Particle_system_table {
    std::int32_t count = 0;
};

inline Particle_system_table particle_system_table;
