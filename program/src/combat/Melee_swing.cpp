// The weapon step of an agent's frame and the melee swing: readying, holding and releasing an attack
// on the upper-body channel, sweeping the weapon through its striking window and reacting to what it
// struck.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Blocks.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/combat/Ranged_weapon.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The two masks are adjacent and share no bit: attack takes bits 9 to 12, defence bits 13 to 17,
// so each can be tested or cleared without touching the other.
constexpr std::int32_t attack_inputs = 0x1e00;
constexpr std::int32_t defence_inputs = 0x3e000;
// Values of weapon_action_state. A swing goes from idle to ready to release, then to
// follow-through or recoil if it struck something, and back to idle; a block or a swing that meets
// nothing returns to idle directly.
constexpr int phase_idle = 0;
constexpr int phase_ready = 1;
constexpr int phase_release = 2;
constexpr int phase_follow_through = 3;
constexpr int phase_recoil = 4;
constexpr int phase_other = 7;
constexpr int release_trigger_event = -51;
// Lies below sweep_no_frame_x, so a weapon frame given this x counts as not set; it also fails the
// trail's test on the previous frame.
constexpr float empty_frame_x = -20000000.0f;
constexpr int act_couched_lance_recoil = 477;
constexpr int act_stop_upper = -15;

bool on_client() {
    return current_network_role() == role_client;
}

bool is_melee_type(int type) {
    return type == item_type_one_handed || type == item_type_two_handed || type == item_type_polearm;
}

bool is_ranged_weapon_type(int type) {
    return type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
           type == item_type_pistol || type == item_type_musket;
}

// A rider never counts as airborne, and nobody does unless the module setting is on.
bool airborne_on_foot(const Agent& agent) {
    return module_settings.disable_attack_while_jumping && agent.horse_id < 0 &&
           (agent.motion_flags & 1) == 0;
}

// The item triggers of the release: the agent, its troop, the slot and its mesh, the wield bone's frame.
void fire_release_triggers(Agent& agent, int kind_index) {
    if (kind_index < 0 || kind_index >= item_kind_count) return;
    Item_kind& kind = item_kinds[kind_index];
    // Leaves before the shared event fields and registers are written when the kind has nothing to
    // run for a release.
    if (kind.triggers.count <= 0 || !kind.triggers.has_event(release_trigger_event)) return;
    const int slot = agent.wielded_item[0];
    // The event fields are shared globals, so they must be filled before the trigger fires. The
    // two further mesh fields are set to null so that no earlier event's meshes show through.
    if (current_game) {
        current_game->event_agent = agent.id;
        current_game->event_troop = agent.troop_no;
        current_game->event_equipment_slot = slot;
        const int mesh = slot >= 0 ? weapon_slot_to_mesh_index(slot) : -1;
        current_game->event_meta_mesh = mesh >= 0 ? agent.body_meshes[mesh] : nullptr;
        current_game->event_second_meta_mesh = nullptr;
        current_game->event_mesh = nullptr;
    }
    qorFrame frame;
    // Position register 1 keeps its former content when the bone frame can't be had; the trigger
    // fires all the same.
    if (agent_bone_world_frame(agent, kind.get_wield_bone(), frame)) position_registers()[1] = frame;
    trigger_parameters()[0] = agent.id;
    kind.triggers.fire(release_trigger_event);
}

// The first mesh of the right-hand item's current level of detail, which draws the swing trail.
qorMesh* trail_mesh(const Agent& agent) {
    qorMeta_mesh* meta = right_hand_item_mesh(agent);
    // The level is checked against both ends of the array before it is used as an index; no item
    // mesh, a level out of range or an empty level all give null, which callers must test.
    if (!meta || meta->current_level < 0 || meta->current_level >= meta_mesh_levels) return nullptr;
    const std::vector<qorMesh*>& level = meta->levels[static_cast<std::size_t>(meta->current_level)];
    return level.empty() ? nullptr : level.front();
}

// Full white with the trail flag off is the mesh's normal look, so this undoes both things that
// showing a trail changes.
void hide_trail(qorMesh& mesh) {
    mesh.set_color(0xFFFFFFFFu);
    mesh.swing_trail = 0;
}

