/*
 * Collects the meshes rendered during a frame as draw items listed per context, then draws them
 * from a snapshot of those contexts. add_draw_item fills the lists, render_frame copies and draws
 * them, and clear_render_contexts drops them and rewinds the item pool for the next listing. With
 * a threaded host the lists are read under the host's list lock, which is released before any
 * drawing starts, so the next frame can be built meanwhile. Geometry, instancing, drawing and
 * target binding go through a replaceable set of stages, while render_frame keeps their order and
 * the device's scene and cached state consistent.
 */
#include "qor/render/Graphics_frame.h"

#include "qor/render/Context_setup.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <new>
#include <thread>

Graphics_frame graphics_frame;

namespace {

// Never destroyed: objects that live until the process ends may draw a frame from their destructors.
No_frame_stages& no_frame_stages() {
    static No_frame_stages* const stages = new No_frame_stages;
    return *stages;
}

Renderer_frame_stages& renderer_frame_stages() {
    // Kept for the life of the process for the same reason as the fallback stages above: a late
    // frame may still call through it.
    static Renderer_frame_stages* const stages = new Renderer_frame_stages;
    return *stages;
}

// The meshes rendered during a frame go to the one graphics frame.
class Frame_draw_item_sink final : public Draw_item_sink {
  public:
    void add_draw_item(Render_context& context, qorMesh* mesh) override {
        graphics_frame.add_draw_item(context, mesh);
    }
};

Frame_draw_item_sink& frame_draw_item_sink() {
    static Frame_draw_item_sink* const sink = new Frame_draw_item_sink;
    return *sink;
}

bool is_threaded() {
    return render_host().threaded();
}

// Draws go into the textures' surfaces on the texture device, or back to the back buffer; the viewport
// then covers the whole of what is drawn into, as a new render target's does.
void bind_device_targets(qorTexture* colour, int face, qorTexture* depth) {
    platform::Gfx_texture_device* textures = texture_device;
    if (!textures) return;
    // Owns the cube face's surface until the function returns; c only borrows it, and both
    // draw_into and the size query below need it alive.
    std::unique_ptr<platform::Gfx_surface> face_surface;
    platform::Gfx_surface* c = nullptr;
    if (colour && colour->kind == texture_kind_cube_render_target) {
        // The clamp turns a face of -1 into face 0 and anything above 5 into face 5, so the
        // surface index stays within the six faces.
        if (colour->cube_texture) face_surface = colour->cube_texture->surface(0, std::clamp(face, 0, 5));
        c = face_surface.get();
    } else if (colour) {
        c = colour->surface_for_drawing();
    }
    platform::Gfx_surface* d = depth ? depth->surface_for_drawing() : nullptr;
    int width = 0, height = 0;
    // With no colour surface draw_into is not called at all: the status takes the back-buffer
    // branch below without a warning, even when a depth texture was given.
    const platform::Gfx_status status = c ? textures->draw_into(c, d) : platform::Gfx_status::not_available;
    if (status == platform::Gfx_status::ok) {
        width = c->desc().width;
        height = c->desc().height;
    } else {
        // A backend that cannot draw into textures at all keeps drawing into the back buffer silently.
        if (status != platform::Gfx_status::not_available)
            post_render_warning_line("set_render_target fails: Could not draw into render target texture");
        textures->end_drawing_into();
        if (render_device.frame_device) {
            const platform::Gfx_surface_desc back = render_device.frame_device->back_buffer_desc();
            width = back.width;
            height = back.height;
        }
    }
    // A size left at 0 means no target size could be learned, and the viewport then stays as it
    // was.
    if (render_device.frame_device && width > 0 && height > 0)
        render_device.frame_device->set_viewport(platform::Gfx_viewport{0, 0, width, height, 0.0f, 1.0f});
}

} // namespace

