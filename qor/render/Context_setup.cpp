/*
 * Draws recorded views, with the effect files or with the fixed-function pipeline.
 * prepare_contexts does the work due ahead of drawing: sun visibility, flicker phases, post-effect
 * targets and temporary meshes. draw_frame_context then takes one view through begin_context
 * (viewport, clearing, culling, fog, fixed lights), the drawing of its items, the post-effect
 * passes and finally the screen tint. A snapshot may point to a source context, which holds what
 * outlives the snapshot, such as targets and the eased sun visibility. The methods share
 * render_device, the post-effect counters and the manager's record of the current material and
 * shader.
 */
#include "qor/render/Context_setup.h"

#include "platform/gfx/Gfx.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorNoise.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Frame_math.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <bit>
#include <cmath>

using namespace platform;

float render_frame_seconds = 0.0f;

namespace {

Gfx_render_device* gfx() {
    return render_device.device;
}

// count is in floats, not vectors: a matrix passes 16 and the point light arrays max_point_lights
// * 4. Without a loaded main_effect the call does nothing, so callers need no test of their own.
void set_vector(Effect_handle handle, const float* v, int count = 4) {
    if (main_effect) main_effect->set_floats(render_device.effect_handles[handle], v, count);
}

void set_texture(Effect_handle handle, const Gfx_texture* texture) {
    if (main_effect) main_effect->set_texture(render_device.effect_handles[handle], texture);
}

void set_matrix(Effect_handle handle, const qorMatrix4& m) {
    set_vector(handle, matrix_floats(m), 16);
}

// Render states travel as 32-bit integers, so a float state is handed over as its bit pattern, not
// converted: 1.0f goes out as 0x3F800000, not as 1.
std::uint32_t float_bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

void set_viewport(const Render_viewport& v) {
    if (!render_device.frame_device) return;
    Gfx_viewport g;
    g.x = v.x;
    g.y = v.y;
    g.width = std::max(v.width, 0);
    g.height = std::max(v.height, 0);
    g.min_z = v.min_depth;
    g.max_z = v.max_depth;
    render_device.frame_device->set_viewport(g);
}

// The remainder keeps the number small enough for a float to hold fine steps. 250000 ticks give
// 2.5, and the result falls back to 0 each time it would reach 10000, so users of it must bear
// that jump.
float seconds_of(std::int64_t ticks) {
    return static_cast<float>(ticks % 1000000000) / 100000.0f;
}

} // namespace

// ---- lights and sun

float reflection_factor_of(const qorVector& up_axis) {
    // Stays 0 until the square of the axis's z passes 0.56 (z about 0.75 either way), then rises
    // to 0.22 when the axis is vertical.
    return std::max(0.0f, 0.5f * up_axis.z * up_axis.z - 0.28f);
}

// A view without settings has no water level and counts as above water. underwater_inverted swaps
// which side of the level is under, and the host can still veto the answer.
bool camera_underwater(const Render_context& context) {
    const Scene_view_settings* view = context.view_settings;
    if (!view) return false;
    const bool below = context.camera.frame.o.z < view->water_level;
    const bool under = context.underwater_inverted ? !below : below;
    return under && render_host().underwater_allowed();
}

// A negative phase marks a light that has not drawn one yet. The number is drawn once and then
// kept, so lights with equal settings flicker out of step while each runs on smoothly.
void draw_flicker_phase(Scene_light& light) {
    if (light.flicker_phase < 0) light.flicker_phase = random_draw() % 1017;
}

// The phase and the mission clock together pick a point on the x axis of the noise, so the colour
// wanders with time. With a flicker_amount of 0.1 and a noise value of 0.2 the factor is 1 + 0.1 *
// 15 * 0.2 = 1.3. A light without flicker skips the noise altogether.
qorVector light_current_colour(const Scene_light& light) {
    const qorVector c = light.get_diffuse();
    if (light.flicker_amount == 0.0f) return {c.x, c.y, c.z, 1.0f};
    const float phase = static_cast<float>(std::max(light.flicker_phase, 0));
    const qorVector point{phase + seconds_of(Clocks[mission_clock]), 0.0f, 0.0f, 0.0f};
    const float n = turbulence_3d(light.flicker_scale, 0.6f, 3, false, point).x;
    const float k = 1.0f + light.flicker_amount * 15.0f * n;
    return {c.x * k, c.y * k, c.z * k, 1.0f};
}

