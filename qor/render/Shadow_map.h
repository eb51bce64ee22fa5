// The outdoor shadow map: a depth image of the scene seen from the sun, drawn into a float render
// target and read back to memory for the sun-visibility test of points (plants, the player).
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <vector>

class qorMaterial;
class qorTexture;

// The shadow area of the outdoor renderer: the box the sun's camera covers.
struct Shadow_area {
    qorCamera camera;
    qorVector minimum;
    qorVector maximum;
    qorVector size;
    qorVector centre;
    qorVector transformed_centre; // the centre placed by the area frame
    qorFrame frame;
    qorFrame working_frame;
    qorVector light_direction; // towards which the light travels
};

// Off: plants take no shadow from the read-back map (set when it cannot be read back).
extern int realistic_shadows_on_plants; // process-wide: the renderer's

class Shadow_map {
  public:
    qorMaterial* material = nullptr;    // the render target the map is drawn into
    qorTexture* depth_target = nullptr; // of the same size
    // The read-back copy of the map, one float a texel, rows as drawn; empty until it is read.
    std::vector<float> readback_surface;
    bool has_readback = false;
    std::int32_t width = 1024;
    std::int32_t height = 1024;
    Render_context context;
    Shadow_area* area = nullptr;
    // The static-shadow switch: on while the map holds the still scene, drawn by the scene's set-up
    // and kept from frame to frame (drawn again only by a new set-up); off without a drawn map. The
    // options' performance estimate reads it: a kept map costs the frame less than one drawn anew.
    bool static_shadows = false;

    // 1024, 2048, 4096 or 8192 a side for quality 0-3, within the device's largest texture.
    void choose_size(int shadowmap_quality, int max_texture_width, int max_texture_height);
    // The map's render-target material (R16F where the device samples D24S8 depth, else R32F), made
    // once: shader "shadow_shader", flags 264, texture flags 0x300000.
    void create_material(bool depth_textures_supported);
    // The read-back copy goes; the targets go back to the pool; no static shadows are left.
    void release();
    void update_bounds();
    void setup_camera(int shadowmap_quality, int max_texture_width, int max_texture_height);
    // Copies the drawn map into memory; when it cannot be read, plants stop using it.
    void read_back();
    // The depth at a texel, coordinates clamped to the map. False without a read-back copy.
    bool read_texel(int x, int y, float& depth) const;
    qorVector to_area_coordinates(const qorVector& point) const;
    // Whether the point's share of sunlight could be decided, and that share: nine texels around
    // the point's place in the map, each adding its weight when it is not nearer than the point.
    bool sun_visibility(const qorVector& point, float& fraction) const;
};

extern Shadow_map shadow_map; // process-wide: the renderer's

// The sun's map is drawn once and kept, so only what stays where it was drawn belongs in it: the
// meshes whose visibility mask carries this bit (terrain 0x17FFF; trees, plants, casting props and
// the campaign map's static places 0x1FFFF). What moves (agents, moving parties: 0xFFFF) and the
// labels (1) cast their own ground shadows or none, never a shadow frozen where they once stood.
constexpr std::uint32_t sun_shadow_render_mask = 0x10000;

// The device's largest texture side, the map's limit; 8192 when the device does not say.
int max_texture_side();

constexpr int shadow_material_flags = 264;
constexpr std::uint32_t shadow_texture_flags = 0x300000;
