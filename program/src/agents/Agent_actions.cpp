// Action channels: arbitration by priority, the playback speed of a request, its replicated copy on a
// host and the player's prediction record.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

// The low 12 bits of a flags word hold the priority that decides between requests; the bits named
// here sit above it, so they never affect that comparison.
constexpr std::uint32_t flag_unstamped = 0x01000000u;
constexpr std::uint32_t flag_restart = 0x08000000u;
constexpr std::uint32_t flag_first_item_frame = 0x10000000u;
constexpr std::uint32_t flag_predicted = 0x20000000u;
constexpr std::uint32_t flag_speed_hand_0 = 0x00200000u;
constexpr std::uint32_t flag_speed_either_hand = 0x00400000u;
constexpr std::int32_t action_flag_upper_body = 0x400;
constexpr int item_type_firearm = 9;

// Null stands for a missing set or a code outside it, so callers test the pointer instead of
// checking the range themselves.
const Animation_action* action_record(const Action_set* set, int code) {
    if (!set || code < 0 || code >= set->count) return nullptr;
    return &set->actions[code];
}

// The network form of a stop: twice its priority, plus one when it carries the prediction bit.
std::int32_t encode_stop(std::uint32_t priority, std::uint32_t flags) {
    const std::uint32_t b = (flags & flag_predicted) ? 1u : 0u;
    // Priority 1 without the prediction bit gives -2, with it -3. The sign keeps a stop apart from
    // action codes, which are sent as they are.
    return -static_cast<std::int32_t>(2u * priority + b);
}

void replicate(const Agent& agent, int channel, std::int32_t value, bool unstamped) {
    const int field = channel == 0 ? replicated_field_channel_0_action : replicated_field_channel_1_action;
    if (unstamped)
        program_context().host_messages().store_replicated_int(replicated_kind_agent, agent.id, field, value);
    else
        program_context().host_messages().set_replicated_int(replicated_kind_agent, agent.id, field, value,
                                                             false);
}

// Progress is clamped to 0..1 and step is zeroed along with it, so no advance left from earlier is
// added to the new position. A channel the skeleton lacks is ignored.
void set_skeleton_channel_progress(qorSkeleton& skeleton, int channel, float p) {
    if (channel < 0 || channel >= skeleton.channel_count()) return;
    Animation_channel& c = skeleton.channels[static_cast<std::size_t>(channel)];
    p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    c.progress = p;
    c.raw_progress = p;
    c.step = 0.0f;
}

// The type id is checked first because the static_cast does no check of its own. The result can be
// null for a missing body or another entity type.
qorSkeleton* body_skeleton(const Agent& agent) {
    if (!agent.body_entity || agent.body_entity->get_type_id() != entity_type_strategic) return nullptr;
    return static_cast<qorStrategic_entity*>(agent.body_entity)->skeleton;
}

// Bits 8-11 of a firearm's word keep the reload stage reached; a stage replaces the other bits.
void keep_reload_stage(Agent& agent) {
    const int slot = agent.wielded_item[0];
    if (slot < 0 || slot >= agent_item_slots) return;
    Item& item = agent.items[slot];
    const Item_kind* kind = item.get_kind();
    if (!kind || kind->get_type() != item_type_firearm) return;
    // request() changes only the pending action, so the upper channel still describes the reload
    // being interrupted, with the progress it had reached.
    const Action_channel& upper = agent.action_channels[1];
    const float p = upper.progress;
    std::uint32_t stage = 0;
    switch (upper.action) {
    case 473:
        // The later threshold is tested first: progress 0.9 gives 0x200, 0.5 gives 0x100, and 0.33
        // or less gives no stage.
        stage = p > 0.8f ? 0x200u : (p > 0.33f ? 0x100u : 0u);
        break;
    case 474:
        stage = p > 0.7f ? 0x200u : 0u;
        break;
    case act_reload_pistol:
        stage = p > 0.5f ? 0x100u : 0u;
        break;
    default:
        break;
    }
    // A stage of 0 leaves the word alone, so a stage kept earlier survives an interruption that
    // comes too soon to earn one. With stage 0x100, a word of 0x234 becomes 0x134.
    if (stage) item.word = (item.word & ~0xF00u) | stage;
}

} // namespace

// An idle channel takes any request. A busy one refuses only a lower priority, so a tie replaces
// what is there: against a held 5, a 4 fails and a 5 wins. A refusal changes nothing.
bool Action_channel::request(int code, std::uint32_t flags) {
    const bool busy = action != -1 || next_action != -1;
    if (busy && (flags & 0xfffu) < (held_flags & 0xfffu)) return false;
    next_action = code;
    // A stop drops its flags and with them the held priority, so a following request of any
    // priority is accepted even while the old action is still playing.
    request_flags = code == -1 ? 0u : flags;
    held_flags = request_flags;
    return true;
}

