// Blocks, parries and chambers of an attack by the defender's defence, and the wear of shields.
#pragma once

#include <cstdint>

class Agent;
class Missile;
struct Attack_record;
struct Blow;
struct qorVector;

constexpr int block_none = 0;
constexpr int block_blocked = 5;
constexpr int block_parried = 6;
constexpr int block_chambered = 7;

// Whether a defend direction (5: any) meets an attack direction.
bool defend_direction_blocks(int defend_direction, int attack_direction);
// The block code of an attack (missile null) or a missile segment against the defender. The
// shield's half width goes to shield_extent; recoil is multiplied by the timing of the attack.
int check_block(int attacker, int defender, const Missile* missile, const qorVector& segment_start,
                const qorVector& segment_end, const Attack_record& attack, float& shield_extent,
                float& recoil);
// The defender's parry reaction and delay after a block.
void react_to_blocked_blow(Agent& defender, const Blow& blow, const Attack_record& attack, int block_code);
// Wear of the shield in the left hand by a blow of the damage; a shield worn to nothing breaks.
void damage_shield(Agent& agent, float damage, const qorVector& position, const qorVector& velocity);
// The height of a shield kind in centimetres (kept in the record's missile speed field).
int shield_height(int item_kind);
