/*
 * Gives the terrain tests predictable inputs: ground specs whose values follow from their index,
 * terrain codes filled from plain numbers, a square grid, and a separate run of the random
 * sequence to compare seeds with.
 */
#include "tests/qor/scene/terrain_test_support.h"

#include <cstdio>

qorMaterial* fake_material(int index) {
    // Static, so each address stays the same for the whole run; index must lie in 0 to 31, and the
    // pointer must never be dereferenced.
    static char storage[32];
    return reinterpret_cast<qorMaterial*>(&storage[index]);
}

void fill_test_ground_specs() {
    reset_terrain_ground_specs();
    for (int i = 0; i < terrain_ground_spec_count; ++i) {
        Terrain_ground_spec& spec = terrain_ground_specs()[i];
        char name[32];
        std::snprintf(name, sizeof name, "ground_%d", i);
        spec.name = name;
        spec.material = fake_material(i);
        // Detail materials are offset by 16, so spec 3 gets index 19 and shares no address with a
        // base material.
        spec.detail_material = i == 7 || i == 3 ? fake_material(16 + i) : nullptr;
        spec.uv_scale = 1.0f + static_cast<float>(i);
        spec.flags = static_cast<std::uint32_t>(i) << 4;
        spec.colour[0] = static_cast<float>(i);
        spec.colour[1] = 0.5f;
        spec.colour[2] = 0.25f;
    }
}

Terrain_code make_code(int region, int size_x, int size_y, int polygon_size, int valley, int hill_height,
                       int ruggedness, bool river, bool deep_water, std::uint32_t seed) {
    Terrain_code code;
    code.set_terrain_seed(seed);
    code.set_river_seed(seed * 7u + 1u);
    code.set_flora_seed(seed * 13u + 5u);
    code.set_region_type(region);
    code.set_size_x(size_x);
    code.set_size_y(size_y);
    code.set_polygon_size(polygon_size);
    // The valley comes in as a percentage: 35 becomes 0.35.
    code.set_valley(static_cast<float>(valley) / 100.0f);
    code.set_hill_height(static_cast<float>(hill_height));
    code.set_ruggedness(ruggedness);
    code.set_place_river(river);
    code.set_deep_water(deep_water);
    return code;
}

std::unique_ptr<Terrain_generator> grid_generator(int count, float cell) {
    auto g = std::make_unique<Terrain_generator>();
    g->cell_size = cell;
    g->count_x = count;
    g->count_y = count;
    g->size_x = static_cast<float>(count) * cell;
    g->size_y = g->size_x;
    g->init_grid();
    return g;
}

std::uint32_t lcg(std::uint32_t seed, int steps) {
    for (int i = 0; i < steps; ++i)
        seed = seed * 214013u + 2531011u;
    return seed;
}
