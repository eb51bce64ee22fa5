// The renderer's device wrapper: cached render, sampler and texture-stage states so that an unchanged
// state costs no device call, prebuilt state blocks for blending, depth, rasterisation and sampling,
// the capability answers, and the table of the main effect's parameter handles. Runs on the thread
// that owns the device.
#pragma once

#include "platform/gfx/Gfx_render.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Gfx_device;
}
class qorMaterial;
class qorShader;
class qorTexture;
struct qorFrame;
struct qorVector;

// The main effect, while there is one (owned by the device-object code).
extern platform::Gfx_effect* main_effect; // process-wide: the device's
// Depth effects (depth of field) are on: asked for and supported (decided at every restore).
extern bool depth_effects_rendering; // process-wide: the renderer's

constexpr int effect_handle_count = 50;
extern const char* const effect_handle_names[effect_handle_count]; // constant table
enum Effect_handle : int {
    eh_material_color,
    eh_material_color_2,
    eh_material_power,
    eh_specular_color,
    eh_ambient_color,
    eh_ground_ambient_color,
    eh_output_gamma,
    eh_output_gamma_inv,
    eh_time_var,
    eh_fog_density,
    eh_diffuse_texture,
    eh_diffuse_texture_2,
    eh_specular_texture,
    eh_normal_texture,
    eh_env_texture,
    eh_shadowmap_texture,
    eh_cubic_texture,
    eh_depth_texture,
    eh_screen_texture,
    eh_use_depth_effects,
    eh_far_clip_inv,
    eh_depth_rt_half_pixel,
    eh_flora_detail,
    eh_light_indices,
    eh_light_pos_dir,
    eh_light_diffuse,
    eh_sky_light_dir,
    eh_sky_light_color,
    eh_sun_dir,
    eh_sun_color,
    eh_point_light_color,
    eh_reflection_factor,
    eh_shadowmap_next_pixel,
    eh_shadowmap_size,
    eh_light_point_count,
    eh_world_view_proj,
    eh_world_view,
    eh_view_proj,
    eh_world,
    eh_view,
    eh_sun_view_proj,
    eh_water_view_proj,
    eh_water_world_view_proj,
    eh_world_array,
    eh_camera_pos,
    eh_texture_offset,
    eh_spec_coef,
    eh_use_motion_blur,
    eh_motion_blur,
    eh_debug_vector
};

// The effect state manager: effects change only the program and the textures of stages 0-15, and skip
// what is already set.
class qor_fx_state_manager : public platform::Gfx_effect_state_manager {
  public:
    explicit qor_fx_state_manager(platform::Gfx_render_device* device) : device_(device) {}
    int add_ref() { return ++references_; }
    // Deletes itself at 0.
    int release();
    void set_program(std::uintptr_t program) override;
    void set_texture(int stage, const platform::Gfx_texture* texture) override;
    void clear_caches();
    // A stage that holds the texture going away is no longer taken as set.
    void forget_texture(const platform::Gfx_texture* texture);

  private:
    ~qor_fx_state_manager() override = default;
    platform::Gfx_render_device* device_;
    std::atomic<int> references_{1};
    std::uintptr_t program_ = ~std::uintptr_t{0};
    const platform::Gfx_texture* textures_[16] = {};
    bool texture_known_[16] = {};
};
extern qor_fx_state_manager* fx_state_manager; // process-wide: the device's

struct qorSampler_block {
    platform::Gfx_sampler_state state;
    std::unique_ptr<platform::Gfx_state_block> block;
};
struct qorBlend_block {
    bool enabled = false;
    std::uint32_t source = 0, destination = 0, operation = 0;
    std::unique_ptr<platform::Gfx_state_block> block;
};
struct qorDepth_block {
    bool test = true, write = true;
    std::uint32_t function = platform::cmp_less_equal;
    std::unique_ptr<platform::Gfx_state_block> block;
};
struct qorRaster_block {
    std::uint32_t cull = platform::cull_clockwise, fill = platform::fill_solid;
    bool multisample = false, scissor = false;
    std::unique_ptr<platform::Gfx_state_block> block;
};

constexpr int sampler_block_count = 16;
constexpr int postfx_sampler_block_count = 5;
constexpr int blend_block_count = 5;
constexpr int depth_block_count = 4;
constexpr int raster_block_count = 5;

// Colour-operation word codes of the texture stages (bits 0-4 the operation, 5-7 and 8-10 the
// arguments).
constexpr std::uint32_t stage_op_disable = 1;

class qorRender_device {
  public:
    qorRender_device();
    ~qorRender_device();

    platform::Gfx_render_device* device = nullptr; // null while there is none
    platform::Gfx_device* frame_device = nullptr;  // scenes, presents; may stay null in tests
    platform::Gfx_caps caps;
    std::vector<int> multisample_counts; // what the device combination offers (2..16)

    std::uint8_t in_scene = 0;
    // Caches.
    std::uint8_t fog_enabled = 0xFF, lighting_enabled = 0xFF, specular_enabled = 0xFF,
                 normalize_normals = 0xFF;
    std::uint8_t light_enabled[platform::gfx_max_lights] = {};
    std::uintptr_t current_vertex_shader = 0, current_pixel_shader = 0;
    std::uint32_t stage_colour_op[3] = {}, stage_alpha_op[3] = {};
    const platform::Gfx_texture* stage_texture[3] = {};
    int alpha_test_mode = -1;
    std::uint32_t requested_cull = platform::cull_clockwise, current_cull = platform::cull_clockwise;
    std::uint32_t context_cull = platform::cull_clockwise; // of the context being drawn
    std::uint32_t material_colour = 0x12345678, material_colour_2 = 0x12345678;
    float specular_cache[3] = {}, power_cache = 0.0f, texture_offset_cache[2] = {};
    int light_index_cache[4] = {};
    const platform::Gfx_texture* diffuse_texture_cache = nullptr;
    // Per sampler stage, the clamp bits (texture flags) its sampler addresses with; all ones when unknown.
    std::uint32_t addressing_cache[sampler_block_count] = {};
    float view_matrix[16] = {};

