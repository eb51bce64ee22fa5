// One of an agent's two animation channels: what plays, what was last asked for and with which
// priority, and the progress the skeleton reports back.
#pragma once

#include <cstdint>

struct Action_channel {
    std::int32_t action = -1;      // playing now; the animation update copies next_action into it
    std::int32_t next_action = -1; // last accepted request (replicated)
    std::int32_t anim_variant = -1;
    std::uint32_t bone_mask = 0;
    std::int32_t base_bone = -1;
    std::uint32_t held_flags = 0; // low 12 bits: the priority later requests must reach
    std::uint32_t request_flags = 0;
    float progress = 0.0f;
    float cycle_duration = 1.0f;
    float speed = 1.0f;
    float forced_progress = -1.0f; // applied at the next animation update when 0 or more
    std::int32_t aim_frame_offset = 100;

    // The values an agent's spawn gives both channels.
    void reset() { *this = Action_channel{}; }

    // Arbitration: refused while busy and the request's priority is below the held one; else the
    // request becomes next_action and holds the channel with its flags. See Agent_actions.cpp.
    bool request(int code, std::uint32_t flags);
    int held_priority() const { return static_cast<int>(held_flags & 0xfffu); }
    bool is_pending(int code, std::uint32_t flags) const {
        return next_action == code && request_flags == (code == -1 ? 0u : flags);
    }
};

constexpr int lower_channel = 0; // whole body and legs
constexpr int upper_channel = 1;
