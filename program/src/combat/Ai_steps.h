// The three steps of the AI tick that the decision, the order following and the think step fill
// when they are built (an empty step is skipped), and the tick's two shared accumulators.
#pragma once

#include <cstdint>

class Agent;

struct Ai_steps {
    // The periodic decision: chooses the AI state (and its own decision interval).
    void (*decide_ai_state)(Agent& agent) = nullptr;
    // Order following: turns the division's orders and the state into goals and targets.
    void (*follow_orders)(Agent& agent) = nullptr;
    // The think step: writes the agent's Ai_control and delayed action word; previous_delayed is
    // the delayed word of the step before.
    void (*think)(Agent& agent, std::int32_t previous_delayed) = nullptr;
};
extern Ai_steps ai_steps;

// One-shot requests (0x1 get off, 0x2 get on, 0x800 alternate mode) and held keys (0x100000 cheer)
// that the steps add during one agent's tick; the tick clears them at its start and adds them to
// the agent's Ai_control after its think step.
extern std::int32_t ai_immediate_action_flags;
extern std::int32_t ai_immediate_movement_flags;
