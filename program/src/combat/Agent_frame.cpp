// The agent's frame: the fixed order of its steps, the conditions that gate them and the small
// steps done here. Later steps read what earlier ones wrote in the same frame. The frame runs here,
// above the agents, because its steps each frame are the AI's, the blows' and the weapons': each is a
// direct call. The mission's share (the object an agent uses, the player's meshes after a weapon
// mode switch) is asked of the battle provider, only while an agent uses an object or switches.
// Each step of another subsystem runs through agent_step (Agent_frame.h), a plain call here.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/combat/Agent_frame.h"
#include "program/src/combat/Agent_label.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Item_kind.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>

namespace {

// Runs an agent through one battle frame, with update doing the control, fighting and movement and
// post_update the animation and what depends on it. Input comes first: the AI fills control, a
// rider passes keys on to his horse, and the later steps read control. A host or single player
// resolves blows and wielding, while a client runs a reduced set of steps. Timers and body_state
// decide early whether the agent still takes part, and the keys are cleared at the end so that
// they count for one frame.
constexpr float handed_over_removal_seconds = 30.0f;
constexpr float edge_leave_seconds = 10.0f;
constexpr float edge_margin = 2.5f;
constexpr float couch_readiness_needed = 0.95f;
constexpr float couch_horse_speed = 6.5f;
constexpr std::uint64_t kind_flag_couchable = 0x80000000u;
constexpr int act_kick_right_leg = 24;

// The player's own horse counts as well, because rider and mount must be predicted with the same
// frame time.
bool is_player_side(const Agent& agent, const Battle_context& battle) {
    if (agent.id == battle.player_agent) return true;
    return agent.is_horse == 1 && battle.player_agent >= 0 && agent.rider_id == battle.player_agent;
}

const Item_kind* frame_item_kind(int kind) {
    Item item;
    item.kind = kind;
    return item.get_kind();
}

// The weapon mode's switch animation has a variant for items carried at position 10 (variant 0).
bool carried_at_position_10(const Item_kind& kind) {
    return carry_code(kind) == 10 && carry_variant(kind) == 0;
}

} // namespace

