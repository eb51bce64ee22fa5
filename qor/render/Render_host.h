// What the renderer and the resources ask of the program above it: the hand-over of a frame between the
// main thread and the drawing thread, the render locks and the queue of device work, what setting up a
// context needs to know of the scene and the game, and where the post effects are loaded from. The
// program installs its provider at start-up; the null one stands for a program that draws on one
// thread, with no game and no shadow map: device work runs at once on the calling thread and there are
// no locks to take.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <string>

namespace platform {
class Gfx_effect;
}
class qorScene;

enum class Render_lock { device, render_list };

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

    // Hands device work (a directx_call_type code) to the render command queue, which runs it on the
    // render thread, or at once when there is none; false when there is no queue (the caller then does
    // the work itself).
    virtual bool post_device_work(int code, std::uintptr_t object, int option) = 0;
    // The object (a qorTexture) is going away: device work queued for it is dropped unrun.
    virtual void forget_device_work(std::uintptr_t object) = 0;
    // Takes one of the render locks while threaded rendering is on and answers whether it did; unlock
    // gives back a lock that lock took.
    virtual bool lock(Render_lock which) = 0;
    virtual void unlock(Render_lock which) = 0;
    // Waits until a frame the render thread is drawing has finished: gives up the render-list lock,
    // takes the device lock, takes the list lock back and gives up the device lock.
    virtual void wait_for_render_frame() = 0;
    // The next frame resets the device.
    virtual void request_device_reset() = 0;
    // The main effect the techniques are resolved against; null while there is none.
    virtual platform::Gfx_effect* main_effect() = 0;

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

    // Loading the post effects: the Retry/Cancel question (on the main thread; true for Retry), and the
    // folders where "postFX.fx" and "earlyZ.fxo" may stand ("" for the working folder).
    virtual bool ask_retry(const char* caption, const char* text) = 0;
    virtual std::string module_folder() = 0;
    virtual std::string program_folder() = 0;

    // What the widescreen check asks of the UI: its widescreen option, whether a screen forces the
    // layout, and the threshold the aspect factor is compared with.
    virtual bool widescreen_option_on() = 0;
    virtual bool widescreen_forced() = 0;
    virtual float widescreen_threshold() = 0;

    // Loads the early-Z and post effects once the shared buffers are made.
    virtual void load_effects() = 0;
    // Writes the live render options to qor_config.txt.
    virtual void save_render_options() = 0;

    // The shadow-map quality the main effect's shadow parameters are sized by (0-3).
    virtual int shadow_map_quality() = 0;
    // A driven meta-mesh animation ended or began another round: fires the trigger list of the scene
    // prop kind of the mission object with the event, trigger parameter 1 set to the object's id.
    virtual void meta_mesh_event(int mission_object_id, int event) = 0;
};

// One thread draws, with no command queue, no locks and no main effect; the shadow map never decides,
// every line is clear, every scene shows the sun and has no tint, there is no game (never underwater) and
// no outdoor shadow map; the post effects are loaded from the working folder and a failed load is not
// retried; the widescreen layout is off; no effects are loaded with the buffers and no options file is
// written; the shadow map has the options' default quality (1); no mission objects take prop events.
class Null_render_host : public Render_host {
  public:
    bool threaded() override { return false; }
    void enter_list_lock() override {}
    void leave_list_lock() override {}
    void reset_frame_done() override {}
    void set_frame_done() override {}
    bool post_device_work(int, std::uintptr_t, int) override { return false; }
    void forget_device_work(std::uintptr_t) override {}
    bool lock(Render_lock) override { return false; }
    void unlock(Render_lock) override {}
    void wait_for_render_frame() override {}
    void request_device_reset() override {}
    platform::Gfx_effect* main_effect() override { return nullptr; }
    bool shadow_map_sun_visibility(const qorVector&, const qorVector&, float&) override { return false; }
    bool is_line_clear(qorScene*, const qorVector&, const qorVector&) override { return true; }
    bool scene_has_sun(qorScene*) override { return true; }
    std::uint32_t screen_tint(qorScene*) override { return 0; }
    bool underwater_allowed() override { return false; }
    bool outdoor_shadow_map_in_use() override { return false; }
    bool ask_retry(const char*, const char*) override { return false; }
    std::string module_folder() override { return {}; }
    std::string program_folder() override { return {}; }
    bool widescreen_option_on() override { return false; }
    bool widescreen_forced() override { return false; }
    float widescreen_threshold() override { return 0.0f; }
    void load_effects() override {}
    void save_render_options() override {}
    int shadow_map_quality() override { return 1; }
    void meta_mesh_event(int, int) override {}
};

Render_host& render_host();
// The provider lives at least as long as it is installed.
void set_render_host(Render_host& provider);
// The null provider back (tests).
void reset_render_host();

// Installs a render host for a scope, then puts back the one it found.
using Scoped_render_host = Scoped_provider<Render_host, render_host, set_render_host>;
