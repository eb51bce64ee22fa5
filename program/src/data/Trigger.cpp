/*
 * Loads triggers from module files and sets their clocks and starting phases. Each list reads a
 * count, allocates its records, puts them on the list's clock and then reads intervals and
 * statement blocks. A list remembers its clock, so set_clock may come before or after load. The
 * randomize methods need the intervals and therefore run after loading; a later set_clock starts
 * the timers afresh and loses the random phase.
 */
#include "program/src/data/Trigger.h"

#include "program/src/data/Module_file_counts.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdint>
#include <cstdio>

namespace {

bool is_clock(int clock) {
    return clock >= 0 && clock < clock_count;
}

void start_timer(qorTimer& timer, int clock) {
    // The clock is chosen before the restart, so that the start time is taken from the new clock.
    timer.clock_index = clock;
    timer.restart();
}

// Intervals become clock ticks (a random phase of one interval at a new game): beyond this they would
// not fit 64 bits. The longest a module means is "once" (100,000,000 hours), ten thousand times less;
// event triggers' negative intervals are small ids.
constexpr float max_trigger_interval = 1.0e12f;

void read_interval(qorIO_Stream& stream, float& value, const char* what, const char* owner, int index) {
    stream.read_float(value);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
    // well.
    if (!(value >= -max_trigger_interval && value <= max_trigger_interval))
        fatal_error("Invalid %s %g of %s trigger no: %d in file %s: it must lie within -%g and %g", what,
                    static_cast<double>(value), owner, index, stream.file_name.c_str(),
                    static_cast<double>(max_trigger_interval), static_cast<double>(max_trigger_interval));
}

} // namespace

void Trigger::load(qorIO_Stream& stream, const char* owner, int index) {
    read_interval(stream, check_interval, "check interval", owner, index);
    read_interval(stream, delay, "delay", owner, index);
    read_interval(stream, rearm_interval, "rearm interval", owner, index);
    char name[512];
    // A name too long for the buffer is cut at 511 characters.
    std::snprintf(name, sizeof name, "%s trigger no: %d conditions", owner, index);
    conditions.load(stream, name);
    std::snprintf(name, sizeof name, "%s trigger no: %d consequences", owner, index);
    consequences.load(stream, name);
}

void Trigger::set_clock(int clock) {
    // An unknown clock leaves the timers as they were. A valid one restarts them but does not
    // touch state.
    if (!is_clock(clock)) return;
    start_timer(interval_timer, clock);
    start_timer(delay_timer, clock);
    start_timer(rearm_timer, clock);
}

void Trigger_list::load(qorIO_Stream& stream, const char* owner) {
    triggers.reset();
    count = 0;
    // Three intervals and two operation counts at least.
    const std::uint32_t wanted = read_record_count(stream, 5, 20, owner);
    if (wanted == 0) return;
    triggers = std::make_unique<Trigger[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        triggers[i].set_clock(clock);
        triggers[i].load(stream, owner, i);
    }
}

void Trigger_list::set_clock(int new_clock) {
    if (!is_clock(new_clock)) return;
    // Kept so that triggers loaded later start on the same clock.
    clock = new_clock;
    for (int i = 0; i < count; ++i)
        triggers[i].set_clock(new_clock);
}

void Simple_trigger::load(qorIO_Stream& stream, const char* owner, int index) {
    read_interval(stream, interval, "interval", owner, index);
    char name[512];
    std::snprintf(name, sizeof name, "%s trigger no: %d", owner, index);
    block.load(stream, name);
}

int Simple_trigger_list::load(qorIO_Stream& stream, const char* owner, int extra) {
    triggers.reset();
    count = 0;
    // An interval and an operation count at least.
    const std::uint32_t read = read_record_count(stream, 2, 8, owner);
    // Added in 64 bits so that a large count plus extra cannot wrap before the check below. A
    // negative extra counts as 0. With 3 records in the file and extra 2 the list has 5, records 0
    // to 2 are read and the result is 3.
    const std::int64_t total = static_cast<std::int64_t>(read) + (extra > 0 ? extra : 0);
    if (total == 0) return 0;
    if (total > INT32_MAX) fatal_error("Too many records of %s in file %s", owner, stream.file_name.c_str());
    triggers = std::make_unique<Simple_trigger[]>(static_cast<std::size_t>(total));
    count = static_cast<std::int32_t>(total);
    // Covers the extra records too, so they are on the list's clock although nothing is read into
    // them.
    for (int i = 0; i < count; ++i) {
        triggers[i].clock = clock;
        triggers[i].last_run = Clocks[clock];
    }
    for (int i = 0; i < static_cast<int>(read); ++i)
        triggers[i].load(stream, owner, i);
    return static_cast<int>(read);
}

void Simple_trigger_list::set_clock(int new_clock) {
    if (!is_clock(new_clock)) return;
    clock = new_clock;
    for (int i = 0; i < count; ++i) {
        triggers[i].clock = new_clock;
        triggers[i].last_run = Clocks[new_clock];
    }
}

namespace {

std::int64_t phase_ticks(float interval) {
    return seconds_to_ticks(random_float() * interval);
}

} // namespace

void Trigger::randomize_phase() {
    // Moves the last check into the past: with an interval of 24 and a draw of 0.25 it lies 6
    // back, leaving 18 to wait.
    interval_timer.start = Clocks[interval_timer.clock_index] - phase_ticks(check_interval);
}

void Simple_trigger::randomize_last_run() {
    // A clock outside the table falls back to the application clock, as it is used as an index on
    // the next line.
    const int c = clock >= 0 && clock < clock_count ? clock : application_clock;
    last_run = Clocks[c] - phase_ticks(interval);
}
