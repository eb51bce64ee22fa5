// The battle runs a mission template whose mount (-55) and dismount (-56) triggers keep their two
// parameters and count their runs in script registers, so that a test reads what fired through the
// program's own trigger check.
#pragma once

#include "../script/script_test_support.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Mission_template.h"
#include "qor/core/App_globals.h"

#include <vector>

class Rider_trigger_template {
  public:
    explicit Rider_trigger_template(Battle_context& battle) {
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        battle.template_index = 0;
        Trigger_list& triggers = mission_templates[0].triggers;
        triggers.triggers = std::make_unique<Trigger[]>(2);
        triggers.count = 2;
        for (int i = 0; i < 2; ++i) {
            const int base = 3 * i;
            triggers.triggers[i].check_interval = static_cast<float>(events[i]);
            load_ops(triggers.triggers[i].consequences, {{op_store_trigger_parameter_1, {reg(base + 1)}},
                                                         {op_store_trigger_parameter_2, {reg(base + 2)}},
                                                         ops::add(reg(base), 1)});
        }
        clear();
    }
    ~Rider_trigger_template() {
        mission_templates.reset();
        mission_template_count = 0;
        clear();
    }
    Rider_trigger_template(const Rider_trigger_template&) = delete;
    Rider_trigger_template& operator=(const Rider_trigger_template&) = delete;

    void clear() {
        for (int r = 0; r < 6; ++r)
            game_session().registers[r] = 0;
    }
    // Each run as (event, rider, horse), mounts before dismounts.
    std::vector<int> fired() const {
        std::vector<int> out;
        for (int i = 0; i < 2; ++i)
            for (std::int64_t n = 0; n < game_session().registers[3 * i]; ++n)
                out.insert(out.end(), {events[i], static_cast<int>(game_session().registers[3 * i + 1]),
                                       static_cast<int>(game_session().registers[3 * i + 2])});
        return out;
    }

  private:
    static constexpr int events[2] = {-55, -56};
};
