#include "program/src/agents/Mission_object_record.h"

#include <algorithm>

Mission_object_record::Mission_object_record() {
    reset_fields();
}

void Mission_object_record::reset_fields() {
    origin = 0;
    word = -1;
    scale[0] = scale[1] = scale[2] = 1.0f;
    animation_marker = -1;
    animation_duration = 1.0f;
    word_2 = -1;
    attached.clear();
    entity = nullptr;
    meta_type = 0;
    sub_kind_id = 0;
    variation_id = 0;
    variation_2 = 0;
    do_prune = 0;
    make_identity_frame(animation_target_frame);
    sound_handle = -1;
    parent = -1;
}

void Mission_object_record::fill(int type, int kind, int variation, const qorFrame& start,
                                 const char* kind_name) {
    reset_fields();
    // Entry numbers, plain objects and passages' target entries name one of the 128 entry points.
    if (type == 1 || type == 3 || type == 5) variation = std::clamp(variation, 0, 127);
    variation_id = variation;
    name = kind_name != nullptr ? kind_name : "";
    frame = start;
    placed_frame = start;
    meta_type = type;
    sub_kind_id = kind;
}

void Mission_object_record::set_lifetime(float seconds) {
    do_prune = 1;
    lifetime_timer.start =
        Clocks[lifetime_timer.clock_index] + static_cast<std::int64_t>(seconds * ticks_per_unit);
}
