/*
 * Decides which physics contacts an agent's capsule reacts to, and builds the proxy that carries
 * the capsule. Contacts reach Agent_proxy_collector, which asks agent_keeps_contact and copies the
 * accepted ones into the agent's own point store. The collision layer and the collectors' side
 * flag both derive from agent_is_ai_side, and are fixed here when the proxy is created.
 */
#include "program/src/agents/Agent_proxy.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_manager.h"

#include <cmath>

bool agent_keeps_contact(const Agent& agent, const qorProxy_contact& c) {
    const bool human = agent.is_human();
    const qorVector& n = c.normal;
    switch (c.layer) {
    case 4:
    case 13: {
        const bool sloped_body = c.part && (c.part->flags & 0x80000u);
        if (human && sloped_body && n.z >= 0.2f && n.z < 0.8f) return false;
        if (c.shape_kind == shape_kind_triangle) {
            // The timer counts up from a negative start, so this holds while more than 0.1
            // remains. Contacts almost straight under the agent's origin, within 0.05 on both
            // axes, skip these tests.
            if (agent.jump_timer.get_elapsed_time() < -0.1f) {
                const qorVector d = c.position.subtract(agent.position);
                if (std::fabs(d.x) > 0.05f || std::fabs(d.y) > 0.05f) {
                    if (n.z > 0.45f && d.z < 0.75f) return false;
                    if (human && n.z > 0.22f && d.z > 0.5f && d.z < 0.75f) return false;
                }
            }
            // The winding gives the face normal: vertices (1,0,0), (0,1,0) and (0,0,0) give +z. A
            // degenerate triangle has no length and is dropped, as is a contact whose normal
            // opposes the face.
            qorVector face =
                cross_product(c.triangle[0].subtract(c.triangle[2]), c.triangle[1].subtract(c.triangle[2]));
            face.w = 0.0f;
            if (face.normalize() <= 0.0f) return false;
            const qorVector world = c.other_frame.rotate_to_parent(face);
            if (dot_product(world, n) < 0.0f) return false;
            if (human && sloped_body && !(world.z < 0.1f || world.z >= 0.9f)) return false;
            return true;
        }
        return c.shape_kind != shape_kind_mesh_without_triangle;
    }
    case 6:
    case 7:
    case 16: {
        // With unit vectors, 0.5 keeps normals within 60 degrees of the frame's negative y axis,
        // so these bodies stop an agent from one side only.
        const qorVector back = c.other_frame.y_axis.scaled(-1.0f);
        return dot_product(back, n) >= 0.5f;
    }
    case 15:
        return true;
    default:
        // Layers 2, 3, 10, 11 and 12, which agent_collision_layer hands out, end here, so agents'
        // proxies do not block one another.
        return false;
    }
}

bool Agent_proxy_collector::add_point(const qorProxy_contact& contact) {
    if (!agent_keeps_contact(agent_, contact)) return false;
    Agent_contact_point point;
    point.position = contact.position;
    point.normal = contact.normal;
    point.distance = contact.distance;
    point.part = contact.part;
    store_.add_cd_point(point);
    return true;
}

bool agent_is_ai_side(const Agent& agent) {
    // A client goes by whether a player owns the agent, not by the controller field.
    if (current_network_role() == role_client)
        return program_context().session().find_player_by_agent(agent.id) < 0;
    return agent.controller == controller_ai;
}

int agent_collision_layer(const Agent& agent) {
    const int f = agent_is_ai_side(agent) ? 1 : 0;
    if (agent.is_horse_agent()) return 11 + f;
    if (agent.horse_id != -1) return 10;
    return 2 + f;
}

void create_physics_proxy(Agent& agent) {
    if (agent.character_proxy) return;
    const float s = agent.scale;
    qorCharacter_proxy_info info;
    info.position = agent.position;
    info.position.w = 0.0f;
    info.velocity = agent.world_velocity;
    if (agent.is_horse_agent()) {
        // Scale moves the end points but not the radius. At scale 1 the human capsule runs from
        // 0.75 - 0.25 = 0.5 up to 1.45 + 0.25 = 1.7, leaving the space below 0.5 free.
        info.end_a = {0.0f, -0.3f * s, 1.05f * s, 0.0f};
        info.end_b = {0.0f, 0.67f * s, 1.15f * s, 0.0f};
        info.radius = 0.4f * 0.75f;
        info.max_solver_speed = 16.0f;
        info.mass = 500.0f;
        info.max_slope = 0.6981317f;
    } else {
        info.end_a = {0.0f, 0.0f, 0.75f * s, 0.0f};
        info.end_b = {0.0f, 0.0f, 1.45f * s, 0.0f};
        info.radius = 0.25f;
    }
    const bool ai_side = agent_is_ai_side(agent);
    for (MyAgentPointCollector* collector : {&agent.cast_collector, &agent.start_collector}) {
        collector->agent = &agent;
        collector->ai_side = ai_side ? 1 : 0;
        collector->is_horse = agent.is_horse_agent() ? 1 : 0;
    }
    const int layer = agent_collision_layer(agent);
    std::unique_ptr<qorCharacter_proxy> proxy = create_bullet_character_proxy(info, layer);
    // The kinematic proxy is not built from info, so position and layer are set by hand.
    if (!proxy) {
        proxy = std::make_unique<qorKinematic_proxy>();
        proxy->set_position(info.position);
        proxy->set_layer(layer);
    }
    // The agent holds a raw pointer from here on; the early return at the top keeps a second call
    // from overwriting it.
    agent.character_proxy = proxy.release();
}
