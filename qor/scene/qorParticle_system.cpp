/*
 * Runs a particle emitter one time step at a time. Each update places the emitter under its owner,
 * moves and ages the living particles, drops the expired ones and then spends an emission budget
 * on new ones through emit. set_emitter gives the emitter its box and velocities, and flags choose
 * the variations. The random numbers come from a shared generator, so adding or reordering draws
 * here changes the numbers its later users get.
 */
#include "qor/scene/qorParticle_system.h"

#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorNoise.h"
#include "qor/scene/Scene_options.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float two_pi = 6.2831853f;

// One step of the shared generator as a fraction of 15817.
float draw() {
    // The result stays below 1: the largest remainder, 15816, gives about 0.99994.
    return static_cast<float>(random_draw() % 15817) / 15817.0f;
}

float signed_draw() {
    return 2.0f * draw() - 1.0f;
}

} // namespace

void qorParticle_system::reset() {
    std::vector<qorParticle> kept = std::move(particles);
    kept.clear();
    // These three settings survive as well. Flags and counts return to their defaults, so the
    // system comes back stopped with nothing left to emit.
    const std::int32_t clock = clock_index;
    const float kept_lifetime = lifetime;
    const float kept_rate = emission_rate;
    *this = qorParticle_system{};
    particles = std::move(kept);
    clock_index = clock;
    lifetime = kept_lifetime;
    emission_rate = kept_rate;
}

void qorParticle_system::set_emitter(const qorFrame& frame, const qorVector& box, const qorVector& velocity,
                                     float spread) {
    flags &= ~particles_stopped;
    local_frame = frame;
    emission_box = box;
    base_velocity = velocity;
    velocity_spread = spread;
    // Endless is only a very large count, filled up again at each call; update still counts it
    // down.
    if (flags & particles_endless) {
        emission_accumulator = 0.0f;
        particles_left = particles_total = 1000000000;
    }
}

void qorParticle_system::emit(qorParticle& p) {
    if (emission_blocked) return;
    // The same three draws place the particle and spread its velocity, so one born on the +x side
    // also drifts to +x. With s1 = 0.5, a box of 2 and a spread of 3 it starts 1 off centre and
    // gains 1.5 of speed.
    const float s1 = signed_draw();
    const float s2 = signed_draw();
    const float s3 = signed_draw();
    p.x_axis = world_frame.x_axis;
    p.y_axis = world_frame.y_axis;
    p.z_axis = world_frame.z_axis;
    const qorVector local{emission_box.x * s1, emission_box.y * s2, emission_box.z * s3, 0.0f};
    p.position = world_frame.o.add(world_frame.rotate_to_parent(local));
    p.position.w = 1.0f;
    if (flags & particles_fixed_height) p.position.z = fixed_height;
    qorVector v{s1 * velocity_spread + base_velocity.x, s2 * velocity_spread + base_velocity.y,
                s3 * velocity_spread + base_velocity.z, 0.0f};
    if (!(flags & particles_world_velocity)) v = world_frame.rotate_to_parent(v);
    const float a = draw();
    const float b = draw();
    // The factor lies between 0 and 2 and averages 1.
    p.velocity = v.scaled(a + b);
    p.age = 0.0f;
    p.angle = 0.0f;
    if (flags & particles_random_rotation) {
        // Only mode 0 draws with the particle's own axes; the other modes rebuild them and use
        // just the angle.
        if ((flags & particles_orientation_mask) == 0) {
            qorFrame axes;
            axes.x_axis = p.x_axis;
            axes.y_axis = p.y_axis;
            axes.z_axis = p.z_axis;
            axes.rotate_about_x(two_pi * random_float());
            axes.rotate_about_y(two_pi * random_float());
            axes.rotate_about_z(two_pi * random_float());
            p.x_axis = axes.x_axis;
            p.y_axis = axes.y_axis;
            p.z_axis = axes.z_axis;
        }
        p.angle = two_pi * draw();
    }
    p.angular_speed = (2.0f * draw() - 1.0f) * angular_spread;
    p.scale = 1.0f;
    if (flags & particles_random_size) {
        // Half the particles shrink, down to 0.6 at the least; the others grow, to just under 1.6.
        if (draw() > 0.5f)
            p.scale *= 1.0f - 0.4f * draw();
        else
            p.scale *= 1.0f + 0.6f * draw();
    }
}

