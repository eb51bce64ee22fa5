#include "program/src/agents/Agent.h"

#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_steps.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/shell/Frame_step.h"
#include "qor/scene/qorCharacter_proxy.h"

#include <algorithm>
#include <cmath>

void Armed_timer::arm_once(float seconds) {
    if (armed) return;
    timer.start = Clocks[timer.clock_index] + static_cast<std::int64_t>(seconds * ticks_per_unit);
    armed = 1;
}

void Agent_control::reset() {
    look_dirf = 0.0f;
    look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    turn_rate = 0.0f;
    turn_rate_time = 0.0f;
    action_flags = 0;
    movement_flags = 0;
}

void Agent_control::set_yaw(float yaw) {
    yaw = std::clamp(yaw, -314.15927f, 314.15927f);
    update_turn_rate(yaw);
    look_dirf = yaw;
    while (look_dirf > 3.1415927f)
        look_dirf -= 6.2831855f;
    while (look_dirf < -3.1415927f)
        look_dirf += 6.2831855f;
    look_dir.x = -std::sin(look_dirf);
    look_dir.y = std::cos(look_dirf);
    look_dir.w = 0.0f;
    normalize_look();
}

void Agent_control::set_look_vector(const qorVector& v) {
    look_dir = v;
    const float yaw = std::atan2(-v.x, v.y);
    update_turn_rate(yaw);
    look_dirf = yaw;
}

void Agent_control::update_turn_rate(float new_yaw) {
    const float now =
        static_cast<float>(static_cast<double>(Clocks[mission_clock]) / static_cast<double>(ticks_per_unit));
    const float f = std::max(0.0f, (0.5f - (now - turn_rate_time)) * 2.0f);
    turn_rate = std::min(1.0f, std::fabs(look_dirf - new_yaw) * frame_time + turn_rate * f);
    turn_rate_time = now;
}

void Agent_control::normalize_look() {
    look_dir.z = std::clamp(look_dir.z, -0.999f, 0.999f);
    const float h = std::sqrt(look_dir.x * look_dir.x + look_dir.y * look_dir.y);
    const float g = std::sqrt(1.0f - look_dir.z * look_dir.z);
    if (std::fabs(g - h) <= 1e-7f) return;
    if (h > 1e-9f) {
        look_dir.x *= g / h;
        look_dir.y *= g / h;
    } else {
        look_dir.x = 0.0f;
        look_dir.y = g;
    }
}

Agent::Agent() {
    clear_action_record(stored_blow);
}

Agent::~Agent() {
    destroy();
}

void Agent::destroy() {
    companion.reset();
    // Before the physics world goes: the proxy takes its phantom out of it.
    delete character_proxy;
    character_proxy = nullptr;
    cast_collector.release_storage();
    start_collector.release_storage();
    step_contacts = {};
    contact_bodies = {};
    contact_agents = {};
    model_meshes = {};
    model_parts = {};
    relation_override_agents = {};
    relation_override_values = {};
    timed_agents = {};
    timed_agent_until = {};
}

