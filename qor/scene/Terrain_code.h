// The 192-bit description of a generated terrain: seeds, size, cell size, relief, vegetation,
// region type and switches, in six words whose text form is "0x" and 48 hexadecimal digits.
#pragma once

#include <cstdint>

struct Terrain_code {
    std::uint32_t words[6] = {};

    // Text form: "0x", then word 5 down to word 0 as eight lowercase digits each; 51 bytes with
    // the terminator.
    static constexpr int text_size = 51;
    void to_text(char (&out)[text_size]) const;
    // The last eight characters give word 0, the eight before word 1 and so on; characters before
    // the sixth group are ignored and anything but a hexadecimal digit counts 0.
    void parse(const char* text);

    std::uint32_t terrain_seed() const { return words[0] & 0x7FFFFFFFu; }
    std::uint32_t river_seed() const { return words[1] & 0x7FFFFFFFu; }
    bool deep_water() const { return (words[1] >> 31) != 0; }
    std::uint32_t flora_seed() const { return words[2] & 0x7FFFFFFFu; }
    int size_x() const { return static_cast<int>(words[3] & 0x3FFu); }
    int size_y() const { return static_cast<int>((words[3] >> 10) & 0x3FFu); }
    bool shade_occluded() const { return ((words[3] >> 30) & 1u) != 0; }
    bool place_river() const { return (words[3] >> 31) != 0; }
    int valley() const { return static_cast<int>(words[4] & 0x7Fu); }
    int hill_height() const { return static_cast<int>((words[4] >> 7) & 0x7Fu); }
    int ruggedness() const { return static_cast<int>((words[4] >> 14) & 0x7Fu); }
    int vegetation() const { return static_cast<int>((words[4] >> 21) & 0x7Fu); }
    int region_type() const { return static_cast<int>(words[4] >> 28); }
    int polygon_size() const { return static_cast<int>(words[5] & 3u); }
    int disable_grass() const { return static_cast<int>((words[5] >> 2) & 3u); }

    // Hundredths, rounded (floor, plus 1 above a half) and clamped to 0-99.
    void set_valley(float value);
    void set_vegetation(float value);
    // Truncated toward minus infinity, clamped to 0-127.
    void set_hill_height(float value);

    // Plain fields: the value is clamped to the field's range, the other bits are kept.
    void set_terrain_seed(std::uint32_t seed);
    void set_river_seed(std::uint32_t seed);
    void set_flora_seed(std::uint32_t seed);
    void set_deep_water(bool on);
    void set_size_x(int metres);
    void set_size_y(int metres);
    void set_shade_occluded(bool on);
    void set_place_river(bool on);
    void set_ruggedness(int value);
    void set_region_type(int type);
    void set_polygon_size(int value);
    void set_disable_grass(int value);
};

// Cells along one side for an extent in metres: trunc(size / cell size), clamped to 40-250.
int terrain_cell_count(int size_metres, float cell_size);
