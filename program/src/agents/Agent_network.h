// The multiplayer operations that agent and combat code calls: replicated values, player slots and
// the messages a host sends about agents. Installed once from program/src/app; an empty entry does
// nothing (a value query answers as a session without players would).
#pragma once

#include <cstdint>

class Missile;
struct qorFrame;
struct qorVector;
struct Order_message;

constexpr int agent_network_slot_count = 250;
constexpr int replicated_kind_agent = 0;
constexpr int replicated_field_channel_0_action = 4;
constexpr int replicated_field_channel_1_action = 5;

// What a host tells every client of a death.
struct Agent_killed_message {
    std::int32_t victim = -1;
    std::int32_t attacker = -1;
    std::int32_t kill_icon = 0;
    std::int32_t kind = 2; // 0 slow horse, 1 fast horse, 2 human, 3 human with a kept killing shot
    float impulse[3] = {};
    std::int32_t fall_action = -1;
    std::int32_t shot_bone = -1;
    float shot_direction[3] = {};
    std::uint8_t horse_has_rider = 0;
    std::int32_t cells[3] = {};
};

struct Agent_network {
    void (*set_replicated_int)(int kind, int object, int field, std::int32_t value, bool forced) = nullptr;
    // Stores the value without marking it changed.
    void (*store_replicated_int)(int kind, int object, int field, std::int32_t value) = nullptr;
    int (*find_player_by_agent)(int agent) = nullptr; // slot or -1
    // A slot that is active (state 2) and has reported ready.
    bool (*is_player_ready)(int slot) = nullptr;
    int (*player_agent)(int slot) = nullptr; // -1 none
    void (*player_camera_position)(int slot, qorVector& out) = nullptr;
    int (*player_rank)(int slot) = nullptr;
    const char* (*player_name)(int slot) = nullptr;
    int (*local_player_slot)() = nullptr;
    int (*combat_speed_option)() = nullptr; // 0..4, set by the host
    // The chat line typed in battle, to everybody or to the team: a client sends it to its host, a host
    // posts it as its own slot's.
    void (*send_chat)(bool team, const char* text) = nullptr;
    // A client's release of its player's shot, with the position of its shared random ring (0-1023).
    void (*send_random_index)(int index) = nullptr;
    // A client asks its host to start (or stop) its player's use of a mission object.
    void (*send_use_mission_object)(int object, bool stop) = nullptr;
    // The local player's prediction ring.
    void (*record_prediction_event)(int channel, int code, int flag) = nullptr;
    // The local player's prediction ring already played this value on the channel (a recent action
    // event of state 1): the host's echo of it is ignored.
    bool (*prediction_echoes_action)(int channel, int value) = nullptr;
    // Forgets what the local player's prediction rings hold (the ground under the player moved).
    void (*empty_prediction_rings)() = nullptr;
    // Messages queued on one player slot.
    void (*send_agent_sound)(int slot, int kind, int agent, int sound, bool own, const qorVector& where,
                             float pitch, int message_class) = nullptr;
    void (*send_sound_at_position)(int slot, int sound, bool own, const qorVector& where, float pitch,
                                   int message_class) = nullptr;
    void (*send_division_leader)(int slot, int division, int agent) = nullptr;
    void (*send_order_announcement)(int slot, const Order_message& message) = nullptr;
    // A missile of the player's struck someone; a blow pushed the player's agent.
    void (*send_arrow_hit_sound)(int slot) = nullptr;
    void (*send_knock_back)(int slot, int agent, const qorVector& push) = nullptr;
    // Messages to every player: a death; a body faded out; a rider's new horse or a horse's new rider
    // (-1 none), with the rider's coarse cell for a rider.
    void (*send_agent_killed)(const Agent_killed_message& message) = nullptr;
    void (*send_agent_faded)(int agent) = nullptr;
    void (*send_rider_change)(int agent, int partner, const std::int32_t* cells) = nullptr;
    // A hit effect to one player: victim and attacker (-1 none) with the hit point relative to each.
    void (*send_hit_effect)(int slot, int victim, const qorVector& from_victim, int attacker,
                            const qorVector& from_attacker, const qorVector& direction, float damage,
                            int damage_type) = nullptr;
    // A prop with hit points was struck: to every player, with the hit frame and the hit points left.
    void (*send_mission_object_hit)(int object, int attacker, const qorFrame& frame, int hit_points,
                                    bool from_missile) = nullptr;
    // A host's missile messages to every player: a new missile, a removed one and the four ways a
    // missile sticks (frames in the struck thing's space, the ground's in the world).
    void (*send_create_missile)(const Missile& missile) = nullptr;
    void (*send_missile_removed)(int missile) = nullptr;
    void (*send_missile_stuck_in_ground)(int missile, const qorFrame& frame) = nullptr;
    void (*send_missile_stuck_in_agent)(int missile, int agent, int bone, const qorFrame& frame) = nullptr;
    void (*send_missile_stuck_in_object)(int missile, int object, const qorFrame& frame) = nullptr;
    void (*send_missile_stuck_in_shield)(int missile, int agent, const qorFrame& frame) = nullptr;
};
extern Agent_network agent_network;
