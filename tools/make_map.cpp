// Writes the bundled module's campaign map (map.txt): 30 x 30 quads of 4 units over -60..60. The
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
    std::fprintf(out, "%d\n", (cells + 1) * (cells + 1));
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            float z = 0.0f;
            int around = 0;
            for (int dj = -1; dj <= 0; ++dj)
                for (int di = -1; di <= 0; ++di) {
                    const int c = i + di;
                    const int r = j + dj;
                    if (c < 0 || r < 0 || c >= cells || r >= cells) continue;
                    z += terrain_height(terrain_at(c, r));
                    ++around;
                }
            z /= static_cast<float>(around);
            std::fprintf(out, "%g %g %g\n", origin + static_cast<float>(i) * cell_size,
                         origin + static_cast<float>(j) * cell_size, z);
        }
    std::fprintf(out, "%d\n", cells * cells);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const int v = j * (cells + 1) + i;
            // Corners anticlockwise seen from above.
            std::fprintf(out, "%d 0 4 %d %d %d %d\n", terrain_at(i, j), v, v + 1, v + cells + 2,
                         v + cells + 1);
        }
    return std::fclose(out) == 0 ? 0 : 1;
}
