// The battle state: one Mission for the program's run, cleared and reset between missions, never
// reallocated. This holds the per-mission records that do not depend on the agent, missile and
// mission-object records; those pools join it as their records are built.
#pragma once

#include "program/src/agents/Agent_grid.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class Key_bindings;
class qorInput_manager;

constexpr int mission_entry_count = 128;
constexpr int mission_team_count = 251;
constexpr int mission_relation_team_count = 8;
constexpr int mission_side_party_limit = 128;
constexpr int mission_spawn_record_limit = 128;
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

class Mission {
  public:
    Mission();
    ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    std::int32_t progress_code = 0;
    std::int32_t player_agent = -1;
    std::int32_t player_horse = -1;
    std::uint8_t player_agent_spawned = 0;
    float script_value = 0.0f;
    Entry_record entry_points[mission_entry_count];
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
    std::uint8_t is_multiplayer = 0;
    qorTimer round_timer{mission_clock};
    std::int32_t battle_advantage = 0;
    std::int32_t mission_flags = 0;
    float scene_min_x = 0.0f;
    float scene_min_y = 0.0f;
    float scene_max_x = 0.0f;
    float scene_max_y = 0.0f;
    float playable_min_x = 0.0f;
    float playable_min_y = 0.0f;
    float playable_max_x = 0.0f;
    float playable_max_y = 0.0f;
    float water_level = 0.0f;
    std::int32_t frame_count = 0;
    qorVector camera_point{10.0f, 10.0f, 10.0f, 0.0f};
    float river_phase = 0.0f;
    std::uint8_t announce_reinforcements = 0;
    std::uint8_t announce_new_enemies = 0;
    float scripted_camera_fov = 75.0f;
    std::uint8_t spawn_exhausted[mission_spawn_record_limit] = {};
    std::uint8_t reset_happened = 0;
    std::int64_t previous_mission_time = 0;
    Agent_grid agent_grid;
    std::int32_t key_mode = 0;

    // Back to the state between missions; the grid keeps its node blocks.
    void clear();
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
