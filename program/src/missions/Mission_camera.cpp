// What scripts set of a mission's look and pace, read back as it stands now: the scripted camera, a
// faded colour and value, and the teams' strength against the size of the battle.
#include "program/src/agents/Agent.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include "qor/core/qorMath.h"
#include "qor/core/qorFrame_blend.h"

#include <cmath>
#include <cstdint>

namespace {

// How far a fade of that duration has come (1 or more: done).
float fade_progress(const qorTimer& timer, float duration) {
    // The division needs a positive duration, so each caller turns zero or less away first.
    return timer.get_elapsed_time() / duration;
}

// With t from 0 to 1 the result runs from start to target; t is not clamped here, so callers hand
// over the target themselves once t reaches 1.
float blend(float start, float target, float t) {
    return start * (1.0f - t) + target * t;
}

// The camera's sweep: slow at both ends, sharper for a larger ease.
float ease(float t, std::int32_t sharpness) {
    // An arctangent curve rescaled so that t of 0, 0.5 and 1 give 0, 0.5 and 1. With sharpness 1,
    // k is about 3.14 and t = 0.25 gives about 0.17, well behind a linear move. Sharpness 0 would
    // divide zero by zero, so get_camera_frame eases only from 1 up.
    const float k = 3.1415927f * static_cast<float>(sharpness);
    const float top = static_cast<float>(std::atan(static_cast<double>(k * (t - 0.5f))));
    const float bottom = static_cast<float>(std::atan(static_cast<double>(k / 2.0f)));
    return top / (2.0f * bottom) + 0.5f;
}

float linear_fade(float start, float target, float duration, const qorTimer& timer) {
    // A duration of zero or less means no fade is running and start is the value itself; setters
    // rely on this when they zero the duration.
    if (duration <= 0.0f) return start;
    const float t = fade_progress(timer, duration);
    return t >= 1.0f ? target : blend(start, target, t);
}

} // namespace

qorFrame Mission::get_camera_frame() const {
    // A follow value of zero or more pins the camera to the start frame even while a duration is
    // set.
    if (camera_follow_value >= 0 || camera_duration <= 0.0f) return camera_start_frame;
    float t = fade_progress(camera_timer, camera_duration);
    if (camera_ease >= 1) t = ease(t, camera_ease);
    return t >= 1.0f ? camera_target_frame : blend_frames(camera_start_frame, camera_target_frame, t);
}

void Mission::update_agent_detail(const qorVector& camera_point, float zoom_factor) {
    // Detail grows with the mean of screen width and height: 1920 by 1080 gives 1500 / 1150, about
    // 1.3.
    const float s = static_cast<float>(UI_manager.screen_width + UI_manager.screen_height) / 2.0f / 1150.0f;
    if (scene) scene->character_detail_factor = (config.character_detail * 0.5f + 0.75f) * s * zoom_factor;
    float base = s * config.character_shadow_detail;
    int in_use = 0;
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        ++in_use;
    // The crowd check runs only above 60 agents in use, and that count includes those without a
    // body entity.
    if (in_use > 60) {
        int near = 0;
        for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
            const Agent& agent = *agents.record_at(id);
            if (!agent.body_entity) continue;
            const qorVector p = agent.body_entity->get_position();
            const float dx = p.x - camera_point.x, dy = p.y - camera_point.y;
            // 225 is 15 squared, and only x and y are compared, so height does not matter.
            if (dx * dx + dy * dy < 225.0f) ++near;
        }
        if (near >= 25)
            base *= 0.6f;
        else if (near >= 9)
            base *= 1.0f - static_cast<float>(near - 8) * 0.4f / 16.0f;
    }
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        if (!agent.body_entity) continue;
        // The player's own agent and those tied to it as horse or rider keep full detail at any
        // distance. The test for a negative player_agent stops an agent with no horse or rider
        // from matching an absent player.
        const bool player =
            id == player_agent ||
            (player_agent >= 0 && (agent.horse_id == player_agent || agent.rider_id == player_agent));
        if (player) {
            agent.body_entity->set_lod_value(1.0f);
            continue;
        }
        const float d2 = agent.body_entity->get_position().subtract(camera_point).length_squared();
        // Detail falls with the square of the distance beyond 3.5 units (12.25 is 3.5 squared): at
        // 7 units it is a quarter of base. The max keeps closer agents at base and avoids dividing
        // by zero.
        agent.body_entity->set_lod_value(base * 12.25f / std::max(d2, 12.25f));
    }
}

