// Successive spawn spots of an entry point: ranks of eleven, 1.2 m apart along the side axis, each
// new rank 1.8 m behind the last one's start.
#include "program/src/missions/Mission.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

constexpr int rank_size = 10; // spawns after the rank's first
constexpr int tries_per_round = 101;
constexpr int round_limit = 10;
constexpr std::uint32_t face_flag_walkable = 0x10;

qorVector rank_offset(const qorFrame& frame, int rank_count) {
    const float e = rank_count % 2 == 0 ? 0.6f : -0.6f;
    return frame.x_axis.scaled(e).subtract(frame.y_axis.scaled(1.8f));
}

bool walkable(const qorBody_part* face) {
    if (!face) return false;
    if ((face->flags & face_flag_walkable) != 0) return true;
    return face->get_type() == body_part_face &&
           std::fabs(static_cast<const qorQuad*>(face)->normal.z) > 0.35f;
}

} // namespace

void Mission::advance_entry_spawn_position(int n) {
    if (n < 0 || n >= mission_entry_count) return;
    Entry_record& entry = entry_points[n];
    entry.ground_face = nullptr;
    entry.spawn_count += 1;
    qorVector offset = entry.current.x_axis.scaled(1.2f);
    auto start_rank = [&] {
        entry.rank_count += 1;
        entry.spawn_count = 0;
        entry.current = entry.previous;
        offset = rank_offset(entry.current, entry.rank_count);
    };
    if (entry.spawn_count > rank_size) start_rank();
    bool face_seen = false;
    for (int round = 0; scene;) {
        bool accepted = false;
        for (int attempt = 0; attempt < tries_per_round && !accepted; ++attempt) {
            const qorVector origin = entry.current.o;
            qorVector candidate{origin.x + offset.x, origin.y + offset.y, origin.z + offset.z, 0.0f};
            float height = 0.0f;
            qorBody_part* face = nullptr;
            scene->get_ground_height(candidate, height, &face);
            if (face) {
                face_seen = true;
                entry.ground_face = face;
            }
            if (walkable(face) && std::fabs(origin.z - height) < 2.0f &&
                scene->is_line_clear({origin.x, origin.y, origin.z + 0.7f, 0.0f},
                                     {candidate.x, candidate.y, height + 0.7f, 0.0f}, 15.0f, nullptr)) {
                entry.current.o = {candidate.x, candidate.y, height, entry.current.o.w};
                accepted = true;
            } else {
                offset.x = 1.2f * (random_float() - 0.5f);
                offset.y = 1.2f * (random_float() - 0.5f);
            }
        }
        if (accepted) break;
        if (++round >= round_limit) {
            if (!face_seen) entry.ground_face = scene->find_fallback_ground_face();
            break;
        }
        start_rank();
    }
    if (entry.spawn_count == 0) entry.previous = entry.current;
}
