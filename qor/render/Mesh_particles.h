// A mesh owns, moves and draws the particle systems attached to it, which the scene library defines: it
// reaches them through this interface, which the scene library installs when it is linked. The null
// provider stands for a program without the scene library: systems are never destroyed, moved or drawn.
#pragma once

#include "qor/core/Scoped_provider.h"

class Render_context;
struct qorFrame;
class qorParticle_system;

class Mesh_particles {
  public:
    virtual ~Mesh_particles() = default;
    virtual void destroy(qorParticle_system* system) = 0;
    // Moves the system with its owner's frame; answers its radius.
    virtual float update(qorParticle_system* system, float dt, const qorFrame& frame) = 0;
    virtual void render(qorParticle_system* system, Render_context& context) = 0;
};

// No scene library: the systems are left alone, with no radius.
class Null_mesh_particles : public Mesh_particles {
  public:
    void destroy(qorParticle_system*) override {}
    float update(qorParticle_system*, float, const qorFrame&) override { return 0.0f; }
    void render(qorParticle_system*, Render_context&) override {}
};

Mesh_particles& mesh_particles();
// The provider lives at least as long as it is installed.
void set_mesh_particles(Mesh_particles& provider);
// The null provider back (tests).
void reset_mesh_particles();

// Installs a provider for a scope, then puts back the one it found.
using Scoped_mesh_particles = Scoped_provider<Mesh_particles, mesh_particles, set_mesh_particles>;
