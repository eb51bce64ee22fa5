/*
 * Paints blood into the vertex colours of agents' meshes and starts blood particles.
 * show_hit_effect branches on the network role: a client stains the victim and its mount or rider,
 * while the other roles stain the agents near the hit, and a host also sends the hit to players
 * whose cameras are close. Each stain passes through add_blood_stain, which turns damage into a
 * radius and a strength and hands the meshes of the agent's skeleton to paint_blood_on_mesh.
 * create_blood_effects works apart from this and reads the agent's stored blow, so that blow has
 * to be set first.
 */
#include "program/src/combat/Blood.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/services/Program_context.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Skin.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const qorVector stain_colour{0.4f, 0.01f, 0.01f, 0.0f};
// Compared with squared distances, so the reach is the square root of 70, about 8.4 units.
constexpr float hearing_range_squared = 70.0f;
constexpr int blood_particle_code = 2;
constexpr int blood_particle_code_2 = 3;

// Scales the damage for painting: 10 points of type 1 paint as 7, of type 2 as 4, of another type
// as 10.
float damage_type_factor(int type) {
    return type == 1 ? 0.7f : type == 2 ? 0.4f : 1.0f;
}

float squared_distance_to(const qorVector& a, const qorVector& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The seed of a vertex: the float product truncated through 64 bits (defined for every value; a
// value beyond them or not a number counts as 0), then the low 32 bits.
std::uint32_t vertex_seed(int g, const qorVector& p) {
    const float v = (1.234567f + p.y) * (1.234567f + p.x) * (1.234567f + p.z);
    const float gf = static_cast<float>(g);
    const float x = gf * (v + gf * v);
    std::int64_t whole = 0;
    if (std::isfinite(x) && std::fabs(x) < 9.2e18f) whole = static_cast<std::int64_t>(x);
    // The cast to unsigned comes before the remainder, so a negative product still gives a seed in
    // 0..154153.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)) % 154154u;
}

// Mixes one 8-bit channel towards the stain by h and puts it back at its shift. A channel of 200
// with stain 0.4 and h 0.5 gives 200 x 0.5 + 0.4 x 255 x 0.5 = 151.
std::uint32_t blend_channel(std::uint32_t colour, int shift, float stain, float h) {
    const float c = static_cast<float>((colour >> shift) & 0xffu);
    const float out = std::clamp(c * (1.0f - h) + stain * 255.0f * h, 0.0f, 255.0f);
    return static_cast<std::uint32_t>(out) << shift;
}

bool agent_near(const Agent& agent, const qorVector& centre, float radius) {
    return squared_distance_to(agent.position, centre) < radius * radius;
}

// A polearm in use widens the reach within which its holder gets stained, more so on horseback.
float stain_radius(const Agent& agent) {
    const Item_kind* kind = agent.get_wielded_item(0).get_kind();
    if (kind && kind->get_type() == item_type_polearm && agent.weapon_action_state != 0)
        return agent.horse_id >= 0 ? 2.2f : 1.75f;
    return 1.5f;
}

// Horse and rider are separate agents with separate meshes, so a hit on one is painted on the
// other too, provided that one has a body entity.
void stain_with_partner(Agent& victim, const qorVector& point, float painted) {
    victim.add_blood_stain(point, painted);
    Battle_context& battle = current_battle();
    Agent* horse = battle.agent_at(victim.horse_id);
    if (horse && horse->body_entity) {
        horse->add_blood_stain(point, painted);
    } else if (victim.is_horse_agent()) {
        Agent* rider = battle.agent_at(victim.rider_id);
        if (rider && rider->body_entity) rider->add_blood_stain(point, painted);
    }
}

// Gives the point as an offset from the agent. An absent agent, or one more than 4 units away (16
// squared), gives id -1 and an empty offset.
qorVector relative_or_none(const Agent* agent, const qorVector& point, int& id) {
    if (!agent || squared_distance_to(agent->position, point) > 16.0f) {
        id = -1;
        return {};
    }
    id = agent->id;
    return point.subtract(agent->position);
}

} // namespace

bool paint_blood_on_mesh(qorMesh& mesh, const qorFrame& frame, const qorVector& point, float radius_squared,
                         float strength, const qorVector& colour) {
    // g is the generator's next output less the one its previous state stands for, each 0..32767,
    // so it lies in -32767..32767 and ties the pattern to the shared seed at the call. The loop
    // reseeds that generator for each vertex it handles, and the old seed is not put back on
    // return.
    const std::uint32_t x0 = Random_seed;
    const std::uint32_t previous = random_seed_step_back(x0);
    Random_seed = previous;
    const int g = static_cast<int>(((x0 * 214013u + 2531011u) >> 16) & 0x7fffu) -
                  static_cast<int>((previous >> 16) & 0x7fffu);
    const std::vector<qorMesh_vertex>& vertices = mesh.get_vertices();
    const std::vector<qorMesh_position>& positions = mesh.get_positions();
    const std::vector<qorVertex_skin_weight>& weights = mesh.get_vertex_skin_weights();
    const bool skinned = !mesh.bone_palette.empty() && weights.size() >= vertices.size();
    bool changed = false;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const qorMesh_vertex& vertex = vertices[i];
        if (vertex.position >= positions.size()) continue;
        qorVector local = positions[vertex.position].current;
        local.w = 1.0f;
        if (skinned) {
            // The first bone alone places the vertex; the other weights are left out, so the
            // position is approximate where several bones pull on it.
            const int bone = weights[i].bones[0];
            if (bone < static_cast<int>(mesh.bone_palette.size()))
                local = transform_point_by_frame(mesh.bone_palette[static_cast<std::size_t>(bone)], local);
            local.w = 1.0f;
        }
        const qorVector world = transform_point_by_frame(frame, local);
        // The seed must be set before the draws below, and it comes from the position before the
        // entity's frame is applied, so moving the agent through the world does not alter it.
        Random_seed = vertex_seed(g, local);
        const float d = squared_distance_to(world, point);
        // Written as a negated comparison so that a NaN distance is skipped too. A radius of 0
        // also ends here, which keeps the division by radius_squared below from dividing by 0.
        if (!(d < radius_squared)) continue;
        if (!(random_float() < 0.6f)) continue;
        const float r = random_float();
        // The stain fades with distance and varies by the draw r. Strength 0.35 at half the radius
        // with r = 0.5 gives 0.35 x 0.5 x 1.5 x 0.7 = 0.18.
        const float h =
            std::min(strength * (1.0f - std::sqrt(d / radius_squared)) * 1.5f * (0.4f + 0.6f * r), 1.0f);
        if (!(h > 0.02f)) continue;
        // The geometry is made unique at the first vertex that changes, so a mesh the stain misses
        // keeps its geometry as it was. The write below must come after this and go through
        // mesh.vertices.
        if (!changed) {
            mesh.make_geometry_unique();
            changed = true;
        }
        qorMesh_vertex& own = mesh.vertices[i];
        const std::uint32_t c = own.colour;
        // The top byte of the colour is kept; x, y and z of the stain go to bits 16, 8 and 0.
        own.colour = (c & 0xff000000u) | blend_channel(c, 16, colour.x, h) |
                     blend_channel(c, 8, colour.y, h) | blend_channel(c, 0, colour.z, h);
    }
    if (changed) mesh.mark_dirty();
    return changed;
}

