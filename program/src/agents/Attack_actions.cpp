// Which ready, release, defend and keep codes a weapon plays: the capability word of the item kind
// names the directions and the style, riding and a free left hand change the family.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/Module_settings.h"

namespace {

struct Attack_pair {
    int ready;
    int release;
};
constexpr Attack_pair no_pair{-1, -1};

std::uint32_t capability_word(const Item_kind* kind) {
    return kind ? static_cast<std::uint32_t>(kind->capabilities & 0xffffffffu) : 0u;
}
std::uint32_t second_capability_word(const Item_kind* kind) {
    return kind ? static_cast<std::uint32_t>(kind->capabilities >> 32) : 0u;
}

// The tests stand in order of preference and the first hit wins. Bits that need a free left hand
// come first, so c = 0x11 in direction 0 gives 230/231 while the left hand is empty and 240/241
// once it holds something. The h bits are asked last, after the c bits of the direction have
// failed.
Attack_pair melee_on_foot(int d, std::uint32_t c, std::uint32_t h, bool left_free) {
    switch (d) {
    case 0:
        if ((c & 0x10) && left_free) return {230, 231};
        if ((c & 0x100) && left_free) return {295, 296};
        if (c & 0x1) return {240, 241};
        if (c & 0x4000000) return {250, 251};
        if (h & 0x800000) return {489, 490};
        return no_pair;
    case 1:
        if ((c & 0x40) && left_free) return {220, 221};
        if ((c & 0x400) && left_free) return {305, 306};
        if (c & 0x4) return {255, 256};
        return no_pair;
    case 2:
        if ((c & 0x80) && left_free) return {225, 226};
        if ((c & 0x800) && left_free) return {300, 301};
        if (c & 0x8) return {260, 261};
        return no_pair;
    case 3:
        if ((c & 0x20) && left_free) return {235, 236};
        if ((c & 0x200) && left_free) return {290, 291};
        if (c & 0x2) return {265, 266};
        if ((h & 0x200000) && left_free) return {478, 479};
        if (h & 0x400000) return {484, 485};
        return no_pair;
    default:
        return no_pair;
    }
}

// Directions 1 and 2 have their own bits for riding: a weapon that swings on foot through 0x4 or
// 0x8 has no such attack in the saddle unless 0x800000 or 0x1000000 is set as well.
Attack_pair melee_riding(int d, std::uint32_t c, std::uint32_t h) {
    switch (d) {
    case 0:
        if (c & 0x1) return {245, 246};
        if (c & 0x4000000) return {250, 251};
        return no_pair;
    case 1:
        if (c & 0x800000) return (h & 0x100000) ? Attack_pair{280, 281} : Attack_pair{270, 271};
        return no_pair;
    case 2:
        if (c & 0x1000000) return (h & 0x100000) ? Attack_pair{285, 286} : Attack_pair{275, 276};
        return no_pair;
    case 3:
        if (c & 0x2) return {265, 266};
        return no_pair;
    default:
        return no_pair;
    }
}

// Bare hands always have an attack: a direction other than 0, 2 and 3, even one out of range,
// takes 200/201.
Attack_pair fists(int d) {
    switch (d) {
    case 2:
        return {205, 206};
    case 3:
        return {210, 211};
    case 0:
        return {215, 216};
    default:
        return {200, 201};
    }
}

// Hit-reaction codes of the second kind by zone (head, chest, abdomen, legs) and side (left, right,
// front, back); the third kind has its own table, the first kind is the second minus 16.
constexpr int strike3_codes[4][4] = {
    {416, 417, 418, 419}, {420, 421, 422, 426}, {423, 424, 425, 426}, {423, 424, 425, 426}};

bool is_ranged_type(int type) {
    return type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
           type == item_type_pistol || type == item_type_musket;
}

} // namespace

void Agent::get_melee_attack_actions(int hand, int direction, int* ready, int* release) const {
    const Item item = get_wielded_item(hand);
    const Item_kind* kind = item.get_kind();
    Attack_pair pair = no_pair;
    if (!kind) {
        pair = fists(direction);
    } else {
        const std::uint32_t c = capability_word(kind);
        const std::uint32_t h = second_capability_word(kind);
        const bool left_free = get_wielded_item(1).kind == -1;
        pair = horse_id != -1 ? melee_riding(direction, c, h) : melee_on_foot(direction, c, h, left_free);
    }
    if (ready) *ready = pair.ready;
    if (release) *release = pair.release;
}

