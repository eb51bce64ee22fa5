// Materials: how a mesh is drawn (a shader, five texture slots, specular values, flags).
#pragma once

#include "qor/render/qorResource.h"

#include <cstdint>

class qorIO_Stream;
class qorShader;
class qorTexture;

constexpr int material_texture_slots = 5; // diffuse first

class qorMaterial : public qorResource {
  public:
    std::int32_t id = -1;
    std::int32_t flags = 0; // blend bits 0x700, batching flags 0x40000 and 0x80000
    qorString shader_name;
    float specular_red = 0.0f;
    float specular_green = 0.0f;
    float specular_blue = 0.0f;
    float reserved_float = 0.0f;
    float specular_power = 1.0f;
    qorShader* shader = nullptr; // resolved from shader_name
    qorTexture* textures[material_texture_slots] = {};
    std::int32_t rendered_texture_index = -1; // of a render-to-texture material
    std::int32_t reserved_a = -1;
    std::int32_t reference_count = 0; // meshes that link it
    std::int32_t reserved_b = 0;

    ~qorMaterial() override;
    int get_type() const override { return resource_type_material; }
    virtual void read(qorIO_Stream& stream);
    virtual void write(qorIO_Stream& stream) const;
    // The shader becomes the manager's resolution of the shader name.
    void resolve_shader();
};
