/*
 * Draws one view of the scene into a render context and, when a reflective surface shows, a
 * mirrored view into a texture. render first adapts the shadow distance, registers the context
 * with graphics_frame and decides which flora and linked entities show; then it draws entities,
 * particle systems and batch meshes in that order. While entities draw, Entity_render_info reports
 * animated surfaces, and the height of the first one goes to render_reflection at the end.
 * render_subset is a plainer pass that draws one share of the entities, picked by id.
 */
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int reflection_size = 1024;
constexpr int format_a16b16g16r16f = 113;
constexpr int format_a8r8g8b8 = 21;
constexpr int format_x8r8g8b8 = 22;
constexpr int texture_kind_render_target_colour = 1;
constexpr std::uint32_t reflection_texture_flags = 0x300000;

// Plane normals point into the view, so a sphere is outside once its centre lies more than radius
// behind one plane. With no planes nothing is outside. A false answer does not prove visibility:
// near a corner a sphere can miss the view and still pass each plane.
bool sphere_outside(const qorCamera& camera, const qorVector& centre, float radius) {
    for (int i = 0; i < camera.plane_count; ++i) {
        const Camera_plane& plane = camera.planes[i];
        if (dot_product(plane.normal, centre.subtract(plane.point)) < -radius) return true;
    }
    return false;
}

qorVector entity_centre(const qorEntity& entity) {
    qorVector c = entity.bounds.centre;
    c.w = 1.0f;
    return transform_point_by_frame(entity.frame, c);
}

bool entity_outside(qorEntity& entity, const qorCamera& camera) {
    return sphere_outside(camera, entity_centre(entity), entity.get_radius());
}

bool box_visible(const qorEntity& entity, const Render_context& context) {
    return clip_box_against_planes(context.camera.plane_count, context.camera.planes, entity.bounds,
                                   entity.frame, entity.scale) != 0;
}

float squared_distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length_squared();
}

// The alpha goes into the top byte and the colour bits stay zero, so 102 becomes 0x66000000. Of
// the meta meshes the first alone is touched, and there just the level now in use.
void merge_alpha(qorEntity& flora, std::uint32_t alpha) {
    const std::uint32_t word = alpha << 24;
    for (qorMesh* mesh : flora.meshes)
        if (mesh) mesh->merge_color(word);
    if (flora.meta_meshes.empty() || !flora.meta_meshes.front()) return;
    qorMeta_mesh& meta = *flora.meta_meshes.front();
    const int level = std::clamp(meta.current_level, 0, meta_mesh_levels - 1);
    for (qorMesh* mesh : meta.levels[level])
        if (mesh) mesh->merge_color(word);
}

// The first animated surface fixes the height and later ones are ignored, since a view has one
// reflection plane.
void note_surface(const Entity_render_info& info, bool& reflective, float& height) {
    if (!info.has_animated || reflective) return;
    reflective = true;
    height = info.depth;
}

} // namespace

