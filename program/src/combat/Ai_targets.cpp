// The AI's eyes and its choice of targets: line of sight from the eye to another agent's head, the
// sorted list of the nearest enemies, the target scores, the check of one target for visibility,
// friendly fire and the horseback attack arc, and the alarm that wakes an idle agent.
#include "program/src/combat/Ai_targets.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_scan.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Relation_by_team.h"
#include "program/src/agents/Riding.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr int head_bone = 9;
constexpr float sight_range_squared = 90000.0f; // 300 m
constexpr float nearest_bound_squared = 1e9f;

float length(const qorVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float distance(const qorVector& a, const qorVector& b) {
    return length(a.subtract(b));
}

qorVector unit(qorVector v) {
    v.normalize();
    return v;
}

bool alive(const Agent& agent) {
    return agent.life_state == life_alive;
}

bool rides(const Agent& agent) {
    return agent.horse_id >= 0;
}

// The head bone's frame in skeleton space; the identity without a skeleton.
qorFrame head_frame(const Agent& agent) {
    if (qorSkeleton* skeleton = agent_body_skeleton(agent)) return skeleton->get_bone_frame(head_bone);
    return qorFrame{};
}

// The id of an agent's record in the battle's pool; -1 for a record outside it.
int pool_id(const Agent& agent, const Battle_context& battle) {
    const int id = agent.id;
    return id >= 0 && id < battle.agents.capacity && battle.agents.record_at(id) == &agent ? id : -1;
}

// The nearest living enemy over the whole pool (no horses), -1 for none.
int nearest_enemy(const Agent& self, const Battle_context& battle) {
    float best = nearest_bound_squared;
    int found = -1;
    Relation_by_team enemies(self, -1);
    const int own_id = pool_id(self, battle);
    const qorVector& own = self.position;
    scan_living_humans(battle, enemies.team_bits(), [&](const Agent_scan_line& x, int id) {
        if (id == own_id) return;
        const float dx = x.x - own.x, dy = x.y - own.y, dz = x.z - own.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best &&
            enemies.holds_team(x.team, [&]() -> const Agent& { return *battle.agents.record_at(id); })) {
            best = d2;
            found = id;
        }
    });
    return found;
}

bool wields_ranged_weapon(const Agent& agent) {
    const int kind = agent.get_wielded_item_kind(0);
    return kind >= 0 && kind < item_kind_count && item_kinds[kind].is_ranged_weapon();
}

// The shooter's missile speed and the power of it that the aim lift divides by: the same for every
// agent one evaluation aims at, so worked out once.
struct Aim_speed {
    float speed = 0.0f;
    float power = 0.0f; // speed^1.95
};

Aim_speed aim_speed_of(const Agent& self) {
    Aim_speed a;
    a.speed = self.get_missile_speed();
    if (a.speed > 0.0f) a.power = std::pow(a.speed, 1.95f);
    return a;
}

float aim_lift(const Aim_speed& a, float distance, float height_difference) {
    // A kind without a speed has no trajectory to aim: the steepest lift.
    if (!(a.speed > 0.0f)) return 1.0f;
    const float squared = a.speed * a.speed;
    float l = distance * 5.1f / a.power;
    if (height_difference > 0.0f) {
        l += height_difference / squared;
    } else {
        l += 0.2f * height_difference / squared;
        if (l < 0.0f) return 0.0f;
    }
    return std::min(l, 1.0f);
}

// The direction in which the agent aims at another standing at (x, y, z), crouching or not: its
// vertical part shrunk to a tenth, so that two aims compare by their bearing; distance comes back in
// out_distance. The unit vectors are worked out here as qorVector::normalize works them out, the
// length once: the aim check makes this for every ally of a shooter.
qorVector aim_direction(const Agent& self, float x, float y, float z, bool target_crouches,
                        const Aim_speed& speed, float& out_distance) {
    const qorVector v{x - self.position.x, y - self.position.y, z - self.position.z, 0.0f};
    float h = v.z;
    if (self.crouch_mode != 0) h += 0.6f;
    if (target_crouches) h -= 0.6f;
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    out_distance = d;
    const bool none = d <= 1e-10f;
    const float ux = none ? 0.0f : v.x / d;
    const float uy = none ? 1.0f : v.y / d;
    const float uz = none ? 0.0f : v.z / d;
    const float lift = aim_lift(speed, d, h);
    const qorVector w{ux, uy, (lift + uz) * 0.1f, 0.0f};
    const float n = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    if (n <= 1e-10f) return {0.0f, 1.0f, 0.0f, 0.0f};
    return {w.x / n, w.y / n, w.z / n, 0.0f};
}

