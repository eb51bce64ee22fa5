// Entry points: their default layout, the scene's own, their drop onto the ground, and the
// successive spawn spots of one entry point: ranks of eleven, 1.2 m apart along the side axis, each
// new rank 1.8 m behind the last one's start.
#include "program/src/data/Mission_object.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/Engine_log.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

constexpr int rank_size = 10; // spawns after the rank's first
constexpr int tries_per_round = 101;
constexpr int round_limit = 10;
constexpr std::uint32_t face_flag_walkable = 0x10;

// Counted from the last rank's start, the sideways shift alternates, so rank 1 starts 0.6 to one
// side and rank 2 comes back in line with the first.
qorVector rank_offset(const qorFrame& frame, int rank_count) {
    const float e = rank_count % 2 == 0 ? 0.6f : -0.6f;
    return frame.x_axis.scaled(e).subtract(frame.y_axis.scaled(1.8f));
}

// An unflagged face passes only if it is a plain face sloping less than about 70 degrees. The type
// is tested before the cast because only that type is read as a qorQuad.
bool walkable(const qorBody_part* face) {
    if (!face) return false;
    if ((face->flags & face_flag_walkable) != 0) return true;
    return face->get_type() == body_part_face &&
           std::fabs(static_cast<const qorQuad*>(face)->normal.z) > 0.35f;
}

constexpr int multiplayer_scattered_last = 69;
constexpr int multiplayer_entry_spacing_scope = 64; // entries the scattered ones keep 3 m from
constexpr int multiplayer_draw_limit = 1000;
constexpr int drop_nudge_tries = 100;
constexpr int drop_try_limit = 10000;

// An upright frame at the origin facing along forward (made horizontal): side = forward x up.
void face_along(qorFrame& frame, const qorVector& forward) {
    // The cross product with up drops forward's vertical part. The origin is left alone, so
    // callers may set frame.o before or after. Forward (0, 1, 0) gives side (1, 0, 0).
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector side = cross_product(forward, up);
    side.normalize();
    frame.x_axis = side;
    frame.y_axis = cross_product(up, side);
    frame.z_axis = up;
}

qorVector moved_forward(const qorFrame& frame, float distance) {
    const qorVector& o = frame.o;
    return {o.x + frame.y_axis.x * distance, o.y + frame.y_axis.y * distance, o.z + frame.y_axis.z * distance,
            o.w};
}

} // namespace

void Mission::lay_out_default_entry_points(float cx, float cy) {
    for (int i = 0; i < mission_entry_count; ++i) {
        Entry_record& entry = entry_points[i];
        entry.placed = qorFrame{};
        // Rows of eight, 1 apart: entry 10 lands at cx + 3, cy + 2. The height is only a start for
        // the later ground query.
        entry.placed.o = {cx + static_cast<float>(i % 8) + 1.0f, cy + static_cast<float>(i / 8) + 1.0f,
                          500.0f, 1.0f};
        entry.is_default = 1;
    }
}