// Keeps movement_dirf within -pi..pi and movement_dir in step with it; heading 0 faces +y and a
// quarter turn of +pi/2 faces -x. Write the heading through here so the two do not drift apart.
void Agent::set_yaw(float heading) {
    constexpr float pi = 3.1415927f;
    constexpr float two_pi = 6.2831855f;
    // NaN or infinity would otherwise pass through the wrapping and end up as NaN in both the
    // heading and the direction vector.
    if (!std::isfinite(heading)) heading = 0.0f;
    // Steps of 2 pi as the heading is kept; a far-off value is brought near first so the loop ends.
    if (heading > 64.0f || heading < -64.0f) heading = std::remainder(heading, two_pi);
    // A heading of 4.0 becomes about -2.28. With the limit of 64 above, ten passes are enough.
    while (heading > pi)
        heading -= two_pi;
    while (heading < -pi)
        heading += two_pi;
    movement_dirf = heading;
    movement_dir = qorVector{-std::sin(heading), std::cos(heading), 0.0f, 0.0f};
}

void Agent::restart_animation_channel(int channel) {
    if (qorSkeleton* skeleton = body_skeleton(*this)) set_skeleton_channel_progress(*skeleton, channel, 0.0f);
}

// Hand 0's flag takes precedence over the either-hand flag. With neither set the base speed is 1.
float Agent::get_action_speed(std::uint32_t flags, bool reload) const {
    float s = 1.0f;
    if (flags & flag_speed_hand_0) {
        s = get_weapon_speed_factor(0, false);
    } else if (flags & flag_speed_either_hand) {
        s = get_weapon_speed_factor(0, false);
        // An item in the off hand replaces the first hand's factor rather than being averaged with
        // it, unless the grip is two-handed.
        if (two_handed == 0 && wielded_item[1] >= 0 && wielded_item[1] < agent_item_slots &&
            items[wielded_item[1]].kind >= 0)
            s = get_weapon_speed_factor(1, false);
    }
    // The clamp comes before the reload multiplier, so a reload may leave the 0.1..10 range: a
    // factor of 12 with a multiplier of 1.5 gives 15.
    s = s < 0.1f ? 0.1f : (s > 10.0f ? 10.0f : s);
    return reload ? s * reload_speed_multiplier : s;
}

// A code of 0 or more is an action, -1 a plain stop of priority 1, and anything lower a stop whose
// negated value is its flags, so -5 stops at priority 5. False means a bad channel, an unknown
// action or a lost arbitration, and the channel is then unchanged.
bool Agent::set_action(int channel, int code) {
    if (channel < 0 || channel > 1) return false;
    Action_channel& ch = action_channels[channel];
    int a = -1;
    std::uint32_t flags = 0;
    bool plain = false;
    if (code >= 0) {
        a = code;
    } else if (code == -1) {
        flags = 1;
        plain = true;
    } else {
        // Unsigned negation: defined for the most negative code too.
        flags = 0u - static_cast<std::uint32_t>(code);
    }
    const Animation_action* record = nullptr;
    if (a >= 0) {
        record = action_record(action_set, a);
        if (!record) return false;
        flags |= static_cast<std::uint32_t>(record->master_flags);
    }
    // This has to be asked before request(), which overwrites the pending code and flags it is
    // compared with.
    const bool same = ch.is_pending(a, flags);
    if (!ch.request(a, flags)) return false;

    const int role = current_network_role();
    // Runs only once the request is accepted, so a refused action does not touch the weapon's
    // word. On channel 0 it matters only for actions that also cover the upper body.
    if (module_settings.use_phased_reload != 0 && role != role_client && weapon_action_state == 5 &&
        (channel == 1 || (record && (record->flags & action_flag_upper_body))))
        keep_reload_stage(*this);

    if (has_current_battle() && current_battle().player_agent == id)
        program_context().client_link().record_prediction_event(
            channel, code, (flags & flag_predicted) && role == role_client ? 1 : 0);

    // Computed from the merged flags, so the action record's own speed bits count as well as those
    // in the code.
    ch.speed = get_action_speed(flags, is_reload_action(a));

    // The rider takes over the horse's heading and smoothing, so the dismount starts facing the
    // way the horse faced.
    if (a == act_dismount_horse && horse_id != -1 && has_current_battle()) {
        if (const Agent* horse = current_battle().agent_at(horse_id)) {
            set_yaw(horse->movement_dirf);
            direction_smoothing = horse->direction_smoothing;
        }
    }

    const bool host = is_host_role(role);
    // Repeating a pending request sends nothing. A stop is re-encoded for the network: local code
    // -5 goes out as -10.
    if (host && !same) {
        const std::int32_t v = code >= 0 ? code : encode_stop(flags & 0xfffu, flags);
        replicate(*this, channel, v, (flags & flag_unstamped) || plain);
    }

    if (flags & flag_restart) restart_animation_channel(channel);

    // A whole-body action of enough priority takes the upper body from what plays there.
    if (channel == 0 && record && (record->flags & action_flag_upper_body)) {
        Action_channel& upper = action_channels[1];
        const std::uint32_t g = flags & 0xfffu;
        // The test is strict, unlike the one in request(): an upper-body action of equal priority
        // keeps playing. With 3 held against 5 it is stopped.
        if (upper.action != -1 && (upper.held_flags & 0xfffu) < g) {
            const bool was_pending = upper.is_pending(-1, 0);
            // The priority g is passed only to win the arbitration, since request() clears the
            // flags of a stop. The copy is sent just when the stop is new.
            if (upper.request(-1, g) && !was_pending && host)
                replicate(*this, 1, encode_stop(g, flags), flags & flag_unstamped);
        }
    }
    // The right-hand item's mesh shows its first vertex-animation frame (a drawn string) or none.
    if (channel == 1 && wielded_item[0] >= 0 && wielded_item[0] < agent_item_slots &&
        items[wielded_item[0]].kind >= 0) {
        // Also reached by stops on this channel; one without the first-frame bit sets the time to
        // -1 and so ends the drawn look.
        const int index = weapon_slot_to_mesh_index(wielded_item[0]);
        if (qorMeta_mesh* meta = index >= 0 ? body_meshes[index] : nullptr)
            for (std::vector<qorMesh*>& level : meta->levels)
                for (qorMesh* mesh : level)
                    mesh->anim_time = (flags & flag_first_item_frame) ? 0.0f : -1.0f;
    }
    return true;
}

