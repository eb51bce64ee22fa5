#include "qor/core/qorClock.h"

#include <cmath>

std::int64_t Clocks[clock_count] = {0, 0, 0};

void reset_clocks() {
    for (std::int64_t& clock : Clocks)
        clock = 0;
}

namespace {

// Clocks come back from save files with any value: their differences wrap instead of overflowing.
std::int64_t wrapping_difference(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

} // namespace

std::int64_t seconds_to_ticks(float seconds) {
    // The product stays in 64 bits: a 32-bit tick count overflows after 21474 s, which a campaign
    // clock passes in a long game. Computed in single precision like every other use of the value.
    const float ticks = seconds * static_cast<float>(ticks_per_unit);
    if (std::isnan(ticks)) return 0;
    if (ticks >= 0x1p62f) return std::int64_t{1} << 62;
    if (ticks <= -0x1p62f) return -(std::int64_t{1} << 62);
    return static_cast<std::int64_t>(ticks);
}

void qorTimer::reset(float seconds) {
    start = wrapping_difference(Clocks[clock_index], seconds_to_ticks(seconds));
}

float qorTimer::get_elapsed_time() const {
    return static_cast<float>(wrapping_difference(Clocks[clock_index], start)) /
           static_cast<float>(ticks_per_unit);
}

std::uint32_t Random_seed = 1;
std::uint32_t Random_seed_2 = 0;

void reset_random_generators() {
    Random_seed = 1;
    Random_seed_2 = 0;
}

std::uint32_t random_seed_step_back(std::uint32_t seed) {
    return 505908858u - seed * 1443076087u;
}

namespace {

float uniform_of_seed(std::uint32_t seed) {
    return static_cast<float>(static_cast<int>((seed >> 16) & 0x7FFF) % 15817) / 15817.0f;
}

} // namespace

int random_draw() {
    Random_seed = Random_seed * 214013u + 2531011u;
    return static_cast<int>((Random_seed >> 16) & 0x7FFF);
}

float random_float() {
    return static_cast<float>(random_draw() % 15817) / 15817.0f;
}

void random_float_pair_stepped_back(float& u, float& v) {
    const std::uint32_t seed = Random_seed;
    Random_seed = random_seed_step_back(seed);
    u = uniform_of_seed(seed * 214013u + 2531011u);
    v = uniform_of_seed(Random_seed);
}

int random_int(int n) {
    if (n <= 1) return 0;
    return random_draw() % n;
}

float random_float_second_generator() {
    Random_seed_2 = Random_seed_2 * 31313759u + 485863250u;
    return static_cast<float>(Random_seed_2 % 15817u) / 15817.0f;
}
