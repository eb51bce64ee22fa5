// Drawing with a graphics device: render states, state blocks, sampler states, the fixed-function
// states (texture stages, lights, material, transforms), vertex layouts, vertex and index buffers with
// their lock modes, indexed draws, effects and the formats the device can draw into. The OpenGL
// backend runs on the GL context current on the calling thread; the recording backend writes every
// device call to a journal and fails when asked to.
#pragma once

#include "platform/gfx/Gfx_effect.h"
#include "platform/gfx/Gfx_textures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum Gfx_compare : std::uint32_t {
    cmp_never = 1,
    cmp_less,
    cmp_equal,
    cmp_less_equal,
    cmp_greater,
    cmp_not_equal,
    cmp_greater_equal,
    cmp_always
};

enum Gfx_blend : std::uint32_t {
    blend_zero = 1,
    blend_one,
    blend_src_colour,
    blend_inv_src_colour,
    blend_src_alpha,
    blend_inv_src_alpha,
    blend_dest_alpha,
    blend_inv_dest_alpha,
    blend_dest_colour,
    blend_inv_dest_colour
};

enum Gfx_blend_op : std::uint32_t {
    blend_op_add = 1,
    blend_op_subtract,
    blend_op_reverse_subtract,
    blend_op_min,
    blend_op_max
};

// Culling names the winding that is dropped, as seen on the screen.
enum Gfx_cull : std::uint32_t { cull_none = 1, cull_clockwise = 2, cull_counter_clockwise = 3 };
enum Gfx_fill : std::uint32_t { fill_point = 1, fill_wireframe = 2, fill_solid = 3 };
enum Gfx_fog_mode : std::uint32_t { fog_none = 0, fog_exp = 1, fog_exp2 = 2, fog_linear = 3 };
// Where the fixed-function lighting takes the material's colours from.
enum Gfx_material_source : std::uint32_t { source_material = 0, source_colour_1 = 1, source_colour_2 = 2 };

