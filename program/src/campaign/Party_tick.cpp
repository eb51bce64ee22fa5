// A party's tick on the campaign map: when it thinks, how its behaviour becomes a movement target, how
// its path is kept fresh, how far it walks and turns, where it may step, and what it meets.
#include "program/src/campaign/Campaign_steps.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/Game_script_codes.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves one party over the campaign map each time update runs. A tick first lets the party think,
// then turns behaviour and behaviour_target into a move mode and target, then has refresh_path
// turn those into steer_point, and last walks towards steer_point and tests for contact. The
// stages share state: setters drop path_valid and raise repath, refresh_path answers them, and a
// blocked step raises repath again. Timers space out the first three stages, while walking and
// contact run each tick that the party is neither hidden nor static in an early return. Position,
// current_face and terrain describe the same spot and are written together after an accepted step.
constexpr int terrain_no_disembark = 15;
constexpr float two_pi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr int placement_tries = 7;

float distance_2d(const float a[2], const float b[2]) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

float squared_distance_3d(const Party& a, const Party& b) {
    const float dx = a.position[0] - b.position[0];
    const float dy = a.position[1] - b.position[1];
    const float dz = a.position[2] - b.position[2];
    return dx * dx + dy * dy + dz * dz;
}

void hide(Party& party) {
    if (party.entity) party.entity->visible = 0;
}

// The vector turned by angle radians counter-clockwise.
void rotate(const float v[2], float angle, float out[2]) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    out[0] = v[0] * c - v[1] * s;
    out[1] = v[0] * s + v[1] * c;
}

// A heading in [0, 2 pi].
float normalised_heading(float h) {
    // fmod keeps the sign of its first argument, so negative angles are mirrored first: -1.0
    // becomes about 5.283. A negative whole turn gives two_pi itself, which is why the upper bound
    // is closed.
    if (h < 0.0f) return two_pi - std::fmod(-h, two_pi);
    return std::fmod(h, two_pi);
}

// Behaviour and movement store party ids, not pointers, so an id may outlive its party. Each use
// resolves it here again and handles the null result.
Party* live_party(const Game& game, int id) {
    return game.parties.is_valid_id(id) ? &game.parties.get(id) : nullptr;
}

// The slot must lie within slot_count before the record is read, and a record that is not in use
// counts as no ship.
Map_event* live_ship_event(const Game& game, int slot) {
    if (slot < 0 || slot >= game.map_events.slot_count) return nullptr;
    Map_event& event = game.map_events.record_of_slot(slot);
    return event.in_use ? &event : nullptr;
}

// Party steering. Speeds are map units per game hour, times game hours, distances map units, angles
// radians.
constexpr float water_speed = 15.0f;           // a party on water: speed_multiplier x 15
constexpr float slow_terrain_factor = 0.7f;    // times 0.7 when terrain is 10, 11, 12 or 13
constexpr float night_factor = 0.6f;           // times 0.6 when it is not daytime
constexpr float flight_facing_weight = 0.85f;  // w = 0.85 x f - d
constexpr float first_spread = 0.6f;           // spread k starts at 0.6
constexpr float spread_step = 0.4f;            // k += 0.4
constexpr float flight_reach_factor = 2.0f;    // the try point: speed x 2 x (2 x think_interval + 0.5)
constexpr float flight_reach_thinks = 2.0f;    //
constexpr float flight_reach_margin = 0.5f;    //
constexpr float patrol_repeat_distance = 2.0f; // at least 2.0 from move_target_point
constexpr float think_interval_base = 0.25f;   // think_interval = 0.25 + 0.15 x random
constexpr float think_interval_spread = 0.15f; //
constexpr float flee_fast_think_factor = 0.1f; // x 0.1 when the behaviour is now 11
constexpr float path_timer_start = 0.1f;       // path_timer reads 0.1 h
constexpr float target_interval_base = 0.1f;   // target_interval = 0.1 + 0.1 x random
constexpr float target_interval_spread = 0.1f; //
constexpr float path_refresh_interval = 0.05f; // path_timer has run longer than 0.05 h
constexpr float follow_match_distance = 1.6f;  // the followed target stands within 1.6 (3D distance)
constexpr float closing_radius_factor = 1.2f;  // rem = dist - 1.2 x radius
constexpr float turn_rate = 50.0f;             // heading += d x min(1, 50 x dt)

} // namespace

