// The render-target pool: targets are kept once made and handed out again to an exact match.
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <vector>

namespace {

// A refused depth surface is tried once more in its partner format.
platform::Gfx_texture_format partner_format(std::int32_t format) {
    // The pairs work both ways, so whichever format was asked for first, the other is the one left
    // to try.
    switch (format) {
    case platform::tf_d16:
        return platform::tf_d24s8;
    case platform::tf_d24s8:
        return platform::tf_d16;
    case platform::tf_r32f:
        return platform::tf_r16f;
    case platform::tf_r16f:
        return platform::tf_r32f;
    default:
        return platform::tf_unknown;
    }
}

constexpr std::uint32_t opaque_black = 0xFF000000u;
constexpr int max_recreated_material_targets = 20;

// Takes every entry equal to value out of the list and keeps the order of the rest; the object
// pointed to is not freed.
template <class T> void erase_value(std::vector<T*>& list, const T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

// Makes the device objects for the kind and size already stored in the texture. Calling it again
// is harmless: a loaded texture returns at once. On failure loaded stays 0, which is how callers
// see it and why a later acquire asks again.
void qorTexture::create_render_target() {
    if (loaded || !texture_device) return;
    platform::Gfx_texture_device& device = *texture_device;
    const auto requested = static_cast<platform::Gfx_texture_format>(format);
    // Starts as the requested format and changes only when a substitute is made. The pool matches
    // on format, so a substituted target is still found by the request that made it.
    actual_format = format;
    switch (kind) {
    case texture_kind_render_target: {
        // The create calls below write into frames[0], so the entry has to exist first.
        if (frames.empty()) {
            frames.resize(1);
            frame_count = 1;
        }
        platform::Gfx_status status;
        // Depth formats are tested first: they become a plain texture without mipmaps, whatever
        // multisample_type and automatic_mipmaps say.
        if (platform::is_depth_format(format))
            status = device.create_render_texture(platform::Gfx_texture_type::texture_2d, requested, width,
                                                  height, false, frames[0]);
        else if (multisample_type)
            status = device.create_surface(requested, width, height, multisample_type, colour_surface);
        else
            status = device.create_render_texture(platform::Gfx_texture_type::texture_2d, requested, width,
                                                  height, automatic_mipmaps != 0, frames[0]);
        // A device without alpha-only targets (GL has none) draws the shadow images into full colour:
        // only their alpha is read.
        if (status == platform::Gfx_status::not_available && format == texture_format_a8 &&
            !multisample_type) {
            status =
                device.create_render_texture(platform::Gfx_texture_type::texture_2d, platform::tf_a8r8g8b8,
                                             width, height, automatic_mipmaps != 0, frames[0]);
            if (status == platform::Gfx_status::ok) actual_format = platform::tf_a8r8g8b8;
        }
        if (status == platform::Gfx_status::ok) {
            // A multisampled target was created straight into colour_surface; a texture is drawn
            // to through its top level.
            if (!multisample_type && frames[0]) colour_surface = frames[0]->surface(0, 0);
            loaded = 1;
            // The new surface holds no picture yet; render_tableau draws only while this is not
            // above 0.
            rendered = 0;
            if (!platform::is_depth_format(format) && colour_surface)
                device.fill(*colour_surface, opaque_black);
        }
        break;
    }
    case texture_kind_depth_surface: {
        platform::Gfx_status status =
            device.create_surface(requested, width, height, multisample_type, depth_surface);
        if (status != platform::Gfx_status::ok) {
            // A multisampled surface gets a message and no second try; the partner format is for
            // plain surfaces only.
            if (multisample_type) {
                message_log().post_game_message(
                    "CreateDepthStencilSurface failed for multisampled depth surface.", 0xFFFF0000u);
            } else if (const platform::Gfx_texture_format partner = partner_format(format)) {
                // For example, a refused tf_d16 is tried as tf_d24s8, and actual_format then says
                // tf_d24s8 while format keeps tf_d16. If this fails too, the texture stays
                // unloaded.
                status = device.create_surface(partner, width, height, 0, depth_surface);
                if (status == platform::Gfx_status::ok) actual_format = partner;
            }
        }
        if (status == platform::Gfx_status::ok) {
            loaded = 1;
        }
        break;
    }
    case texture_kind_cube_render_target: {
        // Keeps the stored size equal to what acquire_render_target compares for cubes, where
        // height is also set to width.
        height = width;
        if (device.create_render_texture(platform::Gfx_texture_type::cube, requested, width, width,
                                         automatic_mipmaps != 0, cube_texture) != platform::Gfx_status::ok) {
            post_render_warning_line("Cannot create qor_tt_cube_render_target");
            break;
        }
        loaded = 1;
        for (int face = 0; face < 6; ++face)
            if (auto surface = cube_texture->surface(0, face)) device.fill(*surface, opaque_black);
        break;
    }
    default:
        break;
    }
}

// Looks for a free target equal in every property and makes a new one only when there is none.
// Sizes are never rounded: a free 512 by 512 target does not serve a request for 256 by 256. The
// result is marked in use but may not be loaded yet, so callers check loaded before drawing.
qorTexture* qorResource_manager::acquire_render_target(int width, int height, int format, int kind,
                                                       int automatic_mipmaps, int multisample_type) {
    // Cube targets are square: asking with another height must still find the one made before.
    if (kind == texture_kind_cube_render_target) height = width;
    for (qorTexture* target : render_targets)
        if (target->kind == kind && target->automatic_mipmaps == automatic_mipmaps &&
            target->format == format && target->width == width && target->height == height &&
            target->multisample_type == multisample_type && target->in_use == 0) {
            target->in_use = 1;
            // A pooled target can have lost its device objects in release_device_textures while it
            // lay free, or never have got them.
            if (!target->loaded) target->request_render_target();
            return target;
        }
    // The memory belongs to a block of the resource manager; destroy_render_target finds that
    // block again to free it.
    qorTexture* target = allocate_block<qorTexture>(1);
    target->name = "render_target";
    target->kind = kind;
    target->width = width;
    target->height = height;
    target->format = format;
    target->actual_format = format;
    target->automatic_mipmaps = automatic_mipmaps;
    target->multisample_type = multisample_type;
    // Listed twice for different walks: textures serves the release and recreation of device
    // objects, render_targets the pool search and the sweep. destroy_render_target has to clear
    // both.
    textures.push_back(target);
    target->in_use = 1;
    target->request_render_target();
    render_targets.push_back(target);
    return target;
}

qorTexture* qorResource_manager::acquire_depth_surface(int width, int height, int format,
                                                       int multisample_type) {
    // Depth surfaces share the pool with the colour targets; kind keeps them apart, and the mipmap
    // value is fixed at 0 so that it never prevents a match.
    return acquire_render_target(width, height, format, texture_kind_depth_surface, 0, multisample_type);
}

// Only marks the target free; its device objects stay for the next match. in_use is a mark and not
// a count, so one release frees the target. The texture must not be null.
void qorResource_manager::release_render_target(qorTexture* texture) {
    texture->in_use = 0;
}

void qorResource_manager::release_render_target_material(qorMaterial* material) {
    if (!material) return;
    // The slot is null when destroy_render_target has taken the texture from under the material.
    if (material->textures[0]) release_render_target(material->textures[0]);
    material->in_use = 0;
}

// Like acquire_render_target, but for a material with its target in slot 0; the two are taken and
// released together. Multisampling is not offered here: a new target is asked for with 0.
qorMaterial* qorResource_manager::acquire_render_target_material(int width, int height, int format,
                                                                 int automatic_mipmaps) {
    for (qorMaterial* material : render_target_materials) {
        qorTexture* texture = material->textures[0];
        if (texture && texture->kind == texture_kind_render_target &&
            texture->automatic_mipmaps == automatic_mipmaps && texture->width == width &&
            texture->height == height && texture->format == format && material->in_use == 0) {
            if (!texture->loaded) texture->request_render_target();
            material->in_use = 1;
            // Its target is taken again with it: left free, the next sweep of unused targets would
            // destroy it under the material (a tableau drawn black, a shadow map lost).
            texture->in_use = 1;
            return material;
        }
    }
    qorMaterial* material = allocate_block<qorMaterial>(1);
    material->shader_name = "shadow_shader";
    qorTexture* texture =
        acquire_render_target(width, height, format, texture_kind_render_target, automatic_mipmaps, 0);
    // The mark by which recreate_render_targets counts these targets against its limit.
    texture->flags |= texture_of_rt_material;
    material->textures[0] = texture;
    material->pack_index = -1;
    material->id = take_id(next_material_id);
    render_target_materials.push_back(material);
    material->in_use = 1;
    return material;
}

// Destroys the free colour targets and depth surfaces and returns how many went; cube targets are
// left alone. Unless keep_none is set, free targets in the two 16-bit-per-channel formats below
// are kept too.
int qorResource_manager::destroy_unused_render_targets(bool keep_none) {
    int destroyed = 0;
    for (bool again = true; again;) {
        again = false;
        for (qorTexture* target : render_targets) {
            if (target->kind != texture_kind_render_target && target->kind != texture_kind_depth_surface)
                continue;
            if (target->in_use) continue;
            if (!keep_none &&
                (target->format == platform::tf_a16b16g16r16f || target->format == platform::tf_a16b16g16r16))
                continue;
            destroy_render_target(target);
            ++destroyed;
            again = true;
            // destroy_render_target has just erased from the list being walked, so the loop's
            // iterators are no longer valid and the walk starts afresh. Three targets to destroy
            // take four walks, the last finding nothing.
            break;
        }
    }
    return destroyed;
}

// Removes every reference held by the pool before the memory goes: material slots, device objects,
// both lists and last the owning block. The pointer is dead on return, so the caller must have no
// further use for it.
void qorResource_manager::destroy_render_target(qorTexture* texture) {
    Render_lock_guard guard(Render_lock::render_list);
    // A render-target material outlives its texture: it must not hand out the freed one again.
    for (qorMaterial* material : render_target_materials)
        if (material->textures[0] == texture) material->textures[0] = nullptr;
    texture->release_device_objects();
    erase_value(textures, texture);
    erase_value(render_targets, texture);
    auto block = std::find_if(allocations.begin(), allocations.end(),
                              [&](const std::unique_ptr<qorResource_block>& b) { return b->holds(texture); });
    // Erasing the unique_ptr frees the block and the texture in it, so nothing after this may
    // touch texture.
    if (block != allocations.end()) allocations.erase(block);
}

void qorResource_manager::release_device_textures() {
    // The range test relies on the numeric order of the texture kinds. The textures stay in their
    // lists with their sizes and in_use marks, from which recreate_render_targets can build them
    // again.
    for (qorTexture* texture : textures)
        if (texture->loaded && texture->kind >= texture_kind_render_target &&
            texture->kind <= texture_kind_cube_render_target)
            texture->release_device_objects();
    // Cached pointers may name textures whose device objects have just gone, so they are dropped
    // along with the stage cache.
    std::fill(cache, cache + 8, nullptr);
    cache[cached_cursor_texture] = nullptr;
    reset_texture_stage_cache();
}

// Creates the targets directly instead of posting the work, so it belongs on the thread that owns
// the device. Free targets are skipped and made when next acquired; textures of other kinds fall
// through create_render_target unchanged.
void qorResource_manager::recreate_render_targets() {
    int material_targets = 0;
    for (qorTexture* texture : textures) {
        if (texture->in_use <= 0) continue;
        // The count rises only for marked textures, since the flag is tested first. With 25 of
        // them in use, 20 are created and 5 stay unloaded.
        if (texture->has_flag(texture_of_rt_material) && ++material_targets > max_recreated_material_targets)
            continue;
        texture->create_render_target();
    }
}

// Writes the pool's use by format to the stream and returns the approximate size of the loaded
// targets in KiB.
int qorResource_manager::dump_render_target_usage(qorIO_Stream& stream) {
    constexpr int format_slots = 128;
    int loaded_count[format_slots] = {};
    int unloaded_count[format_slots] = {};
    std::vector<std::int32_t> marks[format_slots];
    auto slot_of = [](std::int32_t format) {
        // Formats are used as array indices; values outside 0 to 127 share the last slot.
        return format < 0 || format >= format_slots ? format_slots - 1 : format;
    };
    std::int64_t memory = 0;
    for (const qorTexture* target : render_targets) {
        if (target->loaded) {
            const int slot = slot_of(target->actual_format);
            // Bits divided by 8192 give KiB: 32 bits at 1024 by 1024 add 4096. Widening before the
            // multiplication keeps large targets from overflowing; mipmaps and extra samples are
            // not counted.
            memory += static_cast<std::int64_t>(platform::texture_format_bits(target->actual_format)) *
                      target->width * target->height / 8192;
            ++loaded_count[slot];
            marks[slot].push_back(target->in_use);
        } else {
            // An unloaded target has no device format to report, so it is counted under the
            // requested one.
            ++unloaded_count[slot_of(target->format)];
        }
    }
    int materials_in_use = 0;
    for (const qorMaterial* material : render_target_materials)
        materials_in_use += material->in_use ? 1 : 0;

    stream.write_c_string("\n num rt_material : <c: r ");
    stream.write_int(materials_in_use);
    stream.write_c_string("> / <c: y");
    stream.write_int(static_cast<std::int32_t>(render_target_materials.size()));
    stream.write_c_string(">\n");
    stream.write_c_string("\n Render Target Format Usages:\n");
    for (int slot = 0; slot < format_slots; ++slot) {
        if (!loaded_count[slot] && !unloaded_count[slot]) continue;
        stream.write_c_string(platform::texture_format_name(slot));
        stream.write_c_string(": ");
        stream.write_int(loaded_count[slot]);
        stream.write_c_string("(");
        // One in_use mark for each loaded target, in pool order: 1 taken, 0 free.
        for (std::int32_t mark : marks[slot])
            stream.write_int(mark);
        if (unloaded_count[slot]) {
            stream.write_c_string("<c: r +");
            stream.write_int(unloaded_count[slot]);
            stream.write_c_string(">");
        }
        stream.write_c_string(" )\n");
    }
    // The sum is kept in 64 bits and capped here to fit the int result.
    return static_cast<int>(std::min<std::int64_t>(memory, INT32_MAX));
}
