// What a host tells its clients about the battle, as agent, combat and mission code asks it: the
// replicated values of objects and agents and every message queued on one player slot or sent to every
// player. The multiplayer library answers; without a session nothing is stored or sent.
#pragma once

#include <cstdint>

class Agent;
class Missile;
struct qorFrame;
struct qorVector;
struct Order_message;
struct Agent_killed_message;

class Host_message_service {
  public:
    virtual ~Host_message_service() = default;
    // A replicated value (kind of object, object, field of its replication table).
    virtual void set_replicated_int(int kind, int object, int field, std::int32_t value, bool forced) = 0;
    // Stores the value without marking it changed.
    virtual void store_replicated_int(int kind, int object, int field, std::int32_t value) = 0;
    // A host's replicated float of an agent (field index of the agents' replication table).
    virtual void replicate_agent_float(int agent, int field, float value) = 0;
    // The offset of an agent's position in its 20 m cell.
    virtual void set_position_offset(Agent& agent, const qorVector& offset) = 0;
    // Messages queued on one player slot.
    virtual void send_agent_sound(int slot, int kind, int agent, int sound, bool own, const qorVector& where,
                                  float pitch, int message_class) = 0;
    virtual void send_sound_at_position(int slot, int sound, bool own, const qorVector& where, float pitch,
                                        int message_class) = 0;
    virtual void send_division_leader(int slot, int division, int agent) = 0;
    virtual void send_order_announcement(int slot, const Order_message& message) = 0;
    // A missile of the player's struck someone; a blow pushed the player's agent.
    virtual void send_arrow_hit_sound(int slot) = 0;
    virtual void send_knock_back(int slot, int agent, const qorVector& push) = 0;
    // Messages to every player: a death; a body faded out; a rider's new horse or a horse's new rider
    // (-1 none), with the rider's coarse cell for a rider.
    virtual void send_agent_killed(const Agent_killed_message& message) = 0;
    virtual void send_agent_faded(int agent) = 0;
    virtual void send_rider_change(int agent, int partner, const std::int32_t* cells) = 0;
    // A hit effect to one player: victim and attacker (-1 none) with the hit point relative to each.
    virtual void send_hit_effect(int slot, int victim, const qorVector& from_victim, int attacker,
                                 const qorVector& from_attacker, const qorVector& direction, float damage,
                                 int damage_type) = 0;
    // A prop with hit points was struck: to every player, with the hit frame and the hit points left.
    virtual void send_mission_object_hit(int object, int attacker, const qorFrame& frame, int hit_points,
                                         bool from_missile) = 0;
    // Missile messages to every player: a new missile, a removed one and the four ways a missile sticks
    // (frames in the struck thing's space, the ground's in the world).
    virtual void send_create_missile(const Missile& missile) = 0;
    virtual void send_missile_removed(int missile) = 0;
    virtual void send_missile_stuck_in_ground(int missile, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_object(int missile, int object, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_shield(int missile, int agent, const qorFrame& frame) = 0;
    // An agent's movement to every player: a jump, a kick, the start of a fall (hard: a soldier's drop
    // above 1.5 m), and a rider getting on or off a horse (the rider's horse, then the horse's rider).
    virtual void send_jump(Agent& agent) = 0;
    virtual void send_kick(Agent& agent) = 0;
    virtual void send_fall(Agent& agent, bool hard) = 0;
    virtual void send_rider_link(Agent& rider, Agent& horse) = 0;
    // Position replication: one cell step on an axis (0 x, 1 y, 2 z) of +1 or -1.
    virtual void send_cell_step(Agent& agent, int axis, int step) = 0;
    // The mission's messages to every player: an agent or a mission object removed, an agent made, a
    // mission object made (parent -1 none) and a sound at an object; a script's timed move of a mission
    // object (turn in degrees, 0 none), its stop and the object's new place; the battle cleared; a player
    // slot's new agent (-1 none).
    virtual void send_remove_agent(int agent) = 0;
    virtual void send_remove_mission_object(int object) = 0;
    virtual void send_create_agent(int agent) = 0;
    virtual void send_create_mission_object(int object, int creation_flags, int parent) = 0;
    virtual void send_object_sound(int object, int sound, int sound_flags) = 0;
    virtual void send_animate_mission_object(int object, const qorFrame& target, float duration,
                                             float turn) = 0;
    virtual void send_stop_mission_object(int object) = 0;
    virtual void send_mission_object_frame(int object, const qorFrame& frame) = 0;
    virtual void send_clear_mission() = 0;
    virtual void send_player_agent(int player, int agent) = 0;
    // A script's particle emitter, to the players within radius of the frame's origin.
    virtual void send_particle_system(int kind, const qorFrame& frame, int count, float radius) = 0;
    // The replicated fields of a removed agent start over, both what a host sent and what a client took.
    virtual void reset_replicated_agent(int agent) = 0;
    // An action delay to the player of a slot; a script factor of an agent to every player (kind 0-3:
    // factor_b to factor_e).
    virtual void send_action_delay(int player, float seconds) = 0;
    virtual void send_agent_factor(int kind, int agent, float factor) = 0;
};
