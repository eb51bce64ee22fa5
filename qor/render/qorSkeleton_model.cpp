/*
 * Loads and saves skeletons and keyed animations as pack records, and derives what the stream
 * leaves out. Reading a skeleton ends in finish_bones, which builds model frames, positions and
 * masks from the local frames and has to run again after those change. Reading an animation checks
 * counts against limits and turns rotation keys so that neighbours blend the short way. Each write
 * puts out the fields in the order its read expects, so a change to one needs the same change in
 * the other.
 */
#include "qor/render/qorSkeleton_model.h"

#include "qor/core/qorIO_Stream.h"
#include "qor/render/Pack_checks.h"

namespace {

constexpr std::uint32_t max_anim_channels = 1u << 16;
constexpr std::uint32_t max_anim_keys = 1u << 20;

// The 4 matches the values of one key in the stream: a time and three coordinates. The two arrays
// get the same length, which count() relies on, as it looks at times alone.
void read_translation_keys(qorIO_Stream& s, qorTranslation_keys& keys, const char* what) {
    const std::uint32_t count = read_pack_count(s, max_anim_keys, 4, what);
    keys.times.resize(count);
    keys.values.assign(count, qorVector{});
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t time = 0;
        s.read_uint(time);
        keys.times[i] = static_cast<std::int32_t>(time);
        qorVector& v = keys.values[i];
        s.read_float(v.x).read_float(v.y).read_float(v.z);
    }
}

void write_translation_keys(qorIO_Stream& s, const qorTranslation_keys& keys) {
    s.write_uint(static_cast<std::uint32_t>(keys.count()));
    for (int i = 0; i < keys.count(); ++i) {
        const qorVector& v = keys.values[i];
        s.write_uint(static_cast<std::uint32_t>(keys.times[i]));
        s.write_float(v.x).write_float(v.y).write_float(v.z);
    }
}

} // namespace

// ---- skeleton models

void qorSkeleton_model::read(qorIO_Stream& s) {
    Pack_record_scope scope("skeleton", &name);
    s.read_string(name);
    std::uint32_t count = 0;
    s.read_uint(count);
    if (count > static_cast<std::uint32_t>(max_skeleton_bones))
        pack_record_error(s, "%u bones (at most %d)", count, max_skeleton_bones);
    bone_count = static_cast<std::int32_t>(count);
    bones.assign(count, qorBone_record{});
    for (std::uint32_t i = 0; i < count; ++i) {
        qorBone_record& bone = bones[i];
        // A root's parent of -1 travels as 4294967295 and the cast brings it back. Negative values
        // pass the check below, while bone 0 can only be a root, since a parent of 0 would already
        // fail 0 >= 0.
        std::uint32_t parent = 0;
        s.read_uint(parent);
        bone.parent = static_cast<std::int32_t>(parent);
        // Model frames are built in one pass, so a parent must come first.
        if (bone.parent >= static_cast<std::int32_t>(i))
            pack_record_error(s, "bone %u has parent %d, which does not come before it", i, bone.parent);
        s.read_string(bone.name);
        s.read_int(bone.flags);
        read_rotation(s, bone.local_frame);
        s.read_float(bone.local_frame.o.x).read_float(bone.local_frame.o.y).read_float(bone.local_frame.o.z);
        // The stream holds three coordinates, so w is filled in here: 1 for a frame's origin,
        // unlike the 0 used in bone_positions.
        bone.local_frame.o.w = 1.0f;
    }
    finish_bones();
}

// Takes the count from the vector, so it also serves bones that were not filled by read. Positions
// beyond the last bone are zeroed.
void qorSkeleton_model::finish_bones() {
    bone_count = static_cast<std::int32_t>(bones.size());
    for (qorVector& p : bone_positions)
        p = {};
    // bone_positions has room for max_skeleton_bones entries, so the loop stops there even if the
    // vector is longer.
    for (std::size_t i = 0; i < bones.size() && i < static_cast<std::size_t>(max_skeleton_bones); ++i) {
        qorBone_record& bone = bones[i];
        if (bone.parent < 0)
            bone.model_frame = bone.local_frame;
        else
            bone.model_frame = bones[bone.parent].model_frame.transform_frame(bone.local_frame);
        const qorVector& o = bone.model_frame.o;
        bone_positions[i] = {o.x, o.y, o.z, 0.0f};
    }
    // Masks are chosen by exact name. Bit i stands for bone i.
    if (name == "skel_horse") {
        bone_masks[0] = 0x0FFFFF0F;
        bone_masks[1] = 0x0FFFFFFF;
        bone_masks[2] = 0x0FFFFFFF;
    } else {
        // 0x7F selects bones 0 to 6, 0xF83FF bones 0 to 9 and 15 to 19, and 0xFBFFF bones 0 to 19
        // except 14. Reordering the bones of a skeleton would make these select others.
        bone_masks[0] = 0x0000007F;
        bone_masks[1] = 0x000F83FF;
        bone_masks[2] = 0x000FBFFF;
    }
}

