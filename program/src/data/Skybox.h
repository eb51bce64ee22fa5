// The skies of Data/skyboxes.txt: sky meshes with their lighting values.
#pragma once

#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

// Flag bits: 0-1 the time of day (0 day, 1 dawn or dusk, 2 night, 3 none), 4-7 the cloud level.
constexpr std::uint32_t skybox_sun_casts_no_shadows = 0x10000000;
constexpr std::uint32_t skybox_hdr = 0x20000000;

struct Skybox {
    qorString mesh_name;
    std::uint32_t flags = 0;
    float heading = 0;          // turn of the sky mesh about the vertical axis at noon, degrees
    float value = 0;            // the sun's elevation, degrees
    float light_intensity = 0;  // the sun's glare
    qorString postfx_name;      // the post-effect set of the sky, "none" for none
    float color[3] = {};        // the sun
    float second_color[3] = {}; // the ambient light
    float last_value = 0;
    std::int32_t last_word = 0; // the fog colour, ARGB
    float score = 0;            // working value of the skybox choice

    void read(qorIO_Stream& stream);
    int time_category() const { return static_cast<int>(flags & 3); }
    int cloud_level() const { return static_cast<int>((flags >> 4) & 0xF); }
    // The sun's direction (from the sun) at that hour: the elevation, then a quarter turn per 6 hours.
    qorVector compute_sun_direction(float hour) const;
};

struct Skybox_table {
    std::int32_t count = 0;
    std::unique_ptr<Skybox[]> skyboxes;

    // The count (no header) and the skyboxes; the old table is freed.
    void read(qorIO_Stream& stream);
};

inline Skybox_table skybox_table;