// The clock divided by ticks_per_unit gives hours, and fmod 24 the hour of the day. At 45.5 hours
// the hour is 21.5, which is night; night runs from 20 up to but not including 4.
bool is_campaign_night() {
    const double hours = static_cast<double>(Clocks[campaign_clock]) / static_cast<double>(ticks_per_unit);
    const double hour = std::fmod(hours, 24.0);
    return hour < 4.0 || hour >= 20.0;
}

float Party::get_speed() const {
    // On water neither base_speed, terrain nor night counts. On land the factors multiply: base 5
    // with multiplier 1 on slow terrain at night gives 5 x 0.7 x 0.6 = 2.1.
    if (flags & party_flag_on_water) return speed_multiplier * water_speed;
    float speed = speed_multiplier * base_speed;
    if (is_slow_terrain(terrain)) speed *= slow_terrain_factor;
    if (is_campaign_night()) speed *= night_factor;
    return speed;
}

void Party::refresh_speed_multiplier() {
    // The result register is set to 100 before the call as the default, which stands for a
    // multiplier of 1.0. A script result of 85 gives 0.85.
    script_result() = 100;
    call_game_script_2(script_game_get_party_speed_multiplier, id, 0);
    speed_multiplier = static_cast<float>(script_result()) / 100.0f;
}

bool Party::is_updatable() const {
    return attached_to < 0 && !(flags & party_flag_not_updatable);
}

// Only the mode and the path flags are reset. The party stops once refresh_path runs in mode 0 and
// puts steer_point on the party's own position.
void Party::clear_move_target() {
    move_mode = 0;
    path_valid = 0;
    repath = 0;
}

void Party::set_move_target_on_face(const float point[2], int face) {
    move_mode = 1;
    move_target_point[0] = point[0];
    move_target_point[1] = point[1];
    move_goal_face = face;
    // A path leads to a face, not to a point, so a new point on the same goal face keeps the
    // current path. Another face drops it and asks refresh_path for a new one.
    if (face != path_goal_face_id) {
        path_valid = 0;
        repath = 1;
    }
}

void Party::set_move_target_point(const float point[2]) {
    // A point outside the mesh gives a negative face, and with that as the goal refresh_path
    // returns before it requests a path.
    set_move_target_on_face(point, find_map_face(point[0], point[1]));
}

// The id must be valid, since get is called without a test; the callers here check it with
// live_party. A target on an unconnected face leaves the previous movement target in place.
void Party::set_move_target_party(const Game& game, int target) {
    const Party& other = game.parties.get(target);
    if (!map_mesh.faces_connected(other.current_face, current_face, true)) return;
    move_mode = 2;
    move_target_party = target;
    if (other.current_face == path_goal_face_id) return;
    path_valid = 0;
    // The limit is squared, so it means 3 map units. Nearer than that no path is requested here,
    // and the party can steer straight at the target.
    if (squared_distance_3d(*this, other) > 9.0f) repath = 1;
}

void Party::set_follow_party(const Game& game, int target) {
    const Party& other = game.parties.get(target);
    move_mode = 3;
    move_target_party = target;
    const float dx = other.position[0] - last_followed_position[0];
    const float dy = other.position[1] - last_followed_position[1];
    // The path is renewed only after the followed party has moved more than the square root of 10,
    // about 3.16 units, from last_followed_position. Small moves therefore cost no path search: a
    // shift of (3, 1) sums to exactly 10 and still returns.
    if (dx * dx + dy * dy <= 10.0f) return;
    path_valid = 0;
    if (squared_distance_3d(*this, other) > 10.0f) repath = 1;
    last_followed_position[0] = other.position[0];
    last_followed_position[1] = other.position[1];
}