// Moves the context's sun_visibility one step toward its goal, so the value has to survive from
// frame to frame. The shadow map's answer comes first; a line test through the scene is the
// fallback when the host cannot decide.
void update_sun_visibility(Render_context& context) {
    const qorVector eye = context.camera.frame.o;
    const qorVector d =
        context.lights.empty() ? qorVector{0.0f, 1.0f, 0.0f, 0.0f} : context.lights.front()->get_direction();
    const float dt = render_frame_seconds;
    float v = context.sun_visibility;
    float fraction = 1.0f;
    const bool decided = render_host().shadow_map_sun_visibility(eye, d, fraction);
    if (decided || !context.scene) {
        // With neither a shadow map answer nor a scene to test, the sun counts as fully lit.
        // Because the goal is twice the fraction and the result is clamped to 1, an eye at least
        // half lit ends at full visibility. For a fraction of 0.5 and a frame of 0.02 seconds, v
        // goes from 0 to 1 * 0.2 = 0.2.
        if (!decided) fraction = 1.0f;
        // Eased toward twice the lit fraction, ten times the gap a second: a frame of a tenth of a second
        // or more arrives, and none goes past. Past it, a long frame (a loaded machine) overshot, and a
        // half-lit eye's glare flipped between none and full from one frame to the next.
        v += (2.0f * fraction - v) * std::min(10.0f * dt, 1.0f);
    } else {
        // A point 500 units from the eye against the light's direction, that is, toward the sun.
        const qorVector far{eye.x - 500.0f * d.x, eye.y - 500.0f * d.y, eye.z - 500.0f * d.z, 1.0f};
        const bool clear = render_host().is_line_clear(context.scene, eye, far);
        // The line test knows only clear or blocked, so the value moves at a fixed rate: from 0 to
        // 1 takes 1 / 3.5, about 0.29 seconds, and the clamp below stops it there.
        v += (clear ? 3.5f : -3.5f) * dt;
    }
    context.sun_visibility = std::clamp(v, 0.0f, 1.0f);
}

// ---- per context

void qorGraphics_manager::begin_context(Render_context& snapshot) {
    const bool postfx_context =
        snapshot.post_effects && effects_enabled && (hdr_rendering || depth_effects_rendering);
    // Clearing acts within the current viewport, so a separate clear viewport has to be in force
    // before the clear and the view's own is put back after it. A view bound for the post effects
    // keeps the viewport it finds.
    if (!postfx_context)
        set_viewport(snapshot.use_clear_viewport ? snapshot.clear_viewport : snapshot.viewport);
    unsigned clear = 0;
    if (snapshot.flags & context_clear_colour) clear |= clear_target;
    if (snapshot.flags & context_clear_depth) clear |= clear_depth;
    if (clear && render_device.frame_device)
        render_device.frame_device->clear(clear, snapshot.clear_colour, 1.0f, 0);
    if (!postfx_context && snapshot.use_clear_viewport) set_viewport(snapshot.viewport);

    Gfx_render_device* device = gfx();
    if (!device) return;
    device->set_render_state(rs_multisample_antialias, snapshot.full_scene ? 1 : 0);
    // Only the fixed-function path takes its clip plane and transforms here. With effects,
    // draw_context_with_effects sends the matrices as parameters and first carries the plane into
    // clip space.
    if (!effects_enabled) {
        if (snapshot.clip_plane_enabled) {
            device->set_clip_plane(0, snapshot.clip_plane);
            device->set_render_state(rs_clip_plane_enable, 1);
        } else {
            device->set_render_state(rs_clip_plane_enable, 0);
        }
        device->set_transform(transform_projection, matrix_floats(snapshot.camera.projection_matrix()));
        render_device.set_transform_view(snapshot.camera.frame);
    }
    const bool left = snapshot.camera.left_handed;
    // Mirroring reverses the winding of triangles on the screen, so the culled side is the
    // opposite of the unmirrored case: clockwise instead of counter-clockwise for a left-handed
    // camera. Where D24S8 depth textures are offered, a mirrored view culls nothing.
    if (snapshot.mirrored)
        render_device.context_cull = render_device.d24s8_depth_textures ? cull_none
                                     : left                             ? cull_clockwise
                                                                        : cull_counter_clockwise;
    else
        render_device.context_cull = left ? cull_counter_clockwise : cull_clockwise;

    const Scene_view_settings* view = snapshot.view_settings;
    const bool fog = view && view->fog_enabled;
    render_device.set_fog_enabled(fog);
    if (fog) {
        // The same test picks the fog density in draw_context_with_effects, so colour, range and
        // density come from the same side of the water.
        const bool under = camera_underwater(snapshot);
        device->set_render_state(rs_fog_mode, fog_linear);
        device->set_render_state(rs_fog_colour, under ? view->underwater_fog_colour : view->fog_colour);
        device->set_render_state(rs_fog_start,
                                 float_bits(under ? view->underwater_fog_start : view->fog_start));
        device->set_render_state(rs_fog_end, float_bits(under ? view->underwater_fog_end : view->fog_end));
    }

    if (effects_enabled) return;
    if (!snapshot.lights.empty() && snapshot.fixed_lighting && frame_options.enable_lighting) {
        render_device.set_lighting(true);
        // Lights past the device's limit are dropped in list order, so those earlier in the list
        // win.
        const int n = std::min(static_cast<int>(snapshot.lights.size()), gfx_max_lights);
        bool directional = false;
        for (int i = 0; i < n; ++i) {
            const Scene_light& l = *snapshot.lights[static_cast<std::size_t>(i)];
            Gfx_light g;
            // 1 is a point light, 2 a spot light, 3 a directional one.
            g.type = l.kind == scene_light_point ? 1 : l.kind == scene_light_spot ? 2 : 3;
            for (int k = 0; k < 3; ++k) {
                g.diffuse[k] = l.diffuse[k];
                g.specular[k] = l.specular[k];
                g.position[k] = l.position[k];
                g.direction[k] = l.direction[k];
                g.attenuation[k] = l.attenuation[k];
            }
            g.diffuse[3] = g.specular[3] = 1.0f;
            g.range = l.range;
            g.theta = l.theta;
            g.phi = l.phi;
            g.falloff = 1.0f;
            // The ambient colour rides on the first directional light alone; each further light
            // carrying it would add it to the picture again.
            if (l.kind == scene_light_directional && !directional) {
                directional = true;
                g.ambient[0] = snapshot.ambient_colour.x;
                g.ambient[1] = snapshot.ambient_colour.y;
                g.ambient[2] = snapshot.ambient_colour.z;
                g.ambient[3] = 1.0f;
            }
            device->set_light(i, g);
        }
        int count = n;
        // No directional light was there to carry the ambient colour, so a black one is added for
        // it, provided a slot is left. It adds no diffuse or specular light.
        if (!directional && count < gfx_max_lights) {
            Gfx_light g;
            g.type = 3;
            for (int k = 0; k < 4; ++k)
                g.diffuse[k] = g.specular[k] = 0.0f;
            g.ambient[0] = snapshot.ambient_colour.x;
            g.ambient[1] = snapshot.ambient_colour.y;
            g.ambient[2] = snapshot.ambient_colour.z;
            g.ambient[3] = 1.0f;
            g.position[0] = 1000000.0f;
            g.direction[0] = -1.0f;
            g.range = 1000000.0f;
            device->set_light(count++, g);
        }
        for (int i = 0; i < count; ++i) {
            // The device and render_device's own record of the light have to change together.
            device->enable_light(i, true);
            render_device.light_enabled[i] = 1;
        }
    } else {
        // Lighting may have been asked for and still end up off, for want of lights or through the
        // option. Clearing the flag tells later readers of the snapshot what really holds.
        snapshot.fixed_lighting = 0;
        render_device.set_lighting(false);
    }
}

