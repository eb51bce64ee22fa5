// The mission's multiplayer opcodes; what they reach of the network session's player slots goes through
// the mission provider (a slot has no agent without a session).
#pragma once

// Opcodes 406, 416, 420, 421 and 425-427.
void register_multiplayer_mission_opcodes();
