// Multiplayer. The network lock is the one the network threads share.
#pragma once

#include <cstdint>
#include <string>

class Agent;
class Missile;
struct Face_code;
struct qorFrame;
struct qorVector;
struct Order_message;
struct Agent_killed_message;

class Network_service {
  public:
    virtual ~Network_service() = default;
    virtual int network_role() = 0;    // 0 single player, 1 client, 2 and 3 host
    virtual bool in_multiplayer() = 0; // a role other than none: pause requests are ignored
    virtual void lock_network() = 0;
    virtual void unlock_network() = 0;
    virtual void stop_network_thread() = 0;        // told to stop, waited for at most 2000 ms
    virtual bool is_player_active(int player) = 0; // player slot in state 2 (connected)
    // The local player's four face keys; false when the session has no local player.
    virtual bool local_player_face_keys(std::uint64_t (&keys)[4]) = 0;
    // Session texts for scripts: a player slot's name (empty when not in use), the password joining
    // players must give (empty for none; never to be logged), the server name and the welcome text.
    virtual std::string player_name(int player) = 0;
    virtual std::string server_password() = 0;
    virtual std::string server_name() = 0;
    virtual std::string welcome_text() = 0;
    // A script's next mission (scene and template checked): the session's set-up words, its pending
    // flag raised and, on a server, its seed drawn.
    virtual void set_next_mission(int mission_template, int scene, std::int32_t value) = 0;
    // What agent and combat code asks of the session: replicated values, player slots and the messages
    // a host sends about agents. Without a session nothing is sent and a value query answers as a
    // session without players would.
    virtual void set_replicated_int(int kind, int object, int field, std::int32_t value, bool forced) = 0;
    // Stores the value without marking it changed.
    virtual void store_replicated_int(int kind, int object, int field, std::int32_t value) = 0;
    virtual int find_player_by_agent(int agent) = 0; // slot or -1
    // A slot that is active (state 2) and has reported ready.
    virtual bool is_player_ready(int slot) = 0;
    virtual int player_agent(int slot) = 0; // -1 none
    // Where the slot's player looks from; out is left as it is for a slot not in use.
    virtual void player_camera_position(int slot, qorVector& out) = 0;
    virtual int player_rank(int slot) = 0;
    // The blood stain setting the player's client sent (0 none: it is sent no hit effects); 0 for a
    // slot not in use.
    virtual int player_blood_stains(int slot) = 0;
    virtual int combat_speed_option() = 0; // 0..4, set by the host; 2 without a session
    // The chat line typed in battle, to everybody or to the team: a client sends it to its host, a host
    // posts it as its own slot's.
    virtual void send_chat(bool team, const char* text) = 0;
    // A client's release of its player's shot, with the position of its shared random ring (0-1023).
    virtual void send_random_index(int index) = 0;
    // A client asks its host to start (or stop) its player's use of a mission object.
    virtual void send_use_mission_object(int object, bool stop) = 0;
    // A client gives its host the point where its player's division is to hold (the order flag).
    virtual void send_order_position(const qorVector& position) = 0;
    // The local player's prediction ring.
    virtual void record_prediction_event(int channel, int code, int flag) = 0;
    // The local player's prediction ring already played this value on the channel (a recent action
    // event of state 1): the host's echo of it is ignored.
    virtual bool prediction_echoes_action(int channel, int value) = 0;
    // Forgets what the local player's prediction rings hold (the ground under the player moved).
    virtual void empty_prediction_rings() = 0;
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
    // A host's missile messages to every player: a new missile, a removed one and the four ways a
    // missile sticks (frames in the struck thing's space, the ground's in the world).
    virtual void send_create_missile(const Missile& missile) = 0;
    virtual void send_missile_removed(int missile) = 0;
    virtual void send_missile_stuck_in_ground(int missile, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_object(int missile, int object, const qorFrame& frame) = 0;
    virtual void send_missile_stuck_in_shield(int missile, int agent, const qorFrame& frame) = 0;
    // Client prediction, from the update of the player's agent (or its horse): stores the frame time
    // in the prediction ring and, on a client running ahead of its host, scales it.
    virtual void predict_frame_time(float& prediction_dt) = 0;
    // A host's replicated float of an agent (field index of the agents' replication table).
    virtual void replicate_agent_float(int agent, int field, float value) = 0;
    // A host's messages about an agent's movement to every player: a jump, a kick, the start of a fall
    // (hard: a soldier's drop above 1.5 m), and a rider getting on or off a horse (the rider's horse,
    // then the horse's rider).
    virtual void send_jump(Agent& agent) = 0;
    virtual void send_kick(Agent& agent) = 0;
    virtual void send_fall(Agent& agent, bool hard) = 0;
    virtual void send_rider_link(Agent& rider, Agent& horse) = 0;
    // A host's position replication: one cell step on an axis (0 x, 1 y, 2 z) of +1 or -1, and the
    // offset of the position in its 20 m cell.
    virtual void send_cell_step(Agent& agent, int axis, int step) = 0;
    virtual void set_position_offset(Agent& agent, const qorVector& offset) = 0;
    // A player slot's troop and face code; false for a slot without a player (nothing is changed).
    virtual bool player_face(int player_slot, int& troop, Face_code& face) = 0;
};