// The trail of a side or overhead swing while it strikes, fading as the release plays out; the
// renderer draws it from the weapon's previous frame to this one. Slow frames show none: the span
// between two frames would be too long to read as one stroke.
void update_weapon_trail(const Agent& agent, const Item_kind* kind) {
    if (!effects_enabled || !kind || kind->weapon_length >= 240 || ((kind->flags >> 32) & 0x80000)) return;
    qorMesh* mesh = trail_mesh(agent);
    if (!mesh) return;
    // The trail is taken off first and put back only if every condition below holds, so a swing
    // that ends or is interrupted leaves no trail behind.
    hide_trail(*mesh);
    const Attack_record& attack = agent.attack;
    const float progress = agent.action_channels[upper_channel].progress;
    // Direction 0 gets no trail. The test on the previous frame's x rejects the empty mark set at
    // release, and the 2.0 limit rejects a weapon that jumped along x between two frames.
    if (application_frame_time < 0.028f && attack.direction >= 1 && attack.direction <= 3 &&
        agent.life_state == life_alive && agent.weapon_action_state == phase_release &&
        attack.prev_sword_frame.o.x > -100000.0f &&
        std::fabs(attack.prev_sword_frame.o.x - attack.cur_sword_frame.o.x) < 2.0f &&
        (render_options.use_instancing == 0 || progress > 0.45f)) {
        // Opacity falls with progress down to a floor of one half: at progress 0.25 it is 0.75 *
        // 240 = 180, and from 0.5 onwards it stays at 120.
        const int alpha = std::min(255, static_cast<int>(std::max(0.5f, 1.0f - progress) * 240.0f));
        mesh->set_color(static_cast<std::uint32_t>(alpha) << 24 | 0x00FFFFFFu);
        mesh->swing_trail = 1;
    }
}

} // namespace

// Gives other source files access to the helper above, which has internal linkage.
void fire_weapon_release_triggers(Agent& agent, int kind_index) {
    fire_release_triggers(agent, kind_index);
}

// Runs once per agent frame in a fixed order: input, the test whether the upper body is free, the
// hand frame, the weapon's own step, then defence. The swing therefore sees the defence state left
// by the previous frame, and an attack it starts has already cleared that state when
// update_defence runs.
void Agent::update_weapon_action(float dt) {
    // A rider's keys reach its horse whole, attack and defence bits among them; a horse has no
    // weapon and its skeleton plays none of the attack or defence actions.
    if (is_horse_agent()) return;
    const bool client = on_client();
    const bool own = has_current_battle() && current_battle().player_agent == id;
    // A client reads input for its own player alone; elsewhere every agent that the AI does not
    // control is handled here.
    if ((client && own) || (!client && controller != controller_ai)) choose_actions_from_input();

    Action_channel& upper = action_channels[upper_channel];
    const Action_channel& lower = action_channels[lower_channel];
    // Moves by 3 per second, so a full change takes a third of a second; a step of 0.1 s adds or
    // removes 0.3.
    defend_blend =
        std::clamp(defend_blend + (is_defend_start_action(upper.action) ? 3.0f : -3.0f) * dt, 0.0f, 1.0f);

    // The lower channel blocks the weapon only if its action has priority 33 or more and also
    // covers the upper body; the upper channel blocks it from priority 64 by itself.
    bool may_act =
        (lower.held_priority() < 33 || lower.action == -1 || !action_covers_upper_body(lower.action)) &&
        upper.held_priority() < 64;
    const bool kicking = lower.action >= act_prepare_kick_0 && lower.action <= act_kick_right_leg;
    if (may_act && kicking) {
        // A kick tolerates some upper-body actions but not an attack in phase 1, a defence in
        // direction 0, or one in direction 5 with an item in the other hand and no two-handed
        // grip.
        const Attack_action_direction attack_of = get_attack_action_direction(upper.action);
        const Defend_action_direction defend_of = get_defend_action_direction(upper.action);
        if (attack_of.phase == 1 || (defend_of.stage >= 0 && defend_of.direction == 0) ||
            (defend_of.stage >= 0 && defend_of.direction == 5 && get_wielded_item(1).kind >= 0 &&
             !two_handed))
            may_act = false;
    }
    // Everything the weapon step keeps going is dropped here, so that the agent starts again from
    // idle once its upper body is free.
    if (!may_act) {
        defence_state = 0;
        if (effects_enabled)
            if (qorMesh* mesh = trail_mesh(*this)) hide_trail(*mesh);
        // An action of priority 64 or more is what took the upper body over, so it is left to
        // play; so is an attack in phase 0 during a kick.
        if (upper.action != -1 && upper.held_priority() < 64 &&
            !(kicking && get_attack_action_direction(upper.action).phase == 0))
            set_action(upper_channel, -64);
        weapon_action_state = 0;
        return;
    }

    const int kind_index = get_wielded_item_kind(0);
    const Item_kind* kind =
        kind_index >= 0 && kind_index < item_kind_count ? &item_kinds[kind_index] : nullptr;
    // Must come before the swing, which sweeps to this frame and afterwards stores it as the
    // previous one.
    if (is_human()) agent_bone_world_frame(*this, 19, attack.cur_sword_frame);
    const int type = kind ? kind->get_type() : -1;
    // Bare hands have no kind and swing like a melee weapon. The swing itself is not run on a
    // client, which only starts the attack of its own player.
    if (!kind || is_melee_type(type)) {
        if (!client)
            update_melee_swing(dt);
        else if (own)
            start_player_attack();
    } else if (is_ranged_weapon_type(type)) {
        update_ranged_weapon(dt);
    }
    // Stops a sound left on the agent's action channel as soon as no ranged weapon is in hand.
    if (!kind || !is_ranged_weapon_type(type)) {
        if (action_sound_channel >= 0) sound_manager.stop_channel(action_sound_channel);
        action_sound_channel = -1;
    }
    if (!client || own) update_defence();
    update_couched_lance_offset();
}

