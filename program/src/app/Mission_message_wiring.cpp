// The host's messages about agents, missiles, mission objects and effects, for the providers that the
// agent, combat and mission code reach them through.
#include "program/src/app/Mission_message_wiring.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Network_manager.h"

Mission_message_sender host_messages() {
    return Mission_message_sender{network_context(), current_battle()};
}
