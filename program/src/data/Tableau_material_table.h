// The module's tableau materials (tableau_materials.txt): pictures rendered at run time into
// textures (banners, portraits, inventory pictures), and the engine's tableau codes.
#pragma once

#include "program/src/data/Engine_code_binding.h"
#include "program/src/data/Statement_block.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;
class qorMaterial;
class qorTexture;

struct Tableau_material {
    qorString id;
    std::int32_t index = 0; // the record's own index in the table
    std::uint32_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float rectangle[4] = {};            // minimum x, minimum y, maximum x, maximum y
    Statement_block operations;         // "Tableau material %s"
    qorMaterial* material = nullptr;    // the sample material, or none
    std::vector<qorTexture*> instances; // rendered instances: render targets the manager owns

    // Releases the old instances first.
    void read(qorIO_Stream& stream);
    // Gives every instance back to the resource manager; no material afterwards.
    void clear_instances();
    void destroy();
};

struct Tableau_material_table {
    std::int32_t count = 0;
    std::vector<Tableau_material> materials;
    std::vector<qorTexture*> pending; // the table's second list
    std::int32_t engine_codes[engine_tableau_code_count] = {-1, -1, -1, -1, -1};

    // The whole file (it has no header); then the engine codes are bound.
    void read(qorIO_Stream& stream);
    void bind_engine_codes();
    void clear();
    void destroy();
};

inline Tableau_material_table tableau_material_table;