// Answers from the melee table alone, by asking for the ready code and comparing it with -1. An
// empty hand skips the table and may attack in every direction.
bool Agent::can_attack_in_direction(int hand, int direction) const {
    if (!get_wielded_item(hand).get_kind()) return true;
    int ready = -1;
    get_melee_attack_actions(hand, direction, &ready, nullptr);
    return ready != -1;
}

void Agent::get_ranged_attack_actions(int hand, int direction, int* ready, int* release) const {
    // These eight bits are one number, not separate flags: 0x30000 is a class of its own and does
    // not mean 0x10000 and 0x20000 together. A value without a case leaves both codes at -1.
    const std::uint32_t ranged_class = capability_word(get_wielded_item(hand).get_kind()) & 0xff000u;
    Attack_pair pair = no_pair;
    switch (ranged_class) {
    case 0x0:
        // The melee lookup fills both outputs itself; falling through to the writes at the end
        // would replace its codes with -1.
        get_melee_attack_actions(hand, direction, ready, release);
        return;
    case 0x1000:
        pair = {178, 179};
        break;
    case 0x4000:
        pair = {182, 183};
        break;
    case 0x10000:
        pair = {192, 193};
        break;
    case 0x20000:
        pair = {188, 189};
        break;
    case 0x30000:
        pair = {190, 191};
        break;
    case 0x40000:
        pair = {186, 187};
        break;
    case 0x70000:
        pair = crouch_mode ? Attack_pair{471, 472} : Attack_pair{194, 195};
        break;
    case 0x80000:
        pair = {197, 198};
        break;
    default:
        break;
    }
    if (ready) *ready = pair.ready;
    if (release) *release = pair.release;
}

// The left hand decides first, then an empty right hand, and only then the right weapon's family
// together with the input. The keep code is the defend code plus one: input 0x2000 with h = 0x1000
// gives 334 and 335. A weapon with none of the three family bits gives -1 for both.
void Agent::get_defend_actions(std::uint32_t defence_input, int* defend, int* keep) const {
    int base = -1;
    const Item right = get_wielded_item(0);
    if (get_wielded_item(1).kind > 0) {
        base = 319;
    } else if (right.kind <= 0) {
        base = 310;
    } else {
        const std::uint32_t h = second_capability_word(right.get_kind());
        // Columns: one-handed, two-handed, staff.
        int family[3];
        // With several defence bits set, 0x10000 beats 0x2000, which beats 0x4000. From
        // choose_actions_from_input, the last branch means 0x8000 alone.
        if (defence_input & 0x10000) {
            family[0] = 344, family[1] = 324, family[2] = 364;
        } else if (defence_input & 0x2000) {
            family[0] = 354, family[1] = 334, family[2] = 374;
        } else if (defence_input & 0x4000) {
            family[0] = 359, family[1] = 339, family[2] = 379;
        } else {
            family[0] = 349, family[1] = 329, family[2] = 369;
        }
        if (h & 0x100)
            base = family[0];
        else if (h & 0x1000)
            base = family[1];
        else if (h & 0x10000)
            base = family[2];
    }
    if (defend) *defend = base;
    if (keep) *keep = base == -1 ? -1 : base + 1;
}

// Turns the held keys into stored codes, which start_player_attack plays for the attack. Comparing
// the flags with those of the previous call tells a fresh press from a held key.
void Agent::choose_actions_from_input() {
    const std::uint32_t a = static_cast<std::uint32_t>(control.movement_flags);
    const std::uint32_t p = static_cast<std::uint32_t>(previous_movement_flags);
    const bool defence_now = (a & 0x1e000u) != 0;
    const bool defence_before = (p & 0x1e000u) != 0;
    if (defence_now && !defence_before) {
        get_defend_actions(a & 0x1e000u, &next_defend_code, &next_keep_code);
        defence_choice_timer.restart();
    } else if (defence_now && defence_choice_timer.get_elapsed_time() < 0.1f) {
        // A second defence key shortly after the first still changes the choice.
        get_defend_actions(a & 0x1e000u, &next_defend_code, &next_keep_code);
    }
    if ((a & 0x1e00u) != 0) {
        const bool fresh = (p & 0x1e00u) == 0;
        const bool defence_released = !defence_now && defence_before;
        // The attack is chosen on a fresh press, when a defence is let go with the attack key
        // still down, and until the timer reads 0.13, so a second attack bit arriving a little
        // late still counts. Otherwise the choice stays fixed while the key is held.
        if (fresh || defence_released || attack_choice_timer.get_elapsed_time() < 0.13f) {
            next_attack_direction = attack_direction_from_input(a);
            get_ranged_attack_actions(0, next_attack_direction, &next_ready_code, &next_release_code);
            // Restarting on every choice instead would keep the window open for as long as the key
            // is held.
            if (fresh) attack_choice_timer.restart();
        }
    }
    previous_movement_flags = control.movement_flags;
}

