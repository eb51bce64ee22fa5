// The agent's frame: the fixed order of its steps, the conditions that gate them and the small
// steps done here. Later steps read what earlier ones wrote in the same frame.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Agent_steps.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float handed_over_removal_seconds = 30.0f;
constexpr float edge_leave_seconds = 10.0f;
constexpr float edge_margin = 2.5f;
constexpr float couch_readiness_needed = 0.95f;
constexpr float couch_horse_speed = 6.5f;
constexpr float horse_pitch_limit = 0.34f;
constexpr std::uint32_t face_flag_steep_pitch = 0x10;
constexpr std::uint64_t kind_flag_couchable = 0x80000000u;
constexpr std::uint64_t kind_flag_alternate_mode = 0x20000000u;
constexpr int act_kick_right_leg = 24;

bool is_player_side(const Agent& agent, const Battle_context& battle) {
    if (agent.id == battle.player_agent) return true;
    return agent.is_horse == 1 && battle.player_agent >= 0 && agent.rider_id == battle.player_agent;
}

// The scene entity the agent stands on, when it exists and moves this frame.
const qorEntity* moving_ground_entity(const Agent& agent) {
    if (!agent.ground_face || agent.ground_face->owner_id < 0 || !has_current_battle()) return nullptr;
    const qorScene* scene = current_battle().scene;
    const qorEntity* entity = scene ? scene->find_entity_by_id(agent.ground_face->owner_id) : nullptr;
    return entity && entity->is_moving() ? entity : nullptr;
}

qorFrame unscaled(const qorFrame& frame, const qorVector& scale) {
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) return frame;
    qorFrame out = frame;
    for (int i = 0; i < 3; ++i) {
        qorVector& axis = i == 0 ? out.x_axis : i == 1 ? out.y_axis : out.z_axis;
        const float s = i == 0 ? scale.x : i == 1 ? scale.y : scale.z;
        if (s != 0.0f) {
            axis.x /= s;
            axis.y /= s;
            axis.z /= s;
        }
    }
    return out;
}

const Item_kind* kind_at(int kind) {
    Item item;
    item.kind = kind;
    return item.get_kind();
}

} // namespace

int Agent::get_wielded_item_kind(int hand) const {
    if (hand != 0 && hand != 1) return -1;
    const int slot = wielded_item[hand];
    if (slot < 0 || slot >= agent_item_slots) return -1;
    if (hand == 1 && two_handed) return -1;
    const int kind = items[slot].kind;
    if (kind < 0) return -1;
    if (slot < agent_weapon_slots && item_alternative_usages[slot] != 0) {
        const Item_kind* record = kind_at(kind);
        if (record && (record->flags & kind_flag_alternate_mode) != 0) return kind + 1;
    }
    return kind;
}

