/*
 * Finds what a swing or a missile meets between two frames and turns it into blows, blocks and
 * damage to props. sweep_hits builds the weapon's path, asks the scene first, then tests nearby
 * agents from the nearest outward, and hands a scene hit that still stands to strike_scene. Humans
 * pass through coarse capsules, a block check and finally their bone capsules; horses skip the
 * block check. The Attack_record carries state from frame to frame: what has been hit, whether the
 * guard was crushed and how much force is left. The static buffers assume one sweep at a time.
 */
#include "program/src/combat/Hit_sweep.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Blocks.h"
#include "program/src/combat/Blows.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int max_candidates = 1024;
constexpr int max_scene_parts = 8192;
// However far a frame jumped, a swing is not cut into more pieces than this.
constexpr int max_sweep_steps = 64;

Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

bool on_client() {
    return current_network_role() == role_client;
}

bool single_player() {
    return current_network_role() == role_single_player &&
           !(has_current_battle() && current_battle().is_multiplayer);
}

std::uint32_t second_flags(const Item_kind& kind) {
    return static_cast<std::uint32_t>(kind.flags >> 32);
}

bool melee_friendly_fire() {
    return program_context().session().melee_friendly_fire();
}

bool friendly_fire() {
    return program_context().session().friendly_fire();
}

// Multiplayer with the melee friendly-fire option on, no suspension, and a human attacker.
bool ally_may_be_struck(const Agent* attacker) {
    return !single_player() && melee_friendly_fire() && !current_battle().ally_damage_blocked && attacker &&
           attacker->controller != controller_ai;
}

