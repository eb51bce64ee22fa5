/*
 * Keeps application time as the distance between the current tick and a base tick, in nanosecond
 * ticks. While the timer is stopped, the stop tick stands in for the clock, so readings freeze.
 * The frame delta has its own mark, which each reading of it moves forward.
 */
#include "program/src/driver/Framework_timer.h"

#include <atomic>
#include <chrono>

qorFramework_timer framework_timer;

namespace {

// Shared by all timers and atomic, so it can be swapped while another thread reads the clock.
std::atomic<qorFramework_timer::Tick_source> tick_source{nullptr};

std::int64_t steady_ticks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

qorFramework_timer::qorFramework_timer() {
    reset();
}

std::int64_t qorFramework_timer::frequency() {
    return 1000000000;
}

void qorFramework_timer::set_tick_source(Tick_source source) {
    tick_source.store(source);
}

std::int64_t qorFramework_timer::now() const {
    const Tick_source source = tick_source.load();
    return source ? source() : steady_ticks();
}

void qorFramework_timer::reset() {
    const std::int64_t t = stopped_ ? stop_time_ : now();
    base_ = t;
    last_elapsed_ = t;
    stop_time_ = 0;
    stopped_ = false;
}

void qorFramework_timer::start() {
    const std::int64_t t = now();
    // Moving the base by the pause hides it: base 0, stopped at 5 s, started at 8 s gives base 3
    // s, and application time goes on from 5 s.
    if (stopped_) base_ += t - stop_time_;
    stop_time_ = 0;
    last_elapsed_ = t;
    stopped_ = false;
}

void qorFramework_timer::stop() {
    if (stopped_) return;
    const std::int64_t t = now();
    stop_time_ = t;
    last_elapsed_ = t;
    stopped_ = true;
}

void qorFramework_timer::advance() {
    stop_time_ += frequency() / 10;
}

double qorFramework_timer::absolute_time() const {
    return static_cast<double>(now()) / static_cast<double>(frequency());
}

double qorFramework_timer::application_time() const {
    const std::int64_t t = stopped_ ? stop_time_ : now();
    return static_cast<double>(t - base_) / static_cast<double>(frequency());
}

double qorFramework_timer::elapsed_time() {
    const std::int64_t t = stopped_ ? stop_time_ : now();
    std::int64_t delta = t - last_elapsed_;
    last_elapsed_ = t;
    // A substituted tick source may run backwards; the delta then counts as zero.
    if (delta < 0) delta = 0;
    return static_cast<double>(delta) / static_cast<double>(frequency());
}
