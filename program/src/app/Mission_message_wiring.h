// Connects the agent, combat and mission code's host messages to the default network context.
#pragma once

#include "program/src/multiplayer/Mission_messages.h"

void install_mission_message_hooks();
// The host's messages about the current battle, sent through the default network context.
Mission_message_sender host_messages();