bool finite(const qorVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Between 0.4 and 0.6 of the force is left after a weapon gets through something: a horse, a
// broken guard or a pierced shield.
float cut_factor() {
    return 0.4f + 0.2f * random_float();
}

// A step count from a length, capped; NaN or an infinite length gives one step.
int capped_steps(float length, float step) {
    if (!std::isfinite(length)) return 1;
    // A length of 1 at a step of 0.05 gives 20 + 1 = 21 pieces, and the cap of 64 is reached at
    // 3.15. A weapon that has not moved gets one.
    return std::clamp(round_to_int(length / step) + 1, 1, max_sweep_steps);
}

void remove_missile(Missile& missile) {
    missile.remove();
}

// The type sits in bits 8 and 9 of the damage word: 0x21E gives 2.
int damage_type_of(int word) {
    return (word >> 8) & 3;
}

// The squared distance of a point from the segment a-b.
float distance2_to_segment(const qorVector& point, const qorVector& a, const qorVector& b) {
    const qorVector d = b.subtract(a);
    const float length2 = dot_product(d, d);
    const qorVector to_point = point.subtract(a);
    // The clamp keeps the nearest point between the ends, and a segment of no length falls back to
    // its first end.
    const float t = length2 > 0.0f ? std::clamp(dot_product(to_point, d) / length2, 0.0f, 1.0f) : 0.0f;
    const qorVector gap = to_point.subtract(d.scaled(t));
    return dot_product(gap, gap);
}

// Two capsules touch as collide_body_parts finds it. Most tested pairs are far apart: the shorter
// capsule's middle, too far from the other's segment for any of its points to reach, sends only the
// near pairs on to the full test (with a margin for rounding).
int touch_capsules(qorCapsule& a, qorCapsule& b, int max, Body_contact* contact) {
    const qorVector span_a = a.end_b.subtract(a.end_a);
    const qorVector span_b = b.end_b.subtract(b.end_a);
    const float half_a2 = dot_product(span_a, span_a) * 0.25f;
    const float half_b2 = dot_product(span_b, span_b) * 0.25f;
    const bool a_shorter = half_a2 < half_b2;
    const qorCapsule& short_one = a_shorter ? a : b;
    const qorCapsule& long_one = a_shorter ? b : a;
    const qorVector middle = short_one.end_a.add(short_one.end_b).scaled(0.5f);
    // Both radii plus half the shorter length: radii of 0.1 and 0.3 with a half length of 0.5
    // reach 0.91. A middle farther off than that leaves the capsules apart.
    const float reach = a.radius + b.radius + std::sqrt(a_shorter ? half_a2 : half_b2) + 0.01f;
    if (distance2_to_segment(middle, long_one.end_a, long_one.end_b) > reach * reach) return 0;
    return collide_body_parts(a, b, max, contact);
}

// The striking stretch of the weapon in the previous and the current frame, and the movement
// between them. Only a swing fills it; for a missile it keeps its defaults, so the missile paths
// must not rely on it.
struct Weapon_segment {
    float reach = 0.15f; // L
    float start = 0.0f;  // s
    qorVector tip_prev, base_prev, tip_cur, base_cur, tip_delta, base_delta;
    float tip_travel = 0.0f;

    // W placed t of the way back from this frame's segment, reaching length along the weapon.
    void place_back(qorCapsule& w, float t, float length) const {
        const qorVector base = base_cur.subtract(base_delta.scaled(t));
        const qorVector tip = tip_cur.subtract(tip_delta.scaled(t));
        // Both ends move in straight lines, which shortens a turning weapon midway; only the
        // direction is taken from them, and the caller's length is laid along it.
        qorVector along = tip.subtract(base);
        along.normalize();
        // Only the segment: the tests that follow never ask for the capsule's box.
        w.end_a = base;
        w.end_b = base.add(along.scaled(length));
        w.radius = 0.1f;
    }
};

void fill_blow(Blow& blow, int attacker, const Agent* a, const Agent& victim, const Item& weapon,
               Missile* missile, const Attack_record& attack, const Weapon_segment& seg,
               const qorVector& point, int bone) {
    // Runs once a hit is confirmed at a bone. compute_blow_damage must come before the damage type
    // because it sets blow.thrust, which picks the thrust or the swing word. A missile takes its
    // weapon and type from its launcher and returns early, so the flags at the end belong to
    // swings.
    blow.flags = 0;
    blow.attacker = attacker;
    blow.position = point;
    blow.bone = bone;
    compute_blow_damage(weapon, missile, blow.raw_damage, blow.thrust, attacker, victim.id, attack, true);
    const Item_kind* kind = weapon.get_kind();
    if (missile) {
        qorVector d = missile->position.subtract(missile->previous_position);
        d.normalize();
        blow.push_direction = d;
        blow.direction = d;
        blow.weapon = missile->launcher.kind;
        blow.weapon_word = missile->launcher.word;
        const Item_kind* launcher = missile->launcher.get_kind();
        blow.damage_type = launcher ? damage_type_of(launcher->thrust_damage) : 0;
        blow.missile = missile;
        blow.from_missile = 1;
        blow.missile_direction = d;
        blow.missile_position = missile->position;
        return;
    }
    // Away from the attacker, or from the weapon's previous place when there is no attacker; the
    // direction of the blow follows the tip instead.
    qorVector push = a ? victim.position.subtract(a->position) : point.subtract(attack.prev_sword_frame.o);
    push.w = 0.0f;
    push.normalize();
    blow.push_direction = push;
    qorVector d = seg.tip_delta;
    d.w = 0.0f;
    d.normalize();
    blow.direction = d;
    blow.weapon = weapon.kind;
    blow.weapon_word = weapon.word;
    if (!kind)
        blow.damage_type = 2;
    else
        blow.damage_type = damage_type_of(blow.thrust ? kind->thrust_damage : kind->swing_damage);
    if (a && a->is_couching_lance()) blow.flags |= blow_flag_couched;
    if (a && a->action_channels[upper_channel].action == 476) blow.flags |= blow_flag_couched_on_foot;
    if (attack.crushed_through) blow.flags |= blow_flag_crushed_through;
}

void deliver(int attacker, Agent& victim, Blow& blow) {
    victim.get_kill_icon(blow);
    if (!on_client()) blow.damage = resolve_blow(attacker, victim.id, blow);
}

// The clash of a defended blow at the victim; a missile that meets a held shield ends in it.
void play_clash(const Agent* a, Agent& victim, const Item_kind* weapon, Missile* missile) {
    const bool wooden_weapon = weapon && (weapon->flags & 0x20000);
    const Item_kind* shield = victim.get_wielded_item(1).get_kind();
    const bool holds_shield = shield && shield->get_type() == item_type_shield;
    // A missile counts as meeting a raised shield whatever the victim is doing; a swing needs a
    // defence that is starting or under way.
    const bool shield_up =
        missile || is_defend_start_action(victim.action_channels[upper_channel].action) ||
        get_defend_action_direction(victim.action_channels[upper_channel].action).stage >= 0;
    if (shield_up && holds_shield) {
        if (missile) {
            const Item_kind* launcher = missile->launcher.get_kind();
            if (launcher && (launcher->capabilities & 0xff000) == 0x10000)
                remove_missile(*missile);
            else
                missile->stick_in_shield(victim.id);
        }
        // The missile is ended on clients too, but this sound is left to the other roles.
        if (on_client()) return;
        int sound;
        if (shield->flags & 0x40000)
            sound = wooden_weapon ? 113 : 115;
        else
            sound = wooden_weapon ? 116 : 114;
        victim.play_sound(true, sound, sound, 0.1f);
        return;
    }
    int sound = 109;
    // An attacker who is missing or has empty hands keeps the plain sound; otherwise the victim's
    // held item and the attacking weapon pick it.
    if (!a || a->get_wielded_item(0).kind < 0) {
        sound = 109;
    } else {
        const Item_kind* held = victim.get_wielded_item(0).get_kind();
        if (held && (held->flags & 0x40000))
            sound = wooden_weapon ? 110 : 112;
        else
            sound = wooden_weapon ? 112 : 111;
    }
    victim.play_sound(true, sound, sound, 0.1f);
}

struct Candidate {
    float distance2;
    Agent* agent;
    bool horse;
    int order; // in the grid's order, which breaks the remaining ties
};

// Nearest first, a horse before a human at equal distance, else in the order gathered.
bool comes_first(const Candidate& x, const Candidate& y) {
    if (x.distance2 != y.distance2) return x.distance2 < y.distance2;
    if (x.horse != y.horse) return x.horse;
    // The order is unique within a sweep, so no two candidates compare equal and std::sort, which
    // is not stable, still gives one fixed result.
    return x.order < y.order;
}

// Where a strategic entity keeps its skeleton pointer, counted from the entity's start: learnt from
// the first one met, so that its line can be asked for together with the entity's head, before the
// entity's type is read (-1 until then). Every strategic entity has it at the same place.
std::ptrdiff_t hit_sweep_skeleton_offset = -1;

// A candidate's body test reads its record, its entity, its skeleton and three of its bones, each
// found through the last and each far from the last in memory and from the other candidates'. Asked
// for one level at a time for every candidate at once, the loads overlap: the record's lines while
// the grid is walked, the entity's (head, frame and skeleton pointer) as the candidate is kept, then
// these two.
void prefetch_entity_lines(const Agent& candidate, bool horse) {
    const qorEntity* entity = candidate.body_entity;
    __builtin_prefetch(entity);
    if (horse) return;
    __builtin_prefetch(&entity->frame.x_axis);
    __builtin_prefetch(&entity->frame.o);
    if (hit_sweep_skeleton_offset >= 0)
        __builtin_prefetch(reinterpret_cast<const char*>(entity) + hit_sweep_skeleton_offset);
}

// Two passes, so that the skeletons asked for in the first have time to arrive before the second
// reads them to find the bones. Leaving the prefetches out would change only the speed.
void prefetch_bodies(const std::vector<Candidate>& candidates) {
    for (const Candidate& cand : candidates) {
        const qorEntity* entity = cand.agent->body_entity;
        if (cand.horse || entity->get_type_id() != entity_type_strategic) continue;
        const auto* strategic = static_cast<const qorStrategic_entity*>(entity);
        if (hit_sweep_skeleton_offset < 0)
            hit_sweep_skeleton_offset =
                reinterpret_cast<const char*>(&strategic->skeleton) - reinterpret_cast<const char*>(entity);
        if (strategic->skeleton) __builtin_prefetch(strategic->skeleton);
    }
    for (const Candidate& cand : candidates) {
        if (cand.horse) continue;
        const qorSkeleton* skeleton = agent_body_skeleton(*cand.agent);
        if (!skeleton || skeleton->bone_count <= 9 || skeleton->bones.size() <= 9) continue;
        // A bone's origin may straddle two lines: both are asked for.
        for (const int bone : {3, 6, 9}) {
            const qorVector& o = skeleton->bones[static_cast<std::size_t>(bone)].skeleton_frame.o;
            __builtin_prefetch(&o.x);
            __builtin_prefetch(&o.w);
        }
    }
}

// The mission object whose entity owns the body part (or its parent); -1 for none.
int struck_object(const qorScene& scene, const qorBody_part& part) {
    const qorBody_part* p = &part;
    // A part without an owner of its own defers to its parent; at the root the walk stops with
    // whatever id is there.
    while (p->owner_id < 0 && p->parent)
        p = p->parent;
    const qorEntity* entity = scene.find_entity_by_id(p->owner_id);
    return entity && entity->owner_kind == mission_object_entity_kind ? entity->owner_id : -1;
}

// Lowers a prop's damage while strikes follow each other quickly.
float throttle_prop_damage(Battle_context& battle, float damage) {
    // The timer runs up from a negative debt. From rest a strike of 40 counts in full and leaves
    // -0.5; another at once is scaled by 0.5 to 20 and leaves -0.75; a third gets the floor of
    // 0.4, which is 16. The debt grows by the reduced damage and stops at -1.2.
    const float e = battle.prop_damage_timer.get_elapsed_time();
    if (e < 0.0f) damage *= e > -0.6f ? e + 1.0f : 0.4f;
    battle.prop_damage_timer.reset(std::max(std::min(e, 0.0f) - damage / 80.0f, -1.2f));
    return damage;
}

qorFrame scene_hit_frame(const Missile* missile, const Attack_record& attack, const qorVector& hit) {
    qorFrame frame;
    if (missile) {
        qorVector d = missile->position.subtract(missile->previous_position);
        d.w = 0.0f;
        frame.y_axis = d;
        frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
        frame.orthonormalize();
    } else {
        frame = attack.cur_sword_frame;
    }
    frame.o = hit;
    frame.o.w = 1.0f;
    return frame;
}

// The prop's struck event (-42): the script may answer the damage to take instead.
float fire_prop_struck(const Mission_object_record& object, Scene_prop_kind& prop, int attacker,
                       const Item& weapon, const Missile* missile, const qorFrame& hit_frame, float damage) {
    // -1 marks no answer, so a script can answer 0 to cancel the damage. The script is given the
    // damage cut to a whole number, 12 for 12.7, but without an answer the 12.7 stands. Parameters
    // and positions must be written before the trigger fires.
    script_result() = -1;
    trigger_parameters()[0] = object.id;
    trigger_parameters()[1] = static_cast<std::int64_t>(damage);
    trigger_parameters()[2] = attacker;
    trigger_parameters()[3] = weapon.kind;
    trigger_parameters()[4] = weapon.word;
    trigger_parameters()[5] = missile ? missile->ammo.kind : -1;
    trigger_parameters()[6] = missile ? missile->ammo.word : 0;
    position_registers()[1] = hit_frame;
    position_registers()[2].o.x = static_cast<float>(attacker);
    prop.triggers.fire(-42);
    return script_result() >= 0 ? static_cast<float>(script_result()) : damage;
}

// The scene step of the sweep: a mission object's hit points and events, and where a missile ends.
// result is the sweep's result so far, which a swing into a prop with hit points answers.
int strike_scene(int attacker, const Item& weapon, Missile* missile, Attack_record& attack,
                 const qorVector& hit, const qorBody_part& part, int result) {
    Battle_context& battle = current_battle();
    const Agent* a = agent_of(attacker);
    const bool couching = a && a->is_couching_lance();
    bool object_entity = false;
    Mission_object_record* object = nullptr;
    Scene_prop_kind* prop = nullptr;
    // In action 476 a couched weapon looks up no object: the prop steps are skipped and the hit
    // counts as plain scene.
    if (!(couching && a->action_channels[upper_channel].action == 476) && battle.scene) {
        const int id = struck_object(*battle.scene, part);
        object_entity = id >= 0;
        if (battle.mission_objects.is_valid(id)) {
            object = battle.mission_objects.record_at(id);
            // Ends this attack's sweeping: while it is set, sweep_hits tests neither the scene nor
            // agents for this record.
            attack.hit_object = 1;
            if ((object->meta_type == static_cast<std::int32_t>(meta_type_scene_prop) ||
                 object->meta_type == static_cast<std::int32_t>(meta_type_runtime_prop)) &&
                object->sub_kind_id >= 0 && object->sub_kind_id < scene_prop_kind_count)
                prop = &scene_prop_kinds[object->sub_kind_id];
        }
    }
    const bool has_hit_points = prop && (prop->flags & 0x8000);
    bool missile_ended = false;
    // A prop whose hit points are used up is left out, so its events do not fire again. One
    // without hit points goes on with a damage of 0, so that its struck event can fire.
    if (prop && !(has_hit_points && object->hit_points <= 0.0f)) {
        float damage = 0.0f;
        if (has_hit_points) {
            std::int32_t thrust = 0;
            compute_blow_damage(weapon, missile, damage, thrust, attacker, -1, attack, false);
            if (missile) damage *= 0.1f;
            if (couching) damage *= 0.2f;
            const Item_kind* kind = weapon.get_kind();
            if (kind && (kind->flags & 0x4000000)) damage *= 1.1f;
            // A prop of the attacker's own team takes nothing, and the strike adds no debt to the
            // throttle.
            if (a && object->team == a->team)
                damage = 0.0f;
            else
                damage = throttle_prop_damage(battle, damage);
        }
        if (current_game) {
            current_game->set_spawn_frame(object->frame);
            current_game->event_prop_instance = object->id;
        }
        const qorFrame hit_frame = scene_hit_frame(missile, attack, hit);
        // A prop with at least one of these flags ends the missile; otherwise the missile sticks
        // in the ground at the end of the function.
        if (missile && (prop->flags & (0x40000 | 0x10000 | 0x8000))) {
            if (prop->flags & 0x80000)
                remove_missile(*missile);
            else
                missile->stick_in_mission_object(object->id,
                                                 object->entity ? object->entity->frame : qorFrame{}, hit);
            missile_ended = true;
        }
        // A client fires no struck event and subtracts the damage it computed itself.
        if (!on_client())
            damage = fire_prop_struck(*object, *prop, attacker, weapon, missile, hit_frame, damage);
        object->hit_points -= damage;
        // Updated by swings only, and in multiplayer only for the player's own strikes or once a
        // fraction is already set: 150 of 200 points gives 0.75.
        if (has_hit_points && (prop->flags & 0x800) && !missile &&
            (single_player() || attacker == battle.player_agent || battle.prop_health_fraction >= 0.0f))
            battle.prop_health_fraction = object->hit_points_max > 0.0f
                                              ? std::max(object->hit_points / object->hit_points_max, 0.0f)
                                              : 0.0f;
        // A destroyed object's body drops out of later scene queries.
        if (object->hit_points <= 0.0f) object->set_body_collision(false);
        // Sent after the subtraction, so the message carries the points that are left, and only
        // when the attacker belongs to a player.
        if (has_hit_points && is_host_role(current_network_role()) &&
            program_context().session().find_player_by_agent(attacker) >= 0)
            program_context().host_messages().send_mission_object_hit(
                object->id, attacker, hit_frame, static_cast<int>(object->hit_points), missile != nullptr);
        if (!missile && !single_player() && attacker == battle.player_agent)
            battle.prop_health_timer.reset(-2.0f);
        // Later strikes stop at the hit-point test above while the points stay at zero or less, so
        // the destruction is not announced again.
        if (has_hit_points && object->hit_points <= 0.0f) {
            trigger_parameters()[0] = object->id;
            trigger_parameters()[1] = attacker;
            prop->triggers.fire(-43);
        }
    }
    if (missile) {
        if (missile_ended) return sweep_missile_ended;
        missile->stick_in_ground(hit);
        return object_entity ? sweep_object_ground : sweep_scene;
    }
    if (!has_hit_points) return sweep_scene;
    // The swing keeps its earlier result, but its damage factor is used up.
    attack.damage_factor = 0.0f;
    return result;
}

} // namespace

