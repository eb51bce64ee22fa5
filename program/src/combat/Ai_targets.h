// The AI's target choice: the missile lift it aims with, and its flags (what its scans counted is the
// battle's ai_scan_counts).
#pragma once

class Agent;
struct Item;

// The upward part (0 to 1) added to a unit aim direction so that a missile at speed reaches a
// target at distance and height difference; 1 without a speed.
float compute_aim_lift(float speed, float distance, float height_difference);

// Flags of Agent::is_target_candidate.
constexpr unsigned target_refuse_enemies = 0x1;
constexpr unsigned target_refuse_allies = 0x2;
constexpr unsigned target_refuse_neutrals = 0x4;
constexpr unsigned target_only_horses = 0x10;
constexpr unsigned target_refuse_horses = 0x20;
constexpr unsigned target_only_higher_ids = 0x200;
constexpr unsigned target_only_in_front = 0x1000;
constexpr unsigned target_only_in_sight = 0x2000;

constexpr int ai_state_fleeing = 15;

// How far the AI shoots the item (a weapon of the agent's) in metres.
float get_ranged_attack_range(const Item& item, const Agent& agent);
