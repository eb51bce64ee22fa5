#include "qor/render/Frame_signature.h"

#include "qor/render/Draw_item.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

class Signature {
  public:
    // With the clock stopped (a paused screen), what moves with the clock alone counts as still.
    explicit Signature(bool clock_stopped) : clock_stopped_(clock_stopped) {}
    void add(std::uint64_t value) {
        hash_ = std::rotl((hash_ ^ value) * 0x9E3779B97F4A7C15ull, 29) ^ (hash_ >> 17);
        hash_ *= 0xBF58476D1CE4E5B9ull;
    }
    void add(const void* pointer) {
        add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    // Floats count to 13 bits of mantissa (a part in 8000, a tenth of a pixel across the screen): values
    // rebuilt every frame from the same inputs (a shadow cast on the ground, a label facing the camera)
    // wobble in their last bits without moving a pixel.
    void add(float value) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        if ((bits & 0x7F800000u) != 0x7F800000u) bits = (bits + (1u << 9)) & ~((1u << 10) - 1u);
        add(static_cast<std::uint64_t>(bits));
    }
    void add(const qorVector& v) {
        add(v.x);
        add(v.y);
        add(v.z);
        add(v.w);
    }
    void add(const qorFrame& f) {
        add(f.x_axis);
        add(f.y_axis);
        add(f.z_axis);
        add(f.o);
    }
    void add_floats(const float* values, int count) {
        for (int i = 0; i < count; ++i)
            add(values[i]);
    }
    // Something that changes with time alone: no two signatures are equal.
    void add_moving() {
        add(++moving_count_);
        moving_ = true;
    }
    // Something that changes with the clock alone: moving unless the clock is stopped.
    void add_clock_driven() {
        if (!clock_stopped_) add_moving();
    }
    // Once something moves the signature matches no other, so the rest of the lists need no reading.
    bool moving() const { return moving_; }
    std::uint64_t value() const { return hash_ ^ (hash_ >> 31); }

  private:
    std::uint64_t hash_ = 0x84222325CBF29CE4ull;
    bool moving_ = false;
    bool clock_stopped_ = false;
    static inline std::uint64_t moving_count_ = 0;
};

void add_camera(Signature& s, const qorCamera& camera) {
    s.add(camera.frame);
    s.add(std::uint64_t(camera.perspective) | std::uint64_t(camera.left_handed) << 8);
    const float values[] = {
        camera.left, camera.right,      camera.top,        camera.bottom,         camera.near,
        camera.far,  camera.viewport_x, camera.viewport_y, camera.viewport_width, camera.viewport_height};
    s.add_floats(values, static_cast<int>(std::size(values)));
}

void add_viewport(Signature& s, const Render_viewport& v) {
    s.add(std::uint64_t(std::uint32_t(v.x)) | std::uint64_t(std::uint32_t(v.y)) << 32);
    s.add(std::uint64_t(std::uint32_t(v.width)) | std::uint64_t(std::uint32_t(v.height)) << 32);
    s.add(v.min_depth);
    s.add(v.max_depth);
}

void add_light(Signature& s, const Scene_light* light) {
    s.add(light);
    if (!light) return;
    // A flickering light changes on its own from frame to frame.
    if (light->flicker_amount != 0.0f) s.add_clock_driven();
    s.add(std::uint64_t(std::uint32_t(light->kind)) | std::uint64_t(light->flags) << 32);
    s.add_floats(light->diffuse, 3);
    s.add_floats(light->specular, 3);
    s.add_floats(light->position, 3);
    s.add_floats(light->direction, 3);
    s.add_floats(light->attenuation, 3);
    s.add(light->range);
    s.add(light->theta);
    s.add(light->phi);
}