// Sets the states and parameters of the whole view first, then lays down depth if asked, then
// draws the items in colour. depth_prepass asks for the early-Z pass; depth_texture_pass asks that
// its depth land in a texture the main effect can read. Nothing is drawn without a device and a
// loaded main_effect.
void qorGraphics_manager::draw_context_with_effects(Render_context& snapshot, bool depth_prepass,
                                                    bool depth_texture_pass) {
    Gfx_render_device* device = gfx();
    if (!device || !main_effect) return;
    // Holds the depth texture and depth target used below; a snapshot without a source is its own.
    const Render_context& source = snapshot.source ? *snapshot.source : snapshot;
    const Scene_view_settings* view = snapshot.view_settings;
    const bool special =
        snapshot.character_shadow || snapshot.render_to_depth || snapshot.render_to_light_depth;
    // The sun's shadows need its map: without one set for this context the shadow techniques would
    // read an unbound unit through a matrix left from another frame (or never set), and pay for it at
    // every pixel.
    bool sun_shadows = false, sun_map_set = false;
    // Shadow and depth views take no light, sun or fog parameters, so sun_shadows stays false for
    // them and their items are drawn without sun shadows.
    if (special) {
        if (snapshot.character_shadow) {
            render_device.apply_depth_block(false, false);
            render_device.apply_blend_block(0);
        } else if (snapshot.render_to_depth) {
            render_device.apply_depth_block(true, true);
            render_device.apply_blend_block(1);
        }
        render_device.set_alpha_test_mode(0);
        render_device.set_fog_enabled(false);
    } else {
        const float factor = reflection_factor_of(snapshot.camera.frame.y_axis);
        main_effect->set_float(render_device.effect_handles[eh_reflection_factor], factor);
        if (view) {
            if (camera_underwater(snapshot)) {
                render_device.set_fog_density(view->underwater_fog_density);
            } else {
                render_device.set_fog_enabled(true);
                render_device.set_fog_density(view->fog_density);
            }
        }
        // Lights: the first is the sun when directional; point lights come from the second on.
        float sky_colour[4] = {0, 0, 0, 0};
        float sky_direction[4] = {0, 0, -1, 0};
        // Starts slightly above zero so that the division by the largest sum below stays defined
        // when the lights are black.
        float sum[4] = {0.01f, 0.01f, 0.01f, 0.0f};
        float positions[max_point_lights * 4] = {};
        float colours[max_point_lights * 4] = {};
        int taken = 0;
        bool sky_found = false;
        for (std::size_t i = 1; i < snapshot.lights.size(); ++i) {
            const Scene_light& l = *snapshot.lights[i];
            // The first directional light after the sun's place is the sky light and stays out of
            // the sum. A second directional one is no longer caught here and is added to the sum
            // like the others.
            if (l.kind == scene_light_directional && !sky_found) {
                sky_found = true;
                for (int k = 0; k < 3; ++k) {
                    sky_colour[k] = l.diffuse[k];
                    sky_direction[k] = l.direction[k];
                }
                sky_colour[3] = 1.0f;
                continue;
            }
            // Spot lights and point lights beyond max_point_lights are counted here too, although
            // they get no place in the arrays.
            for (int k = 0; k < 3; ++k)
                sum[k] += l.diffuse[k];
            // Only point lights enter the arrays, so that the indices mesh drawing picks match.
            if (l.kind != scene_light_point || taken >= max_point_lights) continue;
            const qorVector c = light_current_colour(l);
            float* p = positions + taken * 4;
            float* d = colours + taken * 4;
            p[0] = l.position[0], p[1] = l.position[1], p[2] = l.position[2], p[3] = 1.0f;
            d[0] = c.x, d[1] = c.y, d[2] = c.z, d[3] = 1.0f;
            ++taken;
        }
        if (taken > 0) {
            // Scales the summed colour so that its largest channel is 1: 2, 1 and 0.5 become 1,
            // 0.5 and 0.25. The fourth component is 1 when at least one point light was taken and
            // 0 otherwise.
            const float largest = std::max({sum[0], sum[1], sum[2]});
            for (int k = 0; k < 3; ++k)
                sum[k] /= largest;
            sum[3] = 1.0f;
        }
        set_vector(eh_point_light_color, sum);
        // The whole arrays go out, not just the slots taken, so that unused slots hold zeros
        // instead of lights left from another view.
        set_vector(eh_light_pos_dir, positions, max_point_lights * 4);
        set_vector(eh_light_diffuse, colours, max_point_lights * 4);
        set_vector(eh_sky_light_dir, sky_direction);
        set_vector(eh_sky_light_color, sky_colour);

        float sun_colour[4] = {0, 0, 0, 0};
        float sun_direction[4] = {0, 0, -1, 0};
        if (!snapshot.lights.empty() && snapshot.lights.front()->kind == scene_light_directional) {
            const Scene_light& sun = *snapshot.lights.front();
            const qorVector d = sun.get_direction();
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const float colour_squared = sun.diffuse[0] * sun.diffuse[0] + sun.diffuse[1] * sun.diffuse[1] +
                                         sun.diffuse[2] * sun.diffuse[2];
            // The squared colour must exceed 0.01, a length of 0.1: a fainter sun casts no
            // shadows, which spares their cost where they would hardly show.
            sun_shadows = !(sun.flags & scene_light_no_shadows) && colour_squared > 0.01f;
            for (int k = 0; k < 3; ++k) {
                sun_colour[k] = sun.diffuse[k] * postfx_vectors[2][1];
                // A direction of zero length gives zeros instead of a division by zero.
                sun_direction[k] = l > 0.0f ? sun.direction[k] / l : 0.0f;
            }
            sun_colour[3] = 1.0f;
        }
        set_vector(eh_sun_dir, sun_direction);
        set_vector(eh_sun_color, sun_colour);
        const bool map_in_use = render_host().outdoor_shadow_map_in_use();
        if (map_in_use && view && view->shadow_texture && view->shadow_texture->loaded) {
            set_texture(eh_shadowmap_texture, view->shadow_texture->get_device_texture(0.0f));
            sun_map_set = true;
            const float w = static_cast<float>(std::max(view->shadow_texture->width, 1));
            const float h = static_cast<float>(std::max(view->shadow_texture->height, 1));
            // Takes clip space to texture coordinates: x from -1..1 to 0..1, y likewise but
            // flipped, because texture rows run downward. Half a texel is added to reach texel
            // centres: with a width of 1024, x = -1 lands on 0.5 / 1024, about 0.0005.
            qorMatrix4 texture_space = identity_matrix();
            texture_space.m[0][0] = 0.5f;
            texture_space.m[1][1] = -0.5f;
            texture_space.m[3][0] = 0.5f + 0.5f / w;
            texture_space.m[3][1] = 0.5f + 0.5f / h;
            const qorCamera& c = view->shadow_camera;
            // Vectors are rows here, so the product applies from left to right: the shadow
            // camera's view, its projection, then the shift into texture space.
            set_matrix(eh_sun_view_proj, c.view_matrix() * c.projection_matrix() * texture_space);
        }
        // A view without lights is drawn with ambient light alone, and the fog switched on above
        // goes off again.
        if (snapshot.lights.empty()) {
            const float zero[4] = {0, 0, 0, 0};
            set_vector(eh_sky_light_color, zero);
            set_vector(eh_sun_color, zero);
            render_device.set_fog_enabled(false);
        }
        if (snapshot.reflection_source)
            set_matrix(eh_water_view_proj, snapshot.reflection_view * snapshot.reflection_projection);
    }

    const qorMatrix4 view_matrix = snapshot.camera.view_matrix();
    const qorMatrix4 projection = snapshot.camera.projection_matrix();
    const qorMatrix4 view_projection = view_matrix * projection;
    const qorVector& eye = snapshot.camera.frame.o;
    const float camera_position[4] = {eye.x, eye.y, eye.z, 0.0f};
    set_vector(eh_camera_pos, camera_position);
    const qorVector& a = snapshot.ambient_colour;
    // Row 2 of postfx_vectors tunes the lighting: [2][0] scales the ambient colour here, [2][1]
    // scales the sun's colour above, and [2][2] goes out as eh_spec_coef below.
    const float k = postfx_vectors[2][0];
    const float ambient[4] = {a.x * k, a.y * k, a.z * k, 1.0f};
    set_vector(eh_ambient_color, ambient);
    const qorVector& g = snapshot.ground_ambient_colour;
    const float ground[4] = {g.x, g.y, g.z, g.w};
    set_vector(eh_ground_ambient_color, ground);
    set_matrix(eh_view, view_matrix);
    set_matrix(eh_view_proj, view_projection);
    if (depth_prepass && earlyz_effect)
        earlyz_effect->set_floats(earlyz_effect->find_parameter("matViewProj"),
                                  matrix_floats(view_projection), 16);
    const float time_var = frame_time_var;
    // Sent only when it has changed since the last view. construct sets the cache to -1, which
    // differs from the clock's values, so the first view sends it.
    if (time_var != time_var_cache) {
        time_var_cache = time_var;
        main_effect->set_float(render_device.effect_handles[eh_time_var], time_var);
    }

    if (snapshot.clip_plane_enabled) {
        // With shaders the device expects the plane in clip space. Points are multiplied as rows
        // by view_projection, so the plane has to be multiplied as a column by its inverse: the
        // two matrices then cancel, and each point keeps its signed value against the plane.
        const qorMatrix4 inverse = inverted(view_projection);
        float plane[4];
        for (int i = 0; i < 4; ++i) {
            plane[i] = 0.0f;
            for (int j = 0; j < 4; ++j)
                plane[i] += inverse.m[i][j] * snapshot.clip_plane[j];
        }
        device->set_clip_plane(0, plane);
        device->set_render_state(rs_clip_plane_enable, 1);
    } else {
        device->set_render_state(rs_clip_plane_enable, 0);
    }

    // The previous pass must be closed before states and targets change, and forgetting the
    // material and shader keeps the first item from being taken for a continuation of the last
    // view.
    end_effect_pass();
    current_material = nullptr;
    current_shader = nullptr;

    std::vector<Draw_item*>& items = snapshot.visible_items;
    // An instanced item stands for its whole batch, whose members must follow one another in the
    // list. The loops add this skip to their own step: an item at index 4 with 3 instances skips
    // 2, so the next one drawn is at index 7.
    auto skip_of = [](const Draw_item& item) {
        return render_options.use_instancing && !item.instances.empty()
                   ? static_cast<std::size_t>(item.instances.size() - 1)
                   : std::size_t{0};
    };
    if (depth_prepass && earlyz_effect) {
        // With the depth-texture pass the early-Z pass writes depth over the far distance into the
        // depth texture (and the depth buffer), which depth of field reads; else only depth.
        qorTexture* const drawn_colour = current_colour_target;
        const int drawn_face = current_cube_face;
        const bool into_depth_texture =
            depth_texture_pass && source.depth_texture && source.depth_texture->loaded;
        if (into_depth_texture) {
            // Under multisampling the view's depth buffer is not passed along, since a depth
            // buffer has to match its colour target's sample count. Clearing to white stands for
            // the far distance wherever nothing is drawn.
            graphics_frame.set_render_target(source.depth_texture,
                                             postfx.multisample_type ? nullptr : source.target_depth, -1);
            if (render_device.frame_device)
                render_device.frame_device->clear(clear_target | clear_depth, 0xFFFFFFFFu, 1.0f, 0);
        } else {
            // Only the depth buffer is to be filled, so the colour target is shielded until the
            // pass is over.
            device->set_render_state(rs_colour_write, 0);
        }
        render_device.set_fog_enabled(false);
        render_device.apply_blend_block(0);
        render_device.set_alpha_test_mode(0);
        render_device.apply_depth_block(true, true);
        device->set_render_state(rs_multisample_antialias, 0);
        earlyz_effect->set_float(earlyz_effect->find_parameter("far_clip"), snapshot.camera.far);
        // Pushes the early depth slightly back, more so on steep surfaces, so that the same
        // surfaces drawn again in colour pass the depth test despite rounding differences.
        device->set_render_state(rs_depth_bias, float_bits(0.00005f));
        device->set_render_state(rs_slope_scale_depth_bias, float_bits(1.0f));
        for (std::size_t i = 0; i < items.size(); ++i) {
            draw_item_depth(snapshot, view_projection, static_cast<int>(i));
            i += skip_of(*items[i]);
        }
        if (into_depth_texture) {
            // Here the depth is kept in the texture alone: the depth buffer is cleared, and the
            // colour drawing fills it afresh. In the other branch the early depth stays in the
            // buffer for the colour drawing to test against.
            graphics_frame.set_render_target(drawn_colour, source.target_depth, drawn_face);
            if (render_device.frame_device) render_device.frame_device->clear(clear_depth, 0, 1.0f, 0);
        } else {
            device->set_render_state(rs_colour_write, 0xF);
        }
        device->set_render_state(rs_depth_bias, 0);
        device->set_render_state(rs_slope_scale_depth_bias, 0);
        device->set_render_state(rs_multisample_antialias, 1);
        end_effect_pass();
    }

    bool depth_effects = false;
    if (depth_texture_pass && source.depth_texture && source.depth_texture->loaded) {
        depth_effects = true;
        qorTexture& t = *source.depth_texture;
        set_texture(eh_depth_texture, t.get_device_texture(0.0f));
        main_effect->set_float(render_device.effect_handles[eh_far_clip_inv], 1.0f / snapshot.camera.far);
        const float w = static_cast<float>(std::max(t.width, 1)),
                    h = static_cast<float>(std::max(t.height, 1));
        // Half a texel in the first two components, a whole one in the last two: 0.0005, 0.001,
        // 0.001 and 0.002 for a texture of 1000 by 500.
        const float half[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
        set_vector(eh_depth_rt_half_pixel, half);
        if (screen_copy && screen_copy->loaded)
            set_texture(eh_screen_texture, screen_copy->get_device_texture(0.0f));
    }
    // Sent as 0 as well as 1, so that a view without a depth texture switches off what an earlier
    // view switched on.
    const int use_depth = depth_effects ? 1 : 0;
    main_effect->set_ints(render_device.effect_handles[eh_use_depth_effects], &use_depth, 1);
    main_effect->set_float(render_device.effect_handles[eh_flora_detail],
                           frame_options.flora_degrade_distance);
    main_effect->set_float(render_device.effect_handles[eh_spec_coef], postfx_vectors[2][2]);

    // sun_map_set is part of the test so that no item samples a shadow map unless it was bound for
    // this very view.
    const bool shadows = sun_shadows && sun_map_set && view && view->shadows_enabled &&
                         frame_options.enable_environment_shadows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        draw_item_with_effects(snapshot, static_cast<int>(i), view_matrix, projection, shadows);
        i += skip_of(*items[i]);
    }
    end_effect_pass();
    unbind_instance_stream();
}

