// A running mission for the session's tests: a bare mission, current while it lives (the one before
// comes back afterwards), each team allied to itself and hostile to the others as a battle starts,
// with agents made by hand: no scene, no bodies.
#pragma once

#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"

#include <memory>

struct Test_mission {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    Mission* before = has_current_mission() ? &current_mission() : nullptr;

    Test_mission() {
        mission->reset_team_relations();
        set_current_mission(mission.get());
    }
    ~Test_mission() { set_current_mission(before); }
    Test_mission(const Test_mission&) = delete;
    Test_mission& operator=(const Test_mission&) = delete;

    // A new agent in use; its id.
    int add_agent(std::int32_t life_state = life_alive, bool horse = false) {
        const int id = mission->agents.allocate();
        Agent& a = agent(id);
        a.in_use = 1;
        a.is_horse = horse ? 1 : 0;
        a.life_state = life_state;
        return id;
    }
    Agent& agent(int id) { return *mission->agents.record_at(id); }
};
