// The battle's camera: the agent it follows (or the free spectator and edit cameras), the first- and
// third-person views with the third person kept in front of walls, the scripts' camera with its
// eased transitions, and the frame and projection handed to the window and the scene.
#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Riding.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorFrame_blend.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorQuaternion.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float camera_pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
constexpr int head_bone = 9;
// When the action on channel 0 carries this flag, first_person_view takes the head bone's whole
// frame instead of the yaw and pitch.
constexpr std::uint32_t head_bone_view_flag = 0x2000;
constexpr std::uint32_t camera_passes_mask = 0x318114;
constexpr int wheel_up = 238;
constexpr int wheel_down = 239;
constexpr int middle_button = 226;

// Removes or adds whole turns until the angle lies within half a turn of zero: 4.0 becomes about
// -2.28.
float wrap_angle(float a) {
    while (a > camera_pi)
        a -= two_pi;
    while (a < -camera_pi)
        a += two_pi;
    return a;
}

// Moves value toward target by the share rate (at most all the way).
float ease_toward(float value, float target, float rate) {
    // The clamp keeps a long frame from overshooting: a rate of 11 * dt with dt 0.1 is 1.1, which
    // counts as 1 and lands exactly on the target.
    return value + (target - value) * std::clamp(rate, 0.0f, 1.0f);
}

// The order matters: a quarter turn stands the camera upright, then yaw, then pitch about the
// camera's already turned x axis. The views here rely on the result looking along its negative z
// axis with y pointing up.
qorFrame frame_from_angles(float yaw, float pitch) {
    qorFrame frame;
    frame.rotate_about_x(1.5707964f);
    frame.rotate_about_y(yaw);
    frame.rotate_about_x(pitch);
    return frame;
}

bool finite_frame(const qorFrame& f) {
    for (const qorVector* v : {&f.x_axis, &f.y_axis, &f.z_axis, &f.o})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    return true;
}

// The Mission keeps its camera frames with axis 0 and 2 negated and axis 1 and 2 swapped.
qorFrame from_mission_axes(const qorFrame& m) {
    qorFrame f;
    f.x_axis = m.x_axis.scaled(-1.0f);
    f.y_axis = m.z_axis;
    f.z_axis = m.y_axis.scaled(-1.0f);
    f.o = m.o;
    return f;
}

// The exact inverse of from_mission_axes: a frame sent through both comes back unchanged. Alter
// the two together, or the view stored in the mission at the end of each update comes back turned.
qorFrame to_mission_axes(const qorFrame& f) {
    qorFrame m;
    m.x_axis = f.x_axis.scaled(-1.0f);
    m.y_axis = f.z_axis.scaled(-1.0f);
    m.z_axis = f.y_axis;
    m.o = f.o;
    return m;
}

float agent_height(const Agent& agent) {
    return agent.scale;
}

// The local player's team in multiplayer (-1 none).
int local_team() {
    return program_context().session().player_team(program_context().session().local_player_slot());
}

bool watchable(const Agent& agent, int camera_option, int team) {
    if (!agent.is_shown()) return false;
    // Options 0 and 1 allow any agent that is shown; every other option limits the view to the
    // given team.
    return camera_option == 0 || camera_option == 1 || agent.team == team;
}

// The followed agent's offsets when the followed agent changes.
void set_followed_offsets(Battle_screen& s, const Mission& mission, const Agent* agent) {
    // Sets at once the same resting values third_person_view eases toward, so the view does not
    // drift after a switch. With scale 1.0 the eye is 1.6 above a standing agent, 1.1 above a
    // crouching one and 2.35 for a rider on a horse of that scale. Changes to these formulas
    // belong in both places.
    s.extra_distance = 0.0f;
    s.eye_height = 1.6f;
    if (!agent) return;
    if (const Agent* horse = mission.agent_at(agent->horse_id)) {
        s.extra_distance = 0.1f;
        s.eye_height = agent_height(*horse) * 1.35f + 1.0f;
    } else {
        s.eye_height = agent_height(*agent) * (agent->crouch_mode ? 1.1f : 1.6f);
    }
}