// Reads the clock once into frame_time_var, so that views drawn between two calls share one time
// and the cached comparison in draw_context_with_effects can skip repeats.
void qorGraphics_manager::take_frame_time() {
    frame_time_var = seconds_of(Clocks[application_clock]);
}

void qorGraphics_manager::prepare_contexts(Render_context* snapshot, int count) {
    for (int c = 0; c < count; ++c) {
        Render_context& s = snapshot[c];
        Render_context& source = s.source ? *s.source : s;
        const bool sun = render_host().scene_has_sun(source.scene);
        if (!source.lights.empty() && source.scene && sun) {
            // The easing runs on the source, which keeps the value for the next frame; the
            // snapshot gets a copy to draw with.
            update_sun_visibility(source);
            s.sun_visibility = source.sun_visibility;
        }
        // Has to happen before drawing: light_current_colour sees the light as const and can only
        // treat a phase not yet drawn as 0.
        for (Scene_light* light : s.lights)
            draw_flicker_phase(*light);
        // Until the effect file is loaded no pass could bring a target's picture to the screen: the
        // view draws straight into the back buffer meanwhile.
        if (s.post_effects && effects_enabled && !postfx.effect) s.post_effects = 0;
        if (s.post_effects) {
            // Missing targets start the countdown, one step longer with a render thread. While it
            // is above 0, each pass through here rebuilds the targets, hands the resulting chain
            // to the snapshot and resets the average pass's skip.
            if (post_effects_active() && !source.colour_texture)
                postfx_countdown = render_options.render_thread ? 2 : 1;
            if (postfx_countdown > 0) {
                rebuild_context_targets(source, postfx.multisample_type);
                s.postfx_chain = source.postfx_chain;
                postfx.passes[postfx_average].skip = 0;
            }
        }
        // Temporary meshes are added to the snapshot's draw items here. Their queued marks are
        // cleared first, and meshes without faces are left out.
        for (qorMesh* mesh : source.temporary_meshes) {
            if (!mesh || mesh->faces.empty()) continue;
            const qorShader* shader = mesh->material ? mesh->material->shader : nullptr;
            mesh->draw_state.vertex_format = shader ? shader->vertex_format() : 0;
            mesh->draw_state.vertex_queued = mesh->draw_state.index_queued = 0;
            graphics_frame.add_draw_item(s, mesh);
        }
    }
}

