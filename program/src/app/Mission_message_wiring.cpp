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

} // namespace

Mission_message_sender host_messages() {
    return Mission_message_sender{network_context(), current_battle()};
}

void install_mission_message_hooks() {
    agent_network.send_agent_sound = [](int slot, int kind, int agent, int sound, bool,
                                        const qorVector& where, float pitch, int message_class) {
        host_messages().agent_sound(slot, kind, agent, sound, where, pitch, message_class);
    };
    agent_network.send_sound_at_position = [](int slot, int sound, bool, const qorVector& where, float pitch,
                                              int message_class) {
        host_messages().sound_at_position(slot, sound, where, pitch, message_class);
    };
    agent_network.send_division_leader = [](int slot, int division, int agent) {
        host_messages().division_leader(slot, division, agent);
    };
    agent_network.send_order_announcement = [](int slot, const Order_message& message) {
        host_messages().order_announcement(slot, message);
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
    agent_network.send_arrow_hit_sound = [](int slot) { host_messages().arrow_hit_sound(slot); };
    agent_network.send_knock_back = [](int slot, int, const qorVector& push) {
        host_messages().knock_back(slot, push);
    };
    agent_network.send_agent_killed = [](const Agent_killed_message& message) {
        host_messages().agent_killed(message);
    };
    agent_network.send_agent_faded = [](int agent) { host_messages().agent_faded(agent); };
    agent_network.send_rider_change = [](int agent, int partner, const std::int32_t* cells) {
        host_messages().rider_change(agent, partner, cells);
    };
    agent_network.send_hit_effect = [](int slot, int victim, const qorVector& from_victim, int attacker,
                                       const qorVector& from_attacker, const qorVector& direction,
                                       float damage, int damage_type) {
        host_messages().hit_effect(slot, victim, from_victim, attacker, from_attacker, direction, damage,
                                   damage_type);
    };
    agent_network.send_mission_object_hit = [](int object, int attacker, const qorFrame& frame,
                                               int hit_points, bool from_missile) {
        host_messages().mission_object_hit(object, attacker, frame, hit_points, from_missile);
    };
    agent_network.send_create_missile = [](const Missile& missile) {
        host_messages().create_missile(missile.id);
    };
    agent_network.send_missile_removed = [](int missile) { host_messages().remove_missile(missile); };
    agent_network.send_missile_stuck_in_ground = [](int missile, const qorFrame& frame) {
        host_messages().missile_stuck_in_ground(missile, frame);
    };
    agent_network.send_missile_stuck_in_agent = [](int missile, int agent, int bone, const qorFrame& frame) {
        host_messages().missile_stuck_in_agent(missile, agent, bone, frame);
    };
    agent_network.send_missile_stuck_in_object = [](int missile, int object, const qorFrame& frame) {
        host_messages().missile_stuck_in_object(missile, object, frame);
    };
    agent_network.send_missile_stuck_in_shield = [](int missile, int agent, const qorFrame& frame) {
        host_messages().missile_stuck_in_shield(missile, agent, frame);
    };

    movement_hooks.send_jump = [](Agent& agent) { host_messages().agent_jump(agent.id); };
    movement_hooks.send_kick = [](Agent& agent) { host_messages().agent_kick(agent.id); };
    movement_hooks.send_fall = [](Agent& agent, bool hard) { host_messages().agent_landed(agent.id, hard); };
    // A rider got on (the horse names it as its rider) or off: the rider's horse, then the horse's rider.
    movement_hooks.send_rider_link = [](Agent& rider, Agent& horse) {
        const bool on = horse.rider_id == rider.id;
        host_messages().rider_change(rider.id, on ? horse.id : -1, rider.coarse_cell);
        host_messages().rider_link(horse.id, horse.rider_id);
    };
    movement_hooks.send_cell_step = [](Agent& agent, int axis, int step) {
        host_messages().cell_step(agent.id, axis, step);
    };
}
