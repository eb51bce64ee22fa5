// What a client does with the agent fields its host replicates. A handler never moves what the
// player sees in a jump: it sets the real value and adds the difference to a smoothing field that
// the agent update decays.
#include "program/src/agents/Agent_state_handlers.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
constexpr float cell_size = 20.0f;
constexpr std::uint32_t flag_restart = 0x08000000u;
constexpr std::uint32_t flag_hide_right_item = 0x10000000u;
constexpr std::uint32_t flag_predicted = 0x20000000u;

// Differences of two wrapped angles lie within two turns: whole turns take them into -pi..pi.
float wrap_difference(float d) {
    // An infinite difference would keep the loops below running forever, and a NaN would pass
    // through them and stay in the smoothing sum for good.
    if (!std::isfinite(d)) return 0.0f;
    while (d > pi)
        d -= two_pi;
    while (d < -pi)
        d += two_pi;
    return d;
}

bool is_player_agent(const Agent& agent) {
    // The id test keeps an agent with a negative id from counting as the player when player_agent
    // holds the same negative number.
    return has_current_battle() && current_battle().player_agent == agent.id && agent.id >= 0;
}

// The action's animation was made for a skeleton of another bone count (a horse's for a human).
bool animation_misfits(const Agent& agent, const Animation_action& record) {
    const qorSkeleton* skeleton = agent_body_skeleton(agent);
    if (!skeleton || record.sequence_count < 1 || !record.sequences) return false;
    const qorSkeleton_anim* animation = record.sequences[0].animation;
    return animation && static_cast<int>(animation->channels.size()) != skeleton->bone_count;
}

// The channel's right-hand item mesh shows while the action lets it.
void show_right_hand_item(Agent& agent, std::uint32_t flags) {
    const int slot = agent.wielded_item[0];
    if (slot < 0 || slot >= agent_item_slots || agent.items[slot].kind < 0) return;
    const int index = weapon_slot_to_mesh_index(slot);
    if (qorMeta_mesh* meta = index >= 0 ? agent.body_meshes[index] : nullptr)
        meta->visibility_mask = (flags & flag_hide_right_item) ? 0u : 0xFFFFu;
}

// Answers true because any integer is accepted: the handlers built on it do no range check of
// their own.
bool store_int(std::int32_t& field, const Replicated_field_value& value) {
    field = value.integer;
    return true;
}

} // namespace