void add_view_settings(Signature& s, const Scene_view_settings* v) {
    s.add(v);
    if (!v) return;
    const float values[] = {
        v->view_distance,        v->fog_start,          v->fog_end,     v->fog_density,
        v->underwater_fog_start, v->underwater_fog_end, v->water_level, v->underwater_fog_density};
    s.add_floats(values, static_cast<int>(std::size(values)));
    s.add(std::uint64_t(v->fog_colour) | std::uint64_t(v->underwater_fog_colour) << 32);
    s.add(std::uint64_t(std::uint32_t(v->fog_enabled)) | std::uint64_t(std::uint32_t(v->shadows_enabled))
                                                             << 32);
    // The sun's shadow camera is not read: the shadow map's own context carries it in the frames that
    // draw the map, and the areas it steps through from frame to frame leave the picture as it is.
    s.add(v->shadow_texture);
}

void add_texture(Signature& s, const qorTexture* texture) {
    s.add(texture);
    if (!texture) return;
    // Animated textures page through their frames by the clock; a queued image is on its way.
    if (texture->is_animated()) s.add_clock_driven();
    if (texture->ondemand_state.load() == ondemand_queued) s.add_moving();
    s.add(std::uint64_t(std::uint32_t(texture->loaded)) | std::uint64_t(texture->full_texture != nullptr)
                                                              << 32);
}

void add_material(Signature& s, const qorMaterial* material) {
    s.add(material);
    if (!material) return;
    s.add(std::uint64_t(std::uint32_t(material->flags)) |
          std::uint64_t(std::uint32_t(material->rendered_texture_index)) << 32);
    const qorShader* shader = material->shader;
    s.add(shader);
    // Water reads the clock in its shader.
    if (shader && (shader->has_flag(shader_time_animated) ||
                   std::string_view(shader->technique_name.c_str()).starts_with("water")))
        s.add_clock_driven();
    for (const qorTexture* texture : material->textures)
        add_texture(s, texture);
}

// The geometry as the buffers will hold it: a mesh in a static buffer that is not marked for upload
// shows what it showed before, so its place is enough; anything else is read whole.
void add_geometry(Signature& s, const qorMesh& mesh) {
    const qorMesh& geometry = *mesh.geometry_owner();
    const qorMesh& faces = *mesh.face_owner();
    const qorMesh_draw_state& g = geometry.draw_state;
    const qorMesh_draw_state& f = faces.draw_state;
    s.add(&geometry);
    s.add(&faces);
    s.add(std::uint64_t(geometry.vertices.size()) | std::uint64_t(faces.faces.size()) << 32);
    s.add(std::uint64_t(std::uint32_t(g.vertex_format)));
    // Geometry uploaded again takes a new place in the buffers each time: only what it holds counts.
    const bool vertices_read = g.vertex_dynamic || g.vertex_dirty;
    const bool faces_read = f.index_dynamic || f.index_dirty;
    if (!vertices_read)
        s.add(std::uint64_t(g.vertex_generation) | std::uint64_t(std::uint32_t(g.base_vertex)) << 32 |
              std::uint64_t(std::uint32_t(g.vertex_buffer)) << 56);
    if (!faces_read)
        s.add(std::uint64_t(f.index_generation) | std::uint64_t(std::uint32_t(f.start_index)) << 32);
    if (vertices_read) {
        for (const qorMesh_vertex& v : geometry.vertices) {
            s.add(v.current_normal);
            s.add(v.u);
            s.add(v.v);
            s.add(std::uint64_t(v.position) | std::uint64_t(v.colour) << 32);
        }
        for (const qorMesh_position& p : geometry.positions)
            s.add(p.current);
    }
    if (faces_read)
        for (const qorMesh_face& face : faces.faces)
            s.add(std::uint64_t(face.v[0]) | std::uint64_t(face.v[1]) << 16 | std::uint64_t(face.v[2]) << 32);
}

