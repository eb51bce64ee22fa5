// Turning a hit into a blow: the raw damage of a weapon or missile, who takes it by the relation of
// attacker and victim, and the armour step that makes damage of it.
#pragma once

#include <cstdint>

class Agent;
class Missile;
struct Attack_record;
struct Blow;
struct Item;
struct qorVector;

// The agent's troop's level in a skill with the scripts' bonus; 0 without a campaign record.
int skill_of(const Agent& agent, int skill);
// The weapon proficiency a weapon kind trains (0-6); -1 for no weapon.
int proficiency_index_for_blow(int item_kind, bool left_hand_occupied);
// An agent's velocity (a rider moves with its horse); 0 for an id that names no agent in use.
qorVector agent_velocity(int id);
// A missile's velocity between its two current path samples.
qorVector missile_velocity(const Missile& missile);
// How well the hit falls within the attacker's swing, 0..1.
float swing_timing_factor(int attacker, int victim, bool overhead_stab);
// The raw damage (0..500) and the thrust flag of a weapon or missile hit. A launch speed or speed
// rating of 0 in the module's data gives 0 damage, never an infinity.
void compute_blow_damage(const Item& weapon, const Missile* missile, float& raw_damage, std::int32_t& thrust,
                         int attacker, int victim, const Attack_record& attack, bool show_messages);
// Stores the blow in the victim (and by the friendly-fire rules in the attacker or its horse);
// answers the damage the victim receives. Ids that name no agent in use count as none.
float resolve_blow(int attacker, int victim, Blow& blow);
// Fills the blow's damage and absorbed from the victim's armour (the blow hooks' armour step).
void apply_armour(Agent& victim, Blow& blow);
