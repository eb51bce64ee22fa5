// How a soldier on foot turns its body heading: freely towards its look direction, or towards the
// control yaw at a rate that depends on what it is doing (networked agents).
#pragma once

class Agent;

// Runs once per agent update; answers the heading change of this frame (0 when it does not turn).
float update_facing(Agent& agent, float dt);
// Rate-limited turn towards a yaw.
void turn_towards_yaw(Agent& agent, float target, float dt);
// Free turn towards the control's look direction.
void turn_towards_look(Agent& agent, float dt);
// The turn-rate limit the agent's state allows, before easing (rad/s).
float turn_rate_for_state(const Agent& agent);

inline bool is_kick_prepare_action(int code) {
    return code >= 20 && code <= 24;
}