// Missing agents count as enemies here, so a strike without a known attacker or victim is not held
// back as friendly.
bool is_enemy_or_unknown(int a, int b) {
    if (a < 0 || b < 0) return true;
    const Agent* x = agent_of(a);
    const Agent* y = agent_of(b);
    if (!x || !y) return true;
    return x->is_enemy_of(*y);
}

// Missing agents count as no allies. This is not the opposite of is_enemy_or_unknown: two agents
// who are neither enemies nor allies fail both.
bool get_agent_relation(int a, int b) {
    if (a < 0 || b < 0) return false;
    const Agent* x = agent_of(a);
    const Agent* y = agent_of(b);
    return x && y && x->is_ally_of(*y);
}

// Weighs the force of the blow against the defender's item, so blow.raw_damage and
// blow.damage_type must be filled first. Raw damage 50 with a nonzero type gives 3, a two-handed
// weapon makes it 6, and a weapon weight of 6 doubles that to 12. Against a shield of weight 5 the
// resistance is 6, so 2 is compared with the threshold, or 1 in direction 0.
bool crushes_through(int victim, const Item& weapon, const Blow& blow, const Attack_record& attack) {
    float p = blow.raw_damage * 0.02f * (blow.damage_type != 0 ? 3.0f : 2.0f);
    if (const Item_kind* kind = weapon.get_kind()) {
        const int type = kind->get_type();
        if (type == item_type_two_handed || type == item_type_polearm) p *= 2.0f;
        // Without this flag the force drops to zero, so such a weapon crushes only if the
        // threshold is negative.
        p = (second_flags(*kind) & 0x1) ? (kind->weight + 4.0f) / 5.0f * p : 0.0f;
    }
    if (attack.damage_factor > 1.25f) p *= 1.3f;
    float resistance = 1.0f;
    if (const Agent* d = agent_of(victim)) {
        // Slot 1 defends first and slot 0 only when that is empty; with neither the resistance
        // stays 1.
        Item held = d->get_wielded_item(1);
        if (held.kind < 0) held = d->get_wielded_item(0);
        if (const Item_kind* kind = held.get_kind()) {
            resistance = kind->weight * 0.2f + 5.0f;
            const int type = kind->get_type();
            if (type == item_type_two_handed || type == item_type_polearm) resistance *= 1.2f;
        }
    }
    return module_settings.crush_through_treshold < (attack.direction != 0 ? p : p * 0.5f) / resistance;
}

