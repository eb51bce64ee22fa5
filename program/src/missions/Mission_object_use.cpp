// Agents using scene props (doors, levers): which object an agent uses, the prop kind's triggers
// when a use starts, ends and completes, and whether the agent can still reach the object.
#include "program/src/missions/Mission_object_use.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <vector>

namespace {

// An entity's owner_id is compared with mission object numbers only when its owner_kind holds this
// value.
constexpr int owner_prop_instance = 12;
constexpr int event_use_started = -47;
constexpr int event_use_ended = -48;
constexpr float use_reach = 2.7f;

// Null for a bad object number and for a kind outside the table, so callers test the answer before
// they read flags or triggers from it.
Scene_prop_kind* prop_kind_of(const Mission& mission, int object) {
    if (!mission.mission_objects.is_valid(object)) return nullptr;
    const int kind = mission.mission_objects.record_at(object)->sub_kind_id;
    return kind >= 0 && kind < scene_prop_kind_count ? &scene_prop_kinds[kind] : nullptr;
}

void fire_prop_triggers(const Mission& mission, int object, int agent, int event) {
    Scene_prop_kind* kind = prop_kind_of(mission, object);
    if (!kind) return;
    // fire takes nothing but the event, so the agent and the object reach the triggers through
    // shared parameters 0 and 1, which have to be written first.
    trigger_parameters()[0] = agent;
    trigger_parameters()[1] = object;
    kind->triggers.fire(event);
}

// The prop instance whose entity the agent's ground face belongs to, -1 none.
int object_stood_on(const Mission& mission, const Agent& agent) {
    // A ground face names its entity by id, not by object number, so the scene looks up the entity
    // and its owner then gives the object.
    if (agent.life_state != life_alive || !agent.ground_face || agent.ground_face->owner_id < 0 ||
        !mission.scene)
        return -1;
    const qorEntity* entity = mission.scene->find_entity_by_id(agent.ground_face->owner_id);
    return entity && entity->owner_kind == owner_prop_instance ? entity->owner_id : -1;
}

} // namespace

// The object has to be a valid number: object_stood_on also answers -1 for an agent that stands on
// no prop, and an object of -1 would match it.
bool is_mission_object_stood_on(const Mission& mission, int object) {
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        if (object_stood_on(mission, *mission.agents.record_at(id)) == object) return true;
    return false;
}

float find_first_hit_on_segment(const Mission& mission, const qorVector& from, const qorVector& to,
                                const qorBody_part*& face, const qorEntity*& entity) {
    face = nullptr;
    if (!mission.scene) return 1.0e9f;
    const qorScene& scene = *mission.scene;
    entity = nullptr;
    qorCapsule segment;
    // The line is tested as a very thin capsule because collide_body_parts compares one body part
    // with another.
    segment.set_segment(from, to, 0.0001f);
    // One list per thread, kept between calls so that its storage is reused.
    thread_local std::vector<qorBody_part*> parts;
    scene.collect_bodies_along_segment(from, to, 0x208110, parts);
    float best = 1.0e9f;
    for (qorBody_part* part : parts) {
        if (part->get_type() != body_part_face) continue;
        Body_contact contact;
        if (collide_body_parts(segment, *part, 1, &contact) <= 0) continue;
        const float d2 = contact.point.subtract(from).length_squared();
        if (d2 < best) {
            best = d2;
            face = part;
        }
    }
    // Distances here are squared. A face 2 m away gives 4 and a bound of 4.25, so an object's body
    // up to about 2.06 m away still wins, as a door set into a wall needs. With no face struck the
    // bound is about 1e9 and lets through a body anywhere on the segment.
    const float bound = best + 0.25f;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const qorEntity* candidate = mission.mission_objects.record_at(id)->entity;
        if (!candidate || candidate->owner_kind != owner_prop_instance || !candidate->body_part) continue;
        Body_contact contact;
        if (collide_body_parts(segment, *candidate->body_part, 1, &contact) <= 0) continue;
        const float d2 = contact.point.subtract(from).length_squared();
        if (d2 <= bound) {
            face = nullptr;
            entity = candidate;
            best = d2;
        }
    }
    return best;
}

void set_used_mission_object(Agent& agent, int object) {
    if (current_network_role() == role_client || !has_current_mission()) {
        agent.used_mission_object = object;
        return;
    }
    const Mission& mission = current_mission();
    // Setting the same object again fires nothing. Going from object 5 to 8 fires -48 on 5 and
    // then -47 on 8; going from 5 to -1 fires only the -48. The agent's field is written after
    // both, so it still holds the old number when the triggers are fired.
    if (object != agent.used_mission_object) {
        if (mission.mission_objects.is_valid(agent.used_mission_object))
            fire_prop_triggers(mission, agent.used_mission_object, agent.id, event_use_ended);
        if (mission.mission_objects.is_valid(object))
            fire_prop_triggers(mission, object, agent.id, event_use_started);
    }
    agent.used_mission_object = object;
}

bool can_use_mission_object(const Agent& agent, int object) {
    if (!has_current_mission()) return false;
    const Mission& mission = current_mission();
    if (!mission.mission_objects.is_valid(object)) return false;
    const qorEntity* entity = mission.mission_objects.record_at(object)->entity;
    if (!entity || !entity->body_part) return false;
    qorVector head = agent.position;
    head.z += agent.get_head_height();
    // The reach is measured to the body itself, not to its centre, so a wide object counts as soon
    // as some part of it comes within the sphere.
    qorSphere reach(head, use_reach);
    Body_contact contact;
    if (collide_body_parts(reach, *entity->body_part, 1, &contact) <= 0) return false;
    const Scene_prop_kind* kind = prop_kind_of(mission, object);
    const qorMesh* first = entity->meshes.empty() ? nullptr : entity->meshes.front();
    // An entity with no meshes, or whose first mesh has bit 0x2 set, passes only if its prop kind
    // carries bit 0x4000000.
    const bool visible = (first && (first->flags & 0x2) == 0) || (kind && (kind->flags & 0x4000000));
    if (!visible || is_mission_object_stood_on(mission, object)) return false;
    // The segment test below is left for the player's agent with a kind that has none of these
    // three bits; for the rest the answer is already settled.
    if ((kind && (kind->flags & (0x1 | 0x2 | 0x8))) || agent.id != mission.player_agent) return true;
    qorBody_part& body = *entity->body_part;
    const qorVector centre = body.bounds_min.add(body.bounds_max).scaled(0.5f);
    const qorBody_part* face = nullptr;
    const qorEntity* struck = nullptr;
    find_first_hit_on_segment(mission, head, centre, face, struck);
    // A free line and a line that ends on this very object both pass; a scene face or another
    // prop's body in between refuses the use.
    return !face && (!struck || struck == entity);
}

// Neither reach nor role is tested here, so the caller decides whether the use counts. A number
// that is no longer valid does nothing, since prop_kind_of finds no kind for it.
void complete_mission_object_use(Agent& agent, int object) {
    if (!has_current_mission()) return;
    fire_prop_triggers(current_mission(), object, agent.id, event_use_completed);
}
