/*
 * Turns the visible items of render contexts into device draw calls. Items are sorted and filled
 * from their meshes first; gathering then packs runs of like items into one float area and uploads
 * it, so it must follow filling, whose fields it compares and copies. Drawing goes through the
 * main effect, a depth-only effect or fixed-function states, all sharing the binding and triangle
 * helpers. The manager remembers the current material, shader, technique, buffers and instance
 * count, and a matching value skips the device call, so code that changes the device directly must
 * also correct what is remembered.
 */
#include "qor/render/Mesh_drawing.h"

#include "qor/core/Engine_log.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Render_host.h"
#include "qor/render/Frame_math.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace platform;

Frame_options frame_options;

namespace {

// May be null. The drawing methods test it before they reach the binding helpers, which use it
// unchecked.
Gfx_render_device* gfx() {
    return render_device.device;
}

// Matrices here act on row vectors: rows 0 to 2 are the axes and row 3 is the position. The fourth
// column is dropped.
qorVector row_vector(const qorMatrix4& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

void set_row(qorMatrix4& m, int row, const qorVector& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

float length_of(const qorVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A zero vector comes back unchanged instead of being divided by zero, so a caller can still test
// the result's length.
qorVector normalised(const qorVector& v) {
    const float l = length_of(v);
    return l > 0.0f ? qorVector{v.x / l, v.y / l, v.z / l, 0.0f} : v;
}

void set_matrix(Effect_handle handle, const qorMatrix4& m) {
    if (main_effect) main_effect->set_floats(render_device.effect_handles[handle], matrix_floats(m), 16);
}

// Instancing goes for good: the options forget it (and are saved when asked), materials relink and the
// device is reset.
void switch_instancing_off(bool save_options) {
    // The option is cleared first, so the save stores the new value and the relinking already runs
    // with instancing off.
    render_options.use_instancing = 0;
    if (save_options) render_host().save_render_options();
    resource_manager.relink_materials_and_reset();
}

const qorShader* shader_of(const Draw_item& item) {
    return item.material ? item.material->shader : nullptr;
}

// The items an instanced item draws with it are skipped by the drawing loops.
int items_drawn_with(const Draw_item& item) {
    // The list holds the item itself as its first entry, so a run of 5 instances means 4 following
    // items to skip.
    if (!render_options.use_instancing || item.instances.empty()) return 0;
    return static_cast<int>(item.instances.size()) - 1;
}

} // namespace

// A mesh may borrow its vertices from one mesh and its faces from another. Vertex fields therefore
// come from the geometry owner, index fields from the face owner, and everything about placement
// and looks from the mesh itself.
void qorGraphics_manager::fill_draw_item(Draw_item& item, qorMesh& mesh) {
    const qorMesh& geometry = *mesh.geometry_owner();
    const qorMesh& faces = *mesh.face_owner();
    item.source_mesh = mesh.source;
    item.material = mesh.material;
    item.mesh_word = mesh.kept_word;
    item.billboard_kind = mesh.billboard_kind;
    item.colour = mesh.colour;
    item.colour_2 = mesh.colour_2;
    item.radius = mesh.bounding_box.radius;
    // Only this copy of the time is held at zero or above; mesh_float below keeps the raw value,
    // which gather_instances compares.
    item.animation_time = mesh.anim_time < 0.0f ? 0.0f : mesh.anim_time;
    item.cull_kind = mesh.mirror_mode == mesh_mirror_on ? 1 : 0;
    item.visibility_mask = mesh.visibility_mask;
    // A negative format becomes 0, because bind_vertex_buffer ignores negative formats and would
    // leave the previous item's buffer bound.
    item.vertex_format = geometry.draw_state.vertex_format < 0 ? 0 : geometry.draw_state.vertex_format;
    item.vertex_buffer = geometry.draw_state.vertex_buffer;
    item.dynamic = geometry.draw_state.vertex_dynamic;
    item.base_vertex = geometry.draw_state.base_vertex;
    item.index_buffer = faces.draw_state.index_dynamic;
    item.start_index = faces.draw_state.start_index;
    item.world = matrix_from_frame(mesh.world_frame);
    item.texture_matrix = matrix_from_frame(mesh.texture_transform);
    // The scroll offset goes into the third row, the same two numbers that draw_item_with_effects
    // reads back as the texture offset.
    item.texture_matrix.m[2][0] += mesh.texture_offset[0];
    item.texture_matrix.m[2][1] += mesh.texture_offset[1];
    // A weapon's swing trail is drawn stretched back to where the mesh was last drawn.
    item.motion_blur = mesh.swing_trail;
    item.motion_blur_matrix = matrix_from_frame(mesh.previous_world_frame);
    // Items are reused from frame to frame, so the bones of an earlier mesh have to go even when
    // this one has none.
    item.bones.clear();
    item.bone_count = 0;
    if (!mesh.bone_palette.empty() && mesh.skinned_drawing) {
        // The count is held to the palette's size so the loop cannot read past its end: a count of
        // 40 with 32 matrices gives 32.
        item.bone_count = std::clamp(mesh.bone_count, 0, static_cast<int>(mesh.bone_palette.size()));
        for (int i = 0; i < item.bone_count; ++i)
            item.bones.push_back(matrix_from_frame(mesh.bone_palette[static_cast<std::size_t>(i)]));
    }
    item.vertex_count = static_cast<std::int32_t>(geometry.vertices.size());
    // Three indices a face: 12 faces give 36 indices, which draw_item_triangles divides back into
    // 12 triangles.
    item.index_count = static_cast<std::int32_t>(faces.faces.size() * 3);
    item.faces_owned = mesh.owns_faces;
    item.geometry_owned = mesh.owns_geometry;
    item.mesh_float = mesh.anim_time;
    item.params = &item;
}

void qorGraphics_manager::sort_and_fill_items(Render_context* snapshot, int count) {
    for (int c = 0; c < count; ++c) {
        std::vector<Draw_item*>& items = snapshot[c].visible_items;
        // A context with this flag keeps its items in the order they were listed; they are still
        // filled below.
        if (!(snapshot[c].flags & context_no_sort)) {
            for (Draw_item* item : items)
                if (item->mesh) item->mesh->update_sort_key();
            // The keys are brought up to date before the sort, as the comparison only reads the
            // stored ones. The sort is stable, so items with equal keys stay in listed order. An
            // item without a mesh counts as key 0 and comes ahead of any larger key.
            std::stable_sort(items.begin(), items.end(), [](const Draw_item* a, const Draw_item* b) {
                const std::uint64_t ka = a->mesh ? a->mesh->sort_key : 0;
                const std::uint64_t kb = b->mesh ? b->mesh->sort_key : 0;
                return ka < kb;
            });
        }
        for (Draw_item* item : items) {
            // Without a mesh there is nothing to copy from, and the item keeps the fields it
            // already has.
            if (item->mesh) fill_draw_item(*item, *item->mesh);
            // Old entries point into an area that the next gathering overwrites from its start.
            if (render_options.use_instancing) item->instances.clear();
        }
    }
}

// Works on a copy of the item's matrix, since the result depends on the context's camera and the
// same item data must serve again. Kind 0 keeps the mesh's placement, 1 turns about the item's own
// third axis, 2 takes over the camera's axes, and any other value is placed as the sun.
qorMatrix4 qorGraphics_manager::item_world_matrix(const Render_context& context,
                                                  const Draw_item& item) const {
    qorMatrix4 w = item.world;
    const qorFrame& camera = context.camera.frame;
    switch (item.billboard_kind) {
    case 0:
        // The sky moves with the camera so that it cannot be approached, but follows only three
        // quarters of its height: a camera at z 40 puts the sky at z 30.
        if (item.material && (static_cast<std::uint32_t>(item.material->flags) & material_sky))
            set_row(w, 3, qorVector{camera.o.x, camera.o.y, camera.o.z * 0.75f, 0.0f}, 1.0f);
        break;
    case 1: {
        const qorVector a2 = row_vector(w, 2);
        // The lengths are the item's scale along these axes. They are taken before the rows are
        // replaced by unit vectors and multiplied back in below.
        const float l0 = length_of(row_vector(w, 0)), l1 = length_of(row_vector(w, 1));
        const qorVector up = normalised(a2);
        // Crossing with the upright axis keeps the first row at right angles to it, and the second
        // cross product completes the frame, so the item turns towards the camera without tilting.
        const qorVector a0 = normalised(cross_product(up, camera.x_axis));
        const qorVector a1 = normalised(cross_product(up, a0));
        set_row(w, 0, a0.scaled(l0), 0.0f);
        set_row(w, 1, a1.scaled(l1), 0.0f);
        set_row(w, 2, a2, 0.0f);
        break;
    }
    case 2:
        // All three axes are replaced, so the item's own turn and scale are lost; only its
        // position in row 3 stays.
        set_row(w, 0, camera.x_axis, 0.0f);
        set_row(w, 1, camera.y_axis, 0.0f);
        set_row(w, 2, camera.z_axis, 0.0f);
        break;
    default:
        compute_sun_frame_and_glare(context, w, item);
        break;
    }
    // The fourth column is forced to 0, 0, 0, 1 whatever the steps above left there, so the matrix
    // only turns, scales and moves.
    for (int i = 0; i < 3; ++i)
        w.m[i][3] = 0.0f;
    w.m[3][3] = 1.0f;
    return w;
}

void compute_sun_frame_and_glare(const Render_context& context, qorMatrix4& world, const Draw_item&) {
    // The sky's sun direction is the direction its light travels; the sun stands against it.
    qorVector d{0.0f, 0.0f, -1.0f, 0.0f};
    // Only the first light can be the sun. With no lights, or another kind in front, the direction
    // stays straight down.
    if (!context.lights.empty() && context.lights.front()->kind == scene_light_directional)
        d = normalised(context.lights.front()->get_direction());
    // A light with a zero direction passes through normalised unchanged and is caught here;
    // otherwise all the axes built from it would be zero.
    if (length_of(d) == 0.0f) d = {0.0f, 0.0f, -1.0f, 0.0f};
    const qorVector& eye = context.camera.frame.o;
    const qorVector y = d;
    // The helper must not be nearly parallel to the direction, or the cross product would shrink
    // towards zero. For the straight-down default the z part is 1 in size, which is not below 0.9,
    // so the x axis is used.
    const qorVector helper = std::fabs(y.z) < 0.9f ? qorVector{0, 0, 1, 0} : qorVector{1, 0, 0, 0};
    const qorVector x = normalised(cross_product(y, helper));
    const qorVector z = cross_product(x, y);
    // Starting from identity discards the item's own placement and scale; the rows set below are
    // all that counts.
    world = identity_matrix();
    set_row(world, 0, x, 0.0f);
    set_row(world, 1, y, 0.0f);
    set_row(world, 2, z, 0.0f);
    // Measured from the eye, so the sun stays equally far however the camera moves. With the
    // direction (0, 0, -1) and the eye at z 10 it stands at z 510.
    set_row(world, 3, qorVector{eye.x - 500.0f * d.x, eye.y - 500.0f * d.y, eye.z - 500.0f * d.z, 0.0f},
            1.0f);
}

// Fills indices with up to four point lights, strongest first, and returns how many were kept. The
// strengths are held in a small array kept in step with the indices by insertion.
int choose_point_lights(const Render_context& context, const Draw_item& item, const qorShader& shader,
                        int indices[4]) {
    // All four entries are set before the early return, because the caller sends four indices to
    // the device even when the count is 0.
    for (int i = 0; i < 4; ++i)
        indices[i] = 9;
    if (!context.fixed_lighting || shader.has_flag(shader_no_point_lights)) return 0;
    const qorVector origin = row_vector(item.world, 3);
    // One choice of lights serves a whole instanced run, and the first item's distance says
    // nothing about the others, so such shaders skip the range test.
    const bool always = shader.has_flag(shader_uses_instancing);
    float strengths[4] = {};
    int kept = 0;
    int counted = 0;
    // The first light never reaches the effect's point-light arrays (it is the sun, or nothing), so
    // the indices count from the second one as the arrays do.
    for (std::size_t n = 1; n < context.lights.size() && counted < max_point_lights; ++n) {
        const Scene_light& light = *context.lights[n];
        if (light.kind != scene_light_point) continue;
        // Counted before the range test, so a light that is out of range still uses up its number
        // and later indices keep matching the arrays. For a sun, a near, a far and another near
        // point light, the last one has index 2.
        const int index = counted++;
        const float dx = light.position[0] - origin.x, dy = light.position[1] - origin.y,
                    dz = light.position[2] - origin.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Squares are compared, which avoids a root. At distance 10 with radius 6 and range 9, 100
        // - 36 = 64 is below 81 and the light stays.
        if (!(always || d2 - item.radius * item.radius < light.range * light.range)) continue;
        // The brightness falls with the square of the distance: a colour sum of 1.5 at distance 10
        // gives 1.5 / 100 = 0.015.
        const float sum = light.diffuse[0] + light.diffuse[1] + light.diffuse[2];
        // A light at the item's origin is the strongest there is; nothing undefined is compared.
        float strength = d2 > 0.0f ? sum / d2 : std::numeric_limits<float>::max();
        // Every comparison with NaN is false, so once kept it would block stronger lights from
        // moving ahead of it.
        if (std::isnan(strength)) strength = 0.0f;
        if (std::isinf(strength)) strength = strength > 0 ? std::numeric_limits<float>::max() : -strength;
        // Walks up from the end past weaker lights. The comparison is strict, so of two equal
        // lights the earlier listed one stays in front.
        int at = kept;
        while (at > 0 && strengths[at - 1] < strength)
            --at;
        if (at >= 4) continue;
        // Makes room from the bottom, and with four kept the weakest falls out. With strengths 8,
        // 5, 3, 1 and a new 4, the 1 is dropped, 3 moves to the last place and 4 takes the third.
        for (int k = std::min(kept, 3); k > at; --k) {
            strengths[k] = strengths[k - 1];
            indices[k] = indices[k - 1];
        }
        strengths[at] = strength;
        indices[at] = index;
        kept = std::min(kept + 1, 4);
    }
    return kept;
}

// The result is a position in the handle table of draw_item_with_effects: 0 main, 1 shadow, 2
// shadow_nvidia, 3 preshaded, 4 hdr. The order of the tests is the precedence, so hdr wins over
// preshaded and both win over shadows.
int technique_variant(const qorHLSLTechnique& technique, const qorShader& shader, bool shadows) {
    if ((technique.flags & technique_has_hdr) && hdr_rendering) return 4;
    if (shader.has_flag(shader_preshaded) && frame_options.realistic_shadows_on_plants != 2) return 3;
    if (shadows) return render_device.d24s8_depth_textures ? 2 : 1;
    return 0;
}

// ---- instancing

bool qorGraphics_manager::create_instance_buffer(bool clear_area) {
    instance_buffer.reset();
    // The frame's gathered instances point into the area: it is only ever allocated once.
    if (instance_area.empty()) instance_area.assign(instance_area_bytes / sizeof(float), 0.0f);
    // Callers that have already gathered pass false: the floats and their count must survive until
    // they are copied into the new buffer.
    if (clear_area) {
        std::fill(instance_area.begin(), instance_area.end(), 0.0f);
        instance_float_count = 0;
    }
    // The new buffer is bound nowhere yet. Forgetting the stream and using a count no run can have
    // makes the next instanced draw set both again.
    instance_stream_bound = false;
    instance_frequency = -1;
    // A missing device counts as a failure too. The change of option is not saved here, unlike
    // after a failed gathering or upload.
    if (!gfx() || gfx()->create_buffer(instance_area_bytes, false, true, instance_buffer) != Gfx_status::ok) {
        instance_buffer.reset();
        post_render_warning_line(
            "Unable to restore vertex buffer for mesh instancing, instancing is now disabled");
        switch_instancing_off(false);
        return false;
    }
    return true;
}

bool qorGraphics_manager::gather_instances(Render_context* snapshot, int count) {
    if (instance_area.empty()) instance_area.assign(instance_area_bytes / sizeof(float), 0.0f);
    // Each gathering writes from the start of the area again, so pointers from the previous one no
    // longer describe their items.
    instance_float_count = 0;
    auto store = [&](Draw_item& owner, const Draw_item& item) {
        // Tested before anything is written, so a refused item leaves the area, the count and the
        // owner's list as they were.
        if (instance_float_count + instance_floats > max_instance_floats) return false;
        float* at = instance_area.data() + instance_float_count;
        // The position goes first and the three axes after it, three floats each; the fourth
        // column is left out, as it carries nothing for a placement.
        const int rows[4] = {3, 0, 1, 2};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                at[r * 3 + k] = item.world.m[rows[r]][k];
        instance_float_count += instance_floats;
        owner.instances.push_back(at);
        return true;
    };
    for (int c = 0; c < count; ++c) {
        std::vector<Draw_item*>& items = snapshot[c].visible_items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Draw_item& first = *items[i];
            const qorShader* shader = shader_of(first);
            if (!shader || !shader->has_flag(shader_uses_instancing)) continue;
            first.instances.clear();
            // The item is its own first instance, so even a lone item with an instancing shader
            // gets a list of one and is drawn through the instance stream.
            bool fits = store(first, first);
            // An item without a source mesh, or with geometry of its own, shares its vertices with
            // no neighbour and stays a run of one.
            if (fits && first.source_mesh && !first.geometry_owned) {
                while (fits && i + 1 < items.size()) {
                    const Draw_item& next = *items[i + 1];
                    // One draw call uses the first item's material, colours and culling for the
                    // whole run, so a difference in any of them ends it. Only neighbours are
                    // joined: the order A A B A gives runs of 2, 1 and 1.
                    if (next.source_mesh != first.source_mesh || next.material != first.material ||
                        next.colour != first.colour || next.colour_2 != first.colour_2 ||
                        next.mesh_float != first.mesh_float || next.geometry_owned || next.faces_owned ||
                        next.cull_kind != first.cull_kind)
                        break;
                    fits = store(first, next);
                    // Moves past an item only once it is stored; the outer loop's own step then
                    // lands on the first item of the next run.
                    if (fits) ++i;
                }
            }
            if (!fits) {
                switch_instancing_off(true);
                return false;
            }
        }
    }
    // A failed upload switches instancing off as well: the frame draws nothing.
    return upload_instances();
}

bool qorGraphics_manager::upload_instances() {
    // False keeps the floats that have just been gathered; clearing here would upload nothing but
    // zeros.
    if (!instance_buffer && !create_instance_buffer(false)) return false;
    // No instances is a success: there is nothing to copy and the lock is not tried.
    if (instance_float_count == 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(instance_float_count) * sizeof(float);
    for (int attempt = 0; attempt < 10; ++attempt) {
        void* data = nullptr;
        // Discard gives up the buffer's old contents, so the driver need not wait for draws still
        // reading them. A failed lock is tried again, up to ten times in all.
        if (instance_buffer->lock(0, bytes, Gfx_lock::discard, data) != Gfx_status::ok || !data) continue;
        std::memcpy(data, instance_area.data(), bytes);
        instance_buffer->unlock();
        bytes_uploaded += bytes;
        return true;
    }
    switch_instancing_off(true);
    return false;
}

// ---- bindings

void qorGraphics_manager::bind_vertex_buffer(int format, int buffer, bool instanced) {
    // An unknown format or buffer number returns quietly and leaves the earlier binding in place.
    if (format < 0 || format >= vertex_format_count) return;
    auto& list = vertex_buffers[format];
    if (buffer < 0 || buffer >= static_cast<int>(list.size())) return;
    shared_buffer& b = *list[static_cast<std::size_t>(buffer)];
    // The same buffer can be read with or without the instance stream, so the layout is remembered
    // apart from the stream. A format without an instanced layout falls back to its plain one.
    const Gfx_vertex_layout* layout =
        instanced && b.instanced_declaration ? b.instanced_declaration : b.declaration;
    if (layout != current_declaration) {
        gfx()->set_vertex_layout(layout);
        current_declaration = layout;
    }
    // Buffer numbers start again in each format, so both must match: buffer 2 of format 1 is not
    // buffer 2 of format 3.
    if (bindings[0] != buffer || bindings[1] != format) {
        gfx()->set_stream(0, b.buffer.get(), 0, b.vertex_size);
        bindings[0] = buffer;
        bindings[1] = format;
    }
}

void qorGraphics_manager::bind_index_buffer(int index) {
    if (index < 0 || index > 1 || bindings[2] == index) return;
    gfx()->set_indices(index_buffers[index].buffer.get());
    bindings[2] = index;
}

void qorGraphics_manager::unbind_instance_stream() {
    // Without this step an ordinary item after an instanced run would still be drawn with the
    // run's count. The guard keeps successive ordinary items free of device calls.
    if (!instance_stream_bound) return;
    gfx()->set_stream(1, nullptr, 0, 0);
    gfx()->set_instance_count(0);
    instance_stream_bound = false;
    instance_frequency = -1;
}

// ---- techniques

void qorGraphics_manager::end_effect_pass() {
    // The pass is closed before its effect, the reverse of how switch_technique opens them. The
    // remembered technique is cleared afterwards, so the next switch begins afresh.
    if (technique_effect) {
        if (pass_open) technique_effect->end_pass();
        technique_effect->end();
    }
    pass_open = false;
    technique_effect = nullptr;
    current_technique = no_technique;
}

bool qorGraphics_manager::switch_technique(Gfx_effect* effect, Gfx_technique technique) {
    // The same technique of the same effect keeps its pass open, so successive items can be drawn
    // without ending and beginning again.
    if (technique == current_technique && effect == technique_effect) return true;
    end_effect_pass();
    // The old pass is already closed at this point, so after false no pass is open and the caller
    // must not draw.
    if (!effect || technique == no_technique || !effect->set_technique(technique)) return false;
    effect->begin();
    effect->begin_pass(0);
    technique_effect = effect;
    current_technique = technique;
    pass_open = true;
    ++technique_changes;
    return true;
}

// ---- drawing with the main effect

namespace {

// Instanced stream for a run, or back to one instance a draw; false when the item cannot be drawn.
void bind_item_streams(qorGraphics_manager& m, const Draw_item& item, bool instanced) {
    m.bind_vertex_buffer(item.vertex_format, item.vertex_buffer, instanced);
    m.bind_index_buffer(item.index_buffer);
    if (instanced) {
        const int n = static_cast<int>(item.instances.size());
        // Runs of equal length follow one another without setting the count again.
        if (m.instance_frequency != n) {
            gfx()->set_instance_count(n);
            m.instance_frequency = n;
        }
        // The buffer is a copy of the area from its start, so a run's place in the area is also
        // its place in the buffer. A run starting 36 floats in is read from byte 144.
        const std::size_t offset =
            static_cast<std::size_t>(item.instances.front() - m.instance_area.data()) * sizeof(float);
        gfx()->set_stream(1, m.instance_buffer.get(), offset, instance_floats * 4);
        m.instance_stream_bound = true;
    } else {
        m.unbind_instance_stream();
    }
}

void draw_item_triangles(qorGraphics_manager& m, const Draw_item& item) {
    if (item.index_count < 3) return;
    gfx()->draw_indexed(item.base_vertex, 0, item.vertex_count, item.start_index, item.index_count / 3);
    ++m.draw_calls;
}

// Needs an item with a material, which the callers check first. With all blend bits set the
// colour's alpha decides: 0x80 is below 0xFF and blends, 0xFF does not. Otherwise the bits
// themselves, moved down by eight, are the block number.
int blend_block_of(const Draw_item& item) {
    if (item.force_blend) return 1;
    const std::uint32_t bits = static_cast<std::uint32_t>(item.material->flags) & material_blend_bits;
    if (bits == material_blend_bits) return (item.colour >> 24) < 0xFF ? 1 : 0;
    return static_cast<int>(bits >> 8);
}

} // namespace

void qorGraphics_manager::draw_item_with_effects(Render_context& context, int index, const qorMatrix4& view,
                                                 const qorMatrix4& projection, bool shadows) {
    if (!gfx() || !main_effect) return;
    Draw_item& item = *context.visible_items[static_cast<std::size_t>(index)];
    qorMaterial* material = item.material;
    if (!material || !material->shader) return;
    qorShader* shader = material->shader;
    const Render_context& source = context.source ? *context.source : context;
    const std::uint32_t mflags = static_cast<std::uint32_t>(material->flags);

    if (context.render_to_light_depth &&
        ((mflags & (0x10000 | 0x1C)) || (item.mesh && (item.mesh->flags & mesh_casts_no_shadow))))
        return;
    const bool time_animated = shader->has_flag(shader_time_animated);
    if (time_animated && !source.reflection_texture) return;
    if (time_animated && current_colour_target && source.depth_texture && source.depth_texture->loaded &&
        (mflags & 4))
        copy_screen(source);

    // These passes replace the material's shader with a special one, chosen by pass and by whether
    // the mesh is skinned, and set neither lights nor fog. In a depth image skinning is tested
    // before the depth bias. If the chosen shader does not exist, the material's own is kept.
    const bool special = context.render_to_depth || context.character_shadow || context.render_to_light_depth;
    if (special) {
        const bool skinned = shader->has_flag(shader_skinned);
        int pick;
        if (context.character_shadow)
            pick = skinned ? 4 : 3;
        else if (context.render_to_depth)
            pick = skinned ? 1 : (shader->has_flag(shader_depth_biased) ? 2 : 0);
        else
            pick = skinned ? 6 : 5; // skinned meshes take the skin shader, as in the other passes
        if (special_shaders[pick]) shader = special_shaders[pick];
        if (!context.character_shadow) render_device.set_diffuse_texture(material->textures[0], 0.0f);
    } else {
        // Textures, fog and material values are set only when the material changes, which pays off
        // when items of one material follow each other.
        if (material != current_material) {
            current_material = material;
            const bool fog =
                context.view_settings && context.view_settings->fog_enabled && !(mflags & material_no_fog);
            render_device.set_fog_enabled(fog);
            render_device.apply_material_with_effects(*material, *shader);
            const float t = item.animation_time;
            render_device.set_diffuse_texture(material->textures[0], t);
            render_device.set_diffuse_texture_2(material->textures[1]);
            render_device.set_normal_texture(material->textures[2]);
            render_device.set_specular_texture(material->textures[4]);
            qorTexture* slot3 = material->textures[3];
            if (slot3 && slot3->has_flag(texture_cube_map))
                render_device.set_cubic_texture(slot3);
            else
                render_device.set_env_texture(slot3, t);
            // Has to come after the fourth slot's texture, since it replaces the environment
            // texture that slot may just have set.
            if (time_animated) render_device.set_env_texture(source.reflection_texture, 0.0f);
        }
        int indices[4];
        // Chosen for each item, outside the material test, because two items of one material can
        // stand near different lights.
        const int n = choose_point_lights(context, item, *shader, indices);
        render_device.set_light_indices(indices, 4);
        if (n != point_count_cache) {
            point_count_cache = n;
            main_effect->set_ints(render_device.effect_handles[eh_light_point_count], &n, 1);
        }
    }

    if (shader != current_shader) {
        current_shader = shader;
        qorHLSLTechnique* technique = shader->technique;
        if (!technique) return;
        // Handles are looked up in the effect on first use and then kept.
        if (!technique->resolved) technique->resolve(main_effect);
        // The order must match the numbers technique_variant returns.
        const Gfx_technique handles[5] = {technique->main, technique->shadow, technique->shadow_nvidia,
                                          technique->preshaded, technique->hdr};
        if (!switch_technique(main_effect, handles[technique_variant(*technique, *shader, shadows)])) {
            // Forgetting the shader makes the next item that uses it try the switch again, instead
            // of taking it as already current.
            current_shader = nullptr;
            return;
        }
    }
    // An unchanged shader does not prove that a pass is open: end_effect_pass closes the pass
    // without touching current_shader.
    if (!pass_open) return;

    render_device.set_texture_offset(item.texture_matrix.m[2][0], item.texture_matrix.m[2][1]);
    render_device.set_cull(item.cull_kind);
    if (item.motion_blur != motion_blur_cache) {
        motion_blur_cache = item.motion_blur;
        const int on = item.motion_blur ? 1 : 0;
        main_effect->set_ints(render_device.effect_handles[eh_use_motion_blur], &on, 1);
    }
    const qorMatrix4 world = item_world_matrix(context, item);
    if (time_animated && context.reflection_source)
        set_matrix(eh_water_world_view_proj, world * context.reflection_view * context.reflection_projection);
    // Products read from left to right, world first. The world-view product is kept because the
    // effect takes it both alone and with the projection.
    const qorMatrix4 world_view = world * view;
    set_matrix(eh_world, world);
    set_matrix(eh_world_view, world_view);
    set_matrix(eh_world_view_proj, world_view * projection);
    if (shader->has_flag(shader_skinned)) {
        // The skin programs take their bones in world space: the item's palette is in its model's.
        const bool own = !item.bones.empty();
        // At most 32 matrices fit the array. An item without bones takes the whole default
        // palette, so the skin program still has a matrix for each index.
        const int n = own ? std::min(item.bone_count, 32) : 32;
        qorMatrix4 palette[32];
        for (int i = 0; i < n; ++i)
            palette[i] = (own ? item.bones[static_cast<std::size_t>(i)] : default_palette[i]) * world;
        // Only the filled matrices are sent: 20 bones are 320 floats.
        main_effect->set_floats(render_device.effect_handles[eh_world_array], matrix_floats(palette[0]),
                                n * 16);
    }

    render_device.set_material_colour(item.colour);
    render_device.set_material_colour_2(item.colour_2);
    render_device.apply_blend_block(blend_block_of(item));

    const bool instanced =
        render_options.use_instancing && shader->has_flag(shader_uses_instancing) && !item.instances.empty();
    bind_item_streams(*this, item, instanced);
    // The matrix belongs to one item's earlier placement, so an instanced run, which has many,
    // does not send it.
    if (!instanced && item.motion_blur) {
        qorMatrix4 blur = item.motion_blur_matrix;
        for (int i = 0; i < 3; ++i)
            blur.m[i][3] = 0.0f;
        blur.m[3][3] = 1.0f;
        set_matrix(eh_motion_blur, blur);
    }
    // The parameters were changed inside an open pass, so they have to be committed before the
    // draw can use them.
    main_effect->commit_changes();
    draw_item_triangles(*this, item);
}

void qorGraphics_manager::draw_item_depth(Render_context& context, const qorMatrix4& view_projection,
                                          int index) {
    if (!gfx() || !earlyz_effect) return;
    Draw_item& item = *context.visible_items[static_cast<std::size_t>(index)];
    const qorMaterial* material = item.material;
    if (!material || !material->shader) return;
    const qorShader& shader = *material->shader;
    const std::uint32_t mflags = static_cast<std::uint32_t>(material->flags);
    // Items with these flags and time-animated ones leave no depth in this pass.
    if ((mflags & (0x10000 | 0xC)) || shader.has_flag(shader_time_animated)) return;
    // Unlike the main pass there is no default palette here: a skinned shader without bones is
    // drawn with the plain technique.
    const bool skinned = shader.has_flag(shader_skinned) && !item.bones.empty();
    // Two bits of the flags, giving 0 to 3; 0 means no alpha test. Flags of 0x2000 give mode 2.
    const int alpha_mode = static_cast<int>((mflags >> 12) & 3);
    const bool instanced = render_options.use_instancing && shader.has_flag(shader_uses_instancing);
    // The eight techniques are ordered by three yes-or-no choices worth 4, 2 and 1: skinned with
    // an alpha test and no instancing is 4 + 2 = 6.
    const Gfx_technique technique =
        earlyz_techniques[(skinned ? 4 : 0) + (alpha_mode ? 2 : 0) + (instanced ? 1 : 0)];
    if (!switch_technique(earlyz_effect.get(), technique)) return;
    Gfx_effect& fx = *earlyz_effect;
    if (alpha_mode && material->textures[0]) {
        static const float refs[4] = {0.0f, 8.0f, 136.0f, 251.0f};
        // The table is in steps of a byte while the effect compares fractions: mode 2 gives 136 /
        // 255, about 0.53.
        fx.set_float(fx.find_parameter("alpha_ref"), refs[alpha_mode] / 255.0f);
        render_device.set_earlyz_alphatest_texture(&fx, material->textures[0]);
    }
    render_device.set_cull(item.cull_kind);
    const qorMatrix4 world = item_world_matrix(context, item);
    fx.set_floats(fx.find_parameter("matWorldViewProj"), matrix_floats(world * view_projection), 16);
    if (skinned) {
        const int n = std::min(item.bone_count, 32);
        qorMatrix4 palette[32];
        for (int i = 0; i < n; ++i)
            palette[i] = item.bones[static_cast<std::size_t>(i)] * world;
        fx.set_floats(fx.find_parameter("matWorldArray"), matrix_floats(palette[0]), n * 16);
    }
    bind_item_streams(*this, item, instanced && !item.instances.empty());
    fx.commit_changes();
    draw_item_triangles(*this, item);
}

// ---- without effects

namespace {

// Stage words (operation | first argument << 5 | second argument << 8, arguments 0 current, 4 texture,
// 5 texture factor) of the depth and shadow passes.
constexpr std::uint32_t stage_select_texture_factor = 2 | 5 << 5;
constexpr std::uint32_t stage_select_current = 2;
constexpr std::uint32_t stage_disabled = 1;
// 4 + 160 + 1024 = 1188: operation 4 with the texture factor first and the texture second.
constexpr std::uint32_t stage_texture_factor_times_texture = 4 | 5 << 5 | 4 << 8;
constexpr std::uint32_t stage_texture_factor_minus_current = 10 | 5 << 5; // the word 170

// Items of a depth image with this visibility bit are seen through: they keep the depth written
// before them and take their alpha from their texture.
constexpr std::uint32_t visibility_see_through_depth = 0x8000;

// A depth image's item: its diffuse texture in the first stage, its colour as the texture factor.
void depth_item_stages(const Draw_item& item) {
    // Expects an item with a material. Both stages are set again for each item, since see-through
    // and solid items can alternate in one image.
    const bool see_through = item.visibility_mask & visibility_see_through_depth;
    render_device.apply_depth_block(true, !see_through);
    const bool textured = render_device.set_stage_texture(0, item.material->textures[0], item.animation_time);
    if (see_through) {
        // Without a texture the alpha comes from the item's colour alone; the second stage then
        // hands the result on unchanged.
        render_device.set_alpha_op(0, textured ? stage_texture_factor_times_texture
                                               : stage_select_texture_factor);
        render_device.set_alpha_op(1, stage_select_current);
    } else {
        render_device.set_alpha_op(0, stage_select_texture_factor);
        // The first stage outputs the texture factor and this one subtracts that output from the
        // same factor, so a solid item's alpha is 0 whatever its colour: 0x80 - 0x80 = 0.
        render_device.set_alpha_op(1, stage_texture_factor_minus_current);
    }
}

// Sphere-style environment mapping: the camera's axes halved, a quarter turn about the first axis, and
// centred on the texture.
qorMatrix4 environment_texture_matrix(const qorCamera& camera) {
    qorFrame f = camera.frame;
    // Halving here and adding 0.5 at the end takes directions from -1 to 1 into texture
    // coordinates from 0 to 1: -1 gives 0 and 1 gives 1.
    f.x_axis = f.x_axis.scaled(0.5f);
    f.y_axis = f.y_axis.scaled(0.5f);
    f.z_axis = f.z_axis.scaled(0.5f);
    // The camera's position plays no part in the mapping, only its axes do.
    f.o = {0.0f, 0.0f, 0.0f, 1.0f};
    f.rotate_about_x(1.5707964f);
    f.o = {0.5f, 0.5f, 0.5f, 1.0f};
    return matrix_from_frame(f);
}

} // namespace

void qorGraphics_manager::draw_context_fixed_function(Render_context& context) {
    Gfx_render_device* device = gfx();
    if (!device) return;
    const bool depth_pass = context.render_to_depth || context.character_shadow;
    // A shadow image takes the figure's outline in the texture factor, colour and alpha alike.
    const auto shadow_stages = [] {
        render_device.set_colour_op(0, stage_select_texture_factor);
        render_device.set_alpha_op(0, stage_select_texture_factor);
        render_device.set_colour_op(1, stage_select_current);
        render_device.set_alpha_op(1, stage_select_current);
        render_device.set_colour_op(2, stage_disabled);
        render_device.set_alpha_op(2, stage_disabled);
    };
    // States shared by the whole image are set once, before the loop; the item loop then adds only
    // what differs between items.
    if (depth_pass) {
        render_device.set_lighting(false);
        render_device.set_alpha_test_mode(0);
        render_device.apply_blend_block(2);
        render_device.apply_depth_block(!context.character_shadow, !context.character_shadow);
        device->set_render_state(rs_normalize_normals, 0);
        device->set_render_state(rs_specular_enable, 0);
        shadow_stages();
        render_device.set_texcoord_mode(0, 0);
        current_material = nullptr; // the next ordinary item sets its stages again
    }
    // Depends on the camera alone, so one matrix serves all items of the context.
    const qorMatrix4 environment = environment_texture_matrix(context.camera);
    std::vector<Draw_item*>& items = context.visible_items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Draw_item& item = *items[i];
        qorMaterial* material = item.material;
        // Also guards the stage and blend helpers below, which read the material unchecked.
        if (!material || !material->shader) continue;
        const qorShader& shader = *material->shader;
        bind_item_streams(*this, item, false);
        if (depth_pass) {
            if (context.character_shadow)
                shadow_stages();
            else
                depth_item_stages(item);
            device->set_render_state(rs_texture_factor, item.colour);
        } else {
            if (material != current_material) {
                current_material = material;
                render_device.apply_material_without_effects(*material, shader, item.animation_time);
            }
            const bool fog = context.view_settings && context.view_settings->fog_enabled;
            render_device.set_fog_enabled(fog &&
                                          !(static_cast<std::uint32_t>(material->flags) & material_no_fog));
            const bool lit = context.fixed_lighting && !shader.has_flag(shader_no_point_lights);
            render_device.set_lighting(lit);
            if (lit) {
                const qorVector origin = row_vector(item.world, 3);
                // Light k of the context uses device light k, and lights beyond the device's limit
                // are left out.
                const int n = std::min(static_cast<int>(context.lights.size()), gfx_max_lights);
                for (int k = 0; k < n; ++k) {
                    const Scene_light& light = *context.lights[static_cast<std::size_t>(k)];
                    bool on = true;
                    // A directional light reaches everything; the others take the same squared
                    // range test as choose_point_lights.
                    if (light.kind != scene_light_directional) {
                        const float dx = light.position[0] - origin.x, dy = light.position[1] - origin.y,
                                    dz = light.position[2] - origin.z;
                        on = dx * dx + dy * dy + dz * dz - item.radius * item.radius <
                             light.range * light.range;
                    }
                    // The device is told only of changes, so light_enabled has to be updated
                    // together with it.
                    if (render_device.light_enabled[k] != on) {
                        device->enable_light(k, on);
                        render_device.light_enabled[k] = on;
                    }
                }
            }
            render_device.apply_blend_block(blend_block_of(item));
            // The item's own texture transform on the stages that ask for it; environment mapping's
            // matrix on the first stage when it maps camera-space normals or reflections.
            const int stages = std::min(shader.stage_count, 3);
            for (int stage = 0; stage < stages; ++stage)
                if (shader.stages[stage].texcoord_mode & texcoord_item_transform)
                    device->set_transform(static_cast<Gfx_transform>(transform_texture0 + stage),
                                          matrix_floats(item.texture_matrix));
            const std::int32_t first_source =
                stages > 0 ? shader.stages[0].texcoord_mode & texcoord_source_mask : 0;
            // Comes after the item transforms, so on the first stage the environment matrix wins
            // when both are asked for.
            if (first_source == texcoord_camera_normal || first_source == texcoord_camera_reflection)
                device->set_transform(transform_texture0, matrix_floats(environment));
            device->set_render_state(rs_texture_factor, item.colour);
        }
        render_device.set_cull(item.cull_kind);
        const qorMatrix4 world = item_world_matrix(context, item);
        device->set_transform(transform_world, matrix_floats(world));
        draw_item_triangles(*this, item);
        i += static_cast<std::size_t>(items_drawn_with(item));
    }
}
