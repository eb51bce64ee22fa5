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
    float rectangle[4] = {};         // minimum x, minimum y, maximum x, maximum y
    Statement_block operations;      // "Tableau material %s"
    qorMaterial* material = nullptr; // the sample material, or none
    // Rendered instances, one per key: render-target materials of the manager's pool, each keeping
    // its key (reserved_a), its tableau index (rendered_texture_index) and its use count, the meshes
    // that link it (reference_count).
    std::vector<qorMaterial*> instances;

    // Releases the old instances first.
    void read(qorIO_Stream& stream);
    // The instance for the key; a new one (sized for the texture_detail option) when there is none.
    qorMaterial* get_instance(int key);
    // Gives back every instance no mesh uses; the last instance takes a freed one's place.
    void evict_unused();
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

// Evicts the unused instances of every tableau.
void evict_unused_tableau_instances();
// Evicts first, then the tableau's instance for the key with its tableau index set; none and a
// warning for an index outside the table.
qorMaterial* get_tableau_instance(int tableau_index, int key);
