// What the renderer asks of the program above it: the hand-over of a frame between the main thread and
// the drawing thread, and what setting up a context needs to know of the scene and the game. The
// program installs its provider at start-up; the null one stands for a program that draws on one
// thread, with no game and no shadow map.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class qorScene;

class Render_host {
  public:
    virtual ~Render_host() = default;
    // The graphics frame's hand-over: whether rendering is threaded, the render-list lock the main
    // thread holds while it builds the frame, and the frame-done event it waits on.
    virtual bool threaded() = 0;
    virtual void enter_list_lock() = 0;
    virtual void leave_list_lock() = 0;
    virtual void reset_frame_done() = 0;
    virtual void set_frame_done() = 0;

    // The outdoor shadow map's visibility test of a point for a light direction: true when it decides,
    // with the visible fraction.
    virtual bool shadow_map_sun_visibility(const qorVector& point, const qorVector& light_direction,
                                           float& fraction) = 0;
    // Whether the line between two points is clear of the scene.
    virtual bool is_line_clear(qorScene* scene, const qorVector& from, const qorVector& to) = 0;
    // Whether the scene shows the sun.
    virtual bool scene_has_sun(qorScene* scene) = 0;
    // The scene's screen tint colour, 0xAARRGGBB (alpha 0: none).
    virtual std::uint32_t screen_tint(qorScene* scene) = 0;
    // A game exists whose flag lets the camera be underwater.
    virtual bool underwater_allowed() = 0;
    // The outdoor shadow map is in use.
    virtual bool outdoor_shadow_map_in_use() = 0;
};

// One thread draws; the shadow map never decides, every line is clear, every scene shows the sun and
// has no tint, there is no game (never underwater) and no outdoor shadow map.
class Null_render_host : public Render_host {
  public:
    bool threaded() override { return false; }
    void enter_list_lock() override {}
    void leave_list_lock() override {}
    void reset_frame_done() override {}
    void set_frame_done() override {}
    bool shadow_map_sun_visibility(const qorVector&, const qorVector&, float&) override { return false; }
    bool is_line_clear(qorScene*, const qorVector&, const qorVector&) override { return true; }
    bool scene_has_sun(qorScene*) override { return true; }
    std::uint32_t screen_tint(qorScene*) override { return 0; }
    bool underwater_allowed() override { return false; }
    bool outdoor_shadow_map_in_use() override { return false; }
};

Render_host& render_host();
// The provider lives at least as long as it is installed.
void set_render_host(Render_host& provider);
// The null provider back (tests).
void reset_render_host();

// Installs a render host for a scope, then puts back the one it found.
using Scoped_render_host = Scoped_provider<Render_host, render_host, set_render_host>;
