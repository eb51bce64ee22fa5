// Kicks: a soldier on foot kicks with its right leg; the kick strikes the first enemy standing in
// front of it as a blunt blow that always interrupts and pushes, or in single player pushes a
// loose scene body it meets instead.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Blows.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/data/Troop.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kill_icon_kick = 2;
constexpr float kick_push = 40.0f;

bool kick_may_strike_allies() {
    const Battle_context& battle = current_battle();
    return program_context().session().friendly_fire() && program_context().session().melee_friendly_fire() &&
           !battle.ally_damage_blocked;
}

float troop_strength(const Agent& agent) {
    const Troop* troop = agent_troop(agent);
    return troop ? static_cast<float>(troop->attributes[0]) : 0.0f;
}

// The entity the given one is linked under (it follows that one and goes with it); null for none.
const qorEntity* entity_linking_to(const qorScene& scene, const qorEntity& child) {
    for (const auto* list : {&scene.active_entities, &scene.pending_entities})
        for (const qorEntity* e : *list)
            if (e->linked_child == &child && e != &child) return e;
    return nullptr;
}

} // namespace

void Agent::test_kick_hit() {
    Battle_context& battle = current_battle();
    const qorVector f = movement_dir;
    const qorVector side{f.y, -f.x, f.z, 0.0f};
    const qorVector p = position;

    // What stands in the way of the leg.
    const qorVector a = p.add(side.scaled(0.1f)).add(qorVector{0.0f, 0.0f, 0.5f, 0.0f});
    const qorVector b = a.add(f.scaled(0.6f));
    qorVector hit;
    qorBody_part* part = nullptr;
    bool blocked = false;
    float h = 0.0f;
    if (battle.scene) {
        qorCapsule ray;
        ray.set_segment(a, b, 0.0f);
        blocked = cast_segment_at_scene(ray, false, hit, part);
        if (blocked) h = hit.subtract(a).length_squared();
    }

    // A ground that stands nearly upright reads as 0.1: k stays finite.
    float nz = 1.0f;
    if (ground_face && ground_face->get_type() == body_part_face)
        nz = static_cast<const qorQuad*>(ground_face)->normal.z;
    if (!(nz >= 0.1f)) nz = 0.1f;
    const float k = std::max(1.0f / nz, 2.0f) * 0.25f + 0.55f;
    const qorVector c = p.add(side.scaled(0.1f)).add(f.scaled(0.6f));
    const bool allies_too = kick_may_strike_allies();
    Agent* struck = nullptr;
    Agent_grid_query query;
    if (battle.agent_grid.begin_query(c.x, c.y, 0.4f, query)) {
        do {
            Agent* n = query.agent();
            if (!n || n == this || n->is_horse_agent() || !(n->motion_flags & 1) || n->horse_id != -1)
                continue;
            if (!allies_too && !is_enemy_of(*n)) continue;
            const qorVector d = n->position.subtract(c);
            const float r2 = d.x * d.x + d.y * d.y;
            if (!(d.z < k && d.z > -1.3f && r2 < 0.16f)) continue;
            if (blocked && !(r2 < 0.05f) && !(r2 < h - 0.75f)) continue;
            if (blocked && r2 < h - 0.75f) blocked = false;
            struck = n;
        } while (!struck && battle.agent_grid.next_in_query(query));
    }
    if (struck) {
        Blow blow;
        clear_action_record(blow);
        blow.attacker = id;
        blow.position = p.add(f.scaled(0.2f));
        blow.push_direction = f;
        blow.direction = f;
        blow.bone = 0;
        blow.raw_damage = (troop_strength(*this) + 10.0f) * melee_damage_multiplier * 0.35f;
        blow.damage_type = 2;
        blow.knock_back = 1;
        blow.always_interrupts = 1;
        blow.kill_icon = kill_icon_kick;
        resolve_blow(id, struck->id, blow);
    }
    kick_pending = 0; // one test per kick
    if (battle.is_multiplayer || !blocked || !part || !physics_manager().has_world()) return;
    qorRigid_body* body = nullptr;
    if (part->flags & body_part_dynamic_physics) {
        body = physics_manager().find_body_record(part->parent ? part->parent : part);
    } else if (const qorEntity* entity =
                   battle.scene ? battle.scene->find_entity_by_id(part->owner_id) : nullptr;
               entity && entity->dynamic_physics) {
        // A shape of a prop that physics drives: the prop's own body moves, or, for an entity without
        // a body of its own, the body of the entity it is linked under.
        body = entity->rigid_body;
        if (!body)
            if (const qorEntity* owner = entity_linking_to(*battle.scene, *entity)) body = owner->rigid_body;
    }
    if (!body) return;
    physics_manager().apply_point_impulse(body, f.scaled(kick_push),
                                          p.add(f.scaled(0.2f)).add(qorVector{0.0f, 0.0f, 0.5f, 0.0f}));
}
