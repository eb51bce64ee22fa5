// From a released ranged weapon to a missile in flight: the launch speed, the shooter's aim with an
// AI's error and the spread, the carrier's own motion, and the one place where missiles are made.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Ranged_weapon.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Game_script_codes.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// A shot passes through three steps: release_shot picks the launch point, the aim and the
// ammunition, shoot_missile blends in the motion of the shooter or its mount, and add_missile
// fills the record, its scene entity and the launch events. On a client the shot is only
// predicted: it lives in flying_missiles and has no id. A missile that is not predicted gets a
// numbered record in missiles and takes over from a predicted one of the same shooter. When
// shoot_missile has made a numbered missile under a host role, it also sends it out.
constexpr int head_bone = 9;
constexpr int right_hand_bone = 19;
constexpr int missile_launch_event = -74;
constexpr std::uint64_t flying_mesh_tag = 2ull << 60;

const Item_kind* kind_at(int index) {
    return index >= 0 && index < item_kind_count ? &item_kinds[index] : nullptr;
}

// A copy of the mesh in a meta mesh of its own, every sub-mesh frame the identity.
qorMeta_mesh* flying_copy(qorMesh* mesh) {
    if (!mesh) return nullptr;
    auto* meta = new qorMeta_mesh;
    meta->name = mesh->name;
    // The frame is reset on a copy because the source mesh belongs to the item kind, whose own
    // frame must stay as it is.
    qorMesh* copy = qorMesh::create_copy(*mesh);
    copy->mesh_frame = qorFrame{};
    meta->add_mesh(0, copy);
    return meta;
}

// Looks first for the ammunition's mesh tagged for flight. A thrown weapon without one flies as
// its own item mesh, and other launchers fall back to the shared "flying_missile" resource. The
// result can be null, so the caller checks it before attaching.
qorMeta_mesh* flying_mesh(const Item& launcher, const Item& ammo) {
    const Item_kind* launcher_kind = launcher.get_kind();
    Item_kind* ammo_kind = ammo.get_kind() ? &item_kinds[ammo.kind] : nullptr;
    qorMesh* tagged = ammo_kind ? ammo_kind->get_tagged_mesh(flying_mesh_tag, ammo.get_modifier()) : nullptr;
    if (launcher_kind && launcher_kind->get_type() == item_type_thrown) {
        if (!tagged) tagged = item_kinds[launcher.kind].get_mesh(launcher.get_modifier());
        return flying_copy(tagged);
    }
    if (tagged) return flying_copy(tagged);
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("flying_missile", false);
    if (meta) {
        for (std::vector<qorMesh*>& level : meta->levels)
            for (qorMesh* mesh : level)
                if (mesh) mesh->mesh_frame = qorFrame{};
    }
    return meta;
}

// A missing troop or an index out of range counts as proficiency 0, which gives the largest aim
// error. release_shot relies on this when it passes -1 for a weapon without a kind.
int proficiency_of(const Agent& agent, int index) {
    const Troop* troop = agent_troop(agent);
    return troop && index >= 0 && index < troop_proficiency_count
               ? static_cast<int>(troop->proficiencies[index])
               : 0;
}

} // namespace

