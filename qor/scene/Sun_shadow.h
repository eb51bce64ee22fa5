// The scene side of the sun's shadow map: the sun's shadow frame, the box of the shadowed area that
// terrain and props extend while they are built, the map's resources with their fall-back to
// smaller maps and finally to no shadows, and the render set-up a scene set-up runs.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorFrame.h"

class qorMaterial;
class qorScene;
class qorTexture;
class Render_context;

// The device side of the set-up. The program installs the drawing device at start-up; tests put one
// here that refuses maps.
class Sun_shadow_device {
  public:
    virtual ~Sun_shadow_device() = default;
    // Makes the map's render targets valid at the map's current size; false when the device cannot.
    virtual bool create_map_targets() = 0;
    // Whether shadow contexts are drawn into the map's targets; when not, the warm-up only culls.
    virtual bool draws_contexts() = 0;
    // Draws a filled shadow context into the map's targets (the warm-up).
    virtual void render_context(Render_context& context) = 0;
    // A cleared render-target material for shadows without effects; null when there is none.
    virtual qorMaterial* create_fallback_material(int width, int height) = 0;
};

// Nothing draws (headless): the renderer's own map targets, a warm-up that only culls and no fall-back
// material.
class Null_sun_shadow_device : public Sun_shadow_device {
  public:
    bool create_map_targets() override; // the renderer's
    bool draws_contexts() override { return false; }
    void render_context(Render_context&) override {}
    qorMaterial* create_fallback_material(int, int) override { return nullptr; }
};

// The graphics manager draws: each context on its own into the map's targets, and without effects a
// map-sized render-target material cleared to nothing.
class Drawing_sun_shadow_device : public Null_sun_shadow_device {
  public:
    bool draws_contexts() override { return true; }
    void render_context(Render_context& context) override;                 // draw_shadow_context
    qorMaterial* create_fallback_material(int width, int height) override; // create_cleared_shadow_material
};

Sun_shadow_device& sun_shadow_device();
// The provider lives at least as long as it is installed.
void set_sun_shadow_device(Sun_shadow_device& provider);
// The null device back (tests).
void reset_sun_shadow_device();

// Installs a device for a scope, then puts back the one it found.
using Scoped_sun_shadow_device = Scoped_provider<Sun_shadow_device, sun_shadow_device, set_sun_shadow_device>;

// The drawing device's steps: the context drawn on its own by the graphics manager into the map's
// targets, and the cleared map-sized material.
void draw_shadow_context(Render_context& context);
qorMaterial* create_cleared_shadow_material(int width, int height);

// What the current scene's shadows were last set up for: the renderer's shader quality then, or -1
// when they are to be set up again.
struct Shadow_cached_state {
    int version = -1;
};

struct Sun_shadow_state {
    qorScene* scene = nullptr; // current
    Shadow_cached_state cached_state;
    qorVector bounds_min{10000.0f, 10000.0f, 10000.0f, 0.0f};
    qorVector bounds_max{-10000.0f, -10000.0f, -10000.0f, 0.0f};
    qorVector scale{1.0f, 1.0f, 1.0f, 0.0f};
    qorVector zero[2];
    qorFrame frame; // the sun's shadow frame
    qorVector colour;
    int applied_quality = -1;
    std::uint32_t flags = 0;
    qorMaterial* fallback_material = nullptr;
};
extern Sun_shadow_state sun_shadow; // process-wide: the renderer's

// Axis 2 against the sun's direction at the origin (held at least 0.1 above the horizon), axis 1
// as near the world's z as it allows; colour is the light there.
void compute_sun_shadow_frame(const qorScene& scene, qorFrame& frame, qorVector& colour);
// Makes the scene current with empty bounds and the sun's frame; a changed map quality releases
// the maps.
void shadow_reset_bounds(qorScene& scene);
// The point seen in the sun's frame extends the bounds.
void shadow_add_point_to_bounds(const qorVector& point);
// With effects: the map's targets, stepping the quality down (and saving the options) while the
// device refuses them; false with shadows switched off when even the smallest fails.
bool shadow_create_resources();
void shadow_prepare_fallback_texture();
void shadow_bind_shadow_texture();
// 1 lit, 0 in the map's shadow (effects on and a read-back map only).
float shadow_is_point_lit(const qorVector& point);
void shadow_setup();
// The map's targets exist at another size than the shadow quality asks for now (the options changed
// it): the next set-up makes them anew.
bool shadow_map_size_outdated();
// What the terrain's shadow overlay draws with: the fall-back without effects, else the map.
qorMaterial* shadow_overlay_material();
// The same under the render locks when a render thread draws: answers holding the list lock as the
// caller did.
void shadow_setup_locked();
// The map holds its picture: drawn into its texture since the device last made it.
bool shadow_map_drawn();
// What the cached state is compared with: the renderer's shader quality (0 or more).
int shadow_global_version();
// The scene is the current one and its shadows were set up for another version than the renderer's
// now, or the map lost its picture. The scene is only compared, never reached: the pointer may outlive its
// scene.
bool shadow_state_is_stale(const qorScene* scene);
// The shadows count as set up for the renderer's version from now on.
void mark_shadow_state_current();
// With a current scene, its shadows are set up again by the next mission frame.
void invalidate_shadow_state();
// Back to the start-up state (tests).
void reset_sun_shadow();