    // Capabilities (valid once filled at set-up).
    bool caps_valid = false;
    bool srgb_support = false, depth_effects_support = false, hdr_support = false;
    bool anisotropic_support = false, d24s8_depth_textures = false, df24_depth_textures = false;
    bool ati_adapter = false;
    int max_anisotropy = 16;
    std::vector<int> target_multisample_types, backbuffer_multisample_types;

    qorSampler_block sampler_blocks[sampler_block_count];
    qorSampler_block postfx_sampler_blocks[postfx_sampler_block_count];
    qorBlend_block blend_blocks[blend_block_count];
    qorDepth_block depth_blocks[depth_block_count];
    qorRaster_block raster_blocks[raster_block_count];
    int current_blend = -1, current_depth = -1, current_raster = -1;
    platform::Gfx_parameter effect_handles[effect_handle_count] = {};
    std::uint8_t sampler_defaults_dirty = 1;
    int back_buffer_format = 0;

    // Capability queries.
    bool supports_hdr();
    bool supports_depth_effects();
    bool supports_render_target_format(platform::Gfx_texture_format format);
    bool supports_srgb_formats();
    void detect_depth_formats(const std::vector<const char*>& adapter_descriptions);
    void enumerate_target_multisample_types();
    void enumerate_backbuffer_multisample_types();
    bool check_multisample(int type, platform::Gfx_texture_format colour, platform::Gfx_texture_format depth,
                           bool windowed) const;
    // Fills the capability cache (after the device is set).
    void fill_capabilities(const std::vector<const char*>& adapter_descriptions);

    // Blocks.
    void create_state_blocks();
    void create_sampler_blocks();
    void apply_blend_block(int index);
    void apply_depth_block(bool test, bool write);
    void apply_raster_block(int index);
    void apply_sampler_block(const qorSampler_block& block);
    void apply_default_samplers();
    void apply_postfx_samplers();

    // Cached states.
    void set_alpha_test_mode(int mode);
    void set_cull(int kind);
    void set_fog_enabled(bool on);
    void set_lighting(bool on);
    void set_render_state(platform::Gfx_render_state state, std::uint32_t value);
    void begin_scene();
    void end_scene();
    void set_scissor_rect(int left, int top, int right, int bottom);
    void set_transform_view(const qorFrame& frame);
    void set_colour_op(int stage, std::uint32_t word);
    void set_alpha_op(int stage, std::uint32_t word);
    // The stage's texture-coordinate source and whether its texture matrix applies (a shader stage's
    // texcoord_mode).
    void set_texcoord_mode(int stage, std::int32_t mode);
    // Binds the texture (none for a null one) to a fixed-function stage; answers whether one is bound.
    bool set_stage_texture(int stage, qorTexture* texture, float phase);
    void set_material_specular(float power, const qorVector& colour);
    void set_default_render_states();
    void set_output_gamma(float g);

    // Effect parameters.
    void set_material_colour(std::uint32_t argb);
    void set_material_colour_2(std::uint32_t argb);
    void set_specular_colour(const qorVector& colour);
    void set_material_power(float power);
    void set_texture_offset(float x, float y);
    void set_light_indices(const int* indices, int count);
    void set_diffuse_texture(qorTexture* texture, float phase = 0.0f);
    void set_diffuse_texture_2(qorTexture* texture);
    void set_specular_texture(qorTexture* texture);
    void set_normal_texture(qorTexture* texture);
    void set_env_texture(qorTexture* texture, float phase = 0.0f);
    void set_cubic_texture(qorTexture* texture);
    void set_fog_density(float density);
    void set_earlyz_alphatest_texture(platform::Gfx_effect* earlyz_effect, qorTexture* texture);
    // Sets a vector parameter of the main effect by handle index (nothing for a missing handle).
    void set_effect_vector(int handle, const float v[4]);

    // Material application per draw.
    void apply_material_with_effects(const qorMaterial& material, const qorShader& shader);
    void apply_material_without_effects(const qorMaterial& material, const qorShader& shader, float time);

    // Resolves the 50 handles in the main effect; warns once per missing one. False when one is missing.
    bool lookup_effect_handles();
    // Device set-up: capabilities, the scene flag, caches and blocks (first call also decides whether
    // effects are in use).
    void restore(const std::vector<const char*>& adapter_descriptions = {});
    void release_device_objects();
    // The device goes away: everything that refers to it is dropped.
    void clear_device();

  private:
    void set_stage_word(int stage, std::uint32_t word, bool alpha);
    // The texture's clamp bits on the sampler of the stage the effect samples it on.
    void apply_texture_addressing(int stage, const qorTexture* texture);
    void forget_addressing();
    void reset_caches();

  public:
    // The texture is going away: the caches that skip setting an unchanged texture forget it, so that
    // one made later at its address is set.
    void forget_texture(const platform::Gfx_texture* texture);

  private:
    bool effects_decided_ = false;
};

extern qorRender_device render_device; // process-wide: the device lives with the window
