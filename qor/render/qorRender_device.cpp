/*
 * Stands between the engine and the graphics device and records the states last sent, so that many
 * repeated requests cost no device call. Materials take one of two paths: with effects enabled
 * they become parameters of main_effect, without them fixed-function stage states. Blend, depth,
 * raster and sampler settings are built beforehand as state blocks. restore has to run once a
 * device is in place, as it settles the path and builds the blocks, and lookup_effect_handles has
 * to fill the handles before parameters can be set. Code that changes a recorded state directly
 * must make the record forget it.
 */
#include "qor/render/qorRender_device.h"

#include "platform/gfx/Gfx.h"
#include "qor/core/qorError.h"
#include "qor/core/qorFrame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <cstring>

using namespace platform;

platform::Gfx_effect* main_effect = nullptr;
qor_fx_state_manager* fx_state_manager = nullptr;
qorRender_device render_device;
bool depth_effects_rendering = false;

// The order is binding: lookup_effect_handles stores the handle found for name i at index i, and
// the eh_ constants index that array. A new name needs its constant at the same position.
const char* const effect_handle_names[effect_handle_count] = {
    "vMaterialColor",
    "vMaterialColor2",
    "fMaterialPower",
    "vSpecularColor",
    "vAmbientColor",
    "vGroundAmbientColor",
    "output_gamma",
    "output_gamma_inv",
    "time_var",
    "fFogDensity",
    "diffuse_texture",
    "diffuse_texture_2",
    "specular_texture",
    "normal_texture",
    "env_texture",
    "shadowmap_texture",
    "cubic_texture",
    "depth_texture",
    "screen_texture",
    "use_depth_effects",
    "far_clip_Inv",
    "vDepthRT_HalfPixel_ViewportSizeInv",
    "flora_detail",
    "iLightIndices",
    "vLightPosDir",
    "vLightDiffuse",
    "vSkyLightDir",
    "vSkyLightColor",
    "vSunDir",
    "vSunColor",
    "vPointLightColor",
    "reflection_factor",
    "fShadowMapNextPixel",
    "fShadowMapSize",
    "iLightPointCount",
    "matWorldViewProj",
    "matWorldView",
    "matViewProj",
    "matWorld",
    "matView",
    "matSunViewProj",
    "matWaterViewProj",
    "matWaterWorldViewProj",
    "matWorldArray",
    "vCameraPos",
    "texture_offset",
    "spec_coef",
    "bUseMotionBlur",
    "matMotionBlur",
    "debug_vector",
};

namespace {

// Marks a cached colour or stage word as unknown, so that the first request after reset_caches
// differs from it and is sent.
constexpr std::uint32_t impossible = 0x12345678;

// Argument codes of the packed stage words, as device arguments.
constexpr std::uint32_t stage_arguments[8] = {arg_current, arg_diffuse,        arg_specular, arg_temp,
                                              arg_texture, arg_texture_factor, arg_current,  arg_current};

// One sampler setup in the device's own codes; a min filter of 3 is the anisotropic one and falls
// back to 2 in create_sampler_blocks when that filtering is off.
struct Sampler_row {
    int min, mag, mip, address, anisotropy;
    float bias;
};
// The row number is both the block's index and the texture stage it is applied to, so moving a row
// changes the stage it serves.
constexpr Sampler_row sampler_table[sampler_block_count] = {
    {2, 2, 2, 3, 0, 0}, {2, 2, 2, 1, 4, 0}, {3, 2, 2, 1, 4, 0}, {2, 2, 2, 1, 0, 0},
    {2, 2, 2, 1, 0, 0}, {2, 2, 2, 3, 0, 0}, {2, 2, 2, 3, 0, 0}, {2, 2, 0, 3, 0, 0},
    {2, 2, 2, 3, 0, 0}, {3, 2, 2, 1, 4, 0}, {2, 2, 2, 3, 0, 0}, {2, 2, 2, 1, 0, 0},
    {2, 2, 0, 4, 0, 0}, {0, 0, 0, 1, 0, 0}, {3, 2, 2, 3, 4, 0}, {3, 2, 2, 3, 4, -1}};

Gfx_effect* effect() {
    return main_effect;
}

} // namespace

// ---- effect state manager

int qor_fx_state_manager::release() {
    // The object deletes itself with its last reference, so it must come from new, and the caller
    // may not touch it after an answer of 0.
    const int left = --references_;
    if (left == 0) delete this;
    return left;
}

void qor_fx_state_manager::set_program(std::uintptr_t program) {
    // clear_caches sets the record to all ones and not to 0, so a request for program 0 is still
    // sent after it.
    if (program == program_) return;
    program_ = program;
    if (device_) device_->set_program(program);
}

void qor_fx_state_manager::set_texture(int stage, const Gfx_texture* texture) {
    if (stage >= 0 && stage < 16) {
        // A null texture is a real binding, so a separate flag tells no texture from not known.
        // Stages outside 0..15 have no record and go straight to the device.
        if (texture_known_[stage] && textures_[stage] == texture) return;
        textures_[stage] = texture;
        texture_known_[stage] = true;
    }
    if (device_) device_->set_texture(stage, texture);
}

