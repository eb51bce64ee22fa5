// How the multiplayer screens take a player into a network battle: the host starts its session and
// the battle at once, a joining client once the server has announced the map.
#pragma once

// Text of the fatal error when the host's socket cannot be opened.
constexpr const char* host_start_failure_message =
    "Server could not be started due to a network error. Quitting...";
// Longest wait for the network thread of an earlier session (browser or client) to end.
constexpr int old_network_thread_wait_ms = 2000;

// The mission of a network battle on a map (scene) and map type (template), started and marked as a
// network one; the caller opens the battle screen.
void start_network_mission(int map, int map_type);
// The host's battle on the session's next map: false (with a message) when an earlier network thread
// did not end in time; otherwise the battle screen opens and hosting starts, or the program ends with
// host_start_failure_message.
bool start_hosted_battle();
// One frame of a joining client's wait: once the server's map announcement has been held for four
// frames the announced battle starts in the battle screen (true). wait_frames counts those frames.
bool start_joined_battle(int& wait_frames);
