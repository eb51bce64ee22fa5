// How render-to-texture views (tableaus) make and draw a scene: the scene library fills these when
// it is linked; unset, there is no scene to draw.
#pragma once

class Render_context;
class qorScene;

struct Scene_render_hooks {
    // The default scene of render-to-texture views, owned by the caller until destroy_scene.
    qorScene* (*create_scene)() = nullptr;
    void (*destroy_scene)(qorScene* scene) = nullptr;
    void (*render_scene)(qorScene& scene, Render_context& context, bool allow_reflections) = nullptr;
};
extern Scene_render_hooks scene_render_hooks;
