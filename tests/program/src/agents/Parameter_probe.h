// A module's trigger that reads trigger parameters 1-4 as scripts do, with the three numbered store
// operations and the general one (parameter 4), into four registers. A test fires the event through
// the program and compares what the script saw with the values the event passes.
#pragma once

#include "../script/script_test_support.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Trigger.h"
#include "program/src/script/Opcodes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace parameter_probe {

constexpr int first_register = 40;
constexpr std::int64_t unread = -777; // what the registers hold until a probe runs

// The probe's statements.
inline std::vector<Op> statements() {
    return {{op_store_trigger_parameter_1, {reg(first_register)}},
            {op_store_trigger_parameter_2, {reg(first_register + 1)}},
            {op_store_trigger_parameter_3, {reg(first_register + 2)}},
            {op_store_trigger_parameter, {reg(first_register + 3), 4}}};
}

// One probe for each event in a trigger list of either kind.
template <class Entry, class List>
void load_each(List& list, std::initializer_list<int> events, float Entry::*interval,
               Statement_block Entry::*block) {
    list.triggers = std::make_unique<Entry[]>(events.size());
    list.count = static_cast<int>(events.size());
    int i = 0;
    for (int event : events) {
        Entry& trigger = list.triggers[static_cast<std::size_t>(i++)];
        trigger.*interval = static_cast<float>(event);
        load_ops(trigger.*block, statements(), "parameter probe");
    }
}

// An item or scene-prop kind's simple triggers.
inline void load(Simple_trigger_list& list, std::initializer_list<int> events) {
    load_each(list, events, &Simple_trigger::interval, &Simple_trigger::block);
}

// A mission template's triggers.
inline void load(Trigger_list& list, std::initializer_list<int> events) {
    load_each(list, events, &Trigger::check_interval, &Trigger::consequences);
}

// Marks the registers unread, and the trigger parameters with values no event passes.
inline void reset() {
    for (int n = 0; n < 4; ++n) {
        game_session().registers[first_register + n] = unread;
        game_session().trigger_parameters[n] = 1000 + n;
    }
}

// Parameters 1-4 as the last probe read them.
inline std::array<std::int64_t, 4> read() {
    std::array<std::int64_t, 4> out{};
    for (int n = 0; n < 4; ++n)
        out[static_cast<std::size_t>(n)] = game_session().registers[first_register + n];
    return out;
}

} // namespace parameter_probe
