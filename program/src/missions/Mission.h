// The battle state: one Mission for the program's run, cleared and reset between missions, never
// reallocated. The part agents and combat work on is its Battle_context; the rest (entry points,
// teams and relations, the set-up of the running mission) is its own.
#pragma once

#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class Key_bindings;
class qorInput_manager;
class qorEntity;
class qorMeta_mesh;

constexpr int mission_entry_count = 128;
constexpr int mission_team_count = 251;
constexpr int mission_relation_team_count = 8;
constexpr int mission_side_party_limit = 128;
constexpr int mission_spawn_record_limit = 128;
constexpr int player_inventory_copy_size = 96;
constexpr int player_equipment_copy_size = 10;
// start_mission_by_type chooses among at most this many templates of one type.
constexpr int mission_template_candidate_limit = 32;

// Where agents of one entry point are put (the current frame) and how many went there.
struct Entry_record {
    qorFrame placed;
    qorFrame current;
    qorFrame base;
    qorFrame previous;
    std::int32_t rank_count = 0;
    std::int32_t spawn_count = 0;
    qorTimer timer{mission_clock};
    std::int32_t word = 0;
    float spacing = 6.0f;
    std::uint8_t is_default = 0;
    const void* ground_face = nullptr;
};

// One single-player team's relation (1 allied, 0 neutral, -1 hostile) to each of the 8 teams.
struct Team_relation_override {
    std::int32_t team = 0;
    std::int32_t relation = 0;
};

struct Team_relation {
    std::int32_t team = 0;
    std::int32_t relation[mission_relation_team_count] = {};
    std::vector<Team_relation_override> overrides;

    // Allied with itself, hostile to the others; team 7 is neutral both ways.
    void reset(int own_team);
};

// What the mission asks of the campaign and the network; empty entries do nothing.
struct Mission_hooks {
    // Appends a party and every party attached to it, recursively, while count is below limit.
    void (*collect_party_tree)(int party, std::int32_t* list, std::int32_t& count, int limit) = nullptr;
    int (*player_party)() = nullptr; // -1 none
    // The player troop's inventory and equipment, for templates that mirror the player's items.
    const Item* (*player_inventory)() = nullptr;
    const Item* (*player_equipment)() = nullptr;
    // A server's removal messages to its clients.
    void (*send_remove_agent)(int agent) = nullptr;
    void (*send_remove_mission_object)(int object) = nullptr;
    // The replicated fields of a removed agent start over.
    void (*reset_replicated_agent)(int agent) = nullptr;
    // A player slot forgets the agent when it is that slot's; -1 for every active slot.
    void (*release_player_slot_agent)(int player, int agent) = nullptr;
    // Hands a dead agent's entity to the corpse handling.
    void (*add_corpse)(qorEntity* entity) = nullptr;
};
extern Mission_hooks mission_hooks;

// The set-up of a battle that start takes from the encounter.
struct Battle_setup {
    std::int32_t battle_advantage = 0;
    std::int32_t parties[2] = {-1, -1}; // side 0 and side 1, -1 none
    std::int32_t attacker_side = 0;
    std::int32_t player_side_code = 0;
};

class Mission : public Battle_context {
  public:
    Mission();
    ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    std::int32_t progress_code = 0;
    std::vector<Missile> flying_missiles;
    std::vector<std::int32_t> attached_meta_mesh_objects; // parallel to attached_meta_meshes
    std::vector<qorMeta_mesh*> attached_meta_meshes;
    Item player_inventory_copy[player_inventory_copy_size];
    Item player_equipment_copy[player_equipment_copy_size];
    std::uint8_t player_agent_spawned = 0;
    float script_value = 0.0f;
    Entry_record entry_points[mission_entry_count];
    std::vector<Team> teams = std::vector<Team>(mission_team_count);
    Team_relation team_relations[mission_relation_team_count];
    qorTimer division_timer{mission_clock};
    std::int32_t template_index = 0;
    std::int32_t site = 0;
    std::int32_t player_entry = 0;
    std::uint8_t ai_charge_option = 1;
    std::int32_t side_parties[2][mission_side_party_limit] = {};
    std::int32_t side_party_count[2] = {};
    std::int32_t attacker_side = 0;
    std::int32_t player_side_code = 0;
    std::int32_t team_counts[8][6] = {};
    float team_counts_changed = 0.0f;
    qorTimer countdown_timer{mission_clock};
    std::uint8_t countdown_armed = 0;
    qorTimer round_timer{mission_clock};
    std::int32_t battle_advantage = 0;
    float scene_min_x = 0.0f;
    float scene_min_y = 0.0f;
    float scene_max_x = 0.0f;
    float scene_max_y = 0.0f;
    std::int32_t frame_count = 0;
    qorVector camera_point{10.0f, 10.0f, 10.0f, 0.0f};
    float river_phase = 0.0f;
    std::uint8_t announce_reinforcements = 0;
    std::uint8_t announce_new_enemies = 0;
    float scripted_camera_fov = 75.0f;
    std::uint8_t spawn_exhausted[mission_spawn_record_limit] = {};
    std::uint8_t reset_happened = 0;
    std::int64_t previous_mission_time = 0;
    std::vector<qorEntity*> corpses; // oldest first
    std::int32_t key_mode = 0;

    // Back to the state between missions: the scene is destroyed, agents and missiles freed; pools
    // and the grid keep their memory.
    void clear();
    // Records the set-up of a mission and resets the per-mission state.
    void start(int template_number, int site_number, int entry, const Battle_setup& setup);
    // start with a template of the mission type (see choose_mission_template_by_type), site and
    // entry 0.
    void start_by_type(int type, const Battle_setup& setup);
    void reset_for_start();
    // Between multiplayer rounds: missiles, timed mission objects, agents and corpses go; objects
    // without a lifetime stay.
    void remove_all_agents_and_spawned_objects();
    // Frees the agent's id with its proxy and grid node; a server with notify tells its clients.
    void remove_agent(int agent, bool notify);
    void remove_mission_object(int object, bool notify);
    // Both input words of every agent in use (input lost).
    void clear_agent_controls();
    // The member count of a division of a Team record; ignored outside its divisions.
    void change_division_members(int team_record, int division, int delta);
    void reset_entry_record(int n);
    void reset_team_relations();

    void start_countdown(int seconds);
    bool is_countdown_finished() const;
    // Minimum edges inside, maximum edges outside.
    bool is_inside_scene_bounds(const qorVector& point) const;
    // Into the scene rectangle less a 15 m margin; the lower bound wins when it is narrower than 30 m.
    void clamp_to_scene_bounds(qorVector& point) const;
    bool template_has_flag_2() const;
    void clear_spawn_exhausted();
    // The last of forward, backward, left, right that went down this frame (forward first).
    void update_direction_key(const Key_bindings& bindings, const qorInput_manager& input);
};

// Index of a mission template of the type, drawn with the shared generator when several match
// (among the first 32); none is fatal.
int choose_mission_template_by_type(int type);

// The program's Mission; while set, its context is also the current battle.
Mission& current_mission();
bool has_current_mission();
void set_current_mission(Mission* mission);
// The default Mission: made at start-up, destroyed at exit.
void create_default_mission();
void destroy_default_mission();
