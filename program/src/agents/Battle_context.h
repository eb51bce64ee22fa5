// The battle state that agents, missiles and the combat code work on (the Mission derives from it and
// adds what is its own; what they ask of the Mission goes through the program context's
// Battle_mission_service).
// Agent code reaches the current battle through current_battle(); a second battle in one process (a host
// and its client in a test) is made current while its frame runs.
#pragma once

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_grid.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_environment.h"
#include "program/src/agents/Fading_out_entity.h"
#include "program/src/agents/Id_pool.h"
#include "program/src/agents/Missile.h"
#include "program/src/agents/Mission_object_record.h"
#include "qor/core/qorClock.h"
#include "qor/scene/AI_mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorMesh;
class qorMeta_mesh;
class qorScene;
struct Team;

// Largest ids a peer or a script may name: the wire carries 10 bits of agent and missile ids and 14
// bits of mission-object ids.
constexpr int agent_id_limit = 1024;
constexpr int missile_id_limit = 1024;
constexpr int mission_object_id_limit = 16384;
constexpr int fading_out_id_limit = 1 << 16;

// Player slots that keep a shared random ring.
constexpr int shared_random_ring_count = 250;

// A player slot's two cursors over the shared random table (see Ranged_weapon.cpp).
struct Shared_random_ring {
    std::int32_t base = 0;
    std::int32_t head = 0;
};

// What the AI's scans over every agent were asked for in this battle (for benchmarks): lists of the
// nearest enemies made, and shots checked for allies in their path.
struct Ai_scan_counts {
    long nearest_enemy_lists = 0;
    long ally_checks = 0;
};

// Network roles.
constexpr int role_single_player = 0;
constexpr int role_client = 1;

struct Battle_context {
    Battle_context();
    ~Battle_context();
    Battle_context(const Battle_context&) = delete;
    Battle_context& operator=(const Battle_context&) = delete;

    Id_pool<Agent> agents{agent_id_limit};
    Id_pool<Missile> missiles{missile_id_limit};
    Id_pool<Mission_object_record> mission_objects{mission_object_id_limit};
    Id_pool<Fading_out_entity> fading_out_entities{fading_out_id_limit};
    Agent_grid agent_grid;
    Agent_scan_table scan_table; // answers for the records while the agent loop runs
    qorScene* scene = nullptr;   // not owned; none while no scene is set up
    std::int32_t player_agent = -1;
    std::int32_t player_horse = -1;
    std::int32_t mission_flags = 0; // 0x1 no kills, 0x100 no hit effects, 0x10000 mirrored items
    std::uint8_t is_multiplayer = 0;
    // A client replays its own agent's movement; the host's positions of it are not applied.
    std::uint8_t client_prediction = 1;
    // The playable rectangle: minimum edges inside, maximum edges outside.
    float playable_min_x = 0.0f;
    float playable_min_y = 0.0f;
    float playable_max_x = 0.0f;
    float playable_max_y = 0.0f;
    // The edge rectangle: the scene's outer edges, which fleeing agents and riderless horses run to.
    float scene_min_x = 0.0f;
    float scene_min_y = 0.0f;
    float scene_max_x = 0.0f;
    float scene_max_y = 0.0f;
    std::uint8_t conversation_running = 0;  // the AI engages nobody while it is set
    std::int32_t conversation_partner = -1; // the agent the conversation talks with, -1 none
    float water_level = 0.0f;
    // The time of day, weather and fog: rain slows launchers, blows, soldiers and horses; fog widens
    // an AI archer's aim.
    Battle_environment environment;
    bool raining() const { return environment.rain_kind == rain_kind_rain; }
    qorTimer start_timer{mission_clock}; // the AI runs once it reads 0 or more
    float use_progress = -1.0f;          // of the battle screen; -1 none
    float dead_body_display_time = 0.0f; // multiplayer: how long a dead agent is still shown
    // The Team records (0-7 in single player, 0-250 in multiplayer), owned by the Mission.
    Team* team_records = nullptr;
    std::int32_t team_record_count = 0;
    // The relation of team own to team other (both 0-7): -1 enemies, 1 allies, 0 neutral; the
    // Mission's table answers. Without it every team is neutral.
    std::int32_t (*team_relation)(const Battle_context& battle, int own, int other) = nullptr;
    std::uint8_t mute_step_sounds = 0;
    std::uint8_t scene_indoor = 0;      // the current scene's flag 0x1: steps on floors
    std::uint8_t first_person_view = 0; // the player's camera sits in its agent's head
    qorTimer formation_timer{mission_clock};
    // Set by the mission input: the camera frame, the direction keys' value (0 up, 1 down, 2 left,
    // 3 right, -1 none) and the session's restriction of automatic blocking.
    qorFrame camera_frame;
    // Where the battle's sounds are heard: set with the camera, 0.4 m behind it.
    qorVector sound_listener_point;
    // The listener as a point (w 0), as the hit and missile sounds measure from it.
    qorVector listener_position() const {
        qorVector at = sound_listener_point;
        at.w = 0.0f;
        return at;
    }
    std::int32_t input_direction = -1;
    std::uint8_t auto_block_restricted = 0;
    std::uint8_t ally_damage_blocked = 0; // multiplayer: allies' blows hurt nobody
    // Props struck: repeated strikes in quick succession do less (the timer runs below 0 while they
    // do); the battle screen shows the last struck prop's health fraction (below 0 hidden) on its timer.
    qorTimer prop_damage_timer{mission_clock};
    float prop_health_fraction = -1.0f;
    qorTimer prop_health_timer{mission_clock};
    // The navigation mesh of the battle's scene, and the meshes that show it: "AI_vertex_mesh",
    // "AI_edge_mesh" and "AI_face_mesh" (made by rebuild_ai_debug_meshes).
    AI_mesh ai_mesh;
    std::unique_ptr<qorMesh> ai_debug_meshes[3];
    // Where the chased agent of the latest path build stood (chasers keep paths while it is near).
    qorVector last_path_goal_agent_position;