void Agent::add_blood_stain(const qorVector& point, float damage) {
    // Damage 3 gives 0.324, a radius of about 0.57; from about 3.7 on the radius stays at its cap
    // of 0.7. The strength goes on growing until damage is about 14.3.
    const float radius_squared = std::clamp(0.036f * damage * damage, 0.0f, 0.49f);
    const float strength = std::clamp(0.07f * damage, 0.0f, 1.0f);
    qorSkeleton* skeleton = agent_body_skeleton(*this);
    if (!skeleton) return;
    thread_local std::vector<qorMeta_mesh*> metas;
    skeleton->collect_meshes(metas);
    const qorFrame& placed = body_entity->frame;
    for (qorMeta_mesh* meta : metas) {
        if (meta->visibility_mask == 0 || meta->current_level >= meta->level_count || meta->current_level < 0)
            continue;
        const std::vector<qorMesh*>& current = meta->levels[meta->current_level];
        // Meshes of the levels not shown now are placed by the first mesh of the current level, so
        // that the stain is also there when the level changes.
        const qorFrame other =
            !current.empty() && current.front() ? placed.transform_frame(current.front()->frame) : placed;
        for (int level = 0; level < meta->level_count && level < meta_mesh_levels; ++level) {
            for (qorMesh* mesh : meta->levels[level]) {
                if (!mesh) continue;
                const qorFrame frame =
                    level == meta->current_level ? placed.transform_frame(mesh->frame) : other;
                paint_blood_on_mesh(*mesh, frame, point, radius_squared, strength, stain_colour);
            }
        }
    }
}

