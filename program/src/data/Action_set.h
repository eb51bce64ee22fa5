// The module's animation actions (actions.txt): what an agent does, as sequences of animation
// frames with flags and blend values.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorIO_Stream;
class qorSkeleton_anim;

struct Action_sequence {
    std::int32_t sequence_flags = 0;
    float blend_values[4] = {}; // byte k of the packed word / 255; -1.0 for a zero byte
    float duration = 0;
    qorSkeleton_anim* animation = nullptr; // shared
    std::uint32_t start_frame = 0;
    std::uint32_t end_frame = 0;
    // Per animation channel: the lower key of the start frame's interval and the upper key of the
    // end frame's.
    std::vector<std::int32_t> start_keys;
    std::vector<std::int32_t> end_keys;
    float displacement[3] = {};
    float value = 0;

    void read(qorIO_Stream& stream);
};

struct Animation_action {
    qorString id;
    std::unique_ptr<Action_sequence[]> sequences;
    std::int32_t sequence_count = 0;
    std::int32_t flags = 0;
    qorString second_text;       // not in the file
    std::int32_t priority = 100; // bits 24-31 of flags when flags exceed 0xFFFFFF
    std::int32_t master_flags = 0;

    void read(qorIO_Stream& stream);
};

struct Action_set {
    std::int32_t count = 0;
    std::unique_ptr<Animation_action[]> actions;

    // The count (no header) and the actions; the old array is freed.
    void read(qorIO_Stream& stream);
};

inline Action_set action_set;

// The four blend values of a packed word.
void unpack_blend_values(std::int32_t packed, float (&out)[4]);
