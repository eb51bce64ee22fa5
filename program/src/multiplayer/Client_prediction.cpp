/*
 * Records what the local player's agent did in each frame and re-runs those frames from a state
 * the host confirmed. A frame is recorded first with a frame time of 0, and set_last_snapshot_time
 * fills that in afterwards; a replay passes over a frame still at 0. After a packet,
 * replay_confirmed_state picks the agent and hands the confirmed record to replay_prediction,
 * which walks the snapshot ring back and then forward again. Both rings grow through append, which
 * trims before it adds, so at most 129 of the 1024 places are in use.
 */
#include "program/src/multiplayer/Client_prediction.h"

#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Replication.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorCharacter_proxy.h"

#include <cmath>

namespace {

constexpr float pi = 3.14159265f;
constexpr std::uint64_t echo_window_ticks = 50000;

// A timer holds its start on one of the shared Clocks, so its age is a difference: clock 5000 and
// start 4200 give 800.
std::int64_t elapsed_ticks(const qorTimer& t) {
    return Clocks[t.clock_index] - t.start;
}

// The inverse of elapsed_ticks. It moves the timer's start and not the clock, which other timers
// may share: an age of 800 put back at clock 9000 gives start 8200.
void set_elapsed_ticks(qorTimer& t, std::int64_t elapsed) {
    t.start = Clocks[t.clock_index] - elapsed;
}

// The agent whose movement the player's prediction holds: the horse it rides, else the agent.
const Agent* predicted_agent(const Battle_context& battle) {
    const Agent* player = battle.agent_at(battle.player_agent);
    if (!player) return nullptr;
    // A horse_id that agent_at finds nothing for falls back to the player's own agent, so the
    // result is null only without a player agent.
    if (player->horse_id >= 0)
        if (const Agent* horse = battle.agent_at(player->horse_id)) return horse;
    return player;
}

} // namespace

// The vector gets its full size at the first entry, since places are counted modulo that size. The
// count must go up before newest() is asked: head 1000 and count 30 become count 31, and the new
// place is 1030 % 1024 = 6.
template <class Entry> Entry& Prediction_ring<Entry>::append() {
    if (entries.empty()) entries.resize(prediction_ring_size);
    trim();
    ++count;
    Entry& e = entries[static_cast<std::size_t>(newest())];
    // The place may hold an entry from an earlier round; the reset also puts a snapshot's
    // frame_time back to 0.
    e = Entry{};
    return e;
}

// The body of append stands in this source file, so both entry types must be instantiated here for
// other files to link against.
template struct Prediction_ring<Prediction_snapshot>;
template struct Prediction_ring<Prediction_event>;

// Must stay the mirror of restore: a field copied in one and not in the other would leak from the
// present into a replay.
void Agent_motion_state::save(const Agent& a) {
    speed[0] = a.speed[0];
    speed[1] = a.speed[1];
    desired_speed[0] = a.desired_speed[0];
    desired_speed[1] = a.desired_speed[1];
    direction = a.movement_dirf;
    position = a.position;
    walk_state = a.walk_state;
    motion_flags = a.motion_flags;
    acceleration_state = a.acceleration_state;
    strafe_state = a.strafe_state;
    horse_turn_state = a.horse_turn_state;
    pushed_by = a.pushed_by;
    ground_entity_frames = a.ground_entity_frames;
    for (int i = 0; i < 3; ++i) {
        coarse_cell[i] = a.coarse_cell[i];
        push_offset[i] = a.push_offset[i];
    }
    yaw_rate = a.yaw_rate;
    lean_rate = a.lean_rate;
    lean_angle = a.lean_angle;
    turn_inertia = a.turn_inertia;
    recent_turn = a.recent_turn;
    head_turn = a.head_turn;
    smoothed_turn = a.smoothed_turn;
    gait_speed_ratio = a.gait_speed_ratio;
    blocked_speed = a.blocked_speed;
    free_velocity = a.free_velocity;
    world_velocity = a.world_velocity;
    smoothed_velocity = a.smoothed_velocity;
    movement_frame = a.movement_frame;
    ground_face = a.ground_face;
}

