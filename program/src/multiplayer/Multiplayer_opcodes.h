// The script opcodes that read and change the multiplayer session of the default network context:
// the current profile, web requests, script events, the player slots, teams, kicks, bans and the
// server settings. They live above the script engine and register their bodies at start-up.
#pragma once

#include <string>

struct Network_context;

// Both families, once however often it is called.
void register_multiplayer_opcodes();
void register_player_opcodes();
void register_server_setting_opcodes();

// The address a web request fetches: the text's template expanded, each token's expansion fully
// percent-encoded when encode is set, else only for the bytes no address may hold, so that no token
// (a player's name) can split the request.
std::string web_request_address(const char* text, bool encode);

// A ban of the slot's player id (its low 24 bits are what joins are refused by): an hour when
// temporary, else for as long as this server runs; the master server hears of it either way.
void ban_player_id(Network_context& net, std::int64_t player_id, bool temporary);
