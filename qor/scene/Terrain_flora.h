// The flora of generated terrain: the kinds the program copies from Data/flora_kinds.txt, the
// kinds chosen for one generation and the instances scattered over the grid.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/render/qorCamera.h"
#include "qor/scene/Terrain_layers.h"

#include <cstdint>
#include <vector>

class qorBody;
class qorEntity;
class qorMesh;
class qorMeta_mesh;

// Flora kind flag bits the terrain reads (the low 32 bits; bits 32-47 hold the density).
constexpr std::uint64_t flora_region_plain = 0x4;
constexpr std::uint64_t flora_region_steppe = 0x8;
constexpr std::uint64_t flora_region_snow = 0x10;
constexpr std::uint64_t flora_region_desert = 0x20;
constexpr std::uint64_t flora_region_forest = 0x400;
constexpr std::uint64_t flora_region_steppe_forest = 0x800;
constexpr std::uint64_t flora_region_snow_forest = 0x1000;
constexpr std::uint64_t flora_region_13 = 0x2000;
constexpr std::uint64_t flora_on_slope = 0x20000; // meshes follow the ground slope
constexpr std::uint64_t flora_along_normal = 0x40000;
constexpr std::uint64_t flora_grass = 0x80000;
constexpr std::uint64_t flora_well_covered = 0x100000;
constexpr std::uint64_t flora_on_plane = 0x200000;
constexpr std::uint64_t flora_tree = 0x400000;
constexpr std::uint64_t flora_guaranteed = 0x1000000;
constexpr std::uint64_t flora_fourth = 0x2000000;
constexpr std::uint64_t flora_own_noise = 0x4000000;

struct Terrain_flora_variant {
    qorMeta_mesh* meta_mesh = nullptr; // shared; none when the variant names no mesh
    qorBody* body = nullptr;           // shared collision body, or none
    qorVector box_min;                 // of every mesh of every level
    qorVector box_max;
};

struct Terrain_flora_kind {
    qorString name;
    std::uint64_t flags = 0;
    std::int32_t variant_count = 0;
    float noise_period = -1.0f; // the kind's own, with flora_own_noise
    float noise_threshold = -1.0f;
    std::vector<Terrain_flora_variant> variants;

    float density() const { return static_cast<float>((flags >> 32) & 0xFFFF) / 1000.0f; }
};

// The terrain's copies of the module's ground specs and flora kinds. Each battle holds its own, which the
// terrain reads while that battle is current; with none current the terrain reads the program context's
// own (which tests and tools fill).
struct Terrain_tables {
    Terrain_ground_spec_table ground_specs;
    std::vector<Terrain_flora_kind> flora_kinds;
};
// The tables the terrain reads from here on; null for the program context's own.
void set_terrain_tables(Terrain_tables* tables);
Terrain_tables& current_terrain_tables();
// The flora kinds the terrain reads: those of the current tables.
std::vector<Terrain_flora_kind>& terrain_flora_kinds();

// Which flora a list takes.
enum Flora_list_kind : std::int32_t {
    flora_list_trees = 0,
    flora_list_other = 1,
    flora_list_grass = 2,
    flora_list_fourth = 3,
};

struct Flora_selection {
    std::int32_t kind = 0;
    float noise_period = 0.0f;
    float noise_threshold = 0.0f;
    qorVector noise_offset;
    float density = 0.0f;
};

constexpr int flora_batch_entries = 4;

struct Flora_instance {
    std::int32_t kind = 0;
    std::int32_t cell_x = 0;
    std::int32_t cell_y = 0;
    std::int32_t triangle = 0;
    qorFrame frame;
    qorVector scale{1.0f, 1.0f, 1.0f, 0.0f};
    std::int32_t variant = 0;
    qorMesh* batch_meshes[flora_batch_entries] = {};
    std::int32_t batch_first_vertex[flora_batch_entries] = {};
    std::int32_t batch_end_vertex[flora_batch_entries] = {};
    std::int32_t batch_count = 0;
    std::uint8_t has_entity = 0; // an entity of its own shows it at full detail
};

struct Flora_list {
    std::int32_t list_kind = 0;
    std::size_t capacity = 0;
    std::size_t by_hand = 0; // the last instances, placed by the scene: never given up for generated ones
    std::vector<Flora_instance> instances;
    std::vector<Flora_selection> selection;

    bool full() const { return instances.size() >= capacity; }
};

constexpr int grass_block_grid = 48;
constexpr float grass_block_side = 20.0f;

struct Grass_block {
    qorEntity* entity = nullptr;
    std::int32_t built = 0;
    Bounding_box bounds;
};