// A new texture may be given the address of a deleted one; without dropping the record,
// set_texture would take it for the old one and skip the call.
void qor_fx_state_manager::forget_texture(const Gfx_texture* texture) {
    for (int stage = 0; stage < 16; ++stage)
        if (texture_known_[stage] && textures_[stage] == texture) texture_known_[stage] = false;
}

void qor_fx_state_manager::clear_caches() {
    program_ = ~std::uintptr_t{0};
    std::fill(std::begin(textures_), std::end(textures_), nullptr);
    std::fill(std::begin(texture_known_), std::end(texture_known_), false);
}

// ---- the device wrapper

qorRender_device::qorRender_device() {
    reset_caches();
}

qorRender_device::~qorRender_device() = default;

// Sends nothing to the device; it fills the records with values that real requests are not
// expected to carry, so that the next request goes through.
void qorRender_device::reset_caches() {
    fog_enabled = lighting_enabled = specular_enabled = normalize_normals = 0xFF;
    std::fill(std::begin(light_enabled), std::end(light_enabled), std::uint8_t{0xFF});
    current_vertex_shader = current_pixel_shader = 0;
    std::fill(std::begin(stage_colour_op), std::end(stage_colour_op), impossible);
    std::fill(std::begin(stage_alpha_op), std::end(stage_alpha_op), impossible);
    // Null is a real value here, so after a reset a request for no texture is not sent;
    // set_default_render_states sends it itself when effects are off.
    std::fill(std::begin(stage_texture), std::end(stage_texture), nullptr);
    alpha_test_mode = -1;
    material_colour = material_colour_2 = impossible;
    std::fill(std::begin(specular_cache), std::end(specular_cache), -1e30f);
    power_cache = -1e30f;
    texture_offset_cache[0] = texture_offset_cache[1] = -1e30f;
    std::fill(std::begin(light_index_cache), std::end(light_index_cache), static_cast<int>(impossible));
    // Null is a valid diffuse texture, so the unknown mark is an address no texture has; it is
    // compared but not read through.
    diffuse_texture_cache = reinterpret_cast<const Gfx_texture*>(std::uintptr_t{1});
    forget_addressing();
    current_blend = current_depth = current_raster = -1;
}

void qorRender_device::forget_texture(const Gfx_texture* texture) {
    // Puts back the unknown mark, so a new texture at the same address is still sent.
    if (diffuse_texture_cache == texture)
        diffuse_texture_cache = reinterpret_cast<const Gfx_texture*>(std::uintptr_t{1});
    // A deleted texture leaves its stage with none bound.
    for (const Gfx_texture*& bound : stage_texture)
        if (bound == texture) bound = nullptr;
}

bool qorRender_device::supports_render_target_format(Gfx_texture_format format) {
    return device && device->supports_format(format, Gfx_format_use::render_target);
}

bool qorRender_device::supports_hdr() {
    // Once the capabilities are valid the stored answer is used; fill_capabilities clears
    // caps_valid first to get past this line and test the device.
    if (caps_valid) return hdr_support;
    if (!device || !effects_enabled || render_options.display_bits != 32 || caps.pixel_shader_version < 0x200)
        return false;
    // One refusal is enough: it takes plain rendering and automatic mipmaps on the single-channel
    // format, and blending on the four-channel one.
    return device->supports_format(tf_r16f, Gfx_format_use::render_target) &&
           device->supports_format(tf_r16f, Gfx_format_use::render_target_auto_mipmaps) &&
           device->supports_format(tf_a16b16g16r16f, Gfx_format_use::render_target_blending);
}

bool qorRender_device::supports_depth_effects() {
    if (caps_valid) return depth_effects_support;
    if (!device || !effects_enabled || render_options.display_bits != 32 || caps.pixel_shader_version < 0x200)
        return false;
    return device->supports_format(tf_r16f, Gfx_format_use::render_target);
}

bool qorRender_device::supports_srgb_formats() {
    if (caps_valid) return srgb_support;
    if (!device) return false;
    for (Gfx_texture_format f : {tf_a8r8g8b8, tf_x8r8g8b8, tf_dxt1, tf_dxt3, tf_dxt5})
        if (!device->supports_format(f, Gfx_format_use::srgb_read)) return false;
    return true;
}

void qorRender_device::detect_depth_formats(const std::vector<const char*>& adapter_descriptions) {
    d24s8_depth_textures = df24_depth_textures = false;
    if (effects_enabled && device) {
        if (device->supports_format(tf_d24s8, Gfx_format_use::depth_stencil_texture))
            d24s8_depth_textures = true;
        else
            // "DF24" has no format of ours: never offered.
            df24_depth_textures = false;
    }
    ati_adapter = false;
    for (const char* d : adapter_descriptions)
        if (d && std::strstr(d, "ATI")) ati_adapter = true;
}

