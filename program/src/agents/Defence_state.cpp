// The defence on the upper-body channel: raised while the defence input is held, turned toward a new
// direction, held on its keep code and lowered when the input is let go.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Five bits, 0x2000 to 0x20000: four directions plus automatic_block, so the automatic bit alone
// already counts as a held defence input.
constexpr std::int32_t defence_bits = 0x3e000;
constexpr std::int32_t automatic_block = 0x20000;
// Lies outside defence_bits, so setting it never makes a released input look held.
constexpr std::int32_t client_hold = 0x80000;
constexpr int stop_defence = -15;

bool on_client() {
    return current_network_role() == role_client;
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The phase of the attack code on the upper channel, 0 when it plays none.
int attack_phase(const Action_channel& channel) {
    return std::max(get_attack_action_direction(channel.action).phase, 0);
}

// get_defend_action_direction gives a negative stage for a code that is no defence.
bool plays_defence_code(const Action_channel& channel) {
    return get_defend_action_direction(channel.action).stage >= 0;
}

// A delayed item (second flag word bit 8) counts as a defence only once it was held for
// 8 / speed seconds; a speed rating of 0 or less counts as 1 so that the delay stays finite.
bool defence_allowed(Agent& agent) {
    // Restarting the timer on each call without a defence bit makes it measure one unbroken hold.
    // This is why update_defence calls here in every state, before its switch.
    if ((agent.control.movement_flags & defence_bits) == 0) {
        agent.defence_hold_timer.restart();
        return false;
    }
    // With two_handed at 0 the item in hand 1 does the blocking, otherwise the one in hand 0. No
    // item kind means no delay.
    const Item blocking = agent.two_handed == 0 ? agent.get_wielded_item(1) : agent.get_wielded_item(0);
    const Item_kind* kind = blocking.get_kind();
    if (!kind || ((kind->flags >> 32) & 0x8u) == 0) return true;
    const float speed = static_cast<float>(std::max(blocking.get_speed_rating(), 1));
    // A speed rating of 80 gives a delay of 0.1 seconds, a rating of 0 or less the full 8 seconds.
    return agent.defence_hold_timer.get_elapsed_time() > 8.0f / speed;
}

// A computer-controlled agent, or one with the automatic bit where the battle does not restrict
// it, gets its codes from choose_defence_input. Everyone else gets the pair already waiting in
// next_defend_code and next_keep_code. A defend code of -1 means no defence to the callers.
void choose_defence_codes(const Agent& agent, int& defend, int& keep) {
    const bool restricted =
        has_current_battle() && current_battle().is_multiplayer && current_battle().auto_block_restricted;
    if (agent.controller != controller_ai &&
        ((agent.control.movement_flags & automatic_block) == 0 || restricted)) {
        defend = agent.next_defend_code;
        keep = agent.next_keep_code;
        return;
    }
    agent.get_defend_actions(agent.choose_defence_input(0) & static_cast<std::uint32_t>(defence_bits),
                             &defend, &keep);
}

// Product of three factors from 0 to 1: nearness, how far self looks toward the other, and how far
// the other looks toward self. The offset r is not normalized, so the dot products grow with
// distance. An attacker 2 m straight ahead and facing self scores 1 / 2.5 = 0.4, as both other
// factors clamp to 1.
float threat_score(const Agent& self, const Agent& other) {
    const qorVector r = other.position.subtract(self.position);
    return clamp01(1.0f / (r.length() + 0.5f)) * clamp01(dot_product(r, self.control.look_dir) + 0.8f) *
           clamp01(0.5f - dot_product(r, other.control.look_dir));
}

bool is_threat(const Agent& self, const Agent& other) {
    return &other != &self && other.life_state == life_alive &&
           get_attack_action_direction(other.action_channels[upper_channel].action).phase >= 0 &&
           self.is_enemy_of(other);
}

// The better of two candidates: the higher score, the lower id on a tie (as a walk in id order).
void consider(const Agent& self, const Agent& other, float& best_score, int& best) {
    if (!is_threat(self, other)) return;
    const float score = threat_score(self, other);
    if (score > best_score || (score == best_score && best != -1 && other.id < best)) {
        best_score = score;
        best = other.id;
    }
}

} // namespace

