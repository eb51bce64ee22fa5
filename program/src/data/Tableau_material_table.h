// The module's tableau materials (tableau_materials.txt).
#pragma once

#include <cstdint>

struct Tableau_material_table {
    std::int32_t count = 0;
};

inline Tableau_material_table tableau_material_table;
