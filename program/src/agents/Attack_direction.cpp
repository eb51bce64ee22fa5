// The attack direction when the input names none: weighted by the weapon's damage on foot, toward
// the side the rider looks on horseback, and for the player from the agent looked at or the mouse.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float half_pi = 1.5707964f;

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The weapon's weight of a direction; an empty hand counts for every swing and overhead.
struct Direction_weights {
    float w[4] = {};
    float total() const { return w[0] + w[1] + w[2] + w[3]; }
};

// Each weight is a stretch of the line from 0 to the total, and r picks the stretch it falls in.
// With weights 30, 20, 20, 0 a draw of 35 passes 30 but not 50 and gives direction 1. Direction 0
// is also the answer when r reaches the total.
int direction_of_draw(const Direction_weights& weights, int r) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        sum += weights.w[i];
        if (static_cast<float>(r) - sum < 0.0f) return i;
    }
    return 0;
}

bool is_player(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

} // namespace

// The angle in the ground plane from a to b, positive counterclockwise: from (1, 0) to (0, 1) it
// is plus half pi. Height is dropped before normalizing.
float signed_angle_2d(const qorVector& a, const qorVector& b) {
    qorVector na{a.x, a.y, 0.0f, 0.0f};
    qorVector nb{b.x, b.y, 0.0f, 0.0f};
    na.normalize();
    nb.normalize();
    const float cross = nb.x * na.y - na.x * nb.y;
    const float dot = na.x * nb.x + na.y * nb.y;
    return std::atan2(-cross, dot);
}

int Agent::choose_attack_direction(int hand) {
    const Item item = get_wielded_item(hand);
    const Item_kind* kind = item.get_kind();
    const std::uint32_t c = kind ? static_cast<std::uint32_t>(kind->capabilities & 0xffffffffu) : 0u;
    const std::uint32_t h = kind ? static_cast<std::uint32_t>(kind->capabilities >> 32) : 0u;
    int d1 = 0;
    int d2 = 0;
    if (horse_id == -1) {
        const Troop* troop = agent_troop(*this);
        const float swing = static_cast<float>(item.get_damage(false, troop));
        const float thrust = static_cast<float>(item.get_damage(true, troop));
        const bool left_free = get_wielded_item(1).kind == -1;
        Direction_weights weights;
        if (can_attack_in_direction(hand, 0)) weights.w[0] = thrust;
        if (!kind || (left_free && (c & 0x440u)) || (c & 0x4u)) weights.w[1] = swing;
        if (!kind || (left_free && (c & 0x880u)) || (c & 0x8u)) weights.w[2] = swing;
        if (!kind || (left_free && ((c & 0x220u) || (h & 0x200000u))) || (c & 0x2u) || (h & 0x400000u)) {
            const bool stab = kind && ((kind->flags >> 32) & 0x200000u) != 0;
            weights.w[3] = stab ? thrust : swing;
        }
        const int n = static_cast<int>(weights.total());
        const int r1 = random_int(n);
        const int r2 = random_int(n);
        d1 = direction_of_draw(weights, r1);
        d2 = direction_of_draw(weights, r2);
        // Two equal draws would leave no alternative, so the second becomes 3 - d1, which can
        // never equal d1: 0 pairs with 3, and 1 with 2.
        if (d2 == d1) d2 = 3 - d1;
    } else {
        d1 = signed_angle_2d(movement_dir, control.look_dir) < 0.0f ? 1 : 2;
        d2 = 0;
    }
    if (is_player(*this)) {
        const int target = find_look_target();
        // Only the first choice is the player's; d2 stays as it was and steps in when the weapon
        // cannot attack that way.
        if (config.attack_direction_control != 0 || target != -1) d1 = get_player_attack_direction(target);
    }
    if ((c & 0xff000u) != 0) return 0;
    if (can_attack_in_direction(hand, d1)) return d1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (can_attack_in_direction(hand, d2)) return d2;
        d2 = random_draw() & 3;
    }
    // Ten random tries can miss, so a plain sweep finds a usable direction if there is one; after
    // it, d1 is returned although the weapon cannot play it.
    for (int d = 0; d < 4; ++d)
        if (can_attack_in_direction(hand, d)) return d;
    return d1;
}

