/*
 * Keeps an agent's look yaw and look vector in step and carries its record from one life to the
 * next. Both look setters feed the yaw change into a decaying turn rate before they store the new
 * yaw. Reset replaces the spawn state as a whole and then handles the members outside it one by
 * one, while destroy releases what the record holds elsewhere.
 */
#include "program/src/agents/Agent.h"

#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/shell/Frame_state.h"
#include "qor/scene/qorCharacter_proxy.h"

#include <algorithm>
#include <cmath>

void Armed_timer::arm_once(float seconds) {
    if (armed) return;
    timer.start = Clocks[timer.clock_index] + seconds_to_ticks(seconds);
    armed = 1;
}

void Agent_control::reset() {
    look_dirf = 0.0f;
    look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    turn_rate = 0.0f;
    turn_rate_time = 0.0f;
    action_flags = 0;
    movement_flags = 0;
}

void Agent_control::set_yaw(float yaw) {
    // The bound keeps the wrapping loops to about 50 steps; with a huge float, subtracting two pi
    // would change nothing and the loop would not end.
    yaw = std::clamp(yaw, -314.15927f, 314.15927f);
    update_turn_rate(yaw);
    look_dirf = yaw;
    while (look_dirf > 3.1415927f)
        look_dirf -= 6.2831855f;
    while (look_dirf < -3.1415927f)
        look_dirf += 6.2831855f;
    look_dir.x = -std::sin(look_dirf);
    look_dir.y = std::cos(look_dirf);
    look_dir.w = 0.0f;
    // Pitch is kept: with z = 0.6 the unit heading in x and y shrinks to length 0.8.
    normalize_look();
}

void Agent_control::set_look_vector(const qorVector& v) {
    look_dir = v;
    const float yaw = std::atan2(-v.x, v.y);
    update_turn_rate(yaw);
    look_dirf = yaw;
}

void Agent_control::update_turn_rate(float new_yaw) {
    const float now =
        static_cast<float>(static_cast<double>(Clocks[mission_clock]) / static_cast<double>(ticks_per_unit));
    const float f = std::max(0.0f, (0.5f - (now - turn_rate_time)) * 2.0f);
    // Reads the old look_dirf, so callers must update the yaw after this call.
    turn_rate = std::min(1.0f, std::fabs(look_dirf - new_yaw) * frame_time + turn_rate * f);
    turn_rate_time = now;
}

void Agent_control::normalize_look() {
    look_dir.z = std::clamp(look_dir.z, -0.999f, 0.999f);
    const float h = std::sqrt(look_dir.x * look_dir.x + look_dir.y * look_dir.y);
    const float g = std::sqrt(1.0f - look_dir.z * look_dir.z);
    if (std::fabs(g - h) <= 1e-7f) return;
    if (h > 1e-9f) {
        look_dir.x *= g / h;
        look_dir.y *= g / h;
    } else {
        look_dir.x = 0.0f;
        look_dir.y = g;
    }
}

Agent::Agent() {
    clear_action_record(stored_blow);
}

Agent::~Agent() {
    destroy();
}

void Agent::destroy() {
    companion.reset();
    // Before the physics world goes: the proxy takes its phantom out of it.
    delete character_proxy;
    // Cleared because reset and a second destroy delete this pointer again.
    character_proxy = nullptr;
    cast_collector.release_storage();
    start_collector.release_storage();
    step_contacts = {};
    contact_bodies = {};
    contact_agents = {};
    model_meshes = {};
    model_parts = {};
    relation_override_agents = {};
    relation_override_values = {};
    timed_agents = {};
    timed_agent_until = {};
}

void Agent::reset() {
    // Assigns the base part alone; the pool header and the fields declared in Agent itself keep
    // their values.
    static_cast<Agent_spawn_state&>(*this) = Agent_spawn_state{};
    // Emptied, not freed: the next life fills them again.
    step_contacts.clear();
    contact_bodies.clear();
    contact_agents.clear();
    timed_agents.clear();
    timed_agent_until.clear();
    slots.resize(0);
    // A reused record must not keep its last occupant's view of single agents.
    clear_relation_overrides();
    get_off_guard.armed = 0;
    clear_action_record(stored_blow);
    control.reset();
    set_health(0.0f);
    ai.reset();
    reset_movement(*this);
    delete character_proxy;
    character_proxy = nullptr;
    note_agent_scan_fields(*this);
}