qorVector aim_direction(const Agent& self, const Agent& target, const Aim_speed& speed, float& out_distance) {
    return aim_direction(self, target.position.x, target.position.y, target.position.z,
                         target.crouch_mode != 0, speed, out_distance);
}

// A shot along the aim p at a target d away, and the allies that may stand in its way: each ally's
// weight k, counted when above 0.7. The weight of one ally is worked out as the aim check has it:
// its own aim direction, the cosine c between the two aims (0.2 or less: no danger), its offset
// from the line by the sine, less its width, stretched when it stands beyond the target.
struct Line_of_fire {
    const Agent* self;
    qorVector p;
    float d;
    Aim_speed speed;
};

float ally_weight(const Line_of_fire& s, const Agent_scan_line& f) {
    float df = 0.0f;
    const float c = dot_product(aim_direction(*s.self, f.x, f.y, f.z, f.crouch != 0, s.speed, df), s.p);
    if (c <= 0.2f) return 0.0f;
    float t_off = std::sqrt(std::max(0.0f, 1.0f - c * c)) - (0.4f + 0.4f * f.speed) / (df + 0.2f);
    if (t_off < 0.0f) t_off = 0.0f;
    if (df > s.d) t_off = t_off * (df - s.d + 25.0f) * 1.3f / 25.0f;
    float k = (0.3f - t_off) / 0.3f;
    if (k < 0.01f) k = 0.0f;
    return k * k * k * k;
}

