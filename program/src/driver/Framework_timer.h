// The application frame's high-resolution timer: application time that can be stopped, started and
// stepped, and the time elapsed between two frames.
#pragma once

#include <cstdint>

class qorFramework_timer {
  public:
    qorFramework_timer();

    void reset(); // application time starts again at 0
    void start(); // the stopped time does not count
    void stop();
    void advance(); // while stopped: a step of 0.1 s
    bool is_stopped() const { return stopped_; }
    double absolute_time() const; // seconds of the system's steady clock
    double application_time() const;
    // Seconds since the previous call (0 the first time after reset or a stop).
    double elapsed_time();
    // Ticks of the clock per second.
    static std::int64_t frequency();

    // A source of ticks other than the system clock (tests); null restores it.
    using Tick_source = std::int64_t (*)();
    static void set_tick_source(Tick_source source);

  private:
    std::int64_t now() const;

    bool stopped_ = false;
    std::int64_t base_ = 0;
    std::int64_t stop_time_ = 0;
    std::int64_t last_elapsed_ = 0;
};

extern qorFramework_timer framework_timer; // process-wide: the frame clock