bool qorRender_device::check_multisample(int type, Gfx_texture_format colour, Gfx_texture_format depth,
                                         bool) const {
    if (!device) return false;
    if (!device->supports_format(colour, Gfx_format_use::render_target)) return false;
    if (!device->supports_format(depth, Gfx_format_use::depth_stencil_texture) && depth != tf_d24x8)
        return false;
    // Depends on multisample_counts, so that list must be filled before this is asked.
    return std::find(multisample_counts.begin(), multisample_counts.end(), type) != multisample_counts.end();
}

void qorRender_device::enumerate_target_multisample_types() {
    target_multisample_types.clear();
    const Gfx_texture_format colour = hdr_rendering ? tf_a16b16g16r16f : tf_a8r8g8b8;
    for (int type = 2; type <= 15; ++type)
        if (check_multisample(type, colour, tf_d24x8, true)) target_multisample_types.push_back(type);
}

void qorRender_device::enumerate_backbuffer_multisample_types() {
    backbuffer_multisample_types.clear();
    const Gfx_texture_format colour = render_options.display_bits == 32 ? tf_x8r8g8b8 : tf_r5g6b5;
    for (int type = 2; type <= 15; ++type)
        if (check_multisample(type, colour, tf_d24x8, true)) backbuffer_multisample_types.push_back(type);
}

void qorRender_device::fill_capabilities(const std::vector<const char*>& adapter_descriptions) {
    // Makes the support functions test the device again instead of answering with the values from
    // before.
    caps_valid = false;
    hdr_support = supports_hdr();
    depth_effects_support = supports_depth_effects();
    srgb_support = supports_srgb_formats();
    // GL 3.3 with the anisotropic extension, which every driver we run on has.
    anisotropic_support = device != nullptr;
    detect_depth_formats(adapter_descriptions);
    // The sample counts the device offers, as its combinations list them.
    multisample_counts.clear();
    // Doubling gives 2, 4 and 8 for max_samples 8, and nothing for 0 or 1. The list has to stand
    // before the enumerations search it.
    for (int n = 2; n <= 16 && n <= caps.max_samples; n *= 2)
        multisample_counts.push_back(n);
    enumerate_target_multisample_types();
    enumerate_backbuffer_multisample_types();
    caps_valid = true;
}

// ---- blocks

void qorRender_device::create_state_blocks() {
    if (!device) return;
    static constexpr struct {
        bool on;
        std::uint32_t src, dst;
    } blends[blend_block_count] = {{false, blend_src_alpha, blend_one},
                                   {true, blend_src_alpha, blend_inv_src_alpha},
                                   {true, blend_src_alpha, blend_one},
                                   {true, blend_zero, blend_src_colour},
                                   {true, blend_one, blend_one}};
    // The table position is the number callers pass to apply_blend_block; entry 0 has blending off
    // and is the state restore starts with.
    for (int i = 0; i < blend_block_count; ++i) {
        qorBlend_block& b = blend_blocks[i];
        b.enabled = blends[i].on;
        b.source = blends[i].src;
        b.destination = blends[i].dst;
        b.operation = blend_op_add;
        Gfx_state_block_desc d;
        d.name = "blend" + std::to_string(i);
        d.render_states = {{rs_alpha_blend, b.enabled ? 1u : 0u},
                           {rs_src_blend, b.source},
                           {rs_dest_blend, b.destination},
                           {rs_blend_op, b.operation}};
        b.block = device->create_state_block(d);
    }
    // Bit 0 of the index switches the test off and bit 1 the writes: 0 has both, 1 writes without
    // a test, 2 tests without writing, 3 does neither. apply_depth_block works its index out the
    // same way, so the two must change together.
    for (int i = 0; i < depth_block_count; ++i) {
        qorDepth_block& b = depth_blocks[i];
        b.test = (i & 1) == 0;
        b.write = (i & 2) == 0;
        b.function = cmp_less_equal;
        Gfx_state_block_desc d;
        d.name = "depth" + std::to_string(i);
        d.render_states = {{rs_depth_enable, b.test ? 1u : 0u},
                           {rs_depth_write, b.write ? 1u : 0u},
                           {rs_depth_func, b.function}};
        b.block = device->create_state_block(d);
    }
    // Blocks 2 and 3 turn the scissor test on and block 4 draws wireframe. The cull is the same in
    // all of them; set_cull changes it separately.
    for (int i = 0; i < raster_block_count; ++i) {
        qorRaster_block& b = raster_blocks[i];
        b.cull = cull_clockwise;
        b.fill = i == 4 ? fill_wireframe : fill_solid;
        b.multisample = false;
        b.scissor = i == 2 || i == 3;
        Gfx_state_block_desc d;
        d.name = "raster" + std::to_string(i);
        d.render_states = {{rs_cull, b.cull},
                           {rs_fill, b.fill},
                           {rs_multisample_antialias, 0u},
                           {rs_scissor_test, b.scissor ? 1u : 0u}};
        b.block = device->create_state_block(d);
    }
    // The new blocks have not been applied yet, so the next request for an index must not be taken
    // as already in force.
    current_blend = current_depth = current_raster = -1;
}