void Agent_motion_state::restore(Agent& a) const {
    a.speed[0] = speed[0];
    a.speed[1] = speed[1];
    a.desired_speed[0] = desired_speed[0];
    a.desired_speed[1] = desired_speed[1];
    a.set_yaw(direction);
    a.position = position;
    // The scan table is told after the position is written, and once more below when the
    // velocities are in.
    note_agent_scan_fields(a);
    a.walk_state = walk_state;
    a.motion_flags = motion_flags;
    a.acceleration_state = acceleration_state;
    a.strafe_state = strafe_state;
    a.horse_turn_state = horse_turn_state;
    a.pushed_by = pushed_by;
    a.ground_entity_frames = ground_entity_frames;
    for (int i = 0; i < 3; ++i) {
        a.coarse_cell[i] = coarse_cell[i];
        a.push_offset[i] = push_offset[i];
    }
    a.yaw_rate = yaw_rate;
    a.lean_rate = lean_rate;
    a.lean_angle = lean_angle;
    a.turn_inertia = turn_inertia;
    a.recent_turn = recent_turn;
    a.head_turn = head_turn;
    a.smoothed_turn = smoothed_turn;
    a.gait_speed_ratio = gait_speed_ratio;
    a.blocked_speed = blocked_speed;
    a.free_velocity = free_velocity;
    a.world_velocity = world_velocity;
    a.smoothed_velocity = smoothed_velocity;
    note_agent_scan_fields(a);
    a.movement_frame = movement_frame;
    a.ground_face = ground_face;
}

void Agent_step_inputs::save(const Agent& a) {
    control_elapsed = elapsed_ticks(a.control_timer);
    jump_elapsed = elapsed_ticks(a.jump_timer);
    sprint_elapsed = elapsed_ticks(a.sprint_timer);
    sprinting = a.sprinting;
    channels[0] = a.action_channels[0];
    channels[1] = a.action_channels[1];
}

// A replay calls this for each frame it runs and at its end with the inputs saved beforehand, so
// the timers and action channels come out as they went in.
void Agent_step_inputs::restore(Agent& a) const {
    set_elapsed_ticks(a.control_timer, control_elapsed);
    set_elapsed_ticks(a.jump_timer, jump_elapsed);
    set_elapsed_ticks(a.sprint_timer, sprint_elapsed);
    a.sprinting = sprinting;
    a.action_channels[0] = channels[0];
    a.action_channels[1] = channels[1];
}

void record_prediction_snapshot(Prediction_rings& rings, const Battle_context& battle, std::uint64_t clock) {
    const Agent* player = battle.agent_at(battle.player_agent);
    const Agent* moving = predicted_agent(battle);
    if (!player || !moving) {
        rings.snapshots.trim();
        return;
    }
    Prediction_snapshot& s = rings.snapshots.append();
    s.agent = moving->id;
    // The controls are the player's even when a horse is what moves; the replay puts them on the
    // horse.
    s.control = player->control;
    s.clock = clock;
    s.motion.save(*moving);
    s.inputs.save(*moving);
}

// Belongs after the frame's record_prediction_snapshot. An empty ring is left alone, as newest()
// would give -1 for head 0.
void set_last_snapshot_time(Prediction_rings& rings, float seconds) {
    if (rings.snapshots.count == 0) return;
    rings.snapshots.entries[static_cast<std::size_t>(rings.snapshots.newest())].frame_time = seconds;
}

float predicted_frame_time(float seconds, std::uint64_t clock, std::uint64_t server_estimate) {
    // Also keeps the unsigned subtraction below from wrapping round.
    if (clock <= server_estimate) return seconds;
    const std::uint64_t lead = clock - server_estimate;
    if (lead <= prediction_lead_limit) return seconds;
    // With a lead of 2020000, twice the limit, a frame of 0.02 s is predicted as 0.01 s.
    return static_cast<float>(static_cast<double>(seconds) * static_cast<double>(prediction_lead_limit) /
                              static_cast<double>(lead));
}

// The code is what prediction_echoes_action compares with a channel, and only an event with flag 1
// can match there.
void record_prediction_event(Prediction_rings& rings, const Battle_context& battle, std::uint64_t clock,
                             int code, int value, int flag) {
    Prediction_ring<Prediction_event>& ring = rings.events;
    if (!battle.agent_at(battle.player_agent)) {
        ring.trim();
        return;
    }
    Prediction_event& e = ring.append();
    e.clock = clock;
    e.value = value;
    e.code = code;
    e.flag = flag;
}

bool prediction_echoes_action(const Prediction_rings& rings, std::uint64_t server_estimate, int channel,
                              int value) {
    const Prediction_ring<Prediction_event>& ring = rings.events;
    // Clamped at 0 because the clocks are unsigned: an estimate of 80000 accepts events after
    // 30000, one of 30000 accepts those after 0.
    const std::uint64_t since = server_estimate > echo_window_ticks ? server_estimate - echo_window_ticks : 0;
    for (int i = 0; i < ring.count; ++i) {
        const Prediction_event& e =
            ring.entries[static_cast<std::size_t>((ring.head + i) % prediction_ring_size)];
        if (e.clock > since && e.code == channel && e.value == value && e.flag == 1) return true;
    }
    return false;
}