void Agent::update(float dt) {
    Battle_context& battle = current_battle();
    const Agent_steps& steps = agent_steps;
    const int role = current_network_role();
    const bool client = role == role_client;
    const bool host = is_host_role(role);
    const bool player = id == battle.player_agent;
    float prediction_dt = dt;

    // The AI's steps run some way into the update: what they read of the record that the agent loop
    // did not ask for just before, or that the updates since pushed out of the caches, is asked for
    // now. Applying the AI's input reads its wishes, the snapshot and the scripted directions.
    if (controller == controller_ai && rider_id == -1) {
        __builtin_prefetch(&ai.control);
        __builtin_prefetch(&ai.control_snapshot);
        __builtin_prefetch(&scripted_attack_direction);
        // A think step due reads the path where the agent stands on it and its first and last faces
        // (the path arrays are no part of the record's lines the agent loop asks for ahead).
        if (ai.path_valid != 0 && ai.think_timer.get_elapsed_time() >= ai.think_interval) {
            const int cursor = std::clamp(ai.path_cursor, 0, ai_path_capacity - 2);
            __builtin_prefetch(&ai.path_slots[cursor]);
            __builtin_prefetch(&ai.path_slots[cursor + 1]);
            __builtin_prefetch(&ai.path_faces[cursor]);
            __builtin_prefetch(&ai.path_faces[0]);
            if (ai.path_count >= 1 && ai.path_count <= ai_path_capacity)
                __builtin_prefetch(&ai.path_faces[ai.path_count - 1]);
        }
    }
    if (is_player_side(*this, battle) && steps.predict_frame_time)
        steps.predict_frame_time(*this, prediction_dt);

    if (body_state == body_state_handed_over) {
        if (host && body_state_timer.get_elapsed_time() > handed_over_removal_seconds)
            program_context().battle().remove_agent(id, true);
        return;
    }

    if (used_mission_object != -1 &&
        ((control.movement_flags & move_use) == 0 ||
         (steps.can_use_mission_object && !steps.can_use_mission_object(*this, used_mission_object)))) {
        use_timer.restart();
        if (steps.set_used_mission_object)
            steps.set_used_mission_object(*this, -1);
        else
            used_mission_object = -1;
    }
    if (!client) {
        const float elapsed = static_cast<float>(Clocks[use_timer.clock_index] - use_timer.start) /
                              static_cast<float>(ticks_per_unit);
        if (elapsed >= 0.0f && used_mission_object != -1) {
            use_timer.restart();
            if (steps.complete_mission_object_use)
                steps.complete_mission_object_use(*this, used_mission_object);
            used_mission_object = -1;
            if (player) battle.use_progress = -1.0f;
        }
    }

    if (label_dirty) {
        if (steps.update_label_visibility) steps.update_label_visibility(*this);
        label_dirty = 0;
    }
    decay_position_correction(dt);
    const float smoothing = std::max(0.0f, 1.0f - 10.0f * dt);
    direction_smoothing *= smoothing;
    look_yaw_smoothing *= smoothing;
    look_pitch_smoothing *= smoothing;
    countdown -= dt;
    if (client) estimate_client_velocity(&last_frame_time);
    update_action_sound_keys();

    if (rider_id == -1) {
        if (controller == controller_ai && !client && battle.start_timer.get_elapsed_time() >= 0.0f) {
            if (steps.update_ai) steps.update_ai(*this, dt);
            if (steps.apply_ai_input) steps.apply_ai_input(*this, dt, control);
        }
        if (horse_id >= 0 && horse_id < battle.agents.count && battle.agents.record_at(horse_id)->in_use) {
            Agent& horse = *battle.agents.record_at(horse_id);
            horse.control.movement_flags = control.movement_flags;
            horse.control.action_flags = control.action_flags & action_horse_keys;
        }
    }

    if (dt > 0.0f) {
        if (client) {
            if (player && horse_id >= 0 && steps.update_couch_readiness)
                steps.update_couch_readiness(*this, dt);
        } else {
            interrupt_ranged_ready();
            if (steps.receive_blows) steps.receive_blows(*this, dt);
            if (horse_id >= 0 && steps.update_couch_readiness) steps.update_couch_readiness(*this, dt);
            if (is_horse == 0 && steps.update_wielding) steps.update_wielding(*this);
            handle_alternate_key();
        }

        sprinting_before = sprinting;
        sprinting = 0;
        update_sprint_flag();
        std::uint8_t flag = 0;
        if (steps.update_movement_control) steps.update_movement_control(*this, prediction_dt, flag);
        if (horse_id >= 0) {
            if (steps.update_riding_posture) steps.update_riding_posture(*this, prediction_dt);
        } else {
            rider_steering = 0.0f;
        }
        if (is_horse == 0) {
            if ((!client || player) && steps.player_division_selection)
                steps.player_division_selection(*this);
            const Action_channel& lower = action_channels[lower_channel];
            if (horse_id == -1 && !client && lower.action == act_kick_right_leg && kick_pending != 0 &&
                lower.progress >= 0.5f && lower.progress < 0.7f && steps.kick_hit)
                steps.kick_hit(*this);
        }
        const float turn = steps.update_facing ? steps.update_facing(*this, prediction_dt) : 0.0f;
        const float k = std::min(1.0f, 20.0f * dt);
        smoothed_turn = turn + (1.0f - k) * smoothed_turn;
        if (steps.update_weapon_action) steps.update_weapon_action(*this, dt);
        remote_release = 0;
        if (client && is_horse == 0) update_gait(*this);
        if (horse_id == -1 && no_move_step == 0 && steps.move_step) {
            std::uint8_t step_flag = 0;
            steps.move_step(*this, prediction_dt, step_flag);
        }
    }

    if (life_state == life_alive) {
        if (grid_entry.node)
            battle.agent_grid.update_agent(this, position.x, position.y, grid_entry);
        else
            grid_entry = battle.agent_grid.insert(this, position.x, position.y);
    } else if (grid_entry.node) {
        battle.agent_grid.remove(grid_entry);
    }
    if (host) control.action_flags = 0;
    update_horse_pitch(dt);
    if (steps.update_ranged_aim) steps.update_ranged_aim(*this);
    last_frame_time = dt;
    if (host && steps.replicate_float) {
        if (is_horse == 0) {
            steps.replicate_float(*this, 6, control.look_dirf);
            steps.replicate_float(*this, 7, control.look_dir.z);
        } else if (is_horse == 1) {
            steps.replicate_float(*this, 1, movement_dirf);
        }
    }
    if (ground_entity_frames > 0) --ground_entity_frames;
}