namespace agent_field_handler {

bool position(Agent& a, const Replicated_field_value& v) {
    a.apply_position_from_message(v.vector);
    return true;
}
bool direction(Agent& a, const Replicated_field_value& v) {
    a.set_direction_from_message(v.real);
    return true;
}
bool speed(Agent& a, const Replicated_field_value& v) {
    a.speed[1] = v.real;
    return true;
}
bool walk_state(Agent& a, const Replicated_field_value& v) {
    return store_int(a.walk_state, v);
}
bool lower_action(Agent& a, const Replicated_field_value& v) {
    return a.set_lower_action_from_message(v.integer);
}
bool upper_action(Agent& a, const Replicated_field_value& v) {
    return a.set_upper_action_from_message(v.integer);
}
bool look_yaw(Agent& a, const Replicated_field_value& v) {
    a.set_control_yaw_from_message(v.real);
    return true;
}
bool look_pitch(Agent& a, const Replicated_field_value& v) {
    a.set_control_pitch_from_message(v.real);
    return true;
}
// The hand is a template parameter because the table calls every handler with the same two
// arguments; the slot handlers below do the same with their slot.
template <int hand> bool wielded(Agent& a, const Replicated_field_value& v) {
    return a.receive_wielded_slot(hand, v.integer);
}
bool acceleration(Agent& a, const Replicated_field_value& v) {
    return store_int(a.acceleration_state, v);
}
bool strafe(Agent& a, const Replicated_field_value& v) {
    return store_int(a.strafe_state, v);
}
bool horse_turn(Agent& a, const Replicated_field_value& v) {
    return store_int(a.horse_turn_state, v);
}
bool health(Agent& a, const Replicated_field_value& v) {
    a.set_health_from_message(v.integer);
    return true;
}
template <int slot> bool item_flags(Agent& a, const Replicated_field_value& v) {
    return a.receive_item_flags(slot, static_cast<std::uint32_t>(v.integer));
}
template <int slot> bool item_kind(Agent& a, const Replicated_field_value& v) {
    return a.receive_item_kind(slot, v.integer);
}
template <int slot> bool alternate(Agent& a, const Replicated_field_value& v) {
    return a.receive_alternative_usage(slot, v.integer);
}
bool couched_lance(Agent& a, const Replicated_field_value& v) {
    return store_int(a.couched_lance_mode, v);
}
bool group(Agent& a, const Replicated_field_value& v) {
    a.set_team_record_index(v.integer);
    return true;
}
bool crouch(Agent& a, const Replicated_field_value& v) {
    a.crouch_mode = v.integer != 0 ? 1 : 0;
    note_agent_scan_fields(a);
    return true;
}

// The template bodies live in this file, so each hand and slot that code elsewhere names must be
// instantiated here or the program will not link. A further slot needs its own line in each group.
template bool wielded<0>(Agent&, const Replicated_field_value&);
template bool wielded<1>(Agent&, const Replicated_field_value&);
template bool item_flags<0>(Agent&, const Replicated_field_value&);
template bool item_flags<1>(Agent&, const Replicated_field_value&);
template bool item_flags<2>(Agent&, const Replicated_field_value&);
template bool item_flags<3>(Agent&, const Replicated_field_value&);
template bool item_kind<0>(Agent&, const Replicated_field_value&);
template bool item_kind<1>(Agent&, const Replicated_field_value&);
template bool item_kind<2>(Agent&, const Replicated_field_value&);
template bool item_kind<3>(Agent&, const Replicated_field_value&);
template bool alternate<0>(Agent&, const Replicated_field_value&);
template bool alternate<1>(Agent&, const Replicated_field_value&);
template bool alternate<2>(Agent&, const Replicated_field_value&);
template bool alternate<3>(Agent&, const Replicated_field_value&);

} // namespace agent_field_handler

// Checks only the index. Whether this agent takes the field at all is a separate question,
// answered by accepts_message_kind, and the caller has to ask it first.
bool apply_agent_field(Agent& agent, int field, const Replicated_field_value& value) {
    if (field < 0 || field >= agent_replicated_field_count) return false;
    return replicated_agent_fields[field].handler(agent, value);
}

bool Agent::accepts_message_kind(int index) const {
    // The rider follows its horse; only a horse's forward speed is its own to take.
    if (index == agent_field_position) return !(horse_id != -1 && is_horse != 1);
    if (index == agent_field_speed_y) return is_horse == 1;
    return true;
}

// Keeps position plus position_correction unchanged while position jumps to the host's value. With
// position.x at 10, no correction and a message for 12, the correction becomes -2 and the sum is
// still 10.
void Agent::apply_position_from_message(const qorVector& r) {
    if (has_current_battle() && current_battle().client_prediction) {
        // The client replays its own movement (and its horse's) instead.
        if (is_player_agent(*this)) return;
        // The player's horse is recognised through its rider, since its own id is not the
        // player's.
        if (rider_id >= 0) {
            const Agent* rider = current_battle().agent_at(rider_id);
            if (rider && is_player_agent(*rider)) return;
        }
    }
    // The message holds an offset within a coarse cell of 20 units: cell 3 with an offset of 4.5
    // gives 64.5. The coarse cell must therefore be up to date before the offset is applied.
    const qorVector p{r.x + static_cast<float>(coarse_cell[0]) * cell_size,
                      r.y + static_cast<float>(coarse_cell[1]) * cell_size,
                      r.z + static_cast<float>(coarse_cell[2]) * cell_size, position.w};
    // Has to run before position is overwritten. It adds to what is left of an earlier correction,
    // so messages that arrive before the last one has decayed still cause no jump.
    position_correction.x += position.x - p.x;
    position_correction.y += position.y - p.y;
    position_correction.z += position.z - p.z;
    position.x = p.x;
    position.y = p.y;
    position.z = p.z;
    note_agent_scan_fields(*this);
    // The proxy takes the new position as well, or later movement would start from the old place.
    if (character_proxy) character_proxy->set_position(position);
    // A rider refuses position messages of its own, so the horse's message places it. Its
    // correction and budget are cleared, which leaves no offset of its own from before to pull it
    // away from the horse.
    if (is_horse == 1 && rider_id >= 0 && has_current_battle()) {
        if (Agent* rider = current_battle().agent_at(rider_id)) {
            rider->position = position;
            note_agent_scan_fields(*rider);
            rider->position_correction.x = 0.0f;
            rider->position_correction.y = 0.0f;
            rider->position_correction.z = 0.0f;
            rider->correction_budget = 0.0f;
        }
    }
    // Keeps the host's last word apart from position, which later movement may change, and the
    // timer tells how old it is.
    received_position = position;
    received_position_timer.restart();
}

