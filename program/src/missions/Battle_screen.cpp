/*
 * Keeps the state of the battle screen between frames and answers the questions its frame asks:
 * how much time passes, how far a use has got, and whether the player may leave. Two records hold
 * that state. The Battle_screen is registered through a pointer and falls back to a built-in one,
 * while the Battle_screen_globals belong to the running mission. The frame functions read the
 * mission's timers and write results back into the mission and its globals, so calling them has
 * side effects.
 */
#include "program/src/missions/Battle_screen.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Game.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Program_context.h"

#include <algorithm>
#include <cmath>

namespace {

Battle_screen default_screen;
Battle_screen* registered_screen = nullptr;

constexpr float slow_motion_factor = 0.2f;
constexpr float retreat_blocking_distance = 8.0f;

} // namespace

Battle_screen_globals& battle_screen_globals() {
    if (Mission* mission = running_mission()) return mission->screen_globals;
    // Without a battle the answer is the defaults; what is written there is gone at the next call.
    thread_local Battle_screen_globals idle;
    idle = Battle_screen_globals{};
    return idle;
}

Battle_screen& current_battle_screen() {
    return registered_screen ? *registered_screen : default_screen;
}

// Only the pointer is kept, so the screen must stay alive while registered. Passing null brings
// back the built-in record.
void set_current_battle_screen(Battle_screen* screen) {
    registered_screen = screen;
}

void Battle_screen::reset_camera_and_input(float zoom_distance) {
    field_of_view = 75.0f;
    character_changed = 0;
    tracked_point = {0.0f, 0.0f, 10.0f, 0.0f};
    view_outfit = 0;
    yaw = 0.0f;
    pitch = -0.2f;
    saved_yaw = 0.0f;
    saved_pitch = -0.2f;
    yaw_velocity = pitch_velocity = 0.0f;
    spectator_mode = followed_agent = last_followed_agent = requested_agent = -1;
    order_menu = -2;
    selected_label = -1;
    order_refresh = 0;
    controller_selection = -1;
    camera_distance = zoom_distance;
    hide_highlights = 0;
    smoothed_head_point = {-1000000.0f, -1000000.0f, -1000000.0f, 0.0f};
    free_camera_velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    smooth_camera = 0;
    order_key = 0;
    order_key_held_long = 0;
    // The entity is not owned, so this only forgets it and frees nothing.
    flag_entity = nullptr;
    edited = 0;
    edit_flags[0] = edit_flags[1] = 0;
}

void Battle_screen::reset_for_build() {
    // Started in the past, so that the first frame refreshes the prompt.
    prompt_timer.reset(100.0f);
    prompt_kind = prompt_none;
    prompt_target = -1;
    prompt_available = 0;
    leave_area_answer = -1;
    edit_mode = 0;
    hovered_object = -1;
    labels_dirty = 0;
    manipulating = 0;
    // Every battle starts outside edit mode.
    if (current_game) current_game->edit_mode_on = 0;
}

void start_order_flag_placement() {
    // Without a shown order panel nothing changes, so an earlier placement state stays as it was.
    if (!program_context().game_windows().order_panel_shown()) return;
    Battle_screen& screen = current_battle_screen();
    screen.order_flag_state = -2;
    screen.chosen_order = -1;
    screen.order_flag_shown = 1;
}

// Blends linearly while a transition runs: from 1.0 to 0.2 over 4 s, 1 s in gives t = 0.25 and
// 0.75 * 1.0 + 0.25 * 0.2 = 0.8. time_speed keeps the starting value until t reaches 1. That call
// stores the target and zeroes the duration, which also keeps later calls from dividing by it.
float Mission::current_time_speed() {
    if (time_speed_duration > 0.0f) {
        const float t = time_speed_timer.get_elapsed_time() / time_speed_duration;
        if (t < 1.0f) return (1.0f - t) * time_speed + t * time_speed_target;
        time_speed = time_speed_target;
        time_speed_duration = 0.0f;
    }
    return time_speed;
}