namespace {

// The "matte" material, looked up once and kept in the cache slot the UI keeps it in too (the cache is
// emptied whenever the materials go).
constexpr int cached_matte_material = 6;

qorMaterial* matte_material() {
    // With no materials loaded the cache slot is not touched, so the lookup takes place once there
    // are some.
    if (resource_manager.materials.empty()) return nullptr;
    if (!resource_manager.cache[cached_matte_material])
        resource_manager.cache[cached_matte_material] = resource_manager.get_material("matte");
    return static_cast<qorMaterial*>(resource_manager.cache[cached_matte_material]);
}

// Without effects the tint is the "matte" material's quad over the viewport, coloured by the texture
// factor.
void draw_screen_tint_fixed_function(qorGraphics_manager& manager, const Render_context& snapshot,
                                     std::uint32_t tint) {
    Gfx_render_device* device = gfx();
    qorMaterial* matte = matte_material();
    if (!device || !matte || !matte->shader) return;
    set_viewport(snapshot.viewport);
    render_device.set_fog_enabled(false);
    device->set_render_state(rs_texture_factor, tint);
    // The manager's record has to name what is applied next, or later drawing would compare
    // against a stale material.
    manager.current_material = matte;
    manager.current_shader = matte->shader;
    render_device.apply_material_without_effects(*matte, *matte->shader, 0.0f);
    // The quad's colour is the tint whatever the matte shader's own stages do with a vertex colour:
    // its texture (white) times the texture factor.
    constexpr std::uint32_t texture_times_factor = 4 | 4 << 5 | 5 << 8;
    render_device.set_colour_op(0, texture_times_factor);
    render_device.set_alpha_op(0, texture_times_factor);
    // Stage 1 is switched off so that nothing after stage 0 alters the tint.
    render_device.set_colour_op(1, stage_op_disable);
    render_device.set_alpha_op(1, stage_op_disable);
    render_device.apply_blend_block(1);
    render_device.set_alpha_test_mode(0);
    render_device.set_lighting(false);
    if (manager.default_declaration) device->set_vertex_layout(manager.default_declaration.get());
    manager.current_declaration = manager.default_declaration.get();
    // Identity in all three transforms takes the camera out, so the quad's corners are used as
    // they stand.
    const qorMatrix4 identity = identity_matrix();
    for (Gfx_transform which : {transform_projection, transform_view, transform_world})
        device->set_transform(which, matrix_floats(identity));
    manager.draw_fullscreen_quad();
}

} // namespace