// Picks the agent to follow, or -1 for nobody. Single player always gives the player's agent;
// multiplayer tries the player's own shown agent, then the requested one, then the last one
// followed, and only then searches for another.
int choose_target(Battle_screen& s, const Mission& mission) {
    if (!mission.is_multiplayer) {
        s.spectator_mode = -1;
        return mission.player_agent;
    }
    const auto shown = [&](int id) {
        const Agent* a = mission.agent_at(id);
        return a && a->is_shown();
    };
    if (shown(mission.player_agent)) {
        s.spectator_mode = -1;
        return mission.player_agent;
    }
    if (shown(s.requested_agent)) return s.requested_agent;
    if (shown(s.last_followed_agent)) return s.last_followed_agent;
    // A mode of -1 means the player was in an agent of their own until now, so the spectator takes
    // over the server's option once and keeps it on later frames.
    if (s.spectator_mode == -1) {
        s.spectator_mode = mission.screen_globals.server_camera_option;
        s.followed_agent = -1;
    }
    const int mode = s.spectator_mode;
    // Modes 1 to 3 always search for somebody. Mode 0 does so only when an agent was followed
    // before; without one the camera stays free.
    if ((mode >= 1 && mode <= 3) || (mode == 0 && s.last_followed_agent >= 0))
        return choose_spectated_agent(s, 1);
    return -1;
}

