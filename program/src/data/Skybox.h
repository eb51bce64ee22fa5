// The skies of Data/skyboxes.txt: sky meshes with their lighting values.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Skybox {
    qorString mesh_name;
    std::uint32_t flags = 0;
    float heading = 0; // turn of the sky mesh about the vertical axis
    float value = 0;
    float light_intensity = 0;
    qorString postfx_name; // the post-effect set of the sky, "none" for none
    float color[3] = {};
    float second_color[3] = {};
    float last_value = 0;
    std::int32_t last_word = 0;

    void read(qorIO_Stream& stream);
};

struct Skybox_table {
    std::int32_t count = 0;
    std::unique_ptr<Skybox[]> skyboxes;

    // The count (no header) and the skyboxes; the old table is freed.
    void read(qorIO_Stream& stream);
};

inline Skybox_table skybox_table;