int Agent::find_look_target() const {
    if (!has_current_battle()) return -1;
    const Battle_context& battle = current_battle();
    const qorVector& l = control.look_dir;
    int best = -1;
    float best_score = 0.07f;
    for (int id = 0; id < battle.agents.count; ++id) {
        const Agent* other = battle.agent_at(id);
        if (!other || other == this || other->life_state != life_alive || other->is_horse_agent() ||
            is_ally_of(*other))
            continue;
        const qorVector r = other->position.subtract(position);
        const float q = clamp01(1.0f / (r.length() + 0.5f));
        const float g = std::clamp(r.x * l.x + r.y * l.y + 0.5f, 0.0f, 1.2f);
        if (q * g > best_score) {
            best_score = q * g;
            best = id;
        }
    }
    return best;
}

// Modes 1 to 3 ignore the target; the remaining case goes by the target's place in the camera
// view. The pick is tested against hand 0 at the end, with fallback as the substitute.
int Agent::get_player_attack_direction(int target) const {
    int d = 0;
    int fallback = 0;
    const int mode = config.attack_direction_control;
    if (mode == 1 || mode == 2) {
        float x = static_cast<float>(input_manager.mouse_moved_x);
        float y = static_cast<float>(input_manager.mouse_moved_y) * config.control_mouse_movement_y_scale;
        if (config.invert_mouse) y = -y;
        if (mode == 2) {
            x = -x;
            y = -y;
        }
        // The two diagonals cut the mouse plane into four. A move of (10, 2) gives 2, (-10, 2)
        // gives 1, (2, 10) gives 3 and (2, -10) gives 0; a mouse at rest gives 3.
        if (y >= x) {
            d = x < -y ? 1 : 3;
        } else if (x > -y) {
            d = 2;
        } else {
            d = 0;
            fallback = 3;
        }
    } else if (mode == 3) {
        const int value = has_current_battle() ? current_battle().input_direction : -1;
        switch (value) {
        case 0:
            d = 3;
            break;
        case 1:
            d = 0;
            fallback = 3;
            break;
        case 2:
            d = 2;
            break;
        case 3:
            d = 1;
            break;
        default:
            d = -1;
            break;
        }
    } else {
        const Agent* other = has_current_battle() ? current_battle().agent_at(target) : nullptr;
        if (!other || !other->body_entity) return 0;
        qorFrame head;
        qorVector p = other->position;
        if (other->is_human() && agent_bone_world_frame(*other, 9, head)) p = head.o;
        p.z += 0.7f;
        p.w = 1.0f;
        qorFrame camera = current_battle().camera_frame;
        // The quarter turn makes local y the depth, so dividing by it below gives the target's
        // offset in the view.
        camera.rotate_about_x(-half_pi);
        const qorVector local = camera.world_to_local(p);
        const float xs = local.x / local.y;
        const float zs = local.z / local.y;
        const float m = 0.4f * zs;
        // The two tests together mean xs < -0.02 - |m|, so the side zone shrinks as the target
        // sits higher or lower in view: at zs = 0.5, m is 0.2 and xs must be below -0.22.
        if (xs < m - 0.02f && xs < -0.02f - m) {
            d = 1;
        } else if (xs > m + 0.02f && xs > 0.02f - m) {
            d = 2;
        } else if (zs >= -0.1f) {
            d = 0;
            fallback = xs > 0.0f ? 2 : 1;
        } else {
            d = 3;
        }
        if (horse_id != -1) {
            const float a = signed_angle_2d(movement_dir, control.look_dir);
            const Agent* horse = current_battle().agent_at(horse_id);
            // On a horse moving faster than this only the side looked to counts. On a slower one
            // the choice stands, except that direction 1 or 2 is swapped when the rider looks to
            // the other side.
            if (horse && horse->speed[1] > 1.0f) {
                d = a >= 0.0f ? 2 : 1;
                fallback = 0;
            } else if (a < 0.0f && d == 2) {
                d = 1;
            } else if (a > 0.0f && d == 1) {
                d = 2;
            }
        }
    }
    return can_attack_in_direction(0, d) ? d : fallback;
}
