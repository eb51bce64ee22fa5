// Helpers of ranged shots shared by the weapon step, the shot and the network layer.
#pragma once

#include <cstdint>

class Agent;
struct Shared_random_ring;
struct qorVector;

// Entries of the fixed table every peer draws shot spreads from: 1000 values, then 24 zeros.
constexpr int shared_random_table_size = 1024;

// One draw of a player's ring over the table: the head moves on, the base follows it by at most
// 10 entries. Cursors a peer sent wrap into the table.
std::int32_t draw_shared_random(Shared_random_ring& ring);
// A ring value as a fraction in 0..1.
float shared_random_fraction(std::int32_t value);

// The vector turned about z by the angle, flattened, scaled to the reference's horizontal length and
// given the reference's z.
qorVector rotate_to_horizontal_speed(const qorVector& vector, float angle, const qorVector& reference);

// The right-hand weapon's release triggers (event -51), shared with the melee swing.
void fire_weapon_release_triggers(Agent& agent, int kind_index);
