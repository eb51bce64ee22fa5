// Drawing the items of a render context: sorting and filling them from their meshes, runs of equal
// instanced meshes gathered into one draw, the point lights an item is lit by, the technique variant
// of its shader, and the draws with the main effect, the early-Z effect or the fixed-function path.
#pragma once

#include <cstddef>
#include <cstdint>

class Render_context;
class qorHLSLTechnique;
class qorShader;
struct Draw_item;

// Options of the frame that the resources do not read; the shell copies them from its Config.
struct Frame_options {
    int alpha2coverage = 0;
    int postfx_autoexp = 0;
    int antialiasing = 0;
    float flora_degrade_distance = 100.0f;
    int enable_lighting = 1;
    int enable_environment_shadows = 1;
    int realistic_shadows_on_plants = 0;
};
extern Frame_options frame_options; // process-wide: the renderer's

constexpr int instance_floats = 12; // origin, then the three axes
constexpr std::size_t instance_area_bytes = 0x180000;
// Grouping past this many floats switches instancing off for good.
constexpr int max_instance_floats = 32755;
constexpr int max_point_lights = 10;

// Material flags the drawing reads.
constexpr std::uint32_t material_no_fog = 0x1;
constexpr std::uint32_t material_copies_screen = 0x4;
constexpr std::uint32_t material_sky = 0x20000;
constexpr std::uint32_t material_blend_bits = 0x700;
// Shader flags the drawing reads (beside those of qorShader.h).
constexpr std::uint32_t shader_no_point_lights = 0x80;
constexpr std::uint32_t shader_preshaded = 0x1000;
constexpr std::uint32_t shader_depth_biased = 0x8000;

// The sun's world frame for an item drawn as the sun: 500 units from the camera against the sky's sun
// direction, axis 1 along that direction.
struct qorMatrix4;
void compute_sun_frame_and_glare(const Render_context& context, qorMatrix4& world, const Draw_item& item);

// The point lights of an item: of the first ten point lights of the context, those in range, the
// four strongest first as indices among the point lights; unused entries 9. Answers how many.
int choose_point_lights(const Render_context& context, const Draw_item& item, const qorShader& shader,
                        int indices[4]);

// Which of a technique's five handles a shader draws with: 4 HDR, 3 pre-shaded, 2 shadows on a
// device with D24S8 depth textures, 1 shadows, 0 plain.
int technique_variant(const qorHLSLTechnique& technique, const qorShader& shader, bool shadows);
