// A square of flat terrain at height 0 with a collision face in every cell, for missiles to land on.
#pragma once

#include "qor/scene/qorScene.h"

inline void make_flat_ground(qorScene& scene, float origin, float cell_size, int cells) {
    scene.terrain_height_grid = new Terrain_height_grid;
    Terrain_height_grid& grid = *scene.terrain_height_grid;
    grid.origin_x = grid.origin_y = origin;
    grid.cell_size = cell_size;
    grid.resize(cells, cells);
    for (auto& column : grid.samples)
        for (Terrain_height_sample& s : column)
            s.face0 = s.face1 = 1;
}