bool Agent::action_covers_upper_body(int code) const {
    const Animation_action* record = action_record(action_set, code);
    return record && (record->flags & action_flag_upper_body);
}

// Starts from the item's speed rating over 100 and adjusts it by wielder, grip and combat speed.
// An empty or invalid hand gives a neutral 1. With by_wielded_slot the alternate mode is ignored
// and the off hand is neutral under a two-handed grip.
float Agent::get_weapon_speed_factor(int hand, bool by_wielded_slot) const {
    if (hand < 0 || hand > 1) return 1.0f;
    const int slot = wielded_item[hand];
    if (slot < 0 || slot >= agent_item_slots) return 1.0f;
    if (by_wielded_slot && hand == 1 && two_handed) return 1.0f;
    // A copy, so moving to the next kind below does not alter the item the agent carries.
    Item item = items[slot];
    // The alternate mode of a weapon is the next kind.
    if (!by_wielded_slot && slot < agent_weapon_slots && item_alternative_usages[slot] != 0 &&
        item.kind >= 0 && item.kind + 1 < item_kind_count)
        item.kind += 1;
    const Item_kind* kind = item.get_kind();
    if (!kind) return 1.0f;

    const Troop* troop = current_game && troop_no >= 0 && troop_no < current_game->troop_count
                             ? &current_game->troops[troop_no]
                             : nullptr;
    float r = static_cast<float>(item.get_speed_rating()) * 0.01f;
    const int type = kind->get_type();
    const bool off_hand_holds =
        wielded_item[1] >= 0 && wielded_item[1] < agent_item_slots && items[wielded_item[1]].kind >= 0;
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 16:
    case 17: {
        const int index = kind->get_weapon_proficiency(off_hand_holds);
        const int p = troop && index >= 0 && index < troop_proficiency_count
                          ? static_cast<int>(troop->proficiencies[index])
                          : 0;
        // Proficiency 100 is neutral. At 0 the factor is 0.93 and at 200 it is 1.07; type 8 swings
        // wider, from 0.89 to 1.11. Without a valid troop, proficiency counts as 0.
        const float w = type == 8 ? 0.11f : 0.07f;
        r = r * (1.0f - w + w * static_cast<float>(p) / 100.0f);
        break;
    }
    default:
        break;
    }
    if (type == 3 || type == 4) {
        // A flat deduction, not a scale: 0.95 drops to 0.80, or to 0.75 with the both-hands flag.
        // Being mounted counts the same as a filled off hand.
        if (off_hand_holds || horse_id != -1) {
            r -= 0.15f;
            if (kind->flags & item_flag_both_hands_grip) r -= 0.05f;
        }
    } else if (type == 7) {
        // Each level adds 3 percent, so level 5 gives 1.15.
        const int level = troop ? current_game->get_troop_skill_level(troop_no, 26, true) : 0;
        r = r * (1.0f + 0.03f * static_cast<float>(level));
    }
    const int role = current_network_role();
    if (role != role_single_player) {
        const int option = program_context().session().combat_speed_option();
        // Option 2 is neutral, 0 gives 0.94 and 4 gives 1.06. Outside single player this applies
        // whatever the item type.
        r = r * (0.94f + 0.03f * static_cast<float>(option));
    } else if (type == 2 || type == 3 || type == 4) {
        const bool player = has_current_battle() && current_battle().player_agent == id;
        // Settings up to 2 give a factor of at most 1, and the player's agent skips them, so a
        // slow setting holds back only the others. Above 2 the player is sped up too.
        if (!(player && config.combat_speed <= 2))
            r = r * (0.94f + 0.03f * static_cast<float>(config.combat_speed));
    }
    return r;
}
