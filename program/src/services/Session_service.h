// The multiplayer session as the libraries below it read and keep it: the network role, the lock the
// network threads share, the player slots and their agents, the host's combat speed, its spawn pass and
// its next mission, and the server options the combat rules read. The multiplayer library answers;
// without a session a query answers as a session without players would and a slot's agent goes nowhere.
#pragma once

#include <cstdint>
#include <string>

struct Face_code;
struct qorVector;

class Session_service {
  public:
    virtual ~Session_service() = default;
    virtual int network_role() = 0; // 0 single player, 1 client, 2 and 3 host
    virtual void lock_network() = 0;
    virtual void unlock_network() = 0;
    virtual bool is_player_active(int player) = 0; // player slot in state 2 (connected)
    // A player slot's name (empty when not in use).
    virtual std::string player_name(int player) = 0;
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
    // A player slot's troop and face code; false for a slot without a player (nothing is changed).
    virtual bool player_face(int player_slot, int& troop, Face_code& face) = 0;
    // The team (0 or 1) of a player slot; anything else for none.
    virtual int player_team(int slot) = 0;
    // A player slot takes the agent made for it (-1: the slot loses its agent); a slot not in the
    // session's range is left alone.
    virtual void set_player_slot_agent(int slot, int agent) = 0;
    // A removed agent leaves the slot it was the agent of; player -1 (agent -1) empties every active slot.
    virtual void release_player_slot_agent(int player, int agent) = 0;
    // A host's frame spawns the agents that its players asked for.
    virtual void server_spawn_pass() = 0;
    // The host prepares the session's next map (reinforcements wait meanwhile).
    virtual bool map_change_pending() = 0;
    // The server options of the combat rules: allies may hurt each other (and with players' melee
    // blows), the percentages of an ally's blow that the ally and the attacker take.
    virtual bool friendly_fire() = 0;
    virtual bool melee_friendly_fire() = 0;
    virtual int ally_damage_percent() = 0;
    virtual int attacker_damage_percent() = 0;
    // The ping of the player whose agent this is, in seconds (0 for an agent no player has).
    virtual float player_ping_seconds(int agent) = 0;
    // The player slot this program plays (-1 none).
    virtual int local_player_slot() = 0;
    // The word of the map being played, which seeds a multiplayer battle's terrain (0 without a session).
    virtual std::int32_t map_seed_word() = 0;
};
