// What the subsystems above the shell provide to it and to each other, one struct per service, for the
// services that are not yet providers of the program context (program/src/services/Program_context.h).
// Each struct is declared here, in the lowest layer that uses it, and installed once from
// program/src/app. An empty entry means there is nothing of that kind yet, and the caller does without;
// the start-up wiring check (program/src/app) lists every empty entry that is not known to be unbuilt.
#pragma once

#include "program/src/shell/Config.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <string>

class CD3DApplication;
class qorEntity;
class qorManifold;
class qorMesh;
class qorMeta_mesh;
struct Device_settings;
struct Resource_usage;
class Slot_array;

// The UI manager and the game windows.
struct Ui_service {
    void (*show_cursor)(bool visible) = nullptr;
    bool (*device_cursor_in_use)() = nullptr;
    // Whether the current window wants the mouse cursor; false while the window stack is empty.
    bool (*window_cursor_wish)(bool& wants_cursor) = nullptr;
    void (*ui_typed_character)(int character) = nullptr; // -1 for none
    void (*ui_update_input)(float dt) = nullptr;
    void (*update_current_window)(float dt) = nullptr; // the window on top of the window stack
    void (*render_ui)() = nullptr;
    void (*delete_all_windows)() = nullptr;
    void (*delete_font)() = nullptr;
    int (*running_presentation_overlay_count)() = nullptr; // -1 when no presentation runs
    // The inventory window's item information panel for an item (kind, modifier) at a point, with its
    // further arguments.
    void (*show_item_information)(int item_kind, int modifier, float x, float y, int a, int b,
                                  int value) = nullptr;
    // With the mission window on top: whether one of its runtimes shows the presentation (0 or 1);
    // -1 when the mission window is not on top.
    int (*mission_presentation_shown)(int presentation) = nullptr;
};
extern Ui_service ui_service;

// The campaign: the game, its variables and the game scripts it answers through.
struct Campaign_service {
    void (*load_game_variables)() = nullptr;
    void (*delete_game)() = nullptr;
    std::int64_t (*skill_modifier)(int troop, int skill) = nullptr; // game script 27's value; empty: 0
    // Game scripts 21 (companion limit), 22 (prisoner limit) and 43 (upgrade experience): run with
    // the result register preset to value; true when a script ran, value then holding its answer.
    // Empty: the engine's own formula.
    bool (*party_companion_limit)(int party, std::int64_t& value) = nullptr;
    bool (*party_prisoner_limit)(int party, std::int64_t& value) = nullptr;
    bool (*upgrade_xp)(int troop, std::int64_t& value) = nullptr;
    // Experience for a troop record with its level-ups (the battle library's rules).
    void (*add_troop_experience)(int troop, int points) = nullptr;
    // The campaign map of the current game. The face under a point (-1 for none), its terrain code,
    // and the map's manifold (null before the map is built).
    int (*find_map_face)(float x, float y) = nullptr;
    int (*map_face_terrain)(int face) = nullptr;
    const qorManifold* (*map_manifold)() = nullptr;
    // A random point near (x, y) in the same map region, or on land or water (false when none).
    void (*random_point_in_region)(float x, float y, float radius, float (&out)[2]) = nullptr;
    bool (*random_point_on_terrain)(float x, float y, float radius, float (&out)[2], bool water) = nullptr;
    // New parties near a point (their id, -1 when the template does not exist), and a party moved.
    int (*spawn_party_near)(float x, float y, int template_index, float radius) = nullptr;
    int (*spawn_troop_party)(int troop, float x, float y) = nullptr;
    bool (*place_party_near)(float x, float y, int party, float radius) = nullptr;
};
extern Campaign_service campaign_service;

// Multiplayer. The network lock is the one the network threads share.
struct Network_service {
    int (*network_role)() = nullptr;    // 0 single player, 1 client, 2 and 3 host
    bool (*in_multiplayer)() = nullptr; // a role other than none: pause requests are ignored
    void (*lock_network)() = nullptr;
    void (*unlock_network)() = nullptr;
    void (*client_receive_step)() = nullptr;
    void (*game_server_callbacks)() = nullptr; // only while a game server exists
    void (*client_callbacks_and_frame)() = nullptr;
    void (*host_receive_step)() = nullptr;
    void (*host_resend_step)() = nullptr;
    void (*process_server_list_replies)() = nullptr;
    // Kick every queued player slot in use, or drop them (as host, or as client), emptying the queue.
    void (*kick_queued_players)() = nullptr;
    void (*host_drop_queued_players)() = nullptr;
    void (*host_write_replication)() = nullptr;
    void (*host_send_packets)() = nullptr;
    void (*client_drop_queued_players)() = nullptr;
    void (*client_send_packets)() = nullptr;
    void (*network_per_second_tasks)() = nullptr;
    void (*adjust_ping_graph_scale)(float change) = nullptr;
    void (*add_ping_sample)() = nullptr;     // the local player's latest ping, then the graph is redrawn
    void (*stop_network_thread)() = nullptr; // told to stop, waited for at most 2000 ms
    void (*shutdown_sockets)() = nullptr;
    bool (*is_player_active)(int player) = nullptr; // player slot in state 2 (connected)
    bool (*is_team_record_active)(int team_record) = nullptr;
    // The local player's four face keys; false when the session has no local player.
    bool (*local_player_face_keys)(std::uint64_t (&keys)[4]) = nullptr;
    // Session texts for scripts: a player slot's name (empty when not in use), the password joining
    // players must give (empty for none; never to be logged), the server name and the welcome text.
    std::string (*player_name)(int player) = nullptr;
    std::string (*server_password)() = nullptr;
    std::string (*server_name)() = nullptr;
    std::string (*welcome_text)() = nullptr;
    // The multiplayer battle starts (server and client screens): the host's session (false: no
    // socket), its master-server state, the server's announcement of a map, and the session's next
    // map made the current one (its map word set first when one is given), giving the map and its type.
    bool (*start_hosting)() = nullptr;
    void (*reset_master_state)() = nullptr;
    bool (*map_change_pending)() = nullptr;
    void (*adopt_next_map)(const std::int32_t* map_word, int& map, int& map_type) = nullptr;
    // A script's next mission (scene and template checked): the session's set-up words, its pending
    // flag raised and, on a server, its seed drawn.
    void (*set_next_mission)(int mission_template, int scene, std::int32_t value) = nullptr;
};
extern Network_service network_service;