// Answers with the first gathered part that touches, without comparing distances. On failure part
// is null and point is untouched.
bool cast_segment_at_scene(const qorCapsule& segment, bool include_flag_8, qorVector& point,
                           qorBody_part*& part) {
    part = nullptr;
    if (!has_current_battle() || !current_battle().scene) return false;
    const qorScene& scene = *current_battle().scene;
    static thread_local std::vector<qorBody_part*> parts;
    parts.clear();
    // The box spans the two ends and leaves the radius out, which fits the zero-radius segments
    // that sweep_hits passes.
    const qorVector lo{std::min(segment.end_a.x, segment.end_b.x), std::min(segment.end_a.y, segment.end_b.y),
                       std::min(segment.end_a.z, segment.end_b.z), 0.0f};
    const qorVector hi{std::max(segment.end_a.x, segment.end_b.x), std::max(segment.end_a.y, segment.end_b.y),
                       std::max(segment.end_a.z, segment.end_b.z), 0.0f};
    scene.collect_bodies_in_area(lo, hi, include_flag_8 ? 0x20811Eu : 0x208116u, parts);
    if (parts.size() > max_scene_parts) parts.resize(max_scene_parts);
    qorCapsule probe(segment);
    for (qorBody_part* candidate : parts) {
        Body_contact contact;
        if (collide_body_parts(probe, *candidate, 1, &contact) > 0) {
            point = contact.point;
            part = candidate;
            return true;
        }
    }
    return false;
}

void missile_sweep_capsule(const Missile& missile, qorCapsule& out) {
    qorVector d = missile.position.subtract(missile.previous_position);
    d.w = 0.0f;
    d.normalize();
    missile.set_sweep_capsule(out, d);
}

