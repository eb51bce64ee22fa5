// The scripted mission camera, its field of view, and the colour and value scripts fade over a
// battle: each row sets a start, a target and a duration, and the Mission's readers give the value
// now. Without a mission the rows do nothing.
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"

#include <algorithm>

namespace {

Mission* mission() {
    // Null when no mission is current, so every body tests the result before using it.
    return has_current_mission() ? &current_mission() : nullptr;
}

float milliseconds_to_seconds(std::int64_t ms) {
    // Scales in double and narrows to float last; 1500 becomes 1.5.
    return static_cast<float>(static_cast<double>(ms) * 0.001);
}

float clamped_fov(std::int64_t degrees) {
    // Clamped as a 64-bit integer before the conversion, so any script value is acceptable: 20
    // becomes 37 and 200 becomes 149.
    return static_cast<float>(std::clamp<std::int64_t>(degrees, 37, 149));
}

// A register operand checked first: its error stands even without a mission.
const qorFrame* checked_frame(const Opcode_call& call, int i) {
    const int reg = call.int_value(i);
    // The pointer leads into the live position registers, so callers copy the frame into the
    // mission rather than keep the pointer. Null means the id was rejected.
    return check_register_id(reg) ? &position_registers()[reg] : nullptr;
}

// Restarting the timer puts progress back to zero, so anything read from the move still running
// has to be read before this call.
void start_camera_move(Mission& m, float seconds) {
    m.camera_duration = seconds;
    m.camera_timer.restart();
}

void set_camera_mode(Opcode_call& call) { // 2001
    Mission* m = mission();
    if (!m) return;
    // Values outside the range are pulled to the nearer end: 5 becomes 1 and -3 becomes 0.
    m->camera_mode = static_cast<std::int32_t>(std::clamp<std::int64_t>(call.value[0], 0, 1));
    if (m->camera_mode != 0 || call.value[1] <= 0) {
        // Mode 1, or a time of zero or less, ends any move: with no duration the readers return
        // the start frame and start field of view.
        m->camera_duration = 0.0f;
        return;
    }
    m->camera_target_frame = m->get_camera_frame();
    m->camera_target_fov = m->get_camera_fov();
    start_camera_move(*m, milliseconds_to_seconds(call.value[1]));
    // Zero stands for no easing, as get_camera_frame bends the progress only from 1 up.
    m->camera_ease = call.value[2] > 0 ? call.int_value(2) : 0;
}

// The mission value in fixed point and the camera's field of view; without a mission the runner leaves
// the statement to the body, which stores nothing. The bodies' and the runner's reads.
bool read_mission_value(std::int64_t, std::int64_t, std::int64_t& value) { // 2002
    Mission* m = mission();
    if (!m) return false;
    // Scaled by the script's fixed point multiplier and cut toward zero: a value of 0.5 with a
    // multiplier of 1000 reads as 500.
    value = truncate_to_int64(m->get_mission_value() * static_cast<float>(fixed_point_multiplier()));
    return true;
}

bool read_camera_fov(std::int64_t, std::int64_t, std::int64_t& value) { // 2013
    Mission* m = mission();
    if (!m) return false;
    // Scripts receive whole degrees, cut rather than rounded: 59.9 reads as 59.
    value = truncate_to_int64(m->get_camera_fov());
    return true;
}

// Turns a reader into an opcode body, so the body and the runner share one calculation. Both
// readers ignore their first two arguments, hence the zeros, and a false result leaves the
// destination unwritten.
template <bool (*read)(std::int64_t, std::int64_t, std::int64_t&)> void store_read(Opcode_call& call) {
    std::int64_t value = 0;
    if (read(0, 0, value)) call.store(value);
}

// Null outside single player too, which makes the two rows that change the mission value do
// nothing in a network game.
Mission* single_player_mission() {
    return current_network_role() == role_single_player ? mission() : nullptr;
}

void set_mission_value(Opcode_call& call) { // 2003
    Mission* m = single_player_mission();
    // Zero and negative values are ignored, and the multiplier has to be usable before
    // fixed_to_float is called.
    if (!m || call.value[0] <= 0 || !multiplier_usable()) return;
    m->mission_value = fixed_to_float(call.value[0]);
    // Ends a running fade, so that get_mission_value returns the value just stored instead of one
    // on the way to the old target.
    m->mission_value_duration = 0.0f;
}

void fade_mission_value(Opcode_call& call) { // 2004
    Mission* m = single_player_mission();
    if (!m || call.value[0] <= 0 || call.value[1] <= 0 || !multiplier_usable()) return;
    // The value now must be taken before target, duration and timer are replaced. Halfway through
    // a fade from 1.0 to 0.5 it is 0.75, and the new fade starts there without a jump.
    m->mission_value = m->get_mission_value();
    m->mission_value_target = fixed_to_float(call.value[0]);
    m->mission_value_duration = milliseconds_to_seconds(call.value[1]);
    m->mission_value_timer.restart();
}

void set_mission_flag(Opcode_call& call) { // 2006
    Mission* m = mission();
    // The reverse of the mission value rows: the flag changes only when the role is not single
    // player.
    if (m && current_network_role() != role_single_player) m->mission_flag = call.value[0] != 0;
}

void set_mission_colour(Opcode_call& call) { // 2008
    // Keeps the low 32 bits of the script value, so -1 sets every byte to 255.
    if (Mission* m = mission()) m->mission_colour = static_cast<std::uint32_t>(call.value[0]);
}

void fade_mission_colour(Opcode_call& call) { // 2009
    Mission* m = mission();
    if (!m) return;
    // The reader gives the colour as blended so far, or settles a finished fade, so the new one
    // begins from what is showing. It has to run before the target and timer change.
    m->mission_colour = m->get_mission_colour();
    m->mission_colour_target = static_cast<std::uint32_t>(call.value[0]);
    m->mission_colour_duration = milliseconds_to_seconds(call.value[1]);
    m->mission_colour_timer.restart();
}

void store_camera_frame(Opcode_call& call) { // 2010
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    // Stores the frame as it stands at this moment, partway along if a move is running.
    if (Mission* m = mission()) position_registers()[reg] = m->get_camera_frame();
}

void set_camera_frame(Opcode_call& call) { // 2011
    const qorFrame* frame = checked_frame(call, 0);
    Mission* m = frame ? mission() : nullptr;
    if (!m) return;
    m->camera_start_frame = *frame;
    // Without a duration get_camera_frame returns the start frame, so the camera is there at once
    // and any move is dropped.
    m->camera_duration = 0.0f;
}

void move_camera(Opcode_call& call) { // 2012
    const qorFrame* frame = checked_frame(call, 0);
    Mission* m = frame ? mission() : nullptr;
    if (!m || call.value[1] <= 0) return;
    // Read before the target is overwritten, so a move begun during another sets out from where
    // the camera is.
    m->camera_start_frame = m->get_camera_frame();
    m->camera_target_frame = *frame;
    m->camera_target_fov = m->get_camera_fov();
    start_camera_move(*m, milliseconds_to_seconds(call.value[1]));
    // A follow value of zero or more would hold the camera at its start frame, so it is made
    // negative for the move to show.
    m->camera_follow_value = -1;
    m->camera_ease = call.value[2] > 0 ? call.int_value(2) : 0;
}

void set_camera_fov(Opcode_call& call) { // 2014
    Mission* m = mission();
    if (!m) return;
    m->camera_start_fov = clamped_fov(call.value[0]);
    m->camera_duration = 0.0f;
}

// 2015 and 2016: from the frame and field of view now toward the target ones.
void zoom_camera_to(Mission& m, const qorFrame* target, std::int64_t fov, std::int64_t ms,
                    std::int32_t ease) {
    // Both readings come from the old move and are taken before its targets, duration and timer
    // are replaced.
    const qorFrame now = m.get_camera_frame();
    m.camera_start_fov = m.get_camera_fov();
    m.camera_start_frame = now;
    // Without a target frame, start and target are the same, so the camera stays in place while
    // the field of view changes.
    m.camera_target_frame = target ? *target : now;
    m.camera_target_fov = clamped_fov(fov);
    start_camera_move(m, milliseconds_to_seconds(ms));
    // The ease shapes only the frame's path; the field of view changes linearly. Zero or less
    // leaves the path linear as well.
    m.camera_ease = ease;
    m.camera_follow_value = -1;
}

void zoom_camera(Opcode_call& call) { // 2015
    Mission* m = mission();
    // Operands are field of view, milliseconds and ease; a time of zero or less leaves the camera
    // untouched.
    if (m && call.value[1] > 0) zoom_camera_to(*m, nullptr, call.value[0], call.value[1], call.int_value(2));
}

void move_and_zoom_camera(Opcode_call& call) { // 2016
    const qorFrame* frame = checked_frame(call, 0);
    Mission* m = frame ? mission() : nullptr;
    // The register comes first here, which moves field of view, time and ease along by one operand
    // compared with 2015.
    if (m && call.value[2] > 0) zoom_camera_to(*m, frame, call.value[1], call.value[2], call.int_value(3));
}

void set_camera_agent(Opcode_call& call) { // 2017
    const int agent = call.int_value(0);
    // Checked before the mission is looked up, so a bad agent id is caught even when there is
    // none.
    if (!check_agent_id(agent)) return;
    if (Mission* m = mission()) {
        m->camera_agent = agent;
        m->camera_agent_value = call.int_value(1);
    }
}

void clear_camera_agent(Opcode_call&) { // 2018
    // Only the id is reset; camera_agent_value keeps its last setting.
    if (Mission* m = mission()) m->camera_agent = -1;
}

void set_camera_follow_value(Opcode_call& call) { // 2019
    if (Mission* m = mission()) {
        // Zero or more holds the frame at the start frame; a negative value lets a move with a
        // duration show again, from its beginning because the timer restarts.
        m->camera_follow_value = call.int_value(0);
        m->camera_timer.restart();
    }
}

} // namespace

