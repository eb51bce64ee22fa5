// Tableaus: module materials whose texture a module script draws into a render target the first time
// a mesh with that material is drawn (banners, heraldry, portraits). The scene the script fills
// belongs to the program's tableaus, which this file reaches through their Tableau_scenes provider.
#pragma once

#include "qor/core/Scoped_provider.h"

#include <cstdint>

class qorCamera;
class qorMaterial;
class Render_context;

// The size a tableau is drawn at for the texture_detail option: 60 or more the requested size, below
// 25 a quarter, else a half.
void tableau_actual_size(int requested_width, int requested_height, int texture_detail, int& width,
                         int& height);

// A rendered instance of a tableau for one key: a render-target material of that size (A8R8G8B8 with
// its mip levels made automatically) whose diffuse slot is the target; with a base material it takes
// over its shader, flags (+ 0x20000000), name, colours and texture slots 1-4. The material records
// the tableau index and the key.
qorMaterial* create_tableau_instance(int width, int height, const qorMaterial* base, int tableau_index,
                                     int key);
constexpr std::int32_t tableau_instance_flag = 0x20000000;

// The tableau scene, owned by the program's tableaus, whose module scripts fill it. The program
// installs its provider at start-up; the null one has no scene and skips every step.
class Tableau_scenes {
  public:
    virtual ~Tableau_scenes() = default;
    // A temporary scene (qorScene::construct_default), appended to the tableau scene list.
    virtual void* create_scene() = 0;
    // Clear colour 0, tableau ambient (1, 1, 1), no-depth switch cleared, the scene emptied; answers
    // the scene's camera, which render_tableau then sets up.
    virtual qorCamera* prepare_scene(void* scene) = 0;
    // Runs the tableau's module script with the key as its parameter; it fills the scene.
    virtual void run_script(void* scene, int tableau_index, int key) = 0;
    // The context takes the scene's camera, clear colour, view settings, scene and lights; the
    // scene's ambient colours become the tableau ambient; its entities are updated once. Answers the
    // no-depth switch as the script left it.
    virtual bool fill_context(void* scene, Render_context& context) = 0;
    virtual void render_scene(void* scene, Render_context& context) = 0;
    // Deletes the scene and takes it off the tableau scene list.
    virtual void delete_scene(void* scene) = 0;
    // Releases the context's textures, nested context and meshes.
    virtual void release_context(Render_context& context) = 0;
};

class Null_tableau_scenes : public Tableau_scenes {
  public:
    void* create_scene() override { return nullptr; }
    qorCamera* prepare_scene(void*) override { return nullptr; }
    void run_script(void*, int, int) override {}
    bool fill_context(void*, Render_context&) override { return false; }
    void render_scene(void*, Render_context&) override {}
    void delete_scene(void*) override {}
    void release_context(Render_context&) override {}
};

Tableau_scenes& tableau_scenes();
// The provider lives at least as long as it is installed.
void set_tableau_scenes(Tableau_scenes& provider);
// The null provider back (tests).
void reset_tableau_scenes();
// Installs a tableau scene provider for a scope, then puts back the one it found.
using Scoped_tableau_scenes = Scoped_provider<Tableau_scenes, tableau_scenes, set_tableau_scenes>;

// Draws a tableau instance into its render target (mip levels made after). Does nothing for a
// material that is not a tableau instance or whose texture has been drawn.
void render_tableau(qorMaterial& material);
constexpr int tableau_render_mask = 0x2000;
constexpr int tableau_max_render_tries = 20;
