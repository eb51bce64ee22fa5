#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class Clock_test : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        reset_random_generators();
    }
    void TearDown() override {
        reset_clocks();
        reset_random_generators();
    }
};

TEST_F(Clock_test, TimerReadsClockTicksInUnitsOfItsOwnClock) {
    EXPECT_EQ(ticks_per_unit, 100000);
    qorTimer mission(mission_clock);
    qorTimer campaign(campaign_clock);
    Clocks[mission_clock] += 3 * ticks_per_unit / 2;
    Clocks[application_clock] += 7 * ticks_per_unit;
    EXPECT_FLOAT_EQ(mission.get_elapsed_time(), 1.5f);
    EXPECT_FLOAT_EQ(campaign.get_elapsed_time(), 0.0f);

    mission.restart();
    EXPECT_FLOAT_EQ(mission.get_elapsed_time(), 0.0f);
    // A new mission sets its clock back: the old start now lies ahead.
    Clocks[mission_clock] = 0;
    EXPECT_FLOAT_EQ(mission.get_elapsed_time(), -1.5f);
}

TEST_F(Clock_test, ResetTimerReadsTheGivenSecondsAtOnce) {
    Clocks[application_clock] = 12345;
    qorTimer timer(application_clock);
    timer.reset(2.5f);
    EXPECT_EQ(timer.get_elapsed_time(), 2.5f);
    Clocks[application_clock] += ticks_per_unit;
    EXPECT_EQ(timer.get_elapsed_time(), 3.5f);

    // A negative value is a deadline: it reads below 0 until that time has passed.
    timer.reset(-1.8f);
    EXPECT_LT(timer.get_elapsed_time(), 0.0f);
    Clocks[application_clock] += 180000;
    EXPECT_EQ(timer.get_elapsed_time(), 0.0f);
}

TEST_F(Clock_test, ResetKeepsSpansBeyondThirtyTwoBitTicks) {
    Clocks[campaign_clock] = 5'000'000'000;
    qorTimer timer(campaign_clock);
    timer.reset(30000.0f); // 3e9 ticks, past the 32-bit range
    EXPECT_EQ(timer.start, 2'000'000'000);
    EXPECT_EQ(timer.get_elapsed_time(), 30000.0f);
    timer.reset(-30000.0f);
    EXPECT_EQ(timer.start, 8'000'000'000);
}

// A module's or a script's number of seconds (a prop's lifetime of 2^63 from a script, a trigger's
// interval) becomes ticks without leaving 64 bits.
TEST_F(Clock_test, SecondsBeyondTheClocksRangeStayAtItsEdge) {
    const struct {
        float seconds;
        std::int64_t ticks;
    } cases[] = {{2.5f, 250000},
                 {-1.8f, -180000},
                 {9.2e18f, std::int64_t{1} << 62},
                 {-1e30f, -(std::int64_t{1} << 62)},
                 {std::numeric_limits<float>::infinity(), std::int64_t{1} << 62},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
}

TEST_F(Clock_test, ClocksAtTheEndsOfTheirRangeWrapInsteadOfOverflowing) {
    // A save file can hold any clock value.
    Clocks[campaign_clock] = std::numeric_limits<std::int64_t>::min();
    qorTimer timer(campaign_clock);
    timer.reset(10.0f);
    EXPECT_FLOAT_EQ(timer.get_elapsed_time(), 10.0f);
    Clocks[campaign_clock] = std::numeric_limits<std::int64_t>::max();
    timer.reset(-10.0f);
    EXPECT_FLOAT_EQ(timer.get_elapsed_time(), -10.0f);
}

TEST_F(Clock_test, SharedGeneratorStepsFromSeedOne) {
    ASSERT_EQ(Random_seed, 1u);
    EXPECT_EQ(random_float(), 41.0f / 15817.0f);
    EXPECT_EQ(Random_seed, 2745024u);
    // random_float and random_int step the one seed; the values are the 15-bit draws 18467, 6334, 26500.
    EXPECT_EQ(random_int(1000), 467);
    EXPECT_EQ(random_float(), static_cast<float>(6334) / 15817.0f);
    EXPECT_EQ(random_draw(), 26500);
    EXPECT_EQ(Random_seed, 3884216597u);

    Random_seed = 0xFFFFFFFFu; // wraps modulo 2^32
    EXPECT_EQ(random_draw(), static_cast<int>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
}

TEST_F(Clock_test, RandomIntOfAtMostOneDrawsNothing) {
    Random_seed = 777;
    for (int n : {1, 0, -1, -40000}) {
        EXPECT_EQ(random_int(n), 0) << n;
        EXPECT_EQ(Random_seed, 777u) << n;
    }
    EXPECT_EQ(random_int(2), static_cast<int>((((777u * 214013u + 2531011u) >> 16) & 0x7FFF) % 2));
}

TEST_F(Clock_test, SecondGeneratorIsIndependentOfTheShared) {
    Random_seed_2 = 0;
    EXPECT_EQ(random_float_second_generator(), 12461.0f / 15817.0f);
    EXPECT_EQ(Random_seed_2, 485863250u);
    EXPECT_EQ(random_float_second_generator(), 4369.0f / 15817.0f);
    EXPECT_EQ(Random_seed_2, 816778432u);
    EXPECT_EQ(Random_seed, 1u);

    // The same seed gives the same sequence.
    Random_seed_2 = 0;
    EXPECT_EQ(random_float_second_generator(), 12461.0f / 15817.0f);
}

} // namespace