#if defined(__SSE2__)
// ally_weight for four allies at once: the same operations in the same order, each rounded alike
// (no contraction; the packed square roots and divisions round as the scalar ones), so every weight
// is the one ally_weight gives.
void ally_weights(const Line_of_fire& s, const Agent_scan_line* lines, float out[4]) {
    __m128 x = _mm_loadu_ps(&lines[0].x);
    __m128 y = _mm_loadu_ps(&lines[1].x);
    __m128 z = _mm_loadu_ps(&lines[2].x);
    __m128 speed = _mm_loadu_ps(&lines[3].x);
    _MM_TRANSPOSE4_PS(x, y, z, speed);
    const __m128i crouches = _mm_set_epi32(lines[3].crouch != 0 ? -1 : 0, lines[2].crouch != 0 ? -1 : 0,
                                           lines[1].crouch != 0 ? -1 : 0, lines[0].crouch != 0 ? -1 : 0);
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-10f);
    const qorVector& own = s.self->position;
    // The aim at each ally (aim_direction).
    const __m128 vx = _mm_sub_ps(x, _mm_set1_ps(own.x));
    const __m128 vy = _mm_sub_ps(y, _mm_set1_ps(own.y));
    const __m128 vz = _mm_sub_ps(z, _mm_set1_ps(own.z));
    __m128 h = vz;
    if (s.self->crouch_mode != 0) h = _mm_add_ps(h, _mm_set1_ps(0.6f));
    h = select(_mm_castsi128_ps(crouches), _mm_sub_ps(h, _mm_set1_ps(0.6f)), h);
    const __m128 df =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
    const __m128 none = _mm_cmple_ps(df, tiny);
    const __m128 ux = _mm_andnot_ps(none, _mm_div_ps(vx, df));
    const __m128 uy = select(none, one, _mm_div_ps(vy, df));
    const __m128 uz = _mm_andnot_ps(none, _mm_div_ps(vz, df));
    __m128 lift = one;
    if (s.speed.speed > 0.0f) {
        const __m128 squared = _mm_set1_ps(s.speed.speed * s.speed.speed);
        const __m128 l = _mm_div_ps(_mm_mul_ps(df, _mm_set1_ps(5.1f)), _mm_set1_ps(s.speed.power));
        const __m128 above = _mm_cmpgt_ps(h, zero);
        const __m128 raised = select(above, _mm_add_ps(l, _mm_div_ps(h, squared)),
                                     _mm_add_ps(l, _mm_div_ps(_mm_mul_ps(_mm_set1_ps(0.2f), h), squared)));
        const __m128 sunk = _mm_andnot_ps(above, _mm_cmplt_ps(raised, zero));
        lift = _mm_andnot_ps(sunk, select(_mm_cmplt_ps(one, raised), one, raised));
    }
    const __m128 wz = _mm_mul_ps(_mm_add_ps(lift, uz), _mm_set1_ps(0.1f));
    const __m128 n =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(uy, uy)), _mm_mul_ps(wz, wz)));
    const __m128 flat = _mm_cmple_ps(n, tiny);
    const __m128 ax = _mm_andnot_ps(flat, _mm_div_ps(ux, n));
    const __m128 ay = select(flat, one, _mm_div_ps(uy, n));
    const __m128 az = _mm_andnot_ps(flat, _mm_div_ps(wz, n));
    // The weight (ally_weight).
    const __m128 c =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, _mm_set1_ps(s.p.x)), _mm_mul_ps(ay, _mm_set1_ps(s.p.y))),
                   _mm_mul_ps(az, _mm_set1_ps(s.p.z)));
    const __m128 in_cone = _mm_cmpnle_ps(c, _mm_set1_ps(0.2f));
    __m128 t_off = _mm_sub_ps(_mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(c, c)), zero)),
                              _mm_div_ps(_mm_add_ps(_mm_set1_ps(0.4f), _mm_mul_ps(_mm_set1_ps(0.4f), speed)),
                                         _mm_add_ps(df, _mm_set1_ps(0.2f))));
    t_off = _mm_andnot_ps(_mm_cmplt_ps(t_off, zero), t_off);
    const __m128 d = _mm_set1_ps(s.d);
    const __m128 beyond = _mm_div_ps(
        _mm_mul_ps(_mm_mul_ps(t_off, _mm_add_ps(_mm_sub_ps(df, d), _mm_set1_ps(25.0f))), _mm_set1_ps(1.3f)),
        _mm_set1_ps(25.0f));
    t_off = select(_mm_cmpgt_ps(df, d), beyond, t_off);
    __m128 k = _mm_div_ps(_mm_sub_ps(_mm_set1_ps(0.3f), t_off), _mm_set1_ps(0.3f));
    k = _mm_andnot_ps(_mm_cmplt_ps(k, _mm_set1_ps(0.01f)), k);
    k = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(k, k), k), k);
    _mm_storeu_ps(out, _mm_and_ps(in_cone, k));
}
#endif

// Bit j set when distance j of the sixteen from first on is below d (false for NaN, as <).
static_assert(ai_nearest_enemy_capacity == 16, "the nearest-enemy list is tested sixteen places at once");
unsigned nearer_places(const float* first, float d) {
#if defined(__SSE2__)
    const __m128 v = _mm_set1_ps(d);
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(first + 4 * k), v)))
                << (4 * k);
    return bits;
#else
    unsigned bits = 0;
    for (int j = 0; j < ai_nearest_enemy_capacity; ++j)
        bits |= static_cast<unsigned>(first[j] < d) << j;
    return bits;
#endif
}

// The score of a target by distance and by the agents already on it, with its random spread.
float ranked_score(float d, int attackers) {
    const float s = std::min(100.0f / (d + 0.5f), 100.0f) / static_cast<float>(attackers + 7);
    return s * (1.0f + 0.2f * random_float());
}

} // namespace

float compute_aim_lift(float speed, float distance, float height_difference) {
    Aim_speed a;
    a.speed = speed;
    if (speed > 0.0f) a.power = std::pow(speed, 1.95f);
    return aim_lift(a, distance, height_difference);
}