// Contexts are kept in drawing order. An ordinary one goes to the front, so it draws before those
// added earlier; one flagged context_draw_last goes to the end. Adding A, B, the flagged L and
// then C gives C, B, A, L. The added mark keeps a context from being listed twice.
void Graphics_frame::add_render_context(Render_context& context) {
    if (context.added || !context.enabled) return;
    if (context.flags & context_draw_last)
        contexts.push_back(&context);
    else
        contexts.insert(contexts.begin(), &context);
    context.added = 1;
}

// Rewinds the pool without freeing its blocks, so every item pointer handed out before this call
// will be reused by the next listing and must no longer be read.
void Graphics_frame::clear_render_contexts() {
    for (Render_context* context : contexts)
        context->reset_after_frame();
    contexts.clear();
    current_block = next_item = 0;
}

// Items come from fixed-size blocks held by pointer, so growing the block list never moves an item
// already handed out. The step to the next block waits until another item is asked for: a listing
// that exactly fills a block allocates no further one.
Draw_item* Graphics_frame::take_draw_item() {
    if (next_item == draw_items_per_block) {
        ++current_block;
        next_item = 0;
    }
    if (current_block == static_cast<int>(item_blocks_.size()))
        item_blocks_.push_back(std::make_unique<Draw_item[]>(draw_items_per_block));
    Draw_item* item = &item_blocks_[static_cast<std::size_t>(current_block)][next_item++];
    // A reused item starts clean (its params pointer must point at itself, so no assignment).
    item->~Draw_item();
    return new (item) Draw_item();
}

// Copies the snapshot's items into blocks of their own and points the snapshot at the copies.
// Counting restarts at the first block on each call, so the previous frame's copies are
// overwritten and blocks are added only when a frame has more items than any before it.
void Graphics_frame::take_over_snapshot_items() {
    std::size_t block = 0;
    int next = 0;
    for (int c = 0; c < snapshot_count; ++c)
        for (Draw_item*& item : snapshot[c].visible_items) {
            if (next == draw_items_per_block) {
                ++block;
                next = 0;
            }
            if (block == drawn_blocks_.size())
                drawn_blocks_.push_back(std::make_unique<Draw_item[]>(draw_items_per_block));
            Draw_item& copy = drawn_blocks_[block][next++];
            copy = *item;
            // The assignment copied params as well, which still points at the listed item; the
            // copy has to refer to itself.
            copy.params = &copy;
            // item is a reference into the snapshot's list, so this redirects the list entry
            // itself.
            item = &copy;
        }
}

Draw_item* Graphics_frame::add_draw_item(Render_context& context, qorMesh* mesh) {
    // A context with a source is a snapshot's copy and must not enter the list of contexts. For
    // any other, the first mesh lists the context; later calls find it already added.
    if (!context.source) add_render_context(context);
    Draw_item* item = take_draw_item();
    item->mesh = mesh;
    context.visible_items.push_back(item);
    return item;
}

void Graphics_frame::install() {
    set_draw_item_sink(frame_draw_item_sink());
}

// Biases depth for a context that draws into an alpha-only colour texture or into a loaded depth
// texture other than a depth surface. The other case writes zeros explicitly, because these states
// persist on the device and would carry over from the context drawn before. The states take 32-bit
// words, hence the floats' bit patterns.
void Graphics_frame::apply_depth_bias(const Render_context& source) {
    const qorTexture* colour = source.target_colour;
    const qorTexture* depth = source.target_depth;
    const bool biased = (colour && colour->format == texture_format_a8) ||
                        (depth && depth->loaded && depth->kind != texture_kind_depth_surface);
    render_device.set_render_state(platform::rs_depth_bias,
                                   std::bit_cast<std::uint32_t>(biased ? 0.0002f : 0.0f));
    render_device.set_render_state(platform::rs_slope_scale_depth_bias,
                                   std::bit_cast<std::uint32_t>(biased ? 2.0f : 0.0f));
}