// The skill, riding and rain factors multiply under a square root, so their effect on speed is
// damped. A bow of missile speed 50 with 5 usable points of power draw has factor 1.6 and gives
// sqrt(1.6) * 50 * 1.2, about 75.9. Without a wielded kind the result is 12.
float Agent::get_missile_speed() const {
    const Item_kind* kind = kind_at(get_wielded_item_kind(0));
    if (!kind) return std::sqrt(1.0f) * 10.0f * 1.2f;
    const float base = static_cast<float>(kind->missile_speed);
    float factor = 1.0f;
    const bool riding = horse_id >= 0;
    const bool rain = has_current_battle() && current_battle().raining();
    switch (kind->get_type()) {
    case item_type_bow: {
        Item bow = get_wielded_item(0);
        bow.kind = get_wielded_item_kind(0);
        // Power draw counts only up to four points above the bow's difficulty: skill 8 with a bow
        // of difficulty 2 is used as 6.
        const int s = std::min(skill_of(*this, skill_power_draw), bow.get_difficulty() + 4);
        factor = 1.0f + 0.12f * static_cast<float>(s);
        // Riding costs a fifth of the factor at horse archery 0, and each point wins back 0.019,
        // so skill 10 reaches 0.99.
        if (riding) factor *= 0.8f + 0.019f * static_cast<float>(skill_of(*this, skill_horse_archery));
        if (rain) factor *= 0.9f;
        break;
    }
    case item_type_thrown:
        factor = 1.0f + 0.1f * static_cast<float>(skill_of(*this, skill_power_throw));
        if (riding) factor *= 0.8f + 0.019f * static_cast<float>(skill_of(*this, skill_horse_archery));
        break;
    case item_type_crossbow:
        if (rain) factor = 0.75f;
        break;
    default:
        break;
    }
    return std::sqrt(factor) * base * 1.2f;
}

// Returns the item in hand after the shot, or null if there is none. Needs a current battle.
Item* Agent::release_shot() {
    Battle_context& battle = current_battle();
    if (controller == controller_ai) scripted_attack_direction = -1;
    Item launcher = get_wielded_item(0);
    // The copy takes its kind from get_wielded_item_kind, as get_missile_speed does, so that
    // damage, mesh and speed are worked out for the same kind.
    launcher.kind = get_wielded_item_kind(0);

    qorVector launch = position;
    launch.z += get_head_height();
    qorFrame head;
    // The head bone gives the exact launch point, moved 0.15 along its y axis. Head height above
    // the agent's position is the fallback when the bone frame cannot be had.
    if (agent_bone_world_frame(*this, head_bone, head)) launch = head.o.add(head.y_axis.scaled(0.15f));
    launch.w = 0.0f;

    qorVector aim = rotate_to_horizontal_speed(movement_dir, 0.0f, control.look_dir);
    // Only an AI with a target gets the error below; other shooters keep the look direction and
    // are subject to the spread alone.
    const Agent* target = controller == controller_ai ? battle.agent_at(ai.target_agent) : nullptr;
    if (target) {
        const Item_kind* kind = launcher.get_kind();
        const int p = proficiency_of(*this, kind ? kind->get_weapon_proficiency(wielded_item[1] >= 0) : -1);
        const qorVector v = agent_velocity(target->id).subtract(agent_velocity(id));
        const qorVector d = target->position.subtract(position);
        const float distance = d.length();
        qorVector line = d, moved = d.add(v);
        line.normalize();
        moved.normalize();
        // The length of this cross product is the sine of the angle between the line to the target
        // and the same line after one second of relative motion. A target moving straight along
        // the line therefore adds nothing, however fast it is.
        const float c = cross_product(line, moved).length();
        const float pf = static_cast<float>(p);
        const float y = v.length() * c * 10.0f / (pf + 10.0f);
        const float option = static_cast<float>(config.reduce_combat_ai);
        // The first term grows with sideways motion, the second is always there, and both shrink
        // with proficiency. With proficiency 0, option 0 and a target 10 away crossing at 4, the
        // sine is 0.371, y is 1.49 and e is 0.011 + 0.0325, about 0.044.
        float e =
            0.3f * y / (pf + 20.0f) * (option / 2.0f + 0.5f) + 0.65f / (pf + 20.0f) * (option / 2.0f + 1.0f);
        // The cap comes before fog and darkness, so these can still push the error above 0.2. At
        // distance 100, fog at 100 adds 0.05 and night adds 0.1.
        e = std::min(e, 0.2f);
        const float fog = battle.environment.fog_distance;
        if (fog > 0.0f && fog < 200.0f) e += distance * 0.05f / fog;
        if (!is_daytime()) e += distance * 0.001f;
        const float r1 = random_float();
        const float r2 = random_float();
        const float r3 = random_float();
        aim.x += e * (0.5f - r1);
        aim.y += e * (0.5f - r2);
        aim.z += e * (0.5f - r3);
        aim.normalize();
    }

    Item ammo;
    int remaining = 0, maximum = 0, ammo_slot = -1;
    get_ammo_for_weapon(ammo, -1, remaining, maximum, ammo_slot);
    const qorVector shot = get_shot_deviation(aim, aim_spread);
    battle.shoot_missile(current_network_role() == role_client, launch, shot, launcher, ammo, id);

    Item* held = get_wielded_item_ptr(0);
    // Clears bits 8 to 11 in the held item itself. The missile was given the earlier copy, which
    // still has them.
    if (held) held->word &= ~0xF00u;
    return held;
}

