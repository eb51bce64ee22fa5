// Blows an agent receives from its own movement (falls, charges, bumps) and the rule that keeps the
// strongest blow of a frame for the agent's next update.
#pragma once

#include "program/src/agents/Blow.h"

// The raw damage of a fall at speed s (capped by the caller), c the cosine between the fall and the
// surface's inward normal.
float fall_blow_damage(float s, float c);
// A fall's blow: damage type 3, no weapon, pushed along the surface normal.
Blow make_fall_blow(int source, const qorVector& where, const qorVector& normal, float raw_damage, int bone);
