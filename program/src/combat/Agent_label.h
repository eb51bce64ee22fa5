// The banner label over an agent's head: shown for the player's friends, highlighted for the agents
// of the divisions the player leads, fading in with the camera's distance; see Agent_label.cpp.
#pragma once

#include <cstdint>

class Agent;

constexpr std::uint32_t banner_led_colour = 0xd7ffffffu;
constexpr std::uint32_t banner_highlight_colour = 0xcd00ff00u;

// The label's visibility, colours and height above the agent's origin.
void update_agent_label_visibility(Agent& agent);