// The order matters: coverage is on only while the items are drawn, the multisampled picture is
// resolved before the passes read it, and the tint comes last so that it lies over the finished
// picture.
void qorGraphics_manager::draw_frame_context(Render_context& snapshot) {
    Render_context& source = snapshot.source ? *snapshot.source : snapshot;
    Gfx_render_device* device = gfx();
    const bool postfx_context = snapshot.post_effects && effects_enabled;
    // Asked for only where one of the two depth texture kinds is offered, since
    // set_alpha_to_coverage chooses its switch by them.
    const bool coverage = postfx_context && frame_options.alpha2coverage && device &&
                          (render_device.d24s8_depth_textures || render_device.df24_depth_textures);
    if (postfx_context) {
        if (coverage) set_alpha_to_coverage(true);
        ++postfx.luminance_counter;
        if (frame_options.postfx_autoexp) {
            advance_smoothing();
            // The counter goes up once for each view with post effects. At 11 it is brought back
            // to 1, so the branch comes round every ten such views; during the HDR warm-up it
            // waits while the counter runs on.
            if (postfx.luminance_counter > 10 && postfx.hdr_warmup <= 0) {
                postfx.passes[postfx_average].skip = 8;
                postfx.luminance_counter %= 10;
            }
        }
    }
    begin_context(snapshot);
    if (effects_enabled) {
        const bool depth = postfx_context && depth_effects_rendering;
        draw_context_with_effects(snapshot, depth && earlyz_effect, depth);
        if (coverage) set_alpha_to_coverage(false);
        // Resolved once the context is drawn, so the passes read this frame's picture.
        if (postfx_context) resolve_multisampled(source);
        if (postfx_context && post_effects_active() && postfx.effect) {
            reset_draw_state();
            Gfx_effect& fx = *postfx.effect;
            if (Gfx_parameter h = fx.find_parameter("postfx_editor_vector"))
                fx.set_floats(h, &postfx.editor_vectors[0][0], 16);
            float time = render_frame_seconds;
            // During the warm-up the effect is told that a whole second has passed, so what it
            // eases by this time settles within a few frames. run_postfx still gets the real frame
            // time.
            if (postfx.hdr_warmup > 0) {
                time = 1.0f;
                --postfx.hdr_warmup;
            }
            fx.set_float(fx.find_parameter("g_HDR_frameTime"), time);
            run_postfx(source, render_frame_seconds, &snapshot);
            const float g = render_options.gamma;
            const float gamma[4] = {g, g, g, g};
            const float inverse[4] = {1 / g, 1 / g, 1 / g, 1 / g};
            fx.set_floats(fx.find_parameter("output_gamma"), gamma, 4);
            fx.set_floats(fx.find_parameter("output_gamma_inv"), inverse, 4);
            for (int pass : source.postfx_chain)
                run_postfx_pass(source, pass, &snapshot);
            render_device.apply_depth_block(true, true);
            // reset_draw_state put the post-effect samplers in place and set this flag; the
            // defaults must return before ordinary materials are drawn again.
            if (render_device.sampler_defaults_dirty) {
                render_device.apply_default_samplers();
                render_device.sampler_defaults_dirty = 0;
            }
        }
    } else {
        draw_context_fixed_function(snapshot);
    }
    draw_screen_tint(snapshot);
}