void Agent::create_blood_effects(float damage) {
    if (!(damage > 1.0f) || !config.enable_blood) return;
    if (current_battle().template_has_flag_1()) return;
    // Damage 15 with a multiplier of 1 gives s = 1 + 0.1 x 20 = 3: the two emitters get counts of
    // 6 and 12, and their velocities are scaled by (3 + 10) x 0.1 = 1.3.
    const float s = std::clamp(1.0f + 0.1f * (damage + 5.0f) * module_settings.blood_multiplier, 1.0f, 50.0f);
    qorFrame frame;
    // The spray leaves against the push of the blow and is tilted upwards by 0.5.
    qorVector forward = stored_blow.push_direction.scaled(-1.0f);
    forward.z += 0.5f;
    forward.w = 0.0f;
    frame.y_axis = forward;
    frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    frame.x_axis = cross_product(frame.y_axis, frame.z_axis);
    frame.orthonormalize();
    frame.o = stored_blow.position;
    frame.o.w = 1.0f;
    // The first skin's two kinds; the named kinds stand in for a 0.
    const int named[2] = {particle_system_table.engine_codes[blood_particle_code],
                          particle_system_table.engine_codes[blood_particle_code_2]};
    int codes[2] = {named[0], named[1]};
    if (skin_table.count > 0 && !skin_table.skins.empty())
        for (int i = 0; i < 2; ++i)
            if (const auto kind = static_cast<std::int32_t>(skin_table.skins[0].blood_particle_kinds[i]);
                kind != 0)
                codes[i] = kind;
    const float counts[2] = {2.0f * s, 4.0f * s};
    for (int i = 0; i < 2; ++i) {
        const int kind = codes[i];
        if (kind < 0 || kind >= particle_system_table.count) continue;
        qorParticle_system* system = program_context().battle_mission().create_particle_emitter(
            kind, frame, static_cast<int>(counts[i]));
        if (!system) continue;
        const Particle_system_kind& k = particle_system_table.kinds[kind];
        const float f = (s + 10.0f) * 0.1f;
        system->set_emit_velocity(
            {k.emitter_velocity[0] * f, k.emitter_velocity[1] * f, k.emitter_velocity[2] * f, 0.0f});
        system->emission_rate = k.emission_rate * s;
    }
}

void show_hit_effect(int victim_id, int attacker_id, const qorVector& point, const qorVector& direction,
                     float damage, int damage_type) {
    Battle_context& battle = current_battle();
    const float painted = damage * damage_type_factor(damage_type);
    Agent* victim = battle.agent_at(victim_id);
    const int role = current_network_role();
    if (role == role_client) {
        // On a client, setting 0 paints nothing, 1 paints while the player's own agent is alive,
        // and higher values paint regardless.
        if (config.blood_stains == 0) return;
        if (config.blood_stains == 1) {
            const Agent* player = battle.agent_at(battle.player_agent);
            if (!player || player->life_state != life_alive) return;
        }
        if (victim) stain_with_partner(*victim, point, painted);
        return;
    }
    bool near_listener = false;
    if (config.blood_stains > 1) {
        const qorVector listener = battle.listener_position();
        near_listener = squared_distance_to(listener, point) < hearing_range_squared;
    }
    const Agent* player = battle.agent_at(battle.player_agent);
    const bool near_player = config.blood_stains > 0 && player &&
                             squared_distance_to(player->position, point) < hearing_range_squared;
    const bool template_off = current_battle().template_has_flag_1();
    if (config.enable_blood && !template_off && (near_listener || near_player)) {
        // Agent positions are compared with a point 1 below the hit. An agent within its
        // stain_radius of that point gets the full painted amount, victim or not.
        const qorVector centre{point.x, point.y, point.z - 1.0f, 0.0f};
        for (int id = 0; id < battle.agents.count; ++id) {
            Agent* a = battle.agent_at(id);
            if (a && agent_near(*a, centre, stain_radius(*a))) a->add_blood_stain(point, painted);
        }
    }
    if (!is_host_role(role)) return;
    Session_service& session = program_context().session();
    Host_message_service& host = program_context().host_messages();
    const Agent* attacker = battle.agent_at(attacker_id);
    for (int slot = 1; slot < agent_network_slot_count; ++slot) {
        if (!session.is_player_ready(slot) || session.player_blood_stains(slot) == 0) continue;
        qorVector view;
        session.player_camera_position(slot, view);
        if (!(squared_distance_to(view, point) < hearing_range_squared)) continue;
        int v = -1, a = -1;
        const qorVector from_victim = relative_or_none(victim, point, v);
        const qorVector from_attacker = relative_or_none(attacker, point, a);
        // The unscaled damage goes out with its type, because the scaling by type is done at the
        // top of this function on a client as well.
        host.send_hit_effect(slot, v, from_victim, a, from_attacker, direction, damage, damage_type);
    }
}
