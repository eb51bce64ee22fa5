// Tableaus: module materials whose texture a module script draws into a render target the first time
// a mesh with that material is drawn (banners, heraldry, portraits). The scene the script fills
// belongs to the scene library, which reaches this file through tableau_scene_hooks.
#pragma once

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

// The tableau scene, owned by the scene library; a null entry skips that step.
struct Tableau_scene_hooks {
    // A temporary scene (qorScene::construct_default), appended to the tableau scene list.
    void* (*create_scene)() = nullptr;
    // Clear colour 0, tableau ambient (1, 1, 1), no-depth switch cleared, the scene emptied; answers
    // the scene's camera, which render_tableau then sets up.
    qorCamera* (*prepare_scene)(void* scene) = nullptr;
    // Runs the tableau's module script with the key as its parameter; it fills the scene.
    void (*run_script)(void* scene, int tableau_index, int key) = nullptr;
    // The context takes the scene's camera, clear colour, view settings, scene and lights; the
    // scene's ambient colours become the tableau ambient; its entities are updated once. Answers the
    // no-depth switch as the script left it.
    bool (*fill_context)(void* scene, Render_context& context) = nullptr;
    void (*render_scene)(void* scene, Render_context& context) = nullptr;
    // Deletes the scene and takes it off the tableau scene list.
    void (*delete_scene)(void* scene) = nullptr;
    // Releases the context's textures, nested context and meshes.
    void (*release_context)(Render_context& context) = nullptr;
};
extern Tableau_scene_hooks tableau_scene_hooks;

// Draws a tableau instance into its render target (mip levels made after). Does nothing for a
// material that is not a tableau instance or whose texture has been drawn.
void render_tableau(qorMaterial& material);
constexpr int tableau_render_mask = 0x2000;
constexpr int tableau_max_render_tries = 20;