// The order of the steps is part of the behaviour: input must be ready before movement, and
// turning and weapon steps come after the movement control they depend on.
void Agent::update(float dt) {
    Battle_context& battle = current_battle();
    const int role = current_network_role();
    const bool client = role == role_client;
    const bool host = is_host_role(role);
    const bool player = id == battle.player_agent;
    // A second frame time is kept because the client link may change it for the player's side.
    // Movement and turning use it, while decays, weapons and the AI keep the plain dt.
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
            // The cursor is limited to the second-last slot so that cursor + 1 is still inside the
            // path arrays.
            const int cursor = std::clamp(ai.path_cursor, 0, ai_path_capacity - 2);
            __builtin_prefetch(&ai.path_slots[cursor]);
            __builtin_prefetch(&ai.path_slots[cursor + 1]);
            __builtin_prefetch(&ai.path_faces[cursor]);
            __builtin_prefetch(&ai.path_faces[0]);
            if (ai.path_count >= 1 && ai.path_count <= ai_path_capacity)
                __builtin_prefetch(&ai.path_faces[ai.path_count - 1]);
        }
    }
    if (is_player_side(*this, battle)) program_context().client_link().predict_frame_time(prediction_dt);

    // A handed-over agent does nothing more in its frame. A host removes it after 30 seconds in
    // that state.
    if (body_state == body_state_handed_over) {
        if (host && body_state_timer.get_elapsed_time() > handed_over_removal_seconds)
            program_context().battle_mission().remove_agent(id, true);
        return;
    }

    // Use ends when the key is released or the mission no longer allows it. This comes before the
    // completion test, so a use given up in this frame cannot also complete in it.
    if (used_mission_object != -1 &&
        ((control.movement_flags & move_use) == 0 ||
         !program_context().battle_mission().can_use_mission_object(*this, used_mission_object))) {
        use_timer.restart();
        program_context().battle_mission().set_used_mission_object(*this, -1);
        used_mission_object = -1;
    }
    if (!client) {
        const float elapsed = static_cast<float>(Clocks[use_timer.clock_index] - use_timer.start) /
                              static_cast<float>(ticks_per_unit);
        // A timer started ahead of the clock gives a negative reading, and the use is complete
        // once it reaches zero.
        if (elapsed >= 0.0f && used_mission_object != -1) {
            use_timer.restart();
            program_context().battle_mission().complete_mission_object_use(*this, used_mission_object);
            used_mission_object = -1;
            if (player) battle.use_progress = -1.0f;
        }
    }

    if (label_dirty) {
        update_agent_label_visibility(*this);
        label_dirty = 0;
    }
    decay_position_correction(dt);
    // The offsets shrink by a share that grows with the frame time: dt 0.02 keeps 0.8 of them, and
    // from dt 0.1 they are gone. The lower limit of 0 keeps a long frame from reversing their
    // sign.
    const float smoothing = std::max(0.0f, 1.0f - 10.0f * dt);
    direction_smoothing *= smoothing;
    look_yaw_smoothing *= smoothing;
    look_pitch_smoothing *= smoothing;
    countdown -= dt;
    if (client) estimate_client_velocity(&last_frame_time);
    update_action_sound_keys();

    // A horse with a rider skips this block, since its keys are written by its rider's update.
    if (rider_id == -1) {
        if (controller == controller_ai && !client && battle.start_timer.get_elapsed_time() >= 0.0f) {
            agent_ai_tick(*this, [&] { update_ai(dt); });
            agent_step<Agent_share::ai>([&] { apply_ai_input(dt, control); });
        }
        if (horse_id >= 0 && horse_id < battle.agents.count && battle.agents.record_at(horse_id)->in_use) {
            Agent& horse = *battle.agents.record_at(horse_id);
            // The copy follows the AI step, so the horse gets the keys decided in this frame. Only
            // the action keys meant for horses are passed on.
            horse.control.movement_flags = control.movement_flags;
            horse.control.action_flags = control.action_flags & action_horse_keys;
        }
    }

    // With no time elapsed, blows, movement and weapons stand still, but the grid and the key
    // reset below still run.
    if (dt > 0.0f) {
        if (client) {
            if (player && horse_id >= 0)
                agent_step<Agent_share::equipment>([&] { update_couch_readiness(*this, dt); });
        } else {
            interrupt_ranged_ready();
            // Blows are taken before wielding and movement, so those steps already see the result
            // of a hit.
            agent_step<Agent_share::combat>([&] { receive_blows(*this); });
            if (horse_id >= 0) agent_step<Agent_share::equipment>([&] { update_couch_readiness(*this, dt); });
            if (is_horse == 0) agent_step<Agent_share::equipment>([&] { update_wielding(); });
            handle_alternate_key();
        }

        // The old value is kept before the flag is worked out afresh, so later steps can tell a
        // sprint that has just begun or ended.
        sprinting_before = sprinting;
        sprinting = 0;
        update_sprint_flag();
        // Only a host or a single player crouches its soldiers: a client asks no division.
        agent_step<Agent_share::movement>([&] {
            update_movement_control(*this, prediction_dt, false, client ? 0 : ai_division_stance(*this));
        });
        if (horse_id >= 0) {
            agent_step<Agent_share::movement>([&] { update_riding_posture(*this, prediction_dt); });
        } else {
            rider_steering = 0.0f;
        }
        if (is_horse == 0) {
            if (!client || player) agent_step<Agent_share::movement>([&] { update_agent_orders(*this); });
            const Action_channel& lower = action_channels[lower_channel];
            // The kick can hit only in part of its animation, from 0.5 up to 0.7 of its progress,
            // and only while kick_pending is set.
            if (horse_id == -1 && !client && lower.action == act_kick_right_leg && kick_pending != 0 &&
                lower.progress >= 0.5f && lower.progress < 0.7f)
                agent_step<Agent_share::combat>([&] { test_kick_hit(); });
        }
        const float turn =
            agent_step<Agent_share::movement>([&] { return update_facing(*this, prediction_dt); });
        // The old value fades while the new turn is added in full. At dt 0.02 k is 0.4, so 0.6 of
        // the old sum remains; from dt 0.05 only this frame's turn counts.
        const float k = std::min(1.0f, 20.0f * dt);
        smoothed_turn = turn + (1.0f - k) * smoothed_turn;
        agent_step<Agent_share::combat>([&] { update_weapon_action(dt); });
        remote_release = 0;
        if (client && is_horse == 0) update_gait(*this);
        // A rider takes no step of his own. His horse moves, and post_update places him on it.
        if (horse_id == -1 && no_move_step == 0)
            agent_step<Agent_share::movement>([&] { move_step(*this, prediction_dt, false); });
    }

    // Only living agents are kept in the grid. An empty node means not yet inserted, so the same
    // branch serves new agents and moved ones, and death removes the entry once.
    if (life_state == life_alive) {
        if (grid_entry.node)
            battle.agent_grid.update_agent(this, position.x, position.y, grid_entry);
        else
            grid_entry = battle.agent_grid.insert(this, position.x, position.y);
    } else if (grid_entry.node) {
        battle.agent_grid.remove(grid_entry);
    }
    // The keys are cleared after each step above has read them, so one press acts once. For a
    // ridden horse the rider's next update fills them again.
    if (host) control.action_flags = 0;
    update_horse_pitch(dt);
    agent_step<Agent_share::combat>([&] { update_ranged_aim(battle.mission_frame_time); });
    last_frame_time = dt;
    if (host) {
        Host_message_service& host = program_context().host_messages();
        if (is_horse == 0) {
            host.replicate_agent_float(id, 6, control.look_dirf);
            host.replicate_agent_float(id, 7, control.look_dir.z);
        } else if (is_horse == 1) {
            host.replicate_agent_float(id, 1, movement_dirf);
        }
    }
    if (ground_entity_frames > 0) --ground_entity_frames;
}