void qorScene::render(Render_context& context, bool allow_reflections) {
    const float detail = scene_options.character_shadow_detail;
    const int budget = detail > 0.75f ? 64 : detail > 0.5f ? 48 : 24;
    const int n = shadow_count;
    // The count since the last reset steers the distance. With a budget of 64, 96 shadows or more
    // halve it, 64 to 95 shrink it by 5%, fewer than 32 grow it by 5%, and 32 to 63 leave it alone
    // so that it can settle.
    if (2 * n >= 3 * budget)
        shadow_distance *= 0.5f;
    else if (n >= budget)
        shadow_distance *= 0.95f;
    else if (n < budget / 2)
        shadow_distance *= 1.05f;
    shadow_distance = std::clamp(shadow_distance, 64.0f, 40000.0f);
    shadow_count = 0;

    context.scene = this;
    context.ambient_colour = ambient_colour;
    context.ground_ambient_colour = ground_ambient_colour;
    context.camera.update_frustum();
    graphics_frame.add_render_context(context);

    for (qorMesh* mesh : batch_meshes)
        mesh->clear_geometry();

    const float f = scene_options.flora_degrade_distance;
    const float near2 = 0.75f * f * 0.75f * f;
    if (!flora_entities.empty()) {
        if (!context.fade_flora) {
            // A pass without fading shows the flora itself and hides the far entity, undoing flags
            // that a fading pass left behind.
            if (far_flora_entity) {
                for (qorEntity* flora : flora_entities)
                    flora->visible = 1;
                far_flora_entity->visible = 0;
            }
        } else {
            for (qorEntity* flora : flora_entities) {
                const float d2 = squared_distance(flora->get_position(), context.camera.frame.o);
                flora->visible = d2 < f * f ? 1 : 0;
                if (!flora->visible) continue;
                float alpha = 255.0f;
                // Alpha falls in a straight line over the last quarter of the range: with f = 100,
                // a distance of 90 gives 10 / 25 * 255 = 102, while 75 or nearer stays at 255.
                if (d2 > near2) alpha = std::min(255.0f, (f - std::sqrt(d2)) / (0.25f * f) * 255.0f);
                merge_alpha(*flora, static_cast<std::uint32_t>(std::max(alpha, 0.0f)));
            }
            if (far_flora_entity) far_flora_entity->visible = 1;
        }
    }

    for (qorEntity* entity : active_entities) {
        qorEntity* child = entity->linked_child;
        if (!child || !(entity->flags & entity_lod_bits_mask)) continue;
        const float d2 = squared_distance(entity->get_position(), camera_position);
        // Between three quarters of the distance and the full distance both show, so the swap
        // leaves no gap. With f = 100, a distance of 50 shows the entity, 90 both, and 120 the
        // child alone.
        child->visible = d2 > near2 ? 1 : 0;
        entity->visible = !child->visible || d2 < f * f ? 1 : 0;
    }

    bool reflective = false;
    float height = 0.0f;
    for (qorEntity* entity : active_entities) {
        if (!entity->visible) continue;
        Entity_render_info info;
        if (entity->flags & entity_no_view_culling) {
            entity->render(context, info);
        } else {
            if (!box_visible(*entity, context)) continue;
            entity->select_lod(camera_position);
            entity->render(context, info);
        }
        note_surface(info, reflective, height);
    }
    for (qorEntity* entity : pending_entities) {
        if (!entity->visible || !box_visible(*entity, context)) continue;
        Entity_render_info info;
        entity->select_lod(camera_position);
        entity->render(context, info);
        note_surface(info, reflective, height);
    }

    // Finished systems still in the list are offered too: they draw nothing without particles.
    for (qorParticle_system* system : particle_systems) {
        if (!system || sphere_outside(context.camera, system->world_frame.o, system->radius)) continue;
        system->render(context);
    }

    const qorFrame identity;
    // Batch meshes are drawn under an identity frame, so their vertices must already be in world
    // space.
    for (qorMesh* mesh : batch_meshes) {
        mesh->mark_dirty();
        mesh->render(context, identity);
    }

    if (allow_reflections && reflective) render_reflection(context, height);
}

void qorScene::render_subset(Render_context& context, int remainder, int divisor) {
    shadow_count = 0;
    context.scene = this;
    context.ambient_colour = ambient_colour;
    context.ground_ambient_colour = ground_ambient_colour;
    context.camera.update_frustum();
    graphics_frame.add_render_context(context);
    if (divisor <= 0) return; // no group to draw
    auto draw = [&](qorEntity* entity) {
        // With divisor 3 and remainder 1 the ids 1, 4 and 7 are drawn, so one call for each
        // remainder from 0 to divisor - 1 covers non-negative ids without repeats.
        if (entity->id % divisor != remainder || entity_outside(*entity, context.camera)) return;
        Entity_render_info info;
        entity->render(context, info);
    };
    for (qorEntity* entity : active_entities)
        draw(entity);
    for (qorEntity* entity : pending_entities)
        draw(entity);
}

