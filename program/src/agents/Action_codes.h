// Action codes: the indexes of the module's action records that the agent, combat and AI code
// give a meaning. Every function here is a pure lookup.
#pragma once

#include <cstdint>

constexpr int action_name_count = 670; // 0-552 human, 553-569 horse, 570-669 free horse slots
constexpr int action_human_last = 552;
constexpr int action_horse_first = 553;
constexpr int action_horse_last = 569;

// Codes the program itself plays or tests.
enum Action_code : int {
    act_none = -1,
    act_stand = 0,
    act_jump = 3,
    act_prepare_kick_0 = 20,
    act_kick_right_leg = 24,
    act_lancer_charge_parried = 128,
    act_lancer_ride_4 = 132,
    act_lancer_ride_4_no_shield = 133,
    act_dismount_horse = 141,
    act_ready_bow = 178,
    act_reload_crossbow = 184,
    act_reload_crossbow_horseback = 185,
    act_reload_pistol = 196,
    act_reload_musket = 199,
    act_horse_fall_right = 568,
    act_horse_fall_roll = 569,
};

// Attack phase 0 ready, 1 release, -1 not an attack; direction 0 thrust, 1 swing right, 2 swing
// left, 3 overhead.
struct Attack_action_direction {
    int phase = -1;
    int direction = 0;
};

// Defence stage 0 defend, 1 keep, 2 first parry, -1 unclassified; direction 0 forward, 1 right,
// 2 left, 3 up, 5 without direction (fist, shield).
struct Defend_action_direction {
    int stage = -1;
    int direction = -1;
};

// "act_..." for 0..669, nullptr outside.
const char* action_name(int code);

Attack_action_direction get_attack_action_direction(int code);
Defend_action_direction get_defend_action_direction(int code);
bool is_attack_ready_action(int code);
bool is_parried_attack_action(int code);
bool is_blocked_attack_action(int code);
bool is_defend_start_action(int code);
// The readying actions of attacks (200, 205 ... 305, 478, 484, 489) and of blocks (310, and 319,
// 324 ... 379), by their codes alone.
bool is_attack_action(int code);
bool is_block_action(int code);
// The parry variant of a defend or keep code by level (0, 1, other); -1 for other codes.
int choose_parry_action(int defence_code, int level);
int get_parried_action(int release_code);
int get_blocked_action(int release_code);
bool is_fall_action(int code);
// The eight codes whose speed follows the agent's reload multiplier.
bool is_reload_action(int code);

// Attack direction held in a movement word (thrust wins, then overhead, left, right).
int attack_direction_from_input(std::uint32_t movement_flags);
int attack_direction_to_input_flag(int direction);
int defend_direction_to_input_flag(int direction);

// The first code of the defend family (in fives, 310-383 without 315-318) holding a code; -1 for
// other codes.
int defend_action_family(int code);
// Whether a defence of the code's family stops an attack from the direction (0 thrust, 1 from the
// right, 2 from the left, 3 overhead).
bool defend_family_blocks_direction(int code, int attack_direction);

// Damage factor of a swing by its progress, 1.0..1.5.
float swing_progress_factor(float x);
// Index into the agent's body meshes of an equipment slot's item mesh; -1 for slots without one.
int weapon_slot_to_mesh_index(int slot);
