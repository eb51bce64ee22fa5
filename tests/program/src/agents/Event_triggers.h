// The battle's mission template (one made for the test when it runs none) has a trigger for each of a
// few events in place of its own. Each runs a probe statement that notes the event, the four trigger
// parameters and the shared generator's seed of the run, so that a test reads what fired, in what
// order, through the program's own trigger check. A trigger may also set the script result, as a
// module's trigger answers the engine. The event every_check stands for a timed trigger that runs at
// every timed check (interval 0).
#pragma once

#include "../script/script_test_support.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/core/qorClock.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class Event_triggers {
  public:
    static constexpr int every_check = 0;
    // One run of an event's trigger.
    struct Run {
        int event = 0;
        int id = 0;                               // the event or the timed check's id the trigger answered
        std::array<std::int64_t, 4> parameters{}; // trigger parameters 1-4
        std::uint32_t seed = 0;                   // Random_seed when it ran
    };

    Event_triggers(Battle_context& battle, std::vector<int> events)
        : events_(std::move(events)), results_(events_.size()) {
        if (active_) ADD_FAILURE() << "one set of event triggers at a time";
        active_ = true;
        active_events_ = events_;
        saved_body_ = replace_opcode_body(op_event_probe, [](Opcode_call& call) {
            Run run;
            run.event = active_events_[static_cast<std::size_t>(call.value[0])];
            for (int n = 0; n < 4; ++n)
                run.parameters[static_cast<std::size_t>(n)] = trigger_parameters[n];
            run.seed = Random_seed;
            run.id = call.context.id_word;
            runs_.push_back(run);
            if (on_run_) on_run_(run);
        });
        const int index = battle.template_index;
        if (mission_templates && index >= 0 && index < mission_template_count) {
            // The template the test already runs takes the triggers in place of its own until the end.
            template_ = index;
            owner_ = mission_templates.get();
            saved_ = std::move(mission_templates[index].triggers);
        } else {
            mission_templates = std::make_unique<Mission_template[]>(1);
            mission_template_count = 1;
            battle.template_index = 0;
        }
        load();
        clear();
    }
    ~Event_triggers() {
        if (!owner_) {
            mission_templates.reset();
            mission_template_count = 0;
        } else if (mission_templates.get() == owner_ && template_ < mission_template_count) {
            mission_templates[template_].triggers = std::move(saved_);
        }
        replace_opcode_body(op_event_probe, saved_body_);
        clear();
        on_run_ = nullptr;
        active_ = false;
    }
    Event_triggers(const Event_triggers&) = delete;
    Event_triggers& operator=(const Event_triggers&) = delete;

    void clear() { runs_.clear(); }
    // Also tells the test of each run as it happens (null: nobody).
    void set_on_run(void (*on_run)(const Run&)) { on_run_ = on_run; }
    // From now on the event's trigger sets the script result to value when it runs.
    void set_result(int event, std::int64_t value) {
        results_[index_of(event)] = value;
        load();
    }
    // Every run since the last clear, in order.
    const std::vector<Run>& log() const { return runs_; }
    // The runs of one event since the last clear, in order.
    std::vector<Run> runs_of(int event) const {
        index_of(event);
        std::vector<Run> out;
        for (const Run& run : runs_)
            if (run.event == event) out.push_back(run);
        return out;
    }
    // The events of log(), in order.
    std::vector<int> events_run() const {
        std::vector<int> out;
        for (const Run& run : runs_)
            out.push_back(run.event);
        return out;
    }
    // How often the event's trigger ran since the last clear.
    int runs(int event) const { return static_cast<int>(runs_of(event).size()); }
    // Parameter n (1-4) of the event's last run; 0 when it did not run.
    std::int64_t parameter(int event, int n) const {
        const std::vector<Run> runs = runs_of(event);
        return runs.empty() ? 0 : runs.back().parameters[static_cast<std::size_t>(n - 1)];
    }

  private:
    static constexpr int op_event_probe = 2746; // no family uses it
    static inline std::vector<Run> runs_;
    static inline bool active_ = false;
    static inline void (*on_run_)(const Run&) = nullptr;
    static inline std::vector<int> active_events_; // the probe's operand is an index into them
    std::vector<int> events_;
    std::vector<std::optional<std::int64_t>> results_;
    Opcode_body saved_body_ = nullptr;
    int template_ = 0;
    Mission_template* owner_ = nullptr; // the test's templates, when it had them
    Trigger_list saved_;                // their triggers

    void load() {
        Trigger_list& triggers = mission_templates[template_].triggers;
        const int count = static_cast<int>(events_.size());
        triggers.triggers = std::make_unique<Trigger[]>(static_cast<std::size_t>(count));
        triggers.count = count;
        for (std::size_t i = 0; i < events_.size(); ++i) {
            Trigger& trigger = triggers.triggers[i];
            trigger.check_interval = static_cast<float>(events_[i]);
            std::vector<Op> consequences = {{op_event_probe, {static_cast<std::int64_t>(i)}}};
            if (results_[i]) consequences.push_back({op_set_result, {*results_[i]}});
            load_ops(trigger.consequences, consequences);
        }
    }
    std::size_t index_of(int event) const {
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == event) return i;
        ADD_FAILURE() << "no trigger for event " << event;
        return 0;
    }
};