void qorRender_device::create_sampler_blocks() {
    if (!device) return;
    const bool anisotropic = render_options.anisotropic_filtering && anisotropic_support;
    auto make = [&](qorSampler_block& b, const Sampler_row& row, int stage, const std::string& name) {
        Gfx_sampler_state s;
        s.min_filter = row.min;
        s.mag_filter = row.mag;
        s.mip_filter = row.mip;
        s.address_u = s.address_v = row.address;
        s.border_colour = 0;
        s.max_anisotropy = row.anisotropy;
        s.mip_lod_bias = row.bias;
        // Row 2, with min filter 3 and anisotropy 4, becomes min filter 2 and anisotropy 0; row 1
        // keeps its filter and just loses the 4.
        if (!anisotropic) {
            s.max_anisotropy = 0;
            if (s.min_filter == 3) s.min_filter = 2;
        }
        // Kept with the block because apply_texture_addressing starts from it to clamp a single
        // stage.
        b.state = s;
        Gfx_state_block_desc d;
        d.name = name;
        d.sampler_stage = stage;
        d.sampler = s;
        b.block = device->create_state_block(d);
    };
    for (int i = 0; i < sampler_block_count; ++i)
        make(sampler_blocks[i], sampler_table[i], i, "sampler" + std::to_string(i));
    for (int i = 0; i < postfx_sampler_block_count; ++i)
        make(postfx_sampler_blocks[i], i < 4 ? Sampler_row{2, 2, 2, 3, 0, 0} : Sampler_row{1, 1, 1, 3, 0, 0},
             i, "postfx_sampler" + std::to_string(i));
    // Set before the call below, which would otherwise return without applying the new blocks.
    sampler_defaults_dirty = 1;
    if (effects_enabled) apply_default_samplers();
}

void qorRender_device::apply_blend_block(int index) {
    if (!device || index < 0 || index >= blend_block_count || index == current_blend) return;
    if (blend_blocks[index].block) device->apply_state_block(*blend_blocks[index].block);
    current_blend = index;
}

void qorRender_device::apply_depth_block(bool test, bool write) {
    // Test on and writes off gives 0 + 2 = 2, the block built for that pair in
    // create_state_blocks.
    const int index = (test ? 0 : 1) + (write ? 0 : 2);
    if (!device || index == current_depth) return;
    if (depth_blocks[index].block) device->apply_state_block(*depth_blocks[index].block);
    current_depth = index;
}

void qorRender_device::apply_raster_block(int index) {
    if (!device || index < 0 || index >= raster_block_count || index == current_raster) return;
    if (raster_blocks[index].block) device->apply_state_block(*raster_blocks[index].block);
    current_raster = index;
    // The block carries a cull state of its own; without this line set_cull would compare with the
    // cull from before and could skip a needed call.
    current_cull = raster_blocks[index].cull;
}

void qorRender_device::apply_sampler_block(const qorSampler_block& block) {
    if (device && block.block) device->apply_state_block(*block.block);
    // A block overwrites the address modes of its stage, so the record of clamped stages no longer
    // holds.
    forget_addressing();
}

void qorRender_device::apply_default_samplers() {
    // Nothing to do while the defaults are still in place; apply_postfx_samplers, new blocks and
    // clear_device are among those that raise the flag again.
    if (!sampler_defaults_dirty) return;
    for (const qorSampler_block& b : sampler_blocks)
        apply_sampler_block(b);
    sampler_defaults_dirty = 0;
    forget_addressing();
}

void qorRender_device::apply_postfx_samplers() {
    for (const qorSampler_block& b : postfx_sampler_blocks)
        apply_sampler_block(b);
    // The post-effect blocks take over stages the defaults use, so apply_default_samplers must
    // send the defaults again.
    sampler_defaults_dirty = 1;
}

// ---- cached states

void qorRender_device::set_alpha_test_mode(int mode) {
    if (!device || mode == alpha_test_mode || mode < 0 || mode > 3) return;
    // References for modes 0 to 3. The comparison set in set_default_render_states is
    // greater-than, so in mode 2 an alpha of 137 passes and 136 does not.
    static constexpr std::uint32_t references[4] = {0, 8, 136, 251};
    if (mode == 0) {
        device->set_render_state(rs_alpha_test, 0);
    } else {
        // Covers both off (0) and unknown (-1); going from mode 1 to 2 sends the reference alone.
        if (alpha_test_mode <= 0) device->set_render_state(rs_alpha_test, 1);
        device->set_render_state(rs_alpha_ref, references[mode]);
    }
    alpha_test_mode = mode;
}

void qorRender_device::set_cull(int kind) {
    // Kind 0 takes the context's cull as it is, kind 1 swaps its direction and kind 2 turns it
    // off. A context without culling wins over kind 1, as there is no direction to swap.
    std::uint32_t cull = context_cull;
    if (kind == 2 || context_cull == cull_none)
        cull = cull_none;
    else if (kind == 1)
        cull = context_cull == cull_clockwise ? cull_counter_clockwise : cull_clockwise;
    requested_cull = cull;
    if (cull == current_cull || !device) return;
    device->set_render_state(rs_cull, cull);
    current_cull = cull;
}

