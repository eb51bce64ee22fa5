// Shared set-up of the terrain tests: a filled ground-spec table and a generator of their own.
#pragma once

#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"

#include <memory>

class qorMaterial;

// Distinct fake materials: only their addresses are compared.
qorMaterial* fake_material(int index);
// Eleven specs "ground_0".. with colours (index, 0.5, 0.25), uv scales, flags and materials; spec 7
// and 3 have detail materials.
void fill_test_ground_specs();

Terrain_code make_code(int region, int size_x, int size_y, int polygon_size, int valley, int hill_height,
                       int ruggedness, bool river, bool deep_water, std::uint32_t seed);

// A generator on a grid of count x count cells of cell metres, heights 0, no draws made.
std::unique_ptr<Terrain_generator> grid_generator(int count, float cell);

// The shared generator's seed after steps draws from seed.
std::uint32_t lcg(std::uint32_t seed, int steps);
