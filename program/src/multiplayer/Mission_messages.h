// The host's messages about agents, missiles, mission objects and effects: the type numbers, what the
// host sends and to whom, and the client's readers. The builders are the Network_manager's.
#pragma once

#include "program/src/multiplayer/Message_dispatch.h"

#include <cstdint>

struct Agent_killed_message;
struct Battle_context;
struct Network_context;
struct Network_message;
struct Order_message;
struct qorFrame;
struct qorVector;

constexpr int s2c_create_agent = 5;
constexpr int s2c_create_missile = 6;
constexpr int s2c_create_mission_object = 7;
constexpr int s2c_missile_stuck_in_ground = 8;
constexpr int s2c_missile_stuck_in_agent = 9;
constexpr int s2c_missile_stuck_in_object = 10;
constexpr int s2c_missile_stuck_in_shield = 11;
constexpr int s2c_remove_missile = 12;
constexpr int s2c_agent_killed = 13;
constexpr int s2c_remove_mission_object = 17;
constexpr int s2c_remove_agent = 18;
constexpr int s2c_fade_out_agent = 19;
constexpr int s2c_sound_at_position = 20;
constexpr int s2c_agent_sound = 21;
constexpr int s2c_knockback = 22;
constexpr int s2c_agent_jump = 23;
constexpr int s2c_horse_vector = 24;
constexpr int s2c_agent_cell_step_x = 25; // + axis
constexpr int s2c_hit_effect = 28;
constexpr int s2c_agent_rider_change = 29;
constexpr int s2c_set_agent_rider_link = 30;
constexpr int s2c_use_mission_object = 42;
constexpr int s2c_animate_mission_object = 43;
constexpr int s2c_mission_object_motion = 44;
constexpr int s2c_stop_mission_object = 45;
constexpr int s2c_mission_object_frame = 46;
constexpr int s2c_particle_system = 47;
constexpr int s2c_mission_object_hit = 48;
constexpr int s2c_agent_multiplier = 51;
constexpr int s2c_agent_sound_2 = 52;
constexpr int s2c_set_division_leader = 57;
constexpr int s2c_agent_kick = 58;
constexpr int s2c_shift_agent_clock = 59;
constexpr int s2c_agent_landed = 60;

// The engine sound a shooter hears when a missile of theirs strikes.
constexpr int arrow_hit_target_engine_sound = 125;

// A host's ragdoll death (kind 3) plays as an ordinary fall (kind 2, no bone) while the ragdolls this
// client allows at once are all in use.
void limit_received_ragdoll(Agent_killed_message& message);

// Fills the client table's rows of these messages (the three creation rows included).
void install_mission_message_readers(Message_reader (&client)[64]);

// The mission part of a newly ready player's full state: every agent (with its multipliers other
// than 1), the missiles still in flight and the objects made at run time, to that player; the motion
// or moved frame of the other objects to every player.
void send_mission_state(Network_context& net, const Battle_context& battle, int slot);

// What a host sends (nothing outside a host mode). "To all" is every active, ready slot 1-249.
struct Mission_message_sender {
    Network_context& net;
    const Battle_context& battle;

    // To all.
    void create_agent(int agent);
    void create_missile(int missile);
    void create_mission_object(int object, int linked);
    void remove_agent(int agent);
    void remove_mission_object(int object);
    void remove_missile(int missile);
    // The stuck forms fall back to the removal when their frame cannot travel.
    void missile_stuck_in_ground(int missile, const qorFrame& frame);
    void missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame);
    void missile_stuck_in_object(int missile, int object, const qorFrame& frame);
    void missile_stuck_in_shield(int missile, int agent, const qorFrame& frame);
    void agent_killed(const Agent_killed_message& message);
    void agent_faded(int agent);
    void rider_change(int agent, int other, const std::int32_t* cells);
    void rider_link(int horse, int rider);
    void object_sound(int object, int sound, int mode);
    void animate_mission_object(int object, const qorFrame& target, float duration, float turn);
    void stop_mission_object(int object);
    void mission_object_frame(int object, const qorFrame& frame);
    // A script's particle emitter, to the players within radius of the frame's origin.
    void particle_system(int kind, const qorFrame& frame, int count, float radius);
    void mission_object_hit(int object, int agent, const qorFrame& frame, int hit_points, bool silent);
    void agent_multiplier(int agent, int kind, float value);
    void cell_step(int agent, int axis, int step);
    void agent_kick(int agent);
    // To all but the agent's own player.
    void agent_jump(int agent);
    void agent_landed(int agent, bool hard);
    // To one slot.
    void agent_sound(int slot, int kind, int agent, int sound, const qorVector& where, float volume,
                     int expiry);
    void sound_at_position(int slot, int sound, const qorVector& where, float volume, int expiry);
    void division_leader(int slot, int division, int agent);
    void order_announcement(int slot, const Order_message& order);
    void arrow_hit_sound(int slot);
    void knock_back(int slot, const qorVector& impulse);
    void hit_effect(int slot, int victim, const qorVector& from_victim, int attacker,
                    const qorVector& from_attacker, const qorVector& direction, float damage, int kind);
    void action_delay(int slot, float seconds);
    void use_mission_object(int slot, int object);
};
