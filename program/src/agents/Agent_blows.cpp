/*
 * Works out the damage of falls and packs it into blows; an agent holds one stored blow, and
 * store_received_blow limits the damage and lets a stronger one stand.
 */
#include "program/src/agents/Agent_blows.h"

#include "program/src/agents/Agent.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>

// Speed 12 straight into the surface (c 1) gives 2 * 5 * 0.35 * 6 = 21 before the setting's
// multiplier.
float fall_blow_damage(float s, float c) {
    return (c + 1.0f) * (s - 7.0f) * 0.35f * (s - 6.0f) * module_settings.fall_damage_multiplier;
}

Blow make_fall_blow(int source, const qorVector& where, const qorVector& normal, float raw_damage, int bone) {
    Blow blow;
    blow.attacker = source;
    blow.position = {where.x, where.y, where.z, 0.0f};
    blow.push_direction = {normal.x, normal.y, normal.z, 0.0f};
    blow.direction = blow.push_direction;
    blow.bone = bone;
    blow.raw_damage = raw_damage;
    blow.damage_type = 3;
    return blow;
}

float Agent::store_received_blow(const Blow& blow, bool compute) {
    Blow kept = blow;
    if (!(kept.raw_damage <= 1000.0f)) kept.raw_damage = 1000.0f; // also a raw damage that is not a number
    if (compute) {
        if (!program_context().combat().apply_armour(*this, kept)) {
            // No armour step: the blow lands whole.
            kept.damage = std::clamp(kept.raw_damage, 0.0f, 500.0f);
            kept.absorbed = 0;
        }
    }
    if (!std::isfinite(kept.damage)) kept.damage = 0.0f;
    // An equal blow replaces the stored one; the caller gets this blow's damage even when it is
    // not kept.
    if (has_stored_blow && stored_blow.damage > kept.damage) return kept.damage;
    stored_blow = kept;
    has_stored_blow = 1;
    return kept.damage;
}
