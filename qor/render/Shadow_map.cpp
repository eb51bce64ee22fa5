/*
 * Sizes the sun's depth map, aims its camera, copies the drawn map to memory and answers how much
 * sunlight reaches a point. The size must be chosen before create_material, which uses width and
 * height, and update_bounds must run before setup_camera, which uses the area's centre and size.
 * read_back fills the copy that read_texel and sun_visibility work from, and release drops it with
 * the targets.
 */
#include "qor/render/Shadow_map.h"

#include "platform/gfx/Gfx_textures.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

int realistic_shadows_on_plants = 1;
Shadow_map shadow_map;

int max_texture_side() {
    const int side = render_device_caps.max_texture_size;
    return side > 0 ? side : 8192;
}

void Shadow_map::choose_size(int shadowmap_quality, int max_texture_width, int max_texture_height) {
    int side = 1024;
    if (shadowmap_quality == 1) side = 2048;
    if (shadowmap_quality == 2) side = 4096;
    if (shadowmap_quality == 3) side = 8192;
    width = height = side;
    // If either side is too large, both take the device's limits: quality 3 on a 4096 x 4096
    // device gives 4096 x 4096.
    if (max_texture_width < width || max_texture_height < height) {
        width = max_texture_width;
        height = max_texture_height;
    }
}

void Shadow_map::create_material(bool depth_textures_supported) {
    // An existing target keeps its size. After a change of size it has to be released first, or
    // read_back rejects it for not matching width and height.
    if (material) return;
    const int format = depth_textures_supported ? platform::tf_r16f : platform::tf_r32f;
    material = resource_manager.acquire_render_target_material(width, height, format, 0);
    material->shader_name = "shadow_shader";
    material->resolve_shader();
    material->flags = shadow_material_flags;
    if (qorTexture* texture = material->textures[0]) {
        if (render_options.render_thread) texture->create_render_target();
        // The assignment replaces all flags, so this one bit is carried over by hand.
        texture->flags = shadow_texture_flags | (texture->flags & texture_of_rt_material);
    }
}

void Shadow_map::release() {
    readback_surface.clear();
    // clear alone would keep the memory, 64 MiB for a map of 4096 a side.
    readback_surface.shrink_to_fit();
    has_readback = false;
    if (depth_target) resource_manager.release_render_target(depth_target);
    depth_target = nullptr;
    if (material) {
        if (material->textures[0]) resource_manager.release_render_target(material->textures[0]);
        material->in_use = 0;
    }
    material = nullptr;
    static_shadows = false;
}

void Shadow_map::update_bounds() {
    if (!area) return;
    Shadow_area& a = *area;
    a.centre = a.minimum.add(a.maximum).scaled(0.5f);
    a.centre.w = 1.0f;
    a.transformed_centre = transform_point_by_frame(a.frame, a.centre);
    a.size = a.maximum.subtract(a.minimum);
}

void Shadow_map::setup_camera(int shadowmap_quality, int max_texture_width, int max_texture_height) {
    choose_size(shadowmap_quality, max_texture_width, max_texture_height);
    context.viewport = Render_viewport{0, 0, width, height, 0.0f, 1.0f};
    context.render_mask = sun_shadow_render_mask;
    if (!area) return;
    Shadow_area& a = *area;
    a.working_frame = a.frame;
    // Steps back from the centre against the light so that the near and far planes just enclose
    // the box. With size.z 100 the camera stands 70 back; near at 20 and far at 120 then lie 50
    // either side of the centre.
    a.working_frame.o = a.transformed_centre.subtract(a.light_direction.scaled(a.size.z * 0.5f + 20.0f));
    a.working_frame.o.w = 1.0f;
    qorCamera& camera = a.camera;
    camera.frame = a.working_frame;
    camera.perspective = 0;
    camera.near = 20.0f;
    camera.far = a.size.z + 20.0f;
    // Limits are relative to the centre, where the camera looks: a box from -100 to 300 gives -200
    // and 200.
    camera.left = a.minimum.x - a.centre.x;
    camera.right = a.maximum.x - a.centre.x;
    camera.bottom = a.minimum.y - a.centre.y;
    camera.top = a.maximum.y - a.centre.y;
    camera.update_frustum();
    context.camera = camera;
    context.render_to_depth = 1;
}

void Shadow_map::read_back() {
    if (!material || !material->textures[0]) return;
    qorTexture& texture = *material->textures[0];
    platform::Gfx_texture* device_texture = texture.first_frame();
    std::vector<float> values;
    int w = 0, h = 0;
    bool read = false;
    if (texture_device && device_texture) {
        const std::unique_ptr<platform::Gfx_surface> surface = device_texture->surface(0, 0);
        // The size check guarantees width x height values, which the indexing in read_texel relies
        // on. A failed read leaves an earlier copy in use.
        read = surface &&
               texture_device->read_back_floats(*surface, values, w, h) == platform::Gfx_status::ok &&
               w == width && h == height;
    }
    if (!read) {
        // Without a copy in memory nothing can use it: the plants fall back to the line-of-sight test.
        if (!has_readback) realistic_shadows_on_plants = 0;
        return;
    }
    // The device gives the rows bottom first; the map is read top first, as the sun's camera sees it.
    readback_surface.resize(values.size());
    for (int row = 0; row < h; ++row)
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(h - 1 - row) * w, w,
                    readback_surface.begin() + static_cast<std::ptrdiff_t>(row) * w);
    has_readback = true;
}

bool Shadow_map::read_texel(int x, int y, float& depth) const {
    if (!has_readback || width <= 0 || height <= 0) return false;
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    depth = readback_surface[static_cast<std::size_t>(y) * width + x];
    return true;
}

qorVector Shadow_map::to_area_coordinates(const qorVector& point) const {
    if (!area) return point;
    const qorVector local = area->frame.world_to_local(point).subtract(area->minimum);
    return {local.x / area->size.x, local.y / area->size.y, local.z / area->size.z, 1.0f};
}

// False means undecided, with the fraction left at 1. A point outside the map is decided, and
// fully lit.
bool Shadow_map::sun_visibility(const qorVector& point, float& fraction) const {
    fraction = 1.0f;
    if (!area || !effects_enabled || !has_readback) return false;
    const qorVector p = area->camera.project_to_unit(point);
    // Written as a negation so that a NaN coordinate also counts as outside.
    if (!(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f)) return true;
    const int cx = static_cast<int>(p.x * static_cast<float>(width));
    // Flipped because rows run top first. A p.y of 0 gives cy = height, which read_texel clamps to
    // the last row.
    const int cy = static_cast<int>((1.0f - p.y) * static_cast<float>(height));
    // The small bias keeps a surface from shadowing itself through rounding.
    const float compared = p.z - 0.001f;
    static constexpr struct {
        int dx, dy;
        float weight;
    } taps[9] = {{0, 0, 1.0f},  {-1, -1, 0.9f}, {1, -1, 0.9f}, {-1, 1, 0.9f}, {1, 1, 0.9f},
                 {-2, 0, 0.7f}, {2, 0, 0.7f},   {0, -2, 0.7f}, {0, 2, 0.7f}};
    float sum = 0.0f;
    for (const auto& t : taps) {
        float depth = 0.0f;
        read_texel(cx + t.dx, cy + t.dy, depth);
        if (!(depth < compared)) sum += t.weight;
    }
    // Divides by the weights' total, 1 + 4 x 0.9 + 4 x 0.7 = 7.4. With only the centre texel
    // blocked the result is 6.4 / 7.4, about 0.86.
    fraction = sum * 0.13513514f;
    return true;
}
