// Game clocks in 1/100000 ticks, stopwatches on them, and the two shared random generators.
#pragma once

#include <atomic>
#include <cstdint>

constexpr std::int64_t ticks_per_unit = 100000;
constexpr int clock_count = 3;

// Indices into Clocks.
constexpr int application_clock = 0; // seconds, advanced by the frame step
constexpr int campaign_clock = 1;    // game hours, advanced by the campaign map
constexpr int mission_clock = 2;     // seconds, advanced by the mission frame

// Written only by the main thread's frame work; 0 at start.
extern std::int64_t Clocks[clock_count]; // process-wide: the clocks run for the whole process

// The application clock for a thread other than the main thread (the render thread stamping the
// textures it draws): read, like the frame step's advance of it, as one atomic word.
inline std::int64_t application_clock_now() {
    return std::atomic_ref<std::int64_t>(Clocks[application_clock]).load(std::memory_order_relaxed);
}

// The application's last frame time in seconds (the shell's frame step sets it); effects that
// cannot keep up at low frame rates read it.
inline float application_frame_time = 0.0f;

// A time (seconds or hours, as the clock counts) as clock ticks, in single precision; a value past
// 2^62 ticks (a module's or a script's number) stays there, and NaN is 0.
std::int64_t seconds_to_ticks(float seconds);

// Sets every clock back to 0 (tests).
void reset_clocks();

// A stopwatch on one of the Clocks. The clock index must be below clock_count; readers of saved
// timers check it before use.
struct qorTimer {
    std::int32_t clock_index;
    std::int64_t start; // ticks on that clock

    explicit qorTimer(int clock = application_clock) : clock_index(clock), start(Clocks[clock]) {}

    void restart() { start = Clocks[clock_index]; }
    // Makes the timer read the given value now; a negative value reads below 0 until that time passed.
    void reset(float seconds);
    // Negative while the start lies ahead (a clock set back by a new mission, or a future deadline).
    float get_elapsed_time() const;
};

// The shared generator: seed = seed * 214013 + 2531011. Every draw anywhere steps the same seed, so
// callers that need a repeatable sequence store their own seed into it. Starts at 1.
extern std::uint32_t Random_seed; // process-wide: the shared generator
// The second generator: seed = seed * 31313759 + 485863250, seeded by its callers.
extern std::uint32_t Random_seed_2; // process-wide: the shared generator

// Puts both seeds back to their start values (tests).
void reset_random_generators();

// The stain painting's step back of the seed: 505908858 - seed x 1443076087 (not a step's inverse).
std::uint32_t random_seed_step_back(std::uint32_t seed);
// A pair of uniform values (as random_float) from one step back of the shared generator: u from a
// forward step of the seed (not kept), v from the stepped-back seed, which becomes the seed.
void random_float_pair_stepped_back(float& u, float& v);
// One step of the shared generator: its 15-bit value (0-32767), for callers that use it directly.
int random_draw();
// One step: (value mod 15817) / 15817, one of 15817 values in [0, 1).
float random_float();
// One step and value mod n; 0 without a step when n <= 1.
int random_int(int n);
// One step of the second generator: (seed mod 15817) / 15817.
float random_float_second_generator();