// Render states. Values are the enumerations above, 0/1 for switches, colours 0xAARRGGBB, and floats
// (fog start, end and density, depth bias) as their bit patterns.
enum Gfx_render_state : int {
    rs_depth_enable,
    rs_depth_write,
    rs_depth_func,
    rs_alpha_blend,
    rs_src_blend,
    rs_dest_blend,
    rs_blend_op,
    rs_alpha_test,
    rs_alpha_ref, // 0-255
    rs_alpha_func,
    rs_cull,
    rs_fill,
    rs_scissor_test,
    rs_multisample_antialias,
    rs_fog_enable,
    rs_fog_colour,
    rs_fog_mode,
    rs_fog_start,
    rs_fog_end,
    rs_fog_density,
    rs_range_fog,
    rs_lighting,
    rs_ambient,
    rs_specular_enable,
    rs_normalize_normals,
    rs_texture_factor,
    rs_clip_plane_enable, // bit i: clip plane i
    rs_depth_bias,        // a depth offset in 0-1 depth units
    rs_slope_scale_depth_bias,
    rs_colour_write, // bits 1 red, 2 green, 4 blue, 8 alpha
    rs_diffuse_material_source,
    rs_ambient_material_source,
    rs_specular_material_source,
    // The vendors' alpha-to-coverage switches: adaptive_tess_y "ATOC" turns it on and 0 off;
    // point_size "A2M1" on and "A2M0" off (any other value is the point size, a float).
    rs_adaptive_tess_y,
    rs_point_size,
    rs_count
};
// A four-character code as a little-endian 32-bit value ("ATOC" ...).
constexpr std::uint32_t four_character_code(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
const char* render_state_name(int state);

// Sampling of one texture stage. Filters: 0 none, 1 point, 2 linear, 3 anisotropic; addressing: 1 wrap,
// 2 mirror, 3 clamp, 4 border.
struct Gfx_sampler_state {
    int min_filter = 2;
    int mag_filter = 2;
    int mip_filter = 2;
    int address_u = 1;
    int address_v = 1;
    std::uint32_t border_colour = 0;
    int max_anisotropy = 0;
    float mip_lod_bias = 0.0f;

    bool operator==(const Gfx_sampler_state&) const = default;
};

// A recorded group of states applied as one: render states, and the sampling of one stage (a GL
// sampler object).
struct Gfx_state_block_desc {
    std::string name; // for the journal
    std::vector<std::pair<Gfx_render_state, std::uint32_t>> render_states;
    int sampler_stage = -1; // -1: none
    Gfx_sampler_state sampler;
};

class Gfx_state_block {
  public:
    virtual ~Gfx_state_block() = default;
    const Gfx_state_block_desc& desc() const { return desc_; }

  protected:
    Gfx_state_block_desc desc_;
};

// Fixed-function texture stages (0-7). Operations and argument codes below.
enum Gfx_stage_state : int {
    ts_colour_op,
    ts_colour_arg1,
    ts_colour_arg2,
    ts_alpha_op,
    ts_alpha_arg1,
    ts_alpha_arg2,
    ts_texcoord_index, // low bits the coordinate set; generation in the bits below
    ts_texture_transform,
    ts_count
};
enum Gfx_stage_op : std::uint32_t {
    op_disable = 1,
    op_select_arg1,
    op_select_arg2,
    op_modulate,
    op_modulate_2x,
    op_modulate_4x,
    op_add,
    op_add_signed,
    op_add_signed_2x,
    op_subtract,
    op_add_smooth,
    op_blend_diffuse_alpha,
    op_blend_texture_alpha,
    op_blend_factor_alpha,
    op_blend_current_alpha = 16,
    op_dot3 = 24,
    op_lerp = 26,
};
enum Gfx_stage_arg : std::uint32_t {
    arg_diffuse = 0,
    arg_current = 1,
    arg_texture = 2,
    arg_texture_factor = 3,
    arg_specular = 4,
    arg_temp = 5
};
// Texture-coordinate generation in ts_texcoord_index.
constexpr std::uint32_t texgen_camera_normal = 0x10000;
constexpr std::uint32_t texgen_camera_position = 0x20000;
constexpr std::uint32_t texgen_camera_reflection = 0x30000;
constexpr std::uint32_t texgen_sphere_map = 0x40000;
// ts_texture_transform: the stage's coordinates go through its texture matrix, two of them kept.
constexpr std::uint32_t texture_transform_count2 = 2;

// The texture matrix of stage s is transform_texture0 + s (stages 0-2).
enum Gfx_transform : int { transform_world, transform_view, transform_projection, transform_texture0 };

// A light of the fixed-function path. Colours are R, G, B, A floats.
struct Gfx_light {
    int type = 3; // 1 point, 2 spot, 3 directional
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 0};
    float ambient[4] = {0, 0, 0, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 1e30f;
    float attenuation[3] = {1, 0, 0};
    // A spot light's inner and outer cone angles (radians, whole angles) and the falloff between them.
    float theta = 0.0f;
    float phi = 0.0f;
    float falloff = 1.0f;
};

struct Gfx_material {
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 0};
    float emissive[4] = {0, 0, 0, 0};
    float power = 0.0f;
};
constexpr int gfx_max_lights = 64;
constexpr int gfx_max_texture_stages = 16;

// Vertex layouts. Every element feeds a fixed attribute of the shaders (see attribute_location).
enum Gfx_element_type : int { et_float2, et_float3, et_float4, et_colour /* 4 bytes B, G, R, A */ };
enum Gfx_element_usage : int {
    eu_position,
    eu_normal,
    eu_colour,
    eu_texcoord,
    eu_tangent,
    eu_binormal,
    eu_blend_weights,
    eu_blend_indices
};
struct Gfx_vertex_element {
    int stream = 0;
    int offset = 0;
    Gfx_element_type type = et_float3;
    Gfx_element_usage usage = eu_position;
    int usage_index = 0;
};
// Attribute locations: position 0, normal 1, colour 2 and 3, texture coordinates 4 and (sets 1-4) 9-12,
// tangent 5, binormal 6, blend weights 7, blend indices 8; -1 for an element no shader reads.
int attribute_location(Gfx_element_usage usage, int usage_index);
int element_size(Gfx_element_type type);

class Gfx_vertex_layout {
  public:
    virtual ~Gfx_vertex_layout() = default;
    const std::vector<Gfx_vertex_element>& elements() const { return elements_; }

  protected:
    std::vector<Gfx_vertex_element> elements_;
};

