/*
 * Loads texture files into device textures, binds them to stages and frees them again. Requests go
 * through post_device_work and run at once when it declines. An on-demand texture starts with a
 * placeholder that skips levels; its first use queues the file for the full image, and eviction
 * later drops full images left unused, which brings the placeholder back. The stage cache is
 * shared by all textures and holds plain pointers, so device textures are released through
 * drop_device_texture. Once textures have been requested, shaders and techniques are set up and
 * materials relinked, in that order.
 */
#include "qor/render/qorTexture.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorNoise.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Texture_file.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

Texture_stage_cache texture_stage_cache;

// The cache mirrors what bind last sent, so it has to be reset whenever the device's state changes
// by other means; otherwise bind would skip calls that are needed.
void reset_texture_stage_cache() {
    texture_stage_cache = Texture_stage_cache{};
}

namespace {

// Only a regular file counts, so a folder with the same name does not.
bool texture_file_exists(const qorString& path) {
    struct stat st;
    return ::stat(platform::resolve_path(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The buffer is cleared first, so a caller may reuse it from frame to frame. An empty file gives
// true with no bytes; false means that the file could not be opened.
bool read_whole_file(const qorString& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(platform::resolve_path(path.c_str()).c_str(), "rb");
    if (!file) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return true;
}

// The attribute lets the compiler check the arguments against the format, and sits on a separate
// declaration ahead of the definition.
qorString formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text beyond 1023 characters is cut off, so longer paths do not come through whole.
qorString formatted(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return qorString(text);
}

} // namespace

void drop_device_texture(std::unique_ptr<platform::Gfx_texture>& texture) {
    if (!texture) return;
    // A bound texture that goes away must not be taken for the one bound later at its address.
    for (const platform::Gfx_texture*& bound : texture_stage_cache.textures)
        if (bound == texture.get()) bound = nullptr;
    // Done before the reset, while the address still belongs to this texture.
    forget_device_texture(texture.get());
    texture.reset();
}

// Releases directly instead of through request_release, which could queue the address of an object
// about to go.
qorTexture::~qorTexture() {
    Render_lock_guard guard(Render_lock::render_list);
    // Work the device thread has not run yet would name this texture after it is freed.
    render_host().forget_device_work(reinterpret_cast<std::uintptr_t>(this));
    release_device_objects();
}

int qorTexture::levels_to_drop() const {
    // r is 0 to 15 and depends only on the id, so a texture keeps its place in the order as the
    // detail setting moves. The mask keeps the table index within 0 to 255 even for ids below 29.
    const int r = noise_permutation[static_cast<unsigned>(id - 29) & 255u] & 15;
    const int d = render_options.texture_detail;
    // Below 25 the share of textures losing two levels grows as detail falls: at 10 the limit is
    // 0.6, so r up to 9 drops two and the rest one.
    if (d < 25) return static_cast<float>(25 - d) / 25.0f > static_cast<float>(r) * 0.0625f ? 2 : 1;
    // From 25 up the choice is one or none: at 50 the limit is about 0.67, so r up to 10 drops one
    // level. At 25 all drop one, and at 100 none does.
    return static_cast<float>(r) * 0.0625f < static_cast<float>(100 - d) / 75.0f ? 1 : 0;
}

// Animated textures are kept out because get_device_texture tests for on demand first and would
// show only their first frame.
void qorTexture::update_ondemand_flag() {
    if (render_options.use_ondemand_textures && !is_animated() && !has_flag(texture_never_on_demand))
        flags |= texture_on_demand;
    else
        flags &= ~texture_on_demand;
}

// Lookup mode 0 uses the common folder alone; other modes add language variants and the module
// folder, and mode 2 also tries the name as a path. A texture turned away by the opening tests
// stays unloaded and can be asked for again. The return value is the last frame's result.
int qorTexture::load_from_file(int lookup_mode, const qorString& module_folder) {
    if (loaded || kind != texture_kind_file) return 0;
    if ((has_flag(texture_needs_shaders) || has_flag(texture_cube_map)) && !effects_enabled) return 0;
    if (hdr_rendering ? has_flag(texture_not_with_hdr) : has_flag(texture_only_with_hdr)) return 0;

    const int drop = levels_to_drop();
    // Must come before skip is worked out, which depends on the on-demand flag.
    update_ondemand_flag();
    // The flag field counts frames in fours: a field of 2 means 8 frames, read from files numbered
    // 0 to 7.
    frame_count = is_animated() ? 4 * static_cast<int>((flags & texture_animation_mask) >> 24) : 1;
    frames.clear();
    frames.resize(frame_count);
    // Textures marked to keep their levels load whole, which outranks both the on-demand
    // placeholder and the detail setting.
    const int skip = has_flag(texture_keep_levels) || has_flag(texture_keep) ? 0
                     : is_on_demand()                                        ? placeholder_skipped_levels
                                                                             : drop;
    const char* language = current_language_code.c_str();
    int result = 0;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frame_count; ++i) {
        qorString common, module, variant;
        // Animated textures get a frame number and extension added to their name; a single image's
        // name is used as it stands.
        if (is_animated()) {
            common = formatted("Textures/%s_%d.dds", name.c_str(), i);
            module = formatted("%sTextures/%s_%d.dds", module_folder.c_str(), name.c_str(), i);
            variant = formatted("Textures/languages/%s/%s_%d.dds", language, name.c_str(), i);
        } else {
            common = formatted("Textures/%s", name.c_str());
            module = formatted("%sTextures/%s", module_folder.c_str(), name.c_str());
            variant = formatted("Textures/languages/%s/%s", language, name.c_str());
        }
        const qorString* chosen = &common;
        if (lookup_mode != 0) {
            // A module file wins over a language variant, which wins over the common file. The
            // name as a plain path is tried only when the module has no such file.
            if (has_flag(texture_language_variant) && texture_file_exists(variant)) chosen = &variant;
            if (texture_file_exists(module)) {
                // Remembers that the module's file hides another one, so that queue_ondemand_load
                // looks in the module folder for the full image too.
                if (texture_file_exists(*chosen)) shadowed = 1;
                chosen = &module;
            } else if (lookup_mode == 2 && texture_file_exists(name)) {
                chosen = &name;
            }
        }
        std::string error;
        result = read_whole_file(*chosen, bytes)
                     ? create_device_texture(texture_device, bytes.data(), bytes.size(),
                                             has_flag(texture_cube_map), skip, frames[i], error)
                     : texture_load_no_data;
        if (result < 0) post_render_warning_line("Unable to open texture file %s", chosen->c_str());
    }
    // Set whatever the result, so a file that failed is not tried again until the texture is
    // released.
    loaded = 1;
    return result;
}

// The part outside the test runs even when nothing is loaded, and a repeated call finds nothing
// left to drop. Putting the on-demand state back to none lets the first use after a reload queue
// the full image again.
void qorTexture::release_device_objects() {
    if (loaded) {
        drop_device_texture(cube_texture);
        colour_surface.reset();
        depth_surface.reset();
        loaded = 0;
    }
    drop_device_texture(full_texture);
    ondemand_state = ondemand_none;
    rendered = 0;
    for (auto& frame : frames)
        drop_device_texture(frame);
    frames.clear();
    frame_count = 0;
}

// Only the texture's address and the lookup mode travel with posted work; module_folder serves the
// direct call. The bare address is why the destructor withdraws pending work.
void qorTexture::request_load(int lookup_mode, const qorString& module_folder) {
    if (!post_device_work(directx_load_texture, reinterpret_cast<std::uintptr_t>(this), lookup_mode))
        load_from_file(lookup_mode, module_folder);
}

void qorTexture::request_render_target() {
    if (!post_device_work(directx_create_render_target, reinterpret_cast<std::uintptr_t>(this), 0))
        create_render_target();
}

void qorTexture::request_release() {
    if (!post_device_work(directx_release_texture, reinterpret_cast<std::uintptr_t>(this), 0))
        release_device_objects();
}

// Gives null when nothing is loaded. For an on-demand texture, asking is also what starts the full
// load, and the placeholder is returned until the full image is there.
platform::Gfx_texture* qorTexture::get_device_texture(float phase) {
    if (!loaded || frames.empty()) return nullptr;
    if (is_on_demand()) {
        if (ondemand_state == ondemand_full) {
            // Eviction measures age from this stamp, so use through this method is what keeps a
            // full image in memory.
            last_use = application_clock_now();
            // A full image that could not be made leaves the placeholder in place.
            if (full_texture) return full_texture.get();
        } else if (ondemand_state == ondemand_none) {
            // This moves the state on to queued, so later calls do not queue the file again.
            queue_ondemand_load();
        }
        return frames[0].get();
    }
    if (is_animated()) {
        const int count = static_cast<int>(frames.size());
        // Phase 1 is one full cycle. With 8 frames, 0.3 gives frame 2, 1.25 gives 10 and wraps to
        // 2, and -0.1 gives -1, which the added count turns into 7. Wrapping is done in floating
        // point so that a huge phase does not overflow the int, and a phase that is not finite
        // shows frame 0.
        const double position = std::floor(static_cast<double>(count) * phase);
        const double wrapped = std::isfinite(position) ? std::fmod(position, count) : 0.0;
        const int index = (static_cast<int>(wrapped) + count) % count;
        return frames[index].get();
    }
    return frames[0].get();
}

// Sends the device only what differs from the cache, so textures set on these stages by other code
// must be entered in the cache or followed by a reset.
void qorTexture::bind(int stage, float phase) {
    if (!loaded || !texture_device || stage < 0 || stage >= texture_stage_count) return;
    const platform::Gfx_texture* texture = get_device_texture(phase);
    if (texture != texture_stage_cache.textures[stage]) {
        texture_device->set_texture(stage, texture);
        texture_stage_cache.textures[stage] = texture;
    }
    const std::uint32_t addressing = flags & (texture_clamp_u | texture_clamp_v);
    // Zero is a real setting, no clamping, so a separate mark tells whether the stage's addressing
    // has been sent at all.
    if (!texture_stage_cache.addressing_known[stage] || texture_stage_cache.addressing[stage] != addressing) {
        texture_device->set_texture_addressing(stage, addressing & texture_clamp_u,
                                               addressing & texture_clamp_v);
        texture_stage_cache.addressing[stage] = addressing;
        texture_stage_cache.addressing_known[stage] = true;
    }
}

// The texture keeps ownership, so the pointer must not be used after release_device_objects.
platform::Gfx_surface* qorTexture::surface_for_drawing() const {
    return kind == texture_kind_render_target ? colour_surface.get() : depth_surface.get();
}

void qorTexture::queue_ondemand_load() {
    qorString path = qorString("Textures/").concat(name);
    // Repeats the module lookup of load_from_file for textures that may come from the module, so
    // that the full image matches the placeholder. If the module file is not found, the common
    // path stands.
    if (from_module || shadowed) {
        const qorString& folder = resource_manager.module_folder;
        qorString module = folder;
        // Adds the separator only when it is missing, and none to an empty folder, which would
        // otherwise turn the path into an absolute one.
        if (!module.is_empty() && module.c_str()[module.length() - 1] != '/') module.append_char('/');
        module.append_c_string("Textures/");
        module.append(name);
        if (texture_file_exists(module)) path = module;
    }
    auto request = std::make_unique<Texture_file_request>();
    request->path = path;
    request->texture = this;
    // The state changes while the queue is still locked, so a thread that takes the request under
    // the same lock already finds it queued.
    std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
    resource_manager.ondemand_queue.push_back(std::move(request));
    ondemand_state = ondemand_queued;
}

// Queues the full images ahead of drawing and returns how many were newly queued. A texture in two
// slots counts once, as its state has changed by the second.
int qorMesh::load_ondemand_textures() {
    if (!render_options.use_ondemand_textures || !material) return 0;
    int queued = 0;
    for (qorTexture* texture : material->textures)
        if (texture && texture->is_on_demand() && texture->ondemand_state == ondemand_none) {
            texture->queue_ondemand_load();
            ++queued;
        }
    return queued;
}

// Techniques are bound to shaders before their names are looked up, so shaders hold their
// technique objects by the time the handles are filled.
void qorResource_manager::setup_after_textures() {
    set_up_shaders();
    if (effects_enabled) {
        bind_shader_techniques();
        rebind_techniques(render_host().main_effect());
    }
}

// A negative index requests all textures at once; otherwise the caller goes through the indices
// one by one and the last triggers the setup. With 5 textures, 0 to 3 only load, 4 also sets up
// and relinks, and 5 does nothing.
void qorResource_manager::load_textures(int lookup_mode, const qorString& folder, int index) {
    if (index < 0) {
        for (qorTexture* texture : textures)
            texture->request_load(lookup_mode, folder);
        setup_after_textures();
    } else {
        if (index >= static_cast<int>(textures.size())) return;
        textures[index]->request_load(lookup_mode, folder);
        if (index + 1 != static_cast<int>(textures.size())) return;
        // Held for the setup alone; it is released at the end of this block, before the materials
        // are relinked.
        Render_lock_guard guard(Render_lock::device);
        setup_after_textures();
    }
    relink_materials();
}

// load_from_file turns away textures that are still loaded, so in effect this brings back those
// released before.
void qorResource_manager::reload_file_textures(const qorString& folder) {
    for (qorTexture* texture : textures)
        if (texture->kind == texture_kind_file) texture->request_load(2, folder);
}

// The two reasons are independent: texture_keep protects against all, but not against being on the
// wrong render path.
void qorResource_manager::release_textures_for_render_path(bool all, bool render_path) {
    for (qorTexture* texture : textures) {
        if (texture->kind != texture_kind_file) continue;
        // The same test as in load_from_file, so a texture released for this reason is not loaded
        // again until hdr_rendering changes.
        const bool wrong_path = hdr_rendering ? texture->has_flag(texture_not_with_hdr)
                                              : texture->has_flag(texture_only_with_hdr);
        if ((all && !texture->has_flag(texture_keep)) || (render_path && wrong_path))
            texture->request_release();
    }
}

// Covers render targets as well as files. The techniques lose their handles but keep their
// resolved mark.
void qorResource_manager::release_all_textures() {
    for (qorTexture* texture : textures)
        texture->request_release();
    for (qorHLSLTechnique* technique : techniques)
        technique->clear_handles(false);
}

int qorResource_manager::evict_ondemand_textures(std::int64_t age, float frame_time) {
    eviction_timer += frame_time;
    // With an age of zero or more, eviction waits for more than 100 entries and more than 10 of
    // accumulated frame time. A negative age skips both limits.
    if (age >= 0 && (ondemand_loaded.size() <= 100 || eviction_timer <= 10.0f)) return 0;
    eviction_timer = 0.0f;
    int released = 0;
    for (qorTexture* texture : ondemand_loaded) {
        // With an age of -1 even a texture used this instant goes, since 0 <= -1 is false.
        if (application_clock_now() - texture->last_use <= age) continue;
        // The placeholder in frames stays, so the texture can still be drawn, and its next use
        // queues the full image again.
        drop_device_texture(texture->full_texture);
        texture->ondemand_state = ondemand_none;
        ++released;
    }
    // Left until after the loop because it replaces the list being walked.
    if (released) rebuild_ondemand_loaded_list();
    return released;
}

void qorResource_manager::rebuild_ondemand_loaded_list() {
    // Every texture whose full image is in was added to the list when it came in, so the list itself
    // holds them all: walking it, not the texture list that the main thread may be growing, keeps the
    // render thread off the main thread's lists.
    std::vector<qorTexture*> kept;
    // Keeps the first entry of a texture listed twice and preserves the order. Textures released
    // or evicted meanwhile fall out because their state is no longer full.
    for (qorTexture* texture : ondemand_loaded)
        if (texture->kind == texture_kind_file && texture->is_on_demand() &&
            texture->ondemand_state == ondemand_full &&
            std::find(kept.begin(), kept.end(), texture) == kept.end())
            kept.push_back(texture);
    ondemand_loaded = std::move(kept);
}
