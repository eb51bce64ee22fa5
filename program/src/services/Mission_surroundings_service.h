// What a running mission asks of what surrounds it: the multiplayer session beside the battle (its
// player slots, its messages to the clients, its replicated fields and prediction) and the campaign
// map and game around it. Asked by program/src/missions; the program's provider answers from the
// session and the map.
#pragma once

#include <cstdint>

class Mission;
struct qorFrame;
struct Terrain_code;

class Mission_surroundings_service {
  public:
    virtual ~Mission_surroundings_service() = default;
    // A server's removal messages to its clients.
    virtual void send_remove_agent(int agent) = 0;
    virtual void send_remove_mission_object(int object) = 0;
    // The replicated fields of a removed agent start over.
    virtual void reset_replicated_agent(int agent) = 0;
    // A player slot forgets the agent when it is that slot's; -1 for every active slot.
    virtual void release_player_slot_agent(int player, int agent) = 0;
    // A server's creation messages: an agent, a mission object (parent -1 none), an object's sound.
    virtual void send_create_agent(int agent) = 0;
    virtual void send_create_mission_object(int object, int creation_flags, int parent) = 0;
    virtual void send_sound_at_position(int object, int sound, int sound_flags) = 0;
    // A host tells every client of a script's timed move (turn in degrees, 0 none), its stop and a new
    // place of a mission object.
    virtual void send_animate_mission_object(int object, const qorFrame& target, float duration,
                                             float turn) = 0;
    virtual void send_stop_mission_object(int object) = 0;
    virtual void send_mission_object_frame(int object, const qorFrame& frame) = 0;
    // A host tells the players within radius of the frame's origin of a script's particle emitter.
    virtual void send_particle_system(int kind, const qorFrame& frame, int count, float radius) = 0;
    // A multiplayer player slot takes the agent made for it.
    virtual void set_player_slot_agent(int player, int agent) = 0;
    // What the multiplayer opcodes and the player's agent reach of the session's player slots: a slot's
    // agent (-1 none), the slot losing its agent, the slot taking an agent (a server also tells every
    // player), and a server's clear-mission message to every player.
    virtual int player_slot_agent(int player) = 0;
    virtual void clear_player_slot_agent(int player) = 0;
    virtual void assign_player_slot_agent(int player, int agent) = 0;
    virtual void broadcast_clear_mission() = 0;
    // A host's frame spawns the agents that players asked for.
    virtual void server_spawn_pass() = 0;
    // Reinforcements wait while the next mission is prepared.
    virtual bool next_mission_pending() = 0;
    // A client's prediction: the frame's snapshot, and the rings emptied.
    virtual void client_prediction_step() = 0;
    virtual void empty_prediction_rings() = 0;
    // The team (0 or 1) of a multiplayer player slot; anything else for none.
    virtual int player_slot_team(int player) = 0;
};
