// Checking triggers: the timed steps and the event answers of Trigger and Simple_trigger.
#include "program/src/data/Game.h"
#include "program/src/data/Trigger.h"
#include "qor/core/qorMath.h"

namespace {

constexpr float event_trigger_limit = -0.1f;        // a check interval at or below it is an event id
constexpr float event_simple_trigger_limit = -1.0f; // an interval below it is an event id
constexpr std::int32_t screen_request_stop = 18;

std::int64_t clock_now(int clock) {
    return Clocks[clock >= 0 && clock < clock_count ? clock : application_clock];
}

// Elapsed units since start, rounded to single precision; the difference wraps rather than
// overflowing on a stamp from a save game.
float elapsed_since(int clock, std::int64_t start) {
    const std::int64_t ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(clock_now(clock)) -
                                                         static_cast<std::uint64_t>(start));
    return static_cast<float>(static_cast<double>(ticks) / static_cast<double>(ticks_per_unit));
}

float elapsed(const qorTimer& timer) {
    return elapsed_since(timer.clock_index, timer.start);
}

void restart(qorTimer& timer) {
    timer.start = clock_now(timer.clock_index);
}

} // namespace

void Trigger::check(int id) {
    if (state == 2 && rearm_interval <= elapsed(rearm_timer)) {
        state = 0;
        restart(interval_timer);
    }
    if (state == 0) {
        if (check_interval <= event_trigger_limit) {
            // Events skip the delay.
            if (round_to_int(check_interval) == id && conditions.run(id)) {
                restart(rearm_timer);
                state = 2;
                consequences.run(id);
            }
            return;
        }
        if (id < 0 || !(check_interval <= elapsed(interval_timer))) return;
        restart(interval_timer);
        if (conditions.run(id)) {
            restart(delay_timer);
            state = 1;
        }
    }
    if (state == 1 && delay <= elapsed(delay_timer)) {
        restart(rearm_timer);
        state = 2;
        consequences.run(id);
    }
}

void Trigger_list::check_all(int id) {
    for (int i = 0; i < count; ++i)
        triggers[i].check(id);
}

void Simple_trigger::check(int id) {
    if (interval < event_simple_trigger_limit) {
        if (round_to_int(interval) == id) block.run(id);
        return;
    }
    if (id >= 0 && interval <= elapsed_since(clock, last_run)) {
        last_run = clock_now(clock);
        block.run(id);
    }
}

void Simple_trigger_list::fire(int id) {
    const bool may_stop = id > 0 && (id & 1) != 0;
    for (int i = 0; i < count; ++i) {
        triggers[i].check(id);
        if (may_stop && current_game && current_game->top_pending_action() == screen_request_stop) return;
    }
}

bool Simple_trigger_list::has_event(int id) const {
    for (int i = 0; i < count; ++i)
        if (round_to_int(triggers[i].interval) == id) return true;
    return false;
}
