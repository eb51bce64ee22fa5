/*
 * Loads the actions from a stream in nested steps: the set reads its count and each action, an
 * action reads its flags and sequences, and a sequence resolves its animation by name. The reads
 * follow the file's field order, so they cannot be rearranged. Animations must be available
 * beforehand, as frames are turned into key indices while reading.
 */
#include "program/src/data/Action_set.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

void unpack_blend_values(std::int32_t packed, float (&out)[4]) {
    // The unsigned copy keeps the shifts free of sign bits. A word of 0x0000FF80 gives 128/255
    // (about 0.502), 1.0, -1.0 and -1.0.
    const auto word = static_cast<std::uint32_t>(packed);
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t byte = (word >> (8 * k)) & 0xFF;
        out[k] = byte == 0 ? -1.0f : static_cast<float>(byte) / 255.0f;
    }
}

void Action_sequence::read(qorIO_Stream& stream) {
    stream.read_float(duration);
    qorString animation_name;
    stream.read_string(animation_name);
    stream.read_uint(start_frame);
    stream.read_uint(end_frame);
    stream.read_int(sequence_flags);
    std::int32_t packed = 0;
    stream.read_int(packed);
    unpack_blend_values(packed, blend_values);
    for (float& v : displacement)
        stream.read_float(v);
    stream.read_float(value);

    animation = module_get_animation(animation_name.c_str());
    const int channels = module_animation_channel_count(animation);
    start_keys.assign(static_cast<std::size_t>(channels), -1);
    end_keys.assign(static_cast<std::size_t>(channels), -1);
    for (int c = 0; c < channels; ++c) {
        int lower = -1;
        int upper = -1;
        module_animation_key_interval(animation, c, static_cast<int>(start_frame), lower, upper);
        // The start keeps the lower key and the end the upper one, so the pair encloses the whole
        // frame range; a channel for which no key is found stays at -1.
        start_keys[c] = lower;
        module_animation_key_interval(animation, c, static_cast<int>(end_frame), lower, upper);
        end_keys[c] = upper;
    }
}

void Animation_action::read(qorIO_Stream& stream) {
    priority = 100;
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    stream.read_int(flags);
    stream.read_int(master_flags);
    // duration, animation, frames, flags, blend word and four floats.
    const std::uint32_t wanted =
        read_record_count(stream, 11, 44, Record_name("sequences of action %s", id.c_str()));
    sequences.reset();
    sequence_count = static_cast<std::int32_t>(wanted);
    if (wanted > 0) sequences = std::make_unique<Action_sequence[]>(wanted);
    for (int i = 0; i < sequence_count; ++i) {
        qorRead_record record(stream, "action sequence", i);
        sequences[i].read(stream);
    }
    // The unsigned comparison also accepts words with bit 31 set. Flags of 0x32000001 give
    // priority 50; with an empty top byte the 100 set above stands.
    if (static_cast<std::uint32_t>(flags) > 0xFFFFFFu)
        priority = static_cast<std::int32_t>(static_cast<std::uint32_t>(flags) >> 24);
}

void Action_set::read(qorIO_Stream& stream) {
    // Emptied before the count is read, so a count of zero leaves a valid empty set.
    actions.reset();
    count = 0;
    const std::uint32_t wanted = read_record_count(stream, 4, 16, "actions");
    if (wanted == 0) return;
    actions = std::make_unique<Animation_action[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "action set", i);
        actions[i].read(stream);
    }
}