// The free camera: edit mode or a spectator who follows nobody.
void fly_free_camera(Battle_screen& s, float dt) {
    qorFrame frame = frame_from_angles(s.yaw, s.pitch);
    qorVector& v = s.free_camera_velocity; // x sideways, y forward, z up
    // Old speed fades before new input is added: at dt 0.02 a tenth of it goes each frame. The
    // limits are applied at this point too, with forward flight allowed twice the speed of the
    // other directions.
    const float decay = 1.0f - 5.0f * dt;
    v.x = std::clamp(v.x * decay, -10.0f, 10.0f);
    v.y = std::clamp(v.y * decay, -10.0f, 20.0f);
    v.z = std::clamp(v.z * decay, -10.0f, 10.0f);
    // Typing in a text field stops the steering in both modes; a spectator also loses it while the
    // cursor is visible.
    const bool steering = !text_has_focus() && (s.edit_mode || !UI_manager.cursor_visible);
    if (steering) {
        const qorInput_manager& in = input_manager;
        // Read before the speed keys below are handled, so a changed edit_camera_speed takes
        // effect on the next frame.
        const float speed = s.edit_camera_speed * 25.0f;
        if (in.key_down(key_left_ctrl)) {
            if (in.key_went_down(wheel_up)) s.edit_camera_speed *= 2.5f;
            if (in.key_went_down(wheel_down)) s.edit_camera_speed *= 0.4f;
            if (in.key_down(middle_button)) s.edit_camera_speed = 1.0f;
        } else {
            // Tapping in quick succession speeds the camera up: a step within 0.35 seconds of the
            // previous one doubles the speed, up to 32 in edit mode and 2 for a spectator, and a
            // later one resets it to 1.
            bool step = in.key_went_down(key_e) || in.key_went_down(key_c);
            for (int key = 0; key < 4; ++key)
                step = step || key_bindings.released(key, in);
            if (step) {
                const float cap = s.edit_mode ? 32.0f : 2.0f;
                s.edit_camera_speed = s.speed_step_timer.get_elapsed_time() > 0.35f
                                          ? 1.0f
                                          : std::min(2.0f * s.edit_camera_speed, cap);
                s.speed_step_timer.restart();
            }
        }
        bool held = false;
        if (key_bindings.is_down(0, in)) v.y += dt * speed, held = true;
        if (key_bindings.is_down(1, in)) v.y -= dt * speed, held = true;
        if (key_bindings.is_down(2, in)) v.x -= dt * 0.7f * speed, held = true;
        if (key_bindings.is_down(3, in)) v.x += dt * 0.7f * speed, held = true;
        if (s.edit_mode && in.key_down(key_e)) v.z += dt * 0.7f * speed, held = true;
        if (s.edit_mode && in.key_down(key_c) && !in.key_down(key_left_ctrl))
            v.z -= dt * 0.7f * speed, held = true;
        // Without smoothing the camera stops dead when no movement key is held; with it, the speed
        // runs out through the decay above.
        if (!held && !s.smooth_camera) v = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    qorVector& o = s.free_camera_position;
    // Forward is subtracted because the camera looks along its negative z axis. All three
    // movements follow the camera's own axes, so flying forward while looking down also loses
    // height.
    o = o.add(frame.x_axis.scaled(dt * v.x))
            .subtract(frame.z_axis.scaled(dt * v.y))
            .add(frame.y_axis.scaled(dt * v.z));
    o.w = 1.0f;
    frame.o = o;
    s.camera_frame = frame;
}

void first_person_view(Battle_screen& s, Mission& mission, Agent& agent, float dt) {
    if (const Agent* horse = mission.agent_at(agent.horse_id)) {
        // Whether the view turns along with the horse: option 3 always, 2 unless a ranged weapon
        // is wielded, 1 only with one, and other values not at all.
        const int option = config.turn_camera_with_horse_in_first_person;
        const Item_kind* kind = agent.get_wielded_item(0).get_kind();
        const bool ranged = kind && kind->is_ranged_weapon();
        if (option == 3 || (option == 2 && !ranged) || (option == 1 && ranged))
            s.yaw = wrap_angle(s.yaw + dt * horse->yaw_rate);
    }
    // The action number is checked against the set before its flags are read, since a channel may
    // hold none or one beyond the set's count.
    const int action = agent.action_channels[0].action;
    const bool head_view =
        agent.action_set && action >= 0 && action < agent.action_set->count &&
        (static_cast<std::uint32_t>(agent.action_set->actions[action].flags) & head_bone_view_flag) != 0;
    qorFrame head;
    // The view takes over the bone's tilt as well as its direction. The half turn about y reverses
    // the bone's z axis, because the camera looks along negative z. Yaw and pitch are not used on
    // this path.
    if (head_view && agent_bone_world_frame(agent, head_bone, head)) {
        head.orthonormalize();
        head.rotate_about_y(camera_pi);
        head.o = head.o.add(head.y_axis.scaled(0.15f));
        s.camera_frame = head;
        return;
    }
    // Stands in for the head when the bone has no world frame.
    qorVector point = agent.position;
    if (agent_bone_world_frame(agent, head_bone, head)) point = head.o;
    qorVector& smoothed = s.smoothed_head_point;
    const qorVector gap = point.subtract(smoothed);
    const float distance = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
    // A gap of more than 1 is a jump and is taken at once, which is also how the far-off point
    // from clear_camera_smoothing gets replaced. Smaller gaps close faster the wider they are: at
    // dt 0.016, a gap of 0.1 closes by 32 percent and one of 0.5 completely.
    if (distance > 1.0f)
        smoothed = point;
    else
        smoothed = smoothed.add(gap.scaled(std::clamp(200.0f * dt * distance, 0.0f, 1.0f)));
    smoothed.w = 1.0f;
    qorFrame frame = frame_from_angles(s.yaw, s.pitch);
    // The eye sits 0.15 above the smoothed head point and 0.02 ahead of it, measured along the
    // camera's own axes.
    frame.o = smoothed.add(frame.y_axis.scaled(0.15f)).subtract(frame.z_axis.scaled(0.02f));
    frame.o.w = 1.0f;
    s.camera_frame = frame;
}

// The distance the camera may stand behind the pivot before a wall; r without a wall.
float allowed_distance(const Mission& mission, const qorVector& origin, const qorFrame& frame, float r,
                       float near) {
    if (!mission.scene) return r;
    // Origin is the camera's wanted place, so the probe starts ahead of it, beyond the followed
    // point, and runs back toward the camera. For r = 4 it starts 5 ahead and 0.375 lower.
    const qorVector start = origin.subtract(frame.z_axis.scaled(1.25f * r))
                                .subtract(frame.y_axis.scaled(0.25f * std::min(r, 1.5f)));
    qorVector direction = origin.subtract(start);
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // With r at zero, start and origin coincide and there is no direction to divide out.
    if (length <= 0.0f) return r;
    direction = direction.scaled(1.0f / length);
    direction.w = 0.0f;
    // The probe goes 0.4 past the camera, so a wall just behind it counts as well.
    qorVector end = origin.add(direction.scaled(0.4f));
    end.w = 1.0f;
    float best_dot = 0.0f;
    const float best =
        nearest_face_contact(*mission.scene, start, end, 0.00001f, camera_passes_mask, true, &best_dot);
    if (best < 0.0f) return r;
    // Keeps a margin that grows as the wall is met at a flatter angle. With near 0.03 and a
    // contact at 3, a dot of 1 takes off 0.675 and gives 2.325; a dot of 0.1 or less takes off
    // 1.35 and gives 1.65. The result is never below 0.25.
    return std::max(best - (2.5f * near / std::max(best_dot, 0.1f) + 0.6f), 0.25f);
}

void third_person_view(Battle_screen& s, Mission& mission, Agent& agent, float dt, float near) {
    const Agent* horse = mission.agent_at(agent.horse_id);
    // While the key is held the camera eases lower and further back. It has no effect when
    // first_person_view is 3 and the agent is not the player's own.
    const bool viewing = key_bindings.is_down(game_key_view_outfit, input_manager) && !text_has_focus() &&
                         !(mission.first_person_view == 3 && agent.id != mission.player_agent);
    if (viewing) {
        s.eye_height = ease_toward(s.eye_height, horse ? 1.1f : 0.8f, 3.0f * dt);
        s.extra_distance = ease_toward(s.extra_distance, horse ? 1.0f : 0.5f, 3.0f * dt);
    } else {
        const float eye = horse ? agent_height(*horse) * 1.35f + 1.0f
                                : agent_height(agent) * (agent.crouch_mode ? 1.1f : 1.6f);
        s.extra_distance = ease_toward(s.extra_distance, horse ? 0.1f : 0.0f, dt);
        s.eye_height = ease_toward(s.eye_height, eye, 1.5f * dt);
    }
    // The body entity, where there is one, gives the horizontal place, but the height comes from
    // the agent's position plus the eased eye height, so the entity's own height does not reach
    // the camera.
    qorVector point = agent.position;
    if (agent.body_entity) point = agent.body_entity->frame.o;
    point.z = agent.position.z + s.eye_height;
    point.w = 1.0f;
    const bool moving = (agent.control.movement_flags & 0xff) != 0 ||
                        agent.action_channels[0].action == 140 || agent.action_channels[1].action == 140;
    qorVector& tracked = s.eased_tracked_point;
    // A w of zero marks a tracked point not yet set, as clear_camera_smoothing leaves it; the new
    // point is then taken whole instead of easing in from the world's origin. An agent that is not
    // moving is tracked exactly.
    if (moving && tracked.w != 0.0f)
        tracked = tracked.add(point.subtract(tracked).scaled(std::clamp(5.0f * dt, 0.0f, 1.0f)));
    else
        tracked = point;
    tracked.w = 1.0f;
    s.tracked_point = tracked;

    float yaw = s.yaw;
    // Without a player agent and under server option 3, the view follows the watched agent's own
    // heading and look, and the viewer's yaw is ignored.
    if (mission.player_agent < 0 && mission.screen_globals.server_camera_option == 3)
        yaw = agent.movement_dirf + agent.control.look_dirf;
    qorFrame frame = frame_from_angles(yaw, s.pitch);
    const float r = s.extra_distance + mission.screen_globals.zoom_distance;
    // Stands r behind the tracked point and a little above it; the rise stops growing at r = 1.5,
    // where it is 0.555.
    frame.o = tracked.add(frame.z_axis.scaled(r)).add(frame.y_axis.scaled(0.37f * std::min(r, 1.5f)));
    frame.o.w = 1.0f;
    if (!s.edit_mode) {
        // Undoes only the step backward and keeps the rise, so a shorter distance slides the
        // camera along its line of sight without changing the direction of view.
        const qorVector pivot = frame.o.subtract(frame.z_axis.scaled(r));
        const float allowed = allowed_distance(mission, frame.o, frame, r, near);
        // Eased both ways: the camera closes in before a wall and moves out again over several
        // frames.
        s.camera_distance = ease_toward(s.camera_distance, allowed, 11.0f * dt);
        frame.o = pivot.add(frame.z_axis.scaled(s.camera_distance));
        frame.o.w = 1.0f;
    }
    s.camera_frame = frame;
}

void free_spectator_floor(Battle_screen& s, const Mission& mission) {
    qorVector& o = s.free_camera_position;
    // A height beyond this limit is replaced by a fixed starting point, before the ground is
    // looked up at that place.
    if (o.z > 9999.9f) o = {0.1f, 0.1f, 10.1f, 1.0f};
    if (mission.scene) {
        const float ground = mission.scene->get_ground_height_at(o);
        if (o.z < ground + 0.5f) o.z = ground + 0.5f;
    }
}

void fly_to_target(Battle_screen& s, float dt) {
    // The flight runs only while the timer reads below zero, so a flight has to be started by
    // setting the timer ahead.
    if (s.fly_to_timer.get_elapsed_time() >= 0.0f) return;
    qorVector& o = s.free_camera_position;
    // Each frame removes a share dt of the remaining offset: from 10 away, a frame of 0.1 leaves
    // 9. The approach slows down as it nears the target.
    const qorVector offset = o.subtract(s.fly_to_target).scaled(1.0f - dt);
    o = s.fly_to_target.add(offset);
    o.w = 1.0f;
    // The yaw that faces the target: a camera straight south of it has offset (0, -5) and gets
    // heading 0. The difference is wrapped before use so that the turn takes the short way round.
    float heading = std::atan2(offset.x, -offset.y);
    if (heading < 0.0f) heading += two_pi;
    s.yaw = wrap_angle(s.yaw + dt * wrap_angle(heading - s.yaw));
    s.pitch = wrap_angle(s.pitch);
}

// A key list's value at the key time: the interval's two keys blended, held at the ends. Lists without
// keys answer false.
template <class Value, class Blend>
bool key_value_at(const qorAnim_key_list<Value>& keys, float time, Value& out, Blend blend) {
    int lower = 0, upper = 0;
    const float f = find_animation_key_interval(keys.times.data(), keys.count(), time, lower, upper);
    // Out stays untouched on false, so callers can keep the value they already have.
    if (lower < 0) return false;
    out = blend(keys.values[static_cast<std::size_t>(lower)], keys.values[static_cast<std::size_t>(upper)],
                std::clamp(f, 0.0f, 1.0f));
    return true;
}

// The scripts' camera path: an action of the module's actions whose first sequence's animation carries
// the path in its root translations and the view's turn in its first channel's rotations, played once
// over the sequence's duration on the mission's camera timer. The frame it reaches becomes the current
// frame; at the end (or on an index that names no such action) the scripted camera switches off.
void follow_camera_path(Mission& mission) {
    // Only the upper bound is tested below, so the caller must make sure the index is not
    // negative, as compute_mission_camera_frame does.
    const int index = mission.camera_follow_value;
    const Action_sequence* sequence = nullptr;
    if (index < action_set.count && action_set.actions[index].sequence_count > 0)
        sequence = &action_set.actions[index].sequences[0];
    const float elapsed = mission.camera_timer.get_elapsed_time();
    // Written as a negated comparison so that a duration that is not a number ends the path too,
    // before it is used as a divisor.
    if (!sequence || !sequence->animation || !(sequence->duration > 0.0f) || elapsed > sequence->duration) {
        mission.camera_mode = 0;
        return;
    }
    const float first = static_cast<float>(sequence->start_frame);
    const float last = static_cast<float>(sequence->end_frame);
    // Maps seconds to animation keys: with frames 10 to 70 over 2 seconds, 0.5 seconds gives key
    // 25. A timer still below zero holds the first frame.
    const float key = first + std::max(elapsed, 0.0f) * (last - first) / sequence->duration;
    const qorSkeleton_anim& path = *sequence->animation;
    // Starts from the current frame, so an animation without translation keys leaves the camera's
    // place as it was.
    qorFrame frame = mission.camera_start_frame;
    qorVector at;
    const auto lerp = [](const qorVector& a, const qorVector& b, float t) {
        return a.scaled(1.0f - t).add(b.scaled(t));
    };
    if (key_value_at(path.root_translations, key, at, lerp)) frame.o = {at.x, at.y, at.z, 1.0f};
    qorQuaternion turn;
    if (!path.channels.empty() && key_value_at(path.channels[0].rotations, key, turn, quaternion_blend))
        quaternion_to_matrix(turn, frame);
    mission.camera_start_frame = frame;
}

} // namespace

