// The host's messages about agents, missiles, mission objects and effects, wired into the agent,
// combat and mission code that decides them; and what those neighbours ask of the player slots.
#include "program/src/app/Mission_message_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Network_manager.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int combat_speed_option_word = 7; // the eighth server option, 0..4

Mission_message_sender host() {
    return Mission_message_sender{network_context(), current_battle()};
}

} // namespace

void install_mission_message_hooks() {
    mission_hooks.send_remove_agent = [](int agent) { host().remove_agent(agent); };
    mission_hooks.send_remove_mission_object = [](int object) { host().remove_mission_object(object); };
    mission_hooks.send_create_agent = [](int agent) { host().create_agent(agent); };
    mission_hooks.send_create_mission_object = [](int object, int, int parent) {
        host().create_mission_object(object, parent);
    };
    mission_hooks.send_sound_at_position = [](int object, int sound, int flags) {
        host().object_sound(object, sound, flags);
    };
    mission_hooks.send_animate_mission_object = [](int object, const qorFrame& target, float duration,
                                                   float turn) {
        host().animate_mission_object(object, target, duration, turn);
    };
    mission_hooks.send_stop_mission_object = [](int object) { host().stop_mission_object(object); };
    mission_hooks.send_mission_object_frame = [](int object, const qorFrame& frame) {
        host().mission_object_frame(object, frame);
    };
    mission_hooks.send_particle_system = [](int kind, const qorFrame& frame, int count, float radius) {
        host().particle_system(kind, frame, count, radius);
    };
    mission_hooks.release_player_slot_agent = [](int player, int agent) {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (int slot = 0; slot < multiplayer_slot_count; ++slot) {
            Multiplayer_player& p = net.session.slot(slot);
            const bool named = player == -1 ? p.state == slot_active : slot == player && p.agent == agent;
            if (named) p.agent = -1;
        }
    };
    // A spawned agent's slot: the agent's creation, sent after it, binds it on every client.
    mission_hooks.set_player_slot_agent = [](int player, int agent) {
        Network_context& net = network_context();
        if (!Multiplayer_session::valid_slot(player)) return;
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.slot(player).agent = agent;
    };

    agent_network.send_agent_sound = [](int slot, int kind, int agent, int sound, bool,
                                        const qorVector& where, float pitch, int message_class) {
        host().agent_sound(slot, kind, agent, sound, where, pitch, message_class);
    };
    agent_network.send_sound_at_position = [](int slot, int sound, bool, const qorVector& where, float pitch,
                                              int message_class) {
        host().sound_at_position(slot, sound, where, pitch, message_class);
    };
    agent_network.send_division_leader = [](int slot, int division, int agent) {
        host().division_leader(slot, division, agent);
    };
    agent_network.send_order_announcement = [](int slot, const Order_message& message) {
        host().order_announcement(slot, message);
    };
    // The division leader preference ranks players by the score the scripts keep on their slots.
    agent_network.player_rank = [](int slot) {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return Multiplayer_session::valid_slot(slot) ? static_cast<int>(net.session.slot(slot).counters[0])
                                                     : 0;
    };
    agent_network.combat_speed_option = [] {
        return std::clamp(network_context().manager.server_options[combat_speed_option_word], 0, 4);
    };
    agent_network.send_arrow_hit_sound = [](int slot) { host().arrow_hit_sound(slot); };
    agent_network.send_knock_back = [](int slot, int, const qorVector& push) {
        host().knock_back(slot, push);
    };
    agent_network.send_agent_killed = [](const Agent_killed_message& message) {
        host().agent_killed(message);
    };
    agent_network.send_agent_faded = [](int agent) { host().agent_faded(agent); };
    agent_network.send_rider_change = [](int agent, int partner, const std::int32_t* cells) {
        host().rider_change(agent, partner, cells);
    };
    agent_network.send_hit_effect = [](int slot, int victim, const qorVector& from_victim, int attacker,
                                       const qorVector& from_attacker, const qorVector& direction,
                                       float damage, int damage_type) {
        host().hit_effect(slot, victim, from_victim, attacker, from_attacker, direction, damage, damage_type);
    };
    agent_network.send_mission_object_hit = [](int object, int attacker, const qorFrame& frame,
                                               int hit_points, bool from_missile) {
        host().mission_object_hit(object, attacker, frame, hit_points, from_missile);
    };
    agent_network.send_create_missile = [](const Missile& missile) { host().create_missile(missile.id); };
    agent_network.send_missile_removed = [](int missile) { host().remove_missile(missile); };
    agent_network.send_missile_stuck_in_ground = [](int missile, const qorFrame& frame) {
        host().missile_stuck_in_ground(missile, frame);
    };
    agent_network.send_missile_stuck_in_agent = [](int missile, int agent, int bone, const qorFrame& frame) {
        host().missile_stuck_in_agent(missile, agent, bone, frame);
    };
    agent_network.send_missile_stuck_in_object = [](int missile, int object, const qorFrame& frame) {
        host().missile_stuck_in_object(missile, object, frame);
    };
    agent_network.send_missile_stuck_in_shield = [](int missile, int agent, const qorFrame& frame) {
        host().missile_stuck_in_shield(missile, agent, frame);
    };

    battle_services.send_action_delay = [](int player, float seconds) {
        host().action_delay(player, seconds);
    };
    battle_services.send_agent_factor = [](int kind, int agent, float factor) {
        host().agent_multiplier(agent, kind, factor);
    };
    movement_hooks.send_jump = [](Agent& agent) { host().agent_jump(agent.id); };
    movement_hooks.send_kick = [](Agent& agent) { host().agent_kick(agent.id); };
    movement_hooks.send_fall = [](Agent& agent, bool hard) { host().agent_landed(agent.id, hard); };
    // A rider got on (the horse names it as its rider) or off: the rider's horse, then the horse's rider.
    movement_hooks.send_rider_link = [](Agent& rider, Agent& horse) {
        const bool on = horse.rider_id == rider.id;
        host().rider_change(rider.id, on ? horse.id : -1, rider.coarse_cell);
        host().rider_link(horse.id, horse.rider_id);
    };
    movement_hooks.send_cell_step = [](Agent& agent, int axis, int step) {
        host().cell_step(agent.id, axis, step);
    };
}
