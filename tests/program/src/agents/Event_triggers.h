// The battle runs a mission template with one trigger for each of a few events; each keeps the four
// trigger parameters of its last run and counts its runs in script registers, so that a test reads
// what fired through the program's own trigger check.
#pragma once

#include "../script/script_test_support.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Game_session.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class Event_triggers {
  public:
    Event_triggers(Battle_context& battle, std::initializer_list<int> events) : events_(events) {
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        battle.template_index = 0;
        Trigger_list& triggers = mission_templates[0].triggers;
        const int count = static_cast<int>(events_.size());
        triggers.triggers = std::make_unique<Trigger[]>(static_cast<std::size_t>(count));
        triggers.count = count;
        for (int i = 0; i < count; ++i) {
            const int base = registers_per_event * i;
            triggers.triggers[i].check_interval = static_cast<float>(events_[static_cast<std::size_t>(i)]);
            load_ops(triggers.triggers[i].consequences, {{op_store_trigger_parameter_1, {reg(base + 1)}},
                                                         {op_store_trigger_parameter_2, {reg(base + 2)}},
                                                         {op_store_trigger_parameter_3, {reg(base + 3)}},
                                                         {op_store_trigger_parameter, {reg(base + 4), 4}},
                                                         ops::add(reg(base), 1)});
        }
        clear();
    }
    ~Event_triggers() {
        mission_templates.reset();
        mission_template_count = 0;
        clear();
    }
    Event_triggers(const Event_triggers&) = delete;
    Event_triggers& operator=(const Event_triggers&) = delete;

    void clear() {
        for (int r = 0; r < registers_per_event * static_cast<int>(events_.size()); ++r)
            game_session().registers[r] = 0;
    }
    // How often the event's trigger ran since the last clear.
    int runs(int event) const { return static_cast<int>(game_session().registers[base_of(event)]); }
    // Parameter n (1-4) of the event's last run.
    std::int64_t parameter(int event, int n) const { return game_session().registers[base_of(event) + n]; }

  private:
    static constexpr int registers_per_event = 5;
    std::vector<int> events_;

    int base_of(int event) const {
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == event) return registers_per_event * static_cast<int>(i);
        ADD_FAILURE() << "no trigger for event " << event;
        return 0;
    }
};
