// Shaders (a technique of the main effect, an assembled pixel shader, or fixed-function texture
// stages, with alternatives for devices that cannot run them) and the resolved techniques.
#pragma once

#include "platform/gfx/Gfx_effect.h"
#include "qor/render/qorResource.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

// Shader flags.
constexpr std::uint32_t shader_specular = 0x20;          // specular lighting without effects
constexpr std::uint32_t shader_time_animated = 0x100;    // the entity passes its animation value
constexpr std::uint32_t shader_keeps_normals = 0x200;    // no normals or tangents computed on reading
constexpr std::uint32_t shader_uses_instancing = 0x2000; // non-skinned effect shaders only
constexpr std::uint32_t shader_never_usable = 0x4000 | 0x10000;
constexpr std::uint32_t shader_special_vertex_format = 0x20000;
constexpr std::uint32_t shader_pixel_shader = 0x10000000; // an assembled pixel shader
constexpr std::uint32_t shader_hlsl = 0x20000000;         // a technique of the main effect
constexpr std::uint32_t shader_normal_mapped = 0x40000000;
constexpr std::uint32_t shader_skinned = 0x80000000;

// Shader requirement flags.
constexpr std::uint32_t requires_pixel_shaders = 0x1000;
constexpr std::uint32_t requires_shader_quality_1 = 0x2000;
constexpr std::uint32_t requires_extended_ps2 = 0x4000; // and shader_quality above 1

constexpr int max_shader_alternatives = 3;
constexpr int max_shader_stages = 4;

// A stage's texture-coordinate mode: the source in the low byte (0 or 1 the vertex's coordinates), and
// a bit that sends them through the drawn item's texture transform.
constexpr std::int32_t texcoord_source_mask = 0xFF;
constexpr std::int32_t texcoord_sphere_map = 16;
constexpr std::int32_t texcoord_camera_normal = 32;
constexpr std::int32_t texcoord_camera_reflection = 48;
constexpr std::int32_t texcoord_camera_position = 64;
constexpr std::int32_t texcoord_item_transform = 0x100;

// One fixed-function texture stage.
struct qorShader_stage {
    std::int32_t texture_slot = -1; // material texture slot, -1 none
    std::int32_t colour_op = 1;
    std::int32_t alpha_op = 1;
    std::int32_t texcoord_mode = 0; // low byte: the coordinate source; 0x100: the texture transform
    std::int32_t unused = 0;
};

class qorHLSLTechnique;

class qorShader : public qorResource {
  public:
    std::int32_t flags = 0;
    std::int32_t id = -1;
    std::int32_t requirement_flags = 0;
    std::int32_t alternative_count = 0;
    qorString alternatives[max_shader_alternatives];
    qorString technique_name; // or the file of an assembled pixel shader
    qorShader_stage stages[max_shader_stages];
    std::int32_t stage_count = 0;
    std::unique_ptr<platform::Gfx_pixel_shader> pixel_shader;
    qorHLSLTechnique* technique = nullptr;
    std::uint8_t is_set_up = 0;

    ~qorShader() override;
    int get_type() const override { return resource_type_shader; }
    virtual void read(qorIO_Stream& stream);
    virtual void write(qorIO_Stream& stream) const;

    bool has_flag(std::uint32_t flag) const { return (static_cast<std::uint32_t>(flags) & flag) != 0; }
    // A bump shader without effects: its first stage's dot product (operation 0x18) takes the vertex's
    // alternative colour word, which carries the light's direction in tangent space.
    bool uses_alternative_colour() const { return stage_count > 0 && stages[0].colour_op == 0x18; }
    bool has_requirement(std::uint32_t flag) const {
        return (static_cast<std::uint32_t>(requirement_flags) & flag) != 0;
    }
    // Whether this device and the options can run it.
    bool is_usable() const;
    // Creates the assembled pixel shader, once.
    void set_up();
    // 5 special, 4 skinned normal-mapped, 3 skinned, 2 normal-mapped, 1 plain (effect shaders), 0 fixed
    // function.
    int vertex_format() const;
};

// A technique name resolved against the main effect, with its variants.
constexpr std::int32_t technique_has_hdr = 0x1;

class qorHLSLTechnique : public qorResource {
  public:
    std::uint8_t resolved = 0;
    std::int32_t flags = 0;
    platform::Gfx_technique main = platform::no_technique;
    platform::Gfx_technique shadow = platform::no_technique;        // "_SHDW"
    platform::Gfx_technique shadow_nvidia = platform::no_technique; // "_SHDWNVIDIA"
    platform::Gfx_technique preshaded = platform::no_technique;     // "_PRESHADED"
    platform::Gfx_technique hdr = platform::no_technique;           // "_HDR"

    int get_type() const override { return resource_type_technique; }
    // Looks the name and its variants up in the effect, once; a missing variant stands in for
    // another (see the .cpp).
    void resolve(const platform::Gfx_effect* main_effect);
    // Forgets the handles (and, with resolved too, that it was resolved).
    void clear_handles(bool also_resolved);
};
