// One view drawn in a frame: camera, viewport, targets, colours and lights, the scene shown and the
// draw items game code adds during the frame. Owners construct a context once and reuse it.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorMaterial;
class qorMesh;
class qorScene;
class qorTexture;
struct Draw_item;
struct Scene_light;

struct Render_viewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float min_depth = 0.0f;
    float max_depth = 1.0f;
};

// Fog, water and shadow values of a scene that every context showing it reads.
struct Scene_view_settings {
    float view_distance = 1000.0f;
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    std::uint32_t fog_colour = 0x00384878;
    std::int32_t fog_enabled = 0;
    float fog_density = 0.1f;
    float underwater_fog_start = 0.0f;
    float underwater_fog_end = 0.0f;
    std::uint32_t underwater_fog_colour = 0;
    float water_level = -10000000.0f;
    float underwater_fog_density = 0.1f;
    std::int32_t shadows_enabled = 0;
    qorTexture* shadow_texture = nullptr; // the outdoor shadow map
    qorCamera shadow_camera;
    qorFrame frames[2]; // identity
};

// Context flags.
constexpr std::uint32_t context_no_sort = 0x1;
constexpr std::uint32_t context_clear_colour = 0x100;
constexpr std::uint32_t context_clear_depth = 0x200;
constexpr std::uint32_t context_draw_last = 0x1000;
constexpr std::uint32_t context_no_animated_depth = 0x4000;

class Render_context {
  public:
    qorTexture* colour_texture = nullptr; // own colour target of a post-effect context
    qorTexture* depth_texture = nullptr;  // R16F depth for depth effects
    qorTexture* msaa_depth_texture = nullptr;
    qorTexture* msaa_colour_texture = nullptr;
    std::vector<int> postfx_chain;       // the graphics manager's passes, in running order
    qorTexture* target_colour = nullptr; // none: the back buffer
    qorTexture* reflection_texture = nullptr;
    qorTexture* target_depth = nullptr; // none: the default depth buffer
    std::int32_t cube_face = -1;
    std::uint8_t post_effects = 0;
    Render_context* reflection_source = nullptr;
    float dof_range = 0.0f; // within 0.0001 of 0: no depth of field
    float dof_focus = 0.0f;
    void* owner_data = nullptr;
    Render_viewport viewport;
    Render_viewport clear_viewport;
    qorCamera camera;
    std::uint8_t fixed_lighting = 0;
    std::uint8_t clip_plane_enabled = 0;
    std::uint8_t render_to_depth = 0;
    std::uint8_t render_to_light_depth = 0;
    std::int32_t character_shadow = 0;
    std::uint8_t mirrored = 0;
    std::uint8_t underwater_inverted = 0;
    std::uint8_t full_scene = 0;
    float clip_plane[4] = {};
    qorVector ambient_colour{1.0f, 1.0f, 1.0f, 1.0f};
    qorVector ground_ambient_colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t flags = 0;
    std::uint32_t clear_colour = 0;
    std::vector<Scene_light*> lights; // the first, when directional, is the sun
    std::uint8_t added = 0;
    std::uint8_t use_clear_viewport = 0;
    std::uint32_t render_mask = 1;
    std::uint8_t enabled = 1;
    std::uint8_t fade_flora = 1;
    Scene_view_settings* view_settings = nullptr;
    std::vector<Draw_item*> visible_items;
    qorScene* scene = nullptr;
    // Meshes the context owns for one frame (batches, particle quads); their geometry is cleared
    // after the frame unless keep_temporary_meshes is set.
    std::vector<qorMesh*> temporary_meshes;
    float sun_visibility = 0.0f;
    std::uint32_t keep_temporary_meshes = 0;
    // Small meshes with batching materials are merged into the temporary meshes.
    std::uint8_t allow_batching = 1;
    // Snapshot copies only: the context copied, and the reflection source's camera matrices.
    Render_context* source = nullptr;
    qorMatrix4 reflection_projection;
    qorMatrix4 reflection_view;
    // The mirrored view a scene pass makes for a water reflection, kept from frame to frame; with
    // keep_nested set its owner frees it, not release_resources.
    std::unique_ptr<Render_context> nested_context;
    std::uint8_t keep_nested = 0;

    Render_context();
    ~Render_context(); // deletes the temporary meshes
    Render_context(const Render_context&) = delete;
    Render_context& operator=(const Render_context&) = delete;

    void reset();
    void reset_after_frame();
    // The snapshot copy the graphics manager draws from.
    void copy_for_frame(const Render_context& from);
    // Gives the context's own targets back to the render-target pool.
    void release_render_targets();
    // Everything the context holds for later frames: its reflection texture and nested context
    // (unless kept), its meshes and targets. With threaded rendering the caller holds the frame lock.
    void release_resources();
    // Queues the on-demand textures of the visible items' materials; answers how many.
    int load_ondemand_textures(bool diffuse_only);
    // The temporary mesh that batches meshes of this material, made on first use.
    qorMesh* batch_mesh_for(qorMaterial* material);
};

// Where a rendered mesh goes: the graphics frame, once it is installed as the renderer.
class Draw_item_sink {
  public:
    virtual ~Draw_item_sink() = default;
    virtual void add_draw_item(Render_context& context, qorMesh* mesh) = 0;
};

// No renderer: nothing is queued.
class No_draw_item_sink : public Draw_item_sink {
  public:
    void add_draw_item(Render_context&, qorMesh*) override {}
};

Draw_item_sink& draw_item_sink();
// The sink lives at least as long as it is installed.
void set_draw_item_sink(Draw_item_sink& sink);
// No renderer again (tests).
void reset_draw_item_sink();

// Installs a sink for a scope, then puts back the one it found.
using Scoped_draw_item_sink = Scoped_provider<Draw_item_sink, draw_item_sink, set_draw_item_sink>;

// A rendered mesh to the installed sink.
void add_draw_item(Render_context& context, qorMesh* mesh);
