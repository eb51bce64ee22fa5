#include "qor/scene/Sun_shadow.h"

#include "qor/core/Host_slot.h"
#include "qor/core/qorError.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorScene.h"

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"

#include <algorithm>

Sun_shadow_state sun_shadow;

SORV_HOST_SLOT(Sun_shadow_device, Null_sun_shadow_device, sun_shadow_device)

namespace {

Shadow_area sun_area;

bool depth_textures_sampled() {
    return false; // our GL layer reads the map back as colour
}

bool default_create_map_targets() {
    // The map is drawn with its own depth buffer: the back buffer's is the window's size.
    if (!shadow_map.depth_target)
        shadow_map.depth_target =
            resource_manager.acquire_depth_surface(shadow_map.width, shadow_map.height, platform::tf_d16, 0);
    shadow_map.create_material(depth_textures_sampled());
    qorTexture* texture = shadow_map.material ? shadow_map.material->textures[0] : nullptr;
    qorTexture* depth = shadow_map.depth_target;
    if (!texture || !depth) return false;
    if (!texture->first_frame()) texture->create_render_target();
    if (!depth->loaded) depth->create_render_target();
    return texture->first_frame() != nullptr && depth->loaded;
}

void choose_map_size() {
    shadow_map.choose_size(scene_options.shadowmap_quality, max_texture_side(), max_texture_side());
}

// Generated ground whose base layer has no ground kind (the marsh) adds no corner to the bounds: the
// sun's camera would cover nothing and every point would count as hidden. Its height grid stands in,
// each sample also raised by the tallest things that stand on the ground, so that they stay inside.
void take_ground_into_empty_bounds() {
    const qorScene* scene = sun_shadow.scene;
    if (!scene || !scene->terrain_height_grid || sun_shadow.bounds_min.x <= sun_shadow.bounds_max.x) return;
    constexpr float standing_height = 15.0f;
    const Terrain_height_grid& grid = *scene->terrain_height_grid;
    for (int column = 0; column <= grid.columns && column < static_cast<int>(grid.samples.size()); ++column)
        for (int row = 0; row <= grid.rows && row < static_cast<int>(grid.samples[column].size()); ++row) {
            const qorVector p{grid.origin_x + static_cast<float>(column) * grid.cell_size,
                              grid.origin_y + static_cast<float>(row) * grid.cell_size,
                              grid.height(column, row), 1.0f};
            shadow_add_point_to_bounds(p);
            shadow_add_point_to_bounds({p.x, p.y, p.z + standing_height, 1.0f});
        }
}

void clear_view_shadow() {
    if (!sun_shadow.scene) return;
    sun_shadow.scene->view_settings.shadow_texture = nullptr;
    sun_shadow.scene->view_settings.shadows_enabled = 0;
}

} // namespace

void reset_sun_shadow() {
    sun_shadow = Sun_shadow_state{};
    sun_area = Shadow_area{};
}

void compute_sun_shadow_frame(const qorScene& scene, qorFrame& frame, qorVector& colour) {
    qorVector d;
    scene.get_light_at({0.0f, 0.0f, 0.0f, 1.0f}, d, colour);
    if (d.z > -0.1f) d.z = -0.1f;
    frame.z_axis = d.scaled(-1.0f);
    frame.z_axis.w = 0.0f;
    frame.y_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    frame.x_axis = cross_product(frame.y_axis, frame.z_axis);
    frame.x_axis.normalize();
    frame.y_axis = cross_product(frame.z_axis, frame.x_axis);
    frame.y_axis.normalize();
}

void shadow_reset_bounds(qorScene& scene) {
    sun_shadow.scene = &scene;
    // A set-up starts here: the frames that settle a new scene before its set-up ends must not start
    // another.
    mark_shadow_state_current();
    sun_shadow.bounds_min = {10000.0f, 10000.0f, 10000.0f, 0.0f};
    sun_shadow.bounds_max = {-10000.0f, -10000.0f, -10000.0f, 0.0f};
    sun_shadow.scale = {1.0f, 1.0f, 1.0f, 0.0f};
    sun_shadow.zero[0] = sun_shadow.zero[1] = qorVector{};
    compute_sun_shadow_frame(scene, sun_shadow.frame, sun_shadow.colour);
    sun_shadow.frame.o = {0.0f, 0.0f, 0.0f, 1.0f};
    if (sun_shadow.applied_quality != scene_options.shadowmap_quality) {
        shadow_map.release();
        sun_shadow.applied_quality = scene_options.shadowmap_quality;
    }
    // The renderer's shadow camera covers the same box.
    sun_area.frame = sun_shadow.frame;
    sun_area.light_direction = sun_shadow.frame.z_axis.scaled(-1.0f);
    sun_area.minimum = sun_shadow.bounds_min;
    sun_area.maximum = sun_shadow.bounds_max;
    shadow_map.area = &sun_area;
}