// Turns a newly given behaviour into a movement target at once, without the distance and arrival
// checks of choose_movement_target. Behaviours not listed here get their target from that method.
void Party::apply_behaviour(Game& game) {
    switch (behaviour) {
    case behaviour_travel_to_party:
    case behaviour_attack:
        if (const Party* target = live_party(game, behaviour_target)) {
            // A static party is aimed at as a fixed point on its face, in move mode 1.
            // choose_movement_target renews the aim only for targets that are not static, so this
            // call has to set it.
            if (target->flags & party_flag_static)
                set_move_target_on_face(target->position, target->current_face);
            else
                set_move_target_party(game, behaviour_target);
        }
        break;
    case behaviour_travel_to_point:
        set_move_target_point(behaviour_point);
        break;
    case behaviour_board_ship:
        if (const Map_event* ship = live_ship_event(game, behaviour_target))
            set_move_target_on_face(ship->land_position, ship->land_face);
        break;
    default:
        break;
    }
    // A zero interval makes update call choose_movement_target as soon as target_timer reads more
    // than zero, instead of waiting out the old interval.
    target_interval = 0;
}

void Party::choose_movement_target(Game& game) {
    // The flag is read and then cleared, and only the patrol branch sets it again. A party that
    // patrolled, did something else and patrols again therefore does not walk on to its old point.
    const bool patrol_point_was_set = patrol_point_set != 0;
    patrol_point_set = 0;
    const bool on_water = (flags & party_flag_on_water) != 0;
    // A try point is taken on a face of the party's own reach and a terrain it may walk.
    const auto try_point = [&](const float point[2]) {
        // Points that are not finite are refused before the mesh lookup. Patrol can produce them
        // when patrol_spread is zero.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return false;
        const int face = find_map_face(point[0], point[1]);
        if (face < 0 || !map_mesh.faces_connected(current_face, face, true)) return false;
        const int code = map_mesh.faces[static_cast<std::size_t>(face)].terrain;
        // Bridges pass both tests, so a party on water and one on land may each choose a point on
        // a bridge.
        if (on_water ? !is_water_or_bridge(code) : !is_land_or_bridge(code)) return false;
        set_move_target_on_face(point, face);
        return true;
    };
    switch (behaviour) {
    case behaviour_hold:
    case behaviour_in_battle:
    case behaviour_inside:
        clear_move_target();
        break;
    case behaviour_travel_to_point:
        // Arrival within 0.01 only changes the behaviour. The next call finds behaviour_hold and
        // clears the movement target.
        if (distance_2d(position, behaviour_point) < 0.01f) behaviour = behaviour_hold;
        break;
    case behaviour_travel_to_party:
    case behaviour_attack:
        // A negative target leaves behaviour and movement as they are, whereas an id whose party
        // is gone changes the behaviour to hold.
        if (behaviour_target < 0) break;
        if (const Party* target = live_party(game, behaviour_target)) {
            if (!(target->flags & party_flag_static)) set_move_target_party(game, behaviour_target);
        } else {
            behaviour = behaviour_hold;
        }
        break;
    case behaviour_follow:
        if (behaviour_target < 0) break;
        if (live_party(game, behaviour_target))
            set_follow_party(game, behaviour_target);
        else
            behaviour = behaviour_hold;
        break;
    case behaviour_flee:
    case behaviour_flee_fast: {
        const Party* target = live_party(game, behaviour_target);
        if (!target) {
            behaviour = behaviour_hold;
            break;
        }
        // Heading 0 looks along +y and grows counter-clockwise, so a heading of pi / 2 faces (-1,
        // 0). The atan2(-x, y) in update is the inverse of this and must use the same convention.
        const float facing[2] = {-std::sin(heading), std::cos(heading)};
        // This vector runs from the party to its pursuer, so subtracting it in w is what turns the
        // flight away. With both on the same spot it stays zero and the facing alone decides.
        float away[2] = {target->position[0] - position[0], target->position[1] - position[1]};
        const float length = std::hypot(away[0], away[1]);
        if (length > 0.0f) {
            away[0] /= length;
            away[1] /= length;
        }
        // The facing weight keeps the party from turning more than it must. Facing (0, 1) with the
        // pursuer ahead gives (0, -0.15), a full turn; with the pursuer behind it gives (0, 1.85),
        // straight on.
        float w[2] = {flight_facing_weight * facing[0] - away[0], flight_facing_weight * facing[1] - away[1]};
        const float w_length_sq = w[0] * w[0] + w[1] * w[1];
        // The negated comparison also catches NaN. A sum too short to normalise is replaced by +x,
        // so the tries below start from a usable direction.
        if (!(w_length_sq >= 1e-13f)) {
            w[0] = 1.0f;
            w[1] = 0.0f;
        } else {
            const float w_length = std::sqrt(w_length_sq);
            w[0] /= w_length;
            w[1] /= w_length;
        }
        // The point must lie far enough off that the party does not arrive before it chooses
        // again. Speed 5 and think_interval 0.3 give 5 x 2 x (0.6 + 0.5) = 11 units.
        const float reach =
            get_speed() * flight_reach_factor * (flight_reach_thinks * think_interval + flight_reach_margin);
        float spread = first_spread;
        bool found = false;
        for (int k = 0; k < placement_tries && !found; ++k) {
            float turned[2];
            // Each failed try widens the fan. A draw of 1 turns by 0.3 radians on the first try
            // and by 1.5 on the seventh, when spread has grown to 3.0.
            rotate(w, (random_float() - 0.5f) * spread, turned);
            spread += spread_step;
            const float point[2] = {position[0] + turned[0] * reach, position[1] + turned[1] * reach};
            found = try_point(point);
        }
        // With all tries refused the party stands still until the next choice, rather than walking
        // on to a stale target.
        if (!found) clear_move_target();
        break;
    }
    case behaviour_patrol_point:
    case behaviour_patrol_party: {
        patrol_timer.restart();
        patrol_point_set = 1;
        // The fixed point serves as the centre for both kinds of patrol. For
        // behaviour_patrol_party it is replaced by the party's present position while that party
        // exists.
        const float* centre = behaviour_point;
        if (behaviour == behaviour_patrol_party)
            if (const Party* target = live_party(game, behaviour_target)) centre = target->position;
        // A patrol keeps its point until it is within 2 units of it. Without this test each call
        // would draw a new point and the party would wander without arriving.
        if (distance_2d(position, move_target_point) >= patrol_repeat_distance && patrol_point_was_set &&
            move_mode == 1) {
            const float point[2] = {move_target_point[0], move_target_point[1]};
            set_move_target_point(point);
            break;
        }
        const float speed = get_speed();
        float spread = first_spread;
        bool found = false;
        for (int k = 0; k < placement_tries && !found; ++k) {
            const float u1 = random_float();
            const float u2 = random_float();
            const float u3 = random_float();
            float turned[2];
            // The turn is taken from the current direction, so a patrol tends to go on forwards. A
            // draw of 1 turns by 0.3 pi, or 54 degrees, on the first try, and later tries open the
            // whole circle.
            rotate(direction, (u1 - 0.5f) * spread * pi, turned);
            spread += spread_step;
            // The leg is between one and three hours of travel at the current speed, for draws
            // from 0 to 1.
            const float length = speed * (2.0f * u2 + 1.0f);
            // The share of the way back to the centre is mixed into the step. A draw of 0.5 with
            // patrol_spread 2 gives a quarter of the way, so a larger spread lets the party roam
            // farther.
            const float pull = u3 / patrol_spread;
            const float point[2] = {position[0] + turned[0] * length + pull * (centre[0] - position[0]),
                                    position[1] + turned[1] * length + pull * (centre[1] - position[1])};
            found = try_point(point);
        }
        if (!found) clear_move_target();
        break;
    }
    default:
        break;
    }
}