bool Graphics_frame::render_frame(Render_context* single_context) {
    const bool ondemand = render_options.use_ondemand_textures != 0 && texture_device;
    if (ondemand) start_texture_file_loading();
    if (effects_enabled && fx_state_manager) fx_state_manager->clear_caches();
    frame_ok = true;
    // Set before the stages run, because the renderer's gather_instances skips its work without
    // it.
    graphics_manager.shader_model_3 = effects_enabled && render_device.caps.vertex_shader_version >= 0x300;
    graphics_manager.draw_calls = graphics_manager.technique_changes = 0;
    graphics_manager.bytes_uploaded = 0;
    // Read once for the whole frame, so that entering and leaving the list lock stay paired
    // whatever the host answers later.
    const bool threaded = is_threaded();
    if (threaded) {
        render_host().enter_list_lock();
        render_host().reset_frame_done();
    }
    if (single_context) {
        snapshot[0].copy_for_frame(*single_context);
        snapshot_count = 1;
    } else {
        // Contexts beyond max_frame_contexts are left out of this frame; being cut from the end of
        // the list, they are the ones that would have drawn last.
        snapshot_count = std::min(static_cast<int>(contexts.size()), max_frame_contexts);
        for (int i = 0; i < snapshot_count; ++i)
            snapshot[i].copy_for_frame(*contexts[static_cast<std::size_t>(i)]);
    }
    // A failure is only noted here, not returned: the lock must still be released and the frame
    // reported done, or the main thread would keep waiting.
    if (!stages().prepare_geometry(snapshot, snapshot_count)) frame_ok = false;
    // What drawing reads of the frame's time and of the contexts' targets is taken while the lists are
    // still held (the targets as the preparation left them): the main thread rewrites both at once.
    graphics_manager.take_frame_time();
    for (int i = 0; i < snapshot_count; ++i) {
        snapshot[i].target_colour = snapshot[i].source->target_colour;
        snapshot[i].target_depth = snapshot[i].source->target_depth;
    }
    // From here on the main thread builds the next frame; this thread reads only the snapshot. The
    // main thread's first step is to clear the lists and reuse its draw items, so the snapshot must
    // not point at them any more.
    if (threaded) {
        if (!single_context) take_over_snapshot_items();
        render_host().leave_list_lock();
        render_host().set_frame_done();
    }
    if (frame_ok && !stages().gather_instances(snapshot, snapshot_count)) frame_ok = false;

    if (frame_ok) {
        qorGraphics_manager& m = graphics_manager;
        // Forget what the last frame left set, so that the first draw does not skip a declaration,
        // material or shader on the strength of a stale record.
        m.end_effect_pass();
        m.current_declaration = nullptr;
        m.current_material = nullptr;
        m.current_shader = nullptr;
        render_device.sampler_defaults_dirty = 1;
        render_device.set_default_render_states();
        // Closes a scene still open, for instance one begun by a set_render_target call outside a
        // frame, so that begin and end stay paired.
        if (render_device.in_scene) render_device.end_scene();
        render_device.begin_scene();
        m.bindings[0] = m.bindings[1] = m.bindings[2] = -1;
        if (ondemand) create_ready_textures(-1); // every image read since the last frame
        for (int i = 0; i < snapshot_count; ++i) {
            Render_context& context = snapshot[i];
            // The bias follows the target the context draws into.
            apply_depth_bias(context);
            set_render_target(context.target_colour, context.target_depth, context.cube_face);
            stages().draw_context(context);
        }
        // Returns to the back buffer, so the next frame does not start out bound to the last
        // context's texture.
        set_render_target(nullptr, nullptr, -1);
        if (render_device.device) render_device.device->set_stream(0, nullptr, 0, 0);
        m.bindings[0] = m.bindings[1] = -1;
        render_device.end_scene();
    }

    // Only a context drawn on its own is reset here; listed contexts wait for
    // clear_render_contexts.
    if (single_context) single_context->reset_after_frame();
    // Drops the item pointers even when drawing was skipped, since the items behind them are
    // reused for the next frame.
    for (int i = 0; i < snapshot_count; ++i)
        snapshot[i].visible_items.clear();
    // Two minutes unused.
    if (ondemand) resource_manager.evict_ondemand_textures(12000000, render_frame_seconds);
    // True also for a frame that was not drawn; frame_ok holds that outcome.
    return true;
}