float ease_camera_progress(float t, int easing_count) {
    // The sine sweep is periodic: past its end it would swing back, and a transition whose frames step
    // over the very end would start again instead of finishing.
    if (t >= 1.0f) return 1.0f;
    // Before the start an eased transition holds at 0, while one without easing passes the raw
    // value through.
    if (t <= 0.0f) return easing_count > 0 ? 0.0f : t;
    if (easing_count <= 0) return t;
    // A stretch of sine centred on t = 0.5 and scaled to run from 0 to 1. With a count of 1, t =
    // 0.25 gives about 0.146, a slow start; with 3 it gives about 0.854, as the curve swings up
    // and back on its way.
    const float c = camera_pi * static_cast<float>(easing_count);
    const float bottom = 2.0f * std::sin(c / 2.0f);
    // An even count puts both ends of the curve at 0.5: the sweep would divide by nothing.
    if (std::fabs(bottom) < 1.0e-3f) return t;
    return std::sin(c * (t - 0.5f)) / bottom + 0.5f;
}

// Works in the mission's axes throughout and converts only at the end: path or transition first,
// then the agent it is attached to. It also advances the mission's camera state, so calling it is
// not a mere read.
bool compute_mission_camera_frame(Mission& mission, qorFrame& out, float& field_of_view) {
    if (mission.camera_follow_value >= 0) follow_camera_path(mission);
    qorFrame frame = mission.camera_start_frame;
    float fov = mission.camera_start_fov;
    if (mission.camera_follow_value < 0 && mission.camera_duration > 0.0f) {
        const float t = ease_camera_progress(
            mission.camera_timer.get_elapsed_time() / mission.camera_duration, mission.camera_ease);
        // At the end the target becomes the new start and the duration is cleared, so later calls
        // hold the view there instead of blending again.
        if (t >= 1.0f) {
            mission.camera_start_frame = mission.camera_target_frame;
            mission.camera_start_fov = mission.camera_target_fov;
            mission.camera_duration = 0.0f;
            frame = mission.camera_target_frame;
            fov = mission.camera_target_fov;
        } else {
            // The start values stay unchanged during the blend, so each frame is worked out afresh
            // from the two ends: from 60 to 80 degrees, t = 0.25 gives 65.
            frame = blend_frames(mission.camera_start_frame, mission.camera_target_frame, t);
            fov = (1.0f - t) * mission.camera_start_fov + t * mission.camera_target_fov;
        }
    }
    if (const Agent* agent = mission.agent_at(mission.camera_agent); agent && agent->body_entity) {
        // A nonzero value treats the frame as relative to the agent's body, so the camera turns
        // with it; zero only adds the body's position and keeps the direction fixed in the world.
        if (mission.camera_agent_value != 0)
            frame = agent->body_entity->frame.transform_frame(frame);
        else
            frame.o = frame.o.add(agent->body_entity->frame.o), frame.o.w = 1.0f;
    }
    frame = from_mission_axes(frame);
    frame.orthonormalize();
    // On failure neither output is written, so the caller keeps its previous frame. A field of
    // view of zero or less is refused because the caller divides by it.
    if (!finite_frame(frame) || !std::isfinite(fov) || fov <= 0.0f) return false;
    out = frame;
    field_of_view = fov;
    return true;
}

