// Connects the agent, combat and mission code's host messages to the default network context.
#pragma once

void install_mission_message_hooks();