void qorRender_device::set_fog_enabled(bool on) {
    // The record holds 0 or 1 once set and 0xFF while unknown, which matches neither value of on.
    if (!device || fog_enabled == static_cast<std::uint8_t>(on)) return;
    device->set_render_state(rs_fog_enable, on);
    fog_enabled = on;
}

void qorRender_device::set_lighting(bool on) {
    if (!device || lighting_enabled == static_cast<std::uint8_t>(on)) return;
    device->set_render_state(rs_lighting, on);
    lighting_enabled = on;
}

// Keeps no record. A state that has its own setter, such as cull, fog or lighting, should go
// through that one, or the record would no longer match the device.
void qorRender_device::set_render_state(Gfx_render_state state, std::uint32_t value) {
    if (device) device->set_render_state(state, value);
}

void qorRender_device::begin_scene() {
    if (in_scene) end_scene();
    if (frame_device) frame_device->begin_scene();
    in_scene = 1;
}

void qorRender_device::end_scene() {
    if (frame_device) frame_device->end_scene();
    in_scene = 0;
}

void qorRender_device::set_scissor_rect(int left, int top, int right, int bottom) {
    if (device) device->set_scissor_rect(left, top, right, bottom);
}

void qorRender_device::set_transform_view(const qorFrame& f) {
    // The inverse of an orthonormal frame: the transposed axes, and the origin moved back along them.
    const qorVector axes[3] = {f.x_axis, f.y_axis, f.z_axis};
    float* m = view_matrix;
    // Column c holds axis c, and row 3 the origin measured along that axis with its sign turned.
    // With unit axes and origin (0, 0, 5), m[14] is -5, so a point at z = 5 lands at 0. Scaled or
    // skewed axes would need a true inverse.
    for (int c = 0; c < 3; ++c) {
        m[0 * 4 + c] = axes[c].x;
        m[1 * 4 + c] = axes[c].y;
        m[2 * 4 + c] = axes[c].z;
        m[3 * 4 + c] = -(f.o.x * axes[c].x + f.o.y * axes[c].y + f.o.z * axes[c].z);
    }
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
    if (device) device->set_transform(transform_view, m);
}

// A word packs the operation in bits 0 to 4, the first argument in bits 5 to 7 and the second in
// bits 8 to 10. 388 gives operation 4; 388 >> 5 is 12, and 12 & 7 is 4, the texture; 388 >> 8 is
// 1, the diffuse colour.
void qorRender_device::set_stage_word(int stage, std::uint32_t word, bool alpha) {
    if (stage < 0 || stage > 2 || !device) return;
    std::uint32_t& cache = alpha ? stage_alpha_op[stage] : stage_colour_op[stage];
    if (cache == word) return;
    cache = word;
    device->set_stage_state(stage, alpha ? ts_alpha_op : ts_colour_op, word & 31);
    device->set_stage_state(stage, alpha ? ts_alpha_arg1 : ts_colour_arg1, stage_arguments[(word >> 5) & 7]);
    device->set_stage_state(stage, alpha ? ts_alpha_arg2 : ts_colour_arg2, stage_arguments[(word >> 8) & 7]);
}

void qorRender_device::set_colour_op(int stage, std::uint32_t word) {
    set_stage_word(stage, word, false);
}

void qorRender_device::set_alpha_op(int stage, std::uint32_t word) {
    set_stage_word(stage, word, true);
}

void qorRender_device::set_texcoord_mode(int stage, std::int32_t mode) {
    if (stage < 0 || stage > 2 || !device) return;
    // Stays 0, the first coordinate set, for sources not listed below.
    std::uint32_t index = 0;
    switch (mode & texcoord_source_mask) {
    case texcoord_sphere_map:
        index = texgen_sphere_map;
        break;
    case texcoord_camera_normal:
        index = texgen_camera_normal;
        break;
    case texcoord_camera_reflection:
        index = texgen_camera_reflection;
        break;
    case texcoord_camera_position:
        index = texgen_camera_position;
        break;
    default:
        break;
    }
    device->set_stage_state(stage, ts_texcoord_index, index);
    // The transform is set for two coordinates when the item-transform bit is there, and switched
    // off otherwise, so that one left by an earlier item does not linger.
    device->set_stage_state(stage, ts_texture_transform,
                            (mode & texcoord_item_transform) ? texture_transform_count2 : 0);
}

void qorRender_device::set_material_specular(float power, const qorVector& colour) {
    if (!device) return;
    Gfx_material m;
    m.specular[0] = colour.x;
    m.specular[1] = colour.y;
    m.specular[2] = colour.z;
    m.specular[3] = 1.0f;
    m.power = power;
    device->set_material(m);
}