// The wish is recorded even without a device. The first switch is turned off by 0, the second by a
// code of its own.
void qorGraphics_manager::set_alpha_to_coverage(bool on) {
    alpha_to_coverage = on;
    Gfx_render_device* device = gfx();
    if (!device) return;
    // The vendors' switches: through the adaptive tessellation state where D24S8 depth textures are
    // offered, else through the point size where DF24 is.
    if (render_device.d24s8_depth_textures)
        device->set_render_state(rs_adaptive_tess_y, on ? four_character_code("ATOC") : 0u);
    else if (render_device.df24_depth_textures)
        device->set_render_state(rs_point_size, four_character_code(on ? "A2M1" : "A2M0"));
}

// Brings the device to a plain state for full-screen quads and makes the manager forget its
// current material, shader and bindings, so that later drawing does not rely on settings replaced
// here. The sampler flag is raised because the default samplers are no longer in force.
void qorGraphics_manager::reset_draw_state() {
    render_device.set_fog_enabled(false);
    render_device.apply_blend_block(0);
    render_device.set_alpha_test_mode(0);
    render_device.apply_postfx_samplers();
    render_device.sampler_defaults_dirty = 1;
    current_material = nullptr;
    current_shader = nullptr;
    render_device.apply_depth_block(false, false);
    if (gfx() && default_declaration) gfx()->set_vertex_layout(default_declaration.get());
    current_declaration = default_declaration.get();
    bindings[0] = bindings[1] = bindings[2] = bindings[3] = -1;
}

