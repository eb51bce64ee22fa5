#include "qor/render/Mesh_particles.h"

namespace {
Null_mesh_particles null_mesh_particles;
Mesh_particles* installed_mesh_particles = &null_mesh_particles;
} // namespace

Mesh_particles& mesh_particles() {
    return *installed_mesh_particles;
}

void set_mesh_particles(Mesh_particles& provider) {
    installed_mesh_particles = &provider;
}