// The battle screen's name for the scripted mission colour: one colour, which scripts set and blend.
std::uint32_t Mission::get_screen_color() {
    return get_mission_colour();
}

float scale_battle_frame_time(Mission& mission, float dt) {
    Battle_screen_globals& g = mission.screen_globals;
    // The game stands still while the next round's scene is pending.
    if (mission.is_multiplayer) g.paused = g.scene_change_pending;
    // A pause wins over slow motion. In slow motion a dt of 0.02 becomes 0.004, and a time speed
    // of 0.5 then makes it 0.002.
    if (g.paused)
        dt = 0.0f;
    else if (g.slow_motion)
        dt *= slow_motion_factor;
    // Called even when dt is already 0, so a transition that has run out is still closed during a
    // pause.
    if (!mission.is_multiplayer) dt *= mission.current_time_speed();
    return dt;
}

void update_use_progress(Mission& mission) {
    Battle_screen_globals& g = mission.screen_globals;
    if (Agent* agent = mission.agent_at(mission.player_agent)) {
        const int object = agent->get_used_mission_object();
        const Mission_object_record* record =
            mission.mission_objects.is_valid(object) ? mission.mission_objects.record_at(object) : nullptr;
        // The use timer counts up from a negative value, and 0 marks the end of the use.
        const float elapsed = agent->use_timer.get_elapsed_time();
        if (record && record->sub_kind_id >= 0 && record->sub_kind_id < scene_prop_kind_count &&
            elapsed <= 0.0f) {
            const float use_time =
                scene_prop_kinds[record->sub_kind_id].get_use_time(agent->use_time_multiplier);
            if (use_time > 0.0f && elapsed > -use_time) {
                // Whole seconds of use time, as the bar counts them; below a second that would be 0, so
                // the use time itself divides.
                float whole = std::trunc(use_time);
                if (whole <= 0.0f) whole = use_time;
                // With a use time of 3.5 s, whole is 3, so elapsed -1.5 gives 0.5. The value stays
                // below 0 until elapsed reaches -3.
                mission.use_progress = (elapsed + whole) / whole;
            }
        }
        // The bar was shown, so the timer has just passed 0: the use is complete.
        if (record && elapsed > 0.0f && mission.use_progress >= 0.0f) {
            // Setting the progress to -1 makes the completion fire once: the timer goes on past 0,
            // but the test above then fails.
            g.object_used = object;
            mission.use_progress = -1.0f;
            agent->use_timer.reset(0.0f);
        }
    }
    // Stands outside the agent check, so the display also goes out when the player has no agent.
    if (mission.prop_health_timer.get_elapsed_time() > 0.0f && mission.prop_health_fraction >= 0.0f)
        mission.prop_health_fraction = -1.0f;
}

Leave_area decide_leave_area(const Mission& mission) {
    if ((mission.mission_flags & 0x1) != 0 || !mission.template_has_flag_2() || mission.result > 0)
        return Leave_area::leave;
    const Agent* player = mission.agent_at(mission.player_agent);
    // Without a player agent there is no position to measure enemies from.
    if (!player) return Leave_area::ask;
    // next_used advances id itself, passing over unused slots.
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& other = *mission.agents.record_at(id);
        if (id == mission.player_agent || other.life_state != life_alive || other.is_horse_agent()) continue;
        if (!player->is_enemy_of(other)) continue;
        const float dx = other.position.x - player->position.x, dy = other.position.y - player->position.y,
                    dz = other.position.z - player->position.z;
        // Height counts too: offsets of 4, 4 and 7 give a distance of 9, which does not refuse,
        // though the enemy is under 6 m away on the map. Exactly 8 refuses, and the first such
        // enemy ends the search.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= retreat_blocking_distance) return Leave_area::refuse;
    }
    return Leave_area::ask;
}