void Agent::get_eye_position(qorVector& eye, qorVector& direction) const {
    const qorFrame bone = head_frame(*this);
    const qorFrame& frame = body_entity->frame;
    qorVector local = bone.o.add(bone.y_axis.scaled(0.2f));
    local.w = 1.0f;
    eye = transform_point_by_frame(frame, local);
    direction = unit(frame.rotate_to_parent(bone.z_axis));
}

bool Agent::has_line_of_sight_to(int other, const qorBody_part* first_test) {
    Battle_context& battle = current_battle();
    const Agent* o = battle.agent_at(other);
    if (!o || !body_entity || !o->body_entity) return false;
    const qorVector apart = o->position.subtract(position);
    if (apart.x * apart.x + apart.y * apart.y + apart.z * apart.z > sight_range_squared) return false;
    qorVector eye, look;
    get_eye_position(eye, look);
    qorVector head = head_frame(*o).o;
    head.w = 1.0f;
    qorVector target = transform_point_by_frame(o->body_entity->frame, head);
    target.z += 0.2f;
    const qorVector v = target.subtract(eye);
    const float l = length(v);
    const float c = l > 0.0f ? dot_product(look, v.scaled(1.0f / l)) : 1.0f;
    if (first_test) {
        qorCapsule ray(0.01f, eye, target);
        if (collide_body_parts(ray, *const_cast<qorBody_part*>(first_test), 0, nullptr) > 0) return false;
    }
    if (c <= -0.3f && l >= 2.0f) return false; // behind the eyes and not close
    qorBody_part* blocking = nullptr;
    const bool clear = !battle.scene || battle.scene->is_line_clear(eye, target, 400.0f, &blocking);
    const int entry = find_nearest_enemy_entry(other);
    if (entry >= 0) ai.nearest_enemies[entry].blocking_part = blocking;
    return clear;
}

int Agent::find_nearest_enemy_entry(int agent) const {
    for (int i = 0; i < ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i)
        if (ai.nearest_enemies[i].agent == agent) return i;
    return -1;
}

void Agent::collect_nearest_enemies() {
    const Battle_context& battle = current_battle();
    ++battle.ai_scan_counts.nearest_enemy_lists;
    const auto& pool = battle.agents;
    // Ids at or past the capacity have no record (and are no agents).
    const qorVector own = position;
    Relation_by_team enemies(*this, -1);
    // The list is kept sorted as ids and distances alone; the entries are written once at the end.
    // Room for a whole list past its end: an insertion moves a fixed sixteen places up by one
    // (nothing past the count is read), with no loop whose length the processor must guess.
    std::int32_t ids[2 * ai_nearest_enemy_capacity] = {};
    float distances[2 * ai_nearest_enemy_capacity] = {};
    int count = 0;
    // Once the list is full, its last distance: an agent farther away is not listed (most agents).
    // Tested first, on the position alone. The relation is rarely asked.
    float limit = std::numeric_limits<float>::infinity();
    const int own_id = pool_id(*this, battle);
    scan_living_humans(battle, enemies.team_bits(), [&](const Agent_scan_line& x, int id) {
        const float ox = x.x - own.x, oy = x.y - own.y, oz = x.z - own.z;
        const float d2 = ox * ox + oy * oy + oz * oz;
        if (limit < d2) return;
        if (id == own_id) return;
        if (!enemies.holds_team(x.team, [&]() -> const Agent& { return *pool.record_at(id); })) return;
        // Before the first listed one not nearer: of equal distances, the later agent comes first.
        const unsigned listed = (1u << count) - 1u;
        const int i = std::countr_one(nearer_places(distances, d2) & listed);
        if (i >= ai_nearest_enemy_capacity) return;
        std::memmove(ids + i + 1, ids + i, ai_nearest_enemy_capacity * sizeof ids[0]);
        std::memmove(distances + i + 1, distances + i, ai_nearest_enemy_capacity * sizeof distances[0]);
        ids[i] = id;
        distances[i] = d2;
        if (count < ai_nearest_enemy_capacity) ++count;
        if (count == ai_nearest_enemy_capacity) limit = distances[count - 1];
    });
    for (int i = 0; i < count; ++i) {
        Nearest_enemy_entry& e = ai.nearest_enemies[i];
        e.agent = ids[i];
        e.distance_squared = distances[i];
        e.offset = battle.agents.record_at(ids[i])->position.subtract(own);
        e.direction_valid = 0;
        e.blocking_part = nullptr;
    }
    ai.nearest_enemy_count = count;
}

