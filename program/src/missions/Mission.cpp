#include "program/src/missions/Mission.h"

#include "program/src/data/Mission_template.h"
#include "program/src/shell/Key_bindings.h"
#include "qor/core/qorError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int neutral_team = 7;

} // namespace

void Team_relation::reset(int own_team) {
    team = own_team;
    for (int other = 0; other < mission_relation_team_count; ++other) {
        if (own_team == neutral_team || other == neutral_team)
            relation[other] = 0;
        else
            relation[other] = other == own_team ? 1 : -1;
    }
    overrides.clear();
}

Mission::Mission() {
    agent_grid.init(1.5f, 8, 8);
    reset_team_relations();
    clear();
}

Mission::~Mission() {
    clear();
    agent_grid.destroy();
}

void Mission::clear() {
    progress_code = 0;
    ai_charge_option = 1;
    river_phase = 0.0f;
    player_agent = -1;
    player_horse = -1;
    player_agent_spawned = 0;
    camera_point = {10.0f, 10.0f, 10.0f, 0.0f};
    is_multiplayer = 0;
    scripted_camera_fov = 75.0f;
    agent_grid.clear();
    key_mode = 0;
    reset_happened = 0;
    script_value = 0.0f;
}

void Mission::reset_entry_record(int n) {
    if (n < 0 || n >= mission_entry_count) return;
    Entry_record& entry = entry_points[n];
    entry.current = entry.base;
    entry.previous = entry.base;
    entry.rank_count = 0;
    entry.spawn_count = 0;
    entry.ground_face = nullptr;
}

void Mission::reset_team_relations() {
    for (int team = 0; team < mission_relation_team_count; ++team)
        team_relations[team].reset(team);
}

void Mission::start_countdown(int seconds) {
    countdown_armed = 1;
    countdown_timer.start = Clocks[countdown_timer.clock_index] + static_cast<std::int64_t>(seconds) * 100000;
}

bool Mission::is_countdown_finished() const {
    return countdown_armed && countdown_timer.get_elapsed_time() >= 0.0f;
}

bool Mission::is_inside_scene_bounds(const qorVector& point) const {
    return scene_min_x <= point.x && point.x < scene_max_x && scene_min_y <= point.y && point.y < scene_max_y;
}

void Mission::clamp_to_scene_bounds(qorVector& point) const {
    constexpr float margin = 15.0f;
    if (point.x < scene_min_x + margin)
        point.x = scene_min_x + margin;
    else if (point.x > scene_max_x - margin)
        point.x = scene_max_x - margin;
    if (point.y < scene_min_y + margin)
        point.y = scene_min_y + margin;
    else if (point.y > scene_max_y - margin)
        point.y = scene_max_y - margin;
}

bool Mission::template_has_flag_2() const {
    if (template_index < 0 || template_index >= mission_template_count) return false;
    return (mission_templates[template_index].flags & 0x2u) != 0;
}

void Mission::clear_spawn_exhausted() {
    std::memset(spawn_exhausted, 0, sizeof spawn_exhausted);
}

void Mission::update_direction_key(const Key_bindings& bindings, const qorInput_manager& input) {
    for (int key = 0; key < 4; ++key) {
        if (bindings.went_down(key, input)) {
            key_mode = key;
            return;
        }
    }
}

int choose_mission_template_by_type(int type) {
    int candidates[mission_template_candidate_limit];
    int count = 0;
    for (int i = 0; i < mission_template_count && count < mission_template_candidate_limit; ++i)
        if (static_cast<int>(mission_templates[i].type) == type) candidates[count++] = i;
    if (count == 0) fatal_error("Unable to find matching mission template for mission type %d.", type);
    if (count == 1) return candidates[0];
    return candidates[random_int(count)];
}