void Agent::handle_alternate_key() {
    if ((control.action_flags & action_toggle_alternate) == 0) return;
    // A player's key is accepted only once the timer has passed zero, and AI agents are exempt.
    // The reset to -1 below makes that a pause of one second.
    if (!(alternate_key_timer.get_elapsed_time() > 0.0f || controller == controller_ai)) return;
    alternate_key_timer.reset(-1.0f);
    const int slot = wielded_item[0];
    if (slot < 0 || slot >= agent_item_slots) return;
    const int kind = get_wielded_item_kind(0);
    if (kind == -1) return;
    const Item_kind* old_kind = frame_item_kind(kind);

    // On horseback the key switches couching on or off for a couchable weapon and does not change
    // its usage, so this branch returns in each case.
    if (horse_id >= 0 && old_kind && (old_kind->flags & kind_flag_couchable) != 0) {
        if (couched_lance_mode != 0) {
            couched_lance_mode = 0;
            return;
        }
        Agent* horse = current_battle().agent_at(horse_id);
        // Couching needs readiness above 0.95, a horse faster than 6.5 and a weapon that is not in
        // action. Ending it above has no such conditions.
        if (couch_readiness > couch_readiness_needed && horse && horse->speed[1] > couch_horse_speed &&
            weapon_action_state == 0)
            couched_lance_mode = 1;
        return;
    }
    const Action_channel& upper = action_channels[upper_channel];
    // A blow or shot being released keeps its weapon mode, since the switch would replace the kind
    // and the action in the middle of it.
    if (is_melee_release_action(upper) || is_ranged_release_action(upper)) return;
    if (slot >= agent_weapon_slots) return;
    // The usage flips between 0 and 1, and get_wielded_item_kind is asked again to see which kind
    // results. If the kind is unchanged, no model or action needs renewing.
    item_alternative_usages[slot] = 1 - item_alternative_usages[slot];
    const int new_kind = get_wielded_item_kind(0);
    if (new_kind == kind) return;

    rebuild_agent_model(*this);
    refresh_wielded_items();
    if (id == current_battle().player_agent) program_context().battle_mission().refresh_player_agent_meshes();
    weapon_action_state = 0;
    agent_step<Agent_share::actions>([&] { set_action(upper_channel, -12); });
    const Item_kind* switched = frame_item_kind(new_kind);
    // The new kind's own switch animation comes first. The old kind's is used only when the new
    // one has none, so a weapon with the animation on one mode shows it both ways.
    if (switched && (switched->flags & kind_switch_animation) != 0) {
        const int action = carried_at_position_10(*switched) ? 494 : 464;
        agent_step<Agent_share::actions>([&] { set_action(upper_channel, action); });
    } else if (old_kind && (old_kind->flags & kind_switch_animation) != 0) {
        const int action = carried_at_position_10(*old_kind) ? 495 : 465;
        agent_step<Agent_share::actions>([&] { set_action(upper_channel, action); });
    }
}

void Agent::post_update() {
    if (body_entity == nullptr) return;
    // The animation comes before the rider is placed.
    agent_step<Agent_share::animation>([&] { update_animation(*this, animation_time_step); });
    if (horse_id >= 0) agent_step<Agent_share::animation>([&] { place_rider_on_horse(*this); });
    const Battle_context& battle = current_battle();
    // A retreating agent leaves within 2.5 units of any edge of the playable area: with the
    // minimum at 0, x = 2.4 is enough. A position beyond the edge gives a negative distance and
    // counts too. Ridden horses and agents less than 10 seconds in their state stay.
    if (current_network_role() != role_client && is_retreating != 0 && body_state == body_state_active &&
        rider_id == -1 && body_state_timer.get_elapsed_time() > edge_leave_seconds &&
        (position.x - battle.playable_min_x < edge_margin ||
         position.y - battle.playable_min_y < edge_margin ||
         battle.playable_max_x - position.x < edge_margin ||
         battle.playable_max_y - position.y < edge_margin)) {
        leave_field();
    }
    agent_step<Agent_share::animation>([&] { finish_dying(); });
    if (agent_step<Agent_share::animation>([&] { return update_ragdoll(*this); }))
        update_agent_label_visibility(*this);
    if (carried_object >= 0 && life_state == life_alive) move_carried_object();
    for (int channel : {voice_channel, sound_channel})
        if (channel >= 0 && channel < sound_channel_count)
            sound_manager.set_channel_position(channel, body_entity->frame.o);
}

// The agent is marked as out and not removed here. The restarted timer counts from the moment of
// leaving, and the label is updated after the state it may depend on has changed.
void Agent::leave_field() {
    left_battle = 1;
    body_state = body_state_out;
    body_state_timer.restart();
    update_agent_label_visibility(*this);
}