// Works in two stages: first the phase is advanced from input and animation progress, then the
// weapon is swept if the striking window is open. The result code of the sweep picks the reaction
// and the next phase. Expects update_weapon_action to have filled a human's current weapon frame.
void Agent::update_melee_swing(float dt) {
    int kind_index = get_wielded_item_kind(0);
    Item weapon = get_wielded_item(0);
    // Keeps -1 for bare hands even though kind_index is replaced below; later steps test
    // weapon.kind to tell a real weapon from the substituted data.
    weapon.kind = kind_index;
    // Without a weapon the first kind's data stands in where the swing reads the kind.
    if (kind_index < 0 && item_kind_count > 0) kind_index = 0;
    const Item_kind* kind =
        kind_index >= 0 && kind_index < item_kind_count ? &item_kinds[kind_index] : nullptr;
    // The weapon step has just read a human's hand.
    if (!is_human()) agent_bone_world_frame(*this, 19, attack.cur_sword_frame);

    Action_channel& upper = action_channels[upper_channel];
    const bool ai = controller == controller_ai;
    std::int32_t& flags = control.movement_flags;
    // Whatever stopped the upper-body action has also ended the attack, so the phase must not
    // outlive it.
    if (upper.action == -1) weapon_action_state = phase_idle;
    if (weapon_action_state != phase_ready) yell_pending = 0;

    // A new attack waits until no defence is active, or the defence is in state 1 with its keys
    // released, and until the delay timer has climbed back to zero.
    if (weapon_action_state == phase_idle &&
        (defence_state == 0 || (defence_state == 1 && (flags & defence_inputs) == 0)) &&
        action_delay_timer.get_elapsed_time() >= 0.0f) {
        if (airborne_on_foot(*this)) {
            flags &= ~attack_inputs;
        } else {
            attack_rest = std::min(attack_rest + dt, 1.0f);
            attack.damage_factor = 1.0f;
            // With attack and defence pressed together, defence wins and no attack starts.
            if ((flags & attack_inputs) && !(flags & defence_inputs)) {
                if (ai) {
                    next_attack_direction = attack_direction_from_input(static_cast<std::uint32_t>(flags));
                    get_ranged_attack_actions(0, next_attack_direction, &next_ready_code, &next_release_code);
                }
                attack.direction = next_attack_direction;
                // A ready code of -1 means there is no action for this direction, and the phase
                // stays idle.
                if (next_ready_code != -1) {
                    attack_ready_action = next_ready_code;
                    attack_release_action = next_release_code;
                    weapon_action_state = phase_ready;
                    set_action(upper_channel, attack_ready_action);
                    defence_state = 0;
                    couched_lance_mode = 0;
                    if (!ai && horse_id < 0 && voice_enabled && yell_timer.get_elapsed_time() > 0.0f &&
                        voice_timer.get_elapsed_time() > 5.0f) {
                        yell_pending = 1;
                        // The timer starts at -2, so the shout for a held attack can come two
                        // seconds from now at the earliest.
                        hold_yell_timer.reset(-2.0f);
                    }
                }
            }
        }
    } else if (weapon_action_state == phase_ready) {
        if (airborne_on_foot(*this)) {
            weapon_action_state = phase_idle;
            set_action(upper_channel, static_cast<int>(0xdffffff1u));
        } else {
            // Something else replaced the ready pose while the attack was held; the channel is
            // stopped and the pose started afresh, since release waits for this very action to
            // complete.
            if (upper.action != attack_ready_action && upper.next_action != attack_ready_action) {
                set_action(upper_channel, act_stop_upper);
                set_action(upper_channel, attack_ready_action);
            }
            if (upper.progress <= 0.99f) {
                attack.hold_time = 0.0f;
                attack.damage_factor = 1.0f;
            } else {
                // Counts only once the ready pose is complete. The factor gains 0.8 per second up
                // to 1.3: after 0.25 s it is 1.2, and after 0.375 s it reaches the cap.
                attack.hold_time += dt;
                attack.damage_factor += 0.8f * dt;
                if (attack.damage_factor < 1.0f) attack.damage_factor += 0.6f * dt;
                if (attack.damage_factor > 1.3f) {
                    attack.damage_factor = 1.3f;
                    if (!ai && yell_pending && hold_yell_timer.get_elapsed_time() > 0.0f) {
                        play_skin_voice(true, 4);
                        yell_timer.reset(-30.0f);
                        yell_pending = 0;
                    }
                }
            }
            const bool held = (flags & attack_inputs) != 0;
            // A player may change direction while holding, but only in the first 30 percent of the
            // ready pose and more than 0.4 s after the last change. The AI keeps the direction it
            // started with.
            if (!ai && held && upper.action == attack_ready_action &&
                next_ready_code != attack_ready_action) {
                if (swing_direction_timer.get_elapsed_time() > 0.4f && upper.progress < 0.3f) {
                    attack.direction = next_attack_direction;
                    attack_ready_action = next_ready_code;
                    attack_release_action = next_release_code;
                    set_action(upper_channel, attack_ready_action);
                    swing_direction_timer.restart();
                }
            } else if ((!held || ai) && upper.action == attack_ready_action && upper.progress > 0.99f) {
                if (attack_release_action == -1) {
                    weapon_action_state = phase_idle;
                } else {
                    set_action(upper_channel, attack_release_action);
                    weapon_action_state = phase_release;
                    play_step_sound(3, true);
                    // The chance of a shout grows with the hold: 0.35 at a factor of 1.1, 0.7 at
                    // 1.2 and certain from about 1.29. It must be drawn before the factor is reset
                    // below.
                    if (horse_id < 0 && random_float() < (attack.damage_factor - 1.0f) * 3.5f)
                        play_skin_voice(true, random_float() < 0.3f ? 2 : 3);
                    // Forgets the frames of the ready pose, so that the first sweep doesn't
                    // stretch from there to the striking weapon.
                    attack.prev_sword_frame.o.x = empty_frame_x;
                    attack.cur_sword_frame.o.x = empty_frame_x;
                    attack.damage_factor = 1.0f;
                    // The hit marks belong to one swing: they are cleared here and then carried
                    // from frame to frame until the next release.
                    attack.hit_horse = 0;
                    attack.hit_object = 0;
                    attack.agents_hit = 0;
                    attack.crushed_through = 0;
                    attack.blocked = 0;
                    // Passes the real kind, so bare hands fire nothing instead of the first kind's
                    // triggers.
                    fire_release_triggers(*this, weapon.kind);
                }
            }
        }
    }

    // The striking window.
    const bool couching = is_couching_lance();
    bool sweep = false;
    // A couched lance strikes without a release. On foot it is swept each frame, on horseback only
    // when more than two seconds have passed since its last hit.
    if (couching && (horse_id < 0 || couched_hit_timer.get_elapsed_time() > 2.0f)) {
        attack.direction = 0;
        // No release clears the marks of a couched lance, so they are dropped at random, on
        // average once in 20 sweeps.
        if (random_float() < 0.05f) {
            attack.hit_horse = 0;
            attack.hit_object = 0;
        }
        attack.damage_factor = 1.0f;
        sweep = true;
    }
    // Both the playing and the next action must be the release, which rules out the frames where
    // the ready pose still plays or another action is about to follow.
    const bool releasing = weapon_action_state == phase_release && upper.action == attack_release_action &&
                           upper.next_action == attack_release_action;
    // Direction 0 strikes from the start of the release, the others only after its first fifth;
    // all stop at 0.9.
    if (!sweep && releasing && upper.progress < 0.9f && (attack.direction == 0 || upper.progress > 0.2f))
        sweep = true;

    if (sweep) {
        Blow blow;
        clear_action_record(blow);
        float recoil = 1.0f;
        const int code = sweep_hits(id, weapon, nullptr, blow, attack, recoil);
        if (code != sweep_nothing && couching) {
            if (horse_id < 0) {
                set_action(upper_channel, act_couched_lance_recoil);
            } else {
                set_action(upper_channel, act_lancer_charge_parried);
                // Restarting the timer is what closes the rider's striking window for the next two
                // seconds.
                couched_hit_timer.restart();
                limit_action_progress(0.0f);
            }
        }
        // The range takes in the scene, objects on the ground and the block results; ally and
        // neutral have codes of their own. A struck agent is handled in the other branch.
        if ((code >= sweep_scene && code <= block_chambered) || code == sweep_ally || code == sweep_neutral) {
            const bool stab_overhead = attack.direction == 3 && kind && (kind->flags >> 32 & 0x200000);
            // Direction 0, and direction 3 with a weapon whose kind carries this flag, recover
            // more slowly. With recoil at 1.0 the delay is 0.7 instead of 0.5 when parried, and
            // 0.55 instead of 0.35 in the last case.
            const float bonus = attack.direction == 0 || stab_overhead ? 0.2f : 0.0f;
            if (!couching) {
                if (code == block_parried) {
                    delay_next_action(recoil * 0.5f + bonus);
                    set_action(upper_channel, get_parried_action(attack_release_action));
                } else if (code == block_chambered) {
                    delay_next_action(recoil * 0.4f);
                    set_action(upper_channel, get_blocked_action(attack_release_action));
                } else {
                    delay_next_action(recoil * 0.35f + bonus);
                    set_action(upper_channel, get_blocked_action(attack_release_action));
                }
            } else {
                set_action(upper_channel,
                           horse_id < 0 ? act_couched_lance_recoil : act_lancer_charge_parried);
            }
            // After a block the phase is idle at once and only the delay holds back the next
            // attack; after the other hits the recoil action has to play out first.
            weapon_action_state =
                code >= block_blocked && code <= block_chambered ? phase_idle : phase_recoil;
        } else if (code == sweep_agent) {
            const bool multiplayer = has_current_battle() && current_battle().is_multiplayer;
            const float threshold = multiplayer ? module_settings.damage_interrupt_attack_threshold_mp
                                                : module_settings.damage_interrupt_attack_threshold;
            // Either outcome leaves the release phase, so an ordinary swing stops sweeping after
            // the first agent it strikes. A blow below the threshold also bounces back, except
            // with bare hands.
            if (blow.damage >= threshold || weapon.kind < 0) {
                weapon_action_state = phase_follow_through;
            } else {
                set_action(upper_channel, get_blocked_action(attack_release_action));
                weapon_action_state = phase_recoil;
            }
        }
        // A swing enters this branch below 0.9 progress, but a couched lance is swept at any
        // progress and may arrive with its action already complete.
        if ((code == sweep_nothing || code == sweep_scene || code == sweep_object_ground ||
             code == sweep_ally || code == sweep_neutral) &&
            upper.progress >= 0.99f)
            weapon_action_state = phase_idle;
    } else {
        const bool done = upper.progress >= 0.99f;
        switch (weapon_action_state) {
        case phase_follow_through:
            if (done) weapon_action_state = phase_idle;
            break;
        case phase_release:
            // Only once the release itself plays: the ready pose it follows is complete too.
            if (releasing && done) weapon_action_state = phase_idle;
            break;
        case phase_recoil:
            if (upper.action == -1 || done) weapon_action_state = phase_idle;
            break;
        case phase_other:
            if (upper.action == -1 || upper.progress >= 0.9f) weapon_action_state = phase_idle;
            break;
        default:
            break;
        }
    }
    // Bare hands pass null, as kind may point at the substituted first kind. Must run before the
    // next line, because the trail compares the previous frame with the current one.
    update_weapon_trail(*this, weapon.kind >= 0 ? kind : nullptr);
    // The next frame's sweep starts where this one ended.
    attack.prev_sword_frame = attack.cur_sword_frame;
}