void Mission::place_default_entry_points() {
    const float low[2] = {playable_min_x, playable_min_y};
    const float high[2] = {playable_max_x, playable_max_y};
    if (site_flags & site_flag_spread_entries) {
        const int along = random_draw() & 1; // 0: spread along x, 1: along y
        const int other = 1 - along;
        for (int k = 0; k < 5; ++k) {
            const float u = random_float();
            const float v = random_float();
            // Without the jitter the five entries fall at 0.2, 0.35, 0.5, 0.65 and 0.8 of the
            // length; the next step pushes the outer ones towards the ends, to 0.15, 0.2625,
            // 0.7375 and 0.85. Entries 0 and 1 face up the axis and the others down it, so the two
            // ends look at each other.
            float f = (static_cast<float>(k) + 0.1f * (v - 0.5f)) * 0.25f * 0.6f + 0.2f;
            if (k < 2)
                f = 0.75f * f;
            else if (k > 2)
                f = 1.0f - 0.75f * (1.0f - f);
            float at[2];
            // Across the spread the entries keep to the middle band, from 0.3 to 0.7 of the width.
            at[other] = low[other] + (0.4f * u + 0.3f) * (high[other] - low[other]);
            at[along] = low[along] + f * (high[along] - low[along]);
            qorFrame& frame = entry_points[k].placed;
            frame = qorFrame{};
            frame.o = {at[0], at[1], 1000.0f, 1.0f};
            qorVector forward{0.0f, 0.0f, 0.0f, 0.0f};
            (along == 0 ? forward.x : forward.y) = k < 2 ? 1.0f : -1.0f;
            face_along(frame, forward);
        }
    }
    if (current_network_role() != role_single_player) {
        entry_points[1].placed = entry_points[0].placed;
        entry_points[1].placed.o = moved_forward(entry_points[0].placed, 10.0f);
        // Entry 4's frame must be copied before the loop below clears its origin.
        entry_points[32].placed = entry_points[4].placed;
        entry_points[33].placed = entry_points[4].placed;
        entry_points[33].placed.o = moved_forward(entry_points[4].placed, 10.0f);
        // The spacing test below also reads entries not yet scattered, so their old positions are
        // cleared first or they would block candidates. Any entry past multiplayer_scattered_last
        // stays at this origin.
        for (int i = 2; i < mission_entry_count; ++i)
            if (i != 32 && i != 33) entry_points[i].placed.o = {0.0f, 0.0f, 0.0f, 1.0f};
        const float width = high[0] - low[0], height = high[1] - low[1];
        const qorVector centre{0.5f * (low[0] + high[0]), 0.5f * (low[1] + high[1]), 0.0f, 0.0f};
        bool crowded_warned = false;
        for (int i = 2; i <= multiplayer_scattered_last; ++i) {
            if (i == 32 || i == 33) continue;
            float x = 0.0f, y = 0.0f;
            // A rectangle too small to hold them all 3 m apart would keep drawing for ever: after the
            // limit the last candidate stands.
            for (int draw = 0;; ++draw) {
                const float u = random_float();
                const float v = random_float();
                // Keeps a tenth of the area free along each edge.
                x = low[0] + (0.8f * u + 0.1f) * width;
                y = low[1] + (0.8f * v + 0.1f) * height;
                bool near = false;
                // Entries 64 to 69 are checked against the first 64 but not against each other.
                // The test is a square, 3 along each axis, not a circle.
                for (int j = 0; j < multiplayer_entry_spacing_scope && !near; ++j) {
                    const qorVector& o = entry_points[j].placed.o;
                    near = std::fabs(o.x - x) < 3.0f && std::fabs(o.y - y) < 3.0f;
                }
                if (!near) break;
                if (draw + 1 >= multiplayer_draw_limit) {
                    if (!crowded_warned)
                        post_warning_line("The playable area is too small to keep entry points 3 m apart.");
                    crowded_warned = true;
                    break;
                }
            }
            qorFrame& frame = entry_points[i].placed;
            frame = qorFrame{};
            frame.o = {x, y, 0.0f, 1.0f};
            face_along(frame, centre.subtract({x, y, 0.0f, 0.0f}));
        }
    }
    for (Entry_record& entry : entry_points) {
        float height = 0.0f;
        qorBody_part* face = nullptr;
        if (scene) scene->get_ground_height(entry.placed.o, height, &face);
        // Replaces the provisional heights used above; with no scene or no ground under the point
        // it becomes 0.
        entry.placed.o.z = face ? height : 0.0f;
        entry.current = entry.placed;
    }
}

void Mission::apply_scene_entry_points() {
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        const Mission_object_record& object = *mission_objects.record_at(id);
        if (object.meta_type != static_cast<std::int32_t>(meta_type_entry_point)) continue;
        // The object's variation number is the entry it sets. Numbers out of range are skipped,
        // and when two objects share a number the later one in the pool wins.
        const int n = object.variation_id;
        if (n < 0 || n >= mission_entry_count) continue;
        Entry_record& entry = entry_points[n];
        entry.placed.x_axis = object.frame.x_axis;
        entry.placed.y_axis = object.frame.y_axis;
        entry.placed.z_axis = object.frame.z_axis;
        entry.placed.o = object.frame.o;
        // placed keeps the object's own tilt, while current is stood upright with the same
        // heading. base and previous must be copied after that, as advance_entry_spawn_position
        // starts each new rank from previous.
        entry.current = entry.placed;
        face_along(entry.current, entry.placed.y_axis);
        entry.base = entry.current;
        entry.previous = entry.current;
        entry.is_default = 0;
        if (config.enable_edit_mode) {
            char number[16];
            std::snprintf(number, sizeof number, " %d", n);
            Engine_log.write_c_string(number);
        }
    }
}