// Follows a valid path first and returns if it still holds. Otherwise it sets steer_point directly
// from the move mode, and then requests a path if repath is set and the goal lies on another face.
void Party::refresh_path(const Game& game) {
    if (path_valid) {
        if (move_mode == 2) {
            if (const Party* target = live_party(game, move_target_party)) {
                // The path was built for the face the target stood on. Once the target has left
                // that face the path leads to the wrong place and is dropped.
                if (target->current_face != move_goal_face) {
                    path_valid = 0;
                    repath = 1;
                }
            } else {
                move_mode = 0;
            }
        }
        if (path_valid) {
            advance_along_path(game);
            if (path_valid) return;
        }
    }
    const Party* target = move_mode == 2 || move_mode == 3 ? live_party(game, move_target_party) : nullptr;
    switch (move_mode) {
    case 0:
        // Steering at its own position gives update a distance of zero, which limits the step to
        // zero.
        std::copy(position, position + 2, steer_point);
        break;
    case 1:
        std::copy(move_target_point, move_target_point + 2, steer_point);
        break;
    case 2:
        if (target) {
            std::copy(target->position, target->position + 2, steer_point);
            std::copy(target->position, target->position + 2, move_target_point);
        } else {
            move_mode = 0;
        }
        break;
    case 3:
        // Only about a third of the refreshes move the steering point, so a follower keeps an
        // older point for a while instead of copying each move of its leader.
        if (target && random_float() < 0.35f) {
            const float dx = target->position[0] - position[0];
            const float dy = target->position[1] - position[1];
            // The offset is used only while the party is farther from its leader than the offset
            // is long. Closer in, the old steering point stays, so the party does not back away to
            // reach its place.
            if (follow_offset[0] * follow_offset[0] + follow_offset[1] * follow_offset[1] < dx * dx + dy * dy)
                for (int k = 0; k < 2; ++k) {
                    steer_point[k] = target->position[k] + follow_offset[k];
                    move_target_point[k] = steer_point[k];
                }
        }
        break;
    default:
        break;
    }
    int goal_face = current_face;
    if (move_mode == 1) {
        goal_face = move_goal_face;
    } else if (move_mode == 2 || move_mode == 3) {
        goal_face = target ? target->current_face : -1;
        move_goal_face = goal_face;
    }
    // In these cases steer_point stays a straight aim. On the goal's own face no path is needed,
    // and a negative goal face has none.
    if (!repath || goal_face < 0 || goal_face == current_face) return;
    if (!request_path(game, goal_face, steer_point)) {
        // path_failed keeps blocked steps in update from raising repath again. A later think step
        // or a successful request clears it, so a hopeless search is not repeated each tick.
        path_failed = 1;
        repath = 0;
        return;
    }
    path_failed = 0;
    path_goal_face_id = goal_face;
    const bool main = id == game.main_party_id;
    const int skips = main ? 100 : 10;
    // Leading nodes are skipped while the party can walk straight to the next one, which cuts
    // corners at the start of a path. The last node is kept, and the main party may skip up to 100
    // nodes where others may skip 10.
    for (int k = 0; k < skips && map_mesh.valid_face(current_face) && path_index + 1 < path_count; ++k) {
        const std::size_t next = static_cast<std::size_t>(path_index + 1);
        // path_points holds four floats for each node, hence the factor of 4.
        if (!map_mesh.straight_walk(current_face, position[0], position[1], path_nodes[next],
                                    &path_points[4 * next], 0, main ? 150 : 10))
            break;
        ++path_index;
    }
    path_valid = 1;
    advance_along_path(game);
}