// Returns the id of the new missile, or -1 when it is predicted or refused; neither of those is
// sent out by the host.
int Battle_context::shoot_missile(bool predicted, const qorVector& position, const qorVector& direction,
                                  const Item& launcher, const Item& ammo, int shooter) {
    const Agent* agent = agent_at(shooter);
    const Item_kind* launcher_kind = launcher.get_kind();
    const float s = agent ? agent->get_missile_speed()
                          : (launcher_kind ? static_cast<float>(launcher_kind->missile_speed) : 0.0f);
    qorVector carrier{};
    if (agent) {
        // A rider's speed is read from the horse, but its two components are laid along the axes
        // of the shooter's own body.
        const Agent* mover =
            agent->horse_id >= 0 && agent_at(agent->horse_id) ? agent_at(agent->horse_id) : agent;
        const qorFrame& axes = agent->body_entity ? agent->body_entity->frame : agent->movement_frame;
        carrier = axes.x_axis.scaled(mover->speed[0]).add(axes.y_axis.scaled(mover->speed[1]));
        carrier.w = 0.0f;
    }
    qorVector u = direction;
    u.w = 0.0f;
    u.normalize();
    const float g = dot_product(carrier, u);
    // Motion along the shot counts in full and motion across it only by a tenth. With s = 50 and a
    // carrier speed of 10, a shot straight ahead leaves at 60, while one to the side leaves at 50
    // with a drift of 1.
    qorVector velocity = u.scaled(s + g).add(carrier.subtract(u.scaled(g)).scaled(0.1f));
    velocity.w = 0.0f;
    qorVector heading = velocity;
    const float speed = heading.normalize();
    const int id = add_missile(predicted, position, heading, direction, launcher, ammo, shooter, speed, -1);
    if (id >= 0 && is_host_role(current_network_role()))
        program_context().host_messages().send_create_missile(*missiles.record_at(id));
    return id;
}