void Agent::decay_position_correction(float dt) {
    qorVector& c = position_correction;
    const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    if (length > 5.0f) {
        c.x = c.y = c.z = 0.0f;
        correction_budget = 0.0f;
    } else {
        const bool horse = is_horse == 1;
        const float cap = horse ? dt : 3.0f * dt;
        const float paced = horse ? 5.0f * dt + correction_budget : 3.0f * dt + correction_budget;
        // Without a correction the quotient is infinite and the cap holds.
        const float k = length > 0.0f ? std::min(cap, paced / length) : cap;
        correction_budget = k * length;
        c.x *= 1.0f - k;
        c.y *= 1.0f - k;
        c.z *= 1.0f - k;
    }
    if ((motion_flags & 1) != 0) {
        if (ground_entity_frames < 1 && dt > 0.0f && moving_ground_entity(*this)) c.z = 0.0f;
        const float planar = c.x * c.x + c.y * c.y;
        if (planar < c.z * c.z) c.z = c.z > 0.0f ? std::sqrt(planar) : -std::sqrt(planar);
    }
}

void Agent::handle_alternate_key() {
    if ((control.action_flags & action_toggle_alternate) == 0) return;
    if (!(alternate_key_timer.get_elapsed_time() > 0.0f || controller == controller_ai)) return;
    alternate_key_timer.reset(-1.0f);
    const int slot = wielded_item[0];
    if (slot < 0 || slot >= agent_item_slots) return;
    const int kind = get_wielded_item_kind(0);
    if (kind == -1) return;
    const Item_kind* old_kind = kind_at(kind);

    if (horse_id >= 0 && old_kind && (old_kind->flags & kind_flag_couchable) != 0) {
        if (couched_lance_mode != 0) {
            couched_lance_mode = 0;
            return;
        }
        Agent* horse = current_battle().agent_at(horse_id);
        if (couch_readiness > couch_readiness_needed && horse && horse->speed[1] > couch_horse_speed &&
            weapon_action_state == 0)
            couched_lance_mode = 1;
        return;
    }
    const Action_channel& upper = action_channels[upper_channel];
    if (is_melee_release_action(upper) || is_ranged_release_action(upper)) return;
    if (slot >= agent_weapon_slots) return;
    item_alternative_usages[slot] = 1 - item_alternative_usages[slot];
    const int new_kind = get_wielded_item_kind(0);
    if (new_kind == kind) return;

    const Agent_steps& steps = agent_steps;
    if (steps.rebuild_model) steps.rebuild_model(*this);
    if (steps.refresh_wielded_items) steps.refresh_wielded_items(*this);
    if (id == current_battle().player_agent && steps.refresh_player_agent_meshes)
        steps.refresh_player_agent_meshes();
    weapon_action_state = 0;
    if (!steps.set_action) return;
    steps.set_action(*this, upper_channel, -12);
    const Item_kind* switched = kind_at(new_kind);
    auto at_position_10 = [&](int k) {
        return steps.carried_at_position_10 && steps.carried_at_position_10(k);
    };
    if (switched && (switched->flags & kind_switch_animation) != 0)
        steps.set_action(*this, upper_channel, at_position_10(new_kind) ? 494 : 464);
    else if (old_kind && (old_kind->flags & kind_switch_animation) != 0)
        steps.set_action(*this, upper_channel, at_position_10(kind) ? 495 : 465);
}

void Agent::update_sprint_flag() {
    if (is_horse != 0 || acceleration_state <= 0 || horse_id >= 0) return;
    if (action_channels[upper_channel].action != -1) return;
    const int lower = action_channels[lower_channel].action;
    if (lower >= 3 && lower <= 6) return;
    if ((control.movement_flags & move_walk) != 0) return;
    sprinting = 1;
    if (sprinting_before == 0) sprint_timer.reset(-2.0f);
}