enum class Gfx_lock {
    none,        // the GPU may still read the buffer: wait for it
    discard,     // the old contents go (a fresh buffer is used)
    no_overwrite // the caller writes only where nothing drawn is pending
};

class Gfx_buffer {
  public:
    virtual ~Gfx_buffer() = default;
    std::size_t size() const { return size_; }
    bool dynamic() const { return dynamic_; }
    bool index_buffer() const { return index_; }
    // Maps bytes [offset, offset + size) for writing (size 0: to the end).
    virtual Gfx_status lock(std::size_t offset, std::size_t size, Gfx_lock mode, void*& data) = 0;
    virtual Gfx_status unlock() = 0;

  protected:
    std::size_t size_ = 0;
    bool dynamic_ = false;
    bool index_ = false;
};

// What the device can do with a texture format.
enum class Gfx_format_use {
    texture,
    render_target,
    render_target_auto_mipmaps,
    render_target_blending, // blending into it
    depth_stencil_texture,
    srgb_read
};

class Gfx_render_device {
  public:
    virtual ~Gfx_render_device() = default;

    virtual void set_render_state(Gfx_render_state state, std::uint32_t value) = 0;
    virtual void set_sampler(int stage, const Gfx_sampler_state& sampler) = 0;
    virtual std::unique_ptr<Gfx_state_block> create_state_block(const Gfx_state_block_desc& desc) = 0;
    virtual void apply_state_block(const Gfx_state_block& block) = 0;

    // Fixed-function states (drawn through the device's own program while no effect pass is open).
    virtual void set_stage_state(int stage, Gfx_stage_state state, std::uint32_t value) = 0;
    virtual void set_transform(Gfx_transform which, const float matrix[16]) = 0; // row vectors
    virtual void set_light(int index, const Gfx_light& light) = 0;
    virtual void enable_light(int index, bool on) = 0;
    virtual void set_material(const Gfx_material& material) = 0;
    // A plane (a, b, c, d) in world space for the fixed-function path, in clip space for effects.
    virtual void set_clip_plane(int index, const float plane[4]) = 0;
    virtual void set_scissor_rect(int left, int top, int right, int bottom) = 0;

    virtual void set_texture(int stage, const Gfx_texture* texture) = 0;
    // The program an effect pass draws with (0: none).
    virtual void set_program(std::uintptr_t program) = 0;

    virtual Gfx_status create_vertex_layout(const std::vector<Gfx_vertex_element>& elements,
                                            std::unique_ptr<Gfx_vertex_layout>& out) = 0;
    virtual Gfx_status create_buffer(std::size_t bytes, bool index_buffer, bool dynamic,
                                     std::unique_ptr<Gfx_buffer>& out) = 0;
    virtual void set_vertex_layout(const Gfx_vertex_layout* layout) = 0;
    virtual void set_stream(int stream, const Gfx_buffer* buffer, std::size_t offset, int stride) = 0;
    // Instanced drawing: stream 1 advances once per instance (count 0: no instancing).
    virtual void set_instance_count(int count) = 0;
    virtual void set_indices(const Gfx_buffer* buffer) = 0; // 16-bit indices
    // Triangles: indices from start_index, each added to base_vertex.
    virtual Gfx_status draw_indexed(int base_vertex, int min_index, int vertex_count, int start_index,
                                    int triangle_count) = 0;

    virtual bool supports_format(Gfx_texture_format format, Gfx_format_use use) = 0;
    // Bits of the depth buffer that depth offsets are converted for.
    virtual int depth_bits() const = 0;

    // An effect from its file; the macros become #defines. Null with the reason (naming the technique
    // and the line) in error.
    virtual std::unique_ptr<Gfx_effect>
    create_effect(const char* path, const std::vector<std::pair<std::string, std::string>>& macros,
                  std::string& error) = 0;
    // Objects of this device (state blocks, layouts, buffers, effects) that still live.
    virtual int live_render_objects() const = 0;
};

// The OpenGL backend for the context current on the calling thread; depth_bits of its back buffer.
// textures must be the GL texture device of the same context.
std::unique_ptr<Gfx_render_device> create_gl_render_device(Gfx_texture_device& textures, int depth_bits,
                                                           Gfx_status& status);

} // namespace platform
