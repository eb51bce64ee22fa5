// The ground materials of Data/ground_specs.txt that terrain layers use: a fixed table of 11.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorIO_Stream;
class qorMaterial;

constexpr int ground_spec_count = 11;
constexpr std::uint32_t ground_flag_color = 0x10; // the record gives its colour

struct Ground_spec {
    qorString name;
    qorMaterial* material = nullptr;
    qorMaterial* second_material = nullptr; // none for "none"
    float value = 0;
    float color[3] = {0.61f, 0.72f, 0.15f};
    std::uint32_t flags = 0;

    void read(qorIO_Stream& stream);
};

// The module's data (Module_data.h): made anew with another module.
extern Ground_spec (&ground_specs)[ground_spec_count];

// The 11 records (the file has no count).
void read_ground_specs(qorIO_Stream& stream);
