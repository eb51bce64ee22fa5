// A light of a scene: point, spot or directional (the sun is a directional light). Meshes may own
// one, which follows the mesh when it is drawn.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class qorEntity;

enum Scene_light_kind : std::int32_t {
    scene_light_point = 0,
    scene_light_spot = 1,
    scene_light_directional = 2,
};

// Never the sun, skipped by the directional case of the light sum; its colour tints shadows.
constexpr std::uint32_t scene_light_not_sun = 0x1;
// On the directional first light: no sun shadows and no entity ground shadows from it.
constexpr std::uint32_t scene_light_no_shadows = 0x2;

struct Scene_light {
    std::int32_t kind = scene_light_point;
    float diffuse[3] = {};
    float specular[3] = {};
    float local_position[3] = {};
    float position[3] = {};       // world
    qorEntity* carrier = nullptr; // the entity the light follows, if any
    float direction[3] = {};
    float range = 0.0f;
    float attenuation[3] = {1.0f, 0.0f, 0.0f};
    float theta = 0.0f;
    float phi = 0.0f;
    std::uint32_t flags = 0;
    float flicker_amount = 0.0f;
    float flicker_scale = 1.0f;
    std::int32_t flicker_phase = -1; // until first drawn

    // The record of a fresh light: zero but for the two unit factors and the phase word.
    void construct() { *this = Scene_light{}; }
    // x, y, z of the vector become the world position.
    void set_position(const qorVector& p);
    // A point light's strength (its range) from its colour: (r + g + b) x 10; other kinds keep theirs.
    void update_intensity() {
        if (kind == scene_light_point) range = (diffuse[0] + diffuse[1] + diffuse[2]) * 10.0f;
    }
    qorVector get_position() const { return {position[0], position[1], position[2], 1.0f}; }
    qorVector get_direction() const { return {direction[0], direction[1], direction[2], 0.0f}; }
    qorVector get_diffuse() const { return {diffuse[0], diffuse[1], diffuse[2], 0.0f}; }
};