int Agent::choose_target() {
    const Battle_context& battle = current_battle();
    float best = -100.0f;
    int found = -1;
    for (int i = 0; i < ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i) {
        const Agent* x = battle.agent_at(ai.nearest_enemies[i].agent);
        if (!x || !alive(*x)) continue;
        const float d = distance(position, x->position);
        float s = std::min(rides(*this) ? 100.0f / (d + 20.0f) : 100.0f / (d + 0.5f), 100.0f);
        if (wields_ranged_weapon(*x)) s *= 1.5f;
        if (rides(*x)) s *= 0.85f;
        const int n = x->attacker_count;
        if (x->controller == controller_ai && x->ai.state == ai_state_fleeing) {
            s /= static_cast<float>((n + 1) * (n + 1) + 4);
            if (!(rides(*this) && !rides(*x))) s *= 0.05f;
        } else {
            s /= static_cast<float>(n + 4);
        }
        s *= 1.0f + 0.2f * random_float();
        if (s > best) {
            best = s;
            found = x->id;
        }
    }
    return found >= 0 ? found : nearest_enemy(*this, battle);
}

int Agent::choose_ranked_target() {
    const Battle_context& battle = current_battle();
    struct Place {
        float score;
        int id;
    };
    Place places[ai_nearest_enemy_capacity + 1];
    int count = 0;
    const auto insert = [&](float score, int id) {
        int i = 0;
        while (i < count && places[i].score > score)
            ++i;
        if (i > ai_nearest_enemy_capacity) return;
        if (count <= ai_nearest_enemy_capacity) ++count;
        for (int k = count - 1; k > i; --k)
            places[k] = places[k - 1];
        places[i] = {score, id};
    };
    const int fight_target = ai.fight_target;
    if (const Agent* t = battle.agent_at(fight_target))
        insert(ranked_score(distance(position, t->position), t->attacker_count) * 1.35f, fight_target);
    for (int i = 0; i < ai.nearest_enemy_count && i < ai_nearest_enemy_capacity; ++i) {
        const Nearest_enemy_entry& e = ai.nearest_enemies[i];
        const Agent* x = battle.agent_at(e.agent);
        if (!x || !alive(*x)) continue;
        float score = ranked_score(std::sqrt(e.distance_squared), x->attacker_count);
        if (e.agent == fight_target) score *= 1.35f;
        insert(score, e.agent);
    }
    for (int i = 0; i < count; ++i) {
        int ally = -1;
        if (evaluate_target(places[i].id, ally) != 0) return places[i].id;
    }
    return nearest_enemy(*this, battle);
}

bool Agent::is_target_candidate(int other, std::uint32_t flags, float max_distance, float& out_distance) {
    const Battle_context& battle = current_battle();
    const Agent* x = battle.agent_at(other);
    if (!x || !alive(*x) || x == this || (horse_id >= 0 && other == horse_id)) return false;
    if ((flags & target_refuse_enemies) && is_enemy_of(*x)) return false;
    if ((flags & target_refuse_allies) && is_ally_of(*x)) return false;
    if ((flags & target_refuse_neutrals) && is_neutral_to(*x)) return false;
    if ((flags & target_only_horses) && x->is_horse != 1) return false;
    if ((flags & target_refuse_horses) && x->is_horse == 1) return false;
    if ((flags & target_only_higher_ids) && other <= id) return false;
    if ((flags & target_only_in_sight) && !has_line_of_sight_to(other, nullptr)) return false;
    const float d = distance(position, x->position);
    out_distance = d;
    if (max_distance >= 0.0f && d > max_distance) return false;
    if (flags & target_only_in_front) {
        const qorVector toward = unit(x->position.subtract(position));
        if (dot_product(toward, control.look_dir) < -0.1f) return false;
    }
    return true;
}