// With id -1 a free record is allocated; another id claims exactly that record, and a failed claim
// ends the launch with -1. A predicted missile ignores id and also returns -1.
int Battle_context::add_missile(bool predicted, const qorVector& position, const qorVector& direction,
                                const qorVector& aim_direction, const Item& launcher, const Item& ammo,
                                int shooter, float speed, int id) {
    // A launch the path cannot be computed from is refused.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z) ||
        !std::isfinite(speed))
        return -1;
    const qorVector velocity = direction.scaled(speed);
    qorVector seen_start = position;
    qorVector seen_velocity = velocity;
    bool replacement = false;
    if (!predicted) {
        for (auto it = flying_missiles.begin(); it != flying_missiles.end(); ++it) {
            if (it->shooter != shooter) continue;
            // The place and velocity of the predicted missile are saved before it is ended and
            // erased. They become the visual start of the new one, so what the player sees carries
            // on from there while the real path starts at the launch position.
            seen_start = it->position;
            seen_velocity = it->get_velocity();
            it->end_flight();
            flying_missiles.erase(it);
            replacement = true;
            break;
        }
        Agent* agent = agent_at(shooter);
        const Item_kind* launcher_kind = launcher.get_kind();
        const int type = launcher_kind ? launcher_kind->get_type() : -1;
        if (current_network_role() == role_client && agent && shooter == player_agent &&
            (type == item_type_crossbow || type == item_type_pistol || type == item_type_musket)) {
            // The client takes the round from its own player's weapon here, in the branch for
            // missiles that are not predicted, so the prediction does not count the same shot a
            // second time.
            if (Item* held = agent->get_wielded_item_ptr(0)) held->use_quantity(1);
            player_shot_timer.restart();
        }
    }
    Missile* record = nullptr;
    int missile_id = -1;
    if (predicted) {
        flying_missiles.emplace_back();
        record = &flying_missiles.back();
        record->predicted = 1;
    } else if (id == -1) {
        missile_id = missiles.allocate();
        record = missiles.record_at(missile_id);
        record->reset();
    } else {
        record = missiles.claim(id);
        if (!record) return -1;
        missile_id = id;
    }
    Missile& m = *record;

    if (scene) {
        qorEntity* entity = scene->create_entity(entity_type_strategic);
        entity->owner_kind = 2;
        entity->owner_id = missile_id;
        if (qorMeta_mesh* mesh = flying_mesh(launcher, ammo)) entity->add_meta_mesh(mesh);
        qorFrame frame;
        // The mesh points along its y axis, so y is set to the flight direction and z only
        // suggests which way is up before the axes are made orthogonal.
        frame.y_axis = direction;
        frame.y_axis.w = 0.0f;
        frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
        frame.orthonormalize();
        frame.o = position;
        frame.o.w = 1.0f;
        entity->frame = frame;
        entity->set_radius(0.5f, false);
        entity->visible = 0;
        m.entity = entity;
    }
    m.position = m.launch_position = position;
    m.position.w = m.launch_position.w = 0.0f;
    m.previous_position = m.position;
    m.visual_start = seen_start;
    m.visual_start.w = 0.0f;
    m.launch_direction = direction;
    m.visual_velocity = seen_velocity;
    m.aim_direction = aim_direction;
    const Agent* agent = agent_at(shooter);
    const Troop* troop = agent ? agent_troop(*agent) : nullptr;
    m.base_damage = static_cast<float>(launcher.get_damage(true, troop));
    const Item_kind* launcher_kind = launcher.get_kind();
    const int launcher_type = launcher_kind ? launcher_kind->get_type() : -1;
    // Ammunition adds damage for bows and crossbows alone: a bow of 20 with arrows of 3 gives 23,
    // while a thrown weapon counts just its own.
    if (launcher_type == item_type_bow || launcher_type == item_type_crossbow)
        m.base_damage += static_cast<float>(ammo.get_damage(true));
    m.reserved = 0.01f;
    m.launch_speed = speed;
    m.shooter = shooter;
    m.launcher = launcher;
    m.ammo = ammo;
    m.flight_timer.restart();
    // The call takes no arguments, so the launch position, direction and speed have to be in the
    // record before it.
    m.compute_trajectory();
    const std::uint32_t launcher_class = ranged_attack_class(launcher_kind);
    m.spin_rate = launcher_class == 0x30000 ? 6.0f : launcher_class == 0x20000 ? 12.0f : 0.0f;

    // A replacement skips the launch events, since the predicted missile it follows already fired
    // them.
    if (!replacement && agent) {
        qorFrame hand;
        if (!agent_bone_world_frame(*agent, right_hand_bone, hand)) make_identity_frame(hand);
        // Position register 1 and the event fields are filled before the trigger fires, so that
        // its script can read them. For a predicted missile event_missile is -1.
        position_registers()[1] = hand;
        if (m.entity && ammo.kind > 0 && ammo.kind < item_kind_count) {
            if (current_game) {
                current_game->event_missile = missile_id;
                current_game->event_meta_mesh =
                    m.entity->meta_meshes.empty() ? nullptr : m.entity->meta_meshes.front();
            }
            item_kinds[ammo.kind].triggers.fire(missile_launch_event);
        }
        call_game_script_4(script_game_missile_launch, shooter, agent->get_wielded_item(0).kind,
                           launcher.kind, ammo.kind);
    }
    return missile_id;
}