void shadow_add_point_to_bounds(const qorVector& point) {
    const qorVector p = sun_shadow.frame.world_to_local({point.x, point.y, point.z, 1.0f});
    qorVector& lo = sun_shadow.bounds_min;
    qorVector& hi = sun_shadow.bounds_max;
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
    hi.z = std::max(hi.z, p.z);
    sun_area.minimum = lo;
    sun_area.maximum = hi;
}

bool shadow_map_size_outdated() {
    const qorTexture* texture = shadow_map.material ? shadow_map.material->textures[0] : nullptr;
    if (!texture) return false;
    const int width = shadow_map.width, height = shadow_map.height;
    choose_map_size();
    const bool outdated = texture->width != shadow_map.width || texture->height != shadow_map.height;
    shadow_map.width = width;
    shadow_map.height = height;
    return outdated;
}

bool shadow_create_resources() {
    if (shadow_map_size_outdated()) shadow_map.release();
    choose_map_size();
    if (!scene_options.enable_environment_shadows) return true;
    Sun_shadow_device& device = sun_shadow_device();
    for (;;) {
        resource_manager.destroy_unused_render_targets(false);
        if (device.create_map_targets()) break;
        if (scene_options.shadowmap_quality <= 0) {
            scene_options.enable_environment_shadows = 0;
            shadow_map.release();
            clear_view_shadow();
            // Off for this session only: the file keeps the user's choice.
            post_warning_line("Unable to create shadowmap resources, shadows are disabled ");
            return false;
        }
        --scene_options.shadowmap_quality;
        shadow_map.release();
        choose_map_size();
        set_shadow_map_size_parameters(); // the shaders sample the smaller map
        scene_host().save_options();
    }
    take_ground_into_empty_bounds();
    shadow_map.update_bounds();
    shadow_map.setup_camera(scene_options.shadowmap_quality, max_texture_side(), max_texture_side());
    Render_context& context = shadow_map.context;
    context.target_colour = shadow_map.material ? shadow_map.material->textures[0] : nullptr;
    context.target_depth = shadow_map.depth_target;
    // Cleared to the far end: where nothing stands the sun reaches everything.
    context.clear_colour = 0xFFFFFFFFu;
    if (qorScene* scene = sun_shadow.scene) {
        // The main view projects its points into the map with the same camera.
        if (shadow_map.area) scene->view_settings.shadow_camera = shadow_map.area->camera;
        // Warm-up: every entity once into the map, in four slices.
        const float lod = scene->lod_distance_factor;
        scene->lod_distance_factor = 1000000.0f;
        for (int i = 0; i < 4; ++i) {
            context.flags = i == 0 ? 0x301u : 0x1u;
            // Drawn here on its own, never listed in the frame being built.
            context.added = 1;
            scene->render_subset(context, i, 4);
            if (scene_options.use_ondemand_textures) {
                scene->request_entity_textures();
                wait_for_texture_loader(1);
            }
            if (device.draws_contexts()) device.render_context(context);
            context.reset_after_frame();
        }
        scene->lod_distance_factor = lod;
        // A texture made anew (its counter back to 0) has lost the picture: the map is drawn again.
        if (device.draws_contexts() && context.target_colour) {
            ++context.target_colour->rendered;
            shadow_map.static_shadows = true;
        }
    }
    return true;
}

void draw_shadow_context(Render_context& context) {
    graphics_frame.render_frame(&context);
}

bool Null_sun_shadow_device::create_map_targets() {
    return default_create_map_targets();
}

void Drawing_sun_shadow_device::render_context(Render_context& context) {
    draw_shadow_context(context);
}

qorMaterial* Drawing_sun_shadow_device::create_fallback_material(int width, int height) {
    return create_cleared_shadow_material(width, height);
}

