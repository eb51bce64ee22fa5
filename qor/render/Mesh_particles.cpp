#include "qor/render/Mesh_particles.h"

namespace {

// Made on first use and never destroyed: objects that live until the process ends reach it from their
// destructors.
Mesh_particles& null_mesh_particles() {
    static Mesh_particles* const provider = new Null_mesh_particles;
    return *provider;
}

Mesh_particles* installed_mesh_particles = nullptr; // the null provider

} // namespace

Mesh_particles& mesh_particles() {
    return installed_mesh_particles ? *installed_mesh_particles : null_mesh_particles();
}

void set_mesh_particles(Mesh_particles& provider) {
    installed_mesh_particles = &provider;
}
