/*
 * Start values of a missile and the questions asked of it in flight. Velocity comes from two
 * samples of the path laid out at launch, direction from that velocity, and the sweep capsule
 * reaches ahead by the ammunition's length. The launcher's kind decides which item does the
 * damage.
 */
#include "program/src/agents/Missile.h"

#include "program/src/data/Item_kind.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>

Missile::Missile() {
    Missile::reset();
}

void Missile::reset() {
    entity = nullptr;
    predicted = 0;
    state = missile_flying;
    removal_countdown = 0;
    stuck_object = -1;
    stuck_agent = -1;
    stuck_bone = -1;
}

std::uint32_t ranged_attack_class(const Item_kind* kind) {
    return kind ? static_cast<std::uint32_t>(kind->capabilities & 0xff000u) : 0u;
}

const Item* Missile::get_damage_item() const {
    const Item_kind* kind = launcher.get_kind();
    if (!kind) return nullptr;
    return kind->get_type() == item_type_thrown ? &launcher : &ammo;
}

int Missile::get_damage_item_kind() const {
    const Item* item = get_damage_item();
    return item ? item->kind : -1;
}

float Missile::get_length() const {
    const Item_kind* kind = ammo.get_kind();
    return kind ? static_cast<float>(kind->weapon_length) * 0.01f : 0.8f;
}

// The factor 50 is one over the 0.02 s between samples: neighbours 0.1 m apart give 5 m/s. The
// clamps keep both indexes within 0..499.
qorVector Missile::get_velocity() const {
    const int before = std::clamp(sample_before, 0, missile_trajectory_samples - 1);
    const int after = std::clamp(sample_after, 0, missile_trajectory_samples - 1);
    qorVector v = trajectory[after].subtract(trajectory[before]).scaled(50.0f);
    v.w = 0.0f;
    return v;
}

qorVector Missile::get_direction() const {
    qorVector d = get_velocity();
    d.normalize();
    return d;
}

void Missile::set_sweep_capsule(qorCapsule& capsule, const qorVector& direction) const {
    capsule.set_segment(previous_position, position.add(direction.scaled(get_length())), 0.01f);
}