// State 0 is no defence, 1 is the raise started by start_defence, 2 is the hold on the keep code.
// State 0 goes straight to 2; state 1 is entered only through start_defence. The flags are read
// once into f, so the client_hold bit set below does not affect the same call.
void Agent::update_defence() {
    Action_channel& upper = action_channels[upper_channel];
    const int a = attack_phase(upper);
    const float p = upper.progress;
    const std::int32_t f = control.movement_flags;
    const bool client = on_client();
    const bool allowed = defence_allowed(*this);
    switch (defence_state) {
    case 0: {
        // Outside attack phase 1 a held input is enough; during phase 1 the hold delay must have
        // run out as well.
        if (((f & defence_bits) != 0 && a != 1) || allowed) {
            // An attack in phase 1 can be broken off only in its first half, before it has hit
            // anything, and not on a client.
            if (a == 1 && (client || p > 0.5f || attack.hit_horse || attack.hit_object || attack.agents_hit))
                return;
            int defend = -1, keep = -1;
            choose_defence_codes(*this, defend, keep);
            if (defend == -1 || upper.held_priority() > 15) {
                const Item_kind* right = get_wielded_item(0).get_kind();
                // Because the priority is tested again here, this branch runs only when no defend
                // code was found: a melee action in state 1 or 2 is then cancelled without a
                // defence replacing it.
                if (right && right->is_melee_weapon() &&
                    (weapon_action_state == 1 || weapon_action_state == 2) && upper.held_priority() <= 15) {
                    weapon_action_state = 0;
                    set_action(upper_channel, static_cast<int>(0xdffffff1u));
                }
                return;
            }
            // Saved before set_action, because upper refers to the live channel and its action is
            // needed for the family comparison.
            const int previous = upper.action;
            // The keep code starts at once; the state remembers both codes so that holding and
            // turning work on this defence.
            defend_action = defend;
            keep_action = keep;
            defence_state = 2;
            weapon_action_state = 0;
            set_action(upper_channel, keep);
            defence_timer.restart();
            couched_lance_mode = 0;
            if (defend_action_family(previous) != defend_action_family(keep)) defence_family_timer.restart();
        } else if (defence_timer.get_elapsed_time() > 0.5f && plays_defence_code(upper)) {
            set_action(upper_channel, stop_defence);
        }
        return;
    }
    case 1: {
        // Something else has taken the channel over, so the raise is finished as a hold on the
        // next update.
        if (upper.action != defend_action) {
            defence_state = 2;
            return;
        }
        if ((f & defence_bits) == 0) {
            defence_released = 1;
        } else if (defence_released) {
            // The input was let go and pressed again during the raise. start_defence refuses the
            // code passed to it, so a new raise begins only with a different direction; otherwise
            // the state stays 1.
            weapon_action_state = 0;
            set_action(upper_channel, stop_defence);
            start_defence(defend_action);
            return;
        }
        // In the first 40 percent of the raise the direction may still change. The new animation
        // starts at half the progress reached: 0.3 becomes 0.15.
        if (p <= 0.4f) {
            if ((f & automatic_block) == 0 && next_defend_code != defend_action) {
                defend_action = next_defend_code;
                keep_action = next_keep_code;
                set_action(upper_channel, defend_action);
                upper.forced_progress = p * 0.5f;
            }
        } else if ((f & defence_bits) != 0) {
            if (client || controller != controller_none || (f & client_hold) != 0) {
                defence_state = 2;
                if (client) control.movement_flags |= client_hold;
                // Pins the raise at the 0.4 mark; state 2 asks for the keep code on the next
                // update.
                upper.progress = 0.4f;
            }
        } else if (p > 0.99f) {
            defence_state = 0;
            if (plays_defence_code(upper)) set_action(upper_channel, stop_defence);
        }
        return;
    }
    case 2: {
        // Covers a released input too, since defence_allowed is false without a defence bit. The
        // keep code stays on the channel, and state 0 lowers it after half a second.
        if (!allowed) {
            set_action(upper_channel, keep_action);
            defence_state = 0;
            weapon_action_state = 0;
            defence_timer.restart();
        } else if (upper.action == keep_action && p < 0.99f && (f & automatic_block) == 0 &&
                   next_defend_code != defend_action) {
            defend_action = next_defend_code;
            keep_action = next_keep_code;
            set_action(upper_channel, keep_action);
            upper.forced_progress = p * 0.85f;
        } else {
            set_action(upper_channel, keep_action);
        }
        return;
    }
    default:
        return;
    }
}