void Agent::start_player_attack() {
    const Action_channel& upper = action_channels[upper_channel];
    if (upper.action != -1 && upper.held_priority() >= 10) return;
    if (action_delay_timer.get_elapsed_time() < 0.0f) return;
    if (module_settings.disable_attack_while_jumping && horse_id == -1 && (motion_flags & 1) == 0) return;
    const std::uint32_t flags = static_cast<std::uint32_t>(control.movement_flags);
    // Needs one of the four attack bits and none of the bits 0x2000 to 0x20000, so a held defence
    // key blocks the attack.
    if ((flags & 0x1e00u) == 0 || (flags & 0x3e000u) != 0) return;
    attack.direction = next_attack_direction;
    // The stored codes date from the last choice, so the direction is tested again against the
    // weapon now in hand.
    if (can_attack_in_direction(0, attack.direction) && next_ready_code != -1) {
        attack_ready_action = next_ready_code;
        attack_release_action = next_release_code;
        set_action(upper_channel, attack_ready_action);
    }
}

void Agent::interrupt_ranged_ready() {
    if (!touching_enemy) return;
    // The touch is used up before the other checks, so it cannot interrupt a shot readied later.
    touching_enemy = 0;
    if (is_horse_agent()) return;
    const Item_kind* right = get_wielded_item(0).get_kind();
    if (right && is_ranged_type(right->get_type()) && weapon_action_state == 1 && defence_state == 0)
        set_action(upper_channel, 439); // act_strike_chest_front_stop
}

// The codes lie in blocks of four per zone, one per side. A blow to bone 9 with side 2 gives 400 +
// 0 * 4 + 2 = 402 for kind 1, 418 from the table for kind 2 and 386 for other kinds. Bones not
// named below count as chest.
int Agent::choose_hit_reaction_action(int kind) const {
    int zone = 1; // chest
    const int bone = stored_blow.bone;
    if (bone == 9)
        zone = 0;
    else if (bone >= 1 && bone <= 6)
        zone = 3;
    else if (bone == 0 || bone == 7)
        zone = 2;

    qorVector source{};
    if (has_current_battle())
        if (const Agent* attacker = current_battle().agent_at(stored_blow.attacker))
            source = attacker->position;
    const qorVector to_source = source.subtract(position);
    int side = 3; // back
    // Where the attacker stands separates front from back, and only a frontal blow is sorted
    // further by its own direction. Its part along the agent's x axis must pass 0.5 either way to
    // count as sideways; 0.3 still gives side 2.
    if (dot_product(to_source, movement_dir) > 0.0f) {
        const qorVector& u = stored_blow.direction;
        const float across = dot_product(u, movement_frame.x_axis);
        if (across > 0.5f)
            side = 1;
        else if (-across > 0.5f)
            side = 0;
        else
            side = 2;
    }
    const int strike2 = 400 + zone * 4 + side;
    if (kind == 1) return strike2;
    if (kind == 2) return strike3_codes[zone][side];
    return strike2 - 16;
}

bool can_agent_jump(int id) {
    if (!has_current_battle()) return false;
    const Agent* agent = current_battle().agent_at(id);
    if (!agent) return false;
    const Action_channel& lower = agent->action_channels[lower_channel];
    const Action_channel& upper = agent->action_channels[upper_channel];
    const Item_kind* right = agent->get_wielded_item(0).get_kind();
    // A ranged weapon stops the jump during a release or while the weapon state is not 0; other
    // weapons and an empty hand pass this test in the same states.
    if (right && is_ranged_type(right->get_type()) &&
        (is_ranged_release_action(upper) || is_melee_release_action(upper) ||
         agent->weapon_action_state != 0))
        return false;
    if (lower.held_priority() >= 30 || upper.held_priority() >= 30) return false;
    if (agent->jump_timer.get_elapsed_time() <= 0.0f) return false;
    if (agent->get_wielded_item(1).kind != -1 && agent->defend_blend >= 0.2f) return false;
    return true;
}

bool Agent::is_couching_lance() const {
    const Action_channel& upper = action_channels[upper_channel];
    const auto couched = [](int code) {
        return code == act_lancer_ride_4 || code == act_lancer_ride_4_no_shield;
    };
    // The current and the next action must both be couched poses, so moving into or out of the
    // pose does not count.
    const bool riding_pose = couched(upper.action) && couched(upper.next_action);
    const bool foot_pose = upper.action == 476 && upper.next_action == 476;
    return (riding_pose || foot_pose) && upper.progress > 0.1f;
}
