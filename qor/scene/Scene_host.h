// What the scene library asks of the program above it: the module's scene-prop and particle kinds (the
// kind tables belong to the game data), the props' initialisation triggers, the network role, the
// debug text and the saving of the options. The program installs its provider at start-up; the null one
// has no kinds, plays alone, traces nowhere and saves nothing.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/scene/Prop_instances.h"

class Scene_host {
  public:
    virtual ~Scene_host() = default;
    virtual int prop_kind_count() = 0;
    virtual void get_prop_kind(int index, Prop_kind_view& out) = 0;
    // Sets the spawn frame and the prop-initialisation subject, then fires the kind's triggers for
    // event -40.
    virtual void fire_prop_init(int kind_index, qorEntity& entity, const qorFrame& frame) = 0;
    virtual int network_role() = 0; // 0 single player
    virtual int particle_kind_count() = 0;
    virtual void get_particle_kind(int index, Particle_kind_view& out) = 0;
    // A line for the program's debug text stream.
    virtual void debug_text(const char* line) = 0;
    // Writes qor_config.txt with scene_options as they are now: the shadow set-up lowers the map
    // quality and switches shadows off at run time.
    virtual void save_options() = 0;
};

// No module: no prop or particle kinds, no triggers, single player; no debug text, no options file.
class Null_scene_host : public Scene_host {
  public:
    int prop_kind_count() override { return 0; }
    void get_prop_kind(int, Prop_kind_view&) override {}
    void fire_prop_init(int, qorEntity&, const qorFrame&) override {}
    int network_role() override { return 0; }
    int particle_kind_count() override { return 0; }
    void get_particle_kind(int, Particle_kind_view&) override {}
    void debug_text(const char*) override {}
    void save_options() override {}
};

Scene_host& scene_host();
// The provider lives at least as long as it is installed.
void set_scene_host(Scene_host& provider);
// The null provider back (tests).
void reset_scene_host();

// Installs a scene host for a scope, then puts back the one it found.
using Scoped_scene_host = Scoped_provider<Scene_host, scene_host, set_scene_host>;
