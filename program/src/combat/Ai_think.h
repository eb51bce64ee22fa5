// The parts of the AI's think step that share one step's values: the steering and desired
// direction (Ai_think.cpp), the movement keys (Ai_movement.cpp) and the ranged and melee rules
// (Ai_attacks.cpp). Nothing here outlives one agent's step.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class Agent;
struct Item_kind;

// Delayed-word keys of the think step.
constexpr std::int32_t ai_attack_keys = 0x1e00;
constexpr std::int32_t ai_defence_keys = 0x3e000;
constexpr std::int32_t ai_defend_key = 0x20000;
constexpr std::int32_t ai_thrust_key = 0x1000;
// Immediate action bit: toggle crouching.
constexpr std::int32_t ai_toggle_crouch = 0x20000000;
// Movement-word bits of riders and horses.
constexpr std::int32_t ai_horse_faster = 0x10;
constexpr std::int32_t ai_horse_slower = 0x20;
constexpr std::int32_t ai_horse_turn_clockwise = 0x40;
constexpr std::int32_t ai_horse_turn_anticlockwise = 0x80;

// One think step's shared values.
struct Think_step {
    std::int32_t previous_delayed = 0; // the delayed word of the step before
    qorVector steer;                   // T: the point walked or ridden toward
    qorVector head;                    // H: the position raised to the eyes
    bool near = false;                 // standing on something other than the terrain
    std::int32_t terrain_face = -1;    // the terrain face under the agent, -1 without a grid
    bool engaging = false;             // fights its fight target this step
    float turn_value = 0.0f;           // q of the foot movement; 0 when the agent did not walk
    int level = 0;                     // L: the troop's level, 0 without a troop
    int option = 0;                    // S: the combat-AI option
};

// A valid agent of the current battle that is in use; null otherwise.
Agent* ai_agent_at(int id);
// The troop's level, 0 without a troop.
int ai_troop_level(const Agent& agent);
// The agent's sideways and forward speed (of its horse while it rides) turned into the world.
qorVector ai_world_movement(const Agent& agent);

// The agent's own division record (its Team record index and division clamped as the orders
// read them), and the division whose formation it joins through merge links; null without one.
struct Division;
Division* ai_division_of(const Agent& agent);
// The riding order of the agent's division, which is also its soldiers' stance: 1 (mount) keeps AI
// soldiers standing, 2 (dismount) lets them crouch; 0 without a battle or a division.
int ai_division_stance(const Agent& agent);
Division* ai_head_division_of(const Agent& agent);
// The kind of the right-hand item as it is used now (the next kind in alternate mode); null for none.
const Item_kind* ai_wielded_kind(const Agent& agent);
// The right-hand item is a ranged weapon.
bool ai_wields_ranged(const Agent& agent);
// A valid agent in use and alive.
bool ai_agent_alive(const Agent* agent);
// Mission time in seconds.
float ai_mission_seconds();

// The engaging flag of the step.
bool is_ai_engaging(const Agent& agent);
// The movement keys of Ai_control, the think movement word and the rider's desired speed; step 10
// of the think step.
void update_ai_movement_bits(Agent& agent, Think_step& step);
// The formation crouch; step 12.
void update_ai_formation_crouch(Agent& agent, const Think_step& step);
// The shooting rules while the right hand wields a ranged weapon, otherwise the melee rules.
void run_ai_ranged_rules(Agent& agent, Think_step& step);
void run_ai_melee_rules(Agent& agent, Think_step& step);