void Agent::update_horse_pitch(float dt) {
    if (is_horse == 0 || ground_face == nullptr || ground_face->get_type() != body_part_face) return;
    const qorVector& n = static_cast<const qorQuad*>(ground_face)->normal;
    const qorVector& d = movement_dir;
    const float ax = n.y * d.z - n.z * d.y;
    const float ay = n.z * d.x - n.x * d.z;
    const float az = n.x * d.y - n.y * d.x;
    float bx = ay * n.z - az * n.y;
    float by = az * n.x - ax * n.z;
    float bz = ax * n.y - ay * n.x;
    const float length = std::sqrt(bx * bx + by * by + bz * bz);
    if (length <= 0.0f) return; // heading along the normal: no pitch to follow
    bz /= length;
    const float target = std::asin(std::clamp(bz, -1.0f, 1.0f));
    horse_pitch += (target - horse_pitch) * 8.0f * dt;
    if ((ground_face->flags & face_flag_steep_pitch) == 0)
        horse_pitch = std::clamp(horse_pitch, -horse_pitch_limit, horse_pitch_limit);
}

void Agent::estimate_client_velocity(float* previous_dt) {
    const float pdt = *previous_dt;
    if (!(pdt > 0.0001f)) return;
    const qorVector c{position.x + position_correction.x, position.y + position_correction.y,
                      position.z + position_correction.z, position.w};
    qorVector raw{c.x - displayed_position.x, c.y - displayed_position.y, c.z - displayed_position.z, 0.0f};
    if (const qorEntity* platform = moving_ground_entity(*this)) {
        // The platform's own motion is not the agent's.
        const qorFrame before = unscaled(platform->previous_frame, platform->scale);
        const qorFrame now = unscaled(platform->frame, platform->scale);
        const qorVector carried = transform_point_by_frame(now, before.world_to_local(position));
        raw.x -= carried.x - position.x;
        raw.y -= carried.y - position.y;
        raw.z -= carried.z - position.z;
    }
    raw.x /= pdt;
    raw.y /= pdt;
    raw.z /= pdt;
    if (std::fabs(raw.x + raw.y + raw.z) < 500.0f) {
        const float k = std::min(1.0f, 10.0f * pdt);
        client_velocity.x = (1.0f - k) * client_velocity.x + k * raw.x;
        client_velocity.y = (1.0f - k) * client_velocity.y + k * raw.y;
        client_velocity.z = (1.0f - k) * client_velocity.z + k * raw.z;
    }
    displayed_position.x = c.x;
    displayed_position.y = c.y;
    displayed_position.z = c.z;
}

void Agent::post_update() {
    if (body_entity == nullptr) return;
    const Agent_steps& steps = agent_steps;
    if (steps.update_animation) steps.update_animation(*this, animation_time_step);
    if (horse_id >= 0 && steps.place_rider_on_horse) steps.place_rider_on_horse(*this);
    const Battle_context& battle = current_battle();
    if (current_network_role() != role_client && is_retreating != 0 && body_state == body_state_active &&
        rider_id == -1 && body_state_timer.get_elapsed_time() > edge_leave_seconds &&
        (position.x - battle.playable_min_x < edge_margin ||
         position.y - battle.playable_min_y < edge_margin ||
         battle.playable_max_x - position.x < edge_margin ||
         battle.playable_max_y - position.y < edge_margin)) {
        leave_field();
    }
    if (steps.finish_dying) steps.finish_dying(*this);
    if (steps.update_ragdoll) steps.update_ragdoll(*this);
    if (carried_object >= 0 && life_state == life_alive) move_carried_object();
    for (int channel : {voice_channel, sound_channel})
        if (channel >= 0 && channel < sound_channel_count)
            sound_manager.set_channel_position(channel, body_entity->frame.o);
}

void Agent::leave_field() {
    left_battle = 1;
    body_state = body_state_out;
    body_state_timer.restart();
    if (agent_steps.update_label_visibility) agent_steps.update_label_visibility(*this);
}

void Agent::move_carried_object() {
    Battle_context& battle = current_battle();
    if (!battle.mission_objects.is_valid(carried_object)) return;
    Mission_object_record& object = *battle.mission_objects.record_at(carried_object);
    qorVector offset;
    if (body_entity->get_type_id() == entity_type_strategic)
        if (qorSkeleton* skeleton = static_cast<qorStrategic_entity*>(body_entity)->skeleton)
            offset = skeleton->get_bone_frame(0).o;
    offset.x += carried_object_offset[0] / 100.0f;
    offset.y += carried_object_offset[1] / 100.0f;
    offset.z += carried_object_offset[2] / 100.0f;
    offset.w = 1.0f;
    qorFrame placed = body_entity->frame;
    placed.o = transform_point_by_frame(body_entity->frame, offset);
    object.frame.x_axis = placed.x_axis;
    object.frame.y_axis = placed.y_axis;
    object.frame.z_axis = placed.z_axis;
    object.frame.o = placed.o;
    if (object.entity) object.entity->set_frame_and_mark_moved(placed);
}
