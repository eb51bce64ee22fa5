/*
 * Gathers small operations on key tables, triangles, bit fields, colours, rounding and campaign
 * state. Most depend on their arguments alone; the day test, the troop lookup and the colour
 * ramp's gamma step also read globals, so their answers can change between calls. Out-of-range
 * numbers get a neutral answer rather than an error.
 */
#include "program/src/agents/Battle_helpers.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool is_key_just_pressed(const std::uint8_t* current, const std::uint8_t* previous, int code) {
    if (code < 0 || code > 255) return false;
    return current[code] != 0 && previous[code] == 0;
}

qorVector triangle_normal(const qorVector& p0, const qorVector& p1, const qorVector& p2) {
    // Swapping p1 and p2 flips the normal, so the order of the corners matters.
    qorVector n = cross_product(p1.subtract(p0), p2.subtract(p0));
    n.normalize();
    return n;
}

qorVector triangle_normal_of_packed_points(const float* p0, const float* p1, const float* p2) {
    return triangle_normal({p0[0], p0[1], p0[2], 0.0f}, {p1[0], p1[1], p1[2], 0.0f},
                           {p2[0], p2[1], p2[2], 0.0f});
}

std::uint32_t extract_bit_field(std::uint64_t value, int shift, int width) {
    if (shift < 0 || shift > 63 || width <= 0) return 0;
    // Shifting a 32-bit 1 by 32 or more is undefined, hence the separate case. Value 0xABCD, shift
    // 4, width 8 gives 0xBC.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return static_cast<std::uint32_t>(value >> shift) & mask;
}

bool Cell_grid::allocate(int row_count, int column_count) {
    cells.clear();
    rows = 0;
    columns = 0;
    if (row_count < 0 || column_count < 0) return false;
    rows = row_count;
    columns = column_count;
    // The extra row and column make the indices rows and columns themselves valid; sizes 2 and 3
    // give 3 rows of 4 cells.
    cells.assign(static_cast<std::size_t>(rows) + 1,
                 std::vector<Cell_grid_cell>(static_cast<std::size_t>(columns) + 1));
    return true;
}

std::uint32_t Colour_ramp::sample(float position) const {
    const int n = std::min(key_count, colour_ramp_max_keys);
    if (n <= 0) return pack_colour(0.0f, 0.0f, 0.0f, 1.0f);
    qorVector colour = keys[0];
    if (n > 1) {
        // Callers pass 0..1; anything else (NaN included) is kept inside the ramp.
        const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 0.99f);
        // Three keys at position 0.75 give c = 1.5, so k = 1 and t = 0.5, halfway between keys 1
        // and 2. Capping k at n - 2 keeps k + 1 on a real key.
        const float c = static_cast<float>(n - 1) * p;
        const int k = std::min(static_cast<int>(c), n - 2);
        const float t = c - static_cast<float>(k);
        colour = keys[k].scaled(1.0f - t).add(keys[k + 1].scaled(t));
    }
    if (!effects_enabled) {
        colour.x = std::pow(colour.x, 0.45454544f);
        colour.y = std::pow(colour.y, 0.45454544f);
        colour.z = std::pow(colour.z, 0.45454544f);
    }
    return pack_colour(colour.x, colour.y, colour.z, 1.0f);
}

bool is_daytime() {
    const double hours = static_cast<double>(Clocks[campaign_clock]) / static_cast<double>(ticks_per_unit);
    const double hour = std::fmod(hours, 24.0);
    return hour >= 4.0 && hour < 20.0;
}

bool is_night() {
    return !is_daytime();
}

float heading_of(float x, float y) {
    return std::atan2(-x, y);
}

int floor_to_int(float x) {
    // For -2.5 this gives about -3.5, which truncates to -3.
    const float d = x > 0.0f ? x : x - 0.9999999f;
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) return 0;
    if (d >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (d <= -2147483520.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

const Troop* agent_troop(const Agent& agent) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return nullptr;
    return &current_game->troops[agent.troop_no];
}
