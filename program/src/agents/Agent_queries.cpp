/*
 * Answers questions about an agent's state and makes the small changes that must keep several
 * fields in step, such as hit points with their whole-number copy or a division with its member
 * count. Out-of-range teams, slots and troops lead to a fixed fallback instead of an array access.
 * Many methods also work with no battle running, but count_attackers needs one. Timers used for
 * delays start negative and reach zero when the wait is over.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Program_context.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <limits>

namespace {

constexpr int single_player_team_records = 8;
constexpr int multiplayer_spare_team_record = 250;

// Ammunition and thrown weapons: arrows, bolts, thrown weapons, bullets.
bool is_ammunition_type(int type) {
    return type == 5 || type == 6 || type == 10 || type == 18;
}

int remaining_count(const Item& item) {
    return item.get_max_quantity() - item.get_used_count();
}

} // namespace

void Agent::set_health(float value) {
    hit_points = value;
    // Kept within int range so that a script's huge or NaN value has a defined count.
    const float up = std::ceil(value);
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too.
    // The limits are the largest floats inside the int range, which keeps the final cast defined.
    // Rounding up means 0.2 hit points still count as 1.
    if (!(up > -2147483520.0f))
        hit_points_int = std::isnan(up) ? 0 : std::numeric_limits<std::int32_t>::min();
    else if (up > 2147483520.0f)
        hit_points_int = std::numeric_limits<std::int32_t>::max();
    else
        hit_points_int = static_cast<std::int32_t>(up);
}

float Agent::get_head_height() const {
    return is_horse == 0 && horse_id != -1 ? 2.4f : 1.5f;
}

// Any other hand gives -1 rather than a read past the array.
int Agent::get_wielded_slot(int hand) const {
    return hand == 0 || hand == 1 ? wielded_item[hand] : -1;
}

int Agent::get_team() const {
    return team >= 0 && team <= 7 ? team : 7;
}

// The result can always index the team records: in multiplayer a group outside 0 to 250 becomes
// 250, otherwise one outside 0 to 7 becomes 7.
int Agent::get_team_record_index() const {
    if (has_current_battle() && current_battle().is_multiplayer)
        return group_no >= 0 && group_no <= multiplayer_spare_team_record ? group_no
                                                                          : multiplayer_spare_team_record;
    return group_no >= 0 && group_no < single_player_team_records ? group_no : single_player_team_records - 1;
}

// A negative division means none was assigned, and the troop's class stands in for it.
int Agent::get_division() const {
    return division >= 0 ? division : get_default_division();
}

int Agent::get_default_division() const {
    if (current_game && troop_no >= 0 && troop_no < current_game->troop_count)
        return current_game->troops[troop_no].troop_class;
    return 0;
}

// Reports the first touching body in collection order, which need not be the nearest one to a. The
// hit point is written only when the result is true. The body list is kept per thread so that its
// storage can be reused between calls.
bool Agent::capsule_hits_scene(const qorVector& a, const qorVector& b, float radius, qorVector& hit) const {
    const qorScene* scene = has_current_battle() ? current_battle().scene : nullptr;
    if (!scene) return false;
    constexpr std::uint32_t passed_over = 0x8002;
    thread_local std::vector<qorBody_part*> parts;
    scene->collect_bodies_along_segment(a, b, passed_over, parts);
    qorCapsule capsule;
    capsule.set_segment(a, b, radius);
    for (qorBody_part* part : parts) {
        Body_contact contact;
        if (collide_body_parts(capsule, *part, 1, &contact) > 0) {
            hit = contact.point;
            return true;
        }
    }
    return false;
}

void Agent::set_division(int value) {
    const int record = get_team_record_index();
    Battle_mission_service& mission = program_context().battle_mission();
    // Tests the raw field, not get_division: an agent on its default division was never counted
    // here, so there is nothing to take away. Setting the same division again takes one out and
    // puts one back.
    if (division >= 0) mission.change_division_members(record, division, -1);
    mission.change_division_members(record, value, 1);
    division = value;
    // The elapsed time starts at -15 and reaches zero 15 seconds later.
    division_timer.reset(-15.0f);
}

int Agent::get_riding_state() const {
    if (troop_no < 0) return 0;
    if (horse_id >= 0) return 2;
    if (current_game && troop_no < current_game->troop_count &&
        (current_game->troops[troop_no].flags & troop_flag_guarantee_ranged) != 0)
        return 1;
    return 0;
}

bool Agent::is_shown() const {
    if (is_horse != 0 || body_entity == nullptr) return false;
    // Only multiplayer hides the dead after a set time; otherwise a body is shown for as long as
    // it has an entity.
    if (has_current_battle() && current_battle().is_multiplayer && life_state != life_alive)
        return death_timer.get_elapsed_time() < current_battle().dead_body_display_time;
    return true;
}

// Can only lower the value, so the strictest of several limits holds.
void Agent::limit_action_progress(float value) {
    if (value < couch_readiness) couch_readiness = value;
}

void Agent::delay_next_action(float seconds) {
    // A delay is never shortened: with 2 seconds left the elapsed time is -2, so a request for 1
    // is ignored and a request for 3 restarts the timer.
    if (seconds > -action_delay_timer.get_elapsed_time()) action_delay_timer.reset(-seconds);
    // Sends the requested seconds even when the timer above kept a longer delay.
    if (is_host_role(current_network_role()) && player_no > 0)
        program_context().host_messages().send_action_delay(player_no, seconds);
    if (has_current_battle() && current_battle().player_agent == id && seconds > 0.5f)
        play_skin_voice(false, 7);
}

void Agent::clear_ai_path() {
    ai.path_count = 0;
    ai.path_valid = 0;
    ai.path_failed = 0;
    ai.path_cursor = 0;
    ai.search_expansions = 0;
}

int Agent::count_attackers() const {
    const Battle_context& battle = current_battle();
    int count = 0;
    for (int i = battle.agents.first_used(); i < battle.agents.count; battle.agents.next_used(i)) {
        const Agent& other = *battle.agents.record_at(i);
        if (other.is_horse == 1 || other.ai.target_agent != id || !other.is_enemy_of(*this)) continue;
        // A mounted attacker weighs double: one rider and two on foot give 4. Horses themselves
        // were skipped above, so a rider's mount is not counted again.
        count += other.horse_id >= 0 ? 2 : 1;
    }
    return count;
}

void Agent::detach_body_entity() {
    // Must come before the pointers are cleared, since the mask setter passes over null meshes.
    // Nothing is deleted here; the agent only lets go of its pointers.
    if (has_current_battle() && current_battle().is_multiplayer && (agent_flags & 1) != 0)
        set_head_meshes_render_mask_full();
    body_entity = nullptr;
    for (qorMeta_mesh*& mesh : body_meshes)
        mesh = nullptr;
}

void Agent::set_heading_from_frame(const qorFrame& frame) {
    float x = frame.y_axis.x;
    float y = frame.y_axis.y;
    const float length = std::sqrt(x * x + y * y);
    // A frame whose y axis points straight up or down has no heading, and dividing by its zero
    // length would give NaN.
    if (length > 0.0f) {
        x /= length;
        y /= length;
    }
    movement_dir = {x, y, 0.0f, 0.0f};
    // The angle is 0 along +y and grows towards -x, so the direction (-1, 0) gives a quarter turn.
    // get_displayed_direction undoes this with (-sin, cos), and the two must keep the same
    // convention.
    movement_dirf = std::atan2(-x, y);
}

void Agent::get_displayed_direction(float& x, float& y) const {
    const float a = movement_dirf + direction_smoothing;
    x = -std::sin(a);
    y = std::cos(a);
}

void Agent::set_action_channel_time(int channel, float value) {
    if (channel == 0 || channel == 1) action_channels[channel].forced_progress = value;
}

void Agent::get_ground_height_at(const qorVector& point, float& height, qorBody_part** face) const {
    if (has_current_battle() && current_battle().scene) {
        current_battle().scene->get_ground_height(point, height, face);
        return;
    }
    // Without a scene the caller gets the no-ground height and a null face, so neither output is
    // left unset.
    height = no_ground_height;
    if (face) *face = nullptr;
}

void Agent::set_total_ammo(int kind, int target) {
    int total = 0;
    for (int slot = 0; slot < agent_weapon_slots; ++slot)
        if (items[slot].kind == kind) total += remaining_count(items[slot]);
    // Passes each matching slot the whole remaining difference, then measures again instead of
    // assuming that refill took it all. With a target of 50 and 20 in hand the first slot is
    // offered 30; if it takes 20, the next is offered 10. The difference is negative when there is
    // too much.
    for (int slot = 0; slot < agent_weapon_slots && total != target; ++slot) {
        if (items[slot].kind != kind) continue;
        const int before = remaining_count(items[slot]);
        items[slot].refill(target - total);
        total += remaining_count(items[slot]) - before;
    }
}

void Agent::refill_ammunition() {
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = items[slot].kind > 0 ? items[slot].get_kind() : nullptr;
        if (!kind || !is_ammunition_type(kind->get_type()) || (kind->flags & kind_spent_from_inventory) != 0)
            continue;
        // Clears the low eight bits and leaves the other 24 as they were.
        items[slot].word &= 0xFFFFFF00u;
    }
}

namespace {

void set_head_mask(Agent& agent, std::uint32_t mask) {
    for (int i : {0, 1, 2, 3, 21})
        if (agent.body_meshes[i]) agent.body_meshes[i]->visibility_mask = mask;
}

} // namespace

void Agent::set_head_meshes_render_mask_full() {
    set_head_mask(*this, 0xFFFF);
}

void Agent::set_head_meshes_render_mask_third_person() {
    set_head_mask(*this, 0x2000);
}

bool is_melee_release_action(const Action_channel& channel) {
    const int code = channel.action;
    // Matches every fifth code from 201 to 306: 206 passes because 5 % 5 is 0, while 203 does not.
    if (code >= 201 && code <= 306 && (code - 201) % 5 == 0) return true;
    return code == 479 || code == 485 || code == 490;
}

bool is_ranged_release_action(const Action_channel& channel) {
    // The codes follow no even step, so each is listed; 185, for one, does not match.
    switch (channel.action) {
    case 179:
    case 181:
    case 183:
    case 187:
    case 189:
    case 191:
    case 193:
    case 195:
    case 198:
    case 472:
        return true;
    default:
        return false;
    }
}