void qorRender_device::set_default_render_states() {
    if (!device) return;
    device->set_render_state(rs_depth_enable, 1);
    device->set_render_state(rs_alpha_test, 0);
    device->set_render_state(rs_alpha_func, cmp_greater);
    // Read before reset_caches wipes it, so the lighting in force can be sent again below; 0xFF
    // means it was not known, and then nothing is sent.
    const int lighting = lighting_enabled;
    reset_caches();
    alpha_test_mode = 0;
    apply_depth_block(true, true);
    device->set_render_state(rs_range_fog, 1);
    device->set_render_state(rs_fog_enable, 0);
    fog_enabled = 0;
    apply_blend_block(0);
    device->set_render_state(rs_cull, cull_clockwise);
    requested_cull = current_cull = cull_clockwise;
    if (!effects_enabled) {
        if (lighting != 0xFF) {
            device->set_render_state(rs_lighting, static_cast<std::uint32_t>(lighting));
            lighting_enabled = static_cast<std::uint8_t>(lighting);
        }
        for (int i = 0; i < gfx_max_lights; ++i) {
            device->enable_light(i, false);
            light_enabled[i] = 0;
        }
        device->set_render_state(rs_normalize_normals, 0);
        normalize_normals = 0;
        device->set_render_state(rs_ambient_material_source, source_colour_1);
        device->set_render_state(rs_specular_material_source, source_material);
        device->set_program(0);
        const bool anisotropic = render_options.anisotropic_filtering && anisotropic_support;
        for (int stage = 0; stage < 3; ++stage) {
            // Brings the device in line with the null entries reset_caches left in stage_texture.
            device->set_texture(stage, nullptr);
            Gfx_sampler_state s;
            s.min_filter = anisotropic ? 3 : 2;
            s.mag_filter = s.mip_filter = 2;
            s.max_anisotropy = std::min(max_anisotropy, 5);
            s.address_u = s.address_v = 1;
            device->set_sampler(stage, s);
            device->set_stage_state(stage, ts_texture_transform, 0);
            device->set_stage_state(stage, ts_texcoord_index, 0);
        }
        device->set_render_state(rs_specular_enable, 0);
        specular_enabled = 0;
        // The samplers above were set past the blocks, so the blocks must be applied again before
        // they are relied on.
        sampler_defaults_dirty = 1;
    } else {
        const int zero = 0;
        // The effect keeps its parameters between draws, so the light count is put back to none.
        if (effect()) effect()->set_ints(effect_handles[eh_light_point_count], &zero, 1);
        set_output_gamma(render_options.gamma);
        apply_default_samplers();
    }
    current_vertex_shader = current_pixel_shader = 0;
}

void qorRender_device::set_output_gamma(float g) {
    if (!effect()) return;
    const float gamma[4] = {g, g, g, g};
    const float inv = 1.0f / render_options.gamma;
    const float gamma_inv[4] = {inv, inv, inv, inv};
    effect()->set_floats(effect_handles[eh_output_gamma], gamma, 4);
    effect()->set_floats(effect_handles[eh_output_gamma_inv], gamma_inv, 4);
}

// ---- effect parameters

void qorRender_device::set_effect_vector(int handle, const float v[4]) {
    if (effect() && handle >= 0 && handle < effect_handle_count)
        effect()->set_floats(effect_handles[handle], v, 4);
}