// The running mission: its progress code, its agent and prop pools and their entities.
struct Mission_service {
    void (*set_progress_code)(int code) = nullptr; // into the mission
    void (*clear_mission)() = nullptr;             // physics links, agents, player agent
    void (*delete_mission)() = nullptr;
    int (*agent_count)() = nullptr;
    bool (*is_agent_in_use)(int agent) = nullptr;
    qorVector (*agent_position)(int agent) = nullptr;
    int (*mission_object_count)() = nullptr;
    bool (*is_mission_object_in_use)(int object) = nullptr;
    int (*mission_object_kind)(int object) = nullptr; // scene prop kind
    // The slot array of an object kept outside the Game's tables; null when it has none, and for an
    // agent or scene prop not in use (what agent_count and is_agent_in_use, mission_object_count and
    // is_mission_object_in_use refuse), which the block runner's slot statements count on.
    Slot_array* (*object_slots)(int kind, int id) = nullptr;
    // Event subjects: entities of a prop instance, of an agent's body (null when not in use) and of a
    // missile; the wield bone of an agent's equipment slot (-1 none); an entity's first meta mesh and mesh.
    qorEntity* (*prop_instance_entity)(int instance) = nullptr;
    qorEntity* (*agent_body_entity)(int agent) = nullptr;
    qorEntity* (*missile_entity)(int missile) = nullptr;
    int (*agent_item_wield_bone)(int agent, int equipment_slot) = nullptr;
    qorMeta_mesh* (*entity_first_meta_mesh)(qorEntity* entity) = nullptr;
    qorMesh* (*entity_first_mesh)(qorEntity* entity) = nullptr;
    // What the scripts' end-of-battle tests read: the player agent (-1 none), an agent's life state
    // (-1 for no agent), how many teams have members, whether a team hostile to the player's has
    // members, and the mission seconds since the team counts last changed.
    int (*player_agent)() = nullptr;
    int (*agent_life_state)(int agent) = nullptr;
    int (*teams_with_members)() = nullptr;
    bool (*player_enemies_remain)() = nullptr;
    float (*seconds_since_counts_changed)() = nullptr;
    // What scripts ask of agents and the mission (valid agent ids): an agent's troop and horse item
    // kind (-1 for none), its skin and face seed, the last agent in use of a troop (-1 for none), the
    // mission's scene (-1 without a mission) and its script value (null without a mission).
    int (*agent_troop)(int agent) = nullptr;
    int (*agent_horse_item_kind)(int agent) = nullptr;
    void (*agent_face)(int agent, int& skin, int& face_seed) = nullptr;
    int (*last_agent_of_troop)(int troop) = nullptr;
    int (*mission_scene)() = nullptr;
    float* (*mission_script_value)() = nullptr;
};
extern Mission_service mission_service;

// The graphics manager, its device state and effects.
struct Graphics_service {
    bool (*device_state_ready)() = nullptr;         // the device state has been set up for the device
    void (*clear_device_state)() = nullptr;         // the device state lets go of a released device
    bool (*draw_frame)() = nullptr;                 // the graphics manager's frame; true when it drew
    void (*check_widescreen)() = nullptr;           //
    bool (*renderer_uses_depth_or_hdr)() = nullptr; // reset without multisampling then
    void (*effects_device_lost)() = nullptr;        // the three effects before a reset ...
    void (*effects_device_reset)() = nullptr;       // ... and after it
    int (*init_main_effect)() = nullptr;            // negative on failure
    void (*load_effects)() = nullptr;
    void (*clear_render_contexts)() = nullptr;
    void (*queue_load_effects)() = nullptr;
    void (*load_skyboxes)() = nullptr;
    // What the frame's lists would draw (main thread, after the frame step): an equal value draws an
    // equal picture. Unset, every frame is drawn.
    std::uint64_t (*frame_signature)() = nullptr;
};
extern Graphics_service graphics_service;

// The resource manager: render targets, device objects, packs and the texture loader thread.
struct Resource_service {
    void (*destroy_unused_render_targets)() = nullptr;
    void (*release_device_objects)() = nullptr; // graphics manager, device state, render targets
    void (*queue_rebind_techniques)() = nullptr;
    void (*resource_usage)(Resource_usage& usage) = nullptr; // also logs the render-target usage
    // The texture loader thread: started (false when it could not be), stopped, its queues freed at exit.
    bool (*start_texture_loader)() = nullptr;
    void (*stop_texture_loader)() = nullptr;
    void (*release_texture_loader_queues)() = nullptr;
    // What module.ini asks: a pack from "CommonRes/" or the module's "Resource/", a shader flag (false
    // for no such shader), and the mesh set-up once every pack is in.
    void (*load_resource_file)(const char* name, bool from_module) = nullptr;
    bool (*set_shader_flag)(const char* shader, std::uint32_t flag) = nullptr;
    void (*finish_mesh_loading)() = nullptr;
};
extern Resource_service resource_service;

// Every service above back to empty, with the message log and the application globals' hooks, and the
// program context's null providers back (tests).
void reset_program_services();
