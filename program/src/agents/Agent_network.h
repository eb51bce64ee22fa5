// What agent and combat code shares with the multiplayer session (the program context's session parts): the
// player slot count, the replicated fields it sets and the death message a host sends.
#pragma once

#include <cstdint>

constexpr int agent_network_slot_count = 250;
constexpr int replicated_kind_agent = 0;
constexpr int replicated_field_channel_0_action = 4;
constexpr int replicated_field_channel_1_action = 5;

// What a host tells every client of a death.
struct Agent_killed_message {
    std::int32_t victim = -1;
    std::int32_t attacker = -1;
    std::int32_t kill_icon = 0;
    std::int32_t kind = 2; // 0 slow horse, 1 fast horse, 2 human, 3 human with a kept killing shot
    float impulse[3] = {};
    std::int32_t fall_action = -1;
    std::int32_t shot_bone = -1;
    float shot_direction[3] = {};
    std::uint8_t horse_has_rider = 0;
    std::int32_t cells[3] = {};
};