namespace {

// One collision capsule of a bone, placed in the world by the bone's current frame.
struct Placed_bone_capsule {
    Placed_bone_capsule(float radius, const qorVector& a, const qorVector& b, int bone_index)
        : capsule(radius, a, b), bone(bone_index) {
        capsule.end_a.w = capsule.end_b.w = 0.0f;
    }
    qorCapsule capsule;
    int bone;
};

// The agent's bone capsules in the order the precise test visits them: from the last bone to the
// first, each bone's bodies in their listed order. A sweep tests one victim's pose many times over, so
// the capsules are placed once a victim.
void place_bone_capsules(const Agent& agent, std::vector<Placed_bone_capsule>& out) {
    out.clear();
    qorSkeleton* skeleton = agent_body_skeleton(agent);
    // Without a skeleton or model the list stays empty, and an empty list is never hit.
    if (!skeleton || !skeleton->model) return;
    const qorSkeleton_model& model = *skeleton->model;
    // The smaller count keeps both the skeleton's frames and the model's bones in range.
    const int count = std::min(skeleton->bone_count, static_cast<int>(model.bones.size()));
    // The order decides which bone is reported, because hit_test_placed_bones stops at the first
    // capsule that touches.
    for (int b = count - 1; b >= 0; --b) {
        const qorBone_physics& physics = model.bones[b].physics;
        if (physics.collision_bodies.empty()) continue;
        const qorFrame frame = agent.body_entity->frame.transform_frame(skeleton->get_bone_frame(b));
        for (const std::int32_t index : physics.collision_bodies) {
            if (index < 0 || index >= static_cast<int>(physics.bodies.size())) continue;
            const qorBone_body& body = physics.bodies[index];
            // Points and radius take the agent's scale in the bone's own space, before the frame
            // carries the points into the world.
            qorVector pa = body.points[0].scaled(agent.scale), pb = body.points[1].scaled(agent.scale);
            pa.w = pb.w = 1.0f;
            out.emplace_back(body.radius * agent.scale, transform_point_by_frame(frame, pa),
                             transform_point_by_frame(frame, pb), b);
        }
    }
}

// A victim's placed capsules with a sphere around all of them: a weapon segment that passes outside
// the sphere touches none of them.
struct Placed_bones {
    std::vector<Placed_bone_capsule> capsules;
    qorVector centre;
    float radius = 0.0f;

    // Must run again whenever the capsules change, since misses relies on the sphere. The centre
    // is the mean of all ends, two per capsule, hence the 0.5. Enclosing the spheres at both ends
    // encloses the whole capsule: an end 0.6 away with a radius of 0.15 needs 0.75.
    void enclose() {
        centre = {};
        radius = 0.0f;
        if (capsules.empty()) return;
        for (const Placed_bone_capsule& placed : capsules)
            centre = centre.add(placed.capsule.end_a).add(placed.capsule.end_b);
        centre = centre.scaled(0.5f / static_cast<float>(capsules.size()));
        centre.w = 0.0f;
        for (const Placed_bone_capsule& placed : capsules) {
            const float reach = std::max(placed.capsule.end_a.subtract(centre).length(),
                                         placed.capsule.end_b.subtract(centre).length());
            radius = std::max(radius, reach + placed.capsule.radius);
        }
    }
    // Whether the capsule keeps clear of the sphere (with a margin for rounding).
    bool misses(const qorCapsule& capsule) const {
        const float clear = radius + capsule.radius + 0.01f;
        return distance2_to_segment(centre, capsule.end_a, capsule.end_b) > clear * clear;
    }
};

// Tests the capsules in their placed order and stops at the first that touches. The point lies on
// the axis of the tested capsule, near where it first meets the bone, while the normal is that of
// the full contact. Without a hit the outputs are left alone.
bool hit_test_placed_bones(Placed_bones& bones, const qorCapsule& capsule, qorVector& point,
                           qorVector& normal, int& bone) {
    if (bones.misses(capsule)) return false;
    qorCapsule tested(capsule);
    for (Placed_bone_capsule& placed : bones.capsules) {
        Body_contact contact;
        if (touch_capsules(tested, placed.capsule, 1, &contact) <= 0) continue;
        // Bisect towards the first touching point along the tested capsule.
        qorVector lo = capsule.end_a, hi = capsule.end_b;
        // Stops when the stretch is about 0.03 long, as 0.001 is a squared length: a segment of 1
        // takes five halvings to reach 1/32. Testing the half nearer end_a first favours the
        // earliest touch.
        for (int halvings = 0; halvings < 20 && hi.subtract(lo).length_squared() > 0.001f; ++halvings) {
            const qorVector mid = lo.add(hi).scaled(0.5f);
            qorCapsule half(capsule.radius, lo, mid);
            if (collide_body_parts(half, placed.capsule, 0, nullptr) > 0)
                hi = mid;
            else
                lo = mid;
        }
        point = lo.add(hi).scaled(0.5f);
        normal = contact.normal;
        bone = placed.bone;
        return true;
    }
    return false;
}

// The placed capsules of the victim being tested (the sweep runs on the main thread and never nests).
Placed_bones& victim_bones(const Agent& victim) {
    // The returned reference is good only until the next call, which overwrites the same object.
    // Being static, it keeps the vector's capacity between victims.
    static Placed_bones bones;
    place_bone_capsules(victim, bones.capsules);
    bones.enclose();
    return bones;
}

} // namespace

bool Agent::hit_test_bones(const qorCapsule& capsule, qorVector& point, qorVector& normal, int& bone) const {
    // A local object, not the shared one of victim_bones, so a call cannot disturb a sweep in
    // progress.
    Placed_bones bones;
    place_bone_capsules(*this, bones.capsules);
    bones.enclose();
    return hit_test_placed_bones(bones, capsule, point, normal, bone);
}

