// The running mission: its progress code, its agent and prop pools and their entities.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class Mission;
class qorEntity;
class qorMesh;
class qorMeta_mesh;
class Slot_array;
struct Equipment_choice;
struct Item;
struct qorFrame;
struct Terrain_code;

class Mission_service {
  public:
    virtual ~Mission_service() = default;
    virtual void clear_mission() = 0; // physics links, agents, player agent
    virtual int agent_count() = 0;
    virtual bool is_agent_in_use(int agent) = 0;
    // The next agent in use after `agent` (-1: the first) into `agent`, false when there is none: the
    // walk of agent_count and is_agent_in_use, which a pool can make without a call per agent.
    virtual bool next_agent_in_use(int& agent) {
        const int end = agent_count();
        for (std::int64_t id = static_cast<std::int64_t>(agent) + 1; id < end; ++id)
            if (is_agent_in_use(static_cast<int>(id))) {
                agent = static_cast<int>(id);
                return true;
            }
        agent = end;
        return false;
    }
    virtual qorVector agent_position(int agent) = 0;
    virtual int mission_object_count() = 0;
    virtual bool is_mission_object_in_use(int object) = 0;
    virtual int mission_object_kind(int object) = 0; // scene prop kind; -1 for other objects
    // The slot array of an object kept outside the Game's tables; null when it has none, and for an
    // agent or scene prop not in use (what agent_count and is_agent_in_use, mission_object_count and
    // is_mission_object_in_use refuse), which the block runner's slot statements count on.
    virtual Slot_array* object_slots(int kind, int id) = 0;
    // Event subjects: entities of a prop instance, of an agent's body (null when not in use) and of a
    // missile; the wield bone of an agent's equipment slot (-1 none); an entity's first meta mesh and mesh.
    virtual qorEntity* prop_instance_entity(int instance) = 0;
    virtual qorEntity* agent_body_entity(int agent) = 0;
    virtual qorEntity* missile_entity(int missile) = 0;
    virtual int agent_item_wield_bone(int agent, int equipment_slot) = 0;
    virtual qorMeta_mesh* entity_first_meta_mesh(qorEntity* entity) = 0;
    virtual qorMesh* entity_first_mesh(qorEntity* entity) = 0;
    // What the scripts' end-of-battle tests read: the player agent (-1 none), an agent's life state
    // (-1 for no agent), how many teams have members, whether a team hostile to the player's has
    // members, and the mission seconds since the team counts last changed.
    virtual int player_agent() = 0;
    virtual void heal_player_agent() = 0; // to its maximum health; no battle or player agent: nothing
    virtual int agent_life_state(int agent) = 0;
    virtual int teams_with_members() = 0;
    virtual bool player_enemies_remain() = 0;
    virtual float seconds_since_counts_changed() = 0;
    // What scripts ask of agents and the mission (valid agent ids): an agent's troop and horse item
    // kind (-1 for none), its skin and face seed (left as they are for no agent), the last agent in use
    // of a troop (-1 for none), the mission's scene (-1 without a mission) and its script value (null
    // without a mission).
    virtual int agent_troop(int agent) = 0;
    virtual int agent_horse_item_kind(int agent) = 0;
    virtual void agent_face(int agent, int& skin, int& face_seed) = 0;
    virtual int last_agent_of_troop(int troop) = 0;
    virtual int mission_scene() = 0;
    virtual float* mission_script_value() = 0;
    // The game around a battle and the multiplayer session beside it, as the mission reaches them.
    // Appends a party and every party attached to it, recursively, while count is below limit.
    virtual void collect_party_tree(int party, std::int32_t* list, std::int32_t& count, int limit) = 0;
    virtual int player_party() = 0; // -1 none
    // The player troop's inventory and equipment, for templates that mirror the player's items.
    virtual const Item* player_inventory() = 0;
    virtual const Item* player_equipment() = 0;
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
    // Builds a mission object's scene entity (meshes, bodies, emitters) by the creation flags.
    virtual void create_mission_object_entity(int object, int creation_flags) = 0;
    // A multiplayer player slot takes the agent made for it.
    virtual void set_player_slot_agent(int player, int agent) = 0;
    // What the multiplayer opcodes and the player's agent reach of the session's player slots: a slot's
    // agent (-1 none), the slot losing its agent, the slot taking an agent (a server also tells every
    // player), and a server's clear-mission message to every player.
    virtual int player_slot_agent(int player) = 0;
    virtual void clear_player_slot_agent(int player) = 0;
    virtual void assign_player_slot_agent(int player, int agent) = 0;
    virtual void broadcast_clear_mission() = 0;
    // The mission frame's neighbours.
    virtual void refresh_terrain() = 0;      // the ground materials for the renderer's shader quality
    virtual void server_spawn_pass() = 0;    // agents that players asked for
    virtual bool next_mission_pending() = 0; // reinforcements wait while the next mission is prepared
    virtual void update_direction_key(Mission& mission) = 0;
    virtual void client_prediction_step() = 0;
    virtual void empty_prediction_rings() = 0;
    // -1 outside edit mode; else whether the edit markers show (1) or hide (0).
    virtual int edit_marker_visibility() = 0;
    // The team (0 or 1) of a multiplayer player slot; anything else for none.
    virtual int player_slot_team(int player) = 0;
    // The scene set-up's steps that the campaign map and the battle's look decide.
    // The 16 terrain weights of the party's surroundings on the campaign map.
    virtual void compute_terrain_weights(int party, float (&weights)[16]) = 0;
    // Time of day, weather and skybox into the mission's environment.
    virtual void compute_battle_weather(Mission& mission, int party, const float (&weights)[16],
                                        int terrain) = 0;
    // The site's terrain code varied from the campaign map; may change the terrain.
    virtual void vary_terrain_code(Mission& mission, Terrain_code& code, float (&weights)[16],
                                   int& terrain) = 0;
    // Fog (the distance the set-up chose, a colour of 0 for the weather's) and the scene's lights.
    virtual void set_up_fog_and_lights(Mission& mission, float fog_distance, std::uint32_t fog_colour) = 0;
    // Precipitation, sun flare, edit cursor and overlays, crosshairs and arrows.
    virtual void create_auxiliary_entities(Mission& mission) = 0;
    // The ten items the spawn's equipment chooser gives a troop for an equipment choice (a character
    // shown outside a battle); false when there is no chooser, and the troop wears its own equipment.
    virtual bool choose_equipment(int troop, const Equipment_choice& choice, Item (&out)[10]) = 0;
};
