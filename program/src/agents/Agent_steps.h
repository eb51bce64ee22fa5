// The steps the agent update and post-update hand to the code that owns them (movement, riding,
// blows, the AI, animation, the network). Each is filled where it is built; an empty step is
// skipped, so the order and the gating of the frame hold whatever is built yet. The agents' own
// small steps (sound keys, the ranged-ready interruption, gaits, the movement reset) are direct calls.
#pragma once

#include <cstdint>

class Agent;
struct Agent_control;
struct qorVector;

struct Agent_steps {

    // Client prediction: stores the prediction frame time in the prediction ring and may scale it
    // while a client runs ahead of its host.
    void (*predict_frame_time)(Agent& agent, float& prediction_dt) = nullptr;
    // Mission-object use.
    bool (*can_use_mission_object)(Agent& agent, int object) = nullptr;
    void (*set_used_mission_object)(Agent& agent, int object) = nullptr;
    // Fires the object kind's use-completion triggers (agent and object as trigger parameters).
    void (*complete_mission_object_use)(Agent& agent, int object) = nullptr;
    void (*update_label_visibility)(Agent& agent) = nullptr;
    void (*update_ai)(Agent& agent, float& dt) = nullptr;
    void (*apply_ai_input)(Agent& agent, float dt, Agent_control& control) = nullptr;
    void (*receive_blows)(Agent& agent, float dt) = nullptr;
    void (*update_couch_readiness)(Agent& agent, float dt) = nullptr;
    void (*update_wielding)(Agent& agent) = nullptr;
    // The alternate weapon mode's aftermath: the model, the wielded items, the player's meshes,
    // the upper channel and its switch animation.
    void (*rebuild_model)(Agent& agent) = nullptr;
    void (*refresh_wielded_items)(Agent& agent) = nullptr;
    void (*refresh_player_agent_meshes)() = nullptr;
    bool (*set_action)(Agent& agent, int channel, int code) = nullptr;
    // Whether an item kind is carried at position 10 with variant 0.
    bool (*carried_at_position_10)(int item_kind) = nullptr;
    void (*update_movement_control)(Agent& agent, float& prediction_dt, std::uint8_t& flag) = nullptr;
    void (*update_riding_posture)(Agent& agent, float prediction_dt) = nullptr;
    void (*player_division_selection)(Agent& agent) = nullptr;
    void (*kick_hit)(Agent& agent) = nullptr;
    // Turns the agent; answers the heading change of this frame.
    float (*update_facing)(Agent& agent, float prediction_dt) = nullptr;
    void (*update_weapon_action)(Agent& agent, float& dt) = nullptr;
    // The ranged weapon's state machine, from the weapon step.
    void (*update_ranged_weapon)(Agent& agent, float dt) = nullptr;
    void (*move_step)(Agent& agent, float& prediction_dt, std::uint8_t& flag) = nullptr;
    void (*update_ranged_aim)(Agent& agent) = nullptr;
    // A host's replicated float of the agent (field index of the replication table).
    void (*replicate_float)(Agent& agent, int field, float value) = nullptr;

    // Post-update.
    void (*update_animation)(Agent& agent, float time_step) = nullptr;
    void (*place_rider_on_horse)(Agent& agent) = nullptr;
    void (*finish_dying)(Agent& agent) = nullptr;
    void (*update_ragdoll)(Agent& agent) = nullptr;
};
extern Agent_steps agent_steps;

// The animation system's time step, handed to the animation update.
extern float animation_time_step;