// Switches targets only when the colour texture, cube face or depth texture differs from the
// recorded ones. A switch happens between scenes: any open scene is ended first and a new one
// begun afterwards, so the device is left in a scene. Another face of the same cube texture counts
// as a change.
bool Graphics_frame::set_render_target(qorTexture* colour, qorTexture* depth, int face) {
    qorGraphics_manager& manager = graphics_manager;
    const bool colour_changed = colour != manager.current_colour_target || face != manager.current_cube_face;
    const bool depth_changed = depth != manager.current_depth_target;
    if (!colour_changed && !depth_changed) return true;
    if (render_device.in_scene) render_device.end_scene();

    qorTexture* bound_colour = colour;
    if (colour_changed) {
        if (colour && !colour->loaded) {
            if (!colour->has_flag(texture_of_rt_material)) stages().sleep_ms(10);
            colour->create_render_target();
            if (!colour->loaded) {
                post_render_warning_line("set_render_target fails: Could not restore render target texture");
                manager.postfx_countdown = 1;
                // Drawing falls back to the back buffer for a texture that could not be created
                // again.
                bound_colour = nullptr;
            }
        }
        manager.current_colour_target = colour;
        manager.current_cube_face = face;
    }
    // Colour and depth are bound as a pair, so both are passed on even when only one changed; a
    // depth texture that is not loaded is left out.
    qorTexture* bound_depth = depth && depth->loaded ? depth : nullptr;
    if (depth_changed) manager.current_depth_target = depth;
    stages().bind_targets(bound_colour, bound_colour ? face : -1, bound_depth);
    render_device.begin_scene();
    return true;
}

void Graphics_frame::install_renderer() {
    install();
    set_stages(renderer_frame_stages());
}

// Falls back to the default stages while none are set, which is also the state after reset.
Frame_stages& Graphics_frame::stages() const {
    return stages_ ? *stages_ : no_frame_stages();
}

void No_frame_stages::sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Gathers one entry per item, so a mesh listed in two contexts appears twice. Failure has two
// forms: a false return skips sorting and filling the items, while a cleared ok lets them be
// filled first. Both keep the frame from being drawn.
bool Renderer_frame_stages::prepare_geometry(Render_context* snapshot, int count) {
    qorGraphics_manager& m = graphics_manager;
    m.prepare_contexts(snapshot, count);
    std::vector<qorMesh*> meshes;
    for (int c = 0; c < count; ++c)
        for (Draw_item* item : snapshot[c].visible_items)
            if (item->mesh) meshes.push_back(item->mesh);
    bool ok = true;
    if (!m.prepare_frame_geometry(meshes, ok)) return false;
    m.sort_and_fill_items(snapshot, count);
    return ok;
}

bool Renderer_frame_stages::gather_instances(Render_context* snapshot, int count) {
    // Nothing to gather counts as success, as false would make render_frame skip the drawing.
    if (!render_options.use_instancing || !graphics_manager.shader_model_3) return true;
    return graphics_manager.gather_instances(snapshot, count);
}

void Renderer_frame_stages::draw_context(Render_context& snapshot) {
    graphics_manager.draw_frame_context(snapshot);
}

void Renderer_frame_stages::bind_targets(qorTexture* colour, int face, qorTexture* depth) {
    bind_device_targets(colour, face, depth);
}

// Unlike clear_render_contexts, this also drops the snapshot and the chosen stages, so
// install_renderer is needed again before the renderer draws; the item blocks stay allocated for
// reuse.
void Graphics_frame::reset() {
    for (int i = 0; i < snapshot_count; ++i)
        snapshot[i].visible_items.clear();
    contexts.clear();
    current_block = next_item = 0;
    snapshot_count = 0;
    frame_ok = true;
    stages_ = nullptr;
}