void Agent::set_direction_from_message(float angle) {
    const float old = movement_dirf;
    set_yaw(angle);
    direction_smoothing += wrap_difference(old - movement_dirf);
}

void Agent::set_control_yaw_from_message(float yaw) {
    const float old = control.look_dirf;
    control.set_yaw(yaw);
    // Measured after the setter: its clamping and wrapping belong to the difference.
    look_yaw_smoothing += wrap_difference(old - control.look_dirf);
}

void Agent::set_control_pitch(float z) {
    control.look_dir.z = z;
    // Writing z alone changes the length of the look vector, so it is normalized again at once.
    control.normalize_look();
}

void Agent::set_control_pitch_from_message(float z) {
    // Must come before the setter, which overwrites the old z.
    look_pitch_smoothing += control.look_dir.z - z;
    set_control_pitch(z);
}

bool Agent::set_lower_action_from_message(int code) {
    return set_next_action_from_message(lower_channel, code);
}

bool Agent::set_upper_action_from_message(int code) {
    return set_next_action_from_message(upper_channel, code);
}

// Turns a replicated code into a request on one channel. False is kept for values that are dropped
// as invalid; a value that is valid but has no use here, such as one for an agent without a body,
// answers true and changes nothing.
bool Agent::set_next_action_from_message(int channel, int code) {
    if (channel < 0 || channel > 1) return false;
    if (!body_entity) return true;
    std::uint32_t flags = 0;
    std::int32_t predicted_value = code;
    if (code < 0) {
        // A stop carries its flag word as twice the priority, plus one for the prediction bit.
        const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(code);
        flags = ((magnitude & 1u) ? flag_predicted : 0u) | (magnitude >> 1);
        predicted_value = -static_cast<std::int32_t>(flags);
        code = -1;
    } else {
        // The code is used as an index into the action set just below, so an unknown one must end
        // here.
        if (!action_set || code >= action_set->count) {
            post_warning_line("agent %d: action %d from the host dropped", id, code);
            return false;
        }
        const Animation_action& record = action_set->actions[code];
        if (animation_misfits(*this, record)) return true;
        flags = static_cast<std::uint32_t>(record.master_flags);
    }
    // The player's own client may have started this action already. When the link recognises the
    // value as an echo of its prediction, applying it again would disturb the running action. For
    // a stop the value compared is the negated flag word, not the received code.
    if (is_player_agent(*this) && current_network_role() == role_client &&
        program_context().client_link().prediction_echoes_action(channel, predicted_value))
        return true;
    Action_channel& ch = action_channels[channel];
    // A repeated message for the running action must not restart it or change its speed.
    if (ch.action == code) return true;
    ch.next_action = code;
    ch.request_flags = flags;
    ch.held_flags = flags;

    bool reload = is_reload_action(code);
    // For the player a parried lance charge sets the progress limit to zero and is timed as an
    // ordinary action, whatever is_reload_action answered.
    if (is_player_agent(*this) && code == act_lancer_charge_parried) {
        limit_action_progress(0.0f);
        reload = false;
    }
    ch.speed = get_action_speed(flags, reload);
    // Comes after the new action, flags and speed are stored, so the restart finds the channel
    // complete.
    if (flags & flag_restart) restart_animation_channel(channel);
    if (channel == upper_channel) show_right_hand_item(*this, flags);
    return true;
}

void Agent::set_health_from_message(int value) {
    set_health(static_cast<float>(value));
}
