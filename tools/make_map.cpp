// Writes the bundled module's campaign map (map.txt): 30 x 30 quads of 4 units of land over -60..60,
// in open sea of two rows of 16-unit quads on every side (out to -92..92). The camera's target stays
// over the land (module.ini's map_min_x ... map_max_y), and the sea reaches further than the camera
// sees from there at its widest zoom, so no view runs off the map's edge. The
// sea lies in the south behind a shore row, a river runs from the sea to the north edge under two
// bridges, a ridge of mountains and wooded mountains crosses the west with a pass, snow lies north
// of it, forest in the west, steppe (partly wooded) beyond the river, desert in the south-east and
// plains elsewhere. Its output is checked in; run it again after changing the layout:
//   make_map data/Modules/Duzeza/map.txt
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int cells = 30;
constexpr float cell_size = 4.0f;
constexpr float origin = -60.0f;
constexpr int sea_cells = 2; // on every side of the land
constexpr float sea_cell_size = 16.0f;
constexpr int all_cells = cells + 2 * sea_cells;

// The coordinate of the grid line at an index (0..all_cells), along x or y alike.
float grid_line(int index) {
    if (index <= sea_cells) return origin - static_cast<float>(sea_cells - index) * sea_cell_size;
    if (index >= sea_cells + cells)
        return origin + static_cast<float>(cells) * cell_size +
               static_cast<float>(index - sea_cells - cells) * sea_cell_size;
    return origin + static_cast<float>(index - sea_cells) * cell_size;
}

enum Terrain : int {
    ocean = 0,
    mountain = 1,
    steppe = 2,
    plain = 3,
    snow = 4,
    desert = 5,
    bridge = 7,
    river = 8,
    mountain_forest = 9,
    steppe_forest = 10,
    forest = 11,
    shore = 21,
};

constexpr int river_column = 26; // x 44..48
constexpr int ridge_row = 22;    // y 28..32

int terrain_at(int column, int row) {
    const float x = origin + (static_cast<float>(column) + 0.5f) * cell_size;
    const float y = origin + (static_cast<float>(row) + 0.5f) * cell_size;
    if (row < 3) return ocean;
    if (column == river_column) {
        if (row == 3) return ocean; // the mouth
        return row == 8 || row == 19 ? bridge : river;
    }
    if (row == 3) return shore;
    if (row == ridge_row && column < river_column) {
        if (column == 14 || column == 15) return plain; // the pass, x -4..4
        return column % 3 == 0 ? mountain_forest : mountain;
    }
    if (row > ridge_row + 3) return snow;
    if (column > river_column) return (column + row) % 5 == 0 ? steppe_forest : steppe;
    if (x < -40.0f && y > -30.0f && y < 10.0f) return forest;
    if (x > 20.0f && y > -40.0f && y < -10.0f) return desert;
    return plain;
}

// The terrain of a cell of the whole grid: the open sea around the land.
int grid_terrain(int column, int row) {
    const int c = column - sea_cells, r = row - sea_cells;
    if (c < 0 || r < 0 || c >= cells || r >= cells) return ocean;
    return terrain_at(c, r);
}

float terrain_height(int code) {
    switch (code) {
    case ocean:
        return -0.5f;
    case river:
        return 0.0f;
    case shore:
        return 0.2f;
    case mountain:
    case mountain_forest:
        return 3.0f;
    case snow:
        return 1.5f;
    default:
        return 0.6f;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_map <map.txt>\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // A vertex stands at the mean height of the faces around it.
    std::fprintf(out, "%d\n", (all_cells + 1) * (all_cells + 1));
    for (int j = 0; j <= all_cells; ++j)
        for (int i = 0; i <= all_cells; ++i) {
            float z = 0.0f;
            int around = 0;
            for (int dj = -1; dj <= 0; ++dj)
                for (int di = -1; di <= 0; ++di) {
                    const int c = i + di;
                    const int r = j + dj;
                    if (c < 0 || r < 0 || c >= all_cells || r >= all_cells) continue;
                    z += terrain_height(grid_terrain(c, r));
                    ++around;
                }
            z /= static_cast<float>(around);
            std::fprintf(out, "%g %g %g\n", grid_line(i), grid_line(j), z);
        }
    std::fprintf(out, "%d\n", all_cells * all_cells);
    for (int j = 0; j < all_cells; ++j)
        for (int i = 0; i < all_cells; ++i) {
            const int v = j * (all_cells + 1) + i;
            // Corners anticlockwise seen from above.
            std::fprintf(out, "%d 0 4 %d %d %d %d\n", grid_terrain(i, j), v, v + 1, v + all_cells + 2,
                         v + all_cells + 1);
        }
    return std::fclose(out) == 0 ? 0 : 1;
}