// Sweeps one frame of an attack and returns a sweep or block code, filling blow on the way. The
// scene must come first: its distance limits which agents a missile can still reach, and a swing
// that strikes the scene tests no agents at all.
int sweep_hits(int attacker, const Item& weapon, Missile* missile, Blow& blow, Attack_record& attack,
               float& out_factor) {
    out_factor = 1.0f;
    if (!has_current_battle()) return sweep_nothing;
    Battle_context& battle = current_battle();
    Agent* a = agent_of(attacker);
    const Item_kind* kind = weapon.get_kind();
    Weapon_segment seg;
    qorCapsule w;
    int step_count = 1;
    if (missile) {
        missile_sweep_capsule(*missile, w);
        if (!finite(w.end_a) || !finite(w.end_b)) return sweep_nothing;
    } else {
        // An x below the marker means that there is no previous frame, and so no path to sweep
        // yet.
        if (attack.prev_sword_frame.o.x < sweep_no_frame_x) return sweep_nothing;
        if (attack.cur_sword_frame.o.x < sweep_no_frame_x)
            Engine_log.write_c_string("attack_rec.cur_sword_frame.o.x < -10000000.0f");
        if (!finite(attack.prev_sword_frame.o) || !finite(attack.cur_sword_frame.o) ||
            !finite(attack.prev_sword_frame.y_axis) || !finite(attack.cur_sword_frame.y_axis))
            return sweep_nothing;
        // The length is held in hundredths: 120 gives a reach of 1.2 before the lance offset.
        // Without an item kind the reach is 0.15.
        seg.reach =
            kind ? static_cast<float>(kind->weapon_length) * 0.01f + (a ? a->lance_offset : 0.0f) : 0.15f;
        // In direction 0 only the last stretch of 1 strikes: a reach of 2.5 starts at 1.5, and a
        // weapon of 1 or less strikes along its whole length.
        seg.start = attack.direction == 0 ? std::max(seg.reach - 1.0f, 0.0f) : 0.0f;
        const qorFrame& pf = attack.prev_sword_frame;
        const qorFrame& cf = attack.cur_sword_frame;
        seg.tip_prev = pf.o.add(pf.y_axis.scaled(seg.reach));
        seg.base_prev = pf.o.add(pf.y_axis.scaled(seg.start));
        seg.tip_cur = cf.o.add(cf.y_axis.scaled(seg.reach));
        seg.base_cur = cf.o.add(cf.y_axis.scaled(seg.start));
        seg.tip_delta = seg.tip_cur.subtract(seg.tip_prev);
        seg.base_delta = seg.base_cur.subtract(seg.base_prev);
        seg.tip_travel = seg.tip_delta.length();
        step_count = capped_steps(seg.tip_travel, 0.05f);
        // From the old base to the new tip, a diagonal across the path. It serves the scene query
        // and the gathering of candidates; the body tests then move w along the path with
        // place_back.
        w.set_segment(seg.base_prev, seg.tip_cur, 0.1f);
    }
    const bool overhead_stabs = kind && (second_flags(*kind) & 0x200000);
    const float upper_progress = a ? a->action_channels[upper_channel].progress : 0.0f;

    // The scene.
    qorVector scene_hit{};
    qorBody_part* scene_part = nullptr;
    bool scene_struck = false;
    if (!attack.hit_object) {
        qorCapsule q(w);
        q.radius = 0.0f;
        bool query = true;
        // Apart from direction 0 and overhead stabs, a swing can strike the scene only in the
        // middle of its motion, and with the last 0.3 cut off so that the tip does not catch: 1.5
        // becomes 1.2. The minimum length of 0.4 also keeps the divisor above zero.
        if (!missile && attack.direction != 0 && !(attack.direction == 3 && overhead_stabs)) {
            const qorVector span = q.end_b.subtract(q.end_a);
            const float length = span.length();
            const float top = attack.direction == 3 ? 0.75f : 0.8f;
            query = length > 0.4f && a && upper_progress > 0.4f && upper_progress < top;
            if (query) q.set_segment(q.end_a, q.end_a.add(span.scaled((length - 0.3f) / length)), 0.0f);
        }
        if (query && cast_segment_at_scene(q, false, scene_hit, scene_part)) {
            scene_struck = true;
            if ((scene_part->flags & 0x20000) && physics_manager().has_world()) {
                const qorBody_part* owner = scene_part->parent ? scene_part->parent : scene_part;
                if (qorRigid_body* body = physics_manager().find_body_record(owner)) {
                    // A missile pushes along its flight; a swing along the weapon's motion.
                    qorVector d = missile ? missile->position.subtract(missile->previous_position)
                                          : attack.cur_sword_frame.o.subtract(attack.prev_sword_frame.o);
                    d.w = 0.0f;
                    d.normalize();
                    physics_manager().apply_point_impulse(body, d.scaled(30.0f + 10.0f * random_float()),
                                                          scene_hit);
                }
            }
        }
    }
    // Without a scene hit the limit is a distance of 1000. Only a missile brings a real scene
    // distance to the later comparison, because a swing that struck the scene tests no agents.
    const float scene_distance2 = scene_struck ? scene_hit.subtract(w.end_a).length_squared() : 1000000.0f;

    int result = sweep_nothing;
    bool agent_hit = false;
    // A missile goes on to the agents even after a scene hit, because an agent may stand in front
    // of it.
    if (!attack.hit_object && (missile || !scene_struck)) {
        // Candidates near the weapon, nearest first, a horse before a human at equal distance.
        static thread_local std::vector<Candidate> candidates;
        candidates.clear();
        // The margin of 5 matters because the gathering goes by the agents' positions alone, while
        // their bodies extend beyond them.
        const float r = w.end_a.subtract(w.end_b).length() + 5.0f;
        const bool attacker_on_foot = a && a->horse_id < 0;
        const bool couching = a && a->is_couching_lance();
        // The grid's agents, then those within reach, each step asking for the fields the next one reads
        // for all of them at once, so that the loads overlap.
        struct Near {
            Agent* agent;
            float distance2;
        };
        // Static storage also lets the lambda below, which captures nothing, reach the list.
        static thread_local std::vector<Near> near;
        near.clear();
        if (std::isfinite(r))
            battle.agent_grid.visit_square(w.end_a.x, w.end_a.y, r, [](Agent* c) {
                near.push_back({c, 0.0f});
                // Every line of the record that the steps up to the body test read.
                __builtin_prefetch(&c->id);
                __builtin_prefetch(&c->position);
                __builtin_prefetch(&c->scale);
                __builtin_prefetch(&c->body_entity);
                __builtin_prefetch(&c->body_state);
            });
        // In multiplayer allies are dropped altogether while friendly fire is off or suspended;
        // swing_passes_allies drops them only while the progress is outside 0.45 to 0.6.
        const bool allies_left_out = !single_player() && (!friendly_fire() || battle.ally_damage_blocked);
        const bool swing_passes_allies = !missile && !(upper_progress >= 0.45f && upper_progress <= 0.6f);
        const bool relation_asked = a && (allies_left_out || swing_passes_allies);
        std::size_t kept = 0;
        for (const Near& found : near) {
            const Agent& c = *found.agent;
            const float d2 = c.position.subtract(w.end_a).length_squared();
            // The distance test is written as a negated less-than so that a NaN is dropped as
            // well; it would break the ordering of the sort.
            if (c.id == attacker || (a && c.id == a->horse_id) || !(d2 < r * r)) continue;
            if (couching) __builtin_prefetch(&c.horse_id);
            near[kept++] = {found.agent, d2};
        }
        near.resize(kept);
        int added = 0;
        for (const Near& found : near) {
            Agent& c = *found.agent;
            // A handed-over body can still be struck for 3 seconds.
            const bool shown_body =
                c.body_state == body_state_active || c.body_state == body_state_out ||
                (c.body_state == body_state_handed_over && c.body_state_timer.get_elapsed_time() < 3.0f);
            if (!shown_body) continue;
            if (couching && attacker_on_foot && c.is_human() && c.horse_id < 0) continue;
            // Teams do not change during a sweep: the relation is asked once.
            const bool ally = relation_asked && a->is_ally_of(c);
            if (allies_left_out && ally) continue;
            if (added >= max_candidates) continue;
            const int order = added++;
            // An agent without a body entity, or an ally that the swing passes outside the window
            // where allies are struck, takes its place in the list but is not tested: it is left
            // out of the ordering and the tests.
            if (!c.body_entity || (swing_passes_allies && ally)) continue;
            const bool horse = c.is_horse_agent();
            candidates.push_back({found.distance2, &c, horse, order});
            prefetch_entity_lines(c, horse);
        }
        std::sort(candidates.begin(), candidates.end(), comes_first);
        prefetch_bodies(candidates);
        // What the swing's weapon passed through this frame, widened; only a body it touches is
        // tested step by step.
        qorCapsule swing_volume(1.0f, seg.base_prev, seg.tip_cur);

        for (const Candidate& cand : candidates) {
            // A result other than sweep_nothing ends the search; a horse that is cut through
            // leaves it unset, so that the weapon goes on to the next candidate.
            if (result != sweep_nothing) break;
            Agent& victim = *cand.agent;
            if (victim.is_horse_agent()) {
                // Whether a rider who is no enemy protects the horse from a swing. For swings it
                // is off only in multiplayer with melee friendly fire on and not suspended, and
                // then only without an attacker or for a human one whose progress lies from 0.45
                // to 0.6.
                const bool check_rider =
                    single_player() || !melee_friendly_fire() || battle.ally_damage_blocked ||
                    (a && (a->controller == controller_ai ||
                           (!missile && (upper_progress < 0.45f || upper_progress > 0.6f))));
                if (!missile) {
                    if (attack.hit_horse) continue;
                    if (agent_of(victim.rider_id) && check_rider &&
                        !is_enemy_or_unknown(attacker, victim.rider_id))
                        continue;
                } else if (missile->hit_horse) {
                    continue;
                }
                if (!victim.body_entity) continue;
                qorCapsule body;
                update_body_capsule(victim, body);
                qorCapsule wide(w);
                wide.radius = 1.0f;
                if (touch_capsules(wide, body, 0, nullptr) <= 0) continue;
                qorVector point, normal;
                int bone = 0;
                bool hit = false;
                Placed_bones& bones = victim_bones(victim);
                if (missile) {
                    hit = hit_test_placed_bones(bones, w, point, normal, bone);
                } else {
                    // Horses are swept forward from the previous frame, in coarser pieces than the
                    // bone test of humans: a travel of 0.6 gives 5 pieces here.
                    const int n = capped_steps(seg.tip_travel, 0.15f);
                    for (int i = 0; i < n && !hit; ++i) {
                        const float t = static_cast<float>(i) / static_cast<float>(n);
                        const qorVector base = seg.base_prev.add(seg.base_delta.scaled(t));
                        const qorVector tip = seg.tip_prev.add(seg.tip_delta.scaled(t));
                        qorVector along = tip.subtract(base);
                        along.normalize();
                        qorCapsule piece(0.1f, base, base.add(along.scaled(seg.reach - seg.start)));
                        hit = hit_test_placed_bones(bones, piece, point, normal, bone);
                    }
                }
                if (!hit) continue;
                // In single player the missile of a shooter other than the player vanishes at a
                // horse whose rider is no enemy, without a blow.
                if (missile && single_player() && missile->shooter != battle.player_agent &&
                    agent_of(victim.rider_id) && !is_enemy_or_unknown(missile->shooter, victim.rider_id)) {
                    remove_missile(*missile);
                    return sweep_missile_ended;
                }
                fill_blow(blow, attacker, a, victim, weapon, missile, attack, seg, point, bone);
                // Must follow fill_blow, whose flags and directions are replaced for a swing at a
                // horse: no flags, and the surface normal for both directions.
                if (!missile) {
                    blow.flags = 0;
                    blow.push_direction = normal;
                    blow.direction = normal;
                }
                deliver(attacker, victim, blow);
                if (missile) {
                    missile->hit_horse = 1;
                    result = sweep_agent;
                } else {
                    attack.hit_horse = 1;
                    // With an armour value of 20, raw damage under 30 stops the weapon here; 30 or
                    // more cuts through with 0.4 to 0.6 of its force and goes on. A couched weapon
                    // stops regardless.
                    if (blow.raw_damage < static_cast<float>(victim.armour[1]) + 10.0f || couching)
                        result = sweep_agent;
                    else
                        attack.damage_factor *= cut_factor();
                }
                continue;
            }
            if (!victim.body_entity) continue;
            qorVector body_a, body_b;
            float body_radius = 0.0f;
            body_capsule_ends(victim, body_a, body_b, body_radius);
            qorCapsule body(body_radius, body_a, body_b);
            Body_contact contact;
            bool touched = false;
            if (missile) {
                touched = touch_capsules(w, body, 1, &contact) > 0;
            } else {
                // The wide volume spares far bodies the step loop. The steps go back from the
                // current frame with the weapon 0.15 shorter, and the first touch leaves w in
                // place for check_block, which is given its ends.
                if (touch_capsules(swing_volume, body, 0, nullptr) > 0) {
                    const int n = capped_steps(seg.tip_travel, 0.1f);
                    for (int i = 0; i < n && !touched; ++i) {
                        seg.place_back(w, static_cast<float>(i) / static_cast<float>(n),
                                       seg.reach - seg.start - 0.15f);
                        touched = touch_capsules(w, body, 1, &contact) > 0;
                    }
                }
            }
            if (!touched) continue;

            float shield_extent = 0.0f;
            // A held block ends the sweep before the bones are tested, so the guard is asked as
            // soon as the coarse capsule is touched.
            int code = check_block(attacker, victim.id, missile, w.end_a, w.end_b, attack, shield_extent,
                                   out_factor);
            // Needed this early because crushes_through and the shield damage below read it;
            // fill_blow computes the damage again once a bone is hit.
            compute_blow_damage(weapon, missile, blow.raw_damage, blow.thrust, attacker, victim.id, attack,
                                false);
            blow.flags = 0;
            blow.attacker = attacker;
            blow.weapon = missile ? missile->launcher.kind : weapon.kind;
            blow.weapon_word = missile ? missile->launcher.word : weapon.word;
            if (missile) {
                const Item_kind* launcher = missile->launcher.get_kind();
                blow.damage_type = launcher ? damage_type_of(launcher->thrust_damage) : 0;
                qorVector d = missile->position.subtract(missile->previous_position);
                d.normalize();
                blow.push_direction = blow.direction = d;
            } else {
                blow.damage_type =
                    !kind ? 2 : damage_type_of(blow.thrust ? kind->thrust_damage : kind->swing_damage);
            }
            bool broken = false;
            // Only swings crush a guard: those in direction 3 that are no overhead stabs, or those
            // of a mounted attacker. Clearing the code lets the blow go on as unblocked, and
            // crushed_through makes fill_blow flag it.
            if (!missile && code != block_none && crushes_through(victim.id, weapon, blow, attack) &&
                ((attack.direction == 3 && !overhead_stabs) || (a && a->horse_id >= 0))) {
                code = block_none;
                attack.crushed_through = 1;
                broken = true;
            }
            const Item_kind* shield = victim.get_wielded_item(1).get_kind();
            // A chambered block costs the shield nothing, nor does a crushed one, whose code is
            // already block_none.
            if (code != block_none && code != block_chambered && shield &&
                shield->get_type() == item_type_shield) {
                float d = blow.raw_damage;
                if (kind && (kind->flags & 0x4000000)) d *= 2.0f;
                if (couching) d *= 2.0f;
                if (code == block_parried) d *= 0.5f;
                if (!on_client() && (is_enemy_or_unknown(attacker, victim.id) || ally_may_be_struck(a)))
                    damage_shield(victim, d, contact.point, contact.normal);
                const Item_kind* ammo = missile ? missile->ammo.get_kind() : nullptr;
                // Ammunition with this flag goes through when the shield's armour, scaled and
                // offset by the module settings, is below the damage: armour 10, factor 2 and
                // offset 5 stop 25 but not 26.
                if (ammo && (ammo->flags & 0x1000000) &&
                    static_cast<float>(victim.get_wielded_item(1).get_body_armor()) *
                                module_settings.shield_penetration_factor +
                            module_settings.shield_penetration_offset <
                        d) {
                    code = block_none;
                    attack.damage_factor *= cut_factor();
                }
            }
            // Heard when the block holds or the guard is crushed; a pierced shield makes no clash
            // here.
            if (code != block_none || broken)
                play_clash(a, victim, kind, code != block_none ? missile : nullptr);
            if (code != block_none) {
                if (code == block_blocked) attack.blocked = 1;
                react_to_blocked_blow(victim, blow, attack, code);
                result = code;
                break;
            }
            // Clients get as far as blocks on humans and leave hits on their bodies to the other
            // roles.
            if (on_client()) continue;

            // The precise test, going back from this frame.
            if (!missile) {
                // turn is 1 minus the cosine of the angle between the two weapon directions, from
                // 0 for none to 2 for a reversal. A quarter turn gives 1 and doubles 21 steps to
                // 42; the ceiling is 3 * 64 = 192. The clamp absorbs axes that are not quite of
                // unit length.
                const float turn = std::clamp(
                    1.0f - dot_product(attack.prev_sword_frame.y_axis, attack.cur_sword_frame.y_axis), 0.0f,
                    2.0f);
                step_count = std::clamp(ceil_to_int(static_cast<float>(step_count) * (1.0f + turn)), 1,
                                        max_sweep_steps * 3);
            }
            qorVector point, normal;
            int bone = 0;
            bool counted = false;
            Placed_bones& bones = victim_bones(victim);
            for (int k = step_count - 1; k >= 0 && !counted; --k) {
                if (!missile && attack.direction != 0)
                    seg.place_back(w, static_cast<float>(k) / static_cast<float>(step_count),
                                   seg.reach - seg.start);
                if (hit_test_placed_bones(bones, w, point, normal, bone))
                    counted = point.subtract(w.end_a).length_squared() < scene_distance2;
            }
            if (!counted) continue;

            // A neutral victim ends the whole sweep without a blow.
            if (!victim.is_horse_agent() && are_agents_neutral(attacker, victim.id)) {
                if (missile) remove_missile(*missile);
                return sweep_neutral;
            }
            const bool allies = a && a->is_ally_of(victim);
            Missile* struck_with = missile;
            // In multiplayer a missile ends at an ally while friendly fire is off or suspended;
            // with a damage share of 0 it is removed but the blow is still delivered. In single
            // player only the player's missiles strike allies. A swing stops with sweep_ally
            // unless ally_may_be_struck allows it, which it never does in single player.
            if (allies) {
                if (missile && !single_player()) {
                    if (!friendly_fire() || battle.ally_damage_blocked) {
                        remove_missile(*missile);
                        return sweep_missile_ended;
                    }
                    if (program_context().session().ally_damage_percent() == 0) {
                        remove_missile(*missile);
                        struck_with = nullptr;
                    }
                } else if (missile) {
                    if (missile->shooter != battle.player_agent) {
                        remove_missile(*missile);
                        return sweep_missile_ended;
                    }
                } else if (!ally_may_be_struck(a)) {
                    return sweep_ally;
                }
            }
            attack.agents_hit += 1;
            // Makes the final test drop the scene hit, which lies behind the agent.
            agent_hit = true;
            // Only a missile gets here under these conditions, since a single-player swing at an
            // ally has already returned.
            if (single_player() && allies && attacker == battle.player_agent)
                show_combat_message("ui_you_hit_a_friendly_troop", {}, 0xFFFF0000u);
            if (broken) attack.damage_factor *= cut_factor();
            fill_blow(blow, attacker, a, victim, weapon, missile, attack, seg, point, bone);
            // fill_blow has stored the missile itself, so one that was removed above must be taken
            // out again before the blow is delivered.
            if (missile) blow.missile = struck_with;
            deliver(attacker, victim, blow);
            result = sweep_agent;
        }
    }

    // The scene hit.
    if (attack.hit_object || agent_hit || !scene_struck ||
        (result >= block_blocked && result <= block_chambered))
        return result;
    return strike_scene(attacker, weapon, missile, attack, scene_hit, *scene_part, result);
}