void qorScene::render_reflection(Render_context& context, float height) {
    // The nested context and its texture are made together on first use and stay with the context;
    // later calls reuse them and refresh the camera, lights and target below.
    if (!context.nested_context) {
        auto nested = std::make_unique<Render_context>();
        nested->render_mask = context.render_mask;
        nested->viewport = Render_viewport{0, 0, reflection_size, reflection_size, 0.0f, 1.0f};
        nested->clip_plane_enabled = 1;
        nested->clip_plane[0] = 0.0f;
        nested->clip_plane[1] = 0.0f;
        nested->clip_plane[2] = 1.0f;
        // The plane keeps points with z above height - 0.25. For height 10 this term is -9.75, so
        // z = 10 gives 0.25 and stays, while z = 9.5 gives -0.25 and is cut.
        nested->clip_plane[3] = -(height - 0.25f);
        // Drawn before the view that shows it, even when that view comes last in the frame.
        nested->flags = context.flags & ~context_draw_last;
        nested->camera = context.camera;
        const int format = scene_options.hdr_enabled             ? format_a16b16g16r16f
                           : scene_options.depth_effects_enabled ? format_a8r8g8b8
                                                                 : format_x8r8g8b8;
        qorTexture* texture = resource_manager.acquire_render_target(reflection_size, reflection_size, format,
                                                                     texture_kind_render_target_colour, 0, 0);
        if (texture) texture->flags |= reflection_texture_flags;
        if (context.reflection_texture) resource_manager.release_render_target(context.reflection_texture);
        context.reflection_texture = texture;
        context.nested_context = std::move(nested);
    }
    Render_context& nested = *context.nested_context;
    qorTexture* texture = context.reflection_texture;
    if (texture && texture->loaded) {
        nested.reset();
        if (scene_options.enable_edit_mode && scene_options.trace_rendering)
            scene_host().debug_text("RENDERING REFLECTIONS;");
    }
    nested.flags |= context_clear_colour | context_clear_depth;
    if (context.flags & context_no_animated_depth) height = 0.0f;

    qorFrame mirrored = context.camera.frame;
    // A camera at z = 14 over height 10 moves to z = 6. Negating z on all three axes would flip
    // the handedness of the frame, so the y axis is also negated as a whole, which restores its z
    // and flips its x and y.
    mirrored.o.z = 2.0f * height - mirrored.o.z;
    mirrored.x_axis.z = -mirrored.x_axis.z;
    mirrored.z_axis.z = -mirrored.z_axis.z;
    mirrored.y_axis.x = -mirrored.y_axis.x;
    mirrored.y_axis.y = -mirrored.y_axis.y;
    nested.camera.frame = mirrored;
    nested.camera.update_frustum();

    nested.ambient_colour = ambient_colour;
    nested.ground_ambient_colour = ground_ambient_colour;
    nested.target_colour = texture;
    nested.scene = this;
    nested.view_settings = &view_settings;
    nested.lights = lights;
    // In the frame even when nothing lands in it, so the target is cleared and never shows an old image.
    if (texture) graphics_frame.add_render_context(nested);

    if (scene_options.fake_reflections) {
        if (backdrop_entity) {
            Entity_render_info info;
            backdrop_entity->render(nested, info);
        }
        return;
    }
    const float* plane = nested.clip_plane;
    for (qorEntity* entity : active_entities) {
        const qorVector c = entity_centre(*entity);
        const float radius = entity->get_radius();
        if (sphere_outside(nested.camera, c, radius)) continue;
        // An entity whose sphere lies wholly beneath the clip plane would be cut away entirely, so
        // it is not drawn at all.
        if (!(plane[0] * c.x + plane[1] * c.y + plane[2] * c.z + plane[3] > -radius)) continue;
        Entity_render_info info;
        entity->render(nested, info);
    }
}