int choose_spectated_agent(const Battle_screen& s, int direction) {
    if (!has_current_mission()) return -1;
    const Mission& mission = current_mission();
    const auto& pool = mission.agents;
    if (pool.count <= 0) return -1;
    const int option = battle_screen_globals().server_camera_option;
    const int team = local_team();
    // Without a valid last agent the search begins just outside the pool, so the first step tries
    // id 0 going forward and the last id going backward.
    const int start =
        pool.is_valid(s.last_followed_agent) ? s.last_followed_agent : (direction >= 1 ? -1 : pool.count);
    // Enough steps to come back to the starting agent last, so the only watchable agent is found
    // again.
    for (int step = 1; step <= pool.count + 1; ++step) {
        int id = direction >= 1 ? start + step : start - step;
        // The ring has one slot more than the pool, and that slot is skipped. The second addition
        // is needed because % keeps a negative sign: with 5 slots, going back from 0 gives -1,
        // which becomes 5 and is skipped, and the next step gives 4.
        id = ((id % (pool.count + 1)) + (pool.count + 1)) % (pool.count + 1);
        if (id >= pool.count) continue;
        const Agent* agent = mission.agent_at(id);
        if (agent && watchable(*agent, option, team)) return id;
    }
    return -1;
}

int find_nearest_watchable_agent(const Battle_screen& s) {
    if (!has_current_mission()) return -1;
    const Mission& mission = current_mission();
    const int option = battle_screen_globals().server_camera_option;
    const int team = local_team();
    int best = -1;
    float best_d2 = 0.0f;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& agent = *mission.agents.record_at(id);
        if (!watchable(agent, option, team)) continue;
        const float d2 = agent.position.subtract(s.camera_frame.o).length_squared();
        // Squared distances are enough for comparing, and at equal distance the lower, earlier
        // found id stays.
        if (best < 0 || d2 < best_d2) best = id, best_d2 = d2;
    }
    return best;
}

