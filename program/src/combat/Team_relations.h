// The command structure of a battle: which Team records take part, who leads which division, and the
// division orders as scripts read them. The records are the battle's (Battle_context::teams).
#pragma once

#include <cstdint>

class Agent;
struct Division;
struct Team;

constexpr int single_player_team_record_count = 8;
constexpr int multiplayer_team_record_count = 251;
constexpr int spare_team_record = 250; // agents without a player
constexpr int multiplayer_led_divisions = 3;

// Single player: records 0-7; multiplayer: 250, or a player slot in use.
bool is_team_record_active(int index);
// The Team record of an index of the current battle; null outside its records.
Team* battle_team(int index);
// The Team record an agent follows (clamped as the agent clamps it); null when the battle has none.
Team* team_of(const Agent& agent);
bool advanced_formations();

// Script accessors; a division of 9 or more, a negative one or a missing one reads division 0, an
// unknown Team record gives -1.
int get_division_weapon_order(int team_record, int division);
int get_division_fire_order(int team_record, int division);
int get_division_spacing(int team_record, int division);
// A division's movement order as the scripts' order code (charge, hold, follow, stand, retreat), -1
// for any other.
int division_movement_code(const Division& division);
int get_division_movement_order(int team_record, int division);
int get_division_riding_order(int team_record, int division);

// Whether the player's Team record has a led division that fires at will.
bool player_team_fires_at_will();
