// A client's prediction of its own agent. Every mission frame the client keeps a snapshot of the agent
// it controls (or of the horse it rides) stamped with the mission clock; when the host answers with
// where that agent stood at a stamp, the client rewinds to that snapshot, puts the host's values in,
// replays the later frames through the movement steps and folds the difference into the agent's
// visual offsets, so that the correction does not show as a jump. The event ring keeps the actions the
// player started, so that the host's echo of them is not played twice.
#pragma once

#include "program/src/agents/Action_channel.h"
#include "program/src/agents/Agent.h"

#include <cstdint>
#include <vector>

struct Battle_context;
struct Network_context;
struct Player_state_record;

// What one movement step of an agent reads and writes besides its controls.
struct Agent_motion_state {
    float speed[2] = {};
    float desired_speed[2] = {};
    float direction = 0.0f;
    qorVector position;
    std::int32_t walk_state = 0;
    std::int32_t motion_flags = 0;
    std::int32_t acceleration_state = 0;
    std::int32_t strafe_state = 0;
    std::int32_t horse_turn_state = 0;
    std::int32_t pushed_by = -1;
    std::int32_t ground_entity_frames = 0;
    std::int32_t coarse_cell[3] = {};
    float yaw_rate = 0.0f;
    float lean_rate = 0.0f;
    float lean_angle = 0.0f;
    float turn_inertia = 0.0f;
    float recent_turn = 0.0f;
    float head_turn = 0.0f;
    float smoothed_turn = 0.0f;
    float gait_speed_ratio = 0.0f;
    float blocked_speed = 0.0f;
    float push_offset[3] = {};
    qorVector free_velocity;
    qorVector world_velocity;
    qorVector smoothed_velocity;
    qorFrame movement_frame;
    qorBody_part* ground_face = nullptr;

    void save(const Agent& agent);
    void restore(Agent& agent) const;
};

// The timers and actions a replayed frame runs with: elapsed ticks, so that they read as they did.
struct Agent_step_inputs {
    std::int64_t control_elapsed = 0;
    std::int64_t jump_elapsed = 0;
    std::int64_t sprint_elapsed = 0;
    std::uint8_t sprinting = 0;
    Action_channel channels[2];

    void save(const Agent& agent);
    void restore(Agent& agent) const;
};

struct Prediction_snapshot {
    std::int32_t agent = -1;
    Agent_control control;
    float frame_time = 0.0f; // filled after the frame; 0 until then
    std::uint64_t clock = 0;
    Agent_motion_state motion;
    Agent_step_inputs inputs;
};

struct Prediction_event {
    std::uint64_t clock = 0;
    std::int32_t value = 0;
    std::int32_t code = 0;
    std::int32_t flag = 0;
};

constexpr int prediction_ring_size = 1024;
constexpr int prediction_ring_kept = 128;
// A client running this far ahead of its host's estimate of its clock slows its prediction down.
constexpr std::uint64_t prediction_lead_limit = 1010000;

template <class Entry> struct Prediction_ring {
    std::vector<Entry> entries; // prediction_ring_size once the first entry is made
    int head = 0;
    int count = 0;

    void empty() { head = count = 0; }
    // Drops the oldest entries down to the kept number.
    void trim() {
        while (count > prediction_ring_kept) {
            head = (head + 1) % prediction_ring_size;
            --count;
        }
    }
    // Trims, then makes room for one more at the end.
    Entry& append();
    int newest() const { return (head + count - 1) % prediction_ring_size; }
};

struct Prediction_rings {
    Prediction_ring<Prediction_snapshot> snapshots;
    Prediction_ring<Prediction_event> events;

    void empty() {
        snapshots.empty();
        events.empty();
    }
};

// The frame's snapshot of the battle's player agent (or the horse it rides), stamped with the clock;
// nothing without a player agent. The ring is trimmed either way.
void record_prediction_snapshot(Prediction_rings& rings, const Battle_context& battle, std::uint64_t clock);
// The newest snapshot's frame time.
void set_last_snapshot_time(Prediction_rings& rings, float seconds);
// The frame time the player's agent predicts with: scaled by limit / lead while the client's clock
// leads the host's estimate of it by more than the limit.
float predicted_frame_time(float seconds, std::uint64_t clock, std::uint64_t server_estimate);
void record_prediction_event(Prediction_rings& rings, const Battle_context& battle, std::uint64_t clock,
                             int code, int value, int flag);
// The client played this action on the channel itself, within half a second before the host's
// estimate of its clock: the host's echo of it is ignored.
bool prediction_echoes_action(const Prediction_rings& rings, std::uint64_t server_estimate, int channel,
                              int value);
// The correction of the agent to the host's confirmed state; false when nothing was replayed.
bool replay_prediction(Prediction_rings& rings, Battle_context& battle, int agent,
                       const Player_state_record& confirmed);
// After a server packet: when its player-state block confirmed a state, the player's horse (when it
// rides one) or agent is corrected to it; the flag is cleared either way.
void replay_confirmed_state(Network_context& net);