// dt is in game hours and may be zero, in which case the party neither steps nor starts a battle.
// The stages must keep their order, since each reads what the one before it wrote.
void Party::update(Game& game, float dt) {
    const bool main = id == game.main_party_id;
    std::copy(position, position + 2, previous_position);
    // These parties take no part in the map: disabled ones, attached ones, and the main party
    // during a protected rest. previous_position is already copied, so they show no movement.
    if ((flags & party_flag_disabled) || (main && game.rest_hours > 0.0f && game.rest_protected) ||
        attached_to >= 0) {
        hide(*this);
        return;
    }
    if (!(flags & party_flag_static)) {
        // The main party is left out, as its behaviour is not chosen by think. Clearing
        // path_failed first lets a party whose path failed try again after each think step.
        if (!main && think_timer.get_elapsed_time() >= think_interval) {
            path_failed = 0;
            think(game);
            think_timer.restart();
            think_interval = think_interval_base + think_interval_spread * random_float();
            // A party in fast flight thinks about ten times as often, with an interval between
            // 0.025 and 0.04 hours.
            if (behaviour == behaviour_flee_fast) think_interval *= flee_fast_think_factor;
            target_interval = 0;
        }
        if (target_timer.get_elapsed_time() > target_interval) {
            choose_movement_target(game);
            // The timer is set to 0.1, above the refresh interval of 0.05, so a new target gets
            // its path in this same tick.
            path_timer.reset(path_timer_start);
            target_timer.restart();
            target_interval = target_interval_base + target_interval_spread * random_float();
        }
        if (main || path_timer.get_elapsed_time() > path_refresh_interval) {
            refresh_path(game);
            path_timer.restart();
        }
        // While it chases without a path, the party aims at the target's present position each
        // tick, between the spaced calls of refresh_path too.
        if (!path_valid && move_mode == 2)
            if (const Party* target = live_party(game, move_target_party))
                std::copy(target->position, target->position + 2, steer_point);
    }
    if (entity) entity->visible = 1;
    if (behaviour == behaviour_inside) {
        hide(*this);
        return;
    }
    if (changed) {
        compute_base_speed(game);
        refresh_speed_multiplier();
        refresh_party_label(game, *this);
        changed = 0;
    }

    float speed = get_speed();
    // Close behind the party it follows, the main party takes on the slower of the two speeds, so
    // it does not run into its leader and stop again and again.
    if (main && behaviour == behaviour_follow)
        if (const Party* target = live_party(game, behaviour_target))
            if (squared_distance_3d(*this, *target) < follow_match_distance * follow_match_distance)
                speed = std::min(speed, target->get_speed());

    float v[2] = {steer_point[0] - position[0], steer_point[1] - position[1]};
    float dist = std::hypot(v[0], v[1]);
    if (dist > 0.0f) {
        v[0] /= dist;
        v[1] /= dist;
    } else {
        // With no distance left there is no direction to normalise, and a fixed unit vector avoids
        // a division by zero.
        v[0] = 0.0f;
        v[1] = 1.0f;
    }
    float step = speed * dt;
    if (!std::isfinite(step)) step = 0.0f;
    bool turn = true;
    if (!path_valid && move_mode == 2) {
        // A direct chase stops 1.2 radii short of the target's centre. With radius 0.5 and
        // distance 1.0 the rest is 0.4, so a step of 0.6 is cut to 0.4; at distance 0.5 the rest
        // is negative and the party neither turns nor steps.
        const float rest = dist - closing_radius_factor * radius;
        step = std::max(std::min(step, rest), 0.0f);
        dist = rest;
        if (rest < 0.0f) {
            turn = false;
            step = 0.0f;
        }
    } else {
        // The step ends at the steering point at the latest, so a long tick does not carry the
        // party past it.
        step = std::min(step, dist);
    }
    bool moved = false;
    if (turn && dist > 0.0f) {
        direction[0] = v[0];
        direction[1] = v[1];
        // heading_offset changes only the way the party faces. The step below uses direction,
        // which is free of it.
        float u[2] = {v[0] - heading_offset[0], v[1] - heading_offset[1]};
        const float u_length = std::hypot(u[0], u[1]);
        if (u_length > 0.0f) {
            u[0] /= u_length;
            u[1] /= u_length;
        }
        const float target_angle = normalised_heading(std::atan2(-u[0], u[1]));
        heading = normalised_heading(heading);
        float d = target_angle - heading;
        // The difference is folded so that the party turns the shorter way. From heading 6.0 to
        // 0.2 it is -5.8, which becomes about +0.48.
        if (d > pi) d -= two_pi;
        if (d <= -pi) d += two_pi;
        // Part of the remaining angle is closed each tick: half of it at dt 0.01, and all of it
        // from dt 0.02 upwards. The limit of 1 prevents turning past the target angle.
        const float turned = heading + d * std::min(1.0f, turn_rate * dt);
        if (std::isfinite(turned)) heading = turned;
        moved = true;
    }

    const float p[2] = {position[0] + direction[0] * step, position[1] + direction[1] * step};
    const int face = std::isfinite(p[0]) && std::isfinite(p[1]) ? find_map_face(p[0], p[1]) : -1;
    if (face >= 0) {
        const int code = map_mesh.faces[static_cast<std::size_t>(face)].terrain;
        const bool connected = map_mesh.faces_connected(current_face, face, true);
        bool accept;
        if (flags & party_flag_on_water) {
            accept = is_water_or_bridge(code);
            if (!accept) {
                // The landing script is run for the main party only, and coast_timer spaces the
                // calls while the party keeps pushing at the shore. The wanted point goes into
                // position register 0 before the call so the script can read it.
                if (code != terrain_no_disembark && main && game.coast_timer.get_elapsed_time() > 0.05f) {
                    position_registers()[0] = qorFrame();
                    position_registers()[0].o = qorVector{p[0], p[1], 0.0f, 1.0f};
                    call_game_script_2(script_game_on_disembark, 0, 0);
                    game.coast_timer.restart();
                    clear_move_target();
                }
                accept = connected;
            }
        } else {
            accept = (code & terrain_class_mask) != terrain_water_class && connected;
        }
        if (accept) {
            position[0] = p[0];
            position[1] = p[1];
            // Face, terrain and height follow the position at once, because speed, path requests
            // and the next step's connection test read them.
            current_face = face;
            terrain = code;
            position[2] = height_on_face(face, p[0], p[1]);
        } else if (!path_failed) {
            repath = 1;
        }
    } else if (!path_failed) {
        repath = 1;
    }

    switch (behaviour) {
    case behaviour_attack: {
        Party* target = behaviour_target >= 0 ? live_party(game, behaviour_target) : nullptr;
        // A target that is gone, disabled or inside another place cannot be fought, and a tick
        // without elapsed time starts no battle.
        if (!target || (target->flags & party_flag_disabled) || target->behaviour == behaviour_inside ||
            !(dt > 0.0f))
            break;
        if (distance_2d(position, target->position) >= radius + target->radius) break;
        int attacker = id;
        int defender = behaviour_target;
        // When the main party and a moving party attack each other, the other one is entered as
        // the attacker. This holds only while the target is not yet in a map event.
        if (main && !(target->flags & party_flag_static) && target->map_event < 0 &&
            target->behaviour == behaviour_attack && target->behaviour_target == id)
            std::swap(attacker, defender);
        game.start_or_join_battle(attacker, defender);
        target->clear_move_target();
        clear_move_target();
        break;
    }
    case behaviour_board_ship: {
        Map_event* ship = live_ship_event(game, behaviour_target);
        if (!ship || distance_2d(position, ship->land_position) >= ship->radius + radius) break;
        // Boarding moves the party onto the ship and changes flag, face and terrain together,
        // since the step test and get_speed switch to water rules by the flag. The event is
        // finished only after its fields have been read.
        position[0] = ship->position[0];
        position[1] = ship->position[1];
        position[2] = ship->height;
        std::copy(position, position + 2, steer_point); // the ship waits for the next order
        flags |= party_flag_on_water;
        current_face = ship->water_face;
        if (map_mesh.valid_face(current_face))
            terrain = map_mesh.faces[static_cast<std::size_t>(current_face)].terrain;
        ship->finish(game);
        behaviour = behaviour_hold;
        clear_move_target();
        rebuild_party_icons(game, *this);
        break;
    }
    case behaviour_travel_to_party: {
        const Party* target = behaviour_target >= 0 ? live_party(game, behaviour_target) : nullptr;
        if (target && distance_2d(position, target->position) < radius + target->radius) {
            // Contact puts the party inside its target. From the next tick update hides it and
            // returns before the walking part.
            behaviour = behaviour_inside;
            clear_move_target();
        }
        break;
    }
    default:
        break;
    }

    const float dx = position[0] - last_track_position[0];
    const float dy = position[1] - last_track_position[1];
    const float dz = position[2] - last_track_position[2];
    // Tracks are spaced by distance walked, not by time. Water, bridges and terrain that takes no
    // tracks leave the last track position unchanged.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > track_interval && !(flags & party_flag_on_water) &&
        terrain != terrain_bridge && !no_tracks_on(terrain)) {
        const float midpoint[3] = {(position[0] + last_track_position[0]) * 0.5f,
                                   (position[1] + last_track_position[1]) * 0.5f,
                                   (position[2] + last_track_position[2]) * 0.5f};
        game.add_party_track(id, midpoint, std::atan2(-dx, dy));
        // Two draws summed give spacings from 0.5 to 1.9 units with those near 1.2 the most
        // common, so the tracks do not look evenly laid.
        track_interval = (random_float() + random_float()) * 0.7f + 0.5f;
        std::copy(position, position + 4, last_track_position);
    }
    present_party(game, *this, moved);
}