// Each return of false comes before the agent is changed, so a refused replay leaves it as it was.
bool replay_prediction(Prediction_rings& rings, Battle_context& battle, int agent,
                       const Player_state_record& confirmed) {
    Agent* a = battle.agent_at(agent);
    if (!a || !a->body_entity) return false;
    Prediction_ring<Prediction_snapshot>& ring = rings.snapshots;
    if (ring.count == 0) return false;

    // What the agent shows now, and what the replay must leave as it is.
    const qorVector shown_position = a->position;
    const float shown_direction = a->movement_dirf;
    const Agent_control control = a->control;
    Agent_step_inputs now;
    now.save(*a);
    const float smoothing[3] = {a->direction_smoothing, a->look_yaw_smoothing, a->look_pitch_smoothing};

    // Back from the newest frame to the one the host confirmed (at most to the oldest kept).
    int at = ring.newest();
    // With frames stamped 500, 510 and 520 and a confirmed stamp of 512, the walk stops at 510. It
    // also stops at a frame of another agent, as after mounting, and the check below then gives
    // up.
    while (at != ring.head) {
        const Prediction_snapshot& s = ring.entries[static_cast<std::size_t>(at)];
        if (s.clock <= confirmed.confirmed_stamp || s.agent != agent) break;
        at = (at + prediction_ring_size - 1) % prediction_ring_size;
    }
    const Prediction_snapshot& start = ring.entries[static_cast<std::size_t>(at)];
    if (start.agent != agent) return false;

    // The whole snapshot goes in first and the host's position, speed and direction over it; the
    // other motion fields keep the client's own values of that frame.
    start.motion.restore(*a);
    start.inputs.restore(*a);
    a->position.x = confirmed.position[0];
    a->position.y = confirmed.position[1];
    a->position.z = confirmed.position[2];
    note_agent_scan_fields(*a);
    a->speed[0] = confirmed.speed[0];
    a->speed[1] = confirmed.speed[1];
    a->set_yaw(confirmed.direction);
    // The proxy has a position of its own, which must follow before the steps run.
    if (a->character_proxy) a->character_proxy->set_position(a->position);

    // The end test stands at the bottom, so the start frame and the newest are both replayed, even
    // when they are the same one. Controls and inputs come from each snapshot, while the motion
    // carries over from step to step.
    for (int i = at;; i = (i + 1) % prediction_ring_size) {
        const Prediction_snapshot& s = ring.entries[static_cast<std::size_t>(i)];
        if (s.frame_time > 0.000001f) {
            a->control = s.control;
            s.inputs.restore(*a);
            update_movement_control(*a, s.frame_time, true, 0); // a client never crouches its agents
            update_facing(*a, s.frame_time);
            move_step(*a, s.frame_time, true);
        }
        if (i == ring.newest()) break;
    }

    // Controls, inputs and smoothing return to their present values; the motion is kept, being the
    // replay's result.
    a->control = control;
    now.restore(*a);
    a->direction_smoothing = smoothing[0];
    a->look_yaw_smoothing = smoothing[1];
    a->look_pitch_smoothing = smoothing[2];
    // Shown at 10.0 and replayed to 10.3, the agent gets -0.3 here, so position plus correction
    // stays the same. Adding keeps what is left of an earlier correction.
    a->position_correction.x += shown_position.x - a->position.x;
    a->position_correction.y += shown_position.y - a->position.y;
    a->position_correction.z += shown_position.z - a->position.z;
    // The remainder takes the short way round: 3.1 shown and -3.1 replayed differ by 6.2, which
    // becomes about -0.083.
    a->direction_smoothing += std::remainder(shown_direction - a->movement_dirf, 2.0f * pi);
    return true;
}

void replay_confirmed_state(Network_context& net) {
    Player_state_record& record = net.manager.client.player_state;
    Battle_context* battle = battle_of(net);
    // The agent is chosen as it was for recording, so its id matches the snapshots.
    if (record.has_state && battle && battle->client_prediction && net.prediction)
        if (const Agent* moving = predicted_agent(*battle))
            replay_prediction(*net.prediction, *battle, moving->id, record);
    record.has_state = false;
}
