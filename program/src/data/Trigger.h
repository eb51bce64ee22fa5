// Triggers: module logic run on a timer or on an engine event. A Trigger waits for its check
// interval (or its event), runs its conditions, waits its delay, runs its consequences and then
// waits its rearm interval. A Simple_trigger has one block and one interval (or one event id).
// Loading belongs to the module data; checking (running the blocks) is the script engine's,
// defined in program/src/script/Trigger_check.cpp.
#pragma once

#include "program/src/data/Statement_block.h"
#include "qor/core/qorClock.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Trigger {
    float check_interval = 0; // -0.1 or less: an event trigger answering round_to_int(check_interval)
    float delay = 0;
    float rearm_interval = 0;
    std::int32_t state = 0; // 0 waiting, 1 delaying, 2 rearming
    Statement_block conditions;
    Statement_block consequences;
    qorTimer interval_timer; // started when the conditions were last checked
    qorTimer delay_timer;    // started when the conditions held
    qorTimer rearm_timer;    // started when the consequences ran

    // The three intervals and both blocks, named "<owner> trigger no: <index> conditions" and
    // "... consequences".
    void load(qorIO_Stream& stream, const char* owner, int index);
    // All three timers on that clock, started now.
    void set_clock(int clock);
    // One step for a timed check (id >= 0) or an event (id < 0).
    void check(int id);
    // Spreads a new campaign's triggers over their interval: the last check lies r x interval
    // before now, r one draw of the shared generator.
    void randomize_phase();
};

struct Trigger_list {
    std::unique_ptr<Trigger[]> triggers;
    std::int32_t count = 0;
    std::int32_t clock = application_clock;

    // The count and every trigger; the old list is freed. The game's list is "Game Triggers".
    void load(qorIO_Stream& stream, const char* owner);
    // Clocks outside the three are ignored.
    void set_clock(int new_clock);
    // Trigger::check on every trigger in order.
    void check_all(int id);
};

struct Simple_trigger {
    float interval = 0; // below -1.0: an event answering round_to_int(interval)
    Statement_block block;
    std::int32_t clock = application_clock;
    std::int64_t last_run = Clocks[application_clock];

    // Interval and block, named "<owner> trigger no: <index>".
    void load(qorIO_Stream& stream, const char* owner, int index);
    void check(int id);
    // As Trigger::randomize_phase, on last_run: staggered over one interval at a new game.
    void randomize_last_run();
};

struct Simple_trigger_list {
    std::unique_ptr<Simple_trigger[]> triggers;
    std::int32_t count = 0;
    std::int32_t clock = application_clock;

    // Reads the count n and n records into a list n + extra long whose last extra records stay
    // empty for the caller; every record gets the list's clock, started now. Gives n. The game's
    // list is "Simple trigger"; map icons use "Map icon %s" and presentations "Presentation %s".
    int load(qorIO_Stream& stream, const char* owner, int extra = 0);
    // Every record gets that clock, started now; clocks outside the three are ignored.
    void set_clock(int new_clock);
    // Simple_trigger::check on every record in order. For a positive odd id the walk stops after a
    // record that left screen request 18 on top of the Game's list.
    void fire(int id);
    // Whether some record answers the event id (asked before an event's context is prepared).
    bool has_event(int id) const;
};
