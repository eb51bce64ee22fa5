// What the session's messages start in the module's scripts and in the running mission's triggers, and
// the local player's join data: plain calls into the libraries below that own them.
#pragma once

#include <cstdint>
#include <string>

struct Network_context;
struct Player_join_data;

// Game script 39 for an event of the sender slot (0, the server, on a client), with string register 0
// set first when text is not null. A session the command line started logs the event.
void run_script_event(Network_context& net, int slot, std::int32_t event, const std::int32_t (&values)[4],
                      const char* text);
// Game script 37 or 38 for a scene or a mission template of the server information: the name it left in
// string register 0 (empty when it set none).
std::string script_name(int script, int id);
// Game script 40: the module setting index of the map type into value; false when the script gave no
// result (the list's end).
bool module_setting(int map_type, int index, std::int64_t& value);

// Hosting began: trigger parameter 1 = the own slot, then the running mission template's triggers of
// event -15 are checked.
void hosting_started(Network_context& net, int own_slot);
// Server: a player confirmed the scene; the same triggers run with the player's slot.
void player_ready(Network_context& net, int slot);
// Server: an active player is removed; the template's triggers of event -29 run with its slot (before
// its agent is killed and its slot reset).
void player_removed(int slot);

// The local player's join data: the session's current profile ("Player" without one) and what the
// configuration says of blood and particles.
Player_join_data local_join_data(const Network_context& net);
