// The terrain block of a scene: eleven paint layers, an elevation layer and a leveling layer that
// the edit mode paints over generated ground, stored run-length coded in the scene-object file.
// Also the ground materials the generator's layers take, which each battle copies from the module.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;
class qorMaterial;

// One record of Data/ground_specs.txt as the terrain uses it.
struct Terrain_ground_spec {
    qorString name;
    std::uint32_t flags = 0;
    qorMaterial* material = nullptr;
    qorMaterial* detail_material = nullptr; // none for the file's "none"
    float uv_scale = 1.0f;
    float colour[3] = {0.61f, 0.72f, 0.15f};
};
constexpr int terrain_ground_spec_count = 11;
using Terrain_ground_spec_table = Terrain_ground_spec[terrain_ground_spec_count];
// The ground specs the terrain reads: those of the current terrain tables (Terrain_flora.h).
Terrain_ground_spec_table& terrain_ground_specs();
// The current ones back to the defaults (tests).
void reset_terrain_ground_specs();

constexpr int terrain_block_side = 420;      // the data grid of a layer, vertices per side
constexpr int terrain_block_layers = 13;     // 11 paint layers, elevation, leveling
constexpr int elevation_ground_spec = -7793; // ground_spec of the elevation layer
constexpr int leveling_ground_spec = -12565; // ground_spec of the leveling layer
constexpr std::uint32_t leveling_unpainted = 0xFFFFFFFFu;

struct Terrain_layer {
    qorString name;
    std::int32_t ground_spec = -1;
    // Null, or terrain_block_side^2 values, vertex (x, y) at x * terrain_block_side + y: float bits
    // (a weight or a height in metres), or the leveling layer's packed colour.
    std::unique_ptr<std::uint32_t[]> data;

    // 0 without data; a write of anything but 0 allocates the data first.
    float value(int x, int y) const;
    void set_value(int x, int y, float v);
    // The leveling layer's packed colour: leveling_unpainted without data; likewise lazy.
    std::uint32_t get_colour(int x, int y) const;
    void set_colour(int x, int y, std::uint32_t colour);
    // Every cell empty again: the data is freed.
    void clear_values() { data.reset(); }
    std::uint32_t bits(int x, int y) const { return data[x * terrain_block_side + y]; }
    // Allocates the data when there is none, every cell empty.
    void allocate();
    // Reads ground_spec, name and the data; malformed input is fatal, naming the file and layer.
    void read(qorIO_Stream& stream, int size_x, int size_y);
    void write(qorIO_Stream& stream, int size_x, int size_y) const;
};

struct Terrain_layers {
    std::int32_t layer_count = 0;
    std::int32_t elevation_layer = 11;
    std::int32_t leveling_layer = 12;
    Terrain_layer layers[terrain_block_layers];
    std::int32_t size_x = 0;
    std::int32_t size_y = 0;

    void clear();
    // Reads the block as a module scene does: malformed input is fatal, naming the scene file and
    // the layer.
    void read(qorIO_Stream& stream);
    // Reads the block as a save or a peer's scene: false with the reason in error and this block
    // unchanged when the input is malformed.
    bool read_checked(qorIO_Stream& stream, qorString& error);
    // Refuses (writes nothing, false) a block of more than 13 layers or more than 420 cells a side.
    bool write(qorIO_Stream& stream) const;

    // count_x and count_y are the generated grid's cells; the block covers its vertices.
    void init_default(int count_x, int count_y);
    void init_default_for_editing(int count_x, int count_y);
};