void add_mesh(Signature& s, const qorMesh* mesh) {
    s.add(mesh);
    if (!mesh) return;
    if (!mesh->particle_systems.empty()) s.add_clock_driven();
    s.add(mesh->source);
    s.add(std::uint64_t(mesh->kept_word) | std::uint64_t(mesh->billboard_kind) << 32 |
          std::uint64_t(mesh->mirror_mode) << 40 | std::uint64_t(mesh->owns_faces) << 48 |
          std::uint64_t(mesh->owns_geometry) << 56);
    s.add(std::uint64_t(mesh->colour) | std::uint64_t(mesh->colour_2) << 32);
    s.add(std::uint64_t(mesh->visibility_mask) | std::uint64_t(mesh->swing_trail) << 32 |
          std::uint64_t(mesh->skinned_drawing) << 40);
    s.add(mesh->anim_time);
    s.add(mesh->bounding_box.radius);
    s.add_floats(mesh->texture_offset, 2);
    s.add(mesh->texture_transform);
    s.add(mesh->world_frame);
    if (mesh->swing_trail) s.add(mesh->previous_world_frame);
    if (mesh->skinned_drawing) {
        s.add(std::uint64_t(std::uint32_t(mesh->bone_count)));
        for (const qorFrame& bone : mesh->bone_palette)
            s.add(bone);
    }
    add_material(s, mesh->material);
    add_geometry(s, *mesh);
}

void add_context(Signature& s, const Render_context& c) {
    s.add(&c);
    // Post effects adapt over frames (focus, exposure); reflections follow the water's clock.
    if (c.post_effects || c.reflection_texture || c.reflection_source || c.nested_context) {
        s.add_clock_driven();
        if (s.moving()) return;
    }
    s.add(std::uint64_t(c.flags) | std::uint64_t(c.render_mask) << 32);
    s.add(std::uint64_t(c.enabled) | std::uint64_t(c.fixed_lighting) << 8 |
          std::uint64_t(c.clip_plane_enabled) << 16 | std::uint64_t(c.render_to_depth) << 24 |
          std::uint64_t(c.render_to_light_depth) << 32 | std::uint64_t(c.mirrored) << 40 |
          std::uint64_t(c.underwater_inverted) << 48 | std::uint64_t(c.full_scene) << 56);
    s.add(std::uint64_t(c.use_clear_viewport) | std::uint64_t(c.fade_flora) << 8 |
          std::uint64_t(c.allow_batching) << 16 | std::uint64_t(std::uint32_t(c.cube_face)) << 32);
    s.add(std::uint64_t(c.clear_colour) | std::uint64_t(std::uint32_t(c.character_shadow)) << 32);
    s.add(c.dof_range);
    s.add(c.dof_focus);
    s.add(c.sun_visibility);
    s.add_floats(c.clip_plane, 4);
    s.add(c.ambient_colour);
    s.add(c.ground_ambient_colour);
    add_viewport(s, c.viewport);
    add_viewport(s, c.clear_viewport);
    add_camera(s, c.camera);
    s.add(c.target_colour);
    s.add(c.target_depth);
    s.add(c.colour_texture);
    s.add(c.depth_texture);
    s.add(c.scene);
    add_view_settings(s, c.view_settings);
    s.add(std::uint64_t(c.lights.size()));
    for (const Scene_light* light : c.lights)
        add_light(s, light);
    s.add(std::uint64_t(c.visible_items.size()));
    for (const Draw_item* item : c.visible_items) {
        if (s.moving()) return;
        add_mesh(s, item ? item->mesh : nullptr);
    }
}

} // namespace

std::uint64_t frame_signature(const std::vector<Render_context*>& contexts, bool clock_stopped) {
    // A view drawn into a texture (a shadow image refreshed on a timer) changes the screen only when it
    // draws something else than the last time it was listed: what it drew then is still in the texture.
    static std::unordered_map<const Render_context*, std::uint64_t> texture_views;
    Signature s(clock_stopped);
    for (const Render_context* context : contexts) {
        if (!context) continue;
        if (!context->target_colour) {
            add_context(s, *context);
            if (s.moving()) break;
            continue;
        }
        Signature view(clock_stopped);
        add_context(view, *context);
        if (view.moving()) {
            // Listed again next time, it counts as changed once more: one extra picture at most.
            texture_views.erase(context);
            s.add_moving();
            break;
        }
        const auto [seen, first] = texture_views.try_emplace(context, view.value());
        if (!first && seen->second == view.value()) continue;
        seen->second = view.value();
        s.add(view.value());
    }
    return s.value();
}