void qorGraphics_manager::draw_screen_tint(Render_context& snapshot) {
    if (!snapshot.full_scene) return;
    const std::uint32_t tint = render_host().screen_tint(snapshot.scene);
    // The top byte is the tint's alpha; at 0 the quad would change nothing.
    if ((tint >> 24) == 0) return;
    if (!effects_enabled) {
        draw_screen_tint_fixed_function(*this, snapshot, tint);
        return;
    }
    // Until the post-effect file is loaded there is no technique to draw the tint with, so the
    // view goes without it.
    if (!postfx.effect) return;
    set_viewport(snapshot.viewport);
    reset_draw_state();
    render_device.apply_blend_block(1);
    Gfx_effect& fx = *postfx.effect;
    end_effect_pass();
    if (!fx.set_technique(fx.find_technique("postFX_TrueColor"))) return;
    fx.begin();
    fx.begin_pass(0);
    // Splits 0xAARRGGBB into red, green, blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.502.
    const float colour[4] = {
        static_cast<float>((tint >> 16) & 0xFF) / 255.0f, static_cast<float>((tint >> 8) & 0xFF) / 255.0f,
        static_cast<float>(tint & 0xFF) / 255.0f, static_cast<float>(tint >> 24) / 255.0f};
    fx.set_floats(fx.find_parameter("color_value"), colour, 4);
    // The colour was set inside the open pass, so it has to be committed before the quad is drawn.
    fx.commit_changes();
    draw_fullscreen_quad();
    fx.end_pass();
    fx.end();
}

void qorGraphics_manager::construct() {
    set_editor_vectors(false);
    for (qorMatrix4& m : default_palette)
        m = identity_matrix();
    frame_number = 0;
    device_generation = 0;
    // Real times start at 0, so -1 makes the first comparison differ.
    time_var_cache = -1.0f;
    point_count_cache = motion_blur_cache = -1;
}

// Sets the identity beside the matrix and reduces the left half to the identity by row steps; the
// right half is then the inverse. A matrix that cannot be inverted gives the identity.
qorMatrix4 inverted(const qorMatrix4& a) {
    // Gauss-Jordan with partial pivoting, in double so the clip plane keeps its precision.
    double m[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            m[i][j] = j < 4 ? a.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Taking the largest entry left in the column avoids dividing by a zero or tiny value and
        // limits the rounding error.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < 1e-30) return identity_matrix();
        for (int j = 0; j < 8; ++j)
            std::swap(m[c][j], m[pivot][j]);
        const double d = m[c][c];
        for (int j = 0; j < 8; ++j)
            m[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // Copied first, because the loop below overwrites m[r][c] while the factor is still
            // needed for the rest of the row.
            const double f = m[r][c];
            for (int j = 0; j < 8; ++j)
                m[r][j] -= f * m[c][j];
        }
    }
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<float>(m[i][4 + j]);
    return r;
}