void qorParticle_system::update(float dt, const qorFrame& owner_frame) {
    world_frame = owner_frame.transform_frame(local_frame);
    // An idle system (a body's splash emitters, mostly) has nothing to move, age or emit.
    if (particles.empty() && particles_left < 1) {
        radius = 0.0f;
        return;
    }
    float largest = 0.0f;
    const bool turbulent = turbulence_strength > 0.01f;
    const int clock = std::clamp(clock_index, 0, clock_count - 1);
    const float time =
        std::fmod(static_cast<float>(Clocks[clock]) / static_cast<float>(ticks_per_unit), 4000.0f);
    for (qorParticle& p : particles) {
        p.velocity.add_in_place(gravity.scaled(dt * gravity_factor));
        if (turbulent) {
            // The sample point slides along z with time, so even a particle at rest meets changing
            // noise.
            qorVector sample = p.position;
            sample.z += time * turbulence_size * 0.2f;
            qorVector n = noise_3d(turbulence_size, sample);
            if (flags & particles_flat_turbulence) n.z = 0.0f;
            p.velocity.add_in_place(n.scaled(dt * turbulence_strength));
        }
        // The min keeps the factor from going negative: a long step stops the particle instead of
        // reversing it.
        p.velocity = p.velocity.scaled(1.0f - std::min(dt * damping, 1.0f));
        p.position.add_in_place(p.velocity.scaled(dt));
        p.angular_speed *= 1.0f - std::min(dt * angular_damping, 1.0f);
        p.angle += dt * p.angular_speed;
        // A lifetime of 0 or less (module data) ages the particle out at once, never to NaN.
        p.age = lifetime > 0.0f ? p.age + dt / lifetime : 1.0f;
        // Measured before expired particles go and new ones come, so the radius describes the set
        // that was just moved.
        largest = std::max(largest, p.position.subtract(world_frame.o).length_squared());
    }
    radius = std::sqrt(largest);
    for (std::size_t i = 0; i < particles.size();) {
        if (particles[i].age >= 1.0f) {
            // The last particle fills the gap and i stays put, so that the moved one is tested
            // too. Order is not kept.
            particles[i] = particles.back();
            particles.pop_back();
        } else {
            ++i;
        }
    }
    if (particles_left < 1) return;
    // Emission thins out as the budget drains: 40 left of 90 gives 50 / 100, half the rate. The 10
    // keeps the divisor above zero for a total of 0.
    const float share = std::clamp(
        static_cast<float>(particles_left + 10) / static_cast<float>(particles_total + 10), 0.0f, 1.0f);
    emission_accumulator += emission_rate * share * dt;
    // An endless system with a huge rate would emit for ever in one update: each draw pair costs at
    // most 2, so the accumulator never owes more than one batch's worth.
    if (!(emission_accumulator <= 2.0f * max_particles_emitted_per_update))
        emission_accumulator = 2.0f * max_particles_emitted_per_update;
    int emitted = 0;
    for (;;) {
        if (emitted >= max_particles_emitted_per_update) break;
        ++emitted;
        // A particle costs a + b, 1 on average, so the accumulator holds roughly the number owed.
        // What cannot pay for the next one waits for a later update.
        const float a = draw();
        const float b = draw();
        const float w = a + b;
        if (!(w < emission_accumulator) || particles_left <= 0) break;
        --particles_left;
        emission_accumulator -= w;
        // The budget is spent even on particles that are not kept, so an effect ends at the same
        // time with particles off. Forced particles then keep one in three.
        const bool keep = scene_options.enable_particles != 0 ||
                          (module_settings.has_forced_particles != 0 && particles_left % 3 == 0);
        // A blocked emitter fills nothing, so nothing is kept.
        if (!keep || emission_blocked) continue;
        qorParticle p;
        emit(p);
        particles.push_back(p);
    }
}
