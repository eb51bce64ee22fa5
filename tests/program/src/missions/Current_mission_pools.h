// The agent and mission-object pools of the current Mission as the scripts see them, for tests and
// benchmarks that run statements over a Mission of their own without the program's providers.
#pragma once

#include "program/src/missions/Mission.h"
#include "program/src/services/Null_providers.h"

class Current_mission_pools : public Null_mission_service {
  public:
    int agent_count() override { return current_mission().agents.count; }
    bool is_agent_in_use(int agent) override { return current_mission().agents.is_valid(agent); }
    int mission_object_count() override { return current_mission().mission_objects.count; }
    bool is_mission_object_in_use(int object) override {
        return current_mission().mission_objects.is_valid(object);
    }
};
