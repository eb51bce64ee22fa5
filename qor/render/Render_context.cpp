/*
 * Keeps the state of one view and recycles it from frame to frame. Rendered meshes pass through
 * add_draw_item to the installed sink; meshes made by batch_mesh_for stay in temporary_meshes,
 * where the resets empty their geometry but keep the objects for reuse. copy_for_frame turns
 * another context into a snapshot that shares its scene, lights and draw items by pointer, so
 * those must outlive the snapshot's use.
 */
#include "qor/render/Render_context.h"

#include "qor/core/Host_slot.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

SORV_HOST_SLOT(Draw_item_sink, No_draw_item_sink, draw_item_sink)

void add_draw_item(Render_context& context, qorMesh* mesh) {
    draw_item_sink().add_draw_item(context, mesh);
}

Render_context::Render_context() {
    reset();
}

Render_context::~Render_context() {
    for (qorMesh* mesh : temporary_meshes)
        delete mesh;
}

// Clears temporary geometry even when keep_temporary_meshes was set, because the flag is zeroed
// first. The visible items stay; reset_after_frame empties those.
void Render_context::reset() {
    target_colour = nullptr;
    target_depth = nullptr;
    added = 0;
    keep_temporary_meshes = 0;
    cube_face = -1;
    for (qorMesh* mesh : temporary_meshes)
        mesh->clear_geometry();
}

void Render_context::reset_after_frame() {
    visible_items.clear();
    added = 0;
    // The flag is left as it is, so kept geometry survives each later frame until the flag is
    // cleared, as reset does.
    if (!keep_temporary_meshes)
        for (qorMesh* mesh : temporary_meshes)
            mesh->clear_geometry();
}

void Render_context::copy_for_frame(const Render_context& from) {
    source = const_cast<Render_context*>(&from);
    post_effects = from.post_effects;
    dof_range = from.dof_range;
    dof_focus = from.dof_focus;
    viewport = from.viewport;
    clear_viewport = from.clear_viewport;
    camera = from.camera;
    reflection_source = from.reflection_source;
    // The matrices are taken by value now, so later movement of the source's camera does not alter
    // this snapshot. Without a source the old matrices remain, so test reflection_source before
    // reading them.
    if (reflection_source) {
        reflection_projection = reflection_source->camera.projection_matrix();
        reflection_view = reflection_source->camera.view_matrix();
    }
    fixed_lighting = from.fixed_lighting;
    clip_plane_enabled = from.clip_plane_enabled;
    render_to_depth = from.render_to_depth;
    render_to_light_depth = from.render_to_light_depth;
    character_shadow = from.character_shadow;
    mirrored = from.mirrored;
    underwater_inverted = from.underwater_inverted;
    full_scene = from.full_scene;
    for (int i = 0; i < 4; ++i)
        clip_plane[i] = from.clip_plane[i];
    ambient_colour = from.ambient_colour;
    ground_ambient_colour = from.ground_ambient_colour;
    flags = from.flags;
    clear_colour = from.clear_colour;
    lights = from.lights;
    added = from.added;
    use_clear_viewport = from.use_clear_viewport;
    render_mask = from.render_mask;
    enabled = from.enabled;
    view_settings = from.view_settings;
    visible_items = from.visible_items;
    scene = from.scene;
    cube_face = from.cube_face;
}

void Render_context::release_render_targets() {
    // target_depth comes last on purpose: if it aliases depth_texture, releasing that one nulls it
    // below, and the final pass skips it instead of releasing the same texture twice.
    qorTexture** owned[] = {&colour_texture, &msaa_colour_texture, &msaa_depth_texture, &depth_texture,
                            &target_depth};
    for (qorTexture** slot : owned) {
        qorTexture* texture = *slot;
        if (!texture) continue;
        resource_manager.release_render_target(texture);
        if (target_colour == texture) target_colour = nullptr;
        if (target_depth == texture) target_depth = nullptr;
        *slot = nullptr;
    }
}

int Render_context::load_ondemand_textures(bool diffuse_only) {
    if (!render_options.use_ondemand_textures) return 0;
    int requests = 0;
    for (const Draw_item* item : visible_items) {
        // An item's own material overrides its mesh's; an item with neither is skipped.
        const qorMaterial* material = item->material ? item->material
                                      : item->mesh   ? item->mesh->material
                                                     : nullptr;
        if (!material) continue;
        // Either bit of 0x3000 is enough to pass; the diffuse-only pass then looks at texture slot
        // 0 alone.
        if (diffuse_only && !(material->flags & 0x3000)) continue;
        const int slots = diffuse_only ? 1 : material_texture_slots;
        for (int i = 0; i < slots; ++i) {
            qorTexture* texture = material->textures[i];
            if (texture && texture->is_on_demand() && texture->ondemand_state == ondemand_none) {
                texture->queue_ondemand_load();
                ++requests;
            }
        }
    }
    return requests;
}

qorMesh* Render_context::batch_mesh_for(qorMaterial* material) {
    // The vertex_dynamic test keeps a static temporary mesh of the same material from being
    // returned as a batch. The context owns the result, so callers must not delete it.
    for (qorMesh* mesh : temporary_meshes)
        if (mesh->material == material && mesh->draw_state.vertex_dynamic) return mesh;
    auto* mesh = new qorMesh;
    mesh->name = "batch_mesh";
    mesh->set_material(material);
    mesh->draw_state.vertex_dynamic = 1;
    mesh->draw_state.index_dynamic = 1;
    temporary_meshes.push_back(mesh);
    return mesh;
}
