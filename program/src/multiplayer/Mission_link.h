// What the session reads from and changes in the running mission: its agents' controls and places,
// teams, order announcements and the countdown. Each is a plain call into the missions,
// combat and agents; without a running mission each answers as when no game runs.
#pragma once

#include <cstdint>

struct Client_trailer_state;
struct Control_record;
struct Position_record;

// Client: the trailer of the next packet, from the local mission's player agent and camera.
Client_trailer_state client_trailer();
// Client: the battle screen has a scene change pending (only a running download sends then).
bool scene_change_pending();

// Server: the living agent's position record for a slot's trailer; false keeps the camera or zero
// position.
bool fill_agent_position(int agent, Position_record& out);
// Server: the control record a packet starts from (the agent's current flags), and applying it.
std::uint32_t agent_control_flags(int agent);
void apply_control_record(int agent, const Control_record& record);
// The team record of a slot (Team::reset) when a player is admitted.
void reset_team(int slot);

// A mission exists whose countdown has not finished: it is made to end now. False otherwise.
bool end_countdown_now();
// Client: the host's announcement of an order (or selection) of an ordering slot to divisions is
// shown; false when it is no acceptable announcement.
bool announce_order(int slot, int order, const std::int32_t* divisions, int count);
// Client: every agent and every spawned object of the mission goes, as on the host.
void clear_mission_agents_and_objects();
void bind_player_agent(int slot, int agent);

// Agents and teams for the chat rules.
bool agent_alive(int agent);
// The team is allied to itself in the mission's team relations; without a mission there is no
// relation to make a team hostile to itself.
bool team_self_friendly(int team);