void Mission::drop_entry_points_to_ground() {
    const qorBody_part* first_face = scene ? scene->find_fallback_ground_face() : nullptr;
    if (!first_face) {
        // Nothing to stand on anywhere: searching would only spend its ten thousand tries per entry.
        post_warning_line("The scene has no ground: its entry points stay at height 0.");
        for (int i = 0; i < mission_entry_count; ++i) {
            Entry_record& entry = entry_points[i];
            entry.current.o.z = 0.0f;
            entry.base = entry.previous = entry.current;
            reset_entry_record(i);
        }
        return;
    }
    for (int i = 0; i < mission_entry_count; ++i) {
        Entry_record& entry = entry_points[i];
        entry.ground_face = nullptr;
        qorVector& o = entry.current.o;
        float height = 0.0f;
        qorBody_part* face = nullptr;
        // The first query is at the entry's own spot. The next hundred misses nudge it by up to
        // 0.005 per axis, adding up; later misses jump anywhere in a 100 by 100 square around the
        // scene's origin. After 10000 misses the fallback face supplies the height.
        for (int tries = 0;;) {
            scene->get_ground_height(o, height, &face);
            if (face) break;
            if (++tries > drop_try_limit) {
                face = const_cast<qorBody_part*>(first_face);
                // A plain face gives its first corner's height; any other type leaves the entry's
                // height as it was.
                height = o.z;
                if (face->get_type() == body_part_face)
                    height = static_cast<const qorQuad*>(face)->corners[0].z;
                break;
            }
            const float rx = random_float(), ry = random_float();
            if (tries > drop_nudge_tries) {
                o.x = 100.0f * (rx - 0.5f);
                o.y = 100.0f * (ry - 0.5f);
            } else {
                o.x += 0.01f * (rx - 0.5f);
                o.y += 0.01f * (ry - 0.5f);
            }
        }
        o.z = height;
        entry.base = entry.current;
        entry.previous = entry.current;
        reset_entry_record(i);
    }
}

void Mission::advance_entry_spawn_position(int n) {
    if (n < 0 || n >= mission_entry_count) return;
    Entry_record& entry = entry_points[n];
    entry.ground_face = nullptr;
    entry.spawn_count += 1;
    qorVector offset = entry.current.x_axis.scaled(1.2f);
    // Goes back to the start of the last rank and steps behind it, so the count must rise first:
    // it picks the side of the shift.
    auto start_rank = [&] {
        entry.rank_count += 1;
        entry.spawn_count = 0;
        entry.current = entry.previous;
        offset = rank_offset(entry.current, entry.rank_count);
    };
    // A rank is its start plus ten steps along the side axis; the eleventh call opens the next
    // one.
    if (entry.spawn_count > rank_size) start_rank();
    bool face_seen = false;
    // Without a scene the counters still move on, but the position isn't searched.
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
                // Kept even if the spot is then rejected, so after a failed search ground_face is
                // the last face seen.
                entry.ground_face = face;
            }
            // The step must stay within 2 in height of the spot it leaves, with a clear line
            // between the two at 0.7 above the ground.
            if (walkable(face) && std::fabs(origin.z - height) < 2.0f &&
                scene->is_line_clear({origin.x, origin.y, origin.z + 0.7f, 0.0f},
                                     {candidate.x, candidate.y, height + 0.7f, 0.0f}, 15.0f, nullptr)) {
                entry.current.o = {candidate.x, candidate.y, height, entry.current.o.w};
                accepted = true;
            } else {
                // After the planned spot fails, tries are random, up to 0.6 per axis around the
                // current position.
                offset.x = 1.2f * (random_float() - 0.5f);
                offset.y = 1.2f * (random_float() - 0.5f);
            }
        }
        if (accepted) break;
        // Each failed round abandons the rank, even half filled, and tries another start on the
        // other side. After ten rounds of 101 tries the position stays at the last rank's start.
        if (++round >= round_limit) {
            if (!face_seen) entry.ground_face = scene->find_fallback_ground_face();
            break;
        }
        start_rank();
    }
    // A count of 0 means a new rank has just begun, so its first spot becomes the point the next
    // rank is measured from.
    if (entry.spawn_count == 0) entry.previous = entry.current;
}
