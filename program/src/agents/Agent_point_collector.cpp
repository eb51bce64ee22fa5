/*
 * Stores contact points in arrival order, the first eight inline and the rest in a vector whose
 * capacity survives a reset.
 */
#include "program/src/agents/Agent_point_collector.h"

void MyAgentPointCollector::add_cd_point(const Agent_contact_point& point) {
    if (count_ < contact_inline_capacity)
        inline_[count_] = point;
    else
        spilled_.push_back(point);
    ++count_;
}

void MyAgentPointCollector::reset() {
    count_ = 0;
    spilled_.clear();
    early_out_distance = FLT_MAX;
}

// Clearing alone keeps the capacity, which has_spilled tests.
void MyAgentPointCollector::release_storage() {
    spilled_.clear();
    spilled_.shrink_to_fit();
}