void Mission::set_camera_frame(const qorFrame& frame, float zoom) {
    camera_frame = frame;
    update_agent_detail(frame.o, zoom);
    if (scene) scene->camera_position = frame.o;
    qorFrame listener = frame;
    // The listener sits 0.4 units back from the camera along its z axis, with the same
    // orientation.
    listener.o = frame.o.subtract(frame.z_axis.scaled(0.4f));
    sound_listener_point = listener.o;
    sound_manager.set_listener(listener);
    // The sky is drawn around the viewer: the dome, a few hundred metres wide, never falls behind it
    // and stays inside the far plane.
    if (sky_entity) {
        // Only the origin is replaced, so the sky keeps its own rotation.
        qorFrame sky = sky_entity->frame;
        sky.o = {frame.o.x, frame.o.y, frame.o.z, 1.0f};
        sky_entity->set_frame(sky);
    }
    update_battle_screen_entities(*this, frame);
}

float Mission::get_camera_fov() const {
    // Uses the same duration and timer as the camera frame, but stays linear and ignores both the
    // ease and the follow value.
    return linear_fade(camera_start_fov, camera_target_fov, camera_duration, camera_timer);
}

float Mission::get_mission_value() const {
    return linear_fade(mission_value, mission_value_target, mission_value_duration, mission_value_timer);
}

// Not const like the other readers: once a fade is over, the target becomes the stored colour and
// the duration drops to zero.
std::uint32_t Mission::get_mission_colour() {
    if (mission_colour_duration <= 0.0f) return mission_colour;
    const float t = fade_progress(mission_colour_timer, mission_colour_duration);
    if (t >= 1.0f) {
        mission_colour = mission_colour_target;
        mission_colour_duration = 0.0f;
        return mission_colour;
    }
    std::uint32_t colour = 0;
    // Each of the four bytes is blended by itself so that none carries into its neighbour; 0
    // toward 255 at t = 0.5 gives 127.5, cut to 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>(mission_colour >> shift & 0xFF);
        const float b = static_cast<float>(mission_colour_target >> shift & 0xFF);
        colour |= static_cast<std::uint32_t>(blend(a, b, t)) << shift;
    }
    return colour;
}

// Adds up the living agents of the teams this one has a positive relation to, then divides by the
// battle scale. The result is 0 without such agents or without a player on a valid team, otherwise
// at least 1. The team index itself is not checked.
int Mission::get_team_strength(int team) const {
    int living = 0;
    for (int k = 0; k < mission_relation_team_count; ++k)
        if (team_relations[team].relation[k] > 0) living += team_counts[k][life_alive];
    const Agent* player = agent_at(player_agent);
    if (living == 0 || !player) return 0;
    const int player_team = player->team;
    if (player_team < 0 || player_team >= mission_relation_team_count) return 0;
    // The advantage changes sign for a team hostile to the player's; neutral and friendly teams
    // use it as it is.
    const int balance = team_relations[team].relation[player_team] < 0 ? -battle_advantage : battle_advantage;
    const float factor = battle_scale(config.battle_size, balance);
    const int strength = round_to_int(static_cast<float>(living) / factor);
    return strength < 1 ? 1 : strength;
}

int Mission::highest_team_with_agents() const {
    // Searches downward, so the first hit is the highest index; -1 means no team has a living
    // agent.
    for (int team = mission_relation_team_count - 1; team >= 0; --team)
        if (team_counts[team][life_alive] > 0) return team;
    return -1;
}
