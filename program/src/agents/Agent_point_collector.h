// The contact points an agent's capsule gathers from the physics world. Points live inline until a
// sweep finds more than eight; the spill-over storage is kept for the agent's life.
#pragma once

#include "qor/core/qorVector.h"

#include <cfloat>
#include <cstdint>
#include <vector>

class Agent;
class qorBody_part;

struct Agent_contact_point {
    qorVector position;
    qorVector normal;
    float distance = 0.0f;
    const qorBody_part* part = nullptr; // the body part touched, none for terrain
};

constexpr int contact_inline_capacity = 8;

class MyAgentPointCollector {
  public:
    float early_out_distance = FLT_MAX;
    Agent* agent = nullptr;
    std::uint8_t ai_side = 0; // the agent is on the AI's layers
    std::uint8_t is_horse = 0;
    std::int32_t flags = 0;
    std::int32_t counter = 0;

    MyAgentPointCollector() = default;
    virtual ~MyAgentPointCollector() = default;
    MyAgentPointCollector(const MyAgentPointCollector&) = delete;
    MyAgentPointCollector& operator=(const MyAgentPointCollector&) = delete;

    // Takes a point; the agent's own rules of which points count come with the movement code.
    virtual void add_cd_point(const Agent_contact_point& point);
    // Empties the list and restores the early-out distance.
    virtual void reset();

    int point_count() const { return count_; }
    const Agent_contact_point& point(int i) const {
        return i < contact_inline_capacity ? inline_[i] : spilled_[i - contact_inline_capacity];
    }
    bool has_spilled() const { return spilled_.capacity() != 0; }
    // Gives back spill-over storage (the record's destroy).
    void release_storage();

  private:
    Agent_contact_point inline_[contact_inline_capacity];
    std::vector<Agent_contact_point> spilled_;
    int count_ = 0;
};