qorMaterial* create_cleared_shadow_material(int width, int height) {
    qorMaterial* material =
        resource_manager.acquire_render_target_material(width, height, platform::tf_a8r8g8b8, 0);
    if (!material) return nullptr;
    material->shader_name = "shadow_shader";
    material->resolve_shader();
    material->flags = shadow_material_flags;
    qorTexture* texture = material->textures[0];
    if (!texture) return material;
    texture->flags = shadow_texture_flags | (texture->flags & texture_of_rt_material);
    if (!texture->loaded) texture->create_render_target();
    if (!texture->loaded) return material;
    // Nothing is shadowed without effects: the overlay that shows the map shows nothing.
    qorTexture* depth = resource_manager.acquire_depth_surface(width, height, platform::tf_d16, 0);
    if (depth && !depth->loaded) depth->create_render_target();
    Render_context context;
    context.viewport = Render_viewport{0, 0, width, height, 0.0f, 1.0f};
    context.flags = 0x301u;
    context.clear_colour = 0;
    context.target_colour = texture;
    context.target_depth = depth;
    graphics_frame.render_frame(&context);
    if (depth) resource_manager.release_render_target(depth);
    return material;
}

void shadow_prepare_fallback_texture() {
    if (sun_shadow.fallback_material || !scene_options.enable_environment_shadows) return;
    sun_shadow.fallback_material =
        sun_shadow_device().create_fallback_material(shadow_map.width, shadow_map.height);
}

void shadow_bind_shadow_texture() {
    qorScene* scene = sun_shadow.scene;
    if (!scene || !effects_enabled || !shadow_map.material) return;
    qorTexture* texture = shadow_map.material->textures[0];
    scene->view_settings.shadow_texture = texture;
    if (!texture || !texture->first_frame()) {
        shadow_map.release();
        scene->view_settings.shadow_texture = nullptr;
    }
    scene->view_settings.shadows_enabled = 1;
}

float shadow_is_point_lit(const qorVector& point) {
    float light = 1.0f;
    if (!effects_enabled || !shadow_map.has_readback || !shadow_map.area) return light;
    const qorVector p = shadow_map.area->camera.project_to_unit(point);
    if (!(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f)) return light;
    float depth = 0.0f;
    const int x = static_cast<int>(p.x * static_cast<float>(shadow_map.width));
    const int y = static_cast<int>((1.0f - p.y) * static_cast<float>(shadow_map.height));
    if (shadow_map.read_texel(x, y, depth) && !(p.z - 0.001f < depth)) light = 0.0f;
    return light;
}

int shadow_global_version() {
    // Below 0 the shaders take it as 0; held there, it can never match the -1 that asks for a set-up.
    return std::max(render_options.shader_quality, 0);
}

bool shadow_map_drawn() {
    const qorTexture* texture = shadow_map.material ? shadow_map.material->textures[0] : nullptr;
    return texture && texture->loaded && texture->rendered > 0;
}

bool shadow_state_is_stale(const qorScene* scene) {
    if (!scene || scene != sun_shadow.scene) return false;
    if (sun_shadow.cached_state.version != shadow_global_version()) return true;
    // The device made the map's texture anew (its picture is gone): it is drawn again.
    return effects_enabled && scene_options.enable_environment_shadows &&
           sun_shadow_device().draws_contexts() && shadow_map.material && !shadow_map_drawn();
}

void mark_shadow_state_current() {
    sun_shadow.cached_state.version = shadow_global_version();
}

void invalidate_shadow_state() {
    if (sun_shadow.scene) sun_shadow.cached_state.version = -1;
}

void shadow_setup() {
    // A set-up that gives up still counts: the next one would give up again.
    mark_shadow_state_current();
    choose_map_size();
    sun_shadow.flags = sun_shadow_render_mask;
    if (effects_enabled) {
        if (!shadow_create_resources()) return;
    } else {
        shadow_prepare_fallback_texture();
    }
    shadow_bind_shadow_texture();
    if (scene_options.realistic_shadows_on_plants == 1) {
        if (effects_enabled && !depth_textures_sampled())
            shadow_map.read_back();
        else
            scene_options.realistic_shadows_on_plants = 0;
    }
}

void shadow_setup_locked() {
    if (!render_options.render_thread) {
        shadow_setup();
        return;
    }
    // Lock order: the device before the list; the caller holds the list.
    Render_host& host = render_host();
    host.unlock(Render_lock::render_list);
    const bool device = host.lock(Render_lock::device);
    host.lock(Render_lock::render_list);
    shadow_setup();
    if (device) host.unlock(Render_lock::device);
}

qorMaterial* shadow_overlay_material() {
    return sun_shadow.fallback_material ? sun_shadow.fallback_material : shadow_map.material;
}