int Agent::choose_target_by_flags(std::uint32_t flags, float max_distance) {
    const Battle_context& battle = current_battle();
    float best = 0.0f;
    int found = -1;
    const auto weigh = [&](const Agent& x, int id) {
        float d = 0.0f;
        if (x.in_use == 0 || !is_target_candidate(id, flags, max_distance, d)) return;
        const float f = std::min(3.0f / (d + 2.0f), 1.0f);
        float g = 1.0f;
        if (rides(*this) && d < 40.0f && body_entity) {
            const float h = dot_product(unit(x.position.subtract(position)), body_entity->frame.y_axis);
            if (h > 0.0f) g = (40.0f - d) * h * h + 1.0f;
        }
        const float score = 1.0f / static_cast<float>(x.attacker_count + 7) * f * g;
        if (score > best) {
            best = score;
            found = id;
        }
    };
    // Horses refused: only the living agents that are no horses can be candidates, and with allies
    // and neutrals refused only enemies; the records of the others are not read.
    if ((flags & target_refuse_horses) && battle.scan_table.active()) {
        const bool enemies_only = (flags & target_refuse_allies) && (flags & target_refuse_neutrals) &&
                                  !(flags & target_refuse_enemies);
        Relation_by_team enemies(*this, -1);
        scan_living_humans(battle, enemies_only ? enemies.team_bits() : every_team_bit,
                           [&](const Agent_scan_line& line, int id) {
                               const Agent& x = *battle.agents.record_at(id);
                               if (enemies_only &&
                                   !enemies.holds_team(line.team, [&]() -> const Agent& { return x; }))
                                   return;
                               weigh(x, id);
                           });
        return found;
    }
    scan_agent_records(battle.agents, weigh);
    return found;
}