void qorRender_device::set_material_colour(std::uint32_t argb) {
    if (argb == material_colour) return;
    material_colour = argb;
    // Reorders ARGB to red, green, blue, alpha, each over 255: 0x80FF0000 becomes (1, 0, 0,
    // 0.502).
    const float c[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
    set_effect_vector(eh_material_color, c);
}

void qorRender_device::set_material_colour_2(std::uint32_t argb) {
    if (argb == material_colour_2) return;
    material_colour_2 = argb;
    const float c[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
    set_effect_vector(eh_material_color_2, c);
}

void qorRender_device::set_specular_colour(const qorVector& colour) {
    if (colour.x == specular_cache[0] && colour.y == specular_cache[1] && colour.z == specular_cache[2])
        return;
    specular_cache[0] = colour.x;
    specular_cache[1] = colour.y;
    specular_cache[2] = colour.z;
    const float c[4] = {colour.x, colour.y, colour.z, colour.w};
    set_effect_vector(eh_specular_color, c);
}

void qorRender_device::set_material_power(float power) {
    if (power == power_cache) return;
    power_cache = power;
    if (effect()) effect()->set_float(effect_handles[eh_material_power], power);
}

void qorRender_device::set_texture_offset(float x, float y) {
    if (x == texture_offset_cache[0] && y == texture_offset_cache[1]) return;
    texture_offset_cache[0] = x;
    texture_offset_cache[1] = y;
    const float v[4] = {x, y, 0.0f, 0.0f};
    set_effect_vector(eh_texture_offset, v);
}

void qorRender_device::set_light_indices(const int* indices, int count) {
    if (count < 1) return;
    bool changed = false;
    for (int i = 0; i < count && i < 4; ++i)
        if (indices[i] != light_index_cache[i]) changed = true;
    if (!changed) return;
    int values[4] = {};
    // The effect gets four values whatever the count: {4, 7} with count 2 goes out as {4, 7, 0,
    // 0}. Indices past the fourth are dropped.
    for (int i = 0; i < 4; ++i)
        values[i] = i < count ? indices[i] : 0;
    std::copy(values, values + 4, light_index_cache);
    if (effect()) effect()->set_ints(effect_handles[eh_light_indices], values, 4);
}

namespace {

const Gfx_texture* device_texture(qorTexture* texture, float phase) {
    return texture ? texture->get_device_texture(phase) : nullptr;
}

void set_texture_parameter(int handle, const Gfx_texture* texture) {
    if (main_effect) main_effect->set_texture(render_device.effect_handles[handle], texture);
}

} // namespace

bool qorRender_device::set_stage_texture(int stage, qorTexture* texture, float phase) {
    if (stage < 0 || stage > 2 || !device) return false;
    const Gfx_texture* t = device_texture(texture, phase);
    // A null texture that differs from the record is sent too, which unbinds the stage; the result
    // tells the caller whether something is bound.
    if (t != stage_texture[stage]) {
        device->set_texture(stage, t);
        stage_texture[stage] = t;
    }
    return t != nullptr;
}

void qorRender_device::forget_addressing() {
    // No mix of the two clamp flags has all bits set, so the next texture on a stage has its
    // addressing sent.
    std::fill(std::begin(addressing_cache), std::end(addressing_cache), ~std::uint32_t{0});
}

void qorRender_device::apply_texture_addressing(int stage, const qorTexture* texture) {
    // A clamped texture (a blob or a shadow image stretched over large faces, a target read near its
    // edges) must not repeat: its clamp flags override the stage's default addressing.
    const std::uint32_t addressing = texture ? texture->flags & (texture_clamp_u | texture_clamp_v) : 0;
    if (!device || !effects_enabled || addressing == addressing_cache[stage]) return;
    // Starts from the stage's default block and not from the last state, so a texture without
    // clamp flags gets the default addressing back after a clamped one.
    Gfx_sampler_state s = sampler_blocks[stage].state;
    if (addressing & texture_clamp_u) s.address_u = 3;
    if (addressing & texture_clamp_v) s.address_v = 3;
    device->set_sampler(stage, s);
    addressing_cache[stage] = addressing;
}

// The stages the effect file puts the material's samplers on.
constexpr int diffuse_stage = 2, diffuse_2_stage = 1, specular_stage = 3, cubic_stage = 4, env_stage = 5,
              normal_stage = 9;

void qorRender_device::set_diffuse_texture(qorTexture* texture, float phase) {
    // Comes before the texture comparison: the same texture may still be bound while its stage's
    // samplers have been reset by a block.
    apply_texture_addressing(diffuse_stage, texture);
    const Gfx_texture* t = device_texture(texture, phase);
    if (t == diffuse_texture_cache) return;
    diffuse_texture_cache = t;
    set_texture_parameter(eh_diffuse_texture, t);
}

void qorRender_device::set_diffuse_texture_2(qorTexture* texture) {
    apply_texture_addressing(diffuse_2_stage, texture);
    set_texture_parameter(eh_diffuse_texture_2, device_texture(texture, 0.0f));
}

void qorRender_device::set_specular_texture(qorTexture* texture) {
    apply_texture_addressing(specular_stage, texture);
    set_texture_parameter(eh_specular_texture, device_texture(texture, 0.0f));
}

void qorRender_device::set_normal_texture(qorTexture* texture) {
    apply_texture_addressing(normal_stage, texture);
    set_texture_parameter(eh_normal_texture, device_texture(texture, 0.0f));
}

void qorRender_device::set_env_texture(qorTexture* texture, float phase) {
    apply_texture_addressing(env_stage, texture);
    set_texture_parameter(eh_env_texture, device_texture(texture, phase));
}

void qorRender_device::set_cubic_texture(qorTexture* texture) {
    apply_texture_addressing(cubic_stage, texture);
    set_texture_parameter(eh_cubic_texture, texture ? texture->cube_texture.get() : nullptr);
}

void qorRender_device::set_fog_density(float density) {
    if (effect()) effect()->set_float(effect_handles[eh_fog_density], density);
}

void qorRender_device::set_earlyz_alphatest_texture(Gfx_effect* earlyz_effect, qorTexture* texture) {
    // effect_handles belongs to main_effect, so the parameter of the effect passed in is found by
    // name at each call.
    if (earlyz_effect)
        earlyz_effect->set_texture(earlyz_effect->find_parameter("earlyz_alphatest_texture"),
                                   device_texture(texture, 0.0f));
}

// ---- materials

void qorRender_device::apply_material_with_effects(const qorMaterial& material, const qorShader& shader) {
    const std::uint32_t flags = static_cast<std::uint32_t>(material.flags);
    // Bit 0x10 turns the depth test off and 0x8 the writes; bits 12 and 13 hold the alpha test
    // mode. Flags 0x2008 keep the test, stop the writes and give mode 2, since 0x2008 >> 12 is 2.
    apply_depth_block(!(flags & 0x10), !(flags & 0x8));
    set_alpha_test_mode(static_cast<int>((flags >> 12) & 3));
    if (shader.has_flag(shader_specular)) {
        set_material_power(material.specular_power);
        set_specular_colour(
            qorVector{material.specular_red, material.specular_green, material.specular_blue, 1.0f});
    }
}

void qorRender_device::apply_material_without_effects(const qorMaterial& material, const qorShader& shader,
                                                      float time) {
    if (!device) return;
    const std::uint32_t flags = static_cast<std::uint32_t>(material.flags);
    apply_depth_block(!(flags & 0x10), !(flags & 0x8));
    set_alpha_test_mode(static_cast<int>((flags >> 12) & 3));
    // Bit 0x800 asks the device to bring normals back to unit length, as a scaled world matrix
    // would stretch them.
    const std::uint8_t normalise = (flags & 0x800) ? 1 : 0;
    if (normalize_normals != normalise) {
        device->set_render_state(rs_normalize_normals, normalise);
        normalize_normals = normalise;
    }
    const std::uint8_t specular = shader.has_flag(shader_specular) ? 1 : 0;
    if (specular_enabled != specular) {
        device->set_render_state(rs_specular_enable, specular);
        specular_enabled = specular;
    }
    // The fixed-function path takes twice the power and half the colour: power 16 and red 0.8 are
    // sent as 32 and 0.4.
    if (specular)
        set_material_specular(material.specular_power * 2.0f,
                              qorVector{material.specular_red * 0.5f, material.specular_green * 0.5f,
                                        material.specular_blue * 0.5f, 1.0f});
    int stage = 0;
    for (; stage < shader.stage_count && stage < 3; ++stage) {
        const qorShader_stage& s = shader.stages[stage];
        // A slot outside the material's range gives the stage no texture instead of reading past
        // the array.
        qorTexture* texture = s.texture_slot >= 0 && s.texture_slot < material_texture_slots
                                  ? material.textures[s.texture_slot]
                                  : nullptr;
        set_stage_texture(stage, texture, time);
        set_colour_op(stage, static_cast<std::uint32_t>(s.colour_op));
        set_alpha_op(stage, static_cast<std::uint32_t>(s.alpha_op));
        set_texcoord_mode(stage, s.texcoord_mode);
    }
    // The device stops at the first disabled stage, so closing the one after the last used is
    // enough; a shader with three stages has none left to close.
    if (stage < 3) {
        set_colour_op(stage, stage_op_disable);
        set_alpha_op(stage, stage_op_disable);
    }
}

bool qorRender_device::lookup_effect_handles() {
    std::fill(std::begin(effect_handles), std::end(effect_handles), no_parameter);
    if (fx_state_manager) fx_state_manager->clear_caches();
    bool all = true;
    for (int i = 0; i < effect_handle_count; ++i) {
        effect_handles[i] = effect() ? effect()->find_parameter(effect_handle_names[i]) : no_parameter;
        if (effect_handles[i] == no_parameter) {
            show_warning("Warning: hlsl_data_handles[%d] is not valid", i);
            // The loop goes on after a miss, so one call warns of every missing name; the missing
            // ones stay at no_parameter.
            all = false;
        }
    }
    return all;
}

void qorRender_device::restore(const std::vector<const char*>& adapter_descriptions) {
    end_scene();
    in_scene = 0;
    reset_caches();
    // Decided on the first restore and kept until clear_device, so a later restore stays on the
    // same path even if the option has changed.
    if (!effects_decided_) {
        effects_decided_ = true;
        effects_enabled = caps.vertex_shader_version >= 0x200 && caps.pixel_shader_version >= 0x200 &&
                          caps.max_streams > 15 && caps.stream_offset &&
                          render_options.use_vertex_shaders != 0;
    }
    // Comes after effects_enabled is settled, because the support tests read it, and before the
    // sampler blocks, which need anisotropic_support.
    fill_capabilities(adapter_descriptions);
    // Old blocks go before new ones are made, and the current indices with them, so the three
    // applies below reach the device.
    release_device_objects();
    create_state_blocks();
    apply_depth_block(true, true);
    apply_blend_block(0);
    apply_raster_block(0);
    // The option asks and the device decides; supports_hdr now answers from what fill_capabilities
    // stored.
    hdr_rendering = render_options.postfx_hdr && supports_hdr();
    depth_effects_rendering = render_options.postfx_dof && supports_depth_effects();
    create_sampler_blocks();
}

void qorRender_device::release_device_objects() {
    for (auto& b : sampler_blocks)
        b.block.reset();
    for (auto& b : postfx_sampler_blocks)
        b.block.reset();
    for (auto& b : depth_blocks)
        b.block.reset();
    for (auto& b : blend_blocks)
        b.block.reset();
    for (auto& b : raster_blocks)
        b.block.reset();
    current_blend = current_depth = current_raster = -1;
    if (fx_state_manager) fx_state_manager->clear_caches();
}

void qorRender_device::clear_device() {
    // Blocks are let go while the device is still in place, before the pointers to it are dropped.
    release_device_objects();
    reset_caches();
    in_scene = 0;
    context_cull = requested_cull = current_cull = cull_clockwise;
    sampler_defaults_dirty = 1;
    device = nullptr;
    frame_device = nullptr;
    caps_valid = false;
    // Lets the next restore choose the path anew from the capabilities it then finds.
    effects_decided_ = false;
    std::fill(std::begin(effect_handles), std::end(effect_handles), no_parameter);
}
