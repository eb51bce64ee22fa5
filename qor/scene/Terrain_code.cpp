/*
 * Packs a terrain's settings into bit fields of six words and turns the words into hexadecimal
 * text and back. The setters go through one helper that clamps the value and leaves the word's
 * other fields alone, so they can be called in any order. The cell count at the end is separate
 * arithmetic that reads no packed word.
 */
#include "qor/scene/Terrain_code.h"

#include "qor/core/qorMath.h"

#include <cstring>

namespace {

// Writes value, clamped to 0..mask, into the field at shift of one word.
void put_field(std::uint32_t& word, int shift, std::uint32_t mask, std::int64_t value) {
    // The 64-bit parameter lets an unsigned seed arrive as a positive number: 0x80000000 is
    // clamped to 0x7FFFFFFF instead of being taken for negative and set to 0.
    if (value < 0) value = 0;
    if (value > static_cast<std::int64_t>(mask)) value = mask;
    word = (word & ~(mask << shift)) | (static_cast<std::uint32_t>(value) << shift);
}

std::uint32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return 0;
}

std::int64_t hundredths(float value) {
    return round_to_int(value * 100.0f);
}

} // namespace

void Terrain_code::to_text(char (&out)[text_size]) const {
    static const char digits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    int at = 2;
    // Highest word and highest digit first, so the text reads as one large number. The 2 + 48
    // characters leave the last place for the terminator.
    for (int w = 5; w >= 0; --w)
        for (int shift = 28; shift >= 0; shift -= 4)
            out[at++] = digits[(words[w] >> shift) & 15u];
    out[at] = '\0';
}

void Terrain_code::parse(const char* text) {
    for (std::uint32_t& w : words)
        w = 0;
    if (!text) return;
    const int length = static_cast<int>(std::strlen(text));
    const int start = length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    int end = length;
    // Takes groups of eight from the end, and the first group may be shorter. "0x1234567890" gives
    // word 0 = 0x34567890 and word 1 = 0x12; the other words stay 0.
    for (int w = 0; w < 6 && start < end; ++w) {
        const int from = end - 8 > start ? end - 8 : start;
        std::uint32_t value = 0;
        for (int i = from; i < end; ++i)
            value = value * 16u + hex_digit(text[i]);
        words[w] = value;
        end -= 8;
    }
}

void Terrain_code::set_valley(float value) {
    // The field could hold 127, so the limit of 99 is applied before packing: 1.0 gives 100 and is
    // stored as 99.
    put_field(words[4], 0, 0x7F, hundredths(value) > 99 ? 99 : hundredths(value));
}

void Terrain_code::set_vegetation(float value) {
    put_field(words[4], 21, 0x7F, hundredths(value) > 99 ? 99 : hundredths(value));
}

void Terrain_code::set_hill_height(float value) {
    // Clamped before the conversion so huge and NaN values stay defined.
    std::int64_t n = 0;
    if (value >= 127.0f)
        n = 127;
    else if (value > 0.0f)
        n = static_cast<std::int64_t>(value);
    put_field(words[4], 7, 0x7F, n);
}

void Terrain_code::set_terrain_seed(std::uint32_t seed) {
    put_field(words[0], 0, 0x7FFFFFFF, seed);
}
void Terrain_code::set_river_seed(std::uint32_t seed) {
    put_field(words[1], 0, 0x7FFFFFFF, seed);
}
void Terrain_code::set_flora_seed(std::uint32_t seed) {
    put_field(words[2], 0, 0x7FFFFFFF, seed);
}
void Terrain_code::set_deep_water(bool on) {
    put_field(words[1], 31, 1, on);
}
void Terrain_code::set_size_x(int metres) {
    put_field(words[3], 0, 0x3FF, metres);
}
void Terrain_code::set_size_y(int metres) {
    put_field(words[3], 10, 0x3FF, metres);
}
void Terrain_code::set_shade_occluded(bool on) {
    put_field(words[3], 30, 1, on);
}
void Terrain_code::set_place_river(bool on) {
    put_field(words[3], 31, 1, on);
}
void Terrain_code::set_ruggedness(int value) {
    put_field(words[4], 14, 0x7F, value);
}
void Terrain_code::set_region_type(int type) {
    put_field(words[4], 28, 0xF, type);
}
void Terrain_code::set_polygon_size(int value) {
    put_field(words[5], 0, 3, value);
}
void Terrain_code::set_disable_grass(int value) {
    put_field(words[5], 2, 3, value);
}

int terrain_cell_count(int size_metres, float cell_size) {
    // The limits apply after the conversion, so the quotient must already fit an int and the cell
    // size must not be zero. 100 metres in cells of 5 gives 20, raised to 40.
    int count = static_cast<int>(static_cast<float>(size_metres) / cell_size);
    if (count > 250) count = 250;
    if (count < 40) count = 40;
    return count;
}