int Agent::evaluate_target(int target, int& out_ally) {
    out_ally = -1;
    const Battle_context& battle = current_battle();
    const Agent* t = battle.agent_at(target);
    if (!t) return 0;
    if (rides(*this)) {
        const qorVector& f = movement_dir;
        const qorVector& w = ai.desired_direction;
        const float a = std::atan2(f.x * w.y - f.y * w.x, f.x * w.x + f.y * w.y);
        const int code = attack_ready_action;
        if (!action_set || code < 0 || code >= action_set->count) return 3;
        const int posture = (action_set->actions[code].master_flags >> 12) & 0xf;
        float low = 0.0f, high = 0.0f;
        riding_posture_limits(posture, low, high);
        if (posture == 0 || !(a >= low && a < high)) return 3;
    }
    const int entry = find_nearest_enemy_entry(target);
    const qorBody_part* blocker = entry >= 0 ? ai.nearest_enemies[entry].blocking_part : nullptr;
    if (!has_line_of_sight_to(target, blocker)) return 0;
    float d = 0.0f;
    const Aim_speed speed = aim_speed_of(*this);
    const qorVector p = aim_direction(*this, *t, speed, d);
    Relation_by_team allies(*this, 1);
    // Both aims are unit vectors. With the target's aim at most 0.19 off the level, an ally that is
    // not ahead along its bearing aims at a cosine of at most 0.19 (and rounding) from it, never past
    // the 0.2 below: it is passed over before its aim is worked out. Not for an ally at the shooter's
    // own place, whose aim is no bearing.
    const bool pass_allies_behind = std::fabs(p.z) <= 0.19f;
    ++battle.ai_scan_counts.ally_checks;
    const int own_id = pool_id(*this, battle);
    // The allies that may stand in the line, in id order, then their weights four at a time.
    thread_local std::vector<Agent_scan_line> lines;
    thread_local std::vector<int> ids;
    const std::size_t room = static_cast<std::size_t>(std::max(0, battle.agents.count)) + 4;
    if (lines.size() < room) {
        lines.resize(room);
        ids.resize(room);
    }
    std::size_t count = 0;
    scan_living_humans(battle, allies.team_bits(), [&](const Agent_scan_line& f, int id) {
        if (id == own_id) return;
        if (!allies.holds_team(f.team, [&]() -> const Agent& { return *battle.agents.record_at(id); }))
            return;
        const float vx = f.x - position.x, vy = f.y - position.y, vz = f.z - position.z;
        const float d2 = vx * vx + vy * vy + vz * vz;
        const bool behind = pass_allies_behind && vx * p.x + vy * p.y <= 0.0f && d2 > 1e-12f;
        // Far aside. The ally's aim a is (vx, vy, z) / (df n) with n below 1.02 (its height part is
        // at most 0.2), so the sine between the aims is at least |p x a|'s height part, the offset
        // e = |p.x vy - p.y vx| over 1.02 df. A weight above 0.7 needs an offset t_off below 0.0256,
        // and t_off is at least that sine less w / (df + 0.2), w = 0.4 + 0.4 speed (stretching
        // beyond the target only raises it): e < 1.02 (0.0256 df + w). Squared, with
        // (a + b)^2 <= 2 (a^2 + b^2) and a few per cent to spare, an ally past that bound is passed
        // over: its weight is 0.7 or less.
        const float e = p.x * vy - p.y * vx;
        const float w = 0.4f + 0.4f * f.speed;
        const bool aside = e * e > 2.2f * (0.001f * d2 + w * w);
        lines[count] = f;
        ids[count] = id;
        count += behind || aside ? 0 : 1;
    });
    const Line_of_fire shot{this, p, d, speed};
    float sum = 0.0f;
    float best = 0.0f;
    std::size_t i = 0;
    const auto count_in = [&](float k, std::size_t at) {
        if (k > 0.7f) {
            sum += k;
            if (k > best) {
                best = k;
                out_ally = ids[at];
            }
        }
    };
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        float k[4];
        ally_weights(shot, &lines[i], k);
        for (std::size_t j = 0; j < 4; ++j)
            count_in(k[j], i + j);
    }
#endif
    for (; i < count; ++i)
        count_in(ally_weight(shot, lines[i]), i);
    return sum > 0.9f ? 2 : 1;
}

bool Agent::sees_enemy() {
    const Battle_context& battle = current_battle();
    Relation_by_team enemies(*this, -1);
    Relation_by_team allies(*this, 1);
    bool seen = false;
    // In id order, stopping at the first seen: each look may note what blocked it.
    scan_agent_records(battle.agents, [&](const Agent& x, int id) {
        if (x.in_use == 0 || &x == this || id == horse_id || !alive(x) || x.is_horse == 1) return true;
        const qorVector d = x.position.subtract(position);
        if (d.x * d.x + d.y * d.y + d.z * d.z > sight_range_squared) return true;
        if (!enemies.holds(x) || allies.holds(x)) return true;
        seen = has_line_of_sight_to(id, nullptr);
        return !seen;
    });
    return seen;
}

void Agent::update_alarm() {
    if (ai.alarm_flags & 1) return;
    const Battle_context& battle = current_battle();
    bool alarmed = false;
    Relation_by_team enemies(*this, -1);
    Relation_by_team allies(*this, 1);
    scan_agent_records(battle.agents, [&](const Agent& x, int id) {
        if (x.in_use == 0 || &x == this || id == horse_id || !alive(x) || x.is_horse == 1) return true;
        const qorVector d = x.position.subtract(position);
        if (d.x * d.x + d.y * d.y + d.z * d.z > 100.0f) return true;
        if (enemies.holds(x) || !allies.holds(x)) return true;
        alarmed = (x.ai.alarm_flags & 1) != 0;
        return !alarmed;
    });
    if (!alarmed) alarmed = sees_enemy();
    if (alarmed) {
        ai.alarm_flags |= 1;
        ai.decision_interval = 0.0f;
    }
}
