/*
 * Draws small scenes, the tableaux, into textures that materials then show.
 * create_tableau_instance takes a pooled render-target material and stores in it which tableau to
 * draw and with what key. render_tableau later builds the scene through the Tableau_scenes
 * provider, draws it into slot 0 and counts the draw in the texture's rendered field. That count
 * stops further draws until a new instance or a newly created target sets it back to 0.
 */
#include "qor/render/Render_to_texture.h"

#include "platform/gfx/Gfx_textures.h"
#include "qor/core/Host_slot.h"
#include "qor/core/qorError.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorCamera.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <mutex>

SORV_HOST_SLOT(Tableau_scenes, Null_tableau_scenes, tableau_scenes)

void tableau_actual_size(int requested_width, int requested_height, int texture_detail, int& width,
                         int& height) {
    // Full size from 60 up, half from 25 to 59, a quarter below. At the default detail of 50, a
    // request for 512 by 256 gives 256 by 128; at 20 it gives 128 by 64.
    if (texture_detail >= 60) {
        width = requested_width;
        height = requested_height;
    } else if (texture_detail < 25) {
        width = requested_width / 4;
        height = requested_height / 4;
    } else {
        width = requested_width / 2;
        height = requested_height / 2;
    }
}

qorMaterial* create_tableau_instance(int width, int height, const qorMaterial* base, int tableau_index,
                                     int key) {
    qorMaterial* material =
        resource_manager.acquire_render_target_material(width, height, platform::tf_a8r8g8b8, 1);
    material->reference_count = 0;
    material->rendered_texture_index = tableau_index;
    material->reserved_a = key;
    // The pooled target may still hold another tableau's picture; 0 makes render_tableau draw over
    // it.
    if (material->textures[0]) material->textures[0]->rendered = 0;
    if (base) {
        material->shader = base->shader;
        material->shader_name = base->shader_name;
        // The flag is added and not or-ed in, so base must not carry it already.
        material->flags = base->flags + tableau_instance_flag;
        material->name = base->name;
        material->specular_red = base->specular_red;
        material->specular_green = base->specular_green;
        material->specular_blue = base->specular_blue;
        material->reserved_float = base->reserved_float;
        material->specular_power = base->specular_power;
        // Starts at 1 because slot 0 holds the render target; the other textures are shared with
        // base.
        for (int slot = 1; slot <= 4 && slot < material_texture_slots; ++slot)
            material->textures[slot] = base->textures[slot];
    }
    return material;
}

namespace {

// Holds the device lock for the draw, taken before the list lock as everywhere: the caller's list lock
// is given up, the device lock taken and the list lock taken back.
class Device_lock_for_draw {
  public:
    Device_lock_for_draw() {
        // The caller must hold the list lock here. Waiting for the device lock while keeping it
        // could deadlock with a thread that holds the device and wants the list.
        render_host().unlock(Render_lock::render_list);
        device_held_ = render_host().lock(Render_lock::device);
        render_host().lock(Render_lock::render_list);
    }
    ~Device_lock_for_draw() {
        // Only the device lock is given back; the list lock stays with the caller, as on entry.
        if (device_held_) render_host().unlock(Render_lock::device);
    }
    Device_lock_for_draw(const Device_lock_for_draw&) = delete;
    Device_lock_for_draw& operator=(const Device_lock_for_draw&) = delete;

  private:
    bool device_held_ = false;
};

} // namespace

void render_tableau(qorMaterial& material) {
    qorTexture* texture = material.textures[0];
    if (material.rendered_texture_index < 0 || !texture || texture->rendered > 0) return;
    Tableau_scenes& h = tableau_scenes();
    const bool threaded = render_options.render_thread != 0;
    if (!texture->loaded) texture->create_render_target();
    // With a render thread a failure here is not final: creation is tried again below under the
    // device lock.
    if (!texture->loaded && !threaded) return;

    void* scene = h.create_scene();
    Render_context context;
    context.render_mask = tableau_render_mask;
    context.viewport = Render_viewport{0, 0, texture->width, texture->height, 0.0f, 1.0f};
    context.clear_viewport = context.viewport;
    context.use_clear_viewport = 1;
    context.flags = context_clear_colour | context_clear_depth;

    if (qorCamera* camera = h.prepare_scene(scene)) {
        // A flat projection 1 wide and 0.75 high, so the view is 4:3 whatever the target's
        // proportions.
        camera->perspective = 0;
        camera->left = -0.5f;
        camera->right = 0.5f;
        camera->bottom = -0.375f;
        camera->top = 0.375f;
        camera->near = 0.0f;
        camera->far = 501.0f;
        camera->frame = qorFrame{};
        camera->frame.o = qorVector{0.0f, 0.0f, 400.0f, 1.0f};
        // Comes after the fields above because the frustum is worked out from them.
        camera->update_frustum();
    }
    h.run_script(scene, material.rendered_texture_index, material.reserved_a);
    if (h.fill_context(scene, context)) context.character_shadow = 1;

    {
        Device_lock_for_draw device_lock;
        if (threaded && !texture->loaded) texture->create_render_target();
        // The depth target: at least 512 a side.
        qorTexture* depth = resource_manager.acquire_depth_surface(
            std::max(512, texture->width), std::max(512, texture->height), platform::tf_d16, 0);
        // Acquiring may only have queued the creation, and the surface is needed now. Thanks to
        // the minimum, tableaux of 128 by 128 and 256 by 256 ask for the same 512 by 512 surface
        // and can share one from the pool.
        if (depth && !depth->loaded) depth->create_render_target();
        context.target_colour = texture;
        context.target_depth = depth;
        if (texture->loaded) {
            h.render_scene(scene, context);
            if (render_options.use_ondemand_textures && context.load_ondemand_textures(false) > 0) {
                {
                    // The queue lock covers only the loading of files and is released before the
                    // textures are created.
                    std::lock_guard<std::recursive_mutex> queued(resource_manager.queue_lock);
                    load_pending_texture_files(10);
                }
                create_ready_textures(10);
            }
            for (int tries = 0; tries < tableau_max_render_tries; ++tries)
                if (graphics_frame.render_frame(&context)) break;
            // Counted even when no try succeeded, so a failing tableau is not drawn again at each
            // call.
            ++texture->rendered;
            // Mipmaps are made from the top level, so they have to wait until the picture is
            // drawn.
            if (texture->automatic_mipmaps && texture_device && texture->first_frame())
                texture_device->generate_mipmaps(*texture->first_frame());
        } else {
            show_warning("!mater->textures[qor_mtk_diffusemap]->valid");
        }
        if (depth) resource_manager.release_render_target(depth);
    }
    // The device lock has been given back by now; it covers the drawing and not the clean-up.
    if (scene) h.delete_scene(scene);
    h.release_context(context);
}
