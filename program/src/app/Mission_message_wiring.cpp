// The host's messages about agents, missiles, mission objects and effects, wired into the agent,
// combat and mission code that decides them; and what those neighbours ask of the player slots.
#include "program/src/app/Mission_message_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Network_manager.h"

Mission_message_sender host_messages() {
    return Mission_message_sender{network_context(), current_battle()};
}

void install_mission_message_hooks() {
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