    // Missiles a client shows before its host confirms them, oldest first.
    std::vector<Missile> flying_missiles;
    // Mission objects holding stuck missiles and the stuck missiles' meshes they were given.
    std::vector<std::int32_t> attached_meta_mesh_objects; // parallel to attached_meta_meshes
    std::vector<qorMeta_mesh*> attached_meta_meshes;
    // The player's agent may not ready a shot while this reads below 0; a client's own loaded shot
    // restarts the player-shot timer.
    qorTimer shot_lock_timer{mission_clock};
    qorTimer player_shot_timer{mission_clock};
    Shared_random_ring shared_random_rings[shared_random_ring_count];
    // The last mission frame's time (0 when its clock did not move), which the ranged aim steps by.
    float mission_frame_time = 0.0f;
    mutable Ai_scan_counts ai_scan_counts; // counted by readers of the battle too

    // Missiles; see program/src/combat/Missile_shots.cpp. Both answer the missile id (-1 none).
    int shoot_missile(bool predicted, const qorVector& position, const qorVector& direction,
                      const Item& launcher, const Item& ammo, int shooter);
    int add_missile(bool predicted, const qorVector& position, const qorVector& direction,
                    const qorVector& aim_direction, const Item& launcher, const Item& ammo, int shooter,
                    float speed, int id);

    // The agent of an id from outside (scripts, messages): null unless in use.
    Agent* agent_at(int id) const { return agents.is_valid(id) ? agents.record_at(id) : nullptr; }

    // The module's mission template the battle runs, and its flags 0x2 (a field battle: the player
    // fights armed, horses are fair game) and 0x1 (no blood); both false without such a template.
    std::int32_t template_index = 0;
    bool template_has_flag_2() const;
    bool template_has_flag_1() const;
};

// The current battle; the program's Mission installs its own at start-up. Never null once set.
Battle_context& current_battle();
void set_current_battle(Battle_context* battle);
bool has_current_battle();
// Moves a point onto the ground of the current battle's scene; left where it is without a scene or
// off its ground.
void snap_to_battle_ground(qorVector& point);
// Checks the current battle's mission template triggers of an event (trigger parameters already set);
// nothing without a battle or a template.
void check_mission_triggers(int event);

// The shell's network role: 0 single player, 1 client, 2 and 3 host; 0 while none is wired.
int current_network_role();
inline bool is_host_role(int role) {
    return role == 2 || role == 3;
}