// Makes both smoothers jump on their next use: the head point lies too far away to be eased from,
// and the zero w marks the tracked point as unset.
void clear_camera_smoothing(Battle_screen& s) {
    s.smoothed_head_point = {-1000000.0f, -1000000.0f, -1000000.0f, 0.0f};
    s.eased_tracked_point = {0.0f, 0.0f, 0.0f, 0.0f};
}

void update_mission_camera(Battle_screen& s, float dt) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    // The editor's camera runs on the application's frame time, not on the dt passed in.
    if (s.edit_mode) dt = application_frame_time;
    const float near = 0.03f;
    float fov = s.field_of_view;
    if (s.edit_mode) fly_to_target(s, dt);

    const int target = choose_target(s, mission);
    // Compared with the previous target before that is overwritten, so the offsets are reset only
    // on a change and otherwise keep easing.
    if (target != s.followed_agent) set_followed_offsets(s, mission, mission.agent_at(target));
    s.followed_agent = target;
    if (target >= 0) s.last_followed_agent = target;
    // A request lasts for one update; from then on last_followed_agent keeps the chosen agent in
    // view.
    s.requested_agent = -1;
    Agent* agent = mission.agent_at(target);
    if (agent && !agent->is_shown()) agent = nullptr;

    // The order of these branches is the priority. The free camera comes before the scripts'
    // camera, so a multiplayer spectator without an agent does not see the scripted view.
    if (s.edit_mode || (!agent && mission.is_multiplayer)) {
        if (!s.edit_mode) free_spectator_floor(s, mission);
        fly_free_camera(s, dt);
    } else if (mission.camera_mode != 0) {
        qorFrame frame;
        // If no usable frame comes out, the camera stays where it was on the previous update.
        if (compute_mission_camera_frame(mission, frame, fov)) s.camera_frame = frame;
    } else if (agent && agent->id == mission.player_agent && mission.first_person_view != 0 &&
               agent->life_state == life_alive) {
        first_person_view(s, mission, *agent, dt);
    } else if (agent) {
        third_person_view(s, mission, *agent, dt, near);
    } else {
        qorFrame frame = frame_from_angles(s.yaw, s.pitch);
        frame.o = s.free_camera_position;
        frame.o.w = 1.0f;
        s.camera_frame = frame;
    }

    // With the scripts' camera off, a duration still running blends from the scripted view back to
    // the normal one. Here camera_target_frame is the starting end and the view just computed is
    // the goal, the reverse of compute_mission_camera_frame.
    if (mission.camera_mode == 0) {
        if (mission.camera_duration > 0.0f) {
            const float t = ease_camera_progress(
                mission.camera_timer.get_elapsed_time() / mission.camera_duration, mission.camera_ease);
            if (t >= 1.0f) {
                mission.camera_duration = 0.0f;
            } else {
                const qorFrame from = from_mission_axes(mission.camera_target_frame);
                s.camera_frame = blend_frames(from, s.camera_frame, t);
                s.camera_frame.orthonormalize();
                fov = (1.0f - t) * mission.camera_target_fov + t * fov;
            }
        }
        // Stores the finished view in the mission's axes on each such update, so a scripted
        // transition has the current view to start from.
        mission.camera_start_frame = to_mission_axes(s.camera_frame);
        mission.camera_start_fov = fov;
    }
    s.camera_near = near;
    s.camera_far = 2000.0f;
    s.field_of_view = fov;
    // The second argument is the zoom relative to a field of view of 75: 75 gives 1.0 and 50 gives
    // 1.5.
    mission.set_camera_frame(s.camera_frame, 75.0f / fov);
}