void Agent::start_defence(int current_defend_code) {
    const Action_channel& upper = action_channels[upper_channel];
    const bool client = on_client();
    // An attack in phase 1 may give way to the raise only early, up to 0.3 on a client and 0.4
    // elsewhere, and only before an agent was hit.
    if (attack_phase(upper) == 1 && (upper.progress > (client ? 0.3f : 0.4f) || attack.agents_hit)) return;
    int defend = -1, keep = -1;
    choose_defence_codes(*this, defend, keep);
    if (defend == current_defend_code || defend == -1 || upper.held_priority() > 15) return;
    defend_action = defend;
    keep_action = keep;
    defence_state = 1;
    defence_released = 0;
    weapon_action_state = 0;
    set_action(upper_channel, stop_defence);
    set_action(upper_channel, defend);
}

// Returns exactly one direction bit. Mode 0 answers the most threatening attacker unless the
// battle restricts it, a mode above 1 reads the battle's input direction, and the rest use the
// mouse.
std::uint32_t Agent::choose_defence_input(int mode) const {
    const bool restricted =
        has_current_battle() && current_battle().is_multiplayer && current_battle().auto_block_restricted;
    if (mode == 0 && !restricted) {
        const Agent* attacker =
            has_current_battle() ? current_battle().agent_at(find_threatening_attacker()) : nullptr;
        const int direction =
            attacker ? get_attack_action_direction(attacker->action_channels[upper_channel].action).direction
                     : -1;
        switch (direction) {
        case 1:
            return 0x4000;
        case 2:
            return 0x2000;
        case 3:
            return 0x8000;
        // Also the answer when no attacker was found, as the direction is then -1.
        default:
            return 0x10000;
        }
    }
    if (mode > 1) {
        switch (has_current_battle() ? current_battle().input_direction : -1) {
        case 0:
            return 0x8000;
        case 2:
            return 0x4000;
        case 3:
            return 0x2000;
        default:
            return 0x10000;
        }
    }
    const float x = static_cast<float>(input_manager.mouse_moved_x);
    float y = static_cast<float>(input_manager.mouse_moved_y) * config.control_mouse_movement_y_scale;
    if (config.invert_mouse) y = -y;
    // The two diagonals cut mouse movement into four quadrants. Moving x 5, y 2 gives 0x2000; x
    // -5, y 2 gives 0x4000; no movement at all falls through to 0x10000.
    if (y < x) return -y < x ? 0x2000 : 0x8000;
    if (x < -y) return 0x4000;
    return 0x10000;
}

// Every score is at most 1 / (distance + 0.5): the grid's square around the agent holds everything
// that can beat the best found inside it once that bound falls below the best. Nothing found, or a
// bound too wide for the grid, falls back to the walk over the pool.
int Agent::find_threatening_attacker() const {
    if (!has_current_battle()) return -1;
    const Battle_context& battle = current_battle();
    const Agent_grid& grid = battle.agent_grid;
    float best_score = 0.0f;
    int best = -1;
    const float max_half = std::min(grid.extent_x, grid.extent_y) * 0.5f - grid.cell_size;
    float half = 2.0f;
    while (grid_entry.node && half <= max_half) {
        Agent_grid_query query;
        if (grid.begin_query(position.x, position.y, half, query)) {
            do {
                consider(*this, *query.agent(), best_score, best);
            } while (grid.next_in_query(query));
        }
        if (best == -1) break;
        const float bound = 1.0f / (half + 0.5f);
        if (bound < best_score) return best;
        // Widens the square to the distance at which the bound equals the best score, plus one
        // cell. With a best of 0.25 at half 2 the bound is 0.4, so half becomes 3.5 plus a cell. A
        // best id exists only with a score above 0, so the division is defined.
        half = 1.0f / best_score - 0.5f + grid.cell_size;
    }
    best_score = 0.0f;
    best = -1;
    for (int id = 0; id < battle.agents.count; ++id) {
        const Agent* other = battle.agent_at(id);
        if (!other || !is_threat(*this, *other)) continue;
        const float score = threat_score(*this, *other);
        // Ids rise through the walk, so the strict comparison leaves a tie with the lower id, as
        // consider does.
        if (score > best_score) {
            best_score = score;
            best = id;
        }
    }
    return best;
}
