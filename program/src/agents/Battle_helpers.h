// Small operations the battle code and its neighbours share: key edges, triangle normals, signed
// vectors packed into colours, a cell grid, colour ramps and bit fields of script operands.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class Agent;
struct Troop;

// True when the key is down in this frame's table and was not in the previous one (256 entries
// each); codes outside the tables are never pressed.
bool is_key_just_pressed(const std::uint8_t* current, const std::uint8_t* previous, int code);

// Unit normal of (p1 - p0) x (p2 - p0); a degenerate triangle gives (0, 1, 0).
qorVector triangle_normal(const qorVector& p0, const qorVector& p1, const qorVector& p2);
qorVector triangle_normal_of_packed_points(const float* p0, const float* p1, const float* p2);

// value >> shift masked to width bits (a width of 32 or more keeps 32 bits, none keeps nothing);
// shifts outside 0..63 give 0.
std::uint32_t extract_bit_field(std::uint64_t value, int shift, int width);

struct Cell_grid_cell {
    std::int32_t value = 0;
    std::int32_t count = 0;
    std::int32_t first = -1;
    std::int32_t second = -1;
};

// rows + 1 rows of columns + 1 cells.
struct Cell_grid {
    int rows = 0;
    int columns = 0;
    std::vector<std::vector<Cell_grid_cell>> cells;

    // Drops the old cells first. Negative sizes leave the grid empty and answer false.
    bool allocate(int row_count, int column_count);
};

constexpr int colour_ramp_max_keys = 8;

struct Colour_ramp {
    qorVector keys[colour_ramp_max_keys];
    int key_count = 0;

    // The ramp's colour at a position in 0..1 (capped at 0.99) as an ARGB word, alpha 1. Without
    // effects the colour is brought to display gamma. A ramp of one key is that key; of none, black.
    std::uint32_t sample(float position) const;
};

// The campaign's hour of day (clock 1 in hours, modulo 24) lies in 4 up to but not including 20.
bool is_daytime();
bool is_night();
// atan2(-x, y): the heading of a ground direction, the inverse of (-sin a, cos a).
float heading_of(float x, float y);
// A floor for x > 0 by truncation, else (x - 0.9999999) truncated; values beyond int range saturate
// and NaN gives 0.
int floor_to_int(float x);

// The campaign's record of the agent's troop; null without a campaign or for a troop outside it.
const Troop* agent_troop(const Agent& agent);