void register_mission_camera_opcodes() {
    constexpr const char* family = "mission camera";
    register_opcode_body(op_set_camera_mode, set_camera_mode, family);
    // The two store rows also hand their reader to the runner, and it must be the same function
    // the body is built from, or the two would give different values.
    register_opcode_body(op_store_mission_value, store_read<read_mission_value>, family, handler_read_object,
                         read_mission_value);
    register_opcode_body(op_set_mission_value, set_mission_value, family);
    register_opcode_body(op_fade_mission_value, fade_mission_value, family);
    register_opcode_body(op_set_mission_flag, set_mission_flag, family);
    register_opcode_body(op_set_mission_colour, set_mission_colour, family);
    register_opcode_body(op_fade_mission_colour, fade_mission_colour, family);
    register_opcode_body(op_store_camera_frame, store_camera_frame, family);
    register_opcode_body(op_set_camera_frame, set_camera_frame, family);
    register_opcode_body(op_move_camera, move_camera, family);
    register_opcode_body(op_store_camera_fov, store_read<read_camera_fov>, family, handler_read_object,
                         read_camera_fov);
    register_opcode_body(op_set_camera_fov, set_camera_fov, family);
    register_opcode_body(op_zoom_camera, zoom_camera, family);
    register_opcode_body(op_move_and_zoom_camera, move_and_zoom_camera, family);
    register_opcode_body(op_set_camera_agent, set_camera_agent, family);
    register_opcode_body(op_clear_camera_agent, clear_camera_agent, family);
    register_opcode_body(op_set_camera_follow_value, set_camera_follow_value, family);
}