// Model frames, positions and masks are not stored, since finish_bones rebuilds them on reading.
void qorSkeleton_model::write(qorIO_Stream& s) const {
    s.write_string(name);
    s.write_uint(static_cast<std::uint32_t>(bones.size()));
    for (const qorBone_record& bone : bones) {
        s.write_uint(static_cast<std::uint32_t>(bone.parent));
        s.write_string(bone.name);
        s.write_int(bone.flags);
        write_rotation(s, bone.local_frame);
        s.write_float(bone.local_frame.o.x)
            .write_float(bone.local_frame.o.y)
            .write_float(bone.local_frame.o.z);
    }
}

// ---- skeleton animations

void qorSkeleton_anim::read(qorIO_Stream& s) {
    Pack_record_scope scope("skeleton_anim", &name);
    s.read_string(name);
    std::uint32_t word = 0;
    s.read_uint(word);
    std::uint32_t channel_count = word;
    flags = 0;
    // The first word is either the channel count or the flags, told apart by size: 20 means 20
    // channels and no flags, while 0x10000 is a flag word with the count in the word after it.
    if (word >= 0x10000) {
        flags = static_cast<std::int32_t>(word);
        s.read_uint(channel_count);
    }
    // A channel holds at least its rotation key count.
    if (channel_count > max_anim_channels)
        pack_record_error(s, "channel count %u exceeds %u", channel_count, max_anim_channels);
    // The least a channel can take is 4 bytes in binary, or a digit and a separator in text. The
    // added 1 allows for a missing last separator: three channels as "0 0 0" need 6 and have 5 +
    // 1.
    if (static_cast<std::int64_t>(channel_count) * (s.binary_form ? 4 : 2) > pack_bytes_left(s) + 1)
        pack_record_error(s, "channel count %u is more than the file holds", channel_count);
    channels.assign(channel_count, qorAnim_channel{});
    for (qorAnim_channel& channel : channels) {
        channel.translation_flag = 0;
        // Without the animation's flag the stream has no flag word for the channel, which then has
        // no translation keys either.
        if (static_cast<std::uint32_t>(flags) & anim_has_translation_flags) {
            std::uint32_t flag = 0;
            s.read_uint(flag);
            channel.translation_flag = static_cast<std::int32_t>(flag);
        }
        if (channel.translation_flag) read_translation_keys(s, channel.translations, "translation key count");
        // A rotation key is five values: a time and four components.
        const std::uint32_t count = read_pack_count(s, max_anim_keys, 5, "rotation key count");
        qorRotation_keys& keys = channel.rotations;
        keys.times.resize(count);
        keys.values.assign(count, qorQuaternion{});
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t time = 0;
            s.read_uint(time);
            keys.times[i] = static_cast<std::int32_t>(time);
            // The file holds x, y, z, w; memory w, x, y, z.
            qorQuaternion q;
            s.read_float(q.x).read_float(q.y).read_float(q.z).read_float(q.w);
            // Keep consecutive keys in one hemisphere so blending takes the short way.
            if (i > 0) {
                // A quaternion and its negative are the same rotation. The comparison uses the
                // previous key as already stored, so a flip carries on down the channel: after (1,
                // 0, 0, 0), the key (-0.9, 0.1, 0, 0) has a product of -0.9 and becomes (0.9,
                // -0.1, 0, 0).
                const qorQuaternion& p = keys.values[i - 1];
                if (p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z < 0.0f) q = {-q.w, -q.x, -q.y, -q.z};
            }
            keys.values[i] = q;
        }
    }
    read_translation_keys(s, root_translations, "root translation key count");
}

void qorSkeleton_anim::write(qorIO_Stream& s) const {
    s.write_string(name);
    // Flags are left out when zero. Nonzero flags must be at least 0x10000, or read would take
    // them for the channel count.
    if (flags != 0) s.write_uint(static_cast<std::uint32_t>(flags));
    s.write_uint(static_cast<std::uint32_t>(channels.size()));
    for (const qorAnim_channel& channel : channels) {
        if (static_cast<std::uint32_t>(flags) & anim_has_translation_flags)
            s.write_uint(static_cast<std::uint32_t>(channel.translation_flag));
        // A channel's flag may be nonzero only when the animation has anim_has_translation_flags;
        // otherwise keys would follow with no flag word to announce them.
        if (channel.translation_flag) write_translation_keys(s, channel.translations);
        s.write_uint(static_cast<std::uint32_t>(channel.rotations.count()));
        for (int i = 0; i < channel.rotations.count(); ++i) {
            const qorQuaternion& q = channel.rotations.values[i];
            s.write_uint(static_cast<std::uint32_t>(channel.rotations.times[i]));
            s.write_float(q.x).write_float(q.y).write_float(q.z).write_float(q.w);
        }
    }
    write_translation_keys(s, root_translations);
}