void Agent::reset() {
    companion.reset();
    movement_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    movement_dirf = 0.0f;
    used_mission_object = -1;
    is_horse = -1;
    skin_no = -1;
    life_state = life_not_spawned;
    agent_flags = 0;
    player_no = -1;
    remote_release = 0;

    position = {};
    position_correction = {};
    correction_budget = 0.0f;
    direction_smoothing = 0.0f;
    look_yaw_smoothing = 0.0f;
    look_pitch_smoothing = 0.0f;
    movement_blend[0] = movement_blend[1] = 0.0f;
    make_identity_frame(movement_frame);
    make_identity_frame(body_frame);
    step_contacts.clear();
    horse_id = -1;
    rider_id = -1;
    horse_owner_id = -1;
    stand_action = 1;
    walk_action = 74;
    motion_flags = 1;
    crouch_mode = 0;
    pushed_by = -1;
    contact_bodies.clear();
    contact_agents.clear();
    use_timer.restart();
    attack_rest = 0.0f;
    voice_enabled = 0;
    yell_pending = 0;
    hold_yell_timer.restart();
    couched_hit_timer.restart();
    lean_angle = 0.0f;
    lean_rate = 0.0f;
    controller = controller_none;
    hips_turn = 0;
    scale = 1.0f;
    lance_offset = 0.0f;
    death_tilt = 0.0f;
    turn_inertia = 0.0f;
    troop_no = -1;
    head_turn = 0.0f;
    face_variant = -1;
    push_offset[0] = push_offset[1] = push_offset[2] = 0.0f;
    speed[0] = speed[1] = 0.0f;
    desired_speed[0] = desired_speed[1] = 0.0f;
    gait_speed_ratio = 0.0f;
    walk_state = 1;
    sprinting_before = 0;
    sprinting = 0;
    sprint_flag_2 = 0;
    countdown = 0.0f;
    couch_readiness = 1.0f;
    couched_lance_mode = 0;
    ground_face = nullptr;
    ground_entity_frames = 0;
    turn_rate_limit = 100.0f;
    ai_mesh_check_position = {100000.0f, 10000.0f, 100000.0f, 0.0f};

    for (Action_channel& channel : action_channels)
        channel.reset();
    action_set = nullptr;
    grip_restored = 0;
    report_action_changes = 0;
    footsteps_enabled = 1;
    stance_flags = 0;
    for (qorMeta_mesh*& mesh : body_meshes)
        mesh = nullptr;
    label_flag = 0;
    for (void*& emitter : splash_emitters)
        emitter = nullptr;
    party_no = -1;
    party_stack = -1;
    team = -1;
    group_no = -1;
    division = -1;
    division_timer.restart();
    led_division = -1;

    wielded_item[0] = wielded_item[1] = -1;
    last_wielded_item[0] = last_wielded_item[1] = -1;
    two_handed = 0;
    for (std::int32_t& usage : item_alternative_usages)
        usage = 0;
    carried_weight = 1.0f;
    riding_speed_factor = 1.0f;
    body_entity = nullptr;

    scripted_attack_direction = -1;
    scripted_attack_hold = 0;
    scripted_defence_direction = -1;
    scripted_defence_duration = 0.0f;
    attacker_count = 0;
    attack_ready_action = -1;
    attack_release_action = -1;
    weapon_action_state = 0;
    defence_state = 0;
    defence_released = 0;
    ammo_warning_shown = 0;
    defend_action = -1;
    keep_action = -1;
    next_defend_code = -1;
    next_keep_code = -1;
    next_ready_code = -1;
    next_release_code = -1;
    next_attack_direction = 0;
    defend_blend = 0.0f;
    kick_pending = 0;
    kick_enabled = 1;
    reload_action = -1;
    aim_spread = 0.0f;
    std::fill(std::begin(shield_missile_meshes), std::end(shield_missile_meshes), nullptr);
    aim_sway = 0.0f;
    received_position = {};
    received_position_timer.restart();
    displayed_position = {};
    client_velocity = {};
    has_stored_blow = 0;
    clear_action_record(stored_blow);
    no_push = 0;
    items_unbreakable = 0;
    death_shot_bone = -1;
    death_shot_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    melee_damage_multiplier = 1.0f;
    missile_damage_multiplier = 1.0f;
    aiming_multiplier = 1.0f;
    speed_multiplier = 1.0f;
    reload_speed_multiplier = 1.0f;
    use_time_multiplier = 1.0f;
    maneuver_multiplier = 1.0f;
    free_velocity = {};
    world_velocity = {};
    smoothed_velocity = {};
    recent_turn = 0.0f;
    riding_posture = 1;
    rider_steering = 0.0f;
    steering_catch_up = 0;
    horse_pitch = 0.0f;
    ai_weapon_mode = 0;
    lower_progress = 1.0f;
    previous_lower_progress = 1.0f;
    yaw_rate = 0.0f;
    horse_turn_state = 0;
    acceleration_state = 0;
    strafe_state = 0;
    spawn_kind = 0;
    killer = -1;
    no_move_step = 0;
    base_hit_points = 0.0f;
    damage_taken = 0.0f;
    block_flag = 0;
    knock_down_only = 0;
    kill_count = 0;
    knockout_count = 0;
    bumped_agent = -1;
    bump_reported = 0;
    bump_until = 0.0f;
    regular_xp = 0;
    swing_factor = 1.0f;
    script_factor = 1.0f;
    left_battle = 0;
    get_off_guard.armed = 0;
    body_state_timer.restart();
    ranged_ready_timer.restart();
    jump_timer.restart();
    horse_sound_timer.restart();
    voice_timer.restart();
    death_timer.restart();
    ai_turn_timer.restart();
    ai_turn_command = 0;
    body_state = body_state_active;
    body_handed_over = 0;
    death_horse = -1;
    saddle_link = nullptr;
    is_retreating = 0;
    voice_channel = -1;
    sound_channel = -1;
    action_sound_channel = -1;
    cheer_count = 0;
    label_dirty = 1;
    ai_mesh_face = nullptr;
    ragdoll_active = 0;
    impulse_bone = -1;
    impulse_direction = {};
    impulse_countdown = 0.0f;
    ragdoll_first_frame = 1;
    horse_velocity_pending = 1;
    inherited_velocity = {};
    ground_sound_played = 1;
    ragdoll_group = -1000;
    ragdoll_timer.restart();
    last_frame_time = 0.0f;
    smoothed_turn = 0.0f;
    carried_object = -1;
    carried_object_offset[0] = carried_object_offset[1] = carried_object_offset[2] = 0.0f;
    look_weight = 0.0f;
    look_weight_target = 0.0f;
    blocked_speed = 0.0f;
    twist_min = 0.0f;
    twist_max = 0.0f;
    grid_entry = Agent_grid_entry{};
    previous_movement_flags = 0;
    control.reset();
    // A reused record must not keep its last occupant's view of single agents.
    clear_relation_overrides();
    timed_agents.clear();
    timed_agent_until.clear();
    factor_c = 1.0f;
    flag_a = flag_b = flag_c = 0;
    mode_a = 0;
    drive_speed = 0.0f;
    order_value = 0;
    ai_delay = 0.0f;
    update_switch = 0;
    counter_b = counter_c = 0;
    slots.resize(0);

    set_health(0.0f);
    ai.reset();
    if (agent_steps.reset_movement) agent_steps.reset_movement(*this);
    delete character_proxy;
    character_proxy = nullptr;
    rider_left_time = 10000000.0f;
    note_agent_scan_fields(*this);
}
